// The program's message boxes and the default error box as the user sees them: real modal boxes
// under Xvfb (no window manager), their place read back from the X server.
#include "firebird/EIB_Error.h"
#include "support/TestServer.h"
#include "support/TestSession.h"
#include "widgets/TApplication.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <xcb/xcb.h>

namespace {

// A box as it was on the screen while it waited for the user.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QRect onServer; // the window's rectangle as the X server has it
    QRect frame;    // as the toolkit has it
};

// Where the X server has a window: its size and its origin on the root window.
QRect serverGeometry(QWidget* w) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(w->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return {};
    QRect result;
    if (xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr)) {
        result = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(origin);
    }
    free(geometry);
    return result;
}

// Runs what shows a modal box, reads the box once it has settled on the screen and presses OK.
// A box may settle its size after it first shows: it is read once it is exposed and the X
// server has it where the toolkit has it, at five looks in a row (20 ms apart, each after the
// toolkit's pending events), so that the wait is for the box to settle, not for a time. A box
// that never settles is read after about ten seconds anyway, and the checks show where it was.
QList<ShownBox> showAndRead(const std::function<void()>& show) {
    QList<ShownBox> boxes;
    QTimer reader;
    int settledTicks = 0;
    int exposedTicks = 0;
    QObject::connect(&reader, &QTimer::timeout, [&boxes, &settledTicks, &exposedTicks] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) {
            settledTicks = exposedTicks = 0;
            return;
        }
        ++exposedTicks;
        const QRect onServer = serverGeometry(box);
        settledTicks =
            onServer.isValid() && onServer == box->frameGeometry() ? settledTicks + 1 : 0;
        if (settledTicks < 5 && exposedTicks < 500)
            return;
        settledTicks = exposedTicks = 0;
        boxes.append({box->windowTitle(), box->text(), box->icon(), serverGeometry(box),
                      box->frameGeometry()});
        box->accept();
    });
    reader.start(20);
    show();
    return boxes;
}

// Centred on the screen by integer division, as the main window is.
QPoint centred(const QRect& screen, const QSize& size) {
    return QPoint(screen.x() + (screen.width() - size.width()) / 2,
                  screen.y() + (screen.height() - size.height()) / 2);
}

QString words(int length) {
    const QString phrase = QStringLiteral("O servidor recusou a operação porque o caixa do dia "
                                          "ainda tem movimentos pendentes de conferência; ");
    QString text;
    while (text.size() < length)
        text += phrase;
    text.truncate(length - 3);
    return text.trimmed() + QStringLiteral("!!!");
}

} // namespace

class tst_TApplication : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxCentredWithItsShownSize_data();
    void boxCentredWithItsShownSize();
    void serverMessagesCentred_data();
    void serverMessagesCentred();
    void keptInsideAvailableArea_data();
    void keptInsideAvailableArea();

private:
    void checkPlace(const ShownBox& box);
};

void tst_TApplication::initTestCase() {
    TApplication::SetBoxHook({});
    QVERIFY(qApp->nativeInterface<QNativeInterface::QX11Application>());
}

void tst_TApplication::checkPlace(const ShownBox& box) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const QRect available = screen->availableGeometry();
    const QString where = QStringLiteral("box at %1,%2 %3x%4 (toolkit: %5,%6 %7x%8)")
                              .arg(box.onServer.x())
                              .arg(box.onServer.y())
                              .arg(box.onServer.width())
                              .arg(box.onServer.height())
                              .arg(box.frame.x())
                              .arg(box.frame.y())
                              .arg(box.frame.width())
                              .arg(box.frame.height());
    qInfo().noquote() << where;
    QVERIFY2(box.onServer.isValid(), qPrintable(where));
    // Shown where the toolkit says, and the whole box on the screen.
    QCOMPARE(box.onServer, box.frame);
    QVERIFY2(available.contains(box.onServer), qPrintable(where));
    QCOMPARE(box.onServer.topLeft(), centred(area, box.onServer.size()));
}

void tst_TApplication::boxCentredWithItsShownSize_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    // The program's own messages and the date field's report are short; a server's message can
    // be as long as the error box takes it and longer when it does not come through the layer.
    QTest::newRow("own message") << false << QStringLiteral("Data Inválida!!!");
    QTest::newRow("connection failure")
        << false << QStringLiteral("Falha na conexão com o banco de dados!!!");
    QTest::newRow("no operator") << false << QStringLiteral("Selecione um operador de caixa!!!");
    QTest::newRow("bad opening change")
        << false << QStringLiteral("Valor do troco inicial Inválido!!!");
    QTest::newRow("merged") << false << QStringLiteral("Caixa unificado com sucesso!!!");
    QTest::newRow("date field's report") << true << TMaskEdit::InvalidInputMessage();
    QTest::newRow("message, 150 characters") << false << words(150);
    QTest::newRow("message, 480 characters") << false << words(480);
    QTest::newRow("error, 150 characters") << true << words(150);
    QTest::newRow("error, 480 characters") << true << words(480);
    QTest::newRow("error, 2000 characters") << true << words(2000);
    QTest::newRow("error, one long word")
        << true << QStringLiteral("ISC ERROR MESSAGE:\n") + QString(300, QLatin1Char('X'));
}

void tst_TApplication::boxCentredWithItsShownSize() {
    QFETCH(bool, error);
    QFETCH(QString, text);
    const QList<ShownBox> boxes = showAndRead([&] {
        if (error)
            TApplication::ShowErrorText(text);
        else
            TApplication::ShowMessage(text);
    });
    QCOMPARE(boxes.size(), 1);
    const ShownBox& box = boxes.first();
    QCOMPARE(box.caption, TApplication::Title());
    QCOMPARE(box.text, error ? TApplication::ErrorBoxText(text) : text);
    QCOMPARE(box.icon, error ? QMessageBox::Critical : QMessageBox::NoIcon);
    checkPlace(box);
}

void tst_TApplication::serverMessagesCentred_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("start");
    QTest::newRow("user exception, 480 characters")
        << QStringLiteral("EXECUTE BLOCK AS BEGIN EXCEPTION EX_TESTE_LONGA; END")
        << words(480).left(250);
    QTest::newRow("primary key violation")
        << QStringLiteral("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO) VALUES (1, 1)")
        << QStringLiteral("ISC ERROR CODE:335544665\n\nISC ERROR MESSAGE:\n");
}

void tst_TApplication::serverMessagesCentred() {
    QFETCH(QString, statement);
    QFETCH(QString, start);
    TestSession session(TestServer::CreateShopDatabase(QStringLiteral("boxes")));
    session.exec(QStringLiteral("CREATE EXCEPTION EX_TESTE_LONGA '%1'").arg(words(480)));
    session.exec(QStringLiteral("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO) VALUES (1, 1)"));

    // The failure reaches the default error box as any failure of a user action does.
    const QList<ShownBox> boxes =
        showAndRead([&] { TApplication::Guard([&] { session.exec(statement); }); });
    QCOMPARE(boxes.size(), 1);
    const ShownBox& box = boxes.first();
    QVERIFY2(box.text.startsWith(start), qPrintable(box.text));
    QCOMPARE(box.icon, QMessageBox::Critical);
    checkPlace(box);
}

// Panels and docks of a desktop take part of the screen; a box stays out of them, moving no more
// than it must.
void tst_TApplication::keptInsideAvailableArea_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("whole screen") << screen << screen << QSize(500, 114) << QPoint(390, 455);
    QTest::newRow("odd sizes round down") << screen << screen << QSize(143, 73) << QPoint(568, 475);
    QTest::newRow("panel at the top, clear of it")
        << screen << QRect(0, 32, 1280, 992) << QSize(500, 114) << QPoint(390, 455);
    QTest::newRow("panel at the top, tall box")
        << screen << QRect(0, 32, 1280, 992) << QSize(500, 1000) << QPoint(390, 32);
    QTest::newRow("dock at the right, wide box")
        << screen << QRect(0, 0, 1200, 1024) << QSize(1160, 114) << QPoint(40, 455);
    QTest::newRow("wider than the area")
        << screen << QRect(64, 0, 1216, 1024) << QSize(1400, 114) << QPoint(64, 455);
    QTest::newRow("second screen to the right")
        << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1040) << QSize(500, 1040)
        << QPoint(1990, 0);
}

void tst_TApplication::keptInsideAvailableArea() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QCOMPARE(TMessageBox::CentredPosition(screen, available, size), at);
}

QTEST_MAIN(tst_TApplication)
#include "tst_TApplication.moc"
