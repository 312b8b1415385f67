#pragma once

#include <QPair>
#include <QString>
#include <QStringList>

// Small pieces of JSON text, written in the order given (the program's objects keep their
// members in a fixed order). Text is escaped as JSON requires; the result is Unicode text that
// the program prints as UTF-8.
namespace JsonText {

// A string literal: quotes, backslashes and control characters escaped.
QString String(const QString& text);
// A string literal, or null for a null string.
QString StringOrNull(const QString& text);
QString Number(qint64 value);
QString Bool(bool value);
// An object from members whose values are JSON text already.
QString Object(const QList<QPair<QString, QString>>& members);
// An array of JSON texts.
QString Array(const QStringList& values);

} // namespace JsonText
