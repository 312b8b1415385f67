#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class TIB_Transaction;

// Whether a merge moved every row it should and nothing else, looked at inside the merge
// transaction around the statement. The merge runs read committed: another station can commit a
// session for the same operator and day, or rows into one of the day's sessions, while it runs.
// Before the statement: the day's sessions and how many rows each table holds under them, and the
// session generator's value. After it: none of those sessions is left, no row is left under their
// keys, and exactly one new session of the operator, with an id the generator gave meanwhile,
// holds as many rows of each table as the day's sessions held (plus those that carried its key
// already before the merge). When that does not hold, the
// merge must not be committed. Only reads.
class MergeCheck {
public:
    struct Session {
        qint64 terminal = 0;
        qint64 id = 0;
        QString opened; // as the server writes the time ("2024-05-10 07:58:00.0000"); null: NULL
        QString closed;
    };

    // Counts before the statement, in the merge transaction, which is started.
    static MergeCheck Before(TIB_Transaction& transaction, const QDate& date, int operador);
    // Looks again after the statement, in the same transaction: true when every row counted
    // before is under the one new session and nothing is left under a key the merge removed.
    bool After(TIB_Transaction& transaction);
    // The session the merge made (after a successful After); nothing when the day had none.
    const std::optional<Session>& Made() const { return made_; }

    // Every statement text the check sends.
    static QStringList Statements();

private:
    struct Counted {
        qint64 terminal = 0;
        qint64 id = 0;
        QList<qint64> rows; // per ShopContract::RowTables()
    };
    // The operator's sessions on the merged terminal with an id in (above, upTo], with the rows of
    // each table under each when asked.
    QList<Session> SessionsAtMergedKeys(TIB_Transaction& transaction, qint64 above, qint64 upTo,
                                        QMap<qint64, QList<qint64>>* rows) const;

    int operador_ = 0;
    qint64 generatorBefore_ = 0;
    QList<Counted> sessions_;
    QList<qint64> total_;
    // Before the statement, under the keys the merge may draw: rows per id, and sessions.
    QMap<qint64, QList<qint64>> rowsAhead_;
    QList<qint64> sessionsAhead_;
    std::optional<Session> made_;
};
