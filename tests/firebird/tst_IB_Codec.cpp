// Each SQL type's encoder and decoder on a message of their own, without a server: what a value
// binds as and reads back as, the exact decimal text of every integer width, and what is refused.
#include "firebird/EIB_Error.h"
#include "firebird/IB_Codec.h"
#include "firebird/IB_Values.h"
#include "firebird/TIB_Query.h"

#include <QtTest>
#include <vector>

namespace {

using C = IB_Codec;

// A message with one value at offset 8 (its null flag at 0).
struct Message {
    // Eight zeroed 64-bit words give 64 bytes, aligned to 8, with 56 bytes from offset 8 onward:
    // more than the longest column length used here (20), including the 16-byte int128.
    std::vector<quint64> words = std::vector<quint64>(8, 0);
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
};

// The descriptor matches Message: the value at offset 8 and the null flag at 0, with scale, length
// and character set defaulting to 0.
IB_Column column(unsigned type, int scale = 0, unsigned length = 0, unsigned charSet = 0) {
    IB_Column c;
    c.type = type;
    c.scale = scale;
    c.length = length;
    c.charSet = charSet;
    c.offset = 8;
    c.nullOffset = 0;
    return c;
}

// A parameter named V is encoded into a fresh zeroed message and read back through the same
// column; the name passed to Encode is what the refusal messages end with.
QVariant roundTrip(const QVariant& value, const IB_Column& c) {
    TIB_Param p(QStringLiteral("V"));
    p.SetValue(value);
    Message m;
    IB_Codec::Encode(p, c, m.bytes(), {}, p.ParamName());
    return IB_Codec::Decode(m.bytes(), c, {});
}

// A row that encodes without error yields "<no error>", so the comparison fails with a readable
// value instead of an exception escaping the slot.
QString refusal(const QVariant& value, const IB_Column& c) {
    try {
        roundTrip(value, c);
    } catch (const EIB_Error& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

using Int128 = IB_Values::Int128;
// The shift is done in unsigned 128 bits, because shifting 1 into the sign bit of a signed value
// would overflow; subtracting 1 gives 2^127 − 1.
Int128 int128Max() {
    return static_cast<Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
}

} // namespace

class tst_IB_Codec : public QObject {
    Q_OBJECT
private slots:
    void roundTrips_data();
    void roundTrips();
    void refused_data();
    void refused();
    void textToInt128_data();
    void textToInt128();
    void int128Text_data();
    void int128Text();
    void nullFlag();
};

void tst_IB_Codec::roundTrips_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("charSet");
    QTest::addColumn<QVariant>("expected");
    // The lambda turns the unsigned type into int to fit the column, keeping each row on one call.
    const auto row = [](const char* name, const QVariant& value, unsigned type, int scale,
                        int length, int charSet, const QVariant& expected) {
        QTest::newRow(name) << value << int(type) << scale << length << charSet << expected;
    };
    row("boolean", true, C::kBoolean, 0, 1, 0, true);
    row("boolean false", false, C::kBoolean, 0, 1, 0, false);
    row("smallint", qlonglong(-32768), C::kShort, 0, 2, 0, qlonglong(-32768));
    row("integer", qlonglong(2147483647), C::kLong, 0, 4, 0, qlonglong(2147483647));
    row("bigint", qlonglong(-9223372036854775807LL - 1), C::kInt64, 0, 8, 0,
        qlonglong(-9223372036854775807LL - 1));
    // A numeric column decodes to text at its scale: "-12.34" at scale -2 is stored as -1234 and
    // printed back with two decimals.
    row("numeric(15,2) text", QStringLiteral("-12.34"), C::kInt64, -2, 8, 0,
        QStringLiteral("-12.34"));
    // 0.125 at scale -2 is 12.5 hundredths, a tie, which goes to the even 12, so "0.12" comes
    // back.
    row("numeric(15,2) half to even", QStringLiteral("0.125"), C::kInt64, -2, 8, 0,
        QStringLiteral("0.12"));
    // -3276 at scale -1 is stored as -32760, which still fits a smallint, and decodes as text with
    // one decimal.
    row("numeric(4,1) from integer", qlonglong(-3276), C::kShort, -1, 2, 0,
        QStringLiteral("-3276.0"));
    row("int128 max", QStringLiteral("170141183460469231731687303715884105727"), C::kInt128, 0, 16,
        0, QStringLiteral("170141183460469231731687303715884105727"));
    row("int128 min", QStringLiteral("-170141183460469231731687303715884105728"), C::kInt128, 0, 16,
        0, QStringLiteral("-170141183460469231731687303715884105728"));
    row("numeric(38,4)", QStringLiteral("-1234567890123456789012345678901234.5678"), C::kInt128, -4,
        16, 0, QStringLiteral("-1234567890123456789012345678901234.5678"));
    // An integer bound to a scaled int128 column is multiplied out: -5 at scale -2 becomes -500
    // and decodes as "-5.00".
    row("int128 from integer", qlonglong(-5), C::kInt128, -2, 16, 0, QStringLiteral("-5.00"));
    row("double", 0.1, C::kDouble, 0, 8, 0, 0.1);
    row("date", QDate(2024, 2, 29), C::kDate, 0, 4, 0, QDate(2024, 2, 29));
    row("time", QTime(23, 59, 58, 999), C::kTime, 0, 4, 0, QTime(23, 59, 58, 999));
    row("timestamp", QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1)), C::kTimestamp, 0, 8, 0,
        QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1)));
    // A date bound to a timestamp gets midnight as its time.
    row("timestamp from date", QDate(2024, 1, 2), C::kTimestamp, 0, 8, 0,
        QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
    // A text CHAR of length 6 comes back without its padding, while the octets CHAR at 223 comes
    // back filled to its length with a zero byte.
    row("char", QStringLiteral("ab"), C::kText, 0, 6, 0, QStringLiteral("ab"));
    row("varchar latin-1", QStringLiteral("Conceição"), C::kVarying, 0, 20, 0,
        QStringLiteral("Conceição"));
    // Exactly filling the declared length is accepted; the "text too long" row shows that one more
    // character is refused.
    row("varchar full", QStringLiteral("abcd"), C::kVarying, 0, 4, 0, QStringLiteral("abcd"));
    row("char octets", QByteArray("\x00\xff", 2), C::kText, 0, 3, int(C::kOctets),
        QByteArray("\x00\xff\x00", 3));
    row("varchar octets", QByteArray("\xff\x00", 2), C::kVarying, 0, 4, int(C::kOctets),
        QByteArray("\xff\x00", 2));
}

void tst_IB_Codec::roundTrips() {
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(int, scale);
    QFETCH(int, length);
    QFETCH(int, charSet);
    QFETCH(QVariant, expected);
    const QVariant got =
        roundTrip(value, column(unsigned(type), scale, unsigned(length), unsigned(charSet)));
    // The type is compared first because QVariant equality can convert between types, for example
    // numeric text against an integer.
    QCOMPARE(got.typeId(), expected.typeId());
    QCOMPARE(got, expected);
}

void tst_IB_Codec::refused_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("message");
    // One message serves every row whose value type the column type does not take.
    const QString mismatch = QStringLiteral("Tipo de valor incompatível com o parâmetro V");
    // 32768 is one above the smallint maximum, and this message names the parameter.
    QTest::newRow("text in a smallint beyond its range")
        << QVariant(QStringLiteral("32768")) << int(C::kShort) << 0 << 2
        << QStringLiteral("Valor fora da faixa do parâmetro V");
    // 2^63 is one past the int64 maximum; the message is compared whole, so for this path it
    // carries no parameter name, unlike the smallint row.
    QTest::newRow("text beyond 64 bits")
        << QVariant(QStringLiteral("9223372036854775808")) << int(C::kInt64) << 0 << 8
        << QStringLiteral("Valor fora da faixa do parâmetro");
    QTest::newRow("text beyond 128 bits")
        << QVariant(QStringLiteral("170141183460469231731687303715884105728")) << int(C::kInt128)
        << 0 << 16 << QStringLiteral("Valor fora da faixa do parâmetro");
    // Exponent notation is not accepted as a number.
    QTest::newRow("not a number") << QVariant(QStringLiteral("1e5")) << int(C::kInt64) << 0 << 8
                                  << QStringLiteral("Número inválido: 1e5");
    // A double is refused in a scaled column even when exact, while integers are accepted (rows
    // "numeric(4,1) from integer" and "int128 from integer").
    QTest::newRow("double in a numeric") << QVariant(0.5) << int(C::kInt64) << -2 << 8 << mismatch;
    QTest::newRow("integer in a boolean")
        << QVariant(qlonglong(1)) << int(C::kBoolean) << 0 << 1 << mismatch;
    QTest::newRow("boolean in a varchar")
        << QVariant(true) << int(C::kVarying) << 0 << 10 << mismatch;
    QTest::newRow("text beyond Latin-1")
        << QVariant(QStringLiteral("R$ 5 €")) << int(C::kVarying) << 0 << 20
        << QStringLiteral("Texto com caracteres fora do Latin-1 no parâmetro V");
    QTest::newRow("text too long") << QVariant(QStringLiteral("abcde")) << int(C::kVarying) << 0
                                   << 4 << QStringLiteral("Texto longo demais para o parâmetro V");
    // roundTrip passes an empty fourth argument to Encode, and a blob cannot be written with it.
    QTest::newRow("blob without a transaction") << QVariant(QByteArray("x")) << int(C::kBlob) << 0
                                                << 8 << QStringLiteral("Blob sem transação");
    QTest::newRow("decfloat, not described as text")
        << QVariant(QStringLiteral("1")) << int(C::kDecFloat16) << 0 << 8
        << QStringLiteral("Tipo de parâmetro não suportado: V");
}

// The column is built with the default character set 0.
void tst_IB_Codec::refused() {
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(int, scale);
    QFETCH(int, length);
    QFETCH(QString, message);
    QCOMPARE(refusal(value, column(unsigned(type), scale, unsigned(length))), message);
}

void tst_IB_Codec::textToInt128_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scale");
    // The expected text is the result printed at scale 0, so it shows the raw scaled digits.
    QTest::addColumn<QString>("expected"); // the result's digits, or the error
    // 12.345 at scale -3 is 12345 units of 0.001.
    QTest::newRow("plain") << "12.345" << -3 << "12345";
    QTest::newRow("blanks around") << "  -7  " << 0 << "-7";
    QTest::newRow("plus") << "+7" << -1 << "70";
    QTest::newRow("point first") << ".5" << -1 << "5";
    QTest::newRow("point last") << "3." << 0 << "3";
    // 0.125 at scale -2 is 12.5, which ties to the even 12; 0.135 is 13.5, which ties to the even
    // 14.
    QTest::newRow("half to even down") << "0.125" << -2 << "12";
    QTest::newRow("half to even up") << "0.135" << -2 << "14";
    // Any digit past the tie lifts the value above half, so it rounds up to 13.
    QTest::newRow("above half") << "0.12501" << -2 << "13";
    // Ties go to even for negatives too: -2.5 becomes -2.
    QTest::newRow("negative half") << "-2.5" << 0 << "-2";
    // A positive scale divides: 1250 at scale 2 is 12.5, which goes to 12, and 1350 goes to 14.
    QTest::newRow("positive scale") << "1250" << 2 << "12";
    QTest::newRow("positive scale, half to even") << "1350" << 2 << "14";
    // 0.004 at scale -2 is 0.4 hundredths, which rounds to 0.
    QTest::newRow("all digits dropped") << "0.004" << -2 << "0";
    QTest::newRow("far below the scale") << "0.00009" << -2 << "0";
    // Zero is taken at scale -128, the lowest accepted; -129 is refused in the last row.
    QTest::newRow("zero at any scale") << "0" << -128 << "0";
    // Leading zeros do not count against the digit limit.
    QTest::newRow("leading zeros") << "000000000000000000000000000000000000000001" << 0 << "1";
    QTest::newRow("minimum") << "-170141183460469231731687303715884105728" << 0
                             << "-170141183460469231731687303715884105728";
    QTest::newRow("maximum") << "170141183460469231731687303715884105727" << 0
                             << "170141183460469231731687303715884105727";
    // Rounding the .5 up would give 2^127, one past the maximum.
    QTest::newRow("rounds past the maximum")
        << "170141183460469231731687303715884105727.5" << 0 << "Valor fora da faixa do parâmetro";
    // These 38 digits times 10 give 170141183460469231731687303715884105730, which is above the
    // maximum.
    QTest::newRow("past the maximum by scale")
        << "17014118346046923173168730371588410573" << -1 << "Valor fora da faixa do parâmetro";
    // The message quotes the text after ": ", so for empty input it ends with the blank.
    QTest::newRow("empty") << "" << 0 << "Número inválido: ";
    QTest::newRow("sign alone") << "-" << 0 << "Número inválido: -";
    QTest::newRow("two points") << "1.2.3" << 0 << "Número inválido: 1.2.3";
    QTest::newRow("comma") << "1,5" << 0 << "Número inválido: 1,5";
    QTest::newRow("inner blank") << "1 5" << 0 << "Número inválido: 1 5";
    // Only ASCII digits are taken; a digit from another script is refused.
    QTest::newRow("arabic digit") << QString::fromUtf8("\u0661") << 0
                                  << QString::fromUtf8("Número inválido: \u0661");
    QTest::newRow("scale out of range") << "1" << -129 << "Escala numérica fora da faixa: -129";
}

void tst_IB_Codec::textToInt128() {
    QFETCH(QString, text);
    QFETCH(int, scale);
    QFETCH(QString, expected);
    QString got;
    try {
        got = IB_Values::Int128ToText(IB_Values::TextToInt128(text, scale), 0);
    } catch (const EIB_Error& e) {
        got = e.Message();
    }
    QCOMPARE(got, expected);
}

void tst_IB_Codec::int128Text_data() {
    QTest::addColumn<int>("which"); // 0: max, 1: min, 2: -1
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("text");
    QTest::newRow("max at -38") << 0 << -38 << "1.70141183460469231731687303715884105727";
    // At scale -39 all 39 digits of the minimum fall after "0.".
    QTest::newRow("min at -39") << 1 << -39 << "-0.170141183460469231731687303715884105728";
    QTest::newRow("-1 at -3") << 2 << -3 << "-0.001";
    // A positive scale appends zeros: -1 at scale 2 is -100.
    QTest::newRow("-1 at 2") << 2 << 2 << "-100";
}

void tst_IB_Codec::int128Text() {
    QFETCH(int, which);
    QFETCH(int, scale);
    QFETCH(QString, text);
    // The minimum is built as -max − 1, because its positive counterpart cannot be held.
    const Int128 value = which == 0 ? int128Max() : which == 1 ? -int128Max() - 1 : Int128(-1);
    QCOMPARE(IB_Values::Int128ToText(value, scale), text);
    // The text must parse back to exactly the same value, so the conversion holds in both
    // directions.
    QVERIFY(IB_Values::TextToInt128(text, scale) == value);
}

// First an unset parameter encodes as null and decodes to an invalid QVariant; then 0 is encoded
// into the same message, so that encoding must also clear the null flag for 0 to read back as 0.
void tst_IB_Codec::nullFlag() {
    TIB_Param p(QStringLiteral("V"));
    Message m;
    const IB_Column c = column(C::kLong, 0, 4);
    IB_Codec::Encode(p, c, m.bytes(), {}, p.ParamName());
    QVERIFY(!IB_Codec::Decode(m.bytes(), c, {}).isValid());
    p.SetAsInteger(0);
    IB_Codec::Encode(p, c, m.bytes(), {}, p.ParamName());
    QCOMPARE(IB_Codec::Decode(m.bytes(), c, {}), QVariant(qlonglong(0)));
}

QTEST_GUILESS_MAIN(tst_IB_Codec)
#include "tst_IB_Codec.moc"
