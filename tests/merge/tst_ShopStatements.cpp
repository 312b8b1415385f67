// Every statement text the program can send to the shop database, for the window and the
// command line alike: none needs a server later than Firebird 2.1 unless it is sent only to a
// server that has what it names, and every one is taken by a real server.
#include "LaterSyntax.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/DaySessions.h"
#include "merge/MergeCheck.h"
#include "merge/MergeStatement.h"
#include "merge/OperatorList.h"
#include "merge/ServerSupport.h"
#include "merge/ServerVersion.h"
#include "merge/ShopCheck.h"
#include "merge/ShopContract.h"
#include "support/TestServer.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Every statement, as a server of that version receives it.
QStringList statementsFor(const ServerVersion& version) {
    return QStringList{MergeStatement::Text(),
                       OperatorList::SqlLines().join('\n'),
                       OperatorList::CodeSql(),
                       ServerVersion::Statement(),
                       ShopContract::GeneratorValue(),
                       ShopContract::DatabasePathStatement(),
                       ShopContract::SessionCountStatement()} +
           MergeCheck::Statements() + DaySessions::Statements() + ShopCheck::Statements(version);
}

} // namespace

class tst_ShopStatements : public QObject {
    Q_OBJECT
private slots:
    void nothingLaterThan21();
    void guardedByVersion();
    void everyStatementIsListed();
    void serverTakesEveryStatement();
    void serverVersionRead();
    void releases_data();
    void releases();
    void releasesInReadme();
};

void tst_ShopStatements::nothingLaterThan21() {
    const QStringList statements = statementsFor(ServerVersion::Of(2, 1));
    QVERIFY(statements.size() > 20);
    for (const QString& sql : statements) {
        const QStringList later = LaterSyntax::In(sql);
        QVERIFY2(later.isEmpty(), qPrintable(later.join(", ") + " in:\n" + sql));
    }
    // The check itself finds what it looks for.
    QCOMPARE(
        LaterSyntax::In("SELECT 1 FROM SESSAOCAIXA WHERE RDB$RECORD_VERSION = CURRENT_TRANSACTION"),
        QStringList{"RDB$RECORD_VERSION (Firebird 3.0)"});
    QCOMPARE(LaterSyntax::In("SELECT 'OFFSET' FROM RDB$DATABASE"), QStringList{});
}

void tst_ShopStatements::guardedByVersion() {
    // The identity columns are read from the servers that have them, and only there.
    const auto identity = [](const ServerVersion& v) {
        return ShopCheck::Statements(v).join('\n').contains("RDB$IDENTITY_TYPE");
    };
    QVERIFY(!identity(ServerVersion::Of(2, 1)));
    QVERIFY(!identity(ServerVersion::Of(2, 5)));
    QVERIFY(identity(ServerVersion::Of(3, 0)));
    QVERIFY(identity(ServerVersion::Of(4, 0)));
    ServerVersion v;
    QVERIFY(ServerVersion::Parse("2.5.9", &v) && v.major == 2 && v.minor == 5);
    QVERIFY(ServerVersion::Parse("4.0.5", &v) && v.AtLeast(3, 0) && !v.AtLeast(4, 1));
    QVERIFY(!ServerVersion::Parse("WI-V4.0", &v));
}

void tst_ShopStatements::everyStatementIsListed() {
    // A statement the program sends goes through SetSQL with a text from one of these; a new one
    // must join the list above.
    const QStringList allowed{"MergeStatement::Lines()",
                              "OperatorList::SqlLines()",
                              "OperatorList::CodeSql()",
                              "Statement()",
                              "statement(kGenerator)",
                              "statement(kDaySessions)",
                              "statement(kLeftUnder)",
                              "statement(kNewSessions)",
                              "statement(kRowsAtMergedKeys, ShopContract::RowTables()[t])",
                              "SessionsStatement(one)",
                              "TimesStatement(one)",
                              "sql",
                              "ShopContract::GeneratorValue()",
                              "ShopContract::DatabasePathStatement()",
                              "ShopContract::SessionCountStatement()"};
    static const QRegularExpression call(QStringLiteral("\\bSetSQL\\((.*?)\\);"));
    QDirIterator files(QStringLiteral(VOSTRALO_SOURCE_DIR "/src"), {"*.cpp"}, QDir::Files,
                       QDirIterator::Subdirectories);
    int calls = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains("/src/firebird/"))
            continue; // the layer itself
        // The merge journal's and the undo's statements are built from the system tables'
        // description of the shop's tables: tst_MergeUndo collects them as sent and checks them.
        static const QStringList built{"/src/merge/MergeJournal.cpp", "/src/merge/MergeUndo.cpp",
                                       "/src/merge/UndoBatch.cpp", "/src/merge/RowIdentity.cpp"};
        if (std::any_of(built.cbegin(), built.cend(),
                        [&](const QString& b) { return path.endsWith(b); }))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Whitespace as one blank: a call may be broken over lines.
        const QString text = QString::fromUtf8(file.readAll()).simplified();
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QString argument = it.next().captured(1);
            ++calls;
            QVERIFY2(allowed.contains(argument),
                     qPrintable(path + ": SetSQL(" + argument + ") is not in the list"));
        }
        // ShopCheck's helper runs only its own statements.
        if (path.endsWith("ShopCheck.cpp")) {
            const auto count = [&](const QString& what) { return text.count(what); };
            QCOMPARE(count("rows(connection, transaction, statement("),
                     count("rows(connection, transaction,"));
            QVERIFY(count("rows(connection, transaction,") >= 8);
        }
    }
    QVERIFY(calls >= 10);
}

void tst_ShopStatements::serverTakesEveryStatement() {
    // Prepared on the run's server: each text is a statement the server accepts.
    const QString path = TestServer::CreateShopDatabase("statements");
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    transaction.StartTransaction();
    for (const QString& sql :
         statementsFor(ServerVersion::Of(2, 1)) + ShopCheck::Statements(ServerVersion::Of(3, 0))) {
        TIB_Query query;
        query.SetIB_Connection(&connection);
        query.SetIB_Transaction(&transaction);
        query.SetSQL(sql);
        try {
            query.Prepare();
        } catch (const EIB_Error& e) {
            QFAIL(qPrintable(e.Message() + "\n" + sql));
        }
    }
    transaction.Rollback();
}

void tst_ShopStatements::serverVersionRead() {
    const QString path = TestServer::CreateShopDatabase("version");
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    transaction.StartTransaction();
    const ServerVersion version = ServerVersion::Read(transaction);
    transaction.Rollback();
    QVERIFY2(version.AtLeast(3, 0),
             qPrintable(QString("%1.%2").arg(version.major).arg(version.minor)));
}

QTEST_GUILESS_MAIN(tst_ShopStatements)
void tst_ShopStatements::releases_data() {
    QTest::addColumn<QString>("server");  // as the server says it
    QTest::addColumn<QString>("release"); // the known release it belongs to, or none
    QTest::addColumn<int>("basis");
    using B = ServerSupport::Basis;
    QTest::newRow("2.0: no version said") << ""
                                          << "" << int(B::Older);
    QTest::newRow("2.1") << "2.1.7"
                         << "2.1" << int(B::Documented);
    QTest::newRow("2.5") << "2.5.9"
                         << "2.5" << int(B::Documented);
    QTest::newRow("3.0") << "3.0.11"
                         << "3.0" << int(B::Tested);
    QTest::newRow("3.1, not yet known") << "3.1.0"
                                        << "3.0" << int(B::Tested);
    QTest::newRow("4.0") << "4.0.5"
                         << "4.0" << int(B::Tested);
    QTest::newRow("5.0") << "5.0.1"
                         << "5.0" << int(B::Documented);
    QTest::newRow("6.0") << "6.0.0"
                         << "" << int(B::Newer);
}

void tst_ShopStatements::releases() {
    QFETCH(QString, server);
    QFETCH(QString, release);
    QFETCH(int, basis);
    ServerVersion version; // 2.0 unless the server says
    if (!server.isEmpty())
        QVERIFY(ServerVersion::Parse(server, &version));
    const ServerSupport::Release found = ServerSupport::For(version);
    QCOMPARE(int(found.basis), basis);
    if (!release.isEmpty())
        QCOMPARE(QStringLiteral("%1.%2").arg(found.major).arg(found.minor), release);
    QVERIFY(!found.note.isEmpty());
}

void tst_ShopStatements::releasesInReadme() {
    // The README's table of Firebird releases says what the program knows: a line per release,
    // "tested" where the test suite runs on it and nowhere else.
    QFile file(QStringLiteral(VOSTRALO_SOURCE_DIR "/README.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const ServerSupport::Release& r : ServerSupport::Releases()) {
        const QString start = QStringLiteral("| %1.%2 |").arg(r.major).arg(r.minor);
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&](const QString& l) { return l.startsWith(start); });
        QVERIFY2(line != lines.cend(), qPrintable(start));
        QCOMPARE(line->contains("tested"), r.basis == ServerSupport::Basis::Tested);
    }
}

#include "tst_ShopStatements.moc"
