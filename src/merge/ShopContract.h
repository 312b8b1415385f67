#pragma once

#include <QString>
#include <QStringList>

// What the program relies on in the shop database, written once for every statement that names
// it: the session table and its key, the tables whose rows belong to a session, the day's
// sessions of an operator, the merged session's times, the session generator. The merge
// statement, the merge's check, the command line's reads and the database check build their
// texts from here, so a table added to the session's rows is added in one place.
namespace ShopContract {

// SESSAOCAIXA: one row per cash-register session.
QString SessionTable();
// The session key, in every table that names a session: TERMINAL, IDSESSAO.
QString TerminalColumn();
QString SessionIdColumn();
// The tables whose rows carry a session key, in the order the merge moves their rows.
const QStringList& RowTables();
// The cash book among them: its entries' times give the merged session's times.
QString CashBookTable();
// The session's own columns that the merge reads or writes, in the order of its insert.
const QStringList& SessionColumns();

// The generator the merged session's id is drawn from, the id's offset and the terminal.
QString Generator();
// "SELECT GEN_ID(GEN_SESSAOCAIXA_ID, 0) FROM RDB$DATABASE": its value, unchanged.
QString GeneratorValue();
// The database's file as the server names it: "SELECT RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') ...".
QString DatabasePathStatement();
// How many sessions have the key :TERMINAL, :IDSESSAO (0 or 1).
QString SessionCountStatement();
int MergedTerminal();
int MergedIdOffset();

// "CAST(S.ABERTURA AS DATE) = :DATA AND S.OPERADOR = :OPERADOR": the sessions of the day :DATA
// of the operator :OPERADOR. The alias may be empty; without one operator, the sessions of the
// day of every operator with a code.
QString DayCondition(const QString& alias, bool oneOperator = true);
// "C.TERMINAL = S.TERMINAL AND C.IDSESSAO = S.IDSESSAO".
QString KeyJoin(const QString& alias, const QString& otherAlias);
// "TERMINAL = :TERMINAL AND IDSESSAO = :IDSESSAO", with an alias when one is given.
QString KeyIsParameters(const QString& alias = QString());
// "CAST(C.DATA + C.HORA AS TIMESTAMP)": a cash-book entry's time; the merged session opens at
// the earliest and closes at the latest of the day's sessions' entries.
QString EntryTime(const QString& alias);

} // namespace ShopContract
