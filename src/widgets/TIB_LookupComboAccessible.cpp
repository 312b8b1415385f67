/*
 * Lets assistive technology see a TIB_LookupCombo as a combo box. A factory installed once returns
 * this interface for each such widget, and the interface's answers read and drive the combo's text
 * and list.
 */
#include "widgets/TIB_LookupComboAccessible.h"

#include "widgets/TIB_LookupCombo.h"

namespace {

QAccessibleInterface* lookupComboFactory(const QString& className, QObject* object) {
    // Only the exact class name matches; any other gets null, leaving it to other factories or the
    // default.
    if (className != QLatin1String(TIB_LookupCombo::staticMetaObject.className()))
        return nullptr;
    auto* combo = qobject_cast<TIB_LookupCombo*>(object);
    return combo ? new TIB_LookupComboAccessible(combo) : nullptr;
}

} // namespace

TIB_LookupComboAccessible::TIB_LookupComboAccessible(TIB_LookupCombo* combo)
    : QAccessibleWidget(combo, QAccessible::ComboBox) {}

void TIB_LookupComboAccessible::Install() {
    // A function-local static is initialised once, so the factory is installed once however many
    // combos are built.
    static const bool installed = [] {
        QAccessible::installFactory(lookupComboFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TIB_LookupCombo* TIB_LookupComboAccessible::Combo() const {
    return static_cast<TIB_LookupCombo*>(widget());
}

QString TIB_LookupComboAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return Combo()->Text();
    return QAccessibleWidget::text(t);
}

QAccessible::State TIB_LookupComboAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // Expanded follows the list's visibility, and collapsed is its opposite.
    s.expandable = true;
    s.expanded = Combo()->DroppedDown();
    s.collapsed = !s.expanded;
    return s;
}

QStringList TIB_LookupComboAccessible::actionNames() const {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void TIB_LookupComboAccessible::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction())
        Combo()->SetDroppedDown(!Combo()->DroppedDown());
    else
        QAccessibleWidget::doAction(actionName);
}
