/*
 * Builds the merge's EXECUTE BLOCK line by line. Table, column, generator and terminal names come
 * from ShopContract. Each row table gets one UPDATE inside the loop over the day's sessions,
 * followed by the DELETE of that session.
 */
#include "merge/MergeStatement.h"

#include "merge/ShopContract.h"

namespace MergeStatement {

QStringList Lines() {
    using namespace ShopContract;
    const QString session = SessionTable();
    // The session key as a column list (terminal, then session id), used both in the EXISTS test
    // and as the FOR SELECT's output, which goes INTO :TERMINAL, :IDSESSAO in that order.
    const QString key = TerminalColumn() + QStringLiteral(", ") + SessionIdColumn();
    // The SET clause every row table shares: the terminal becomes the merged terminal as a literal
    // number, and the session id becomes the block variable IDNOVASESSAO.
    const QString toNewSession =
        QStringLiteral(" SET %1 = %2, %3 = :IDNOVASESSAO")
            .arg(TerminalColumn(), QString::number(MergedTerminal()), SessionIdColumn());
    // Each UPDATE and the DELETE end with the same WHERE built from KeyIsParameters, so they all
    // act on the one session the FOR loop is on.
    const QString onKey = QStringLiteral("     WHERE ") + KeyIsParameters() + QLatin1Char(';');

    // When no session matches the day condition, the block exits before GEN_ID, so an empty day
    // draws no generator value and inserts nothing. The new session id is the generator's next
    // value plus MergedIdOffset. Opening and closing times are the MIN and MAX cash-book entry
    // time over the day's sessions, computed before any row moves.
    QStringList lines{
        "EXECUTE BLOCK(DATA DATE = :DATA",
        "             , OPERADOR INTEGER = :OPERADOR",
        "             , TROCOINICIAL NUMERIC(15,2) = :TROCOINICIAL)",
        "AS",
        "DECLARE VARIABLE TERMINAL INTEGER;",
        "DECLARE VARIABLE IDSESSAO INTEGER;",
        "DECLARE VARIABLE DATAHORAABERTURA TIMESTAMP;",
        "DECLARE VARIABLE DATAHORAFECHAMENTO TIMESTAMP;",
        "DECLARE VARIABLE IDNOVASESSAO INTEGER;",
        "begin",
        QStringLiteral("  if  (NOT EXISTS (SELECT %1 FROM %2").arg(key, session),
        QStringLiteral("  WHERE %1)) then").arg(DayCondition(QString())),
        "     EXIT;",
        "",
        QStringLiteral("  IDNOVASESSAO = GEN_ID(%1, 1) + %2;")
            .arg(Generator())
            .arg(MergedIdOffset()),
        "",
        QStringLiteral("  SELECT MIN(%1)").arg(EntryTime(QStringLiteral("C"))),
        QStringLiteral("       , MAX(%1)").arg(EntryTime(QStringLiteral("C"))),
        QStringLiteral("  FROM %1 C").arg(CashBookTable()),
        QStringLiteral("  INNER JOIN %1 S").arg(session),
        QStringLiteral("  ON ") + KeyJoin(QStringLiteral("C"), QStringLiteral("S")),
        QStringLiteral("  WHERE ") + DayCondition(QStringLiteral("S")),
        "  INTO :DATAHORAABERTURA, :DATAHORAFECHAMENTO;",
        "",
        QStringLiteral("  FOR SELECT %1 FROM %2").arg(key, session),
        QStringLiteral("  WHERE ") + DayCondition(QString()),
        "  INTO :TERMINAL, :IDSESSAO DO",
        "  BEGIN",
    };
    // One UPDATE per row table, in RowTables' order, each followed by the shared key condition.
    for (const QString& table : RowTables())
        lines << QStringLiteral("     UPDATE ") + table + toNewSession << onKey;
    // Exactly the session whose rows were just moved goes: a session that another station opens
    // for the same operator and day while the block runs is not deleted without its rows.
    lines << QStringLiteral("     DELETE FROM ") + session << onKey;
    // The new session row is inserted once, after the loop. Its VALUES follow SessionColumns'
    // order: merged terminal, new id, opening and closing time, opening change, operator.
    lines << QStringLiteral("  END") << QString()
          << QStringLiteral("  INSERT INTO %1(%2)").arg(session, SessionColumns().join(", "))
          << QStringLiteral("  VALUES(%1, :IDNOVASESSAO, :DATAHORAABERTURA, :DATAHORAFECHAMENTO, "
                            ":TROCOINICIAL, :OPERADOR);")
                 .arg(MergedTerminal())
          << QString() << QStringLiteral("end");
    return lines;
}

QString Text() {
    return Lines().join(QLatin1Char('\n'));
}

} // namespace MergeStatement
