/*
 * Checks the day-end merge's inputs and, when they pass, runs the merge statement once in its own
 * transaction. Run calls Check first, then the caller's hooks at their fixed points around
 * binding, execution and commit.
 */
#include "merge/MergeRun.h"

#include "firebird/EIB_Error.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"

namespace MergeRun {

QString Message(Outcome outcome) {
    switch (outcome) {
    case Outcome::InvalidDate:
        return QStringLiteral("Data Inválida!!!");
    case Outcome::NoOperator:
        return QStringLiteral("Selecione um operador de caixa!!!");
    case Outcome::InvalidOpeningChange:
        return QStringLiteral("Valor do troco inicial Inválido!!!");
    case Outcome::Merged:
        break;
    }
    // Merged has no message of its own in the switch and falls through to the success text.
    return QStringLiteral("Caixa unificado com sucesso!!!");
}

Outcome Check(const Inputs& inputs) {
    QDate date;
    if (!inputs.date(&date))
        return Outcome::InvalidDate;
    if (inputs.operador() == 0)
        return Outcome::NoOperator;
    if (inputs.openingChange() < 0)
        return Outcome::InvalidOpeningChange;
    return Outcome::Merged;
}

Outcome Run(const Inputs& inputs, const Parts& parts) {
    const Outcome checked = Check(inputs);
    if (checked != Outcome::Merged)
        return checked;
    // The hook runs before StartTransaction, so a hook that throws here leaves nothing started in
    // the database.
    if (parts.checksPassed)
        parts.checksPassed();

    QDate date;
    TIB_Query& merge = *parts.statement;
    parts.transaction->StartTransaction();
    if (!merge.Prepared())
        merge.Prepare();
    // Binding between BeginUpdate and EndUpdate sets the three parameters as one batch.
    merge.BeginUpdate();
    // Each input is read again for its binding.
    if (!inputs.date(&date))
        throw EIB_Error(QStringLiteral("Data Inválida"));
    merge.ParamByName(QStringLiteral("DATA")).SetAsDate(date);
    merge.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(inputs.operador());
    merge.ParamByName(QStringLiteral("TROCOINICIAL")).SetAsCurrency(inputs.openingChange());
    merge.EndUpdate();
    // Runs after binding, so the hook can read the bound DATA, OPERADOR and TROCOINICIAL.
    if (parts.beforeExecute)
        parts.beforeExecute();
    merge.ExecSQL();
    // A throw from this hook skips the Commit and leaves the transaction started, as with a
    // database error.
    if (parts.beforeCommit)
        parts.beforeCommit();
    parts.transaction->Commit();
    return Outcome::Merged;
}

} // namespace MergeRun
