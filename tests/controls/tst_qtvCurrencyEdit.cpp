// Waits: every QTRY_*, qWaitFor and qWaitForWindow* here waits for something the test itself
// set going (a focus change, a box, a window shown or activated) that certainly arrives; its
// bound only ends a broken test. A short qWait followed by a check looks for what must not
// happen: a slow machine can only make it miss that, never fail a sound control.
#include "controls/qtvCurrencyEdit.h"
#include "widgets/MessageBeep.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr qint64 Units = 10000; // ten-thousandths in one real

QColor TextColour(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Active, QPalette::Text);
}

// Dead keys bound to spare key codes of the X display for as long as it lives, as a keyboard
// map with dead keys (the Brazilian ABNT2 one, among others) has them. With the keys in the map,
// xdotool presses them as they are; for a key missing from the map it would bind one for the
// moment of the press only, and the toolkit, which reads the map when it is told of a change,
// could read it back after the binding was already undone.
class DeadKeys {
public:
    DeadKeys() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
        if (!map)
            return;
        perCode_ = map->keysyms_per_keycode;
        if (perCode_ < 2) { // a key's plain and shifted keysyms
            std::free(map);
            return;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const xcb_keysym_t wanted[] = {0xfe51 /* dead_acute */, 0xfe52 /* dead_circumflex */,
                                       0xfe53 /* dead_tilde */, 0xfe6e /* dead_belowcomma */};
        int next = 0;
        for (int code = count - 1; code >= 0 && next < int(std::size(wanted)); --code) {
            bool spare = true;
            for (int k = 0; k < perCode_; ++k)
                spare = spare && syms[code * perCode_ + k] == 0;
            if (!spare)
                continue;
            std::vector<xcb_keysym_t> bound(perCode_, 0);
            bound[0] = bound[1] = wanted[next++];
            xcb_change_keyboard_mapping(connection_, 1, xcb_keycode_t(first + code), perCode_,
                                        bound.data());
            codes_.push_back(xcb_keycode_t(first + code));
        }
        std::free(map);
        Sync();
        ok_ = next == int(std::size(wanted));
    }
    ~DeadKeys() {
        if (!connection_)
            return;
        const std::vector<xcb_keysym_t> none(perCode_, 0);
        for (xcb_keycode_t code : codes_)
            xcb_change_keyboard_mapping(connection_, 1, code, perCode_, none.data());
        Sync();
        xcb_disconnect(connection_);
    }
    bool Ok() const { return ok_; }

private:
    // Waits until the server has carried out the requests sent so far.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_connection_t* connection_ = nullptr;
    int perCode_ = 0;
    std::vector<xcb_keycode_t> codes_;
    bool ok_ = false;
};

// Presses and releases the keys, named as X keysyms, through the X server to the window that
// has the keyboard focus, as a keyboard would; keeps the event loop running meanwhile. A keysym
// that the keyboard map lacks (the dead keys of the test display) is bound to a spare key for the
// moment of its press.
bool PressKeys(const QStringList& keysyms) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keysyms);
    if (!xdotool.waitForStarted())
        return false;
    if (!QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000))
        return false;
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

// The control in a window under a real X display, with the Brazilian regional settings.
class TestQtvCurrencyEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newControl();
    void focusSelectsWholeText();
    void clickThatEntersKeepsSelection_data();
    void clickThatEntersKeepsSelection();
    void dragThatEntersSelectsAsUsual();
    void leavingReadsAndShows();
    void typingStopsAtTwoDecimals();
    void pointTypesComma();
    void minusOnlyAtStart();
    void parenthesisMakesNegative();
    void refusedCharacters();
    void controlKeysCountAsCharacters();
    void unreadablePasteBeepsPerRead();
    void contextMenuPasteIsReadOnLeaving();
    void anotherWindowIsNoLeaving();
    void settingValueRounds();
    void settersActOnlyOnNewValues();
    void enterReadsAndClicksEnabledDefaults();
    void enterAndEscapeInDialog();
    void decimalPlacesZeroAndThree();
    void composedCharacters_data();
    void composedCharacters();
    void inputMethodCommit_data();
    void inputMethodCommit();

private:
    void enterEdit();
    void leaveEdit();

    QWidget* window_ = nullptr;
    TqtvCurrencyEdit* edit_ = nullptr;
    QLineEdit* other_ = nullptr;
};

void TestQtvCurrencyEdit::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TestQtvCurrencyEdit::init() {
    window_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    edit_ = new TqtvCurrencyEdit(window_);
    other_ = new QLineEdit(window_);
    layout->addWidget(edit_);
    layout->addWidget(other_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    other_->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(other_->hasFocus());
}

void TestQtvCurrencyEdit::cleanup() {
    delete window_;
    window_ = nullptr;
}

// Tab from the other edit into the control.
void TestQtvCurrencyEdit::enterEdit() {
    QTest::keyClick(other_, Qt::Key_Tab);
    QTRY_VERIFY(edit_->hasFocus());
}

// Tab out of the control.
void TestQtvCurrencyEdit::leaveEdit() {
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_VERIFY(other_->hasFocus());
}

void TestQtvCurrencyEdit::newControl() {
    QCOMPARE(edit_->Text(), "R$ 0,00");
    QCOMPARE(edit_->Alignment(), TqtvCurrencyEdit::taRightJustify);
    QVERIFY(edit_->alignment() & Qt::AlignRight);
    QCOMPARE(edit_->DecimalPlaces(), quint16(2));
    QCOMPARE(edit_->DisplayFormat(), "R$ 0.00;(R$ 0.00)");
    QCOMPARE(edit_->NegColor(), QColor(255, 0, 0));
    QCOMPARE(edit_->PosColor(), edit_->palette().color(QPalette::Active, QPalette::WindowText));
    QCOMPARE(TextColour(edit_), edit_->PosColor());
    QCOMPARE(edit_->CharCase(), quint8(0));
    QCOMPARE(edit_->PasswordChar(), quint8(0));
    QCOMPARE(edit_->Value(), qint64(0));

    // The properties a form description can set, and the three it cannot.
    QVERIFY(edit_->setProperty("Value", qint64(5 * Units)));
    QCOMPARE(edit_->Text(), "R$ 5,00");
    QVERIFY(!edit_->setProperty("Text", QStringLiteral("9")));
    QVERIFY(!edit_->setProperty("CharCase", 1));
    QVERIFY(!edit_->setProperty("PasswordChar", 42));
    QCOMPARE(edit_->Text(), "R$ 5,00");
}

void TestQtvCurrencyEdit::focusSelectsWholeText() {
    // Not by Tab, which QLineEdit would select for by itself.
    edit_->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(edit_->hasFocus());
    QCOMPARE(edit_->selectedText(), "R$ 0,00");
}

void TestQtvCurrencyEdit::clickThatEntersKeepsSelection_data() {
    QTest::addColumn<int>("where"); // -1 start of the text, 0 middle, 1 end
    QTest::newRow("click at the start") << -1;
    QTest::newRow("click in the middle") << 0;
    QTest::newRow("click at the end") << 1;
}

// A click that gives the control the focus keeps the whole text selected, wherever it lands, so
// that what is typed next replaces the amount; the next click places the caret as usual.
void TestQtvCurrencyEdit::clickThatEntersKeepsSelection() {
    QFETCH(int, where);
    const QRect r = edit_->rect();
    const QPoint at(where < 0 ? 3 : where > 0 ? r.right() - 3 : r.center().x(), r.center().y());
    QWindow* handle = window_->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, edit_->mapTo(window_, at));
    QTRY_VERIFY(edit_->hasFocus());
    QCOMPARE(edit_->selectedText(), "R$ 0,00");
    QTest::keyClicks(edit_, "150,75");
    QCOMPARE(edit_->Text(), "150,75");
    QCOMPARE(edit_->Value(), qint64(1507500));

    // Once in the control, a click places the caret and selects nothing.
    edit_->selectAll();
    const QPoint start(3, r.center().y());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, edit_->mapTo(window_, start));
    QVERIFY(!edit_->hasSelectedText());
    QCOMPARE(edit_->cursorPosition(), edit_->cursorPositionAt(start));
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 150,75");

    // Entering again by a click selects the whole text again.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, edit_->mapTo(window_, at));
    QTRY_VERIFY(edit_->hasFocus());
    QCOMPARE(edit_->selectedText(), "R$ 150,75");
}

// A press that enters the control and drags selects from the press point as a drag does.
void TestQtvCurrencyEdit::dragThatEntersSelectsAsUsual() {
    const QRect r = edit_->rect();
    const QPoint from(r.right() - 3, r.center().y());
    const QPoint to(r.center().x(), r.center().y());
    QWindow* handle = window_->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, edit_->mapTo(window_, from));
    QTRY_VERIFY(edit_->hasFocus());
    QCOMPARE(edit_->selectedText(), "R$ 0,00");
    QTest::mouseMove(handle, edit_->mapTo(window_, to));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, edit_->mapTo(window_, to));
    const int end = edit_->cursorPositionAt(from);
    const int begin = edit_->cursorPositionAt(to);
    QVERIFY(begin < end);
    QCOMPARE(edit_->selectedText(), edit_->Text().mid(begin, end - begin));
}

void TestQtvCurrencyEdit::leavingReadsAndShows() {
    enterEdit();
    QTest::keyClicks(edit_, "1234,5");
    QCOMPARE(edit_->Text(), "1234,5");
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 1234,50");
    QCOMPARE(edit_->Value(), qint64(12345000));
}

void TestQtvCurrencyEdit::typingStopsAtTwoDecimals() {
    enterEdit();
    QTest::keyClicks(edit_, "1,2,3");
    QCOMPARE(edit_->Text(), "1,23");
    QTest::keyClick(edit_, Qt::Key_4);
    QCOMPARE(edit_->Text(), "1,23");
    QCOMPARE(edit_->Value(), qint64(12300));
}

void TestQtvCurrencyEdit::pointTypesComma() {
    enterEdit();
    QTest::keyClicks(edit_, "5.5");
    QCOMPARE(edit_->Text(), "5,5");
    QTest::keyClick(edit_, Qt::Key_Period);
    QTest::keyClick(edit_, Qt::Key_Comma);
    QCOMPARE(edit_->Text(), "5,5");
    // Even over the selected separator.
    QTest::keyClick(edit_, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit_, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(edit_->selectedText(), ",5");
    QTest::keyClick(edit_, Qt::Key_Period);
    QCOMPARE(edit_->Text(), "5,5");
}

void TestQtvCurrencyEdit::minusOnlyAtStart() {
    enterEdit();
    QTest::keyClicks(edit_, "5-");
    QCOMPARE(edit_->Text(), "5");
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_Minus);
    QCOMPARE(edit_->Text(), "-5");
    QCOMPARE(edit_->cursorPosition(), 1);

    // Nothing in front of the leading minus, Backspace included; no second minus.
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_7);
    QTest::keyClick(edit_, Qt::Key_Backspace);
    QTest::keyClick(edit_, Qt::Key_Minus);
    QCOMPARE(edit_->Text(), "-5");
    QTest::keyClick(edit_, Qt::Key_End);
    QTest::keyClick(edit_, Qt::Key_Minus);
    QCOMPARE(edit_->Text(), "-5");
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(edit_, Qt::Key_Minus); // the selected minus would be replaced
    QCOMPARE(edit_->Text(), "-5");

    leaveEdit();
    QCOMPARE(edit_->Text(), "(R$ 5,00)");
    QCOMPARE(TextColour(edit_), QColor(Qt::red));

    // Keys that type nothing go to the edit box as usual.
    enterEdit();
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_Delete);
    QCOMPARE(edit_->Text(), "R$ 5,00)");
}

void TestQtvCurrencyEdit::parenthesisMakesNegative() {
    enterEdit();
    QTest::keyClicks(edit_, "5(");
    QCOMPARE(edit_->Text(), "5(");
    leaveEdit();
    QCOMPARE(edit_->Text(), "(R$ 5,00)");
    QCOMPARE(TextColour(edit_), edit_->NegColor());
    QCOMPARE(edit_->Value(), qint64(-5 * Units));

    enterEdit();
    QTest::keyClicks(edit_, "7");
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 7,00");
    QCOMPARE(TextColour(edit_), edit_->PosColor());
}

void TestQtvCurrencyEdit::refusedCharacters() {
    QSignalSpy edits(edit_, &QLineEdit::textEdited);
    enterEdit();
    QTest::keyClicks(edit_, "a 1)&xE");
    QCOMPARE(edit_->Text(), "1&");
    QCOMPARE(edits.count(), 2);
    QTest::keyClick(edit_, Qt::Key_Escape);
    QCOMPARE(edit_->Text(), "1&");
    QVERIFY(edit_->hasFocus());
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 1,00");
}

void TestQtvCurrencyEdit::controlKeysCountAsCharacters() {
    QApplication::clipboard()->setText(QStringLiteral("9"));
    enterEdit();
    QTest::keyClicks(edit_, "5,00");
    // After the last allowed decimal even Ctrl+V is refused...
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "5,00");
    // ...while at the start it pastes.
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "95,00");
    // Ctrl+X over the last decimal leaves room for its own code: it cuts.
    QTest::keyClick(edit_, Qt::Key_End);
    QTest::keyClick(edit_, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit_, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "95,0");
    QCOMPARE(QApplication::clipboard()->text(), "0");
    // Ctrl+Z undoes the cut; in front of a leading minus it is refused.
    QTest::keyClick(edit_, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "95,00");
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_Minus);
    QCOMPARE(edit_->Text(), "-95,00");
    QTest::keyClick(edit_, Qt::Key_Home);
    QTest::keyClick(edit_, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "-95,00");
}

void TestQtvCurrencyEdit::unreadablePasteBeepsPerRead() {
    edit_->SetValue(1 * Units);
    QApplication::clipboard()->setText(QStringLiteral("1,5,0"));
    enterEdit();
    QCOMPARE(edit_->selectedText(), "R$ 1,00");
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit_->Text(), "1,5,0");

    const int beeps = vcl::BeepCount();
    QCOMPARE(edit_->Value(), qint64(1 * Units));
    QCOMPARE(vcl::BeepCount(), beeps + 1);
    QCOMPARE(edit_->Value(), qint64(1 * Units));
    QCOMPARE(vcl::BeepCount(), beeps + 2);
    QCOMPARE(edit_->Text(), "1,5,0");

    leaveEdit();
    QCOMPARE(vcl::BeepCount(), beeps + 3);
    QCOMPARE(edit_->Text(), "R$ 1,00");
}

void TestQtvCurrencyEdit::contextMenuPasteIsReadOnLeaving() {
    edit_->SetValue(1 * Units);
    QApplication::clipboard()->setText(QStringLiteral("1,5,0"));
    enterEdit();
    QTest::keyClicks(edit_, "2");
    const int beeps = vcl::BeepCount();

    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                edit_->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit_, &menuEvent);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QTest::keyClick(menu, Qt::Key_P); // "&Paste"
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(edit_->hasFocus());

    // The trip to the menu was no leaving: nothing read, nothing rewritten, nothing selected.
    QCOMPARE(edit_->Text(), "21,5,0");
    QCOMPARE(vcl::BeepCount(), beeps);
    QVERIFY(!edit_->hasSelectedText());

    leaveEdit();
    QCOMPARE(vcl::BeepCount(), beeps + 1);
    QCOMPARE(edit_->Text(), "R$ 1,00");
}

void TestQtvCurrencyEdit::anotherWindowIsNoLeaving() {
    enterEdit();
    QTest::keyClicks(edit_, "7");
    const int beeps = vcl::BeepCount();
    {
        QWidget box;
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCOMPARE(edit_->Text(), "7");
    }
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QTRY_VERIFY(edit_->hasFocus());
    QCOMPARE(edit_->Text(), "7");
    QVERIFY(!edit_->hasSelectedText());
    QCOMPARE(vcl::BeepCount(), beeps);

    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 7,00");
}

void TestQtvCurrencyEdit::settingValueRounds() {
    edit_->SetValue(1250); // 0.125
    QCOMPARE(edit_->Text(), "R$ 0,13");
    QCOMPARE(edit_->Value(), qint64(1300));

    edit_->SetValue(-40); // -0.004
    QCOMPARE(edit_->Text(), "R$ 0,00");
    QCOMPARE(TextColour(edit_), edit_->NegColor());
    QCOMPARE(edit_->Value(), qint64(0));
    // Only the display sets the colour; the read left it alone.
    QCOMPARE(TextColour(edit_), edit_->NegColor());
}

void TestQtvCurrencyEdit::settersActOnlyOnNewValues() {
    enterEdit();
    QTest::keyClicks(edit_, "12");

    // The same values: the unread typing stays.
    edit_->SetValue(0);
    edit_->SetDecimalPlaces(2);
    edit_->SetDisplayFormat(QStringLiteral("R$ 0.00;(R$ 0.00)"));
    edit_->SetNegColor(QColor(Qt::red));
    edit_->SetPosColor(edit_->PosColor());
    edit_->SetAlignment(TqtvCurrencyEdit::taRightJustify);
    QCOMPARE(edit_->Text(), "12");

    // A new alignment leaves the text too.
    edit_->SetAlignment(TqtvCurrencyEdit::taCenter);
    QVERIFY(edit_->alignment() & Qt::AlignHCenter);
    edit_->SetAlignment(TqtvCurrencyEdit::taLeftJustify);
    QVERIFY(edit_->alignment() & Qt::AlignLeft);
    QCOMPARE(edit_->Text(), "12");

    // Every other new value rewrites the text from the stored amount.
    edit_->SetValue(2 * Units);
    QCOMPARE(edit_->Text(), "R$ 2,00");
    QTest::keyClicks(edit_, "7");
    edit_->SetDecimalPlaces(3);
    QCOMPARE(edit_->Text(), "R$ 2,00");
    QTest::keyClicks(edit_, "7");
    edit_->SetDisplayFormat(QStringLiteral("0.000"));
    QCOMPARE(edit_->Text(), "2,000");
    QTest::keyClicks(edit_, "7");
    edit_->SetNegColor(QColor(Qt::blue));
    QCOMPARE(edit_->Text(), "2,000");
    QTest::keyClicks(edit_, "7");
    edit_->SetPosColor(QColor(Qt::darkGreen));
    QCOMPARE(edit_->Text(), "2,000");
    QCOMPARE(TextColour(edit_), QColor(Qt::darkGreen));
}

void TestQtvCurrencyEdit::enterReadsAndClicksEnabledDefaults() {
    // A form whose widgets are created in the order of its tree, as a form description does.
    QWidget form;
    QStringList clicks;
    auto addButton = [&](QWidget* parent, const QString& name, bool isDefault) {
        auto* button = new QPushButton(name, parent);
        button->setDefault(isDefault);
        QObject::connect(button, &QPushButton::clicked, [&clicks, name] { clicks << name; });
        parent->layout()->addWidget(button);
        return button;
    };
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new TqtvCurrencyEdit(&form);
    layout->addWidget(edit);
    addButton(&form, "first", true);
    auto* group = new QGroupBox(&form);
    new QVBoxLayout(group);
    layout->addWidget(group);
    addButton(group, "disabled", true)->setEnabled(false);
    addButton(group, "inner", true);
    addButton(group, "plain", false);
    addButton(&form, "hidden", true)->setVisible(false);
    // A window of its own, though a child of the form: not one of the form's buttons.
    auto* dialog = new QDialog(&form);
    dialog->setLayout(new QVBoxLayout);
    addButton(dialog, "dialog", true);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());

    QTest::keyClicks(edit, "50");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(clicks, QStringList({"first", "inner", "hidden"}));
    QCOMPARE(edit->Text(), "50");
    // Enter already stored 50: setting it again is no change and leaves the text alone.
    edit->SetValue(50 * Units);
    QCOMPARE(edit->Text(), "50");

    // Once each per Enter, the keypad's Enter as well.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks, QStringList({"first", "inner", "hidden", "first", "inner", "hidden"}));

    // Ctrl+Enter is a line feed: no Enter, nothing inserted.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks.size(), 6);
    QCOMPARE(edit->Text(), "50");
}

void TestQtvCurrencyEdit::enterAndEscapeInDialog() {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new TqtvCurrencyEdit(&dialog);
    layout->addWidget(edit);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    // A cancel command of the window on Escape.
    auto* cancel = new QAction(&dialog);
    cancel->setShortcut(Qt::Key_Escape);
    dialog.addAction(cancel);
    QSignalSpy okClicks(ok, &QPushButton::clicked);
    QSignalSpy cancels(cancel, &QAction::triggered);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());

    // Through the window, as the platform delivers keys, so that shortcuts have their say.
    QWindow* window = dialog.windowHandle();
    QTest::keyClicks(edit, "3");
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(okClicks.count(), 1); // the control's click, not also the dialog's
    QCOMPARE(edit->Value(), qint64(3 * Units));

    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(cancels.count(), 0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(edit->Text(), "3");
}

void TestQtvCurrencyEdit::decimalPlacesZeroAndThree() {
    edit_->SetDecimalPlaces(0);
    enterEdit();
    QTest::keyClicks(edit_, "5,1");
    QCOMPARE(edit_->Text(), "5,");
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 5,00");

    edit_->SetDecimalPlaces(3);
    enterEdit();
    QTest::keyClicks(edit_, "1,2345");
    QCOMPARE(edit_->Text(), "1,234");
    QCOMPARE(edit_->Value(), qint64(12340));
    leaveEdit();
    QCOMPARE(edit_->Text(), "R$ 1,23");
    QCOMPARE(edit_->Value(), qint64(12300));
}

// Dead-key sequences typed on the X display: the toolkit composes them in its input context and
// hands the result over as committed text, which must pass the same key step as a typed key.
// Each sequence ends with a digit, so the text is compared once every key has been handled.
void TestQtvCurrencyEdit::composedCharacters_data() {
    QTest::addColumn<QString>("format");   // the display format, before the control is entered
    QTest::addColumn<QString>("before");   // typed after entering (empty: the whole text selected)
    QTest::addColumn<QStringList>("keys"); // X keysyms
    QTest::addColumn<QString>("expected");

    const QString standard = TqtvCurrencyEdit::DefaultDisplayFormat;
    QTest::newRow("acute e") << standard << "5" << QStringList{"dead_acute", "e", "1"} << "51";
    QTest::newRow("tilde a") << standard << "5" << QStringList{"dead_tilde", "a", "1"} << "51";
    QTest::newRow("circumflex o") << standard << "5" << QStringList{"dead_circumflex", "o", "1"}
                                  << "51";
    QTest::newRow("acute e over a selection")
        << standard << "" << QStringList{"dead_acute", "e", "1"} << "1";
    // dead_belowcomma then space composes ',', a character the step admits.
    QTest::newRow("comma admitted")
        << standard << "5" << QStringList{"dead_belowcomma", "space", "1"} << "5,1";
    QTest::newRow("comma refused, the text has one")
        << standard << "5,2" << QStringList{"dead_belowcomma", "space", "1"} << "5,21";
    QTest::newRow("comma refused, the selected text has one")
        << standard << "" << QStringList{"dead_belowcomma", "space", "1"} << "1";
    QTest::newRow("comma replaces the selection")
        << "R$ 0"
        << "" << QStringList{"dead_belowcomma", "space", "1"} << ",1";
    QTest::newRow("comma refused, third decimal")
        << standard << "5," << QStringList{"1", "2", "dead_belowcomma", "space", "3"} << "5,12";
}

void TestQtvCurrencyEdit::composedCharacters() {
    const DeadKeys deadKeys;
    QVERIFY(deadKeys.Ok());
    QFETCH(QString, format);
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    edit_->SetDisplayFormat(format);
    enterEdit();
    QVERIFY(edit_->hasSelectedText());
    QTest::keyClicks(edit_, before);
    QVERIFY(PressKeys(keys));
    QTRY_COMPARE(edit_->Text(), expected);
    QTest::qWait(50); // nothing more arrives (a look for what must not happen)
    QCOMPARE(edit_->Text(), expected);
}

// Text that an input method commits, as any input method hands it to the control, and text it
// is still composing (preedit), which is shown but is no part of the text.
void TestQtvCurrencyEdit::inputMethodCommit_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");

    QTest::newRow("letters refused") << "5"
                                     << "" << QString::fromUtf8("éã ô") << "5" << 1;
    QTest::newRow("each character through the step") << "5"
                                                     << ""
                                                     << "2,3,4x5"
                                                     << "52,34" << 5;
    QTest::newRow("point becomes a comma") << "5"
                                           << ""
                                           << ".5"
                                           << "5,5" << 3;
    QTest::newRow("minus only at the start") << "5"
                                             << ""
                                             << "-1"
                                             << "51" << 2;
    QTest::newRow("control characters are no keys") << "5"
                                                    << ""
                                                    << "\r1\b\t2"
                                                    << "512" << 3;
    QTest::newRow("preedit is no text") << "5" << QString::fromUtf8("´") << ""
                                        << "5" << 1;
    QTest::newRow("commit ends the preedit") << "5"
                                             << ""
                                             << "1"
                                             << "51" << 2;
}

void TestQtvCurrencyEdit::inputMethodCommit() {
    QFETCH(QString, before);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    enterEdit();
    QTest::keyClicks(edit_, before);
    QVERIFY(edit_->testAttribute(Qt::WA_InputMethodEnabled));

    QInputMethodEvent composing(QString::fromUtf8("´"), {});
    QApplication::sendEvent(edit_, &composing);
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(edit_, &event);
    QCOMPARE(edit_->Text(), expected);
    QCOMPARE(edit_->cursorPosition(), caret);
    QCOMPARE(edit_->inputMethodQuery(Qt::ImSurroundingText).toString(), expected);
}

QTEST_MAIN(TestQtvCurrencyEdit)
#include "tst_qtvCurrencyEdit.moc"
