/*
 * Builds a merge statement and a transaction of its own on the given connection, lets a
 * MergeJournal attach itself to the run's parts, and runs MergeRun::Run with inputs fixed from the
 * arguments. On success the journal is marked done and its path returned. On any exception the
 * journal is discarded and the exception rethrown.
 */
#include "JournaledMerge.h"

#include "ShopSnapshot.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/MergeJournal.h"
#include "merge/MergeRun.h"
#include "merge/MergeStatement.h"

QString JournaledMerge::Run(TIB_Connection& connection, const QString& folder, const QDate& date,
                            int operador, qint64 openingChangeTenThousandths,
                            const QString& program, qint64* movedRows) {
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    TIB_Query merge;
    merge.SetIB_Connection(&connection);
    merge.SetIB_Transaction(&transaction);
    merge.SetSQL(MergeStatement::Lines());
    MergeJournal journal(connection, transaction, folder, ShopSnapshot::RowTableNames(), program);
    MergeRun::Inputs inputs;
    // The date is captured by reference, and the reader reports success even for an invalid date.
    inputs.date = [&date](QDate* d) {
        *d = date;
        return true;
    };
    inputs.operador = [operador] { return operador; };
    inputs.openingChange = [openingChangeTenThousandths] { return openingChangeTenThousandths; };
    MergeRun::Parts parts;
    parts.statement = &merge;
    parts.transaction = &transaction;
    // Hook gets the parts after their statement and transaction are set and before Run, so
    // whatever it attaches is in place for the whole run.
    journal.Hook(&parts, merge);
    try {
        MergeRun::Run(inputs, parts);
    } catch (...) {
        journal.Discard();
        // Rolls back only a transaction that actually started, since the exception may come before
        // the start.
        if (transaction.Started())
            transaction.Rollback();
        throw;
    }
    // The outcome Run returns is not looked at, so any run that returns without throwing is marked
    // done.
    journal.MarkDone();
    if (movedRows)
        *movedRows = journal.MovedRows();
    merge.Unprepare();
    return journal.Path();
}
