#pragma once

#include <QString>
#include <QStringList>

// What a statement names that came after Firebird 2.1, with the release that brought it: the
// program's statements keep to 2.1 unless sent only to a server that has what they name.
namespace LaterSyntax {

// "RDB$RECORD_VERSION (Firebird 3.0)", one per construct found; literals are left out.
QStringList In(const QString& sql);

} // namespace LaterSyntax
