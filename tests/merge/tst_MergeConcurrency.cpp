// The day-end merge while other stations write to the shop database. The merge is held at a gate
// inside its statement while the test commits, from another attachment, a new session of the
// same operator and day or rows into one of the day's sessions; then it goes on. Whatever they
// wrote is never lost: a session that appeared meanwhile keeps all its rows, and rows written
// into the day's sessions make the merge roll back with nothing changed.
#include "MergeModel.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "ShopTestChecks.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/MergeRun.h"
#include "merge/MergeStatement.h"
#include "support/MergeGate.h"
#include "support/TestServer.h"
#include "support/TestSession.h"

#include <QtTest>
#include <thread>

namespace {

const QDate kDay(2024, 2, 29);
constexpr qint64 kOperator = 7;
constexpr qint64 kOpeningChange = 1234500; // 123,45

QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}

// The operator's two sessions of the day on terminals 1 and 2, another operator's session that
// day, and the operator's session of the day before; rows in every table of each.
ShopFixture day() {
    ShopFixture f;
    for (qint64 terminal : {1, 2}) {
        f.Session(terminal, 20, QDateTime(kDay, QTime(7 + static_cast<int>(terminal), 0)));
        f.SalesAndCash(terminal, 20);
        f.Caixa(I(terminal), I(20), kDay, QTime(9, 30 + static_cast<int>(terminal)));
    }
    f.Session(3, 20, QDateTime(kDay, QTime(8, 0)), I(kOperator + 1));
    f.SalesAndCash(3, 20);
    f.Session(1, 19, QDateTime(kDay.addDays(-1), QTime(8, 0)));
    f.SalesAndCash(1, 19);
    return f;
}

// A fresh shop database with the state, and the gate on the first cash top-up the merge moves:
// by then it has moved that session's rows of the five tables before REFORCO.
QString shopWithGate(const QString& tag, const ShopSnapshot& state) {
    const QString path = TestServer::CreateShopDatabase(tag);
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    ShopFixture::Write(connection, state);
    ShopFixture::StepGenerator(connection, 40);
    MergeGate::Install(connection, QStringLiteral("REFORCO"), QStringLiteral("BEFORE UPDATE"));
    return path;
}

// The merge the program's way, on a thread with a connection of its own.
struct BackgroundMerge {
    MergeRun::Outcome outcome = MergeRun::Outcome::Merged;
    QString error;
    std::thread thread;
    std::atomic<bool> done{false};

    explicit BackgroundMerge(const QString& path) {
        thread = std::thread([this, path] {
            try {
                TIB_Connection connection;
                TestServer::Point(connection, path);
                connection.Connect();
                TIB_Transaction transaction;
                transaction.SetIB_Connection(&connection);
                TIB_Query statement;
                statement.SetIB_Connection(&connection);
                statement.SetIB_Transaction(&transaction);
                statement.SetSQL(MergeStatement::Lines());
                MergeRun::Inputs inputs;
                inputs.date = [](QDate* date) {
                    *date = kDay;
                    return true;
                };
                inputs.operador = [] { return static_cast<int>(kOperator); };
                inputs.openingChange = [] { return kOpeningChange; };
                MergeRun::Parts parts;
                parts.statement = &statement;
                parts.transaction = &transaction;
                outcome = MergeRun::Run(inputs, parts);
                if (transaction.Started())
                    transaction.Rollback();
            } catch (const EIB_Error& e) {
                error = e.Message();
            }
            done = true;
        });
    }
    ~BackgroundMerge() { Join(); }
    void Join() {
        if (thread.joinable())
            thread.join();
    }
};

// The gate holds the merge; the test then writes through its own session.
#define HOLD(gate, merge)                                                                          \
    QVERIFY2((gate).WaitHeld(std::chrono::seconds(90), [&] { return !(merge).done; }),             \
             qPrintable(QStringLiteral("the merge never reached the gate: ") + (merge).error))

} // namespace

class tst_MergeConcurrency : public QObject {
    Q_OBJECT
private slots:
    void sessionOpenedMeanwhileKeepsItsRows();
    void rowsWrittenMeanwhileRollBack_data();
    void rowsWrittenMeanwhileRollBack();
    void quietDayCommits();

private:
    void SessionOpenedMeanwhile();
    void RowsWrittenMeanwhile(const QString& table, bool heldSession);
};

void tst_MergeConcurrency::sessionOpenedMeanwhileKeepsItsRows() {
    GUARDED(SessionOpenedMeanwhile());
}

void tst_MergeConcurrency::SessionOpenedMeanwhile() {
    const ShopSnapshot start = day().State();
    const QString path = shopWithGate("conc-session", start);
    TestSession other(path);
    const ShopSnapshot before = ShopSnapshot::Read(other.connection);

    BackgroundMerge merge(path);
    MergeGate gate(other.connection);
    HOLD(gate, merge);
    // A terminal opens a session for the same operator and day, sells and books it, and commits.
    ShopFixture opened(before);
    opened.Session(4, 21, QDateTime(kDay, QTime(15, 0)));
    opened.Row(QStringLiteral("VENDAS"), I(4), I(21));
    opened.Caixa(I(4), I(21), kDay, QTime(15, 5));
    ShopSnapshot added = opened.State();
    for (const QString& table : ShopSnapshot::TableNames())
        for (auto it = added.tables[table].rows.cbegin(); it != added.tables[table].rows.cend();
             ++it)
            if (!before.tables[table].rows.contains(it.key())) {
                QStringList values;
                for (const QVariant& v : it.value())
                    values << ShopFixture::Literal(v);
                other.exec(
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table, added.tables[table].columns.join(", "), values.join(", ")));
            }
    gate.Open();
    merge.Join();
    QVERIFY2(merge.error.isEmpty(), qPrintable(merge.error));

    const ShopSnapshot after = ShopSnapshot::Read(other.connection);
    QCOMPARE(after.generator, before.generator + 1); // drawn before the gate, whatever came next
    ShopSnapshot expected;
    qInfo("the merge %s", merge.outcome == MergeRun::Outcome::Merged ? "committed" : "rolled back");
    if (merge.outcome == MergeRun::Outcome::Merged) {
        // The day's sessions as they were when the merge began are merged; the new one stays,
        // with its rows.
        expected = MergeModel::Apply(before, {kDay, kOperator, kOpeningChange}).expected;
        for (const QString& table : ShopSnapshot::TableNames())
            for (auto it = added.tables[table].rows.cbegin(); it != added.tables[table].rows.cend();
                 ++it)
                if (!before.tables[table].rows.contains(it.key()))
                    expected.tables[table].rows.insert(it.key(), it.value());
    } else {
        // Or the merge saw it and rolled back: everything as the terminal left it.
        QCOMPARE(merge.outcome, MergeRun::Outcome::ChangedMeanwhile);
        expected = added;
        expected.generator = after.generator;
    }
    VERIFY_SAME(expected, after);
}

void tst_MergeConcurrency::rowsWrittenMeanwhileRollBack_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("heldSession"); // into the session at the gate, else into the other
    // The session at the gate has had its sales moved already: the new one would stay behind.
    QTest::newRow("a sale into the session being moved") << "VENDAS" << true;
    // The top-up being moved: a new one is not in the update under way.
    QTest::newRow("a top-up into the session being moved") << "REFORCO" << true;
    // The other session is moved later, new row included: more rows than the day held.
    QTest::newRow("a cash-book entry into the session not moved yet") << "CAIXA" << false;
}

void tst_MergeConcurrency::rowsWrittenMeanwhileRollBack() {
    QFETCH(QString, table);
    QFETCH(bool, heldSession);
    GUARDED(RowsWrittenMeanwhile(table, heldSession));
}

void tst_MergeConcurrency::RowsWrittenMeanwhile(const QString& table, bool heldSession) {
    const QString path = shopWithGate("conc-rows", day().State());
    TestSession other(path);
    const ShopSnapshot before = ShopSnapshot::Read(other.connection);

    BackgroundMerge merge(path);
    MergeGate gate(other.connection);
    HOLD(gate, merge);
    QCOMPARE(gate.Session(), qint64(20));
    const qint64 terminal = heldSession ? gate.Terminal() : 3 - gate.Terminal();
    ShopFixture written(before);
    const QString key = written.Row(table, I(terminal), I(20));
    const auto& row = written.State().tables[table].rows[key];
    QStringList values;
    for (const QVariant& v : row)
        values << ShopFixture::Literal(v);
    other.exec(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, written.State().tables[table].columns.join(", "), values.join(", ")));
    gate.Open();
    merge.Join();
    QVERIFY2(merge.error.isEmpty(), qPrintable(merge.error));

    // Nothing of the merge stays; the station's row is where it wrote it. The generator's step,
    // outside transaction control, is the one trace.
    ShopSnapshot expected = written.State();
    expected.generator = before.generator + 1;
    VERIFY_SAME(expected, ShopSnapshot::Read(other.connection));
    QCOMPARE(merge.outcome, MergeRun::Outcome::ChangedMeanwhile);
}

void tst_MergeConcurrency::quietDayCommits() {
    GUARDED({
        // The same gate with nobody writing: the check finds everything and the merge commits,
        // the merged day exactly as the model has it.
        const QString path = shopWithGate("conc-quiet", day().State());
        TestSession other(path);
        const ShopSnapshot before = ShopSnapshot::Read(other.connection);
        BackgroundMerge merge(path);
        MergeGate gate(other.connection);
        HOLD(gate, merge);
        gate.Open();
        merge.Join();
        QVERIFY2(merge.error.isEmpty(), qPrintable(merge.error));
        QCOMPARE(merge.outcome, MergeRun::Outcome::Merged);
        VERIFY_SAME(MergeModel::Apply(before, {kDay, kOperator, kOpeningChange}).expected,
                    ShopSnapshot::Read(other.connection));
    });
}

QTEST_GUILESS_MAIN(tst_MergeConcurrency)
#include "tst_MergeConcurrency.moc"
