// The main window in-process, under Xvfb with real window-system events: its look, the date it
// starts with, and what showing it does with the settings file and the shop database.
// Waits: every QTRY_*, qWaitFor and qWaitForWindow* here waits for something the test itself
// set going (a focus change, a box, a window shown or activated) that certainly arrives; its
// bound only ends a broken test. A short qWait followed by a check looks for what must not
// happen: a slow machine can only make it miss that, never fail a sound control.
#include "app/UVostralo.h"
#include "controls/qtvCurrencyEdit.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "support/TestServer.h"
#include "widgets/TApplication.h"
#include "widgets/TIB_LookupCombo.h"
#include "widgets/TMaskEdit.h"

#include <QAccessible>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

// One box the program asked TApplication to show, recorded by the hook set in initTestCase. The
// tests count these records and read their kind and text instead of answering a real modal box.
struct Box {
    TApplication::BoxKind kind;
    QString caption;
    QString text;
};

// Right-aligns a part in a field of the given width, filling on the left with '_', the date mask's
// blank character. A part longer than the width keeps its right-most characters, as a '!' mask
// fits it. For example, pad("7", 2) gives "_7", and pad("2025", 2) gives "25".
QString pad(const QString& part, int width) {
    return part.size() >= width ? part.right(width) : QString(width - part.size(), '_') + part;
}

} // namespace

// QtTest runs each private slot as a test. It runs initTestCase once first, and init and cleanup
// around every test, once per data row for the data-driven ones.
class tst_MainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowSettings();
    void controls_data();
    void controls();
    void creationOrderAndTabOrder();
    void textsFitTheirPlaces();
    void defaultDate_data();
    void defaultDate();
    void showConnects_data();
    void showConnects();
    void operatorQueryFailure();
    void centredAndFocusInPicker();
    void namedForAssistiveTechnology();
    void enterInDateFieldPressesNothing();
    void enterOnFocusedButtonPressesIt_data();
    void enterOnFocusedButtonPressesIt();
    void assistiveTechnologyRoles();
    void messageBoxesInWindowFontFamily_data();
    void messageBoxesInWindowFontFamily();
    void dateFieldCheckOnLeaving();
    void programEndRollsBackUnfinishedMerge();

private:
    void writeSettings(const QString& server, const QString& path);
    std::unique_ptr<TFrmVostralo> showWindow();
    // Filled only by the box hook and emptied by init, so its size is the number of boxes the
    // current test (or row) raised.
    QList<Box> boxes_;
};

void tst_MainWindow::initTestCase() {
    // The lambda captures this, so every box raised while the hook is set lands in boxes_.
    // messageBoxesInWindowFontFamily calls this again to put the hook back after using real boxes.
    TApplication::SetBoxHook(
        [this](TApplication::BoxKind kind, const QString& caption, const QString& text) {
            boxes_.append({kind, caption, text});
        });
}

void tst_MainWindow::init() {
    // The window takes its date mask and its currency text from the default locale when it is
    // built. Every test therefore starts from pt_BR, and defaultDate changes it per row after
    // this.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Clearing here makes every boxes_ count below relative to the start of the current test.
    boxes_.clear();
}

void tst_MainWindow::cleanup() {
    // Removing the settings file stops a later test that builds the window without writeSettings
    // from finding the server and path an earlier test wrote.
    QFile::remove(QCoreApplication::applicationDirPath() + "/quibrel.ini");
}

// Writes quibrel.ini next to the test executable with a [Quibrel] section holding Servidor and
// Caminho. The window reads it when it is shown, as showConnects checks before and after show().
void tst_MainWindow::writeSettings(const QString& server, const QString& path) {
    QFile file(QCoreApplication::applicationDirPath() + "/quibrel.ini");
    // A failed open marks the test failed, but returns only from this helper, so the caller goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2\n").arg(server, path).toUtf8());
}

std::unique_ptr<TFrmVostralo> tst_MainWindow::showWindow() {
    auto w = std::make_unique<TFrmVostralo>();
    w->show();
    // An inactive window is only warned about. The tests that depend on focus then wait for it
    // with QTRY_* rather than assuming it.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the window did not become active");
    return w;
}

void tst_MainWindow::windowSettings() {
    TFrmVostralo w;
    QCOMPARE(w.objectName(), QStringLiteral("FrmVostralo"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Unificação do Caixa Diário"));
    // Equal size, minimum and maximum make the window fixed-size. This is also why
    // centredAndFocusInPicker can reuse the first frame width after hiding and showing again.
    QCOMPARE(w.size(), QSize(541, 142));
    QCOMPARE(w.minimumSize(), QSize(541, 142));
    QCOMPARE(w.maximumSize(), QSize(541, 142));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QCOMPARE(w.font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(w.font().pixelSize(), 11);
    // With neither default nor autoDefault set, Enter elsewhere in the window cannot press the
    // button. enterInDateFieldPressesNothing and enterOnFocusedButtonPressesIt rely on this.
    QVERIFY(!w.Button1->isDefault());
    QVERIFY(!w.Button1->autoDefault());
    // The title is taken from the executable's base name without its extension, first letter upper
    // case and the rest lower: "VOSTRALO.EXE" becomes "Vostralo".
    QCOMPARE(TApplication::TitleFromPath("/opt/x/VOSTRALO.EXE"), QStringLiteral("Vostralo"));
}

void tst_MainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    // A width and height of -1 mark a label that sizes itself. An invalid QColor means the colour
    // is not checked. The text is compared only for labels, push buttons and the currency edit.
    QTest::newRow("GroupBox1") << "GroupBox1" << QRect(8, 0, 529, 41) << "" << QColor();
    QTest::newRow("Label1") << "Label1" << QRect(8, 13, 513, 20)
                            << "Esta rotina deve ser executada no final de turno de cada caixa"
                            << QColor(0, 0, 128);
    QTest::newRow("Label4") << "Label4" << QRect(16, 41, -1, -1) << "Operador de Caixa"
                            << QColor(Qt::red);
    QTest::newRow("Label2") << "Label2" << QRect(312, 45, -1, -1) << "Data Mov." << QColor(Qt::red);
    QTest::newRow("Label3") << "Label3" << QRect(432, 45, -1, -1) << "Troco Inicial"
                            << QColor(Qt::red);
    QTest::newRow("IB_LookupCombo1")
        << "IB_LookupCombo1" << QRect(8, 66, 289, 28) << "" << QColor(Qt::black);
    // The date field is a plain QLineEdit subclass, so its empty text here is never compared. Its
    // content is tested in defaultDate.
    QTest::newRow("MaskEdit1") << "MaskEdit1" << QRect(304, 66, 113, 28) << "" << QColor();
    QTest::newRow("qtvCurrencyEdit1")
        << "qtvCurrencyEdit1" << QRect(424, 66, 113, 28) << "R$ 0,00" << QColor();
    QTest::newRow("Button1") << "Button1" << QRect(328, 106, 209, 29) << "Unificar o Caixa"
                             << QColor();
}

void tst_MainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    TFrmVostralo w;
    auto* c = w.findChild<QWidget*>(name);
    QVERIFY(c);
    // The position is checked for every control. The size is checked only where the row gives one,
    // and otherwise against the label's own size hint.
    QCOMPARE(c->pos(), geometry.topLeft());
    if (geometry.width() > 0)
        QCOMPARE(c->size(), geometry.size());
    else { // labels size themselves to their text
        QCOMPARE(c->size(), c->sizeHint());
        QVERIFY(c->width() >= c->fontMetrics().horizontalAdvance(text));
    }
    // Every control is in a bold 16-pixel font, except the group box, which keeps the window's
    // 11-pixel font.
    if (name != "GroupBox1") {
        QCOMPARE(c->font().family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(c->font().pixelSize(), 16);
        QVERIFY(c->font().bold());
    } else {
        QCOMPARE(c->font().pixelSize(), 11);
    }
    if (auto* label = qobject_cast<QLabel*>(c))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(c))
        QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<TqtvCurrencyEdit*>(c))
        QCOMPARE(edit->text(), text);
    // The colour is read from WindowText, the role a QLabel draws its text with; the red captions
    // and the navy notice are set there.
    if (color.isValid())
        QCOMPARE(c->palette().color(QPalette::WindowText), color);
    // The right edges of the group box, the opening-change field and the button are at 537.
    if (name == "GroupBox1" || name == "qtvCurrencyEdit1" || name == "Button1")
        QCOMPARE(c->geometry().right() + 1, 537);
}

void tst_MainWindow::creationOrderAndTabOrder() {
    TFrmVostralo w;
    QStringList order;
    // children() lists objects in creation order. Unnamed children are skipped, and Label1 is a
    // child of GroupBox1, so it is missing from the list and is checked separately below.
    for (QObject* child : w.children())
        if (!child->objectName().isEmpty())
            order << child->objectName();
    QCOMPARE(order,
             (QStringList{"Label2", "Label3", "Label4", "MaskEdit1", "qtvCurrencyEdit1",
                          "GroupBox1", "Button1", "IB_LookupCombo1", "IB_Quibrel", "IBTQuibrel",
                          "QExec", "TBFuncionarios", "DSFuncionarios", "IBTQExec"}));
    QCOMPARE(w.Label1->parent(), w.GroupBox1);
    // Tab moves picker → date → opening change → button → picker.
    QWidget* next = w.IB_LookupCombo1;
    QStringList chain;
    // Each step walks the focus chain past widgets without Tab focus, such as the labels and group
    // box. After four steps the chain must be back at the picker, which shows the Tab cycle
    // closes.
    for (int i = 0; i < 4; ++i) {
        do
            next = next->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus));
        chain << next->objectName();
    }
    QCOMPARE(chain, (QStringList{"MaskEdit1", "qtvCurrencyEdit1", "Button1", "IB_LookupCombo1"}));
    QCOMPARE(w.GroupBox1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(w.Label1->focusPolicy(), Qt::NoFocus);
}

void tst_MainWindow::textsFitTheirPlaces() {
    TFrmVostralo w;
    const QFontMetrics notice(w.Label1->font());
    QVERIFY2(notice.horizontalAdvance(w.Label1->text()) <= w.Label1->width(),
             "the notice must stand on one line");
    QVERIFY(notice.height() <= w.Label1->height());
    // The operator caption must stay within this width, so it does not run into what stands to its
    // right.
    QVERIFY(w.Label4->width() <= 150 + 8);
    // The "Data Mov." caption must end before the date field's right edge, so it reads as
    // belonging to that field.
    QVERIFY(w.Label2->geometry().right() < w.MaskEdit1->geometry().right());
    QVERIFY(w.Label3->geometry().right() <= 541);
    QVERIFY(w.Button1->fontMetrics().horizontalAdvance(w.Button1->text()) < w.Button1->width());
}

void tst_MainWindow::defaultDate_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    // The expected texts are built from today's date when the rows are made. defaultDate then
    // compares them with a window built from today's date too.
    const QDate today = QDate::currentDate();
    const QString d = QString::number(today.day()), m = QString::number(today.month());
    const QString y = QString::number(today.year());
    // pt_BR puts the day and month with leading zeros, separated by '/'. For 7 March 2025 the
    // expected text is "07/03/2025".
    QTest::newRow("pt_BR dd/MM/yyyy")
        << QLocale(QLocale::Portuguese, QLocale::Brazil)
        << pad(d.rightJustified(2, '0'), 2) + "/" + m.rightJustified(2, '0') + "/" + y;
    // M/d/yy: one-digit parts stand right-aligned; the year is written in full.
    QTest::newRow("en_US M/d/yy") << QLocale(QLocale::English, QLocale::UnitedStates)
                                  << pad(m, 2) + "/" + pad(d, 2) + "/" + y;
    // yyyy-MM-dd: the field takes the year first.
    QTest::newRow("sv_SE yyyy-MM-dd")
        << QLocale(QLocale::Swedish, QLocale::Sweden)
        << y + "-" + m.rightJustified(2, '0') + "-" + d.rightJustified(2, '0');
    // German gets '.' from the locale's separator and zero-padded day and month. The year is
    // written in full although the format has "yy", giving "07.03.2025".
    QTest::newRow("de_DE dd.MM.yy")
        << QLocale(QLocale::German, QLocale::Germany)
        << d.rightJustified(2, '0') + "." + m.rightJustified(2, '0') + "." + y;
    // d MMM yyyy: the month as its number; a blank separates nothing in the field.
    QTest::newRow("C d MMM yyyy") << QLocale::c()
                                  << pad(d, 2) + "/" + m.rightJustified(2, '0') + "/" + y;
}

void tst_MainWindow::defaultDate() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    // The locale is set before the window is built, because the field's mask and date are fixed at
    // construction from the default locale.
    QLocale::setDefault(locale);
    TFrmVostralo w;
    // text() is the shown text, with '_' in unfilled positions. Text() would read those positions
    // as spaces.
    QCOMPARE(w.MaskEdit1->text(), expected);
}

// The server name doubles as the password the window ends up connected with, as showConnects
// compares Password() with it.
void tst_MainWindow::showConnects_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("connects");
    QTest::newRow("first password") << "quince" << true;
    QTest::newRow("second password, no message") << "bluefinch" << true;
    QTest::newRow("both rejected") << "sem-acesso" << false;
}

void tst_MainWindow::showConnects() {
    QFETCH(QString, server);
    QFETCH(bool, connects);
    // The inner block closes the setup connection before the window opens its own.
    const QString path = TestServer::CreateShopDatabase("show", server);
    {
        TIB_Connection c;
        TestServer::Point(c, path, server);
        c.Connect();
        // The rows are inserted as ZECA, then ANA. The window showing ANA first therefore does not
        // come from insertion order.
        TestServer::ExecuteScript(c, "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'ZECA');"
                                     "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA');");
    }
    writeSettings(TestServer::Host(server), path);
    auto w = std::make_unique<TFrmVostralo>();
    // Construction alone opens nothing. show() connects and opens the table before it returns,
    // since the checks just after it need no wait.
    QVERIFY(!w->TBFuncionarios->Active()); // nothing connects while the window is made
    QVERIFY(!w->IB_Quibrel->Connected());
    w->show();
    // In both connecting rows the window connects with no box at all, the second password
    // included.
    QCOMPARE(w->IB_Quibrel->Connected(), connects);
    QCOMPARE(w->TBFuncionarios->Active(), connects);
    if (connects) {
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(w->IB_Quibrel->Password(), server);
        QCOMPARE(w->TBFuncionarios->FieldByName("NOME").AsString(), QStringLiteral("ANA"));
        QCOMPARE(w->IB_LookupCombo1->Text(), QStringLiteral("ANA"));
        // A short wait and a check: on success the window must not close itself.
        QTest::qWait(50); // a look for what must not happen
        QVERIFY(w->isVisible());
    } else {
        // When both passwords are rejected, exactly one plain message is raised, not an error box.
        QCOMPARE(boxes_.size(), 1);
        QCOMPARE(boxes_[0].kind, TApplication::BoxKind::Message);
        QCOMPARE(boxes_[0].text, QStringLiteral("Falha na conexão com o banco de dados!!!"));
        // The hook returns at once, so the window closes only after this check starts; QTRY waits
        // for it.
        QTRY_VERIFY(!w->isVisible()); // closed once the message is confirmed
    }
}

void tst_MainWindow::operatorQueryFailure() {
    const QString path = TestServer::CreateShopDatabase("noquery");
    {
        TIB_Connection c;
        TestServer::Point(c, path);
        c.Connect();
        // Dropping the table makes the window's open of FUNCIONARIOS fail. The server's error code
        // and message reach the error box in the "ISC ERROR CODE" layout checked below.
        TestServer::ExecuteScript(c, "DROP TABLE FUNCIONARIOS;");
    }
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    // The failure raises one error box. The window stays open with the picker empty and the table
    // closed.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, TApplication::BoxKind::Error);
    QVERIFY2(boxes_[0].text.startsWith("ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n"),
             qPrintable(boxes_[0].text));
    QVERIFY(boxes_[0].text.contains("FUNCIONARIOS"));
    QTest::qWait(100); // a look for what must not happen
    QVERIFY(w->isVisible());
    QVERIFY(!w->TBFuncionarios->Active());
    QCOMPARE(w->IB_LookupCombo1->Text(), QString());
    // With no rows, Down in the picker must leave the text empty and raise nothing.
    QTest::keyClick(w->IB_LookupCombo1, Qt::Key_Down); // nothing to choose, nothing breaks
    QCOMPARE(w->IB_LookupCombo1->Text(), QString());
}

void tst_MainWindow::centredAndFocusInPicker() {
    const QString path = TestServer::CreateShopDatabase("centre");
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    const QRect screen = w->screen()->geometry();
    const QRect frame = w->frameGeometry();
    // The frame is centred on the whole screen by integer division, as
    // TMessageBox::CentredPosition also centres its boxes.
    QCOMPARE(frame.left(), (screen.width() - frame.width()) / 2);
    QCOMPARE(frame.top(), (screen.height() - frame.height()) / 2);
    QCOMPARE(QApplication::focusWidget(), w->IB_LookupCombo1);
    w->hide();
    // After moving it to the corner, showing again must centre it again. Centring happens on every
    // show, not only the first.
    w->move(0, 0);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->frameGeometry().left(), (screen.width() - frame.width()) / 2);
}

// What a screen reader reads: the window by its title, each control by its caption, the button
// by its text, all of them reached from the window's own accessible object.
void tst_MainWindow::namedForAssistiveTechnology() {
    const QString path = TestServer::CreateShopDatabase("accessible");
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    QVERIFY(boxes_.isEmpty());

    // reached records what the window's own accessible object exposes as its children. The loop
    // below then checks that each control is found there under its caption.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.get());
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Unificação do Caixa Diário"));
    QHash<QObject*, QString> reached;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        QVERIFY(child);
        reached.insert(child->object(), child->text(QAccessible::Name));
    }
    const QList<QPair<QWidget*, QString>> named = {
        {w->IB_LookupCombo1, QStringLiteral("Operador de Caixa")},
        {w->MaskEdit1, QStringLiteral("Data Mov.")},
        {w->qtvCurrencyEdit1, QStringLiteral("Troco Inicial")},
        {w->Button1, QStringLiteral("Unificar o Caixa")},
    };
    // Each control's name must match by itself, its parent must be the window's interface, and it
    // must be reached as the window's child under the same name.
    for (const auto& [control, name] : named) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->parent(), window);
        QCOMPARE(reached.value(control), name);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w->Button1)->role(), QAccessible::Button);
    QCOMPARE(QAccessible::queryAccessibleInterface(w->MaskEdit1)->role(),
             QAccessible::EditableText);

    // The captions stay plain labels: no mnemonics, nothing that moves the focus.
    QCOMPARE(QApplication::focusWidget(), w->IB_LookupCombo1);
    // No caption has a buddy, so the names above do not come from label buddies, and clicking a
    // caption moves no focus.
    for (QLabel* label : {w->Label2, w->Label3, w->Label4}) {
        QVERIFY(!label->buddy());
        QCOMPARE(label->textFormat(), Qt::AutoText);
    }
}

void tst_MainWindow::enterInDateFieldPressesNothing() {
    const QString path = TestServer::CreateShopDatabase("enter");
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    QSignalSpy clicked(w->Button1, &QPushButton::clicked);
    w->MaskEdit1->setFocus();
    // Return and keypad Enter in the date field, and Return in the currency edit, must neither
    // click the button nor run the merge, whose messages would show up in boxes_.
    QTest::keyClick(w->MaskEdit1, Qt::Key_Return);
    QTest::keyClick(w->MaskEdit1, Qt::Key_Enter);
    QTest::keyClick(w->qtvCurrencyEdit1, Qt::Key_Return);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(boxes_.isEmpty());
    QVERIFY(w->isVisible());
}

void tst_MainWindow::enterOnFocusedButtonPressesIt_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // A real keypad Enter carries KeypadModifier, so that row sends it the same way.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// Enter on the focused button presses it, once per key press, as Space does; Enter in the other
// controls still presses nothing.
void tst_MainWindow::enterOnFocusedButtonPressesIt() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto k = Qt::Key(key);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const QString path = TestServer::CreateShopDatabase("enterbutton"); // no operator to choose
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    QVERIFY(boxes_.isEmpty());
    QSignalSpy clicked(w->Button1, &QPushButton::clicked);
    // Keys go to the window handle, so they travel the application's focus path as real keys do,
    // reaching whichever widget has focus.
    QWindow* handle = w->windowHandle();
    QTest::keyClick(handle, k, mods); // in the picker
    QCOMPARE(clicked.count(), 0);
    // Three Tabs from the picker reach the button: date, opening change, then button, as
    // creationOrderAndTabOrder fixes.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(handle, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), w->Button1);

    QTest::keyClick(handle, k, mods);
    QCOMPARE(clicked.count(), 1);
    // The shop database is created with no operators, so the merge stops at its first check and
    // raises this one box.
    QCOMPARE(boxes_.size(), 1); // the merge command ran: no operator is selected
    QCOMPARE(boxes_[0].text, QStringLiteral("Selecione um operador de caixa!!!"));
    QTRY_COMPARE(QApplication::focusWidget(), w->Button1);
    QVERIFY(w->Button1->isEnabled());

    // The key held down: its repeats press nothing more.
    const QString text = QStringLiteral("\r");
    // Two auto-repeated presses and one release, the key held down, must add no click beyond the
    // first.
    QTest::simulateEvent(w->Button1, true, key, mods, text, true);
    QTest::simulateEvent(w->Button1, true, key, mods, text, true);
    QTest::simulateEvent(w->Button1, false, key, mods, text, false);
    QCOMPARE(clicked.count(), 1);

    // Ctrl+Enter is another key.
    QTest::keyClick(handle, k, mods | Qt::ControlModifier);
    // Ctrl plus Enter must not click the button. Space still does, running the merge a second time
    // and raising a second box.
    QCOMPARE(clicked.count(), 1);
    QTest::keyClick(handle, Qt::Key_Space);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(boxes_.size(), 2);
    QVERIFY(!w->Button1->isDefault());
    QVERIFY(!w->Button1->autoDefault());
}

// Assistive technology sees a window, and in it a combo box whose value is the chosen operator.
void tst_MainWindow::assistiveTechnologyRoles() {
    const QString path = TestServer::CreateShopDatabase("roles");
    {
        TIB_Connection c;
        TestServer::Point(c, path);
        c.Connect();
        TestServer::ExecuteScript(c, "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'ZECA');"
                                     "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA');");
    }
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    QVERIFY(boxes_.isEmpty());

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Unificação do Caixa Diário"));

    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(w->IB_LookupCombo1);
    QVERIFY(picker);
    QCOMPARE(picker->role(), QAccessible::ComboBox);
    QCOMPARE(picker->text(QAccessible::Name), QStringLiteral("Operador de Caixa"));
    QCOMPARE(picker->text(QAccessible::Value), QStringLiteral("ANA"));
    QVERIFY(picker->state().focused);
    QVERIFY(picker->state().collapsed);

    // Down moves the picker to the next operator, Delete clears the choice, and Up moves back to
    // ANA.
    QTest::keyClick(w->windowHandle(), Qt::Key_Down);
    QCOMPARE(picker->text(QAccessible::Value), QStringLiteral("ZECA"));
    QTest::keyClick(w->windowHandle(), Qt::Key_Delete);
    QCOMPARE(picker->text(QAccessible::Value), QString());

    // Its action opens the list, as the drop-down button does.
    QTest::keyClick(w->windowHandle(), Qt::Key_Up);
    QCOMPARE(picker->text(QAccessible::Value), QStringLiteral("ANA"));
    // The show-menu action toggles the list: it opens on the first call and closes on the second.
    QAccessibleActionInterface* actions = picker->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(w->IB_LookupCombo1->DroppedDown());
    QVERIFY(picker->state().expanded);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(!w->IB_LookupCombo1->DroppedDown());
}

void tst_MainWindow::messageBoxesInWindowFontFamily_data() {
    QTest::addColumn<bool>("error");
    QTest::newRow("message") << false;
    QTest::newRow("error box") << true;
}

// The program's message boxes and its error box are written in the window's font family.
void tst_MainWindow::messageBoxesInWindowFontFamily() {
    QFETCH(bool, error);
    TFrmVostralo w;
    // Without the hook, ShowErrorText and ShowMessage show real modal boxes and do not return
    // until a box is accepted.
    TApplication::SetBoxHook(nullptr); // real boxes
    QString family;
    QTimer closer;
    // The timer fires inside the box's own event loop. It reads the font actually resolved for the
    // message label, then accepts the box so the call below returns. "no label" makes a missing
    // label fail the comparison.
    connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        family = label ? QFontInfo(label->font()).family() : QStringLiteral("no label");
        box->accept();
    });
    closer.start(20);
    if (error)
        TApplication::ShowErrorText(QStringLiteral("Falhou"));
    else
        TApplication::ShowMessage(QStringLiteral("Caixa unificado com sucesso!!!"));
    // The hook is put back before the comparisons. A failed QCOMPARE returns at once and would
    // otherwise leave real boxes on for the tests after this one.
    closer.stop();
    initTestCase(); // the tests' own boxes again
    QCOMPARE(family, QFontInfo(w.font()).family());
    QCOMPARE(family, QStringLiteral("Liberation Sans"));
}

void tst_MainWindow::dateFieldCheckOnLeaving() {
    const QString path = TestServer::CreateShopDatabase("datecheck");
    writeSettings(TestServer::Host("quince"), path);
    auto w = showWindow();
    w->MaskEdit1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->MaskEdit1);
    // In "dd/MM/yyyy" the day takes positions 0 and 1 and the month 3 and 4, with '/' at 2 and 5,
    // so the year starts at position 6.
    w->MaskEdit1->setCursorPosition(6); // the first year position
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w->MaskEdit1, Qt::Key_Delete);
    // The year positions are required ('0' in the mask), so leaving with them blank must beep,
    // raise the error box and take the focus back.
    QTest::keyClick(w->MaskEdit1, Qt::Key_Tab);
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, TApplication::BoxKind::Error);
    QCOMPARE(boxes_[0].text,
             QStringLiteral("Invalid input value.  Use escape key to abandon changes."));
    // The focus returns with the caret on the first blank required position, the first year digit.
    QTRY_COMPARE(QApplication::focusWidget(), w->MaskEdit1);
    QCOMPARE(w->MaskEdit1->cursorPosition(), 6);
    // Escape abandons the change: today's date is back and leaving is allowed.
    QTest::keyClick(w->MaskEdit1, Qt::Key_Escape);
    // Escape brings back the date from before the user's change, which has no blank position. The
    // second Tab then passes with no new box.
    QVERIFY(!w->MaskEdit1->text().contains('_'));
    QTest::keyClick(w->MaskEdit1, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), w->qtvCurrencyEdit1);
    QCOMPARE(boxes_.size(), 1);
}

// Leaving the scope destroys the window with IBTQExec still started. A separate connection then
// counts the rows, and zero means the uncommitted insert was rolled back.
void tst_MainWindow::programEndRollsBackUnfinishedMerge() {
    const QString path = TestServer::CreateShopDatabase("rollback");
    writeSettings(TestServer::Host("quince"), path);
    {
        auto w = showWindow();
        QVERIFY(w->IB_Quibrel->Connected());
        // A merge that failed after its transaction started leaves it started.
        w->IBTQExec->StartTransaction();
        TIB_Query insert;
        insert.SetIB_Connection(w->IB_Quibrel);
        insert.SetIB_Transaction(w->IBTQExec);
        insert.SetSQL("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (9, 'NOVE')");
        insert.ExecSQL();
        insert.Unprepare();
    }
    TIB_Connection c;
    TIB_Transaction t;
    t.SetIB_Connection(&c);
    c.SetDefaultTransaction(&t);
    TestServer::Point(c, path);
    c.Connect();
    // The query runs in this connection's own default transaction, so it sees only committed rows.
    TIB_Query count;
    count.SetIB_Connection(&c);
    count.SetSQL("SELECT COUNT(*) FROM FUNCIONARIOS");
    count.Open();
    QCOMPARE(count.Value(0, 0).toInt(), 0);
}

// QTEST_MAIN supplies main() and the application object. The .moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
