#include "app/MergeCommand.h"

#include "controls/qtvCurrencyEdit.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/JournalError.h"
#include "merge/MergeJournal.h"
#include "merge/MergeRun.h"
#include "widgets/RegionalDate.h"
#include "widgets/TApplication.h"
#include "widgets/TBusyCursor.h"
#include "widgets/TMaskEdit.h"

#include <QLocale>
#include <QPushButton>
#include <optional>

namespace {

bool readDate(const TMaskEdit& field, QDate* date) {
    return RegionalDate::StrToDate(field.Text(), QLocale(), date);
}

int readOperator(TIB_Query& operators) {
    return operators.FieldByName(QStringLiteral("CODIGO")).AsInteger();
}

// Enables the button again after a failed check. Disabling a focused button makes the toolkit
// hand the focus on to the next control; the focus goes back to the button, where the user left
// it, as the check itself moves no focus.
void enableAgain(QPushButton* button, bool hadFocus) {
    button->setEnabled(true);
    if (hadFocus)
        button->setFocus(Qt::OtherFocusReason);
}

} // namespace

void RunMergeCommand(const MergeCommandParts& p) {
    const bool buttonHadFocus = p.button->hasFocus();
    p.button->setEnabled(false);

    MergeRun::Inputs inputs;
    inputs.date = [&p](QDate* date) { return readDate(*p.dateField, date); };
    inputs.operador = [&p] { return readOperator(*p.operators); };
    inputs.openingChange = [&p] { return p.openingChange->Value(); };
    // The busy cursor shows while the database works, from the start of the transaction on.
    std::optional<TBusyCursor> busy;
    MergeRun::Parts parts;
    parts.statement = p.merge;
    parts.transaction = p.mergeTransaction;
    parts.checksPassed = [&busy] { busy.emplace(); };
    std::optional<MergeJournal> journal;
    if (!p.journalFolder.isEmpty()) {
        journal.emplace(*p.merge->IB_Connection(), *p.mergeTransaction, p.journalFolder,
                        p.rowTables, QStringLiteral("Vostralo"));
        journal->Hook(&parts, *p.merge);
    }

    MergeRun::Outcome outcome;
    try {
        outcome = MergeRun::Run(inputs, parts);
    } catch (...) {
        if (journal)
            journal->Discard();
        throw;
    }
    busy.reset();
    if (journal) {
        if (outcome != MergeRun::Outcome::Merged) {
            // Not committed (a check failed, or another station wrote meanwhile and the merge
            // was rolled back): no journal stays.
            journal->Discard();
        } else {
            // The merge is committed: a journal that cannot be marked done stays pending, which
            // "vostralo-cli unificacoes" settles by looking at the database.
            try {
                journal->MarkDone();
            } catch (const JournalError&) {
            }
        }
    }
    switch (outcome) {
    case MergeRun::Outcome::InvalidDate:
        TApplication::ShowMessage(MergeRun::Message(outcome));
        enableAgain(p.button, false);
        p.dateField->setFocus();
        return;
    case MergeRun::Outcome::NoOperator:
    case MergeRun::Outcome::InvalidOpeningChange:
    // Rolled back: nothing was changed, and the user may try again.
    case MergeRun::Outcome::ChangedMeanwhile:
        TApplication::ShowMessage(MergeRun::Message(outcome));
        enableAgain(p.button, buttonHadFocus);
        return;
    case MergeRun::Outcome::Merged:
        break;
    }

    TApplication::ShowMessage(MergeRun::Message(outcome));
    p.window->close();
}
