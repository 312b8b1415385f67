// The X display that scripts/test (and scripts/demo) start keeps going when its last client
// leaves. An X server that resets at that moment refuses connections while it starts over, and
// a GUI test or program that connects then ends with "could not connect to display".
//
// Run alone on the display (it holds the display lock): this test's raw X connections are then
// its only clients, and Qt makes none of its own here.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QtTest>
#include <xcb/xcb.h>

namespace {

const char kMarkName[] = "_VOSTRALO_TEST_DISPLAY_MARK";

struct Client {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;

    Client() {
        int screen = 0;
        connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (; it.rem && screen > 0; --screen)
            xcb_screen_next(&it);
        if (it.rem)
            root = it.data->root;
    }
    ~Client() { xcb_disconnect(connection); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return !xcb_connection_has_error(connection) && root != 0; }

    xcb_atom_t mark() {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kMarkName - 1, kMarkName), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    void setMark(const QByteArray& value) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, mark(), XCB_ATOM_STRING, 8,
                            uint32_t(value.size()), value.constData());
        // A round trip: the server has the property before the client goes.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    QByteArray readMark() {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, mark(), XCB_ATOM_STRING, 0, 1024),
            nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }
};

} // namespace

class tst_TestDisplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stateOutlivesLastClient();
    void connectRightAfterLastClientLeft();
};

void tst_TestDisplay::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QFAIL("no display: run the tests through scripts/test");
    Client probe;
    QVERIFY(probe.ok());
}

void tst_TestDisplay::stateOutlivesLastClient() {
    // A server reset would take the root window's properties with it.
    const QByteArray value = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                             QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    {
        Client only;
        QVERIFY(only.ok());
        only.setMark(value);
    }
    // Time for the server to see the client go (and, were it to reset, to do so). No connected
    // client can watch for that without being a client itself; a slow machine can only make
    // the test miss a reset (which the next test looks for again), never fail a sound display.
    QThread::msleep(500);
    int refused = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Client next;
        if (!next.ok()) {
            // Counted, and failed below once a connection is accepted: a sound display refuses
            // none. The retries only let a resetting display show as refusals.
            ++refused;
            QThread::msleep(20);
            continue;
        }
        QCOMPARE(refused, 0);
        QCOMPARE(next.readMark(), value);
        return;
    }
    QFAIL("the display refused every connection");
}

void tst_TestDisplay::connectRightAfterLastClientLeft() {
    for (int i = 0; i < 50; ++i) {
        {
            Client only;
            QVERIFY2(only.ok(), qPrintable(QStringLiteral("connection %1 refused").arg(i)));
            free(xcb_get_input_focus_reply(only.connection, xcb_get_input_focus(only.connection),
                                           nullptr));
        }
        QThread::msleep(i % 5); // now and then the server has seen the client go (no bet: any
                                // refused connection fails, whenever it comes)
    }
}

QTEST_GUILESS_MAIN(tst_TestDisplay)
#include "tst_TestDisplay.moc"
