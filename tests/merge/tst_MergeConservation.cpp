// The day-end merge over many random shop-database states, each compared with what a model of
// the merge written here in C++ says it should leave: every row and column, the new session and
// the generator.
//   VOSTRALO_CONSERVATION_STATES  number of states (default 200)
//   VOSTRALO_CONSERVATION_SEED    seed of the run (default fixed; printed, so a failure replays)
#include "MergeAttempt.h"
#include "MergeModel.h"
#include "RandomShopState.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QtTest>
#include <random>

namespace {

// A fixed default makes every run without the variable replay the same states.
constexpr quint64 kDefaultSeed = 20240229;
constexpr int kDefaultStates = 200;

QString describeInput(const MergeModel::Input& input) {
    return QStringLiteral("DATA=%1 OPERADOR=%2 TROCOINICIAL=%3 (ten-thousandths)")
        .arg(input.date.toString(Qt::ISODate))
        .arg(input.operador)
        .arg(input.openingChange);
}

} // namespace

class tst_MergeConservation : public QObject {
    Q_OBJECT
private slots:
    void randomStates();
};

// For each state the rows are written, read back and checked against what was written, so that a
// fixture fault is not blamed on the merge. The merge then runs, and the model applied to the
// state read back must match the database in its row counts, its generator and then every column.
void tst_MergeConservation::randomStates() {
    const quint64 seed =
        RandomShopState::EnvironmentNumber("VOSTRALO_CONSERVATION_SEED", kDefaultSeed);
    const int states = static_cast<int>(
        RandomShopState::EnvironmentNumber("VOSTRALO_CONSERVATION_STATES", kDefaultStates));
    qInfo("seed %llu, %d states (replay with VOSTRALO_CONSERVATION_SEED=%llu)", seed, states, seed);

    // One database for the whole run: each state empties the tables and writes its rows.
    TIB_Connection connection;
    TestServer::Point(connection, TestServer::CreateShopDatabase("conservation"));
    connection.Connect();
    MergeAttempt attempt(connection);

    QElapsedTimer total, phase;
    total.start();
    qint64 writeMs = 0, readMs = 0, mergeMs = 0, movedRows = 0, rows = 0;
    int matched = 0;
    // The database and its generator persist across states, so the value is carried forward;
    // RandomShopState uses it to give terminal 999 the ids of earlier merges.
    qint64 generator = ShopSnapshot::ReadGenerator(connection);
    for (int i = 0; i < states; ++i) {
        const RandomShopState random(seed, i, generator);
        const MergeModel::Input& input = random.Input();
        const QString where = QStringLiteral("seed %1, state %2, merge of %3")
                                  .arg(seed)
                                  .arg(i)
                                  .arg(describeInput(input));

        phase.start();
        ShopFixture::Write(connection, random.State());
        writeMs += phase.restart();
        const ShopSnapshot before = ShopSnapshot::Read(connection);
        readMs += phase.restart();
        {
            ShopSnapshot written = random.State();
            // The generator is not part of the random state, so it is set to the value carried
            // forward before comparing.
            written.generator = generator;
            const QStringList diff = ShopSnapshot::Differences(written, before);
            QVERIFY2(diff.isEmpty(), qPrintable(where +
                                                QStringLiteral(": the state read back "
                                                               "is not the one written:\n  ") +
                                                diff.join(QStringLiteral("\n  "))));
        }

        phase.start();
        // Only EIB_Error is caught here and reported with the step that raised it; other
        // exceptions are not caught here.
        try {
            attempt.Run(input.date, static_cast<int>(input.operador), input.openingChange);
        } catch (const EIB_Error& e) {
            QFAIL(qPrintable(where +
                             QStringLiteral(": the merge failed at %1: %2")
                                 .arg(MergeAttempt::StepName(attempt.FailedStep()), e.Message())));
        }
        mergeMs += phase.restart();
        const ShopSnapshot after = ShopSnapshot::Read(connection);
        readMs += phase.restart();

        // An empty list of merged sessions means the model found none of that day and operator, so
        // nothing should change.
        const MergeModel::Outcome outcome = MergeModel::Apply(before, input);
        const bool merged = !outcome.mergedSessions.isEmpty();
        const QString context =
            where + QStringLiteral("; the day's sessions: %1")
                        .arg(merged ? outcome.mergedSessions.join(QStringLiteral(", "))
                                    : QStringLiteral("none"));

        // The counts first, for a short message when they are off.
        for (const QString& table : ShopSnapshot::TableNames()) {
            qsizetype expectedCount = before.tables[table].rows.size();
            // The merged sessions are replaced by one new session: merging 3 sessions leaves 1 + 3
            // - 3 rows fewer... that is, the count drops by 2.
            if (table == QLatin1String("SESSAOCAIXA") && merged)
                expectedCount += 1 - outcome.mergedSessions.size();
            QVERIFY2(after.tables[table].rows.size() == expectedCount,
                     qPrintable(context + QStringLiteral(": %1 has %2 rows, expected %3")
                                              .arg(table)
                                              .arg(after.tables[table].rows.size())
                                              .arg(expectedCount)));
        }
        // The generator moves by exactly one for a merge that found sessions, and not at all
        // otherwise.
        QVERIFY2(after.generator == before.generator + (merged ? 1 : 0),
                 qPrintable(context + QStringLiteral(": generator %1 after the merge, %2 before")
                                          .arg(after.generator)
                                          .arg(before.generator)));
        const QStringList diff = ShopSnapshot::Differences(outcome.expected, after);
        QVERIFY2(diff.isEmpty(),
                 qPrintable(context + QStringLiteral(":\n  ") + diff.join(QStringLiteral("\n  "))));

        matched += merged ? 1 : 0;
        movedRows += outcome.movedRows;
        rows += before.RowCount();
        // Carried forward so that the next state's ids of earlier merges and its round-trip check
        // use the advanced value.
        generator = after.generator;
    }
    const qint64 elapsed = total.elapsed();
    qInfo("%d states in %lld ms (writing %lld, reading %lld, merging %lld): %d merged sessions, "
          "%d found none; %lld rows in all, %lld moved",
          states, elapsed, writeMs, readMs, mergeMs, matched, states - matched, rows, movedRows);
    // A run in which the states never (or always) hold the day's sessions proves little.
    if (states >= 50) {
        // With the default 200 states, at least 50 merges must find sessions and at least 20 must
        // find none.
        QVERIFY2(matched >= states / 4,
                 qPrintable(QStringLiteral("only %1 merges found sessions").arg(matched)));
        QVERIFY2(states - matched >= states / 10,
                 qPrintable(QStringLiteral("only %1 merges found none").arg(states - matched)));
    }
}

QTEST_GUILESS_MAIN(tst_MergeConservation)
#include "tst_MergeConservation.moc"
