// The toolkit's own texts in the user's language: the program's application object, started
// under pt_BR as the program is, on the real window under Xvfb with real mouse events. The
// program's own texts stay as they are.
// Waits: every QTRY_*, qWaitFor and qWaitForWindow* here waits for something the test itself
// set going (a focus change, a box, a window shown or activated) that certainly arrives; its
// bound only ends a broken test. A short qWait followed by a check looks for what must not
// happen: a slow machine can only make it miss that, never fail a sound control.
#include "app/UVostralo.h"
#include "controls/qtvCurrencyEdit.h"
#include "support/TestServer.h"
#include "widgets/TApplication.h"
#include "widgets/TGuardedApplication.h"
#include "widgets/TMaskEdit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

// Runs xdotool with the arguments (real events through the X server), keeping the event loop
// running meanwhile.
bool Xdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForStarted())
        return false;
    if (!QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000))
        return false;
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The texts of a menu's entries, without their shortcuts.
QStringList EntryTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

struct Box {
    TApplication::BoxKind kind;
    QString text;
};

} // namespace

class tst_ToolkitLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void editMenus_data();
    void editMenus();
    void standardButtons();
    void programTextsUnchanged();
    void otherLanguages();

private:
    std::unique_ptr<TFrmVostralo> window_;
    QList<Box> boxes_;
};

void tst_ToolkitLanguage::initTestCase() {
    QCOMPARE(QLocale().name(), QStringLiteral("pt_BR"));
    TApplication::SetBoxHook(
        [this](TApplication::BoxKind kind, const QString&, const QString& text) {
            boxes_.append({kind, text});
        });
    const QString path = TestServer::CreateShopDatabase("language");
    QFile settings(QCoreApplication::applicationDirPath() + "/quibrel.ini");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2\n")
                       .arg(TestServer::Host("quince"), path)
                       .toUtf8());
    settings.close();
    window_ = std::make_unique<TFrmVostralo>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(window_->IB_Quibrel);
}

void tst_ToolkitLanguage::cleanupTestCase() {
    window_.reset();
    QFile::remove(QCoreApplication::applicationDirPath() + "/quibrel.ini");
}

void tst_ToolkitLanguage::init() {
    boxes_.clear();
}

void tst_ToolkitLanguage::editMenus_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("entries");
    // The edit box's own menu, and the date field's, which edits through its mask.
    QTest::newRow("opening change")
        << "qtvCurrencyEdit1" << QStringList{"&Desfazer", "&Refazer", "Recor&tar",      "&Copiar",
                                             "C&olar",    "Excluir",  "Selecionar tudo"};
    QTest::newRow("movement date")
        << "MaskEdit1"
        << QStringList{"Recor&tar", "&Copiar", "C&olar", "Excluir", "Selecionar tudo"};
}

void tst_ToolkitLanguage::editMenus() {
    QFETCH(QString, control);
    QFETCH(QStringList, entries);
    auto* edit = window_->findChild<QLineEdit*>(control);
    QVERIFY(edit);
    const QPoint at = edit->mapToGlobal(edit->rect().center());
    QVERIFY(Xdotool(
        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    const QStringList shown = EntryTexts(*menu);
    menu->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(shown, entries);
}

void tst_ToolkitLanguage::standardButtons() {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Yes | QDialogButtonBox::No);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
    QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Sim"));
    QCOMPARE(buttons.button(QDialogButtonBox::No)->text(), QStringLiteral("&Não"));
}

// The program's texts are its own: the window's, the messages', and the date field's error,
// which keeps its English wording.
void tst_ToolkitLanguage::programTextsUnchanged() {
    TFrmVostralo& w = *window_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Unificação do Caixa Diário"));
    QCOMPARE(w.Label1->text(),
             QStringLiteral("Esta rotina deve ser executada no final de turno de cada caixa"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Data Mov."));
    QCOMPARE(w.Label3->text(), QStringLiteral("Troco Inicial"));
    QCOMPARE(w.Label4->text(), QStringLiteral("Operador de Caixa"));
    QCOMPARE(w.Button1->text(), QStringLiteral("Unificar o Caixa"));
    QCOMPARE(w.layoutDirection(), Qt::LeftToRight);

    // The year cleared in the date field, then Tab: the field's error.
    w.MaskEdit1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(w.MaskEdit1->hasFocus());
    QVERIFY(Xdotool({"key", "End", "BackSpace", "Tab"}));
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].kind, TApplication::BoxKind::Error);
    // The default error box ends the message with a full stop, as it does every message.
    QCOMPARE(boxes_[0].text,
             QStringLiteral("Invalid input value.  Use escape key to abandon changes."));
    QTRY_VERIFY(w.MaskEdit1->hasFocus());
    QVERIFY(Xdotool({"key", "Escape"}));
    QTRY_VERIFY(w.MaskEdit1->FirstInvalidPosition() < 0);

    // The merge command's own message, with no operator chosen.
    boxes_.clear();
    w.Button1->click();
    QTRY_COMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QStringLiteral("Selecione um operador de caixa!!!"));
}

// Another language's catalogue replaces the first; one of a right-to-left language leaves the
// layout as it is; a language without one leaves the English texts.
void tst_ToolkitLanguage::otherLanguages() {
    QVERIFY(TGuardedApplication::LoadToolkitTranslations(QLocale(QLocale::German)));
    QCOMPARE(QLineEdit::tr("&Paste"), QStringLiteral("Einf&ügen"));

    QVERIFY(TGuardedApplication::LoadToolkitTranslations(QLocale(QLocale::Arabic, QLocale::Egypt)));
    QCoreApplication::processEvents();
    QVERIFY(QLineEdit::tr("&Paste") != QStringLiteral("&Paste"));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(window_->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(window_->MaskEdit1->layoutDirection(), Qt::LeftToRight);

    QVERIFY(!TGuardedApplication::LoadToolkitTranslations(QLocale::c()));
    QCOMPARE(QLineEdit::tr("&Paste"), QStringLiteral("&Paste"));

    QVERIFY(TGuardedApplication::LoadToolkitTranslations(QLocale()));
    QCOMPARE(QLineEdit::tr("&Paste"), QStringLiteral("C&olar"));
}

int main(int argc, char** argv) {
    // The user's locale, as the program finds it in the environment.
    qputenv("LC_ALL", "pt_BR.UTF-8");
    qunsetenv("LANGUAGE");
    TGuardedApplication application(argc, argv);
    tst_ToolkitLanguage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ToolkitLanguage.moc"
