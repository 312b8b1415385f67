#pragma once

#include <QAccessibleWidget>

class TIB_LookupCombo;

// What assistive technology sees of a TIB_LookupCombo: a combo box, named as the widget is named
// (its accessible name), whose value is the text the box shows (the chosen row's DisplayField),
// collapsed or expanded with its list, and whose "show menu" and "press" actions open or close
// the list.
class TIB_LookupComboAccessible : public QAccessibleWidget {
public:
    explicit TIB_LookupComboAccessible(TIB_LookupCombo* combo);

    // Makes every TIB_LookupCombo answer with this interface; once per run is enough.
    static void Install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    TIB_LookupCombo* Combo() const;
};
