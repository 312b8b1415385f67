// Why a connection attempt failed, read from the real client library and the run's servers.
#include "db/ConnectionFailure.h"
#include "db/ConnectionStartup.h"
#include "firebird/IB_Client.h"
#include "firebird/TIB_Connection.h"
#include "support/TestServer.h"

#include <QtTest>

using Kind = ConnectionFailure::Kind;
Q_DECLARE_METATYPE(ConnectionFailure::Kind)

class tst_ConnectionFailure : public QObject {
    Q_OBJECT
private slots:
    // First: the client library is still unloaded in this process.
    void clientLibraryMissing();
    void failures_data();
    void failures();
};

void tst_ConnectionFailure::clientLibraryMissing() {
    // The name is replaced for the whole process, so every attempt below fails at loading the
    // client library before any server is contacted.
    IB_Client::Instance().SetLibraryNames({"libnaoexiste-fbclient.so.9"});
    QList<ConnectionFailure> failures;
    TIB_Connection connection;
    // Connect appends one ConnectionFailure per failed attempt to the list, in the order the
    // attempts were made.
    const bool connected =
        ConnectionStartup::Connect(connection, {TestServer::Host("quince"), "/x.fdb"}, &failures);
    // The default names come back before any check, because a failing QVERIFY or QCOMPARE returns
    // from the slot and would leave the unloadable name in place for the later slots.
    IB_Client::Instance().SetLibraryNames(IB_Client::DefaultLibraryNames());
    QVERIFY(!connected);
    // Two entries: the first password and then the second are tried, and both stop at the same
    // missing library.
    QCOMPARE(failures.size(), 2);
    for (const ConnectionFailure& f : failures) {
        QCOMPARE(f.GetKind(), Kind::ClientLibraryMissing);
        QCOMPARE(f.Message(), QString::fromUtf8(IB_Client::NotInstalledMessage()));
        QVERIFY(f.Reason().contains("libfbclient"));
    }
    // The order of the list follows the order of the attempts: quince first, then bluefinch.
    QCOMPARE(failures[0].Password(), QStringLiteral("quince"));
    QCOMPARE(failures[1].Password(), QStringLiteral("bluefinch"));
}

void tst_ConnectionFailure::failures_data() {
    QTest::addColumn<QString>("server");    // a password, or "closed": nothing listens there
    QTest::addColumn<QString>("database");  // "<new>" a fresh shop database, "<missing>" none
    QTest::addColumn<QList<Kind>>("kinds"); // empty: connected at the first or second attempt
    QTest::newRow("first password") << "quince"
                                    << "<new>" << QList<Kind>{};
    // The server holding bluefinch refuses the first attempt's password, and the second attempt
    // connects, so exactly one failure is recorded.
    QTest::newRow("second password") << "bluefinch"
                                     << "<new>" << QList<Kind>{Kind::PasswordRefused};
    QTest::newRow("password refused")
        << "sem-acesso"
        << "<new>" << QList<Kind>{Kind::PasswordRefused, Kind::PasswordRefused};
    // The server checks the password before it opens the file: the attempt with the password
    // this server does not have is refused for that.
    QTest::newRow("database file missing")
        << "quince"
        << "<missing>" << QList<Kind>{Kind::DatabaseRefused, Kind::PasswordRefused};
    // "<text>" is a file of 16384 'x' bytes, so the server finds a file but not a database in it;
    // the expected kinds match the missing-file row.
    QTest::newRow("not a database file")
        << "quince"
        << "<text>" << QList<Kind>{Kind::DatabaseRefused, Kind::PasswordRefused};
    // On this server the first attempt's password is wrong and is refused before the file is
    // looked at; only the second attempt gets as far as the missing file.
    QTest::newRow("database file missing, second password")
        << "bluefinch"
        << "<missing>" << QList<Kind>{Kind::PasswordRefused, Kind::DatabaseRefused};
    QTest::newRow("server not reached")
        << "closed"
        << "<missing>" << QList<Kind>{Kind::ServerNotReached, Kind::ServerNotReached};
    // The "localhost:" prefix stays in front of the created file's path, so the path itself names
    // a server and both attempts are refused on the path, as in tst_IB_Pure's checkPath rows.
    QTest::newRow("server in front of the path")
        << "quince"
        << "localhost:<new>" << QList<Kind>{Kind::PathRefused, Kind::PathRefused};
}

void tst_ConnectionFailure::failures() {
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QList<Kind>, kinds);
    QString host;
    QString password = server;
    // "closed" is not a password, so the host is an address with nothing behind it and the
    // password falls back to quince.
    if (server == "closed") {
        host = QStringLiteral("127.0.0.1/1"); // nothing listens on port 1
        password = "quince";
    } else {
        // The row's password selects which of the run's servers the host belongs to.
        host = TestServer::Host(server);
    }
    QString path;
    // This uses contains rather than equality, so that "localhost:<new>" also creates a database
    // and keeps its prefix.
    if (database.contains("<new>")) {
        path =
            QString(database).replace("<new>", TestServer::CreateShopDatabase("failure", password));
    } else if (database == "<text>") {
        path = TestServer::NewDatabasePath("failure-text");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16384, 'x'));
        file.close();
        // Read and write for others lets a server process running as another user open the file,
        // so the refusal comes from its contents.
        file.setPermissions(file.permissions() | QFile::ReadOther | QFile::WriteOther);
    } else {
        // Only a path is reserved; no file is written, so the server finds nothing there.
        path = TestServer::NewDatabasePath("failure-missing");
    }
    QList<ConnectionFailure> failures;
    TIB_Connection connection;
    const bool connected = ConnectionStartup::Connect(connection, {host, path}, &failures);
    // Zero or one failure means an attempt succeeded; two means both attempts failed.
    QCOMPARE(connected, kinds.size() < 2);
    QList<Kind> got;
    for (const ConnectionFailure& f : failures) {
        got << f.GetKind();
        QVERIFY(!f.Message().isEmpty());
        QVERIFY(!f.Reason().isEmpty());
    }
    // The kinds are compared as an ordered list, so the order of the attempts matters as well as
    // which kinds occur.
    QCOMPARE(got, kinds);
}

QTEST_GUILESS_MAIN(tst_ConnectionFailure)
#include "tst_ConnectionFailure.moc"
