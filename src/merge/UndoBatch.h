#pragma once

#include "merge/JournalValue.h"
#include "merge/RowIdentity.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <map>
#include <memory>
#include <vector>

class TIB_Connection;
class TIB_Param;
class TIB_Query;
class TIB_Transaction;

// Puts the rows of one table back from the merged session under their old sessions, many in
// one round trip: each journaled row, or each run of consecutive keys that belong to one old
// session, is one UPDATE of an EXECUTE BLOCK together with the number of rows it must move, and
// the block answers how many rows it moved and how many of its UPDATEs moved another number.
// Every UPDATE finds its rows through an index of the table (an IN list would instead compare
// each row with every value of the list). A block that is not full is padded with UPDATEs that
// are skipped, so that a table needs only two prepared blocks.
//
// A run of keys is used only where the identity is a primary key of one integer column besides
// the session columns, and no row was under the merged session's key before the merge: then the
// rows of the merged session whose key lies in the run are exactly the journaled rows of the
// run, and the count each UPDATE must meet catches any other.
class UndoBatch {
public:
    // The table as the journal describes it; find: the places, among the journal's values of a
    // row, of the identity's columns other than TERMINAL and IDSESSAO; perRow: rows told apart
    // by value only (one row at a time, whatever matches first); byRange: runs of keys allowed.
    UndoBatch(TIB_Connection& connection, TIB_Transaction& transaction, RowIdentity journal,
              QList<int> find, bool perRow, bool byRange, qint64 newTerminal, qint64 newSession);
    ~UndoBatch();
    UndoBatch(const UndoBatch&) = delete;
    UndoBatch& operator=(const UndoBatch&) = delete;

    bool ByRange() const { return byRange_; }

    // One journaled row that goes back under the old session (not byRange).
    void AddRow(qint64 terminal, qint64 session, const QList<JournalValue>& values);
    // One journaled key of a byRange table; the keys are gathered and sorted by Finish.
    void AddKey(qint64 terminal, qint64 session, qint64 key);
    // Sends what is left. Throws JournalError when an UPDATE moved another number of rows than
    // the journal holds for it.
    void Finish();

    // The rows moved, per old session.
    const QMap<QPair<qint64, qint64>, qint64>& Moved() const { return moved_; }

private:
    struct Slot {
        qint64 terminal = 0, session = 0;
        QList<JournalValue> values; // by row: the find values
        qint64 low = 0, high = 0;   // by range: the keys
        qint64 expected = 0;
    };
    void Add(Slot slot);
    void Flush();
    QString UpdateText(int slot) const;
    QString BlockText(int count) const;

    TIB_Connection& connection_;
    TIB_Transaction& transaction_;
    RowIdentity journal_;
    QList<int> find_;
    bool perRow_ = false;
    bool byRange_ = false;
    qint64 newTerminal_ = 0, newSession_ = 0;
    QList<int> sizes_; // the sizes of the blocks, largest first
    struct Block {
        std::unique_ptr<TIB_Query> query;
        std::vector<TIB_Param*> params;
    };
    std::map<int, Block> blocks_; // by the number of UPDATEs, kept prepared
    QList<Slot> slots_;
    struct Key {
        qint64 key;
        int session; // index into sessions_
    };
    std::vector<Key> keys_;
    QList<QPair<qint64, qint64>> sessions_;
    QHash<QPair<qint64, qint64>, int> sessionIndex_;
    QMap<QPair<qint64, qint64>, qint64> moved_;
};
