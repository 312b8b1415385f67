// The day-end merge statement on a real server: what the server receives, and what one merge
// makes of small hand-made shop databases, run the way the program runs it.
#include "MergeAttempt.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "firebird/EIB_Error.h"
#include "firebird/IB_Status.h"
#include "firebird/TIB_Connection.h"
#include "merge/MergeStatement.h"
#include "support/TestServer.h"

#include <QtTest>
#include <memory>

namespace {

// The merge day of every case; entries and sessions are placed relative to it, and parseEntry
// reads its day offsets from it.
const QDate kDay(2024, 2, 29);
// The operator whose sessions are merged; kOperator + 1 marks another operator's session
// throughout.
constexpr qint64 kOperator = 7;

QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}
// Builds a timestamp on a given day; seconds and milliseconds default to zero, so at(kDay, 9, 10)
// is 09:10:00.000.
QDateTime at(const QDate& day, int h, int m, int s = 0, int ms = 0) {
    return QDateTime(day, QTime(h, m, s, ms));
}

// A fresh shop database and a connection to it.
struct Shop {
    // Declared before connection, so it is already set when the constructor body points the
    // connection at it.
    QString path;
    TIB_Connection connection;
    // Each tag gives a database of its own; the constructor leaves the connection open, and it
    // closes with the object.
    explicit Shop(const QString& tag) : path(TestServer::CreateShopDatabase(tag)) {
        TestServer::Point(connection, path);
        connection.Connect();
    }
    ShopSnapshot Read() { return ShopSnapshot::Read(connection); }
};

// Empty when the snapshots match, so VERIFY_STATE passes; otherwise one indented line per
// difference under a heading.
QString differences(const ShopSnapshot& expected, const ShopSnapshot& actual) {
    const QStringList lines = ShopSnapshot::Differences(expected, actual);
    return lines.isEmpty()
               ? QString()
               : QStringLiteral("the database is not as expected after the merge:\n  ") +
                     lines.join(QStringLiteral("\n  "));
}

// The do/while(false) lets the macro stand as one statement after an if; QVERIFY2 returns from the
// calling function on failure, so a helper returning void can use it.
#define VERIFY_STATE(expected, actual)                                                             \
    do {                                                                                           \
        const QString diff_ = differences((expected), (actual));                                   \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                              \
    } while (false)

// Runs one merge the program's way; a failure fails the test with the layer's message.
#define MERGE(shop, date, operador, amount)                                                        \
    do {                                                                                           \
        MergeAttempt attempt_((shop).connection);                                                  \
        try {                                                                                      \
            attempt_.Run((date), (operador), (amount));                                            \
        } catch (const EIB_Error& e) {                                                             \
            QFAIL(                                                                                 \
                qPrintable(QStringLiteral("the merge failed at %1: %2")                            \
                               .arg(MergeAttempt::StepName(attempt_.FailedStep()), e.Message()))); \
        }                                                                                          \
    } while (false)

// The session row the merge should store: what it names, and the defaults of the rest.
void addMergedSession(ShopSnapshot& s, qint64 id, const QVariant& opened, const QVariant& closed,
                      const QString& openingChange, qint64 operador = kOperator) {
    // Works on the expectation only; the database is never written here.
    ShopSnapshot::Table& t = s.tables[QStringLiteral("SESSAOCAIXA")];
    // A merged session always goes to terminal 999, closed ('F'), with no sales total and an empty
    // remark; only its key, times, opening change and operator vary.
    const QMap<QString, QVariant> values{
        {"TERMINAL", I(999)},
        {"IDSESSAO", I(id)},
        {"ABERTURA", opened},
        {"FECHAMENTO", closed},
        {"TROCOINICIAL", openingChange},
        {"OPERADOR", I(operador)},
        {"SITUACAO", QStringLiteral("F")},
        {"TOTALVENDAS", QStringLiteral("0.00")},
        {"OBSERVACAO", QStringLiteral("")},
    };
    QVector<QVariant> row;
    // Follows the column order the snapshot read from the database, so the row compares position
    // by position with what the server stored.
    for (const QString& column : t.columns) {
        // A column with no listed value stops the whole run rather than leaving a gap that would
        // make every later comparison fail for an unrelated reason.
        if (!values.contains(column))
            qFatal("no expected value for SESSAOCAIXA.%s", qPrintable(column));
        row << values[column];
    }
    // QMap::insert replaces a row already at that key.
    t.rows.insert(ShopSnapshot::SessionKey(999, id), row);
}

// Moves, in the expectation, every row of the listed sessions to (999, id) and drops the
// sessions; returns how many rows moved.
int moveSessions(ShopSnapshot& s, const QList<QPair<qint64, qint64>>& sessions, qint64 id) {
    // The counts the tests check agree with five rows per SalesAndCash and one per Caixa: four
    // SalesAndCash and three Caixa calls give 4 × 5 + 3 = 23.
    int moved = 0;
    for (const auto& [terminal, old] : sessions) {
        for (const QString& table : ShopSnapshot::RowTableNames()) {
            // Every row of the session in this table, whatever its id, is rekeyed to (999, id).
            const QStringList keys = s.KeysAt(table, terminal, old);
            s.Rekey(table, keys, 999, id);
            moved += static_cast<int>(keys.size());
        }
        // remove returns how many entries went; zero means the expectation named a session that
        // was never written, which stops the run.
        if (!s.tables[QStringLiteral("SESSAOCAIXA")].rows.remove(
                ShopSnapshot::SessionKey(terminal, old)))
            qFatal("no session %lld/%lld to move", terminal, old);
    }
    return moved;
}

// "0 09:10" is 09:10 on the merge day, "1 00:30" the next day, "-1 23:50" the day before;
// "-" stands for NULL in either part.
QPair<QDate, QTime> parseEntry(const QString& text) {
    // parts.value returns an empty string for a missing part, so "0" alone gives a date and an
    // empty time string.
    const QStringList parts = text.trimmed().split(QLatin1Char(' '));
    // "-1 23:50" gives kDay minus one day; "-" gives a null QDate, which the fixture writes as
    // NULL.
    const QDate date =
        parts.value(0) == QLatin1String("-") ? QDate() : kDay.addDays(parts.value(0).toInt());
    const QString t = parts.value(1);
    // The format follows the text's shape: a '.' means milliseconds, two colons seconds, otherwise
    // hours and minutes; "08:15:00.250" is read with "HH:mm:ss.zzz".
    const QTime time =
        t == QLatin1String("-")
            ? QTime()
            : QTime::fromString(t, t.contains(QLatin1Char('.'))     ? QStringLiteral("HH:mm:ss.zzz")
                                   : t.count(QLatin1Char(':')) == 2 ? QStringLiteral("HH:mm:ss")
                                                                    : QStringLiteral("HH:mm"));
    return {date, time};
}

// "NULL" becomes an invalid QVariant, the snapshot's form of a NULL column; anything else goes
// through parseEntry.
QVariant parseTimestamp(const QString& text) {
    if (text == QLatin1String("NULL"))
        return QVariant();
    const auto [date, time] = parseEntry(text);
    return QDateTime(date, time);
}

} // namespace

class tst_MergeStatement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverReceivesPositionalMarkers();
    void noSessionOnTheDayChangesNothing();
    void singleSessionIsRekeyed();
    void severalTerminalsEndAsOne();
    void emptyCashBookGivesNoTimes();
    void sameDayTwiceLeavesOneSession();
    void openingAndClosingTimes_data();
    void openingAndClosingTimes();
    void otherSessionsAndTheirRowsUntouched();
    void openingChange_data();
    void openingChange();
    void serverErrorChangesNothing_data();
    void serverErrorChangesNothing();

private:
    // One database for the cases that leave the schema alone: each writes its own state, and
    // counts from the generator's value as it finds it.
    std::unique_ptr<Shop> shared_;
};

// Created once for the run; cases that change the schema make their own Shop instead.
void tst_MergeStatement::initTestCase() {
    shared_ = std::make_unique<Shop>("stmt");
}

void tst_MergeStatement::cleanupTestCase() {
    shared_.reset();
}

void tst_MergeStatement::serverReceivesPositionalMarkers() {
    // The statement is kept as a list of 48 lines, and Text is exactly those lines joined by
    // newlines.
    const QStringList lines = MergeStatement::Lines();
    QCOMPARE(lines.size(), 48);
    QCOMPARE(MergeStatement::Text(), lines.join(QLatin1Char('\n')));

    // Only the three header placeholders become markers; the body goes as it stands.
    QStringList expected = lines;
    const QStringList names{"DATA", "OPERADOR", "TROCOINICIAL"};
    // Each of the first three lines holds its placeholder exactly once; replacing it by '?' gives
    // the text the server should receive, and every later line must reach it unchanged.
    for (int i = 0; i < 3; ++i) {
        const QString placeholder = QLatin1Char(':') + names[i];
        QCOMPARE(expected[i].count(placeholder), 1);
        expected[i].replace(placeholder, QStringLiteral("?"));
    }
    Shop& shop = *shared_;
    MergeAttempt attempt(shop.connection);
    TIB_Query& q = attempt.Query();
    // The query keeps the named form for the program while the server gets the positional one,
    // with the names in marker order: DATA, OPERADOR, TROCOINICIAL.
    QCOMPARE(q.SQL(), MergeStatement::Text());
    QCOMPARE(q.ServerSQL(), expected.join(QLatin1Char('\n')));
    QCOMPARE(q.ParamNames(), names);

    // The server takes it with exactly three inputs: a date, an integer, a two-decimal numeric.
    attempt.Transaction().StartTransaction();
    // A prepare needs a started transaction; it is rolled back at the end since nothing runs.
    q.Prepare();
    QVERIFY(q.Prepared());
    const QByteArray text = q.ServerSQL().toLatin1();
    IB_StatusHolder status;
    // The server text is prepared again straight through the Firebird interface, in dialect 3 with
    // metadata fetched, to read what the server itself makes of the markers.
    Firebird::IStatement* statement = shop.connection.Attachment()->prepare(
        status.get(), attempt.Transaction().Handle(), static_cast<unsigned>(text.size()),
        text.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* in = statement->getInputMetadata(status.get());
    Firebird::IMessageMetadata* out = statement->getOutputMetadata(status.get());
    const unsigned inputs = in->getCount(status.get());
    QList<unsigned> types;
    QList<int> scales;
    for (unsigned i = 0; i < inputs; ++i) {
        // In Firebird's type codes the low bit marks a nullable value; clearing it compares the
        // base type only, so 571 and 570 both count as DATE.
        types << (in->getType(status.get(), i) & ~1u);
        scales << in->getScale(status.get(), i);
    }
    const unsigned outputs = out->getCount(status.get());
    // Released before the comparisons, since a failing QCOMPARE returns at once and would leave
    // these handles held.
    in->release();
    out->release();
    statement->free(status.get());
    QCOMPARE(inputs, 3u);
    QCOMPARE(types, (QList<unsigned>{570u /* DATE */, 496u /* INTEGER */, 580u /* BIGINT */}));
    // Scale -2 on a 64-bit integer is a numeric with two decimals, which is how the opening change
    // is taken.
    QCOMPARE(scales, (QList<int>{0, 0, -2}));
    // No output columns: the statement returns no rows to the client.
    QCOMPARE(outputs, 0u);
    attempt.Transaction().Rollback();
}

void tst_MergeStatement::noSessionOnTheDayChangesNothing() {
    Shop& shop = *shared_;
    ShopFixture f;
    f.SalesAndCash(1, 1);
    // Every session here misses by one condition: the day before, the day after, another operator,
    // no opening time, or no operator.
    f.Session(1, 1, at(kDay.addDays(-1), 8, 0));
    f.Caixa(I(1), I(1), kDay.addDays(-1), QTime(9, 0));
    f.Session(2, 1, at(kDay.addDays(1), 8, 0));
    f.Caixa(I(2), I(1), kDay.addDays(1), QTime(9, 0));
    f.Session(3, 1, at(kDay, 8, 0), I(kOperator + 1));
    f.Caixa(I(3), I(1), kDay, QTime(9, 0));
    f.Session(4, 1, QDateTime(), I(kOperator));
    f.Session(5, 1, at(kDay, 8, 0), QVariant());
    ShopFixture::Write(shop.connection, f.State());
    // The generator is moved off its value so that the unchanged generator in the comparison shows
    // the merge did not step it when nothing was to merge.
    ShopFixture::StepGenerator(shop.connection, 5);
    const ShopSnapshot before = shop.Read();

    MERGE(shop, kDay, kOperator, 1000000);
    VERIFY_STATE(before, shop.Read());
}

void tst_MergeStatement::singleSessionIsRekeyed() {
    Shop& shop = *shared_;
    ShopFixture f;
    f.Session(3, 120, at(kDay, 8, 0));
    f.SalesAndCash(3, 120);
    // The later entry is written first: opening and closing come from the earliest and latest
    // entries, not from the order they were stored.
    f.Caixa(I(3), I(120), kDay, QTime(18, 20));
    f.Caixa(I(3), I(120), kDay, QTime(9, 10));
    ShopFixture::Write(shop.connection, f.State());
    // The next generator value plus 10000 is the new session's id, so here it is before.generator
    // + 10001.
    ShopFixture::StepGenerator(shop.connection, 41);
    const ShopSnapshot before = shop.Read();
    const qint64 id = before.generator + 1 + 10000;

    // Amounts are in ten-thousandths: 1500000 is stored as "150.00".
    MERGE(shop, kDay, kOperator, 1500000);
    ShopSnapshot expected = before;
    expected.generator += 1;
    QCOMPARE(moveSessions(expected, {{3, 120}}, id), 7);
    addMergedSession(expected, id, at(kDay, 9, 10), at(kDay, 18, 20), "150.00");
    VERIFY_STATE(expected, shop.Read());
}

void tst_MergeStatement::severalTerminalsEndAsOne() {
    Shop& shop = *shared_;
    // Read first so the earlier merged session can be written at g + 10000, a key an earlier merge
    // would have given it.
    const qint64 g = ShopSnapshot::ReadGenerator(shop.connection);
    ShopFixture f;
    // A session merged earlier that day (terminal 999) is taken in with the others.
    f.Session(999, g + 10000, at(kDay, 5, 0));
    f.Caixa(I(999), I(g + 10000), kDay, QTime(5, 30));
    f.SalesAndCash(999, g + 10000);
    f.Session(1, 50, at(kDay, 6, 0));
    f.SalesAndCash(1, 50);
    f.Caixa(I(1), I(50), kDay, QTime(6, 15));
    f.Session(2, 50, at(kDay, 7, 0));
    f.SalesAndCash(2, 50);
    f.SalesAndCash(2, 50);
    f.Caixa(I(2), I(50), kDay, QTime(21, 5));
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();
    // Writing the fixture left the generator alone, so the merge will give the session g + 10001.
    QCOMPARE(before.generator, g);

    MERGE(shop, kDay, kOperator, 2000000);
    ShopSnapshot expected = before;
    expected.generator = g + 1;
    QCOMPARE(moveSessions(expected, {{999, g + 10000}, {1, 50}, {2, 50}}, g + 10001), 23);
    // Opened at 05:30, the entry of the earlier merged session, and closed at 21:05; its own
    // opening at 05:00 plays no part.
    addMergedSession(expected, g + 10001, at(kDay, 5, 30), at(kDay, 21, 5), "200.00");
    VERIFY_STATE(expected, shop.Read());
}

void tst_MergeStatement::emptyCashBookGivesNoTimes() {
    Shop& shop = *shared_;
    ShopFixture f;
    f.Session(1, 60, at(kDay, 8, 0));
    f.SalesAndCash(1, 60);
    f.Session(2, 61, at(kDay, 9, 0));
    f.SalesAndCash(2, 61);
    // entries of another operator's session that day do not count
    f.Session(3, 62, at(kDay, 7, 0), I(kOperator + 1));
    f.Caixa(I(3), I(62), kDay, QTime(7, 5));
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();

    const qint64 id = before.generator + 10001;
    MERGE(shop, kDay, kOperator, 0);
    ShopSnapshot expected = before;
    expected.generator += 1;
    QCOMPARE(moveSessions(expected, {{1, 60}, {2, 61}}, id), 10);
    addMergedSession(expected, id, QVariant(), QVariant(), "0.00");
    const ShopSnapshot merged = shop.Read();
    VERIFY_STATE(expected, merged);

    // Opened at no time, the merged session belongs to no day: merging again changes nothing.
    MERGE(shop, kDay, kOperator, 0);
    VERIFY_STATE(merged, shop.Read());
}

void tst_MergeStatement::sameDayTwiceLeavesOneSession() {
    Shop& shop = *shared_;
    ShopFixture f;
    f.Session(1, 70, at(kDay, 8, 0));
    f.SalesAndCash(1, 70);
    f.Caixa(I(1), I(70), kDay, QTime(8, 30));
    f.Session(2, 71, at(kDay, 9, 0));
    f.SalesAndCash(2, 71);
    f.Caixa(I(2), I(71), kDay, QTime(12, 0));
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();

    const qint64 g = before.generator;
    MERGE(shop, kDay, kOperator, 100000);
    ShopSnapshot expected = before;
    expected.generator = g + 1;
    QCOMPARE(moveSessions(expected, {{1, 70}, {2, 71}}, g + 10001), 12);
    addMergedSession(expected, g + 10001, at(kDay, 8, 30), at(kDay, 12, 0), "10.00");
    VERIFY_STATE(expected, shop.Read());

    // Again, with nothing new: the merged session is merged into a newer one.
    MERGE(shop, kDay, kOperator, 200000);
    expected.generator = g + 2;
    QCOMPARE(moveSessions(expected, {{999, g + 10001}}, g + 10002), 12);
    addMergedSession(expected, g + 10002, at(kDay, 8, 30), at(kDay, 12, 0), "20.00");
    VERIFY_STATE(expected, shop.Read());

    // A terminal opened later that day: the third merge still leaves one session.
    ShopFixture later(shop.Read());
    later.Session(3, 72, at(kDay, 19, 0));
    // Earlier than the merged session's 08:30, so it becomes the opening although session 3 itself
    // opened at 19:00.
    later.Caixa(I(3), I(72), kDay, QTime(7, 45));
    later.Caixa(I(3), I(72), kDay, QTime(23, 10));
    later.SalesAndCash(3, 72);
    const ShopSnapshot& withLater = later.State();
    ShopFixture::Write(shop.connection, withLater);
    // The fixture write did not step the generator, so the third merge gives g + 10003.
    QCOMPARE(shop.Read().generator, g + 2);
    MERGE(shop, kDay, kOperator, 300000);
    expected = withLater;
    expected.generator = g + 3;
    QCOMPARE(moveSessions(expected, {{999, g + 10002}, {3, 72}}, g + 10003), 19);
    addMergedSession(expected, g + 10003, at(kDay, 7, 45), at(kDay, 23, 10), "30.00");
    const ShopSnapshot after = shop.Read();
    VERIFY_STATE(expected, after);
    // Only one session is left in the table, the one the third merge made.
    QCOMPARE(after.tables[QStringLiteral("SESSAOCAIXA")].rows.keys(),
             QStringList{ShopSnapshot::SessionKey(999, g + 10003)});
}

void tst_MergeStatement::openingAndClosingTimes_data() {
    QTest::addColumn<QString>("entries"); // "day time; day time; ...", see parseEntry
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<bool>("onTheDay"); // whether a later merge of the day takes it in again

    // Entries alternate between terminals 1 and 2, so the earliest is on one session and the
    // latest may be on the other.
    QTest::newRow("earliest entry, not earliest opening") << "0 12:00; 0 08:15:00.250; 0 17:40"
                                                          << "0 08:15:00.250"
                                                          << "0 17:40" << true;
    // The closing time may fall on the next day: 01:30 the day after closes a session opened at
    // 22:00.
    QTest::newRow("entries after midnight") << "0 22:00; 1 00:45; 1 01:30"
                                            << "0 22:00"
                                            << "1 01:30" << true;
    // Of these seven entries only "0 10:00" and "0 11:00" have both a date and a time; the others
    // count for neither end.
    QTest::newRow("empty date or time counts for neither")
        << "- 05:00; 0 -; 0 10:00; - -; 0 11:00; 1 -; - 23:59"
        << "0 10:00"
        << "0 11:00" << true;
    QTest::newRow("only incomplete entries") << "- 05:00; 0 -"
                                             << "NULL"
                                             << "NULL" << false;
    QTest::newRow("no entries") << ""
                                << "NULL"
                                << "NULL" << false;
    // Opened on the day before, the merged session no longer belongs to the day, so a second merge
    // leaves it alone.
    QTest::newRow("earliest entry the day before") << "-1 23:50; 0 09:00"
                                                   << "-1 23:50"
                                                   << "0 09:00" << false;
    // Kept to the millisecond: 09:00:00.000 opens and 09:00:00.999 closes although they were
    // written last and second.
    QTest::newRow("milliseconds") << "0 09:00:00.001; 0 09:00:00.999; 0 09:00:00.000"
                                  << "0 09:00:00.000"
                                  << "0 09:00:00.999" << true;
    QTest::newRow("one entry") << "0 13:13:13"
                               << "0 13:13:13"
                               << "0 13:13:13" << true;
}

void tst_MergeStatement::openingAndClosingTimes() {
    QFETCH(QString, entries);
    QFETCH(QString, opened);
    QFETCH(QString, closed);
    QFETCH(bool, onTheDay);

    Shop& shop = *shared_;
    ShopFixture f;
    // Opened before any entry: the opening times of the old sessions play no part.
    f.Session(1, 80, at(kDay, 6, 0));
    f.Session(2, 80, at(kDay, 7, 0));
    const QStringList parts = entries.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const auto [date, time] = parseEntry(parts[i]);
        // Entry i goes to terminal 1 when i is even and to terminal 2 when odd.
        f.Caixa(I(1 + i % 2), I(80), date, time);
    }
    // Entries of other sessions that day, earlier and later than any above.
    f.Session(3, 80, at(kDay, 0, 0), I(kOperator + 1));
    // These entries fall outside the listed ones on either side, so any leak of them would show in
    // the expected times.
    f.Caixa(I(3), I(80), kDay.addDays(-1), QTime(0, 0, 1));
    f.Caixa(I(3), I(80), kDay.addDays(2), QTime(23, 59));
    f.Caixa(I(4), I(80), kDay.addDays(-2), QTime(1, 0)); // a session that does not exist
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();

    const qint64 g = before.generator;
    MERGE(shop, kDay, kOperator, 0);
    ShopSnapshot expected = before;
    expected.generator = g + 1;
    // The moved count is not checked here, since it varies with the number of entries in each row.
    moveSessions(expected, {{1, 80}, {2, 80}}, g + 10001);
    addMergedSession(expected, g + 10001, parseTimestamp(opened), parseTimestamp(closed), "0.00");
    const ShopSnapshot merged = shop.Read();
    VERIFY_STATE(expected, merged);

    // When the merged session opened on the day, this merge takes it in again, keeping its times
    // and stepping the generator; otherwise the database must stay exactly as after the first
    // merge.
    MERGE(shop, kDay, kOperator, 0);
    if (onTheDay) {
        expected.generator = g + 2;
        moveSessions(expected, {{999, g + 10001}}, g + 10002);
        addMergedSession(expected, g + 10002, parseTimestamp(opened), parseTimestamp(closed),
                         "0.00");
    }
    VERIFY_STATE(expected, shop.Read());
}

void tst_MergeStatement::otherSessionsAndTheirRowsUntouched() {
    Shop& shop = *shared_;
    const qint64 g = ShopSnapshot::ReadGenerator(shop.connection);
    ShopFixture f;
    // The day's sessions, at the first and the last moment of the day.
    f.Session(1, 90, at(kDay, 0, 0, 0, 0));
    f.SalesAndCash(1, 90);
    f.Caixa(I(1), I(90), kDay, QTime(0, 0, 0, 1));
    f.Session(2, 90, at(kDay, 23, 59, 59, 999));
    f.SalesAndCash(2, 90);
    // An entry after midnight still closes a session of the day, as the expected closing at 02:00
    // the next day shows.
    f.Caixa(I(2), I(90), kDay.addDays(1), QTime(2, 0));
    // Sessions that are not the day's, each with rows of its own.
    const QList<QPair<QDateTime, QVariant>> others{
        {at(kDay, 10, 0), I(kOperator + 1)},                   // another operator
        {at(kDay, 10, 0), I(0)},                               // operator 0
        {at(kDay, 10, 0), QVariant()},                         // no operator
        {at(kDay.addDays(-1), 23, 59, 59, 999), I(kOperator)}, // the day before
        {at(kDay.addDays(1), 0, 0), I(kOperator)},             // the day after
        {at(kDay.addYears(-1), 10, 0), I(kOperator)},          // same day a year before
        {QDateTime(), I(kOperator)},                           // opened at no time
    };
    for (int i = 0; i < others.size(); ++i) {
        // Each non-matching session gets a terminal of its own from 10 up, with rows and a
        // cash-book entry on the merge day.
        f.Session(10 + i, 90, others[i].first, others[i].second);
        f.SalesAndCash(10 + i, 90);
        f.Caixa(I(10 + i), I(90), kDay, QTime(1, 0));
    }
    // Rows that point at no session, one of them at the key the new session will get.
    f.SalesAndCash(5, 5);
    // Rows with no terminal or no session.
    f.Row(QStringLiteral("VENDAS"), QVariant(), I(90));
    f.Row(QStringLiteral("REFORCO"), I(1), QVariant());
    // Rows already at (999, g + 10001) before the merge; the expectation leaves them as written,
    // and they are not among the 12 moved.
    f.Caixa(I(999), I(g + 10001), kDay, QTime(0, 30));
    f.Row(QStringLiteral("RETIRADAS"), I(999), I(g + 10001));
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();

    MERGE(shop, kDay, kOperator, 123400);
    ShopSnapshot expected = before;
    expected.generator = g + 1;
    QCOMPARE(moveSessions(expected, {{1, 90}, {2, 90}}, g + 10001), 12);
    // 123400 ten-thousandths is stored as "12.34".
    addMergedSession(expected, g + 10001, at(kDay, 0, 0, 0, 1), at(kDay.addDays(1), 2, 0), "12.34");
    VERIFY_STATE(expected, shop.Read());
}

void tst_MergeStatement::openingChange_data() {
    QTest::addColumn<qint64>("amount"); // ten-thousandths, as the currency edit holds it
    QTest::addColumn<QString>("stored");
    QTest::newRow("0") << qint64(0) << "0.00";
    // 12.345 rounds half to even: the kept digit 4 is even, so it stays "12.34"; 12.355 goes up to
    // "12.36" because 5 is odd.
    QTest::newRow("12.345 half to even, down") << qint64(123450) << "12.34";
    QTest::newRow("12.355 half to even, up") << qint64(123550) << "12.36";
    QTest::newRow("12.3451 above half") << qint64(123451) << "12.35";
    QTest::newRow("12.3449 below half") << qint64(123449) << "12.34";
    QTest::newRow("0.005") << qint64(50) << "0.00";
    QTest::newRow("0.015") << qint64(150) << "0.02";
    QTest::newRow("two decimals kept") << qint64(9876500) << "987.65";
    // The largest qint64, 9223372036854775807, is 922337203685477.5807 and rounds up to ".58".
    QTest::newRow("largest amount") << std::numeric_limits<qint64>::max() << "922337203685477.58";
}

void tst_MergeStatement::openingChange() {
    QFETCH(qint64, amount);
    QFETCH(QString, stored);
    Shop& shop = *shared_;
    ShopFixture f;
    f.Session(1, 100, at(kDay, 8, 0)); // the fixture gives each an opening change of its own
    f.Session(2, 100, at(kDay, 9, 0));
    f.Caixa(I(1), I(100), kDay, QTime(8, 1));
    ShopFixture::Write(shop.connection, f.State());
    const ShopSnapshot before = shop.Read();
    // The fixture's own value is not "0.00", so a stored value equal to the given amount shows the
    // merge used the amount.
    QVERIFY(before.Value("SESSAOCAIXA", "1/100", "TROCOINICIAL").toString() != "0.00");

    const qint64 id = before.generator + 10001;
    MERGE(shop, kDay, kOperator, amount);
    ShopSnapshot expected = before;
    expected.generator += 1;
    moveSessions(expected, {{1, 100}, {2, 100}}, id);
    // The single entry at 08:01 on terminal 1 gives both ends; terminal 2 has none.
    addMergedSession(expected, id, at(kDay, 8, 1), at(kDay, 8, 1), stored);
    VERIFY_STATE(expected, shop.Read());
}

void tst_MergeStatement::serverErrorChangesNothing_data() {
    QTest::addColumn<QString>("setup"); // statements, each run in a transaction of its own
    QTest::addColumn<int>("failingStep");
    QTest::addColumn<QString>("message"); // the message, or its start when it ends in "..."
    QTest::addColumn<QString>("alsoIn");  // text the message also holds
    QTest::addColumn<int>("generatorStep");

    const int prepare = static_cast<int>(MergeAttempt::Step::Prepare);
    const int execute = static_cast<int>(MergeAttempt::Step::Execute);
    // The index on the column goes first, then the column; the merge fails at prepare, before the
    // generator is stepped, hence the step of 0.
    QTest::newRow("table lacking a column")
        << "DROP INDEX IDX_REFORCO_SESSAO\n"
           "ALTER TABLE REFORCO DROP IDSESSAO"
        << prepare
        << "ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\nDynamic SQL Error\nSQL error code = "
           "-206\nColumn unknown\nIDSESSAO\n..."
        << "" << 0;
    // Each trigger case raises this exception, whose text the error message must equal.
    const QString exception = "CREATE EXCEPTION E_AUDITORIA 'Caixa em auditoria: não unificar'\n";
    // These triggers fail the statement at execution, after the generator has been stepped once.
    QTest::newRow("user exception moving a sale")
        << exception + "CREATE TRIGGER T_AUDITORIA FOR VENDAS BEFORE UPDATE AS BEGIN "
                       "EXCEPTION E_AUDITORIA; END"
        << execute << "Caixa em auditoria: não unificar"
        << "" << 1;
    QTest::newRow("user exception moving a top-up")
        << exception + "CREATE TRIGGER T_AUDITORIA FOR REFORCO BEFORE UPDATE AS BEGIN "
                       "EXCEPTION E_AUDITORIA; END"
        << execute << "Caixa em auditoria: não unificar"
        << "" << 1;
    QTest::newRow("user exception storing the new session")
        << exception + "CREATE TRIGGER T_AUDITORIA FOR SESSAOCAIXA BEFORE INSERT AS BEGIN "
                       "EXCEPTION E_AUDITORIA; END"
        << execute << "Caixa em auditoria: não unificar"
        << "" << 1;
    // Rejects moving cash-book rows to terminal 999; the message starts with the check-constraint
    // code and must name the constraint.
    QTest::newRow("check constraint on a moved cash-book entry")
        << "ALTER TABLE CAIXA ADD CONSTRAINT CK_CAIXA_TERMINAL CHECK (TERMINAL < 999)" << execute
        << "ISC ERROR CODE:335544558\n\nISC ERROR MESSAGE:\n..."
        << "CK_CAIXA_TERMINAL" << 1;
}

void tst_MergeStatement::serverErrorChangesNothing() {
    QFETCH(QString, setup);
    QFETCH(int, failingStep);
    QFETCH(QString, message);
    QFETCH(QString, alsoIn);
    QFETCH(int, generatorStep);

    // A database of its own, since the setup changes the schema and the shared one must stay
    // usable.
    Shop shop("stmt-error"); // its schema is changed below
    ShopFixture f;
    f.Session(1, 110, at(kDay, 8, 0));
    f.SalesAndCash(1, 110);
    f.Caixa(I(1), I(110), kDay, QTime(8, 5));
    f.Session(2, 110, at(kDay, 9, 0));
    f.SalesAndCash(2, 110);
    f.Caixa(I(2), I(110), kDay, QTime(9, 5));
    // Another operator's session, which must stay as it was like everything else.
    f.Session(3, 110, at(kDay, 9, 0), I(kOperator + 1));
    f.SalesAndCash(3, 110);
    ShopFixture::Write(shop.connection, f.State());
    // Statements whose bodies hold ';' go to the server whole, not through a script splitter.
    for (const QString& statement : setup.split(QLatin1Char('\n')))
        TestServer::ExecuteStatement(shop.connection, statement);
    // Read after the setup, so the comparison holds the changed schema as its starting point.
    const ShopSnapshot before = shop.Read();

    MergeAttempt attempt(shop.connection);
    try {
        attempt.Run(kDay, kOperator, 100000);
        // Reached only when Run returned without throwing.
        QFAIL("the merge went through");
    } catch (const EIB_Error& e) {
        QCOMPARE(MergeAttempt::StepName(attempt.FailedStep()),
                 MergeAttempt::StepName(static_cast<MergeAttempt::Step>(failingStep)));
        QVERIFY(e.FromServer());
        // A message ending in "..." is a prefix; the rest must match in full.
        if (message.endsWith(QLatin1String("...")))
            QVERIFY2(e.Message().startsWith(message.chopped(3)), qPrintable(e.Message()));
        else
            QCOMPARE(e.Message(), message);
        // An empty alsoIn is contained in any message, so the check only bites where a text is
        // given.
        QVERIFY2(e.Message().contains(alsoIn), qPrintable(e.Message()));
    }
    // The program leaves the merge transaction started. Even committing it now keeps nothing
    // of the failed statement.
    QVERIFY(attempt.Transaction().Started());
    attempt.Transaction().Commit();
    ShopSnapshot expected = before;
    // The generator step survives the failure although nothing else of the statement does.
    expected.generator += generatorStep; // outside transaction control
    VERIFY_STATE(expected, shop.Read());
}

// Runs the tests with a core application only; the class is declared in this file, so its moc
// output is included after it.
QTEST_GUILESS_MAIN(tst_MergeStatement)
#include "tst_MergeStatement.moc"
