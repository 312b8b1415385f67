#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

class TIB_Connection;
class TIB_Transaction;

// The cash-register sessions opened on one day, by operator, and what the day-end merge would
// make of each operator's sessions. The day condition, the opening and the closing time are
// worked out by the server with the merge statement's own expressions: a session belongs to the
// day when CAST(ABERTURA AS DATE) is the day; the merged session opens and closes at the
// MIN and MAX of CAST(DATA + HORA AS TIMESTAMP) over the cash-book entries of those sessions.
// Only reads.
class DaySessions {
public:
    // The six tables whose rows belong to a session, in the order they are shown.
    static const QStringList& RowTables();

    struct Session {
        qint64 terminal = 0;
        qint64 id = 0;
        QString opened;        // as the server writes it ("2024-05-10 07:58:00.0000"); null: NULL
        QString closed;        // likewise
        QString openingChange; // "100.00"; null: NULL
        std::array<qint64, 6> rows{};
    };
    struct Operator {
        qint64 code = 0;
        QString name; // null when FUNCIONARIOS has no row with the code
        QList<Session> sessions;
        // The merged session (not for code 0, which the merge refuses).
        QString mergedOpened, mergedClosed;
        std::array<qint64, 6> mergedRows{};
    };
    QDate date;
    QList<Operator> operators;

    // Reads the day's sessions (of every operator, or of the one given) in the transaction,
    // which the caller starts and ends.
    static DaySessions Read(TIB_Connection& connection, TIB_Transaction& transaction,
                            const QDate& date, std::optional<int> operador);

    QString Text() const;
    QString Json() const;

    // "2024-05-10 07:58:00.0000" as "2024-05-10T07:58:00.0000".
    static QString JsonTime(const QString& serverText);
    // "2024-05-10 07:58:00.0000" as "10/05/2024 07:58:00" (with the fraction when not zero).
    static QString UserTime(const QString& serverText);
};
