#include "widgets/TButton.h"

#include <QKeyEvent>

void TButton::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad's Enter comes with the keypad modifier; any other modifier makes another key.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!enter || !plain || isDefault() || autoDefault()) {
        QPushButton::keyPressEvent(e); // a default button takes Enter on its own
        return;
    }
    e->accept();
    if (!e->isAutoRepeat())
        click();
}
