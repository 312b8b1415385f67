#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "merge/ServerVersion.h"

class TIB_Connection;
class TIB_Transaction;

// Checks a shop database against what the operator list and the day-end merge need, through
// the system tables only: the eight tables and the columns the two statements use, with types
// they can use; the session generator; the other columns of SESSAOCAIXA accepting to be left
// out of the merge's insert; no enforced foreign key from the six session tables to
// SESSAOCAIXA; in each of the six an active index starting with TERMINAL, IDSESSAO (in either
// order). For information: tables among the six without a primary key or unique constraint,
// triggers on those tables, operators with a NULL or 0 code, operators sharing a name. And the
// rows of the six tables whose session key (both columns given) has no row in SESSAOCAIXA:
// orphaned rows, whose money is in no session. And what keeps a day's merge from reading the
// whole history: the server's release and what each command does on it; an active index on
// SESSAOCAIXA by CAST(ABERTURA AS DATE); the statistics of the indexes of the seven tables,
// stale when never computed on a table that has rows, or when a primary key counts less than
// half or more than twice the table's rows, or any index more distinct keys than twice the rows
// (a table under kStaleRows rows, then and now, is left alone: its plan costs little). A table
// whose primary key is stale has all its indexes recomputed. What to run is listed, never run:
// the check only reads.
class ShopCheck {
public:
    enum class Level { Ok, Problem, Info };
    struct Finding {
        Level level;
        QString object; // the table, column, index, generator or trigger concerned
        QString message;
    };
    struct OrphanKey {
        qint64 terminal = 0;
        qint64 id = 0;
        qint64 rows = 0;
    };
    struct Orphans {
        QString table;
        qint64 rows = 0;
        QList<OrphanKey> firstKeys; // in key order, at most kOrphanKeysShown
    };
    static constexpr int kOrphanKeysShown = 5;
    static constexpr qint64 kStaleRows = 1000;

    QList<Finding> findings;
    QList<Orphans> orphans;      // only tables that have some
    QStringList recommendations; // statements for whoever keeps the database, in order

    // The index that finds a day's sessions without reading the history.
    static QString DayIndexStatement();

    // Runs every check in the transaction, which the caller starts and ends; reads only what
    // the server's version has.
    static ShopCheck Run(TIB_Connection& connection, TIB_Transaction& transaction,
                         const ServerVersion& version);

    // For information: the tables among those given whose rows have no identity but all of
    // their columns (no primary key nor unique constraint), which an undo of a merge then finds
    // by value.
    static QList<Finding> RowsWithoutKey(TIB_Connection& connection, TIB_Transaction& transaction,
                                         const QStringList& tables);

    int Problems() const;
    qint64 OrphanRows() const;
    // Nothing is missing and no row is orphaned.
    bool Ok() const { return Problems() == 0 && orphans.isEmpty(); }

    // Every statement text Run sends to a server of that version.
    static QStringList Statements(const ServerVersion& version);
};
