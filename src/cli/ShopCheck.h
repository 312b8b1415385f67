#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TIB_Connection;
class TIB_Transaction;

// Checks a shop database against what the operator list and the day-end merge need, through
// the system tables only: the eight tables and the columns the two statements use, with types
// they can use; the session generator; the other columns of SESSAOCAIXA accepting to be left
// out of the merge's insert; no enforced foreign key from the six session tables to
// SESSAOCAIXA; in each of the six an active index starting with TERMINAL, IDSESSAO (in either
// order). For information: tables among the six without a primary key or unique constraint,
// triggers on those tables, operators with a NULL or 0 code, operators
// sharing a name. Only reads.
class ShopCheck {
public:
    enum class Level { Ok, Problem, Info };
    struct Finding {
        Level level;
        QString object; // the table, column, index, generator or trigger concerned
        QString message;
    };

    QList<Finding> findings;

    // Runs every check in the transaction, which the caller starts and ends.
    static ShopCheck Run(TIB_Connection& connection, TIB_Transaction& transaction);

    // For information: the tables among those given whose rows have no identity but all of
    // their columns (no primary key nor unique constraint), which an undo of a merge then finds
    // by value.
    static QList<Finding> RowsWithoutKey(TIB_Connection& connection, TIB_Transaction& transaction,
                                         const QStringList& tables);

    int Problems() const;
    QString Text() const;
    QString Json() const;
};
