// Waits: every QTRY_*, qWaitFor and qWaitForWindow* here waits for something the test itself
// set going (a focus change, a box, a window shown or activated) that certainly arrives; its
// bound only ends a broken test. A short qWait followed by a check looks for what must not
// happen: a slow machine can only make it miss that, never fail a sound control.
#include "widgets/MessageBeep.h"
#include "widgets/RegionalDate.h"
#include "widgets/TApplication.h"
#include "widgets/TMaskEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Checks TMaskEdit, a masked line edit, inside a dialog that init builds again for every test: a
// plain edit, the masked field with a date mask, a second plain edit, and a default OK button
// whose clicks are counted. Data-driven tests assign text with SetText, type key scripts through
// RunScript, or paste from the clipboard, then compare EditText (blanks shown as the mask's blank
// character) with Text (blanks as spaces). The hook set in initTestCase records message boxes into
// boxes_, and vcl::BeepCount counts beeps, so a report on leaving an incomplete field is checked
// by counting rather than by clicking a real box. Tab, mouse clicks and window activation move the
// focus to show when the field reports, when it keeps the focus, and when it brings back its
// earlier text.
const QString DateMask = QStringLiteral("!99/99/0000;1;_");
// The exact text every test expects in the error box when an incomplete, changed field is left.
const QString Report = QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

// One recorded box, with its kind and message; the hook ignores the title.
struct Box {
    TApplication::BoxKind kind;
    QString text;
};

} // namespace

// QTest runs each private slot as a test; each _data slot supplies the rows for the slot with the
// same name but no suffix.
class TMaskEditTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void defaultDate_data();
    void defaultDate();
    void assignedText_data();
    void assignedText();
    void localeChange();
    void typing_data();
    void typing();
    void paste_data();
    void paste();
    void longMask_data();
    void longMask();
    void plainEdit();
    void focusOutCheck_data();
    void focusOutCheck();
    void clickWhileInError_data();
    void clickWhileInError();
    void otherWindowIsNoExit();
    void errorBoxReportsOnce();
    void escapeAbandonsChanges();
    void enterPressesNothing_data();
    void enterPressesNothing();

private:
    void EnterField();
    void RunScript(const QString& script);

    // Filled by the box hook and emptied in init, so each test counts only its own reports.
    QList<Box> boxes_;
    // Owns every widget below as a child; cleanup deletes it, and init replaces it along with the
    // pointers to its children.
    QDialog* dialog_ = nullptr;
    // The place EnterField tabs from, and a click target that should make the field report again.
    QLineEdit* before_ = nullptr;
    TMaskEdit* edit_ = nullptr;
    // Gets the focus on Tab whenever the field lets the focus go, so its focus shows that no
    // report blocked the exit.
    QLineEdit* after_ = nullptr;
    // Default button, so Return in an ordinary edit of the dialog clicks it; enterPressesNothing
    // depends on this.
    QPushButton* ok_ = nullptr;
    // Number of OK clicks seen since init; clickWhileInError and enterPressesNothing compare it.
    int clicks_ = 0;
};

// The lambda captures this, so the hook only records into the current test object;
// errorBoxReportsOnce calls this slot again to put the hook back after clearing it.
void TMaskEditTest::initTestCase() {
    TApplication::SetBoxHook(
        [this](TApplication::BoxKind kind, const QString&, const QString& text) {
            boxes_.append({kind, text});
        });
}

void TMaskEditTest::cleanupTestCase() {
    // An empty hook lets real boxes show, which errorBoxReportsOnce relies on when it catches a
    // QMessageBox.
    TApplication::SetBoxHook({});
}

// Building a new dialog for each test keeps focus, Modified state, mask and locale from passing
// from one test to the next.
void TMaskEditTest::init() {
    boxes_.clear();
    clicks_ = 0;
    dialog_ = new QDialog;
    auto* layout = new QVBoxLayout(dialog_);
    before_ = new QLineEdit(dialog_);
    edit_ = new TMaskEdit(dialog_);
    // The locale is set before the mask so the mask takes the pt_BR '/' separator at once, as
    // localeChange shows for sv_SE.
    edit_->setLocale(QLocale(QStringLiteral("pt_BR")));
    edit_->SetEditMask(DateMask);
    // Ten is the number of positions in DateMask, separators included.
    edit_->SetMaxLength(10);
    after_ = new QLineEdit(dialog_);
    ok_ = new QPushButton(QStringLiteral("OK"), dialog_);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { ++clicks_; });
    // The widgets are created in this same order, and Qt's default tab order follows creation
    // order, so Tab goes before_ → edit_ → after_ → ok_.
    layout->addWidget(before_);
    layout->addWidget(edit_);
    layout->addWidget(after_);
    layout->addWidget(ok_);
    dialog_->show();
    dialog_->activateWindow();
    // If the window never becomes active, the QVERIFY fails init and the test function is skipped.
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
}

void TMaskEditTest::cleanup() {
    // Deleting the dialog deletes all of its child widgets too.
    delete dialog_;
    dialog_ = nullptr;
}

// Tabs into the field from the edit before it, as a user does; the field's text is then selected.
void TMaskEditTest::EnterField() {
    // The focus must be settled on before_ before Tab is sent, or the key would go to whichever
    // widget has it now.
    before_->setFocus();
    QTRY_VERIFY(before_->hasFocus());
    QTest::keyClick(before_, Qt::Key_Tab);
    QTRY_VERIFY(edit_->hasFocus());
}

// Characters are typed; names in braces are keys: {BS} {Del} {Left} {Right} {Home} {End} {Esc}
// {KP5} (5 on the keypad) {Ctrl+K} {Ctrl+Z} {Ctrl+BS}.
void TMaskEditTest::RunScript(const QString& script) {
    // Ordinary characters are sent one by one through toLatin1, so a script can only type Latin-1
    // characters.
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script.at(i) != QLatin1Char('{')) {
            QTest::keyClick(edit_, script.at(i).toLatin1());
            continue;
        }
        // Takes the name between the braces; setting i to the closing brace lets the loop's ++i
        // carry on with the character after it.
        const qsizetype close = script.indexOf(QLatin1Char('}'), i);
        const QString name = script.mid(i + 1, close - i - 1);
        i = close;
        if (name == QLatin1String("BS"))
            QTest::keyClick(edit_, Qt::Key_Backspace);
        else if (name == QLatin1String("Del"))
            QTest::keyClick(edit_, Qt::Key_Delete);
        else if (name == QLatin1String("Left"))
            QTest::keyClick(edit_, Qt::Key_Left);
        else if (name == QLatin1String("Right"))
            QTest::keyClick(edit_, Qt::Key_Right);
        else if (name == QLatin1String("Home"))
            QTest::keyClick(edit_, Qt::Key_Home);
        else if (name == QLatin1String("End"))
            QTest::keyClick(edit_, Qt::Key_End);
        else if (name == QLatin1String("Esc"))
            QTest::keyClick(edit_, Qt::Key_Escape);
        else if (name == QLatin1String("KP5"))
            QTest::keyClick(edit_, Qt::Key_5, Qt::KeypadModifier);
        else if (name == QLatin1String("Ctrl+K"))
            QTest::keyClick(edit_, Qt::Key_K, Qt::ControlModifier);
        else if (name == QLatin1String("Ctrl+Z"))
            QTest::keyClick(edit_, Qt::Key_Z, Qt::ControlModifier);
        else if (name == QLatin1String("Ctrl+BS"))
            QTest::keyClick(edit_, Qt::Key_Backspace, Qt::ControlModifier);
        else
            QFAIL(qPrintable(QStringLiteral("unknown key ") + name));
    }
}

// Each row formats a date with RegionalDate::DateToStr in the given locale, assigns that text to a
// DateMask field under the same locale, and checks how it is shown and what it reads back as.
// Finland's "1.5.2024" is split at its separators and right-aligned into two-position parts,
// giving "_1._5.2024". Sweden's "2024-05-01" puts "2024" into the two-position first part, which
// keeps "24", and "01" into the four-position last part, which gives "__01".
void TMaskEditTest::defaultDate_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("readBack"); // the date the field's text converts to

    QTest::newRow("Brazil, dd/MM/yyyy fills the mask")
        << "pt_BR" << QDate(2024, 5, 1) << "01/05/2024"
        << "01/05/2024" << QDate(2024, 5, 1);
    QTest::newRow("Finland, d.M.yyyy: short parts right-aligned")
        << "fi_FI" << QDate(2024, 5, 1) << "_1._5.2024"
        << " 1. 5.2024" << QDate(2024, 5, 1);
    QTest::newRow("Finland, two-digit day and month")
        << "fi_FI" << QDate(2024, 12, 25) << "25.12.2024"
        << "25.12.2024" << QDate(2024, 12, 25);
    QTest::newRow("United States, M/d/yy: required year positions blank")
        << "en_US" << QDate(2024, 5, 1) << "_5/_1/__24"
        << " 5/ 1/  24" << QDate(2024, 5, 1);
    QTest::newRow("Germany, dd.MM.yy") << "de_DE" << QDate(2024, 12, 25) << "25.12.__24"
                                       << "25.12.  24" << QDate(2024, 12, 25);
    QTest::newRow("Sweden, yyyy-MM-dd: year cut to its right-most digits")
        << "sv_SE" << QDate(2024, 5, 1) << "24-05-__01"
        << "24-05-  01" << QDate(2024, 5, 1);
    // "60" is all the field keeps of 1960, and StrToDate under en_US reads it as 2060.
    QTest::newRow("United States, year outside the two-digit window reads back otherwise")
        << "en_US" << QDate(1960, 5, 1) << "_5/_1/__60"
        << " 5/ 1/  60" << QDate(2060, 5, 1);

    // The expected strings come from the same DateToStr, so this row checks a round trip for
    // whatever today's date is.
    const QLocale br(QStringLiteral("pt_BR"));
    const QString today = RegionalDate::DateToStr(QDate::currentDate(), br);
    QTest::newRow("Brazil, today")
        << "pt_BR" << QDate::currentDate() << today << today << QDate::currentDate();
}

void TMaskEditTest::defaultDate() {
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    QFETCH(QDate, readBack);

    const QLocale loc(locale);
    // A local field is used so its locale can be set before its mask; it lives on the stack and
    // goes away before cleanup deletes the dialog.
    TMaskEdit field(dialog_);
    field.setLocale(loc);
    field.SetEditMask(DateMask);
    field.SetMaxLength(10);
    field.SetText(RegionalDate::DateToStr(date, loc));
    QCOMPARE(field.EditText(), shown);
    QCOMPARE(field.Text(), text);
    // Text set by the program does not count as a user change.
    QVERIFY(!field.Modified());

    QDate converted;
    // Conversion uses Text(), where blanks are spaces, not the display form with '_'.
    QVERIFY(RegionalDate::StrToDate(field.Text(), loc, &converted));
    QCOMPARE(converted, readBack);
}

// Shows how the mask flags work, judging by these rows: '!' right-aligns each part and keeps its
// right-most characters, ';1' keeps literals in Text and ';0' leaves them out, and the last field
// is the blank character. firstInvalid is the first '0' (required) position left blank, and -1
// when none is; '9' positions may stay blank. For "missing year", "01/05" fills day and month,
// year positions 6 to 9 stay blank, so the answer is 6.
void TMaskEditTest::assignedText_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("firstInvalid");

    QTest::newRow("parts right-aligned") << DateMask << "1/5/2024"
                                         << "_1/_5/2024"
                                         << " 1/ 5/2024" << -1;
    QTest::newRow("parts too long keep their right-most characters") << DateMask << "123/456/20245"
                                                                     << "23/56/0245"
                                                                     << "23/56/0245" << -1;
    QTest::newRow("missing year") << DateMask << "01/05"
                                  << "01/05/____"
                                  << "01/05/    " << 6;
    // With no separator the whole text goes into the two-position day part, which keeps the
    // right-most "24".
    QTest::newRow("no separator: all in the first segment") << DateMask << "2024"
                                                            << "24/__/____"
                                                            << "24/  /    " << 6;
    QTest::newRow("letters leave positions blank") << DateMask << "ab/05/2024"
                                                   << "__/05/2024"
                                                   << "  /05/2024" << -1;
    // '_' in the assigned text counts as a blank, so year position 8 is empty and required, which
    // makes it the first invalid one.
    QTest::newRow("blanks and underscores") << DateMask << " 1/_5/20_4"
                                            << "_1/_5/20_4"
                                            << " 1/ 5/20 4" << 8;
    QTest::newRow("empty") << DateMask << ""
                           << "__/__/____"
                           << "  /  /    " << 6;
    QTest::newRow("blank date as stored in the window") << DateMask << "  /  /    "
                                                        << "__/__/____"
                                                        << "  /  /    " << 6;
    QTest::newRow("own text read back") << DateMask << " 1/ 5/  24"
                                        << "_1/_5/__24"
                                        << " 1/ 5/  24" << 6;
    QTest::newRow("without '!': parts left-aligned") << "99/99/0000;1;_"
                                                     << "1/5/2024"
                                                     << "1_/5_/2024"
                                                     << "1 /5 /2024" << -1;
    QTest::newRow("without '!': parts too long keep their left-most characters")
        << "99/99/0000;1;_"
        << "123/456/20245"
        << "12/45/2024"
        << "12/45/2024" << -1;
    QTest::newRow("literals not kept in the text") << "!99/99/0000;0;_"
                                                   << "01052024"
                                                   << "01/05/2024"
                                                   << "01052024" << -1;
    // With literals left out, the eight characters are right-aligned across all digit positions:
    // "52024" becomes "___52024", shown as "__/_5/2024".
    QTest::newRow("literals not kept, short text right-aligned") << "!99/99/0000;0;_"
                                                                 << "52024"
                                                                 << "__/_5/2024"
                                                                 << "   52024" << -1;
    QTest::newRow("other blank character") << "!99/99/0000;1;*"
                                           << "1/5/2024"
                                           << "*1/*5/2024"
                                           << " 1/ 5/2024" << -1;
    // The hour "9" is right-aligned, leaving position 0 blank; it is a required '0', so 0 is the
    // first invalid position.
    QTest::newRow("time separator") << "!00:00;1;_"
                                    << "9:30"
                                    << "_9:30"
                                    << " 9:30" << 0;
    // Literals before the first position split the text as well; "11" goes into a three-position
    // optional part and, with no '!', is left-aligned to "11_".
    QTest::newRow("leading literals") << "(999) 000-0000;1;_"
                                      << "(11) 555-1234"
                                      << "(11_) 555-1234"
                                      << "(11 ) 555-1234" << -1;
    QTest::newRow("upper-case letters") << ">LL-00;1;_"
                                        << "ab-12"
                                        << "AB-12"
                                        << "AB-12" << -1;
    // 'L' positions refuse '1' and the '0' position refuses 'x', so both stay blank; position 1 is
    // the first such one.
    QTest::newRow("letter positions refuse digits") << "LL-00;1;_"
                                                    << "a1-2x"
                                                    << "a_-2_"
                                                    << "a -2 " << 1;
    // An escaped '/' is a literal, so it is neither swapped for a locale separator nor used to
    // split the assigned text.
    QTest::newRow("escaped slash is no date separator") << "00\\/00;1;_"
                                                        << "12/34"
                                                        << "12/34"
                                                        << "12/34" << -1;
}

void TMaskEditTest::assignedText() {
    QFETCH(QString, mask);
    QFETCH(QString, assigned);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    QFETCH(int, firstInvalid);

    edit_->SetEditMask(mask);
    edit_->SetText(assigned);
    QCOMPARE(edit_->EditText(), shown);
    QCOMPARE(edit_->Text(), text);
    QCOMPARE(edit_->FirstInvalidPosition(), firstInvalid);
    QVERIFY(!edit_->Modified());
}

void TMaskEditTest::localeChange() {
    // Under pt_BR the parts are right-aligned to "_1/_5/2024".
    edit_->SetText(QStringLiteral("1/5/2024"));
    QCOMPARE(edit_->EditText(), QStringLiteral("_1/_5/2024"));
    // A locale change swaps the separators in the text already shown and keeps every digit
    // position.
    edit_->setLocale(QLocale(QStringLiteral("de_DE")));
    QCOMPARE(edit_->EditText(), QStringLiteral("_1._5.2024"));
    QCOMPARE(edit_->Text(), QStringLiteral(" 1. 5.2024"));
    edit_->SetText(QStringLiteral("25.12.2024"));
    QCOMPARE(edit_->EditText(), QStringLiteral("25.12.2024"));

    // A mask set under a locale takes its separator at once.
    TMaskEdit field(dialog_);
    field.setLocale(QLocale(QStringLiteral("sv_SE")));
    field.SetEditMask(DateMask);
    QCOMPARE(field.EditText(), QStringLiteral("__-__-____"));
}

// Each row starts from initial with the whole text selected by Tab, or with the caret put at
// caret, types the script, and checks display, caret and Modified. For "digits overwrite and skip
// the separator", '9' replaces position 1, which gives "09", the caret jumps over the '/' at 2 to
// 3, and '8' replaces position 3, which gives "85" with the caret at 4.
void TMaskEditTest::typing_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret"); // -1: the whole text selected, as after Tab
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("caretAfter");
    QTest::addColumn<bool>("modified");

    const QString date = QStringLiteral("01/05/2024");
    QTest::newRow("typing over the selected text") << date << -1 << "15082023"
                                                   << "15/08/2023" << 10 << true;
    QTest::newRow("first digit blanks the selection") << date << -1 << "3"
                                                      << "3_/__/____" << 1 << true;
    QTest::newRow("digits overwrite and skip the separator") << date << 1 << "98"
                                                             << "09/85/2024" << 4 << true;
    QTest::newRow("digit at the separator goes after it") << date << 2 << "7"
                                                          << "01/75/2024" << 4 << true;
    QTest::newRow("fills a blank field") << "" << 0 << "01052024"
                                         << "01/05/2024" << 10 << true;
    QTest::newRow("keypad digit") << date << 0 << "{KP5}"
                                  << "51/05/2024" << 1 << true;
    QTest::newRow("non-digits refused") << date << 0 << "a/ -x." << date << 0 << false;
    QTest::newRow("non-digit over a selection keeps it")
        << date << -1 << "x" << date << 10 << false;
    QTest::newRow("nothing after the last position") << date << 10 << "5" << date << 10 << false;
    // Typing the digit already in place leaves Modified false, so Modified follows a real change
    // of text, not keystrokes.
    QTest::newRow("same digit again changes nothing") << date << 0 << "0" << date << 1 << false;
    QTest::newRow("backspace blanks the position before") << date << 4 << "{BS}"
                                                          << "01/_5/2024" << 3 << true;
    // From caret 3, backspace passes the '/' at 2 and blanks position 1, leaving the caret at 1.
    QTest::newRow("backspace skips the separator") << date << 3 << "{BS}"
                                                   << "0_/05/2024" << 1 << true;
    QTest::newRow("backspace at the start") << date << 0 << "{BS}" << date << 0 << false;
    QTest::newRow("backspace over the selection") << date << -1 << "{BS}"
                                                  << "__/__/____" << 0 << true;
    QTest::newRow("delete blanks the position at the caret") << date << 6 << "{Del}"
                                                             << "01/05/_024" << 6 << true;
    QTest::newRow("delete at the separator") << date << 2 << "{Del}"
                                             << "01/_5/2024" << 3 << true;
    // Delete blanks in place without moving the caret or shifting later characters, so the second
    // Delete blanks position 0 again.
    QTest::newRow("delete keeps the other positions") << date << 0 << "{Del}{Del}"
                                                      << "_1/05/2024" << 0 << true;
    QTest::newRow("delete at the end") << date << 10 << "{Del}" << date << 10 << false;
    QTest::newRow("right skips the separator") << date << 1 << "{Right}4"
                                               << "01/45/2024" << 4 << true;
    QTest::newRow("left skips the separator") << date << 3 << "{Left}9"
                                              << "09/05/2024" << 3 << true;
    QTest::newRow("home over the selection") << date << -1 << "{Home}3"
                                             << "31/05/2024" << 1 << true;
    QTest::newRow("left over the selection goes to its start") << date << -1 << "{Left}3"
                                                               << "31/05/2024" << 1 << true;
    // Right moves the caret to 10, past the last position, where the '3' has no place.
    QTest::newRow("right over the selection goes to its end")
        << date << -1 << "{Right}3" << date << 10 << false;
    QTest::newRow("home and end") << date << 5 << "{Home}7{End}8"
                                  << "71/05/2024" << 10 << true;
    QTest::newRow("word delete blanks") << date << 4 << "{Ctrl+BS}"
                                        << "01/_5/2024" << 3 << true;
    QTest::newRow("delete to the end of the line") << date << 3 << "{Ctrl+K}"
                                                   << "01/__/____" << 3 << true;
    // The '9' stays after Ctrl+Z, so the undo key does not bring back the earlier text.
    QTest::newRow("undo key changes nothing") << date << 0 << "9{Ctrl+Z}"
                                              << "91/05/2024" << 1 << true;
}

void TMaskEditTest::typing() {
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(QString, script);
    QFETCH(QString, shown);
    QFETCH(int, caretAfter);
    QFETCH(bool, modified);

    edit_->SetText(initial);
    EnterField();
    // Confirms that Tab selected the whole display before the caret is moved.
    QCOMPARE(edit_->selectedText(), edit_->EditText());
    if (caret >= 0)
        edit_->setCursorPosition(caret);
    RunScript(script);
    QCOMPARE(edit_->EditText(), shown);
    QCOMPARE(edit_->cursorPosition(), caretAfter);
    QCOMPARE(edit_->Modified(), modified);
    // This works only because the masks used here keep their literals and the date text holds no
    // '_', so Text is the display with blanks turned into spaces.
    QCOMPARE(edit_->Text(), QString(shown).replace(QLatin1Char('_'), QLatin1Char(' ')));
    QVERIFY(edit_->hasFocus());
}

// A mask longer than a plain edit box may be (32767 characters) keeps all its positions, and
// every position can be typed over and blanked; so can a text shorter than the mask that was
// set past the mask with QLineEdit::setText.
void TMaskEditTest::longMask_data() {
    QTest::addColumn<int>("length");     // positions of a mask of optional digits
    QTest::addColumn<QString>("bypass"); // assigned with QLineEdit::setText when not empty
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("index");
    QTest::addColumn<QChar>("shown");
    QTest::addColumn<int>("shownLength");
    // For "typing past 32767" the caret starts at 32767; '5' goes there and '6' goes to 32768, the
    // index that is checked.
    QTest::newRow("32767 positions, typing at the last")
        << 32767 << QString() << 32766 << "5" << 32766 << QChar(u'5') << 32767;
    QTest::newRow("32768 positions, typing at the last")
        << 32768 << QString() << 32767 << "5" << 32767 << QChar(u'5') << 32768;
    QTest::newRow("40000 positions, typing past 32767")
        << 40000 << QString() << 32767 << "56" << 32768 << QChar(u'6') << 40000;
    QTest::newRow("40000 positions, delete past 32767")
        << 40000 << QString() << 32767 << "{Del}" << 32767 << QChar(u'_') << 40000;
    QTest::newRow("40000 positions, backspace at the end")
        << 40000 << QString() << 40000 << "{BS}" << 39999 << QChar(u'_') << 40000;
    QTest::newRow("40000 positions, end then type")
        << 40000 << QString() << 0 << "{End}{BS}7" << 39999 << QChar(u'7') << 40000;
    // The bypass rows put four characters into a ten-position mask behind TMaskEdit's back; typing
    // or deleting at position 4 must still leave all ten positions.
    QTest::newRow("short text set past the mask, typing at its end")
        << 10 << "1234" << 4 << "5" << 4 << QChar(u'5') << 10;
    QTest::newRow("short text set past the mask, delete at its end")
        << 10 << "1234" << 4 << "{Del}" << 4 << QChar(u'_') << 10;
}

void TMaskEditTest::longMask() {
    QFETCH(int, length);
    QFETCH(QString, bypass);
    QFETCH(int, caret);
    QFETCH(QString, script);
    QFETCH(int, index);
    QFETCH(QChar, shown);
    QFETCH(int, shownLength);

    // A mask made only of optional digits, with literals kept and '_' as blank.
    edit_->SetEditMask(QString(length, QLatin1Char('9')) + QStringLiteral(";1;_"));
    // Every position starts as '1', so a typed '5' or a blanked '_' at the checked index stands
    // out.
    edit_->SetText(QString(length, QLatin1Char('1')));
    QCOMPARE(edit_->EditText().size(), length);
    if (!bypass.isEmpty())
        edit_->QLineEdit::setText(bypass);
    EnterField();
    edit_->setCursorPosition(caret);
    RunScript(script);
    const QString display = edit_->EditText();
    QCOMPARE(display.size(), shownLength);
    QCOMPARE(display.at(index), shown);
    QVERIFY(edit_->Modified());
    QCOMPARE(edit_->Text().size(), shownLength);
}

// Pasting fills positions from the caret or the selection start and skips separators, and
// characters that fit no digit position are dropped. "3112202499" fills all eight digit positions,
// and the extra "99" finds no room. Unlike SetText, pasted parts are left-aligned: "1/5/2024"
// shows as "1_/5_/2024".
void TMaskEditTest::paste_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("shown");

    QTest::newRow("full date over the selection") << "25/12/2023" << -1 << "25/12/2023";
    QTest::newRow("short parts") << "1/5/2024" << -1 << "1_/5_/2024";
    QTest::newRow("characters that fit no position skipped") << "ab12" << 0 << "12/05/2024";
    QTest::newRow("text too long cut at the end") << "3112202499" << 0 << "31/12/2024";
    QTest::newRow("year at the caret") << "1999" << 6 << "01/05/1999";
}

void TMaskEditTest::paste() {
    QFETCH(QString, clipboard);
    QFETCH(int, caret);
    QFETCH(QString, shown);

    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    if (caret >= 0)
        edit_->setCursorPosition(caret);
    // Replaces the system clipboard text; Ctrl+V then pastes it through the key binding, as a user
    // would.
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit_->EditText(), shown);
    QVERIFY(edit_->Modified());
}

// With no mask, TMaskEdit acts as a plain edit limited by SetMaxLength: "ab1/efg" is cut to
// "ab1/e", and SetText resets Modified.
void TMaskEditTest::plainEdit() {
    TMaskEdit field(dialog_);
    QCOMPARE(field.EditMask(), QString());
    QVERIFY(!field.IsMasked());
    field.SetMaxLength(5);
    field.show();
    field.setFocus();
    QTRY_VERIFY(field.hasFocus());
    QTest::keyClicks(&field, QStringLiteral("ab1/efg"));
    QCOMPARE(field.Text(), QStringLiteral("ab1/e"));
    QVERIFY(field.Modified());
    QTest::keyClick(&field, Qt::Key_Backspace);
    QCOMPARE(field.Text(), QStringLiteral("ab1/"));
    field.SetText(QStringLiteral("xy"));
    QCOMPARE(field.Text(), QStringLiteral("xy"));
    QVERIFY(!field.Modified());

    // Giving the plain field a mask fits its text.
    field.SetText(QStringLiteral("1/5/2"));
    // The locale is set before the mask, so '/' is used when the five-character text is fitted.
    field.setLocale(QLocale(QStringLiteral("pt_BR")));
    field.SetEditMask(DateMask);
    QCOMPARE(field.EditText(), QStringLiteral("_1/_5/___2"));
    // Taking the mask away keeps the fitted text with blanks as spaces, cut to the field's
    // five-character limit.
    field.SetEditMask(QString());
    QCOMPARE(field.Text(), QStringLiteral(" 1/ 5/   2").left(5));
}

// caret is where the field puts the caret after a report: the first blank required position.
// Typing "1" over the selection blanks every other position, so the year is empty and the caret
// goes to 6. "{End}{BS}{BS}" blanks 9 and then 8, so it goes to 8. The rows for "5/1/24" leave
// year positions blank but make no change, so no report comes; the check only follows a user
// change.
void TMaskEditTest::focusOutCheck_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("script"); // typed after tabbing in (text selected)
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("caret"); // where the caret is put back

    QTest::newRow("year blank after typing") << "01/05/2024"
                                             << "1" << true << 6;
    QTest::newRow("year partly blank") << "01/05/2024"
                                       << "{End}{BS}{BS}" << true << 8;
    QTest::newRow("last year position blank") << "01/05/2024"
                                              << "{End}{BS}" << true << 9;
    QTest::newRow("all blank") << "01/05/2024"
                               << "{Del}" << true << 6;
    // Day and month positions are optional, so blanking all four of them passes.
    QTest::newRow("day and month blank pass")
        << "01/05/2024"
        << "{Home}{Del}{Right}{Del}{Right}{Del}{Right}{Del}" << false << -1;
    QTest::newRow("changed and complete") << "01/05/2024"
                                          << "{Home}2" << false << -1;
    QTest::newRow("assigned text with blank year positions, unchanged") << "5/1/24"
                                                                        << "" << false << -1;
    QTest::newRow("assigned text, caret moved only") << "5/1/24"
                                                     << "{Home}{Right}{Right}" << false << -1;
    QTest::newRow("refused characters change nothing") << "5/1/24"
                                                       << "{Home}ab" << false << -1;
    QTest::newRow("changes abandoned with escape") << "01/05/2024"
                                                   << "1{Esc}" << false << -1;
}

void TMaskEditTest::focusOutCheck() {
    QFETCH(QString, initial);
    QFETCH(QString, script);
    QFETCH(bool, reported);
    QFETCH(int, caret);

    edit_->SetText(initial);
    EnterField();
    RunScript(script);
    // Saved so the report can be shown to leave the user's text as it was.
    const QString shown = edit_->EditText();
    // Baseline for the beep count, since other tests may have beeped already.
    const int beeps = vcl::BeepCount();
    QTest::keyClick(edit_, Qt::Key_Tab);

    // A report must come as exactly one Error box and one beep; the field keeps the focus with the
    // caret at the first blank required position, no selection, and its changes kept.
    if (reported) {
        QTRY_COMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_.first().kind, TApplication::BoxKind::Error);
        QCOMPARE(boxes_.first().text, Report);
        QCOMPARE(vcl::BeepCount(), beeps + 1);
        QVERIFY(edit_->hasFocus());
        QCOMPARE(edit_->cursorPosition(), caret);
        QVERIFY(!edit_->hasSelectedText());
        QVERIFY(edit_->Modified());
        QCOMPARE(edit_->EditText(), shown);
        // Leaving again reports again.
        QTest::keyClick(edit_, Qt::Key_Tab);
        QTRY_COMPARE(boxes_.size(), 2);
        QCOMPARE(vcl::BeepCount(), beeps + 2);
        QVERIFY(edit_->hasFocus());
    } else {
        QTRY_VERIFY(after_->hasFocus());
        QTest::qWait(50); // a look for what must not happen
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(vcl::BeepCount(), beeps);
        QVERIFY(after_->hasFocus());
    }
}

void TMaskEditTest::clickWhileInError_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("reported");
    QTest::newRow("year blank: the button is not pressed") << "1" << true;
    QTest::newRow("complete: the button is pressed") << "{Home}2" << false;
}

// A click on OK while the field holds incomplete changes must not reach the button: the field
// reports, keeps the focus and puts the caret at the first blank year position.
void TMaskEditTest::clickWhileInError() {
    QFETCH(QString, script);
    QFETCH(bool, reported);

    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    RunScript(script);
    const int beeps = vcl::BeepCount();
    QTest::mouseClick(ok_, Qt::LeftButton);
    if (reported) {
        QTRY_COMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_.first().text, Report);
        QCOMPARE(vcl::BeepCount(), beeps + 1);
        QVERIFY(edit_->hasFocus());
        QCOMPARE(edit_->cursorPosition(), 6);
        QCOMPARE(clicks_, 0);
        // The next click is an ordinary one again, and is checked again.
        QTest::mouseClick(before_, Qt::LeftButton);
        QTRY_COMPARE(boxes_.size(), 2);
        QVERIFY(edit_->hasFocus());
    } else {
        // With complete changes, the focus leaves quietly and the click reaches the button once.
        QTRY_COMPARE(clicks_, 1);
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(vcl::BeepCount(), beeps);
    }
}

// Activating another window takes the focus from the field but does not count as leaving it, so no
// report comes now or when the dialog is active again.
void TMaskEditTest::otherWindowIsNoExit() {
    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    RunScript(QStringLiteral("1"));
    const int beeps = vcl::BeepCount();

    // A separate top-level window; it has no parent so that activating it moves the focus out of
    // the dialog.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!edit_->hasFocus());
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
    QTRY_VERIFY(edit_->hasFocus());
    QTest::qWait(50); // a look for what must not happen
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(vcl::BeepCount(), beeps);

    // The changes are still there and are still checked when the field is left.
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_COMPARE(boxes_.size(), 1);
}

// With the real error box, taking the focus back for the box and returning it afterwards do
// not report again.
void TMaskEditTest::errorBoxReportsOnce() {
    // The hook is cleared so the real QMessageBox appears, which checks that the box taking and
    // giving back the focus does not start a second report.
    TApplication::SetBoxHook({});
    QStringList shown;
    QTimer closer;
    // Each tick accepts the active modal QMessageBox, if there is one, and records its text, so
    // the test never has to wait for a user.
    connect(&closer, &QTimer::timeout, this, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.append(box->text());
            box->accept();
        }
    });
    // Started before the Tab so it is already running whenever the box appears.
    closer.start(20);

    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    RunScript(QStringLiteral("{End}{BS}"));
    const int beeps = vcl::BeepCount();
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), Report);
    QCOMPARE(dialog_->focusWidget(), edit_);
    // {End}{BS} blanked position 9 alone, so the caret goes back there.
    QCOMPARE(edit_->cursorPosition(), 9);

    // Without a window manager nothing activates the window again when the box closes.
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
    QTRY_VERIFY(edit_->hasFocus());
    // Gives the timer several ticks, so a second box would be caught and counted.
    QTest::qWait(200); // a look for what must not happen
    closer.stop();
    // Puts the recording hook back for later tests, since cleanup does not restore it.
    initTestCase();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(vcl::BeepCount(), beeps + 1);
    QCOMPARE(edit_->cursorPosition(), 9);
}

void TMaskEditTest::escapeAbandonsChanges() {
    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    // The "1" typed over the selection blanks the year, so the Tab below reports.
    RunScript(QStringLiteral("1"));
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_COMPARE(boxes_.size(), 1);

    // Escape after the report brings back the text from before the changes.
    QTest::keyClick(edit_, Qt::Key_Escape);
    QCOMPARE(edit_->EditText(), QStringLiteral("01/05/2024"));
    QVERIFY(!edit_->Modified());
    QVERIFY(dialog_->isVisible());
    // With the text restored and not Modified, Tab leaves without a new box.
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_VERIFY(after_->hasFocus());
    QTest::qWait(50); // a look for what must not happen
    QCOMPARE(boxes_.size(), 1);

    // A valid change kept on leaving; Escape on the next visit goes back to the text the visit
    // began with.
    EnterField();
    // A complete change, so Tab keeps it and the visit's starting text becomes "21/05/2024".
    RunScript(QStringLiteral("{Home}2"));
    QTest::keyClick(edit_, Qt::Key_Tab);
    QTRY_VERIFY(after_->hasFocus());
    EnterField();
    RunScript(QStringLiteral("{Home}3"));
    QCOMPARE(edit_->EditText(), QStringLiteral("31/05/2024"));
    QTest::keyClick(edit_, Qt::Key_Escape);
    QCOMPARE(edit_->EditText(), QStringLiteral("21/05/2024"));
    QVERIFY(!edit_->Modified());
    QVERIFY(dialog_->isVisible());

    // Text assigned by the program is the new starting point.
    RunScript(QStringLiteral("{Home}9"));
    edit_->SetText(QStringLiteral("02/06/2025"));
    QVERIFY(!edit_->Modified());
    RunScript(QStringLiteral("{Home}1{Esc}"));
    QCOMPARE(edit_->EditText(), QStringLiteral("02/06/2025"));
}

// The key is kept as an int and turned back with Qt::Key in the test.
void TMaskEditTest::enterPressesNothing_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("key");
    QTest::newRow("date mask, Return") << DateMask << int(Qt::Key_Return);
    QTest::newRow("date mask, keypad Enter") << DateMask << int(Qt::Key_Enter);
    QTest::newRow("plain, Return") << QString() << int(Qt::Key_Return);
}

void TMaskEditTest::enterPressesNothing() {
    QFETCH(QString, mask);
    QFETCH(int, key);

    // Enter in an ordinary edit presses the dialog's default button.
    after_->setFocus();
    QTRY_VERIFY(after_->hasFocus());
    QTest::keyClick(after_, Qt::Key(key));
    QTRY_COMPARE(clicks_, 1);
    // Makes sure the dialog is shown and active again before the masked field is tried.
    dialog_->show();
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_));

    // An empty mask tests the plain form of TMaskEdit too.
    edit_->SetEditMask(mask);
    edit_->SetText(QStringLiteral("01/05/2024"));
    EnterField();
    // Neither Return nor keypad Enter in TMaskEdit clicks OK, changes the text or moves the focus,
    // whether or not it has a mask.
    QTest::keyClick(edit_, Qt::Key(key));
    QTest::qWait(50); // a look for what must not happen
    QCOMPARE(clicks_, 1);
    QVERIFY(dialog_->isVisible());
    QVERIFY(edit_->hasFocus());
    QCOMPARE(edit_->EditText(), QStringLiteral("01/05/2024"));
}

// Makes the main function: it creates the QApplication the widgets need and runs every test slot,
// with init and cleanup around each.
QTEST_MAIN(TMaskEditTest)
#include "tst_TMaskEdit.moc"
