#pragma once

#include "merge/JournalFile.h"
#include "merge/JournalValue.h"
#include "merge/MergeCheck.h"
#include "merge/MergeRun.h"
#include "merge/RowIdentity.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TIB_Connection;
class TIB_Transaction;
class TIB_Query;

// The journal of one merge, written by the merge's own transaction so that the merge can be
// taken back (MergeUndo): each old session's whole SESSAOCAIXA row, and for each of the session
// tables the identity of every row the merge moves with its old session key; then the new
// session's key and row. One JSON file per merge (see JournalReader for its layout).
//
// It plugs into a merge run (Hook) at three points: Record() after the statement's parameters are
// bound and before it runs (reads the day's sessions and their rows, writing as it reads, so
// memory stays bounded however many rows move, and what is already under the keys the merge may
// draw); the session the merge's own check found it made; Seal() after the statement and before
// the commit (checks that what moved under that session is exactly what was journaled, writes
// the new session, syncs file and folder; it throws, stopping the commit, when anything is
// amiss). After the commit, MarkDone().
// A journal whose merge was not committed is removed by Discard(), or stays pending when the
// commit itself failed, to be settled by looking at the database.
class MergeJournal {
public:
    // The tables whose rows belong to a session, in the order the merge moves them.
    MergeJournal(TIB_Connection& connection, TIB_Transaction& mergeTransaction, QString folder,
                 QStringList rowTables, QString program);

    // Journals the run's merge: Record() before the statement runs, the session the merge made,
    // Seal() before the commit; hooks the parts already have run as well (Seal() first).
    void Hook(MergeRun::Parts* parts, TIB_Query& mergeStatement);
    // The statement's parameters, as bound.
    void Record(const QDate& date, qint64 operador, const QString& openingChange);
    // The session the merge made, as its check found it.
    void Made(const MergeCheck::Session& session) { made_ = session; }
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
    // Before the statement, per table: rows already under the keys the merge may draw, by id.
    QMap<QString, QMap<qint64, Tally>> ahead_;
    std::optional<MergeCheck::Session> made_;
    bool recorded_ = false;
    bool sealed_ = false;
};
