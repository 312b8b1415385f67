#pragma once

#include <QDate>
#include <QString>

class TIB_Connection;

// A merge run as the command line runs it, on a test's connection: MergeRun::Run with its
// journal (MergeJournal) written into a folder, checked and synced before the commit and marked
// done after it. A failure discards the journal, rolls the merge back and rethrows.
class JournaledMerge {
public:
    // The journal's path; empty when the day had no sessions. movedRows, when given, gets the
    // number of rows the journal holds.
    static QString Run(TIB_Connection& connection, const QString& folder, const QDate& date,
                       int operador, qint64 openingChangeTenThousandths, const QString& program,
                       qint64* movedRows = nullptr);
};
