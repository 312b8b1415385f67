#pragma once

#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"

#include <QDate>
#include <functional>

class TIB_Connection;

// The day-end merge run by the program's own sequence, MergeRun::Run, on a test's connection:
// the merge transaction as the program sets it up (read committed, record version, no wait, no
// auto-commit) and the statement holding MergeStatement::Lines(), which stays prepared from one
// run to the next. The run's hooks record how far it got, so that a failure tells which step
// raised it. A failure leaves the transaction as the program leaves it: started.
class MergeAttempt {
public:
    enum class Step { None, Start, Prepare, Bind, Execute, Commit };

    explicit MergeAttempt(TIB_Connection& connection);

    // Throws the layer's EIB_Error; FailedStep() then tells which step raised it. The inputs
    // must pass the merge's own checks (a valid date, an operator, an amount not below zero):
    // a check that refuses them throws std::logic_error, as the statement would never run.
    void Run(const QDate& date, int operador, qint64 openingChangeTenThousandths);
    Step FailedStep() const { return failedStep_; }
    static QString StepName(Step step);

    // Called after binding, right before the execution (fault tests stop the server there).
    std::function<void()> beforeExecute;
    // Called after the execution, inside the merge transaction, right before the commit.
    std::function<void()> beforeCommit;

    TIB_Transaction& Transaction() { return IBTQExec; }
    TIB_Query& Query() { return QExec; }

private:
    TIB_Transaction IBTQExec;
    TIB_Query QExec;
    Step failedStep_ = Step::None;
};
