/*
 * Builds the day's session statements from the ShopContract pieces and reads their results into a
 * DaySessions value. Read runs three queries in the caller's transaction, in this order. The first
 * reads the sessions with their per-table row counts and makes one Operator per code. The second
 * attaches the merged opening and closing times, but only to operators already found. The third,
 * run only when some operator was found, supplies the names from the operator list. The operators
 * are then sorted by name and code, and Read's column indices follow SessionsStatement's column
 * order exactly.
 */
#include "merge/DaySessions.h"

#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/OperatorList.h"
#include "merge/ShopContract.h"

#include <QMap>
#include <algorithm>

namespace {

// Keeps SQL NULL apart from an empty value: an invalid or null variant gives a null QString,
// anything else a non-null one, so an empty text stays empty but not null.
QString textOrNull(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

// OPERADOR is set only when an operator is given; Read pairs this with statements built with
// oneOperator equal to whether an operator is given.
void bind(TIB_Query& query, const QDate& date, std::optional<int> operador) {
    query.ParamByName(QStringLiteral("DATA")).SetAsDate(date);
    if (operador)
        query.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(*operador);
}

} // namespace

const QStringList& DaySessions::ShownTables() {
    // Built once, on the first call: the cash book, then every ShopContract::RowTables() entry
    // other than the cash book, in that order; row tables A, cash book, B give cash book, A, B.
    static const QStringList tables = [] {
        QStringList shown{ShopContract::CashBookTable()};
        for (const QString& table : ShopContract::RowTables())
            if (table != ShopContract::CashBookTable())
                shown << table;
        return shown;
    }();
    return tables;
}

QList<DaySessions::Session> DaySessions::Operator::OpenSessions() const {
    QList<Session> open;
    for (const Session& s : sessions)
        if (s.Open())
            open << s;
    return open;
}

QString DaySessions::SessionsStatement(bool oneOperator) {
    using namespace ShopContract;
    // One COUNT(*) subquery per shown table, in ShownTables() order, each counting the rows keyed
    // to session S; they become columns 6 onward.
    QString counts;
    for (const QString& table : ShownTables())
        counts += QStringLiteral("\n     , (SELECT COUNT(*) FROM %1 R WHERE %2)")
                      .arg(table, KeyJoin(QStringLiteral("R"), QStringLiteral("S")));
    // Columns 0 to 5 are operator, terminal, session id, opening and closing time as text, and
    // opening change; the ORDER BY gives each operator's sessions by terminal and id, the order
    // Read appends them in.
    return QStringLiteral("SELECT S.OPERADOR, S.%1, S.%2\n"
                          "     , CAST(S.ABERTURA AS VARCHAR(24))\n"
                          "     , CAST(S.FECHAMENTO AS VARCHAR(24))\n"
                          "     , CAST(S.TROCOINICIAL AS NUMERIC(18,2))")
               .arg(TerminalColumn(), SessionIdColumn()) +
           counts +
           QStringLiteral("\nFROM %1 S\nWHERE %2\nORDER BY S.OPERADOR, S.%3, S.%4")
               .arg(SessionTable(), DayCondition(QStringLiteral("S"), oneOperator),
                    TerminalColumn(), SessionIdColumn());
}

QString DaySessions::TimesStatement(bool oneOperator) {
    using namespace ShopContract;
    // MIN and MAX run over the cash-book entries joined to the day's sessions, grouped by
    // operator, so an operator whose sessions have no cash-book entry gets no row.
    const QString entry = EntryTime(QStringLiteral("C"));
    return QStringLiteral("SELECT S.OPERADOR\n"
                          "     , CAST(MIN(%1) AS VARCHAR(24))\n"
                          "     , CAST(MAX(%1) AS VARCHAR(24))\n"
                          "FROM %2 C\n"
                          "INNER JOIN %3 S\n"
                          "ON %4\n"
                          "WHERE %5\n"
                          "GROUP BY S.OPERADOR")
        .arg(entry, CashBookTable(), SessionTable(),
             KeyJoin(QStringLiteral("C"), QStringLiteral("S")),
             DayCondition(QStringLiteral("S"), oneOperator));
}

// Both variants of each statement, so the list holds the text sent whether or not Read is given an
// operator.
QStringList DaySessions::Statements() {
    return {SessionsStatement(true), SessionsStatement(false), TimesStatement(true),
            TimesStatement(false), OperatorList::SqlLines().join(QLatin1Char('\n'))};
}

DaySessions DaySessions::Read(TIB_Connection& connection, TIB_Transaction& transaction,
                              const QDate& date, std::optional<int> operador) {
    DaySessions day;
    day.date = date;
    const bool one = operador.has_value();

    const int tables = static_cast<int>(ShownTables().size());
    TIB_Query sessions;
    sessions.SetIB_Connection(&connection);
    sessions.SetIB_Transaction(&transaction);
    sessions.SetSQL(SessionsStatement(one));
    bind(sessions, date, operador);
    sessions.Open();
    sessions.FetchAll();
    // Keyed by operator code, so values() yields operators in ascending code order before the sort
    // below.
    QMap<qint64, Operator> byCode;
    for (int r = 0; r < sessions.FetchedRows(); ++r) {
        const qint64 code = sessions.Value(r, 0).toLongLong();
        Operator& op = byCode[code];
        op.code = code;
        // On an operator's first session the totals start as one zero per shown table; each
        // session's counts are added, so cash-book counts 3 and 5 give a merged 8.
        if (op.mergedRows.isEmpty())
            op.mergedRows = QList<qint64>(tables, 0);
        Session s;
        s.terminal = sessions.Value(r, 1).toLongLong();
        s.id = sessions.Value(r, 2).toLongLong();
        s.opened = textOrNull(sessions.Value(r, 3));
        s.closed = textOrNull(sessions.Value(r, 4));
        s.openingChange = textOrNull(sessions.Value(r, 5));
        for (int t = 0; t < tables; ++t) {
            s.rows << sessions.Value(r, 6 + t).toLongLong();
            op.mergedRows[t] += s.rows[t];
        }
        op.sessions << s;
    }
    sessions.Close();

    // The merged session's times, exactly as the merge statement computes them.
    TIB_Query times;
    times.SetIB_Connection(&connection);
    times.SetIB_Transaction(&transaction);
    times.SetSQL(TimesStatement(one));
    bind(times, date, operador);
    times.Open();
    times.FetchAll();
    for (int r = 0; r < times.FetchedRows(); ++r) {
        const qint64 code = times.Value(r, 0).toLongLong();
        if (!byCode.contains(code))
            continue; // a session that appeared in between cannot: one snapshot
        // Operators without a row here keep null merged times.
        byCode[code].mergedOpened = textOrNull(times.Value(r, 1));
        byCode[code].mergedClosed = textOrNull(times.Value(r, 2));
    }
    times.Close();

    // Names as the operator list reads them: the first row of the code in name order.
    if (!byCode.isEmpty()) {
        TIB_Query names;
        names.SetIB_Connection(&connection);
        names.SetIB_Transaction(&transaction);
        names.SetSQL(OperatorList::SqlLines());
        names.Open();
        names.FetchAll();
        for (int r = 0; r < names.FetchedRows(); ++r) {
            const QVariant code = names.Value(r, 0);
            if (!code.isValid() || code.isNull())
                continue;
            auto it = byCode.find(code.toLongLong());
            // Only the first row for a code sets the name; later rows for it are skipped because
            // the name is no longer null.
            if (it != byCode.end() && it->name.isNull()) {
                const QString name = textOrNull(names.Value(r, 1));
                // A NULL name becomes an empty, non-null string, so the operator still counts as
                // having a row and sorts among the named ones.
                it->name = name.isNull() ? QStringLiteral("") : name;
            }
        }
        names.Close();
    }

    day.operators = byCode.values();
    // In the operator list's order: by name, then code; codes without a row last.
    std::stable_sort(day.operators.begin(), day.operators.end(),
                     [](const Operator& a, const Operator& b) {
                         // Operators with a null name go after all others; the rest compare by
                         // name, and equal names by code.
                         if (a.name.isNull() != b.name.isNull())
                             return b.name.isNull();
                         if (a.name != b.name)
                             return a.name < b.name;
                         return a.code < b.code;
                     });
    return day;
}
