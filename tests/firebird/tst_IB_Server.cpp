// The database layer against the real private Firebird servers of the test run.
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_DataSource.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "support/TestServer.h"
#include "support/TestSession.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

using Session = TestSession;

// Runs the action and returns the message of the EIB_Error it throws, or the fixed text "<no
// error>" if it returns normally. Any other exception type passes through to the caller. Comparing
// the result with an expected message therefore fails with a readable value when nothing was
// thrown, instead of aborting the test.
QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EIB_Error& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// Qt Test runs each private slot as one test. A slot that has a matching _data slot runs once for
// each row that slot adds, and reads that row's columns with QFETCH.
class tst_IB_Server : public QObject {
    Q_OBJECT
private slots:
    void passwords_data();
    void passwords();
    void unreachablePort();
    void pathRefusedBeforeContact();
    void settingsRefusedWhileConnected();
    void updateConflictFailsAtOnce();
    void readCommittedSeesCommittedChange();
    void startTwiceIsAnError();
    void destroyedTransactionRollsBack();
    void teardownInAnyOrder_data();
    void teardownInAnyOrder();
    void queryMovedToAnotherTransaction();
    void everyType_data();
    void everyType();
    void largeBlobs();
    void currencyParameter_data();
    void currencyParameter();
    void dateParameterDropsTime();
    void executeBlockBodyKeepsItsVariables();
    void openFetchesOnlyTheFirstRow();
    void navigation();
    void emptyResult();
    void missingNames();
    void serverErrorMessage();
    void userExceptionMessage();
    void longUserExceptionIsCut();
    void latin1Text();
    void closeEndsOpenWork();
    void dataSourceFollowsQuery();
};

// Each row gives the server whose database is created and addressed, the password sent, and
// whether Connect must succeed. Both failing rows send a password that another row shows to work
// on a different server, so a refusal comes from the password check for that server and not from
// an unknown password.
void tst_IB_Server::passwords_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connects");
    QTest::newRow("first password, right") << "quince"
                                           << "quince" << true;
    QTest::newRow("first password, wrong") << "bluefinch"
                                           << "quince" << false;
    QTest::newRow("second password, right") << "bluefinch"
                                            << "bluefinch" << true;
    QTest::newRow("neither") << "sem-acesso"
                             << "bluefinch" << false;
}

// On success, Close must clear Connected. On a refusal, the error must be flagged as coming from
// the server and the connection must stay unconnected. If Connect succeeds where connects is
// false, QVERIFY(connects) fails before Close runs.
void tst_IB_Server::passwords() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, connects);
    const QString path = TestServer::CreateShopDatabase("pw", server);
    TIB_Connection c;
    c.SetServer(TestServer::Host(server));
    c.SetPath(path);
    c.SetPassword(password);
    try {
        c.Connect();
        QVERIFY(connects);
        QVERIFY(c.Connected());
        c.Close();
        QVERIFY(!c.Connected());
    } catch (const EIB_Error& e) {
        QVERIFY2(!connects, qPrintable(e.Message()));
        QVERIFY(e.FromServer());
        QVERIFY(!c.Connected());
    }
}

// Port 1 is given after the slash in the server string. The test expects even a failure to reach
// the host to come back as a server-flagged error whose message starts with the "ISC ERROR CODE:"
// prefix, and the connection to stay closed.
void tst_IB_Server::unreachablePort() {
    TIB_Connection c;
    c.SetServer("127.0.0.1/1");
    c.SetPath("/tmp/none.fdb");
    c.SetPassword("quince");
    try {
        c.Connect();
        QFAIL("connected to a closed port");
    } catch (const EIB_Error& e) {
        QVERIFY(e.FromServer());
        QVERIFY(e.Message().startsWith("ISC ERROR CODE:"));
    }
    QVERIFY(!c.Connected());
}

void tst_IB_Server::pathRefusedBeforeContact() {
    // A server that exists and would answer: the refusal must come before any contact.
    TIB_Connection c;
    c.SetServer(TestServer::Host("quince"));
    // The path carries its own "localhost:" host prefix on top of the server set above. The test
    // expects TIB_Connection to reject that form itself with a fixed message.
    c.SetPath("localhost:" + TestServer::NewDatabasePath("refused"));
    c.SetPassword("quince");
    // If Connect went through, messageOf returns "<no error>" and the comparison fails, so the
    // test does not stop on an uncaught exception.
    QCOMPARE(messageOf([&] { c.Connect(); }), QStringLiteral("Caminho de conexão inválido"));
    QVERIFY(!c.Connected());
}

void tst_IB_Server::settingsRefusedWhileConnected() {
    // The setters below throw while connected, so the Session constructor leaves the connection
    // open.
    Session s(TestServer::CreateShopDatabase("settings"));
    QVERIFY_THROWS_EXCEPTION(EIB_Error, s.connection.SetServer("other"));
    QVERIFY_THROWS_EXCEPTION(EIB_Error, s.connection.SetPath("/other.fdb"));
    QVERIFY_THROWS_EXCEPTION(EIB_Error, s.connection.SetPassword("other"));
    s.connection.SetPassword("quince"); // the same value is no change
    // After Close the same setter accepts a new value. Connect is not called again, so the changed
    // password is never sent.
    s.connection.Close();
    s.connection.SetPassword("other");
}

// Two sessions open the same database. Session a holds an uncommitted update of row 1. Session b's
// transaction, with its default settings, must fail at once with an update conflict rather than
// wait for a to finish.
void tst_IB_Server::updateConflictFailsAtOnce() {
    const QString path = TestServer::CreateShopDatabase("conflict");
    Session a(path), b(path);
    // exec commits on its own, as readCommittedSeesCommittedChange relies on, so the row is
    // visible to b.
    a.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");

    TIB_Transaction ta;
    ta.SetIB_Connection(&a.connection);
    ta.StartTransaction();
    TIB_Query ua;
    ua.SetIB_Connection(&a.connection);
    ua.SetIB_Transaction(&ta);
    ua.SetSQL("UPDATE FUNCIONARIOS SET NOME = 'BIA' WHERE CODIGO = 1");
    ua.ExecSQL(); // not committed

    TIB_Transaction tb; // read committed, record version, no wait: the defaults
    tb.SetIB_Connection(&b.connection);
    TIB_Query ub;
    ub.SetIB_Connection(&b.connection);
    ub.SetIB_Transaction(&tb);
    ub.SetSQL("UPDATE FUNCIONARIOS SET NOME = 'CAIO' WHERE CODIGO = 1");
    tb.StartTransaction();
    try {
        ub.ExecSQL(); // would block for ever with a waiting transaction
        QFAIL("the conflicting update went through");
    } catch (const EIB_Error& e) {
        QVERIFY(e.FromServer());
        QVERIFY2(e.Message().contains("conflict"), qPrintable(e.Message()));
    }
    // b is rolled back before a commits. Afterwards b reads a's value, so only the first update
    // survives the conflict.
    tb.Rollback();
    ta.Commit();
    QCOMPARE(b.value("SELECT NOME FROM FUNCIONARIOS WHERE CODIGO = 1").toString(), "BIA");
}

// b's transaction stays started across both Opens. The second Open sees the change a committed in
// between, which is what read-committed isolation gives. A snapshot transaction would still read
// the old name.
void tst_IB_Server::readCommittedSeesCommittedChange() {
    const QString path = TestServer::CreateShopDatabase("readcommitted");
    Session a(path), b(path);
    a.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
    TIB_Transaction tb;
    tb.SetIB_Connection(&b.connection);
    tb.StartTransaction();
    TIB_Query read;
    read.SetIB_Connection(&b.connection);
    read.SetIB_Transaction(&tb);
    read.SetSQL("SELECT NOME FROM FUNCIONARIOS WHERE CODIGO = 1");
    read.Open();
    QCOMPARE(read.FieldByName("NOME").AsString(), "ANA");
    read.Close();
    a.exec("UPDATE FUNCIONARIOS SET NOME = 'BIA' WHERE CODIGO = 1"); // auto-committed
    read.Open();                                                     // same transaction
    QCOMPARE(read.FieldByName("NOME").AsString(), "BIA");
    tb.Commit();
}

// Checks the transaction's states: StartTransaction on a started transaction throws, and Commit on
// a transaction that is not started throws. Started is cleared by both Commit and Rollback, and
// the same object can be started again after Commit.
void tst_IB_Server::startTwiceIsAnError() {
    Session s(TestServer::CreateShopDatabase("starttwice"));
    TIB_Transaction t;
    t.SetIB_Connection(&s.connection);
    t.StartTransaction();
    QVERIFY(t.Started());
    QVERIFY_THROWS_EXCEPTION(EIB_Error, t.StartTransaction());
    t.Commit();
    QVERIFY(!t.Started());
    QVERIFY_THROWS_EXCEPTION(EIB_Error, t.Commit());
    t.StartTransaction();
    t.Rollback();
    QVERIFY(!t.Started());
}

// The inner block ends with the insert uncommitted, and q is destroyed before t because it was
// declared later. A fresh session then counts 0 rows, so destroying a started transaction must not
// commit its work.
void tst_IB_Server::destroyedTransactionRollsBack() {
    const QString path = TestServer::CreateShopDatabase("destroyed");
    Session s(path);
    {
        TIB_Transaction t;
        t.SetIB_Connection(&s.connection);
        TIB_Query q;
        q.SetIB_Connection(&s.connection);
        q.SetIB_Transaction(&t);
        q.SetSQL("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (7, 'SETE')");
        t.StartTransaction();
        q.ExecSQL();
    }
    Session other(path);
    QCOMPARE(other.value("SELECT COUNT(*) FROM FUNCIONARIOS").toInt(), 0);
}

// The connection, a started transaction, a statement in it and a select with an open cursor,
// destroyed in every order: nothing is written, nothing dangles (the sanitizer build checks the
// last part), and the server keeps no lock of theirs.
void tst_IB_Server::teardownInAnyOrder_data() {
    QTest::addColumn<QString>("order"); // C connection, T transaction, W writer, R reader
    // The letters start in ascending order (C < R < T < W). From there, next_permutation visits
    // all 24 orders before it returns false. An unsorted start would skip every order that sorts
    // before it.
    QString order = QStringLiteral("CRTW");
    do {
        QTest::newRow(qPrintable(order)) << order;
    } while (std::next_permutation(order.begin(), order.end()));
}

void tst_IB_Server::teardownInAnyOrder() {
    QFETCH(QString, order);
    const QString path = TestServer::CreateShopDatabase("teardown");
    {
        Session setup(path);
        setup.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
        setup.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BIA')");
    }
    // Each object is held in a unique_ptr so that the loop below can destroy it at the point the
    // order string picks.
    auto connection = std::make_unique<TIB_Connection>();
    TestServer::Point(*connection, path);
    connection->Connect();
    auto transaction = std::make_unique<TIB_Transaction>();
    transaction->SetIB_Connection(connection.get());
    auto writer = std::make_unique<TIB_Query>();
    writer->SetIB_Connection(connection.get());
    writer->SetIB_Transaction(transaction.get());
    writer->SetSQL("UPDATE FUNCIONARIOS SET NOME = 'MUDOU' WHERE CODIGO = 1");
    auto reader = std::make_unique<TIB_Query>();
    reader->SetIB_Connection(connection.get());
    reader->SetIB_Transaction(transaction.get());
    reader->SetSQL("SELECT CODIGO FROM FUNCIONARIOS ORDER BY CODIGO");
    // The update stays uncommitted. The reader holds its cursor open because Open fetched only the
    // first of the two rows.
    transaction->StartTransaction();
    writer->ExecSQL();
    reader->Open();
    QCOMPARE(reader->FetchedRows(), 1); // the cursor stays open on the server
    // Each order contains each letter once, so all four objects are destroyed by the end of the
    // loop. Any letter other than C, T or W resets the reader.
    for (const QChar c : order) {
        if (c == QLatin1Char('C'))
            connection.reset();
        else if (c == QLatin1Char('T'))
            transaction.reset();
        else if (c == QLatin1Char('W'))
            writer.reset();
        else
            reader.reset();
    }
    Session other(path);
    // Both names are unchanged, so the uncommitted update was discarded whichever object went
    // first.
    QCOMPARE(other.rows("SELECT NOME FROM FUNCIONARIOS ORDER BY CODIGO"),
             QStringList({"ANA", "BIA"}));
    // The row is not locked by a transaction left behind.
    other.exec("UPDATE FUNCIONARIOS SET NOME = 'ANA PAULA' WHERE CODIGO = 1");
}

// A select opened in the connection's default transaction, then in a transaction of its own:
// the default transaction must not keep the destroyed statement on its list.
void tst_IB_Server::queryMovedToAnotherTransaction() {
    Session s(TestServer::CreateShopDatabase("moved"));
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
    auto byDefault = std::make_unique<TIB_Transaction>();
    byDefault->SetIB_Connection(&s.connection);
    // q gets no transaction before its first Open, so that Open runs in this default transaction.
    s.connection.SetDefaultTransaction(byDefault.get());
    TIB_Transaction own;
    own.SetIB_Connection(&s.connection);
    {
        TIB_Query q;
        q.SetIB_Connection(&s.connection);
        q.SetSQL("SELECT CODIGO FROM FUNCIONARIOS");
        q.Open();
        // The transaction is switched while the cursor opened in the default transaction is still
        // open. The second Open reads through own, and q is destroyed at the end of the block
        // while assigned to own.
        q.SetIB_Transaction(&own);
        q.Open();
        QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 1);
    }
    byDefault->Commit(); // ends the cursors of its statements: none is left
    byDefault.reset();
    // Destroying the transaction that was set as the default clears the connection's pointer to
    // it.
    QVERIFY(s.connection.DefaultTransaction() == nullptr);
    // Restores the session's own transaction as the default, so that s.value below has a
    // transaction to run in.
    s.connection.SetDefaultTransaction(&s.transaction);
    QCOMPARE(s.value("SELECT COUNT(*) FROM FUNCIONARIOS").toInt(), 1);
}

namespace {
// The on-disk structure's major version: 13 and later are Firebird 4's.
int odsMajor(Session& s) {
    return s.value("SELECT MON$ODS_MAJOR FROM MON$DATABASE").toInt();
}
} // namespace

// Each type the server has: a value stored by the server from a literal reads as the expected
// value; that value, bound back as a parameter, stores the same value (the server compares the
// two rows itself) and reads back the same.
void tst_IB_Server::everyType_data() {
    // type and literal are pasted into the SQL text. expected is the QVariant the field must
    // return, type included. firebird4 marks rows that are skipped on databases older than on-disk
    // structure 13.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("firebird4");
    const auto row = [](const char* name, const char* type, const char* literal,
                        const QVariant& expected, bool firebird4 = false) {
        QTest::newRow(name) << QString::fromUtf8(type) << QString::fromUtf8(literal) << expected
                            << firebird4;
    };
    row("boolean true", "BOOLEAN", "TRUE", true);
    row("boolean false", "BOOLEAN", "FALSE", false);
    // Every integer width is expected back as qlonglong. The extreme literals check that no value
    // is narrowed on the way back.
    row("smallint", "SMALLINT", "-32768", QVariant(qlonglong(-32768)));
    row("integer", "INTEGER", "2147483647", QVariant(qlonglong(2147483647)));
    row("bigint", "BIGINT", "-9223372036854775808",
        QVariant(std::numeric_limits<qlonglong>::min()));
    // Exact numerics come back as strings, so no digit is lost to floating point. For example,
    // 922337203685477.5807 is the largest 64-bit integer, 9223372036854775807, read with scale 4.
    row("numeric(4,1)", "NUMERIC(4,1)", "-3276.8", QStringLiteral("-3276.8"));
    row("numeric(15,2)", "NUMERIC(15,2)", "-1234567890123.45", QStringLiteral("-1234567890123.45"));
    row("numeric(18,4)", "NUMERIC(18,4)", "922337203685477.5807",
        QStringLiteral("922337203685477.5807"));
    // Exact equality with 0.1 requires the double to come back bit for bit.
    row("double", "DOUBLE PRECISION", "0.1", 0.1);
    row("date", "DATE", "'2024-02-29'", QDate(2024, 2, 29));
    row("time", "TIME", "'23:59:58.123'", QTime(23, 59, 58, 123));
    row("timestamp", "TIMESTAMP", "'0001-01-01 00:00:00.001'",
        QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1)));
    // The server pads CHAR(6) to six characters, but the expected value is "ab". The reader must
    // therefore strip the trailing pad.
    row("char", "CHAR(6)", "'ab'", QStringLiteral("ab"));
    row("varchar latin-1", "VARCHAR(20)", "'Conceição'", QStringLiteral("Conceição"));
    // Octet columns come back as QByteArray. The explicit lengths keep the embedded zero bytes in
    // the expected value.
    row("octets", "CHAR(3) CHARACTER SET OCTETS", "x'00FF10'", QByteArray("\x00\xff\x10", 3));
    row("varchar octets", "VARCHAR(4) CHARACTER SET OCTETS", "x'FF00'", QByteArray("\xff\x00", 2));
    row("text blob", "BLOB SUB_TYPE TEXT", "'Unificação'", QStringLiteral("Unificação"));
    row("empty text blob", "BLOB SUB_TYPE TEXT", "''", QString());
    row("binary blob", "BLOB SUB_TYPE BINARY", "x'000102FF'", QByteArray("\x00\x01\x02\xff", 4));
    // This is the smallest INT128, minus two to the power 127, carried as text.
    row("int128", "INT128", "-170141183460469231731687303715884105728",
        QStringLiteral("-170141183460469231731687303715884105728"), true);
    row("numeric(38,4)", "NUMERIC(38,4)", "1234567890123456789012345678901234.5678",
        QStringLiteral("1234567890123456789012345678901234.5678"), true);
    row("decfloat(16)", "DECFLOAT(16)", "1.234567890123456E+300",
        QStringLiteral("1.234567890123456E+300"), true);
    row("decfloat(34)", "DECFLOAT(34)", "-1.234567890123456789012345678901234E-6000",
        QStringLiteral("-1.234567890123456789012345678901234E-6000"), true);
    // Types that carry a time zone come back as text in the server's own notation.
    row("time with time zone", "TIME WITH TIME ZONE", "'10:11:12.3456 America/Sao_Paulo'",
        QStringLiteral("10:11:12.3456 America/Sao_Paulo"), true);
    row("timestamp with time zone", "TIMESTAMP WITH TIME ZONE", "'2024-02-29 23:59:59.9999 -03:00'",
        QStringLiteral("2024-02-29 23:59:59.9999 -03:00"), true);
}

void tst_IB_Server::everyType() {
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    QFETCH(bool, firebird4);
    Session s(TestServer::CreateShopDatabase("types"));
    // Only rows marked firebird4 are skipped, and only when the database's structure version is
    // below 13.
    if (firebird4 && odsMajor(s) < 13)
        QSKIP("a type of Firebird 4 and later");
    s.exec(QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL, V %1)").arg(type));
    s.exec(QStringLiteral("INSERT INTO T (ID, V) VALUES (1, %1)").arg(literal));
    s.exec("INSERT INTO T (ID, V) VALUES (3, NULL)");
    // Each call builds a fresh query, binds the id by name and returns the value of the first
    // fetched row. It closes the query before returning.
    const auto read = [&](int id) {
        TIB_Query q;
        q.SetIB_Connection(&s.connection);
        q.SetSQL("SELECT V FROM T WHERE ID = :ID");
        q.ParamByName("ID").SetAsInteger(id);
        q.Open();
        const QVariant value = q.FieldByName("V").Value();
        q.Close();
        return value;
    };
    const QVariant value = read(1);
    // The type ids are compared first, so a mismatch such as an int where qlonglong is expected is
    // reported even when the values would compare equal.
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
    // A NULL column reads as an invalid QVariant.
    QVERIFY(!read(3).isValid()); // NULL

    TIB_Query insert;
    insert.SetIB_Connection(&s.connection);
    insert.SetSQL("INSERT INTO T (ID, V) VALUES (2, :V)");
    // The value that was read is bound back unchanged, so reading and binding must round-trip
    // every type.
    insert.ParamByName("V").SetValue(value);
    insert.ExecSQL();
    insert.ParamByName("V").SetValue(QVariant());
    insert.ExecSQL(); // NULL binds too
    QCOMPARE(read(2), expected);
    const bool blob = type.startsWith(QLatin1String("BLOB"));
    if (!blob) // the server compares the stored values itself
        QCOMPARE(s.value("SELECT COUNT(*) FROM T A JOIN T B ON A.V = B.V "
                         "WHERE A.ID = 1 AND B.ID = 2")
                     .toInt(),
                 1);
    QCOMPARE(s.value("SELECT COUNT(*) FROM T WHERE ID = 2 AND V IS NULL").toInt(), 1);
}

// Blobs longer than one segment, read and written whole.
void tst_IB_Server::largeBlobs() {
    Session s(TestServer::CreateShopDatabase("blobs"));
    s.exec("CREATE TABLE T (ID INTEGER, B BLOB SUB_TYPE BINARY, C BLOB SUB_TYPE TEXT)");
    // The pattern (i * 7919) % 256 starts at 0 and uses an odd multiplier, so every 256 bytes
    // cover all byte values. For example, i = 1 gives 7919 - 30 * 256 = 239.
    QByteArray bytes(200000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) % 256);
    QString text;
    // The text is 70000 ASCII letters plus three characters at the end, 70003 in all, two of them
    // non-ASCII, so the end of the blob also tests text conversion.
    for (int i = 0; i < 70000; ++i)
        text += QChar(u'a' + i % 26);
    text += QStringLiteral("ção");
    TIB_Query insert;
    insert.SetIB_Connection(&s.connection);
    insert.SetSQL("INSERT INTO T (ID, B, C) VALUES (1, :B, :C)");
    insert.ParamByName("B").SetAsBytes(bytes);
    insert.ParamByName("C").SetAsString(text);
    insert.ExecSQL();
    // The lengths are measured on the server, so a truncated write fails here before the read-back
    // is compared.
    QCOMPARE(s.value("SELECT OCTET_LENGTH(B) FROM T").toInt(), int(bytes.size()));
    QCOMPARE(s.value("SELECT CHAR_LENGTH(C) FROM T").toInt(), int(text.size()));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT B, C FROM T");
    q.Open();
    QCOMPARE(q.FieldByName("B").Value().toByteArray(), bytes);
    QCOMPARE(q.FieldByName("C").Value().toString(), text);
}

void tst_IB_Server::currencyParameter_data() {
    // amount is in ten-thousandths, so 123450 is 12.3450. The stored strings show rounding to two
    // decimals with exact halves going to the even digit: 12.345 becomes 12.34 and 12.355 becomes
    // 12.36. 12.3451 is above the half and becomes 12.35.
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("stored");
    QTest::newRow("12.345") << qint64(123450) << "12.34";
    QTest::newRow("12.355") << qint64(123550) << "12.36";
    QTest::newRow("12.3451") << qint64(123451) << "12.35";
    QTest::newRow("0") << qint64(0) << "0.00";
    QTest::newRow("two decimals") << qint64(9999900) << "999.99";
}

void tst_IB_Server::currencyParameter() {
    QFETCH(qint64, amount);
    QFETCH(QString, stored);
    Session s(TestServer::CreateShopDatabase("currency"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, TROCOINICIAL) VALUES (1, 1, :V)");
    // The lower-case "v" resolves the :V parameter, so parameter lookup ignores case.
    q.BeginUpdate();
    q.ParamByName("v").SetAsCurrency(amount);
    q.EndUpdate();
    q.ExecSQL();
    QCOMPARE(s.value("SELECT TROCOINICIAL FROM SESSAOCAIXA").toString(), stored);
}

void tst_IB_Server::dateParameterDropsTime() {
    Session s(TestServer::CreateShopDatabase("date"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, OPERADOR) "
             "VALUES (1, 1, :D, :O)");
    // The column reads back as a date-time, so the midnight result shows that SetAsDate dropped
    // 17:45:12 from the parameter itself.
    q.ParamByName("D").SetAsDate(QDateTime(QDate(2024, 3, 5), QTime(17, 45, 12)));
    q.ParamByName("O").SetAsInteger(42);
    q.ExecSQL();
    QCOMPARE(s.value("SELECT ABERTURA FROM SESSAOCAIXA").toDateTime(),
             QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    QCOMPARE(s.value("SELECT OPERADOR FROM SESSAOCAIXA").toInt(), 42);
}

void tst_IB_Server::executeBlockBodyKeepsItsVariables() {
    Session s(TestServer::CreateShopDatabase("block"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    // Inside the block body, :IDSESSAO, :DATA and the others refer to the block's own variables,
    // not to client parameters. Only the three names in the header may become parameters, as
    // ParamNames checks.
    q.SetSQL("EXECUTE BLOCK(DATA DATE = :DATA\n"
             "             , OPERADOR INTEGER = :OPERADOR\n"
             "             , TROCOINICIAL NUMERIC(15,2) = :TROCOINICIAL)\n"
             "AS\nDECLARE VARIABLE IDSESSAO INTEGER;\nbegin\n"
             "  IDSESSAO = :OPERADOR * 10;\n"
             "  INSERT INTO SESSAOCAIXA(TERMINAL, IDSESSAO, ABERTURA, TROCOINICIAL, OPERADOR)\n"
             "  VALUES(999, :IDSESSAO, :DATA, :TROCOINICIAL, :OPERADOR);\nend");
    QVERIFY(!q.Prepared());
    q.Prepare();
    QVERIFY(q.Prepared());
    QCOMPARE(q.ParamNames(), (QStringList{"DATA", "OPERADOR", "TROCOINICIAL"}));
    q.BeginUpdate();
    q.ParamByName("DATA").SetAsDate(QDate(2024, 1, 31));
    q.ParamByName("OPERADOR").SetAsInteger(3);
    q.ParamByName("TROCOINICIAL").SetAsCurrency(123450);
    q.EndUpdate();
    q.ExecSQL();
    TIB_Query r;
    r.SetIB_Connection(&s.connection);
    r.SetSQL("SELECT TERMINAL, IDSESSAO, ABERTURA, TROCOINICIAL, OPERADOR FROM SESSAOCAIXA");
    r.Open();
    QCOMPARE(r.FieldByName("TERMINAL").AsInteger(), 999);
    // IDSESSAO is computed in the block as 3 * 10 = 30. TROCOINICIAL is 123450 ten-thousandths,
    // 12.345, which rounds to 12.34.
    QCOMPARE(r.FieldByName("IDSESSAO").AsInteger(), 30);
    QCOMPARE(r.FieldByName("ABERTURA").Value().toDateTime().date(), QDate(2024, 1, 31));
    QCOMPARE(r.FieldByName("TROCOINICIAL").AsString(), "12.34");
    QCOMPARE(r.FieldByName("OPERADOR").AsInteger(), 3);
}

void tst_IB_Server::openFetchesOnlyTheFirstRow() {
    Session s(TestServer::CreateShopDatabase("lazy"));
    // The names are zero-padded to five digits (N00000 to N04999), so ordering by NOME gives the
    // same order as CODIGO.
    s.exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 5000) DO BEGIN "
           "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (:I, 'N' || LPAD(:I, 5, '0')); "
           "I = I + 1; END END");
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME");
    q.Open();
    // ServerFetches counts row fetches from the server. Open makes 1, and Next makes 2. MoveTo(10)
    // fetches rows 2 to 10 one by one, 9 more, giving 11. RowNum is zero-based.
    QCOMPARE(q.ServerFetches(), qint64(1));
    QCOMPARE(q.FetchedRows(), 1);
    QCOMPARE(q.RowNum(), 0);
    QCOMPARE(q.FieldByName("NOME").AsString(), "N00000");
    QVERIFY(q.Next());
    QCOMPARE(q.ServerFetches(), qint64(2));
    q.MoveTo(10);
    QCOMPARE(q.ServerFetches(), qint64(11));
    QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 10);
    q.Last();
    // Last fetches every remaining row, so all 5000 rows are now held.
    QCOMPARE(q.FetchedRows(), 5000);
    QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 4999);
}

void tst_IB_Server::navigation() {
    Session s(TestServer::CreateShopDatabase("nav"));
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BIA')");
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
    // Ordered by NOME, the rows are ANA (1), BIA (2) and CAIO (NULL), which differs from the
    // insert order.
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (NULL, 'CAIO')");
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME");
    QSignalSpy moved(&q, &TIB_Query::RowChanged);
    q.Open();
    QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 1);
    QVERIFY(!q.Prior()); // stays on the first row
    QCOMPARE(q.RowNum(), 0);
    QVERIFY(q.Next());
    QVERIFY(q.Next());
    // A NULL field is reported by IsNull and reads as 0 through AsInteger.
    QVERIFY(q.FieldByName("CODIGO").IsNull());
    QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 0);
    QVERIFY(!q.Next()); // stays on the last row
    QVERIFY(q.Eof());
    QCOMPARE(q.RowNum(), 2);
    q.BeforeFirst();
    // After BeforeFirst there is no current row. A field then reads 0, and the lower-case name
    // still resolves.
    QVERIFY(!q.HasCurrentRow());
    QCOMPARE(q.FieldByName("codigo").AsInteger(), 0);
    QVERIFY(q.Next());
    QCOMPARE(q.FieldByName("NOME").AsString(), "ANA");
    q.Last();
    QCOMPARE(q.FieldByName("NOME").AsString(), "CAIO");
    q.First();
    QCOMPARE(q.FieldByName("NOME").AsString(), "ANA");
    // The check is only a lower bound, because the test does not pin which of the moves emit
    // RowChanged.
    QVERIFY(moved.count() >= 6);
}

void tst_IB_Server::emptyResult() {
    Session s(TestServer::CreateShopDatabase("empty"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME");
    q.Open();
    // With no rows, the query is still active and is at Eof at once. A field reads 0 rather than
    // throwing.
    QVERIFY(q.Active());
    QVERIFY(!q.HasCurrentRow());
    QVERIFY(q.Eof());
    QCOMPARE(q.FetchedRows(), 0);
    QCOMPARE(q.FieldByName("CODIGO").AsInteger(), 0);
    QVERIFY(!q.Next());
}

void tst_IB_Server::missingNames() {
    Session s(TestServer::CreateShopDatabase("names"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT CODIGO, NOME FROM FUNCIONARIOS WHERE CODIGO = :COD");
    // The message repeats the name exactly as it was passed to FieldByName.
    QCOMPARE(messageOf([&] { q.FieldByName("NAOEXISTE"); }),
             QStringLiteral("Campo: NAOEXISTE não encontrado"));
    QVERIFY(q.Prepared()); // looking a column up prepares the statement
    QCOMPARE(messageOf([&] { q.ParamByName("Operador"); }),
             QStringLiteral("Campo: Operador não encontrado"));
    // The lower-case name resolves the :COD parameter that the failed lookup above could not.
    q.ParamByName("cod").SetAsInteger(1);
}

void tst_IB_Server::serverErrorMessage() {
    Session s(TestServer::CreateShopDatabase("error"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT X FROM NAOEXISTE");
    try {
        q.Open();
        QFAIL("a missing table was accepted");
    } catch (const EIB_Error& e) {
        QCOMPARE(e.SqlCode(), -204);
        QCOMPARE(e.ErrorCode(), qint64(335544569));
        // The message is the code line, a blank line, a header, then one line for each item of the
        // server's error, each ending in a newline. Column 15 is where NAOEXISTE starts in "SELECT
        // X FROM NAOEXISTE".
        QCOMPARE(e.Message(), QStringLiteral("ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n"
                                             "Dynamic SQL Error\nSQL error code = -204\n"
                                             "Table unknown\nNAOEXISTE\nAt line 1, column 15\n"));
    }
}

void tst_IB_Server::userExceptionMessage() {
    Session s(TestServer::CreateShopDatabase("exception"));
    s.exec("CREATE EXCEPTION E_TESTE 'Caixa fechado'");
    // For a user exception, the message is the exception's text alone, without the code header. A
    // text given in the EXCEPTION statement replaces the stored one.
    QCOMPARE(messageOf([&] { s.exec("EXECUTE BLOCK AS BEGIN EXCEPTION E_TESTE; END"); }),
             QStringLiteral("Caixa fechado"));
    QCOMPARE(messageOf([&] {
                 s.exec("EXECUTE BLOCK AS BEGIN EXCEPTION E_TESTE 'Sessão já unificada'; END");
             }),
             QStringLiteral("Sessão já unificada"));
}

void tst_IB_Server::longUserExceptionIsCut() {
    Session s(TestServer::CreateShopDatabase("longexception"));
    const QString text = QString(300, QLatin1Char('z'));
    s.exec("CREATE EXCEPTION E_LONGA 'x'");
    // The 300-character text comes back cut to its first 250 characters followed by "(...)", 255
    // characters in all.
    QCOMPARE(
        messageOf([&] { s.exec("EXECUTE BLOCK AS BEGIN EXCEPTION E_LONGA '" + text + "'; END"); }),
        text.left(250) + "(...)");
}

void tst_IB_Server::latin1Text() {
    Session s(TestServer::CreateShopDatabase("latin1"));
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, :NOME)");
    q.ParamByName("NOME").SetAsString(QStringLiteral("João Conceição"));
    q.ExecSQL();
    QCOMPARE(s.value("SELECT NOME FROM FUNCIONARIOS").toString(), QStringLiteral("João Conceição"));
    // The name has 14 characters: "João" has 4, the space 1, "Conceição" 9. Getting 14 shows each
    // accented letter was stored as one character.
    QCOMPARE(s.value("SELECT CHAR_LENGTH(NOME) FROM FUNCIONARIOS").toInt(), 14);
}

void tst_IB_Server::closeEndsOpenWork() {
    const QString path = TestServer::CreateShopDatabase("close");
    auto s = std::make_unique<Session>(path);
    s->exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
    // This select has no transaction set, so it runs in the session's default transaction.
    TIB_Query open;
    open.SetIB_Connection(&s->connection);
    open.SetSQL("SELECT CODIGO FROM FUNCIONARIOS");
    open.Open();
    TIB_Transaction t;
    t.SetIB_Connection(&s->connection);
    TIB_Query ins;
    ins.SetIB_Connection(&s->connection);
    ins.SetIB_Transaction(&t);
    ins.SetSQL("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BIA')");
    t.StartTransaction();
    ins.ExecSQL();
    // The insert in t was never committed, so closing the connection ends t without committing.
    // The count of 1 below shows that only the session's first row was kept.
    s->connection.Close(); // the open select and the started transaction end with it
    QVERIFY(!s->connection.Connected());
    QVERIFY(!t.Started());
    QVERIFY(!open.Active());
    // Closing the connection also unprepares the select, not just its cursor.
    QVERIFY(!open.Prepared());
    // A second Close on an already closed connection is expected not to throw.
    s->connection.Close(); // again: nothing
    Session other(path);
    QCOMPARE(other.value("SELECT COUNT(*) FROM FUNCIONARIOS").toInt(), 1);
}

void tst_IB_Server::dataSourceFollowsQuery() {
    Session s(TestServer::CreateShopDatabase("datasource"));
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')");
    s.exec("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BIA')");
    TIB_Query q;
    q.SetIB_Connection(&s.connection);
    q.SetSQL("SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME");
    TIB_DataSource ds;
    ds.SetDataset(&q);
    // The spies are attached to the data source, not the query, so the signals must be passed on
    // from the query through the data source.
    QSignalSpy data(&ds, &TIB_DataSource::DataChanged);
    QSignalSpy row(&ds, &TIB_DataSource::RowChanged);
    q.Open();
    QVERIFY(data.count() >= 1);
    const int rowsBefore = row.count();
    q.Next();
    // A single Next must emit exactly one RowChanged through the data source.
    QCOMPARE(row.count(), rowsBefore + 1);
    QCOMPARE(ds.Dataset(), &q);
}

// Builds main with a console-only QCoreApplication that runs every test slot. The .moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_IB_Server)
#include "tst_IB_Server.moc"
