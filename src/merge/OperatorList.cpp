/*
 * Supplies the SQL text that lists every operator by name and that looks one operator up by its
 * code.
 */
#include "merge/OperatorList.h"

namespace OperatorList {

QStringList SqlLines() {
    return {"SELECT CODIGO", "     , NOME", "FROM FUNCIONARIOS", "ORDER BY NOME"};
}

QString CodeSql() {
    return QStringLiteral("SELECT FIRST 1 CODIGO FROM FUNCIONARIOS WHERE CODIGO = :CODIGO");
}

} // namespace OperatorList
