// The database layer's pure parts: placeholder rewriting, value conversions, parameter blocks,
// the path check and the error message format.
#include "firebird/EIB_Error.h"
#include "firebird/IB_Sql.h"
#include "firebird/IB_Values.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Transaction.h"

#include <QtTest>
#include <limits>

class tst_IB_Pure : public QObject {
    Q_OBJECT
private slots:
    void parseSql_data();
    void parseSql();
    void parseMergeBlock();
    void currencyToScaled_data();
    void currencyToScaled();
    void currencyOverflow();
    void scaleRange_data();
    void scaleRange();
    void divideHalfEven_data();
    void divideHalfEven();
    void scaledToTextScaleRange();
    void invalidDate();
    void scaledToText_data();
    void scaledToText();
    void dates_data();
    void dates();
    void tpb();
    void checkPath_data();
    void checkPath();
    void serverMessage_data();
    void serverMessage();
    void connectionRefusesChangesOnlyWhenOpen();
};

// Each row gives the SQL, the text sent to the server with every placeholder replaced by "?", and
// the parameter names in order.
void tst_IB_Pure::parseSql_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("names");
    // Names are upper-cased, so ":b" is listed as "B".
    QTest::newRow("plain") << "SELECT * FROM T WHERE A = :A AND B = :b"
                           << "SELECT * FROM T WHERE A = ? AND B = ?" << QStringList{"A", "B"};
    // A repeated name is listed once per "?", so positions and names stay aligned.
    QTest::newRow("repeated name") << "UPDATE T SET A = :X WHERE B = :X"
                                   << "UPDATE T SET A = ? WHERE B = ?" << QStringList{"X", "X"};
    // Colons inside string literals are not placeholders, including after a doubled quote that
    // escapes one inside the literal.
    QTest::newRow("string literal")
        << "SELECT ':A', 'it''s :B' FROM T WHERE C = :C"
        << "SELECT ':A', 'it''s :B' FROM T WHERE C = ?" << QStringList{"C"};
    // Double-quoted identifiers are skipped like literals.
    QTest::newRow("quoted name") << "SELECT \":A\" FROM T WHERE C = :C"
                                 << "SELECT \":A\" FROM T WHERE C = ?" << QStringList{"C"};
    QTest::newRow("line comment") << "SELECT 1 -- :A\nFROM T WHERE C = :C"
                                  << "SELECT 1 -- :A\nFROM T WHERE C = ?" << QStringList{"C"};
    QTest::newRow("block comment") << "SELECT /* :A */ 1 FROM T WHERE C = :C"
                                   << "SELECT /* :A */ 1 FROM T WHERE C = ?" << QStringList{"C"};
    QTest::newRow("no placeholder")
        << "SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME"
        << "SELECT CODIGO, NOME FROM FUNCIONARIOS ORDER BY NOME" << QStringList{};
    QTest::newRow("underscore and digits") << "SELECT :P_1 FROM T"
                                           << "SELECT ? FROM T" << QStringList{"P_1"};
    // In an execute block only the input parameter list is rewritten; the ":A" in the body is left
    // as it is, and the keywords are matched regardless of case.
    QTest::newRow("block: body untouched")
        << "execute block (A INTEGER = :A) returns (R INTEGER) as begin R = :A; suspend; end"
        << "execute block (A INTEGER = ?) returns (R INTEGER) as begin R = :A; suspend; end"
        << QStringList{"A"};
    // The block is still recognised after a leading comment, the parenthesis in NUMERIC(15,2) does
    // not end the input list, and the quoted ':W' is not a name.
    QTest::newRow("block: comment before, parenthesis in type")
        << "/* x */ EXECUTE BLOCK (V NUMERIC(15,2) = :V, W VARCHAR(3) = ':W') AS BEGIN END"
        << "/* x */ EXECUTE BLOCK (V NUMERIC(15,2) = ?, W VARCHAR(3) = ':W') AS BEGIN END"
        << QStringList{"V"};
    // Without an input list, nothing in the block is rewritten, and no names are collected.
    QTest::newRow("block without inputs")
        << "EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN X = :X; END"
        << "EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN X = :X; END" << QStringList{};
}

void tst_IB_Pure::parseSql() {
    QFETCH(QString, sql);
    QFETCH(QString, server);
    QFETCH(QStringList, names);
    const IB_ParsedSql parsed = IB_ParseSql(sql);
    QCOMPARE(parsed.serverSql, server);
    QCOMPARE(parsed.paramNames, names);
}

void tst_IB_Pure::parseMergeBlock() {
    // The head of the day-end merge block, with body variables that must stay as they are.
    const QString head = "EXECUTE BLOCK(DATA DATE = :DATA\n"
                         "             , OPERADOR INTEGER = :OPERADOR\n"
                         "             , TROCOINICIAL NUMERIC(15,2) = :TROCOINICIAL)\n";
    const QString body = "AS\nDECLARE VARIABLE IDSESSAO INTEGER;\nbegin\n"
                         "  DELETE FROM SESSAOCAIXA WHERE CAST(ABERTURA AS DATE) = :DATA AND "
                         "OPERADOR = :OPERADOR;\nend";
    const IB_ParsedSql parsed = IB_ParseSql(head + body);
    // The body repeats :DATA and :OPERADOR, but only the head's three inputs are collected.
    QCOMPARE(parsed.paramNames, (QStringList{"DATA", "OPERADOR", "TROCOINICIAL"}));
    QCOMPARE(parsed.serverSql, "EXECUTE BLOCK(DATA DATE = ?\n"
                               "             , OPERADOR INTEGER = ?\n"
                               "             , TROCOINICIAL NUMERIC(15,2) = ?)\n" +
                                   body);
}

void tst_IB_Pure::currencyToScaled_data() {
    QTest::addColumn<qint64>("amount"); // ten-thousandths
    QTest::addColumn<int>("scale");
    QTest::addColumn<qint64>("expected");
    // 123450 ten-thousandths at scale -2 is 1234.5 hundredths, a tie, which goes to the even 1234.
    QTest::newRow("12.345 half to even down") << qint64(123450) << -2 << qint64(1234);
    QTest::newRow("12.355 half to even up") << qint64(123550) << -2 << qint64(1236);
    QTest::newRow("12.3451 above half") << qint64(123451) << -2 << qint64(1235);
    QTest::newRow("12.3449 below half") << qint64(123449) << -2 << qint64(1234);
    QTest::newRow("two decimals unchanged") << qint64(123400) << -2 << qint64(1234);
    QTest::newRow("negative half even") << qint64(-123450) << -2 << qint64(-1234);
    QTest::newRow("negative half odd") << qint64(-123550) << -2 << qint64(-1236);
    QTest::newRow("zero") << qint64(0) << -2 << qint64(0);
    // 50 ten-thousandths is 0.5 hundredths, which ties down to 0, while 150 (1.5) ties up to 2.
    QTest::newRow("0.005 to even 0") << qint64(50) << -2 << qint64(0);
    QTest::newRow("0.015 to even 2") << qint64(150) << -2 << qint64(2);
    QTest::newRow("same scale") << qint64(123456) << -4 << qint64(123456);
    // A finer scale multiplies: from -4 to -6 is ×100.
    QTest::newRow("more decimals") << qint64(123456) << -6 << qint64(12345600);
    // Scale 0 divides by 10^4: 2.5 goes to 2 and 3.5 goes to 4.
    QTest::newRow("integer scale 0") << qint64(25000) << 0 << qint64(2);
    QTest::newRow("integer scale 0, 3.5") << qint64(35000) << 0 << qint64(4);
    // 9223372036854775807 / 100 is …58.07, which rounds to …58; the minimum gives -…58.08, which
    // rounds to -…58.
    QTest::newRow("largest amount")
        << std::numeric_limits<qint64>::max() << -2 << qint64(92233720368547758);
    QTest::newRow("smallest amount")
        << std::numeric_limits<qint64>::min() << -2 << qint64(-92233720368547758);
}

void tst_IB_Pure::currencyToScaled() {
    QFETCH(qint64, amount);
    QFETCH(int, scale);
    QFETCH(qint64, expected);
    QCOMPARE(IB_Values::CurrencyToScaled(amount, scale), expected);
}

void tst_IB_Pure::currencyOverflow() {
    // The maximum amount times 100, for scale -6, cannot fit in 64 bits.
    QVERIFY_THROWS_EXCEPTION(EIB_Error,
                             IB_Values::CurrencyToScaled(std::numeric_limits<qint64>::max(), -6));
    // 2^62 times 100 overflows, so this throws as well.
    QVERIFY_THROWS_EXCEPTION(EIB_Error, IB_Values::IntegerToScaled(qint64(1) << 62, -2));
}

// Every conversion at every scale: the exact result, or EIB_Error when it does not fit. Zero
// fits at every scale; a shift past 18 digits drops everything or overflows.
enum class Conversion { IntegerToScaled, CurrencyToScaled, ScaledToCurrency };
Q_DECLARE_METATYPE(Conversion)

void tst_IB_Pure::scaleRange_data() {
    using C = Conversion;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr int kIntMax = std::numeric_limits<int>::max();
    constexpr int kIntMin = std::numeric_limits<int>::min();
    QTest::addColumn<Conversion>("conversion");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("expected");
    // zero multiplied by more than 18 digits
    QTest::newRow("integer 0, scale -19") << C::IntegerToScaled << qint64(0) << -19 << true << 0ll;
    QTest::newRow("integer 0, scale -40") << C::IntegerToScaled << qint64(0) << -40 << true << 0ll;
    QTest::newRow("integer 0, int min")
        << C::IntegerToScaled << qint64(0) << kIntMin << true << 0ll;
    QTest::newRow("currency 0, scale -23")
        << C::CurrencyToScaled << qint64(0) << -23 << true << 0ll;
    QTest::newRow("currency 0, int min")
        << C::CurrencyToScaled << qint64(0) << kIntMin << true << 0ll;
    QTest::newRow("to currency 0, scale 15")
        << C::ScaledToCurrency << qint64(0) << 15 << true << 0ll;
    QTest::newRow("to currency 0, int max")
        << C::ScaledToCurrency << qint64(0) << kIntMax << true << 0ll;
    // anything else multiplied by more than 18 digits does not fit
    QTest::newRow("integer 1, scale -19") << C::IntegerToScaled << qint64(1) << -19 << false << 0ll;
    QTest::newRow("integer -1, int min")
        << C::IntegerToScaled << qint64(-1) << kIntMin << false << 0ll;
    // The currency amount sits at scale -4, so scale -23 is a shift of 19 digits.
    QTest::newRow("currency 1, scale -23")
        << C::CurrencyToScaled << qint64(1) << -23 << false << 0ll;
    // From scale 15 down to currency's -4 is also 19 digits.
    QTest::newRow("to currency 1, scale 15")
        << C::ScaledToCurrency << qint64(1) << 15 << false << 0ll;
    QTest::newRow("to currency 1, int max")
        << C::ScaledToCurrency << qint64(1) << kIntMax << false << 0ll;
    // the largest shifts that still fit
    QTest::newRow("integer 9, scale -18")
        << C::IntegerToScaled << qint64(9) << -18 << true << qint64(9000000000000000000);
    // 9 × 10^18 fits, but 10 × 10^18 does not.
    QTest::newRow("integer 10, scale -18")
        << C::IntegerToScaled << qint64(10) << -18 << false << 0ll;
    // Scale 14 to -4 is 18 digits: -9 becomes -9 × 10^18.
    QTest::newRow("to currency -9, scale 14")
        << C::ScaledToCurrency << qint64(-9) << 14 << true << qint64(-9000000000000000000);
    // division by 10^19: the exact quotient of the largest value is 0.92..., so 1
    QTest::newRow("integer max, scale 19") << C::IntegerToScaled << kMax << 19 << true << 1ll;
    // The minimum's quotient is -0.92…, so -1; -6e18 gives -0.6, which also goes to -1, and 4e18
    // gives 0.4, which goes to 0.
    QTest::newRow("integer min, scale 19") << C::IntegerToScaled << kMin << 19 << true << -1ll;
    QTest::newRow("integer -6e18, scale 19")
        << C::IntegerToScaled << qint64(-6000000000000000000) << 19 << true << -1ll;
    QTest::newRow("integer 4e18, scale 19")
        << C::IntegerToScaled << qint64(4000000000000000000) << 19 << true << 0ll;
    // Scale 15 from -4 divides by 10^19, so the extremes become ±1.
    QTest::newRow("currency max, scale 15") << C::CurrencyToScaled << kMax << 15 << true << 1ll;
    QTest::newRow("currency min, scale 15") << C::CurrencyToScaled << kMin << 15 << true << -1ll;
    QTest::newRow("to currency max, scale -23")
        << C::ScaledToCurrency << kMax << -23 << true << 1ll;
    // -5e18 / 10^19 is exactly -0.5, a tie, which goes to the even 0.
    QTest::newRow("to currency -5e18, scale -23")
        << C::ScaledToCurrency << qint64(-5000000000000000000) << -23 << true << 0ll;
    // division by 10^20 and more leaves nothing
    QTest::newRow("integer max, scale 20") << C::IntegerToScaled << kMax << 20 << true << 0ll;
    QTest::newRow("integer min, int max") << C::IntegerToScaled << kMin << kIntMax << true << 0ll;
    QTest::newRow("currency max, int max") << C::CurrencyToScaled << kMax << kIntMax << true << 0ll;
    QTest::newRow("to currency min, int min")
        << C::ScaledToCurrency << kMin << kIntMin << true << 0ll;
}

void tst_IB_Pure::scaleRange() {
    QFETCH(Conversion, conversion);
    QFETCH(qint64, value);
    QFETCH(int, scale);
    QFETCH(bool, fits);
    QFETCH(qint64, expected);
    // Every case returns qint64, so the lambda has one return type; the final return covers a
    // value outside the enum.
    const auto convert = [&] {
        switch (conversion) {
        case Conversion::IntegerToScaled:
            return IB_Values::IntegerToScaled(value, scale);
        case Conversion::CurrencyToScaled:
            return IB_Values::CurrencyToScaled(value, scale);
        case Conversion::ScaledToCurrency:
            return IB_Values::ScaledToCurrency(value, scale);
        }
        return qint64(0);
    };
    if (fits)
        QCOMPARE(convert(), expected);
    else
        QVERIFY_THROWS_EXCEPTION(EIB_Error, convert());
}

// The value is divided by 10^shift with ties to even; a zero or negative shift returns it
// unchanged.
void tst_IB_Pure::divideHalfEven_data() {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("shift");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("no shift") << qint64(-7) << 0 << qint64(-7);
    QTest::newRow("negative shift") << qint64(7) << -3 << qint64(7);
    QTest::newRow("25 / 10") << qint64(25) << 1 << qint64(2);
    QTest::newRow("35 / 10") << qint64(35) << 1 << qint64(4);
    QTest::newRow("-35 / 10") << qint64(-35) << 1 << qint64(-4);
    // 9.22… rounds to 9, and the minimum gives -9.
    QTest::newRow("max / 10^18") << kMax << 18 << qint64(9);
    QTest::newRow("min / 10^18") << kMin << 18 << qint64(-9);
    QTest::newRow("max / 10^19") << kMax << 19 << qint64(1);
    QTest::newRow("min / 10^19") << kMin << 19 << qint64(-1);
    QTest::newRow("-6e18 / 10^19") << qint64(-6000000000000000000) << 19 << qint64(-1);
    // An exact half goes to the even 0, and one unit more tips it to 1.
    QTest::newRow("5e18 / 10^19, half to even 0") << qint64(5000000000000000000) << 19 << qint64(0);
    QTest::newRow("5e18+1 / 10^19") << qint64(5000000000000000001) << 19 << qint64(1);
    QTest::newRow("-5e18 / 10^19, half to even 0")
        << qint64(-5000000000000000000) << 19 << qint64(0);
    QTest::newRow("-5e18-1 / 10^19") << qint64(-5000000000000000001) << 19 << qint64(-1);
    QTest::newRow("max / 10^20") << kMax << 20 << qint64(0);
    // Any shift of 20 or more gives 0, up to int max.
    QTest::newRow("min / 10^int max") << kMin << std::numeric_limits<int>::max() << qint64(0);
}

void tst_IB_Pure::divideHalfEven() {
    QFETCH(qint64, value);
    QFETCH(int, shift);
    QFETCH(qint64, expected);
    QCOMPARE(IB_Values::DivideHalfEven(value, shift), expected);
}

void tst_IB_Pure::scaledToTextScaleRange() {
    // The server keeps a scale in a signed byte; beyond that the text would only grow.
    QCOMPARE(IB_Values::ScaledToText(5, 3), QStringLiteral("5000"));
    // Zero prints as "0" even at scale 127, with no zeros appended.
    QCOMPARE(IB_Values::ScaledToText(0, 127), QStringLiteral("0"));
    // At scale -128 there are 128 fractional digits: 127 zeros and then the 5.
    QCOMPARE(IB_Values::ScaledToText(-5, -128), "-0." + QString(127, QLatin1Char('0')) + "5");
    // Scales outside -128..127 throw, whatever the value.
    QVERIFY_THROWS_EXCEPTION(EIB_Error, IB_Values::ScaledToText(1, 128));
    QVERIFY_THROWS_EXCEPTION(EIB_Error, IB_Values::ScaledToText(1, -129));
    QVERIFY_THROWS_EXCEPTION(EIB_Error,
                             IB_Values::ScaledToText(1, std::numeric_limits<int>::max()));
    QVERIFY_THROWS_EXCEPTION(EIB_Error,
                             IB_Values::ScaledToText(1, std::numeric_limits<int>::min()));
}

void tst_IB_Pure::invalidDate() {
    // A date the server's day count cannot hold is refused, not truncated.
    QVERIFY_THROWS_EXCEPTION(EIB_Error, IB_Values::DateToIsc(QDate()));
    QVERIFY_THROWS_EXCEPTION(EIB_Error, IB_Values::DateToIsc(QDate(9999999, 1, 1)));
    // Day counts run from the 1858-11-17 epoch, so year 1 lies 678575 days before it.
    QCOMPARE(IB_Values::DateToIsc(QDate(1, 1, 1)), -678575);
    QCOMPARE(IB_Values::DateToIsc(QDate(9999, 12, 31)), 2973483);
}

void tst_IB_Pure::scaledToText_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << qint64(1234) << -2 << "12.34";
    QTest::newRow("below one") << qint64(5) << -2 << "0.05";
    QTest::newRow("negative") << qint64(-5) << -2 << "-0.05";
    // Zero keeps its decimals at a negative scale ("0.00"), unlike the positive-scale case.
    QTest::newRow("zero") << qint64(0) << -2 << "0.00";
    // The minimum prints without overflow even though its magnitude has no positive int64.
    QTest::newRow("minimum") << std::numeric_limits<qint64>::min() << -4 << "-922337203685477.5808";
}

void tst_IB_Pure::scaledToText() {
    QFETCH(qint64, value);
    QFETCH(int, scale);
    QFETCH(QString, text);
    QCOMPARE(IB_Values::ScaledToText(value, scale), text);
}

void tst_IB_Pure::dates_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("isc");
    // The epoch is day 0.
    QTest::newRow("epoch") << QDate(1858, 11, 17) << 0;
    QTest::newRow("2000-01-01") << QDate(2000, 1, 1) << 51544;
    QTest::newRow("leap day") << QDate(2024, 2, 29) << 60369;
}

void tst_IB_Pure::dates() {
    QFETCH(QDate, date);
    QFETCH(int, isc);
    QCOMPARE(IB_Values::DateToIsc(date), isc);
    QCOMPARE(IB_Values::IscToDate(isc), date);
    // Times round-trip to the millisecond.
    QCOMPARE(IB_Values::IscToTime(IB_Values::TimeToIsc(QTime(23, 59, 58, 123))),
             QTime(23, 59, 58, 123));
}

void tst_IB_Pure::tpb() {
    // version 3, write, read committed, record version, no wait
    QCOMPARE(TIB_Transaction::BuildTpb(tiCommitted, true, false, false),
             QByteArray("\x03\x09\x0f\x11\x07", 5));
    // A transaction left at its defaults with auto-commit on builds the same block as the BuildTpb
    // call above.
    TIB_Transaction t;
    t.SetAutoCommit(true);
    QCOMPARE(t.Tpb(), QByteArray("\x03\x09\x0f\x11\x07", 5));
    QCOMPARE(TIB_Transaction::BuildTpb(tiConcurrency, true, true, true),
             QByteArray("\x03\x08\x02\x06", 4));
}

// In these rows a colon is accepted only as a drive letter's second character or as the last
// character; any other colon is refused.
void tst_IB_Pure::checkPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refused");
    QTest::newRow("unix path") << "/var/db/QUIBREL.FDB" << false;
    QTest::newRow("drive letter") << "C:\\Quibrel\\QUIBREL.FDB" << false;
    QTest::newRow("drive letter, forward slash") << "C:/Quibrel/QUIBREL.FDB" << false;
    QTest::newRow("no colon") << "QUIBREL.FDB" << false;
    QTest::newRow("colon at the end") << "QUIBREL:" << false;
    QTest::newRow("server before drive") << "servidor:C:\\Quibrel\\QUIBREL.FDB" << true;
    QTest::newRow("server before folder") << "localhost:/x.fdb" << true;
    QTest::newRow("address and port before folder") << "127.0.0.1/3050:/x.fdb" << true;
    // A colon after a folder is refused, just like a server name.
    QTest::newRow("colon then letter") << "/db/a:b.fdb" << true;
    QTest::newRow("empty") << "" << false;
}

void tst_IB_Pure::checkPath() {
    QFETCH(QString, path);
    QFETCH(bool, refused);
    try {
        TIB_Connection::CheckPath(path);
        // A path without the exception must be a row that is accepted.
        QVERIFY(!refused);
    } catch (const EIB_Error& e) {
        QVERIFY(refused);
        // Every refusal carries this exact message.
        QCOMPARE(e.Message(), QStringLiteral("Caminho de conexão inválido"));
    }
}

void tst_IB_Pure::serverMessage_data() {
    QTest::addColumn<int>("sqlCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    // The format is a fixed header with the error code, a blank line, a second header, and each
    // line followed by a newline.
    QTest::newRow("table unknown")
        << -204
        << QStringList{"Dynamic SQL Error", "SQL error code = -204", "Table unknown", "NAOEXISTE",
                       "At line 1, column 15"}
        << "ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\nDynamic SQL Error\nSQL error code = "
           "-204\nTable unknown\nNAOEXISTE\nAt line 1, column 15\n";
    // Lines are trimmed, and a line equal to the one just before it is dropped, but the later
    // "lock conflict" after "deadlock" stays.
    QTest::newRow("trimmed, repeated line left out")
        << -901 << QStringList{"  lock conflict  ", "lock conflict", "deadlock", "lock conflict"}
        << "ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\nlock conflict\ndeadlock\nlock "
           "conflict\n";
    // For SQL code -836 the message is only the third line: the text after the exception number
    // and name.
    QTest::newRow("user exception")
        << -836
        << QStringList{"exception 1", "E_TESTE", "Caixa fechado", "At block line: 1, col: 24"}
        << "Caixa fechado";
    // Without lines, only the header remains.
    QTest::newRow("no lines") << -1 << QStringList{}
                              << "ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n";
    const QString longLine(300, QLatin1Char('x'));
    // Over 255 characters, the message is cut to 250 and "(...)" is appended, giving 255.
    QTest::newRow("cut at 255")
        << -1 << QStringList{longLine}
        << ("ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n" + longLine).left(250) + "(...)";
    // A user exception's text is cut the same way.
    QTest::newRow("user exception cut")
        << -836 << QStringList{"exception 2", "E", longLine, "At block"}
        << longLine.left(250) + "(...)";
    // The header is 45 characters, so a 209-character line plus its newline makes exactly 255 and
    // is kept whole.
    const QString exact = QString(255 - 45, QLatin1Char('y'));
    QTest::newRow("255 characters kept")
        << -1 << QStringList{exact.left(exact.size() - 1)}
        << "ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n" + exact.left(exact.size() - 1) + "\n";
}

void tst_IB_Pure::serverMessage() {
    QFETCH(int, sqlCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    const EIB_Error error(335544569, sqlCode, lines);
    QCOMPARE(error.Message(), message);
    // Every message is held to at most 255 characters.
    QVERIFY(error.Message().size() <= 255);
    QCOMPARE(error.ErrorCode(), qint64(335544569));
    QCOMPARE(error.SqlCode(), sqlCode);
}

void tst_IB_Pure::connectionRefusesChangesOnlyWhenOpen() {
    // Setters on a connection that was never opened are accepted.
    TIB_Connection c;
    c.SetServer("a");
    c.SetPath("/b.fdb");
    c.SetPassword("p");
    // The database name is the server and the path joined by a colon.
    QCOMPARE(c.DatabaseName(), QStringLiteral("a:/b.fdb"));
    // The keys are given in mixed case, and each default comes back under the key used here.
    QCOMPARE(c.Param("user name"), QStringLiteral("SYSDBA"));
    QCOMPARE(c.Param("CHARACTER SET"), QStringLiteral("ISO8859_1"));
    QCOMPARE(c.Param("PAGE SIZE"), QStringLiteral("8192"));
    QCOMPARE(c.Param("PROTOCOL"), QStringLiteral("TCP/IP"));
    QCOMPARE(c.SQLDialect(), 3);
    // The connection was never opened, so Close has nothing to undo and the connection stays
    // disconnected.
    c.Close(); // closing a closed connection does nothing
    QVERIFY(!c.Connected());
}

QTEST_GUILESS_MAIN(tst_IB_Pure)
#include "tst_IB_Pure.moc"
