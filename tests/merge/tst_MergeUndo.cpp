// The merge journal and the undo it allows, against the real server: a merge with its journal
// leaves what the merge alone leaves; its undo brings back the database as it was before the
// merge, table by table and column by column (the session generator excepted, which is never
// stepped back), over random shop states and over tables whose rows are told apart by a primary
// key holding the session key, by a unique constraint, or by no key at all. Every refusal leaves
// the database untouched; a journal that cannot be written stops the merge with nothing
// committed.
//   VOSTRALO_UNDO_STATES  number of random states (default 200)
//   VOSTRALO_UNDO_SEED    seed of the run (printed, so a failure replays); without it the
//                         conservation test's seed, which each run of scripts/test --repeat
//                         draws anew, else a fixed one
#include "JournaledMerge.h"
#include "LaterSyntax.h"
#include "MergeModel.h"
#include "RandomShopState.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/JournalError.h"
#include "merge/JournalReader.h"
#include "merge/MergeUndo.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Seed used when neither VOSTRALO_UNDO_SEED nor VOSTRALO_CONSERVATION_SEED is set, so a run
// without either replays the same states every time.
constexpr quint64 kDefaultSeed = 20261213;
// Default count of random states; with 50 or more states, randomStates also requires that at least
// a quarter of them actually merged something.
constexpr int kDefaultStates = 200;
// The day that every fixture-based test merges: sessions opened on it belong to the merged day,
// while the fixture's session dated kDay.addDays(1) falls outside it.
const QDate kDay(2024, 5, 10);

// Short wrapper over ShopFixture::Int, so that fixture calls with many integer keys stay readable.
QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}

// Every statement text the journal and the undo sent, with the merge's own: they are built
// from the system tables' description of the shop's tables, so they are collected as sent.
QSet<QString> sentStatements;

// Collects what queries prepare for as long as it lives.
class StatementLog {
public:
    // Installs a process-wide trace callback, so each statement text a query prepares while this
    // object lives is added to sentStatements, and duplicates collapse in the set.
    StatementLog() {
        TIB_Query::TraceStatements([](const QString& sql) { sentStatements.insert(sql); });
    }
    // Clears the hook rather than restoring an earlier one, so snapshot reads and scripts the
    // tests run outside journaledMerge and undo are never collected.
    ~StatementLog() { TIB_Query::TraceStatements(nullptr); }
    // Copying is deleted so that a copy's destructor cannot clear the hook while the original is
    // still meant to be collecting.
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;
};

// A merge run as the command line runs it, with its journal in the folder, its statements
// collected. Returns the journal's path (empty when the day had no sessions).
QString journaledMerge(TIB_Connection& connection, const QString& folder, const QDate& date,
                       qint64 operador, qint64 openingChange) {
    // The log lives for the whole Run call, so every statement the merge and its journal prepare
    // is collected; operador is narrowed to int to match Run's parameter.
    const StatementLog log;
    return JournaledMerge::Run(connection, folder, date, static_cast<int>(operador), openingChange,
                               QStringLiteral("tst_MergeUndo"));
}

// Builds a fresh transaction bound to the connection and runs the undo in it. With simulate set,
// the undo is run without being applied, and the caller checks that nothing changed. Exceptions
// such as JournalError reach the caller, which is how refusals are observed.
MergeUndo::Result undo(TIB_Connection& connection, const QString& folder, const QString& path,
                       bool simulate = false) {
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    MergeUndo run(connection, transaction, folder);
    // The log starts after MergeUndo is built, so it covers the statements that Run prepares.
    const StatementLog log;
    return run.Run(path, simulate);
}

// Reads only the journal's state field: "feita" right after a merge and "desfeita" after its undo,
// as randomStates checks. The result of ReadFile is not checked, so a file that cannot be read
// gives whatever state the reader was left with.
QString journalState(const QString& path) {
    JournalReader r;
    JournalReader::ReadFile(path, &r);
    return r.state;
}

// Counts journals as the *.json files directly inside the folder; a folder that does not exist
// yields an empty list.
QStringList jsonFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
}

// A day of operator 7: sessions on three terminals with rows in every table (two in the cash
// book of each), one session of the day without any row, and sessions of another operator and
// of another day that the merge leaves alone.
ShopFixture dayOfOperator7(bool cashBook) {
    // Each Session call gives terminal, session key and opening time, plus an optional extra
    // value; 2/206 is opened on the following day.
    ShopFixture f;
    f.Session(1, 101, QDateTime(kDay, QTime(7, 58)));
    f.Session(2, 205, QDateTime(kDay, QTime(12, 10)));
    f.Session(999, 10003, QDateTime(kDay, QTime(15, 40)));
    f.Session(3, 311, QDateTime(kDay, QTime(16, 0))); // no rows at all
    f.Session(1, 102, QDateTime(kDay, QTime(8, 0)), I(8));
    f.Session(2, 206, QDateTime(kDay.addDays(1), QTime(8, 0)));
    // The loop lists every session except 3/311, so that one stays rowless. Each listed session
    // gets SalesAndCash plus one more VENDAS row, and with cashBook two CAIXA rows.
    for (const auto& [t, s] : {std::pair{1, 101}, {2, 205}, {999, 10003}, {1, 102}, {2, 206}}) {
        f.SalesAndCash(t, s);
        f.Row(QStringLiteral("VENDAS"), I(t), I(s));
        if (cashBook) {
            // CAIXA times come from the keys so that rows stay distinct. For example, session 101
            // gives 9:41 and terminal 1 gives 20:01; session 10003 gives 9:43 and terminal 999
            // gives 20:39.
            f.Caixa(I(t), I(s), kDay, QTime(9, s % 60));
            f.Caixa(I(t), I(s), kDay, QTime(20, t % 60));
        }
    }
    return f;
}

// Joins the difference lines with a newline and an indent, so they continue under a failure
// message that ends in ":\n  ".
QString differences(const ShopSnapshot& expected, const ShopSnapshot& actual) {
    return ShopSnapshot::Differences(expected, actual).join(QStringLiteral("\n  "));
}

} // namespace

// Qt Test runs the private slots in their declared order, which lets everyStatementKeepsTo21 see
// the statements sent by all the slots before it.
class tst_MergeUndo : public QObject {
    Q_OBJECT
private slots:
    void randomStates();
    void identities_data();
    void identities();
    void rowsAlikeWithoutKey();
    void mergedAgain();
    void refusals_data();
    void refusals();
    void journalNotWritten_data();
    void journalNotWritten();
    void everyStatementKeepsTo21(); // after the others: it looks at what they sent
};

void tst_MergeUndo::randomStates() {
    // The seed falls back from VOSTRALO_UNDO_SEED to VOSTRALO_CONSERVATION_SEED, then to
    // kDefaultSeed; it is printed at 138 so that a failure can be replayed.
    const quint64 seed = RandomShopState::EnvironmentNumber(
        "VOSTRALO_UNDO_SEED",
        RandomShopState::EnvironmentNumber("VOSTRALO_CONSERVATION_SEED", kDefaultSeed));
    const int states = static_cast<int>(
        RandomShopState::EnvironmentNumber("VOSTRALO_UNDO_STATES", kDefaultStates));
    qInfo("seed %llu, %d states (replay with VOSTRALO_UNDO_SEED=%llu)", seed, states, seed);
    QTemporaryDir folder;
    const QString journals = folder.filePath(QStringLiteral("unificacoes"));

    TIB_Connection connection;
    // One database serves every state: each iteration writes its state over whatever the previous
    // one left.
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo"));
    connection.Connect();
    // The generator is read once and then carried forward from each merged snapshot. Each random
    // state is built against its current value, since undo never steps it back.
    qint64 generator = ShopSnapshot::ReadGenerator(connection);
    int undone = 0;
    qint64 rowsBack = 0;
    for (int i = 0; i < states; ++i) {
        const RandomShopState random(seed, i, generator);
        const MergeModel::Input& input = random.Input();
        // Identifies the state in every failure message, so a single failing state can be replayed
        // from its seed and index.
        const QString where = QStringLiteral("seed %1, state %2 (DATA=%3 OPERADOR=%4)")
                                  .arg(seed)
                                  .arg(i)
                                  .arg(input.date.toString(Qt::ISODate))
                                  .arg(input.operador);
        ShopFixture::Write(connection, random.State());
        const ShopSnapshot before = ShopSnapshot::Read(connection);
        QString path;
        try {
            path = journaledMerge(connection, journals, input.date, input.operador,
                                  input.openingChange);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(where + QStringLiteral(": the merge failed: ") +
                             QString::fromUtf8(e.what())));
        }
        const ShopSnapshot after = ShopSnapshot::Read(connection);
        // The model, applied to the snapshot taken before the merge, gives the expected database,
        // the merged sessions and the number of moved rows.
        const MergeModel::Outcome outcome = MergeModel::Apply(before, input);
        QVERIFY2(ShopSnapshot::Differences(outcome.expected, after).isEmpty(),
                 qPrintable(where +
                            QStringLiteral(": the journaled merge differs from the "
                                           "model:\n  ") +
                            differences(outcome.expected, after)));
        // When the model merges nothing, no journal may appear: the path is empty and the folder
        // still holds only the journals of earlier states, which stay as files after their undo.
        if (outcome.mergedSessions.isEmpty()) {
            QVERIFY2(path.isEmpty() && jsonFiles(journals).size() == undone,
                     qPrintable(where + QStringLiteral(": a journal without a merge")));
            // Even an empty merge may move the generator, so the next state starts from the value
            // read after it.
            generator = after.generator;
            continue;
        }
        QVERIFY2(QFile::exists(path), qPrintable(where));
        QCOMPARE(journalState(path), QStringLiteral("feita"));
        MergeUndo::Result result;
        try {
            result = undo(connection, journals, path);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(where + QStringLiteral(": the undo failed: ") +
                             QString::fromUtf8(e.what())));
        }
        // The undo must report putting back exactly the rows the model says the merge moved.
        QCOMPARE(result.rows, outcome.movedRows);
        ShopSnapshot back = ShopSnapshot::Read(connection);
        // The undo leaves the generator where the merge put it. It is then set to its earlier
        // value at 192, so the comparison that follows covers only tables and columns.
        QVERIFY2(back.generator == after.generator,
                 qPrintable(where + QStringLiteral(": the generator was stepped back")));
        back.generator = before.generator;
        QVERIFY2(ShopSnapshot::Differences(before, back).isEmpty(),
                 qPrintable(where +
                            QStringLiteral(": the undo did not bring back the state "
                                           "before the merge:\n  ") +
                            differences(before, back)));
        QCOMPARE(journalState(path), QStringLiteral("desfeita"));
        // The undone count doubles as the number of journal files expected in the folder at the
        // next empty merge.
        ++undone;
        rowsBack += result.rows;
        generator = after.generator;
    }
    qInfo("%d merges undone, %lld rows put back", undone, rowsBack);
    // Guards against states that rarely merge. With 200 states, at least 50 must have been merged
    // and undone; below 50 states, the check is skipped.
    if (states >= 50)
        QVERIFY2(undone >= states / 4, qPrintable(QStringLiteral("only %1 merges").arg(undone)));
}

// Each row gives a DDL script run before the fixture is written, whether the cash book gets rows,
// and the expected identity columns of each table in journal order.
void tst_MergeUndo::identities_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<bool>("cashBook");
    // table=identity columns;... as the journal should describe them
    QTest::addColumn<QString>("identities");
    const QString plain = QStringLiteral("VENDAS=ID;PARCELADECOMPRA=ID;CAIXA=ID;RECEBIMENTOS=ID;"
                                         "RETIRADAS=ID;REFORCO=ID");
    QTest::newRow("primary keys") << QString() << true << plain;
    QTest::newRow("empty cash book") << QString() << false << plain;
    // VENDAS is rebuilt with a primary key that holds the session key, and its identity must list
    // all three key columns in the key's order.
    QTest::newRow("primary key holding the session key")
        << QStringLiteral(
               "DROP TABLE VENDAS;\n"
               "CREATE TABLE VENDAS (ID INTEGER NOT NULL, TERMINAL INTEGER NOT NULL,\n"
               "  IDSESSAO INTEGER NOT NULL, DATAVENDA TIMESTAMP, TOTAL NUMERIC(15,2) DEFAULT 0,\n"
               "  CANCELADA CHAR(1) DEFAULT 'N',\n"
               "  CONSTRAINT PK_VENDAS PRIMARY KEY (TERMINAL, IDSESSAO, ID));")
        << true
        << QStringLiteral("VENDAS=TERMINAL,IDSESSAO,ID;PARCELADECOMPRA=ID;CAIXA=ID;"
                          "RECEBIMENTOS=ID;RETIRADAS=ID;REFORCO=ID");
    // Unique constraints replace the primary keys. The expected CAIXA identity follows the
    // constraint's column order (IDSESSAO, ID, TERMINAL), not the order of the table's columns.
    QTest::newRow("unique constraints, one holding the session key")
        << QStringLiteral("ALTER TABLE RECEBIMENTOS DROP CONSTRAINT PK_RECEBIMENTOS;\n"
                          "ALTER TABLE RECEBIMENTOS ADD CONSTRAINT UQ_RECEBIMENTOS UNIQUE (ID);\n"
                          "ALTER TABLE CAIXA DROP CONSTRAINT PK_CAIXA;\n"
                          "ALTER TABLE CAIXA ADD CONSTRAINT UQ_CAIXA UNIQUE (IDSESSAO, ID, "
                          "TERMINAL);")
        << true
        << QStringLiteral("VENDAS=ID;PARCELADECOMPRA=ID;CAIXA=IDSESSAO,ID,TERMINAL;"
                          "RECEBIMENTOS=ID;RETIRADAS=ID;REFORCO=ID");
    // Without any key, the expected identity of RETIRADAS and REFORCO is every column of the row.
    QTest::newRow("no key at all")
        << QStringLiteral("ALTER TABLE REFORCO DROP CONSTRAINT PK_REFORCO;\n"
                          "ALTER TABLE RETIRADAS DROP CONSTRAINT PK_RETIRADAS;")
        << true
        << QStringLiteral("VENDAS=ID;PARCELADECOMPRA=ID;CAIXA=ID;RECEBIMENTOS=ID;"
                          "RETIRADAS=ID,TERMINAL,IDSESSAO,VALOR,MOTIVO;"
                          "REFORCO=ID,TERMINAL,IDSESSAO,VALOR,MOTIVO");
}

void tst_MergeUndo::identities() {
    QFETCH(QString, schema);
    QFETCH(bool, cashBook);
    QFETCH(QString, identities);
    QTemporaryDir folder;
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo-identity"));
    connection.Connect();
    if (!schema.isEmpty())
        TestServer::ExecuteScript(connection, schema);
    // The fixture is written after the schema script, so its rows go into the changed tables.
    ShopFixture::Write(connection, dayOfOperator7(cashBook).State());
    const ShopSnapshot before = ShopSnapshot::Read(connection);

    const QString path = journaledMerge(connection, folder.path(), kDay, 7, 1500000);
    QVERIFY(!path.isEmpty());
    JournalReader journal;
    QVERIFY2(JournalReader::ReadFile(path, &journal), qPrintable(journal.Error()));
    QStringList described;
    for (const JournalReader::Table& t : std::as_const(journal.tables))
        described << t.name + QLatin1Char('=') + t.columns.join(QLatin1Char(','));
    QCOMPARE(described.join(QLatin1Char(';')), identities);
    // The same count of four session keys is expected with and without cash-book rows.
    QCOMPARE(journal.sessionKeys.size(), 4);
    // The journal is its owner's alone.
    struct stat st {};
    // Only the permission bits are compared: 0600 for the journal file and 0700 for the folder
    // that holds it.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(folder.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);

    const ShopSnapshot merged = ShopSnapshot::Read(connection);
    // The merge must have changed something; otherwise the equality checks that follow would prove
    // nothing.
    QVERIFY(ShopSnapshot::Differences(before, merged).size() > 0);
    // A simulation changes nothing.
    undo(connection, folder.path(), path, true);
    QVERIFY2(ShopSnapshot::Differences(merged, ShopSnapshot::Read(connection)).isEmpty(),
             "the simulated undo changed the database");
    QCOMPARE(journalState(path), QStringLiteral("feita"));

    undo(connection, folder.path(), path);
    ShopSnapshot back = ShopSnapshot::Read(connection);
    // The real undo keeps the generator at its merged value; it is then copied from before, so
    // only table content is compared.
    QCOMPARE(back.generator, merged.generator);
    back.generator = before.generator;
    QVERIFY2(ShopSnapshot::Differences(before, back).isEmpty(),
             qPrintable(differences(before, back)));
}

void tst_MergeUndo::rowsAlikeWithoutKey() {
    // Rows that differ in their session only, and a row twice in one session: told apart by
    // their sessions alone, they all go back where they were.
    QTemporaryDir folder;
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo-alike"));
    connection.Connect();
    // REFORCO loses its key. ID 5 appears in both sessions with equal values; ID 6 appears twice
    // in 1/101 and once in 2/205, all with NULL columns, so rows can be matched only by session
    // and equal NULLs.
    TestServer::ExecuteScript(
        connection,
        QStringLiteral(
            "ALTER TABLE REFORCO DROP CONSTRAINT PK_REFORCO;\n"
            "INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, OPERADOR) VALUES (1, 101, "
            "'2024-05-10 08:00', 7);\n"
            "INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, OPERADOR) VALUES (2, 205, "
            "'2024-05-10 13:00', 7);\n"
            "INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO, VALOR, MOTIVO) VALUES (5, 1, 101, 10, "
            "'troco');\n"
            "INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO, VALOR, MOTIVO) VALUES (5, 2, 205, 10, "
            "'troco');\n"
            "INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO, VALOR, MOTIVO) VALUES (6, 1, 101, NULL, "
            "NULL);\n"
            "INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO, VALOR, MOTIVO) VALUES (6, 1, 101, NULL, "
            "NULL);\n"
            "INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO, VALOR, MOTIVO) VALUES (6, 2, 205, NULL, "
            "NULL);"));
    // LIST folds every REFORCO row, in a fixed order, into one string. COALESCE shows NULL as '-',
    // so NULL rows stay visible and duplicated rows appear twice.
    const auto rows = [&connection] {
        return TestServer::Scalar(
                   connection,
                   QStringLiteral("SELECT CAST(LIST(ID || '/' || TERMINAL || '/' || IDSESSAO || "
                                  "'/' || COALESCE(VALOR, '-') || '/' || COALESCE(MOTIVO, '-'), "
                                  "' ') AS VARCHAR(2000)) FROM (SELECT * FROM REFORCO ORDER BY 1, "
                                  "2, 3, 4, 5)"))
            .toString();
    };
    const QString before = rows();
    // Confirms that the NULL row was inserted, so the final comparison really covers NULL
    // matching.
    QVERIFY(before.contains(QStringLiteral("6/1/101/-/-")));
    const QString path = journaledMerge(connection, folder.path(), kDay, 7, 0);
    // The merge must have moved REFORCO rows; otherwise the equality after the undo would be
    // trivial.
    QVERIFY(rows() != before);
    undo(connection, folder.path(), path);
    QCOMPARE(rows(), before);
}

void tst_MergeUndo::mergedAgain() {
    // A second merge of the same day takes the first one's session in: the first cannot be
    // undone before the second, whose journal the refusal names; undone in turn, both bring the
    // day back.
    QTemporaryDir folder;
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo-again"));
    connection.Connect();
    ShopFixture::Write(connection, dayOfOperator7(true).State());
    const ShopSnapshot before = ShopSnapshot::Read(connection);
    // The two merges use different opening-change values (1000000 and 2000000), and each writes
    // its own journal to the same folder.
    const QString first = journaledMerge(connection, folder.path(), kDay, 7, 1000000);
    const ShopSnapshot once = ShopSnapshot::Read(connection);
    // Another session of the day opened afterwards, then the day merged again.
    TestServer::ExecuteScript(connection,
                              QStringLiteral("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, "
                                             "ABERTURA, OPERADOR) VALUES (4, 401, '2024-05-10 "
                                             "21:00', 7);\n"
                                             "INSERT INTO VENDAS (ID, TERMINAL, IDSESSAO) VALUES "
                                             "(90001, 4, 401);"));
    const ShopSnapshot reopened = ShopSnapshot::Read(connection);
    const QString second = journaledMerge(connection, folder.path(), kDay, 7, 2000000);
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    const ShopSnapshot twice = ShopSnapshot::Read(connection);

    // Undoing the first journal while the second still holds its session must throw a JournalError
    // whose message contains the second journal's path.
    try {
        undo(connection, folder.path(), first);
        QFAIL("the earlier merge was undone before the later one");
    } catch (const JournalError& e) {
        QVERIFY2(e.Message().contains(second), qPrintable(e.Message()));
    }
    // The refusal must leave the database exactly as it was after the second merge.
    QVERIFY(ShopSnapshot::Differences(twice, ShopSnapshot::Read(connection)).isEmpty());

    undo(connection, folder.path(), second);
    ShopSnapshot back = ShopSnapshot::Read(connection);
    // After the second undo, the database matches the state after session 4/401 was added,
    // generator aside.
    back.generator = reopened.generator;
    QVERIFY2(ShopSnapshot::Differences(reopened, back).isEmpty(),
             qPrintable(differences(reopened, back)));
    // The session opened between the merges stays; without it, the day is as before.
    TestServer::ExecuteScript(connection,
                              QStringLiteral("DELETE FROM VENDAS WHERE ID = 90001;\n"
                                             "DELETE FROM SESSAOCAIXA WHERE TERMINAL = 4;"));
    // With 4/401 and its sale removed, the database must match the state after the first merge,
    // which is the precondition for undoing the first journal.
    back = ShopSnapshot::Read(connection);
    back.generator = once.generator;
    QVERIFY2(ShopSnapshot::Differences(once, back).isEmpty(), qPrintable(differences(once, back)));
    // Now that the second merge is undone, the first is accepted and the day returns to its state
    // before both merges.
    undo(connection, folder.path(), first);
    back = ShopSnapshot::Read(connection);
    back.generator = before.generator;
    QVERIFY2(ShopSnapshot::Differences(before, back).isEmpty(),
             qPrintable(differences(before, back)));
}

// Each row gives SQL run after the merge (%T and %S are replaced by the journal's new terminal and
// session), an edit to the journal file, and a fragment that the refusal's message must contain.
void tst_MergeUndo::refusals_data() {
    // What is done after the merge (%T/%S: the merged session's key), and what the refusal says.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("journalEdit"); // "cut", "garbage", "other database", "undone"
    QTest::addColumn<QString>("message");
    QTest::newRow("a sale booked to the merged session afterwards")
        << QStringLiteral("INSERT INTO VENDAS (ID, TERMINAL, IDSESSAO) VALUES (70001, %T, %S)")
        << QString() << QStringLiteral("VENDAS tem 7 linhas na sessão");
    QTest::newRow("a row taken out of the merged session")
        << QStringLiteral("UPDATE CAIXA SET IDSESSAO = 4242 WHERE ID = (SELECT MIN(ID) FROM "
                          "CAIXA WHERE TERMINAL = %T AND IDSESSAO = %S)")
        << QString() << QStringLiteral("linhas saíram dela");
    QTest::newRow("a row's identity changed")
        << QStringLiteral("UPDATE RETIRADAS SET ID = ID + 50000 WHERE ID = (SELECT MIN(ID) FROM "
                          "RETIRADAS WHERE TERMINAL = %T AND IDSESSAO = %S)")
        << QString() << QStringLiteral("não são as do diário");
    QTest::newRow("the merged session changed")
        << QStringLiteral("UPDATE SESSAOCAIXA SET TROCOINICIAL = 1 WHERE TERMINAL = %T AND "
                          "IDSESSAO = %S")
        << QString() << QStringLiteral("TROCOINICIAL era '150.00', agora é '1.00'");
    QTest::newRow("the merged session deleted")
        << QStringLiteral("DELETE FROM SESSAOCAIXA WHERE TERMINAL = %T AND IDSESSAO = %S")
        << QString() << QStringLiteral("não existe mais");
    // Recreates 2/205, one of the sessions the merge folded away, so its key is taken again.
    QTest::newRow("an old session there again")
        << QStringLiteral("INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO) VALUES (2, 205)")
        << QString() << QStringLiteral("A sessão 2/205 existe de novo");
    QTest::newRow("a row booked to an old session")
        << QStringLiteral("INSERT INTO REFORCO (ID, TERMINAL, IDSESSAO) VALUES (70002, 1, 101)")
        << QString() << QStringLiteral("REFORCO tem 1 linhas na sessão antiga 1/101");
    // The trigger deletes another row of the merged session as soon as a VENDAS row leaves the
    // merged terminal. The undo must detect this and refuse with nothing changed.
    QTest::newRow("a shop's trigger deletes a row while another moves back")
        << QStringLiteral("CREATE TRIGGER VENDAS_LEVA_OUTRA FOR VENDAS AFTER UPDATE AS\n"
                          "BEGIN\n"
                          "  IF (OLD.TERMINAL = %T AND NEW.TERMINAL <> %T) THEN\n"
                          "    DELETE FROM VENDAS WHERE TERMINAL = %T AND IDSESSAO = %S AND ID = "
                          "(SELECT MAX(ID) FROM VENDAS WHERE TERMINAL = %T AND IDSESSAO = %S);\n"
                          "END")
        << QString() << QStringLiteral("que voltariam para 1/101");
    // A changed column type and a dropped key must both be noticed before any row is touched.
    QTest::newRow("a column's type changed")
        << QStringLiteral("ALTER TABLE SESSAOCAIXA ALTER OBSERVACAO TYPE VARCHAR(200)") << QString()
        << QStringLiteral("OBSERVACAO de SESSAOCAIXA não é mais");
    QTest::newRow("a table's key changed")
        << QStringLiteral("ALTER TABLE REFORCO DROP CONSTRAINT PK_REFORCO") << QString()
        << QStringLiteral("A identidade das linhas de REFORCO mudou");
    // These rows change only the journal file, not the database.
    QTest::newRow("journal cut short")
        << QString() << QStringLiteral("cut") << QStringLiteral("cortado");
    QTest::newRow("journal of something else")
        << QString() << QStringLiteral("garbage") << QStringLiteral("não é um diário");
    QTest::newRow("journal tampered with")
        << QString() << QStringLiteral("tampered") << QStringLiteral("no resumo");
    QTest::newRow("journal of another database")
        << QString() << QStringLiteral("other database") << QStringLiteral("O diário é do banco");
    QTest::newRow("journal undone already")
        << QString() << QStringLiteral("undone") << QStringLiteral("já foi desfeita");
}

void tst_MergeUndo::refusals() {
    QFETCH(QString, change);
    QFETCH(QString, journalEdit);
    QFETCH(QString, message);
    QTemporaryDir folder;
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo-refusal"));
    connection.Connect();
    ShopFixture::Write(connection, dayOfOperator7(true).State());
    const QString path = journaledMerge(connection, folder.path(), kDay, 7, 1500000);
    JournalReader journal;
    QVERIFY2(JournalReader::ReadFile(path, &journal), qPrintable(journal.Error()));
    // Substitutes %T and %S on a copy of the text, using the terminal and session recorded in the
    // journal.
    if (!change.isEmpty())
        TestServer::ExecuteStatement(
            connection, QString(change)
                            .replace(QStringLiteral("%T"), QString::number(journal.newTerminal))
                            .replace(QStringLiteral("%S"), QString::number(journal.newSession)));

    // target stays on the merged database, except in the "other database" case, where it points to
    // a copy.
    TIB_Connection other;
    TIB_Connection* target = &connection;
    QFile file(path);
    if (journalEdit == QLatin1String("cut")) {
        // Cuts the journal to two thirds of its byte size.
        QVERIFY(file.resize(file.size() * 2 / 3));
    } else if (journalEdit == QLatin1String("garbage")) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Well-formed JSON that is not a journal.
        file.write("{\"unificacao\": 1}\n");
        file.close();
    } else if (journalEdit == QLatin1String("tampered")) {
        // One row less: the rows no longer add up to the summary.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        // Drops the first line that starts a VENDAS row entry, so the rows no longer match the
        // journal's summary.
        const auto row = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) {
            return l.startsWith(" ,[\"VENDAS\"");
        });
        QVERIFY(row != lines.end());
        lines.erase(row);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
    } else if (journalEdit == QLatin1String("other database")) {
        // A new database receives a copy of the merged content, so the data matches but the
        // database is not the one the journal names.
        TestServer::Point(other, TestServer::CreateShopDatabase("undo-other"));
        other.Connect();
        ShopFixture::Write(other, ShopSnapshot::Read(connection));
        target = &other;
    } else if (journalEdit == QLatin1String("undone")) {
        // The first journal is undone, then the day is merged again, so the database holds the
        // same keys while the first journal is already marked undone.
        undo(connection, folder.path(), path);
        // The day merged again gives the same keys back; its first journal stays undone.
        journaledMerge(connection, folder.path(), kDay, 7, 1500000);
    }

    // The snapshot and the journal state are taken after the edits, so the checks below cover only
    // the refused undo.
    const ShopSnapshot before = ShopSnapshot::Read(*target);
    const QString stateBefore = journalState(path);
    try {
        undo(*target, folder.path(), path);
        QFAIL("the undo was not refused");
    } catch (const JournalError& e) {
        QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        // Every refusal must also contain the common fragment stating that nothing was changed,
        // besides its own message.
        QVERIFY2(e.Message().contains(QStringLiteral("Nada foi alterado")),
                 qPrintable(e.Message()));
    }
    const ShopSnapshot after = ShopSnapshot::Read(*target);
    QVERIFY2(ShopSnapshot::Differences(before, after).isEmpty(),
             qPrintable(differences(before, after)));
    // A refusal must not move the journal's state either.
    QCOMPARE(journalState(path), stateBefore);
}

void tst_MergeUndo::journalNotWritten_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the folder cannot be made") << QStringLiteral("file in the way");
    QTest::newRow("the disk is full (file size limit)") << QStringLiteral("size limit");
}

void tst_MergeUndo::journalNotWritten() {
    QFETCH(QString, how);
    QTemporaryDir folder;
    QString journals = folder.filePath(QStringLiteral("unificacoes"));
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("undo-unwritten"));
    connection.Connect();
    ShopFixture day = dayOfOperator7(true);
    // 3000 extra VENDAS rows in session 1/101 make the journal larger than the 20000-byte file
    // size limit set below.
    for (int i = 0; i < 3000; ++i) // enough rows to go past the limit
        day.Row(QStringLiteral("VENDAS"), I(1), I(101));
    ShopFixture::Write(connection, day.State());
    const ShopSnapshot before = ShopSnapshot::Read(connection);

    rlimit saved{};
    // The current file size limit is saved so that it can be restored before any check below can
    // end the test.
    getrlimit(RLIMIT_FSIZE, &saved);
    if (how == QLatin1String("file in the way")) {
        // A plain file is created where the journal folder would go, and the path is pointed
        // beneath it, so the folder cannot be created.
        QFile blocker(journals);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        journals += QStringLiteral("/dentro");
    } else {
        rlimit small = saved;
        // Lowers only the soft limit, to 20000 bytes, so that writing the journal fails partway
        // through.
        small.rlim_cur = 20000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    QString error;
    // Only a JournalError is caught. If the merge throws nothing, error stays empty and the check
    // at 543 fails.
    try {
        journaledMerge(connection, journals, kDay, 7, 0);
    } catch (const JournalError& e) {
        error = e.Message();
    }
    // The limit is restored before the checks, so a failing QVERIFY does not leave the test
    // process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY2(error.contains(QStringLiteral("Não foi possível")), qPrintable(error));
    ShopSnapshot after = ShopSnapshot::Read(connection);
    // The generator is excluded; every table must match its state before the merge, since nothing
    // was committed.
    after.generator = before.generator;
    QVERIFY2(ShopSnapshot::Differences(before, after).isEmpty(),
             qPrintable(differences(before, after)));
    // In the "file in the way" case the path is not a folder, so there is nothing to list.
    if (QFileInfo(journals).isDir())
        QVERIFY2(jsonFiles(journals).isEmpty(), "a journal of a merge not committed stayed");
}

// Generates main without a GUI application; it runs the slots in declared order, so this last slot
// sees the statements the others collected.
QTEST_GUILESS_MAIN(tst_MergeUndo)
void tst_MergeUndo::everyStatementKeepsTo21() {
    // The journal's and the undo's statements, as sent by the tests above on tables with and
    // without keys: none names what came after Firebird 2.1.
    if (sentStatements.size() < 20)
        QSKIP("run with the other tests of this unit: they send the statements looked at here");
    // Each collected statement is checked with LaterSyntax::In; on failure, the findings are
    // printed together with the statement text.
    for (const QString& sql : std::as_const(sentStatements))
        QVERIFY2(LaterSyntax::In(sql).isEmpty(),
                 qPrintable(LaterSyntax::In(sql).join(", ") + "\n" + sql));
}

#include "tst_MergeUndo.moc"
