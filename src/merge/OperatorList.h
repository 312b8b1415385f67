#pragma once

#include <QStringList>

// The operator query: every row of FUNCIONARIOS, code and name, in the server's name order.
namespace OperatorList {

QStringList SqlLines();
// One operator by its code (:CODIGO): a row when FUNCIONARIOS has one.
QString CodeSql();

} // namespace OperatorList
