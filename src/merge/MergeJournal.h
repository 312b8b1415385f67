#pragma once

#include "merge/JournalFile.h"
#include "merge/JournalValue.h"
#include "merge/RowIdentity.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class TIB_Connection;
class TIB_Transaction;
class TIB_Query;

// The journal of one merge, written by the merge's own transaction so that the merge can be
// taken back (MergeUndo): each old session's whole SESSAOCAIXA row, and for each of the session
// tables the identity of every row the merge moves with its old session key; then the new
// session's key and row. One JSON file per merge (see JournalReader for its layout).
//
// It plugs into a merge run at two points: Record() after the statement's parameters are bound
// and before it runs (reads the day's sessions and their rows, writing as it reads, so memory
// stays bounded however many rows move); Seal() after the statement and before the commit
// (checks that what moved is exactly what was journaled, writes the new session, syncs file and
// folder; it throws, stopping the commit, when anything is amiss). After the commit, MarkDone().
// A journal whose merge was not committed is removed by Discard(), or stays pending when the
// commit itself failed, to be settled by looking at the database.
class MergeJournal {
public:
    // The tables whose rows belong to a session, in the order the merge moves them.
    MergeJournal(TIB_Connection& connection, TIB_Transaction& mergeTransaction, QString folder,
                 QStringList rowTables, QString program);

    // The statement's parameters, as bound.
    void Record(const QDate& date, qint64 operador, const QString& openingChange);
    // Reads the bound DATA, OPERADOR and TROCOINICIAL of the merge statement, then Record().
    void RecordFor(TIB_Query& mergeStatement);
    void Seal();
    void MarkDone();
    // The merge was not committed: the journal goes away (kept, pending, once sealed, because a
    // failed commit may still have been applied by the server).
    void Discard();

    bool Sealed() const { return sealed_; }
    // Whether the day had sessions (false: nothing is journaled and no file stays).
    bool Merged() const { return !sessions_.isEmpty(); }
    QString Path() const { return path_; }
    qint64 MovedRows() const;

private:
    struct Tally {
        qint64 rows = 0;
        qint64 hash = 0;
    };
    TIB_Query* NewQuery();

    TIB_Connection& connection_;
    TIB_Transaction& transaction_;
    QString folder_;
    QStringList tables_;
    QString program_;
    JournalFile file_;
    QString path_;
    RowIdentity session_;
    QList<RowIdentity> identities_;
    QList<QPair<qint64, qint64>> sessions_;
    QMap<QString, Tally> moved_;
    bool recorded_ = false;
    bool sealed_ = false;
};
