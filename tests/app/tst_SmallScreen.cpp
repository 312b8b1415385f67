// The main window on a screen smaller than itself: the test display at a scale factor of 3
// (QT_SCALE_FACTOR, set for this test), which leaves it about 427 x 341 device-independent
// pixels, less than the window's 541 pixels of width.
#include "app/UVostralo.h"
#include "firebird/TIB_Connection.h"
#include "support/TestServer.h"
#include "widgets/TApplication.h"
#include "widgets/TIB_LookupCombo.h"
#include "widgets/TIB_LookupList.h"

#include <QScreen>
#include <QtTest>
#include <memory>

class tst_SmallScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowStartsInsideAvailableArea();

private:
    QStringList boxes_;
};

void tst_SmallScreen::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TApplication::SetBoxHook(
        [this](TApplication::BoxKind, const QString&, const QString& text) { boxes_ << text; });
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY2(screen->availableGeometry().width() < TFrmVostralo::kClientWidth,
             "the screen is wide enough for the window: QT_SCALE_FACTOR=3 is not in effect");
}

void tst_SmallScreen::cleanup() {
    QFile::remove(QCoreApplication::applicationDirPath() + "/quibrel.ini");
}

// Wider than the available area, the window starts at the area's left edge (centred, it would
// start left of the screen, its caption and its left-hand controls out of reach); its height
// fits, so it stays centred from top to bottom. The operator list keeps inside the area too.
void tst_SmallScreen::windowStartsInsideAvailableArea() {
    const QString path = TestServer::CreateShopDatabase("smallscreen");
    {
        TIB_Connection c;
        TestServer::Point(c, path);
        c.Connect();
        TestServer::ExecuteScript(
            c, "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA PAULA SOUZA DE ALMEIDA');");
    }
    {
        QFile file(QCoreApplication::applicationDirPath() + "/quibrel.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2\n")
                       .arg(TestServer::Host("quince"), path)
                       .toUtf8());
    }
    auto w = std::make_unique<TFrmVostralo>();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join('\n')));

    const QRect screen = w->screen()->geometry();
    const QRect area = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    QVERIFY(frame.width() > area.width());
    QCOMPARE(frame.left(), area.left());
    QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
    QVERIFY(area.contains(frame.topLeft()));
    // Shown again, it is placed the same way.
    w->hide();
    w->move(-200, 10);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->frameGeometry().topLeft(), frame.topLeft());

    QTest::keyClick(w->windowHandle(), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(w->IB_LookupCombo1->DroppedDown());
    QVERIFY(area.contains(w->IB_LookupCombo1->DropDownList()->geometry()));
}

QTEST_MAIN(tst_SmallScreen)
#include "tst_SmallScreen.moc"
