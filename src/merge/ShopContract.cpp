/*
 * Supplies the table, column and generator names of the shop database and the SQL fragments built
 * from them. Each function returns a fixed text or fills placeholders with the names and an
 * optional alias prefix. The two lists are function-local statics, built on first call and
 * returned by reference, so every caller sees the same objects.
 */
#include "merge/ShopContract.h"

namespace ShopContract {

namespace {

QString prefix(const QString& alias) {
    // An empty alias leaves the columns unqualified; "S" gives "S." to put before each column
    // name.
    return alias.isEmpty() ? QString() : alias + QLatin1Char('.');
}

} // namespace

QString SessionTable() {
    return QStringLiteral("SESSAOCAIXA");
}

QString TerminalColumn() {
    return QStringLiteral("TERMINAL");
}

QString SessionIdColumn() {
    return QStringLiteral("IDSESSAO");
}

const QStringList& RowTables() {
    static const QStringList tables{"VENDAS",       "PARCELADECOMPRA", "CAIXA",
                                    "RECEBIMENTOS", "RETIRADAS",       "REFORCO"};
    return tables;
}

QString CashBookTable() {
    return QStringLiteral("CAIXA");
}

const QStringList& SessionColumns() {
    static const QStringList columns{"TERMINAL",   "IDSESSAO",     "ABERTURA",
                                     "FECHAMENTO", "TROCOINICIAL", "OPERADOR"};
    return columns;
}

QString Generator() {
    return QStringLiteral("GEN_SESSAOCAIXA_ID");
}

QString DatabasePathStatement() {
    return QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') FROM RDB$DATABASE");
}

QString SessionCountStatement() {
    // Uses the unaliased key condition, giving "SELECT COUNT(*) FROM SESSAOCAIXA WHERE TERMINAL =
    // :TERMINAL AND IDSESSAO = :IDSESSAO".
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
        .arg(SessionTable(), KeyIsParameters());
}

QString GeneratorValue() {
    return QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE").arg(Generator());
}

int MergedTerminal() {
    return 999;
}

int MergedIdOffset() {
    return 10000;
}

QString DayCondition(const QString& alias, bool oneOperator) {
    const QString p = prefix(alias);
    // %1 appears twice, so the prefix lands before both ABERTURA and OPERADOR; with oneOperator
    // false the text has no :OPERADOR parameter to bind.
    return QStringLiteral("CAST(%1ABERTURA AS DATE) = :DATA AND %1OPERADOR %2")
        .arg(p, oneOperator ? QStringLiteral("= :OPERADOR") : QStringLiteral("IS NOT NULL"));
}

QString KeyJoin(const QString& alias, const QString& otherAlias) {
    // %3 and %4 are each used twice, so one call writes both sides of both equalities.
    return QStringLiteral("%1%3 = %2%3 AND %1%4 = %2%4")
        .arg(prefix(alias), prefix(otherAlias), TerminalColumn(), SessionIdColumn());
}

QString KeyIsParameters(const QString& alias) {
    // %2 and %3 are reused after the colon, so each parameter has the same name as its column.
    return QStringLiteral("%1%2 = :%2 AND %1%3 = :%3")
        .arg(prefix(alias), TerminalColumn(), SessionIdColumn());
}

QString EntryTime(const QString& alias) {
    return QStringLiteral("CAST(%1DATA + %1HORA AS TIMESTAMP)").arg(prefix(alias));
}

} // namespace ShopContract
