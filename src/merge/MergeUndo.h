#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TIB_Connection;
class TIB_Transaction;
class JournalReader;

// Takes a merge back from its journal (MergeJournal), in one transaction with the merge
// transaction's settings: checks that the database is the journal's, that the merged session is
// still there as the merge left it, that exactly the journaled rows are under it (no sale booked
// to it afterwards, no later merge that took it in) and that none of the old sessions exists
// again; then puts every row back under its old session, deletes the merged session, inserts the
// old sessions again exactly, checks the result, commits and marks the journal undone. When
// anything is not as expected nothing changes and JournalError says what differs. Values from
// the journal reach the server only as bound parameters; table and column names only after they
// were found in the database's own system tables. The session generator is not stepped back.
class MergeUndo {
public:
    MergeUndo(TIB_Connection& connection, TIB_Transaction& transaction, QString folder);

    // What Run did: the rows put back, the sessions restored.
    struct Result {
        qint64 rows = 0;
        int sessions = 0;
        qint64 newTerminal = 0, newSession = 0;
        QStringList restored; // "1/101"
    };

    // Called right before the commit (not when simulating).
    std::function<void()> beforeCommit;

    // With simulate, everything is done and checked, then rolled back.
    Result Run(const QString& journalPath, bool simulate);

    // The journal in the folder whose merge made that session; empty when there is none.
    static QString FindByNewSession(const QString& folder, qint64 terminal, qint64 session);
    // The journal in the folder, other than the one given, whose merge took that session in.
    static QString FindMergeOf(const QString& folder, qint64 terminal, qint64 session,
                               const QString& except);

private:
    Result Apply(const QString& path, const JournalReader& journal, bool simulate);

    TIB_Connection& connection_;
    TIB_Transaction& transaction_;
    QString folder_;
};
