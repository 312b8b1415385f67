/*
 * Runs the merge through MergeRun::Run on a tiCommitted transaction of its own and records which
 * step failed when a Firebird error escapes. Hooks on the run's parts advance a local marker as
 * the checks pass and as execution and commit begin. The optional beforeExecute and beforeCommit
 * callbacks run inside those hooks. failedStep_ is reset at the start of each Run.
 */
#include "MergeAttempt.h"

#include "firebird/EIB_Error.h"
#include "merge/MergeRun.h"
#include "merge/MergeStatement.h"

#include <stdexcept>

MergeAttempt::MergeAttempt(TIB_Connection& connection) {
    IBTQExec.SetIB_Connection(&connection);
    IBTQExec.SetIsolation(tiCommitted);
    QExec.SetIB_Connection(&connection);
    QExec.SetIB_Transaction(&IBTQExec);
    QExec.SetSQL(MergeStatement::Lines());
}

// Returns an empty string only for a value outside the listed enumerators.
QString MergeAttempt::StepName(Step step) {
    switch (step) {
    case Step::None:
        return QStringLiteral("none");
    case Step::Start:
        return QStringLiteral("start");
    case Step::Prepare:
        return QStringLiteral("prepare");
    case Step::Bind:
        return QStringLiteral("bind");
    case Step::Execute:
        return QStringLiteral("execute");
    case Step::Commit:
        return QStringLiteral("commit");
    }
    return QString();
}

void MergeAttempt::Run(const QDate& date, int operador, qint64 openingChangeTenThousandths) {
    MergeRun::Inputs inputs;
    // Unlike a reader that always succeeds, this one reports failure for an invalid date, such as
    // a default-constructed QDate.
    inputs.date = [date](QDate* read) {
        *read = date;
        return date.isValid();
    };
    inputs.operador = [operador] { return operador; };
    inputs.openingChange = [openingChangeTenThousandths] { return openingChangeTenThousandths; };

    // The hooks mark each step as it is reached. Between the checks and the execution the
    // run starts the transaction, prepares the statement when it is not prepared and binds;
    // which of those failed shows in what it left behind.
    enum class Reached { Checks, Started, Executing, Committing };
    Reached reached = Reached::Checks;
    MergeRun::Parts parts;
    parts.statement = &QExec;
    parts.transaction = &IBTQExec;
    parts.checksPassed = [&reached] { reached = Reached::Started; };
    // The callback runs before the marker moves. An EIB_Error thrown from it is still charged to
    // Started and read as start, prepare or bind. One thrown from beforeCommit is read as Execute.
    parts.beforeExecute = [this, &reached] {
        if (beforeExecute)
            beforeExecute();
        reached = Reached::Executing;
    };
    parts.beforeCommit = [this, &reached] {
        if (beforeCommit)
            beforeCommit();
        reached = Reached::Committing;
    };

    // A successful run, or an error before the checks pass, leaves None.
    failedStep_ = Step::None;
    try {
        const MergeRun::Outcome outcome = MergeRun::Run(inputs, parts);
        // A refusal becomes std::logic_error, which the EIB_Error handler does not catch, so
        // failedStep_ stays None.
        if (outcome != MergeRun::Outcome::Merged)
            throw std::logic_error("the merge's checks refused the inputs: " +
                                   MergeRun::Message(outcome).toStdString());
    } catch (const EIB_Error&) {
        switch (reached) {
        case Reached::Checks:
            failedStep_ = Step::None;
            break;
        case Reached::Started:
            // Within Started, the step is inferred from what is left behind. A transaction not
            // started means Start failed, an unprepared statement means Prepare failed, and
            // otherwise Bind. For example, started and prepared gives Bind.
            failedStep_ = !IBTQExec.Started() ? Step::Start
                          : !QExec.Prepared() ? Step::Prepare
                                              : Step::Bind;
            break;
        case Reached::Executing:
            failedStep_ = Step::Execute;
            break;
        case Reached::Committing:
            failedStep_ = Step::Commit;
            break;
        }
        // Rethrows the same error once the step is recorded.
        throw;
    }
}
