#pragma once

#include <QPushButton>

// A push button as the desktop's own: besides Space, Enter and the keypad's Enter press it
// while it has the keyboard focus, once per key press (a held key's repeats press nothing).
// Whether it is the window's default button is a separate matter: this takes no Enter typed
// into another control.
class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
