#pragma once

#include <QDate>
#include <QString>
#include <functional>

class TIB_Query;
class TIB_Transaction;

// The day-end merge as both the window's button and the command-line program run it: the three
// checks in their order (movement date, operator, opening change), then the merge statement once
// in its own transaction, committed. Nothing here shows anything or touches a widget: the caller
// reports the outcome its own way.
namespace MergeRun {

enum class Outcome { Merged, InvalidDate, NoOperator, InvalidOpeningChange };

// How the inputs are read. Each one is read twice: once for its check and once more when it is
// bound, at the same moments as the window reads its controls.
struct Inputs {
    std::function<bool(QDate*)> date;      // false when the input is no valid date
    std::function<int()> operador;         // 0 when no operator is chosen
    std::function<qint64()> openingChange; // a currency amount in ten-thousandths
};

// What the merge runs with. The statement holds MergeStatement's text and runs in the
// transaction, which is not started yet.
struct Parts {
    TIB_Query* statement = nullptr;
    TIB_Transaction* transaction = nullptr;
    // Called once the three checks have passed, before the transaction starts.
    std::function<void()> checksPassed;
    // Called after binding, inside the merge transaction, right before the execution.
    std::function<void()> beforeExecute;
    // Called after the execution, inside the merge transaction, right before the commit.
    std::function<void()> beforeCommit;
};

// The messages of the failed checks, and the one of a merge done.
QString Message(Outcome outcome);

// The three checks in their order, stopping at the first that fails; Merged when all pass.
// Nothing is started in the database.
Outcome Check(const Inputs& inputs);

// Runs the checks, stopping at the first that fails (nothing is started in the database then);
// when all pass: starts the transaction, prepares the statement when it is not prepared, binds
// DATA, OPERADOR and TROCOINICIAL in one update batch (each input read again), executes once and
// commits. A database error leaves as EIB_Error with the transaction still started.
Outcome Run(const Inputs& inputs, const Parts& parts);

} // namespace MergeRun
