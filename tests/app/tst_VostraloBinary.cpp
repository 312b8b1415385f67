// The real program, started as a user starts it, against the private servers: the settings file
// beside the executable, the two passwords, the failure message, a whole merge and the exit code.
//
// By default each case runs a copy of the built program with its own settings file beside it.
// With VOSTRALO_TEST_PROGRAM set, the cases run that program where it stands (the package check
// points it at the link in bin/ of an extracted package) and write the settings file at
// VOSTRALO_TEST_SETTINGS, the file that program reaches from beside its executable.
#include "support/TestServer.h"
#include "support/TestSession.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// xdotool matches names as regular expressions over bytes: the accented letters are left to '.'.
const QString kWindowTitle = QStringLiteral("^Unifica.+o do Caixa Di.+rio$");
const QString kBoxTitle = QStringLiteral("^Vostralo$"); // the application title

// Runs a short command and returns its standard output; empty on failure or time-out. The bound
// only keeps a hung command from hanging the test.
QString run(const QString& program, const QStringList& args, int timeoutMs = 15000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The X window of that exact name, waiting for it to appear. The window certainly appears when
// the program is sound; the bound (generous for a loaded machine and a sanitizer build) only
// ends the wait for one that never shows.
QString waitForWindow(const QString& name, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QString id =
            run("xdotool", {"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

bool windowExists(const QString& name) {
    return !run("xdotool", {"search", "--onlyvisible", "--name", name}).isEmpty();
}

// Two operators; ANA has sessions on 10/05/2024 on terminals 1 and 2, BRUNO one that day.
const char* kShop = R"(
INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA');
INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BRUNO');
SET GENERATOR GEN_SESSAOCAIXA_ID TO 40;
INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO, TROCOINICIAL, OPERADOR) VALUES (1, 11, '2024-05-10 08:00', '2024-05-10 12:00', 100, 1);
INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO, TROCOINICIAL, OPERADOR) VALUES (2, 21, '2024-05-10 13:00', '2024-05-10 18:00', 50, 1);
INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO, TROCOINICIAL, OPERADOR) VALUES (1, 12, '2024-05-10 09:00', '2024-05-10 17:00', 100, 2);
INSERT INTO CAIXA (ID, TERMINAL, IDSESSAO, DATA, HORA) VALUES (1, 1, 11, '2024-05-10', '08:05');
INSERT INTO CAIXA (ID, TERMINAL, IDSESSAO, DATA, HORA) VALUES (2, 2, 21, '2024-05-10', '17:30');
INSERT INTO CAIXA (ID, TERMINAL, IDSESSAO, DATA, HORA) VALUES (3, 1, 12, '2024-05-10', '09:00');
INSERT INTO VENDAS (ID, TERMINAL, IDSESSAO, TOTAL) VALUES (1, 1, 11, 10);
INSERT INTO VENDAS (ID, TERMINAL, IDSESSAO, TOTAL) VALUES (2, 2, 21, 20);
INSERT INTO VENDAS (ID, TERMINAL, IDSESSAO, TOTAL) VALUES (3, 1, 12, 30);
)";

// The program under test; killed if a test ends while it still runs.
struct Program : QProcess {
    ~Program() override {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }
};

// Empty when the program ended by itself with exit code 0; otherwise how it ended and what it
// wrote to its error output. In the sanitizer build a report in the program (a leak at exit, a
// bad memory access, undefined behaviour) ends it with another exit code and is shown here.
QString endFailure(QProcess& program) {
    if (program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit &&
        program.exitCode() == 0)
        return QString();
    return QStringLiteral("the program %1 with exit code %2; its error output:\n%3")
        .arg(program.state() != QProcess::NotRunning        ? "still runs"
             : program.exitStatus() == QProcess::NormalExit ? "ended"
                                                            : "crashed")
        .arg(program.exitCode())
        .arg(QString::fromLocal8Bit(program.readAllStandardError()));
}

} // namespace

class tst_VostraloBinary : public QObject {
    Q_OBJECT
private slots:
    void passwordAccepted_data();
    void passwordAccepted();
    void connectionFails_data();
    void connectionFails();
    void endSignal_data();
    void endSignal();
    void mergesTheDay();

private:
    // The program to run and, when given, its settings file: a copy of the built program in the
    // folder, or the program named by the environment. Empty on failure.
    QString install(QTemporaryDir& dir, const QString& ini);
    // A fresh shop database on the server with that password, and the program with settings
    // that point at it (with the prefix in front of the path). The database's path goes to
    // *path when asked for.
    QString installOn(QTemporaryDir& dir, const QString& server, const QString& pathPrefix = {},
                      QString* path = nullptr);
    // Where the program under test reads its settings.
    QString settingsPath(const QTemporaryDir& dir) const;
    void start(QProcess& program, const QString& executable);
};

QString tst_VostraloBinary::settingsPath(const QTemporaryDir& dir) const {
    const QString given = qEnvironmentVariable("VOSTRALO_TEST_PROGRAM");
    return given.isEmpty() ? dir.path() + "/quibrel.ini"
                           : qEnvironmentVariable("VOSTRALO_TEST_SETTINGS");
}

QString tst_VostraloBinary::install(QTemporaryDir& dir, const QString& ini) {
    QString exe = qEnvironmentVariable("VOSTRALO_TEST_PROGRAM");
    const QString settings = settingsPath(dir);
    if (exe.isEmpty()) {
        exe = dir.path() + "/Vostralo";
        if (!QFile::copy(QStringLiteral(VOSTRALO_BINARY), exe))
            return QString();
    } else if (settings.isEmpty()) {
        qWarning("VOSTRALO_TEST_PROGRAM is set without VOSTRALO_TEST_SETTINGS");
        return QString();
    } else if (QFile::exists(settings) && !QFile::remove(settings)) {
        return QString();
    }
    if (!ini.isNull()) {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(ini.toUtf8());
    }
    return exe;
}

QString tst_VostraloBinary::installOn(QTemporaryDir& dir, const QString& server,
                                      const QString& pathPrefix, QString* path) {
    const QString database = TestServer::CreateShopDatabase("binary", server);
    if (path)
        *path = database;
    return install(dir, QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2%3\n")
                            .arg(TestServer::Host(server), pathPrefix, database));
}

void tst_VostraloBinary::start(QProcess& program, const QString& executable) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LANG", "pt_BR.UTF-8");
    env.remove("LC_ALL");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QDir::tempPath()); // the working directory plays no part
    program.start(executable, {});
    QVERIFY(program.waitForStarted());
}

void tst_VostraloBinary::passwordAccepted_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("first password") << "quince";
    QTest::newRow("second password, no message") << "bluefinch";
}

void tst_VostraloBinary::passwordAccepted() {
    QFETCH(QString, server);
    QTemporaryDir dir;
    const QString exe = installOn(dir, server);
    QVERIFY(!exe.isEmpty());
    Program program;
    start(program, exe);
    const QString window = waitForWindow(kWindowTitle);
    QVERIFY2(!window.isEmpty(),
             qPrintable("the main window did not appear; " + endFailure(program)));
    // The program connects as its window shows, so a box about the connection comes with the
    // window; the short look covers one drawn just after it. A slow machine can only make it
    // miss such a box, never fail a sound program.
    QTest::qWait(300);
    QVERIFY2(!windowExists(kBoxTitle), "a message box appeared");
    QCOMPARE(program.state(), QProcess::Running);
    // One click on the close box ends the program with exit code 0.
    run(QStringLiteral(VOSTRALO_XCLOSE), {window});
    program.waitForFinished(60000); // ends by itself; the bound is only against a hang
    const QString failure = endFailure(program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_VostraloBinary::connectionFails_data() {
    QTest::addColumn<QString>("server"); // empty: no settings file at all
    QTest::addColumn<bool>("serverInPath");
    QTest::newRow("both passwords rejected") << "sem-acesso" << false;
    QTest::newRow("server in front of the path") << "quince" << true;
    QTest::newRow("no settings file") << "" << false;
}

void tst_VostraloBinary::connectionFails() {
    QFETCH(QString, server);
    QFETCH(bool, serverInPath);
    QTemporaryDir dir;
    const QString exe = server.isEmpty() ? install(dir, QString())
                                         : installOn(dir, server, serverInPath ? "localhost:" : "");
    QVERIFY(!exe.isEmpty());
    Program program;
    start(program, exe);
    const QString box = waitForWindow(kBoxTitle, 60000);
    QVERIFY2(!box.isEmpty(),
             qPrintable(QStringLiteral("no failure message; program %1, exit %2, windows: %3, "
                                       "output: %4")
                            .arg(program.state() == QProcess::Running ? "running" : "ended")
                            .arg(program.exitCode())
                            .arg(run("xdotool", {"search", "--onlyvisible", "--name", "."}))
                            .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
    QCOMPARE(program.state(), QProcess::Running); // waits for the user
    run("xdotool", {"windowfocus", "--sync", box});
    run("xdotool", {"key", "Return"});
    program.waitForFinished(60000); // ends by itself; the bound is only against a hang
    const QString failure = endFailure(program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (server.isEmpty()) // the settings file is read, never made
        QVERIFY(!QFile::exists(settingsPath(dir)));
}

void tst_VostraloBinary::endSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("server");
    QTest::newRow("SIGTERM, connected") << int(SIGTERM) << "quince";
    QTest::newRow("SIGINT (Ctrl+C), connected") << int(SIGINT) << "quince";
    QTest::newRow("SIGTERM, failure message shown") << int(SIGTERM) << "sem-acesso";
    QTest::newRow("SIGHUP, failure message shown") << int(SIGHUP) << "sem-acesso";
}

void tst_VostraloBinary::endSignal() {
    // Asked to end from outside, the program closes its windows and ends as after the close
    // box: exit code 0, no crash, also after the database client library attached (it puts
    // handlers of its own in place) and while a message waits for the user.
    QFETCH(int, signal);
    QFETCH(QString, server);
    QTemporaryDir dir;
    const QString exe = installOn(dir, server);
    QVERIFY(!exe.isEmpty());
    Program program;
    start(program, exe);
    const bool connects = server == "quince";
    QVERIFY2(!waitForWindow(connects ? kWindowTitle : kBoxTitle, 60000).isEmpty(),
             qPrintable("the window did not appear; " + endFailure(program)));
    ::kill(static_cast<pid_t>(program.processId()), signal);
    program.waitForFinished(60000); // ends by itself; the bound is only against a hang
    const QString failure = endFailure(program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_VostraloBinary::mergesTheDay() {
    // A whole run with the keyboard alone: the first operator by name is chosen at start, the
    // date and the opening change are typed, the button is pressed, the confirmation accepted;
    // the program then ends by itself, and the day's sessions are one on the terminal 999.
    QTemporaryDir dir;
    QString path;
    const QString exe = installOn(dir, "quince", {}, &path);
    QVERIFY(!exe.isEmpty());
    TestSession db(path);
    db.script(QString::fromLatin1(kShop));
    Program program;
    start(program, exe);
    const QString window = waitForWindow(kWindowTitle, 60000);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    run("xdotool", {"windowfocus", "--sync", window});
    run("xdotool", {"key", "--delay", "50", "Tab", "Home"}); // from the picker to the date
    run("xdotool", {"type", "--delay", "50", "10052024"});
    run("xdotool", {"key", "Tab"}); // entering the opening change selects the whole amount
    run("xdotool", {"type", "--delay", "50", "150,5"});
    run("xdotool", {"key", "--delay", "50", "Tab", "space"});
    const QString box = waitForWindow(kBoxTitle, 60000);
    QVERIFY2(!box.isEmpty(), "no message after the merge");
    const QStringList sessions =
        db.rows("SELECT TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO, TROCOINICIAL, OPERADOR "
                "FROM SESSAOCAIXA ORDER BY TERMINAL, IDSESSAO");
    run("xdotool", {"windowfocus", "--sync", box});
    run("xdotool", {"key", "Return"});
    QCOMPARE(sessions,
             (QStringList{"1|12|2024-05-10T09:00:00.000|2024-05-10T17:00:00.000|100.00|2",
                          "999|10041|2024-05-10T08:05:00.000|2024-05-10T17:30:00.000|150.50|1"}));
    QCOMPARE(db.rows("SELECT ID, TERMINAL, IDSESSAO FROM CAIXA ORDER BY ID"),
             (QStringList{"1|999|10041", "2|999|10041", "3|1|12"}));
    QCOMPARE(db.rows("SELECT ID, TERMINAL, IDSESSAO FROM VENDAS ORDER BY ID"),
             (QStringList{"1|999|10041", "2|999|10041", "3|1|12"}));
    // After a merge the window closes: the program ends without being asked.
    program.waitForFinished(60000); // ends by itself; the bound is only against a hang
    const QString failure = endFailure(program);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(tst_VostraloBinary)
#include "tst_VostraloBinary.moc"
