/*
 * Builds the check's SQL from ShopContract's names and runs it only as reads, inside the merge
 * transaction. Before must run first, because After compares against its fields. Before reads the
 * generator, then the day's sessions with one correlated row count per table, then whatever
 * already sits under the next kIdsAhead ids past the generator plus the merged-id offset on the
 * merged terminal. After confirms that no counted session and no row under its key remains. It
 * then reads the generator again and looks for the operator's new sessions in the range drawn
 * meanwhile. It leaves out ids already seen ahead and compares the one session found with the
 * counted totals.
 */
#include "merge/MergeCheck.h"

#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/ShopContract.h"

namespace {

// The statements the check sends; statement() builds the text for each tag.
enum Text { kGenerator, kDaySessions, kLeftUnder, kNewSessions, kRowsAtMergedKeys };

// How many ids past the generator's value are looked at before the merge: rows that already
// carry one of these keys stay under the new session when its id is one of them.
constexpr int kIdsAhead = 64;

// ", (SELECT COUNT(*) FROM VENDAS R WHERE R.TERMINAL = S.TERMINAL AND ...)" for each table.
QString rowCounts(const QString& keyOf) {
    QString counts;
    for (const QString& table : ShopContract::RowTables())
        counts += QStringLiteral("\n     , (SELECT COUNT(*) FROM %1 R WHERE %2)")
                      .arg(table, keyOf.arg(QStringLiteral("R")));
    return counts;
}

QString statement(Text text, const QString& table = QString()) {
    using namespace ShopContract;
    // The %1 stays in the join text so that rowCounts can put the row alias R there.
    const QString byJoin = KeyJoin(QStringLiteral("%1"), QStringLiteral("S"));
    switch (text) {
    case kGenerator:
        return GeneratorValue();
    case kDaySessions:
        return QStringLiteral("SELECT S.%1, S.%2").arg(TerminalColumn(), SessionIdColumn()) +
               rowCounts(byJoin) +
               QStringLiteral("\nFROM %1 S\nWHERE %2").arg(SessionTable(), DayCondition("S"));
    case kLeftUnder:
        // One row from RDB$DATABASE: column 0 counts the session rows with the key bound as
        // parameters, and columns 1..tables count each table's rows under that key.
        return QStringLiteral("SELECT (SELECT COUNT(*) FROM %1 R WHERE %2)")
                   .arg(SessionTable(), KeyIsParameters(QStringLiteral("R"))) +
               rowCounts(KeyIsParameters(QStringLiteral("%1"))) +
               QStringLiteral("\nFROM RDB$DATABASE");
    case kNewSessions:
        // The open and close times are read as text so they come back exactly as the server writes
        // them. The id range is (:DESDE, :ATE], with the lower bound left out.
        return QStringLiteral("SELECT S.%1, CAST(S.ABERTURA AS VARCHAR(24)), CAST(S.FECHAMENTO AS "
                              "VARCHAR(24))")
                   .arg(SessionIdColumn()) +
               rowCounts(byJoin) +
               QStringLiteral("\nFROM %1 S\nWHERE S.%2 = %3 AND S.OPERADOR = :OPERADOR\n"
                              "  AND S.%4 > :DESDE AND S.%4 <= :ATE")
                   .arg(SessionTable(), TerminalColumn())
                   .arg(MergedTerminal())
                   .arg(SessionIdColumn());
    case kRowsAtMergedKeys:
        // One row per session id in (:DESDE, :ATE] on the merged terminal; ids with no rows do not
        // appear.
        return QStringLiteral("SELECT R.%1, COUNT(*) FROM %2 R\nWHERE R.%3 = %4 AND R.%1 > :DESDE "
                              "AND R.%1 <= :ATE\nGROUP BY R.%1")
            .arg(SessionIdColumn(), table, TerminalColumn())
            .arg(MergedTerminal());
    }
    return QString();
}

qint64 generator(TIB_Transaction& transaction) {
    TIB_Query query;
    query.SetIB_Connection(transaction.IB_Connection());
    query.SetIB_Transaction(&transaction);
    query.SetSQL(statement(kGenerator));
    query.Open();
    query.FetchAll();
    // The generator's value is the first column of the first row.
    const qint64 value = query.Value(0, 0).toLongLong();
    query.Close();
    return value;
}

// NULL or an invalid variant becomes a null QString, which Session reads as SQL NULL.
QString textOrNull(const QVariant& value) {
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

// The four fixed statements, then one kRowsAtMergedKeys text per row table.
QStringList MergeCheck::Statements() {
    QStringList texts{statement(kGenerator), statement(kDaySessions), statement(kLeftUnder),
                      statement(kNewSessions)};
    for (const QString& table : ShopContract::RowTables())
        texts << statement(kRowsAtMergedKeys, table);
    return texts;
}

// Columns 0..2 are id, opening and closing time, so table t's count is at column 3 + t. When
// `rows` is given, each found id's list is cleared and refilled. terminal is set to the merged
// terminal because the statement filters on it.
QList<MergeCheck::Session>
MergeCheck::SessionsAtMergedKeys(TIB_Transaction& transaction, qint64 above, qint64 upTo,
                                 QMap<qint64, QList<qint64>>* rows) const {
    const int tables = static_cast<int>(ShopContract::RowTables().size());
    TIB_Query made;
    made.SetIB_Connection(transaction.IB_Connection());
    made.SetIB_Transaction(&transaction);
    made.SetSQL(statement(kNewSessions));
    made.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(operador_);
    made.ParamByName(QStringLiteral("DESDE")).SetAsInteger(above);
    made.ParamByName(QStringLiteral("ATE")).SetAsInteger(upTo);
    made.Open();
    made.FetchAll();
    QList<Session> found;
    for (int r = 0; r < made.FetchedRows(); ++r) {
        Session s;
        s.terminal = ShopContract::MergedTerminal();
        s.id = made.Value(r, 0).toLongLong();
        s.opened = textOrNull(made.Value(r, 1));
        s.closed = textOrNull(made.Value(r, 2));
        found << s;
        if (rows) {
            QList<qint64>& counts = (*rows)[s.id];
            counts.clear();
            for (int t = 0; t < tables; ++t)
                counts << made.Value(r, 3 + t).toLongLong();
        }
    }
    made.Close();
    return found;
}

MergeCheck MergeCheck::Before(TIB_Transaction& transaction, const QDate& date, int operador) {
    MergeCheck check;
    check.operador_ = operador;
    const int tables = static_cast<int>(ShopContract::RowTables().size());
    // One zero total per table, which the day's sessions add to; for example, VENDAS counts of 5
    // and 3 give a total of 8.
    check.total_ = QList<qint64>(tables, 0);
    // The generator first: the id the merge draws is above this value.
    check.generatorBefore_ = generator(transaction);

    TIB_Query day;
    day.SetIB_Connection(transaction.IB_Connection());
    day.SetIB_Transaction(&transaction);
    day.SetSQL(statement(kDaySessions));
    day.ParamByName(QStringLiteral("DATA")).SetAsDate(date);
    day.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(operador);
    day.Open();
    day.FetchAll();
    for (int r = 0; r < day.FetchedRows(); ++r) {
        Counted session;
        session.terminal = day.Value(r, 0).toLongLong();
        session.id = day.Value(r, 1).toLongLong();
        for (int t = 0; t < tables; ++t) {
            session.rows << day.Value(r, 2 + t).toLongLong();
            check.total_[t] += session.rows[t];
        }
        check.sessions_ << session;
    }
    day.Close();

    // Keys the merge may draw, as they are now: rows already under one of them stay under the
    // new session, and a session already there is not the new one.
    const qint64 first = check.generatorBefore_ + ShopContract::MergedIdOffset();
    for (int t = 0; t < tables; ++t) {
        TIB_Query ahead;
        ahead.SetIB_Connection(transaction.IB_Connection());
        ahead.SetIB_Transaction(&transaction);
        ahead.SetSQL(statement(kRowsAtMergedKeys, ShopContract::RowTables()[t]));
        ahead.ParamByName(QStringLiteral("DESDE")).SetAsInteger(first);
        ahead.ParamByName(QStringLiteral("ATE")).SetAsInteger(first + kIdsAhead);
        ahead.Open();
        ahead.FetchAll();
        for (int r = 0; r < ahead.FetchedRows(); ++r) {
            // operator[] creates the id's entry; on first sight it is filled with zeros, so a
            // table with no rows under that id reads 0.
            QList<qint64>& counts = check.rowsAhead_[ahead.Value(r, 0).toLongLong()];
            if (counts.isEmpty())
                counts = QList<qint64>(tables, 0);
            counts[t] = ahead.Value(r, 1).toLongLong();
        }
        ahead.Close();
    }
    // Sessions already at these ids are remembered so that After does not take one of them for the
    // new session.
    for (const Session& s :
         check.SessionsAtMergedKeys(transaction, first, first + kIdsAhead, nullptr))
        check.sessionsAhead_ << s.id;
    return check;
}

bool MergeCheck::After(TIB_Transaction& transaction) {
    // Cleared first, so a failing After leaves Made() empty.
    made_.reset();
    const int tables = static_cast<int>(ShopContract::RowTables().size());

    // Nothing is left of the sessions counted before: neither their row nor a row under their key.
    TIB_Query left;
    left.SetIB_Connection(transaction.IB_Connection());
    left.SetIB_Transaction(&transaction);
    left.SetSQL(statement(kLeftUnder));
    // The same statement is reopened for each session with new parameters. Any nonzero column
    // fails the check: column 0 is the session row and 1..tables are its rows.
    for (const Counted& session : std::as_const(sessions_)) {
        left.ParamByName(ShopContract::TerminalColumn()).SetAsInteger(session.terminal);
        left.ParamByName(ShopContract::SessionIdColumn()).SetAsInteger(session.id);
        left.Open();
        left.FetchAll();
        for (int c = 0; c <= tables; ++c)
            if (left.Value(0, c).toLongLong() != 0) {
                left.Close();
                return false;
            }
        left.Close();
    }

    // The sessions of the operator on the merged terminal with an id drawn since: one when the day
    // had sessions, holding exactly their rows; none when it had none.
    const qint64 generatorAfter = generator(transaction);
    QMap<qint64, QList<qint64>> rows;
    QList<Session> found;
    for (const Session& s :
         SessionsAtMergedKeys(transaction, generatorBefore_ + ShopContract::MergedIdOffset(),
                              generatorAfter + ShopContract::MergedIdOffset(), &rows))
        if (!sessionsAhead_.contains(s.id))
            found << s;
    // A day with no sessions passes only when no new session appeared.
    if (sessions_.isEmpty())
        return found.isEmpty();
    if (found.size() != 1)
        return false;
    const qint64 id = found.first().id;
    // Rows under an id beyond the window looked at in Before were never counted, so the totals
    // cannot be compared.
    if (id > generatorBefore_ + ShopContract::MergedIdOffset() + kIdsAhead)
        return false; // the rows already at that key were not counted: cannot tell
    for (int t = 0; t < tables; ++t) {
        const qint64 already = rowsAhead_.contains(id) ? rowsAhead_[id][t] : 0;
        // For example, 8 VENDAS rows counted before plus 1 already under the new id means the new
        // session must hold 9.
        if (rows[id][t] != total_[t] + already)
            return false;
    }
    made_ = found.first();
    return true;
}
