#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TIB_Connection;
class TIB_Transaction;

// The cash-register sessions opened on one day, by operator, and what the day-end merge would
// make of each operator's sessions. The day condition, the opening and the closing time are
// worked out by the server with the merge statement's own expressions (ShopContract): a session
// belongs to the day when CAST(ABERTURA AS DATE) is the day; the merged session opens and closes
// at the MIN and MAX of CAST(DATA + HORA AS TIMESTAMP) over the cash-book entries of those
// sessions. Only reads.
class DaySessions {
public:
    // The tables whose rows belong to a session, in the order they are shown: the cash book
    // first, then the others in the order the merge moves them.
    static const QStringList& ShownTables();

    struct Session {
        qint64 terminal = 0;
        qint64 id = 0;
        QString opened;        // as the server writes it ("2024-05-10 07:58:00.0000"); null: NULL
        QString closed;        // likewise; NULL while the session is still open
        QString openingChange; // "100.00"; null: NULL
        QList<qint64> rows;    // per ShownTables()
        // No closing time: a terminal may still be selling in it.
        bool Open() const { return closed.isNull(); }
    };
    struct Operator {
        qint64 code = 0;
        QString name; // null when FUNCIONARIOS has no row with the code
        QList<Session> sessions;
        // The merged session (not for code 0, which the merge refuses).
        QString mergedOpened, mergedClosed;
        QList<qint64> mergedRows;
        QList<Session> OpenSessions() const;
    };
    QDate date;
    QList<Operator> operators;

    // Reads the day's sessions (of every operator, or of the one given) in the transaction,
    // which the caller starts and ends.
    static DaySessions Read(TIB_Connection& connection, TIB_Transaction& transaction,
                            const QDate& date, std::optional<int> operador);

    // Every statement text Read sends.
    static QStringList Statements();

private:
    static QString SessionsStatement(bool oneOperator);
    static QString TimesStatement(bool oneOperator);
};
