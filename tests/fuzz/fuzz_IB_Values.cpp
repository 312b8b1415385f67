// Fuzz target: the value conversions between the program's values and the server's formats.
// Every scale and value must give the exact result, computed here in 128-bit arithmetic, or
// EIB_Error when the result does not fit; no other exception and no undefined behaviour.
//
// Input: lines of "<operation> <number> <number>":
//   div V SHIFT    DivideHalfEven(V, SHIFT)
//   cur V SCALE    CurrencyToScaled(V, SCALE)
//   int V SCALE    IntegerToScaled(V, SCALE)
//   s2c V SCALE    ScaledToCurrency(V, SCALE)
//   txt V SCALE    ScaledToText(V, SCALE) (scales outside a signed byte refused)
//   date Y M D     DateToIsc, IscToDate
//   isc DAYS       IscToDate, DateToIsc
//   time FRACTIONS IscToTime, TimeToIsc
//   num SCALE TEXT TextToInt128(TEXT, SCALE) (TEXT is the rest of the line): a result reads
//                  back through Int128ToText to itself, agrees with TextToScaled where it fits
//                  64 bits, and only text of digits with at most one point and a sign is taken

#include "FuzzInput.h"
#include "firebird/EIB_Error.h"
#include "firebird/IB_Values.h"

#include <QRegularExpression>
#include <algorithm>

using namespace fuzz;

namespace {

constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();

// value * 10^exponent, exactly, rounded half to even when exponent < 0. Sets fits to false when
// the result lies outside the 64-bit range.
int128 Scaled(qint64 value, qint64 exponent, bool* fits) {
    int128 result = 0;
    if (exponent >= 0) {
        if (value == 0)
            result = 0;
        else if (exponent > 19)
            result = Int64Max + 1; // |value| * 10^20 is beyond any 64-bit value
        else
            result = int128(value) * Power10(int(exponent));
    } else {
        result = fuzz::DivideHalfEven(value, -exponent);
    }
    *fits = FitsInt64(result);
    return result;
}

QString Call(const char* name, qint64 value, int scale) {
    return QStringLiteral("%1(%2, %3)").arg(QLatin1String(name)).arg(value).arg(scale);
}

// Runs a conversion that may refuse with EIB_Error and compares it with the exact result.
template <typename Conversion>
void CheckConversion(const char* name, Conversion convert, qint64 value, int scale,
                     qint64 exponent) {
    bool fits = false;
    const int128 expected = Scaled(value, exponent, &fits);
    try {
        const qint64 got = convert(value, scale);
        FUZZ_CHECK(
            fits,
            Call(name, value, scale) +
                QStringLiteral(" gave %1 for %2, beyond the range").arg(got).arg(Text(expected)));
        FUZZ_CHECK(got == expected,
                   Call(name, value, scale) +
                       QStringLiteral(" gave %1, exact %2").arg(got).arg(Text(expected)));
    } catch (const EIB_Error& e) {
        FUZZ_CHECK(
            !fits,
            Call(name, value, scale) +
                QStringLiteral(" refused (%1); exact %2 fits").arg(e.Message(), Text(expected)));
    } catch (...) {
        Fail("only EIB_Error leaves the layer", Call(name, value, scale));
    }
}

// The text of value * 10^scale: digits, and for a negative scale a '.' and exactly -scale
// decimals.
QString ReferenceText(qint64 value, int scale) {
    const bool negative = value < 0;
    QString digits = Text(negative ? -int128(value) : int128(value));
    if (scale >= 0) {
        if (value != 0)
            digits += QString(scale, u'0');
    } else {
        const int decimals = -scale;
        while (digits.size() <= decimals)
            digits.prepend(u'0');
        digits = digits.left(digits.size() - decimals) + u'.' + digits.right(decimals);
    }
    return negative ? u'-' + digits : digits;
}

// Days from 0000-03-01 of the proleptic Gregorian calendar (civil day count).
qint64 CivilDays(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe);
}

qint64 IscDays(qint64 y, int m, int d) {
    return CivilDays(y, unsigned(m), unsigned(d)) - CivilDays(1858, 11, 17);
}

void Operation(const QByteArray& line) {
    const QList<QByteArray> w = Words(line);
    if (w.isEmpty())
        return;
    const QByteArray op = w[0];
    const qint64 a = w.size() > 1 ? Number(w[1]) : 0;
    const int b = w.size() > 2 ? int(Number(w[2], IntMin, IntMax)) : 0;

    if (op == "div") {
        try {
            const qint64 got = IB_Values::DivideHalfEven(a, b);
            const int128 expected = b <= 0 ? int128(a) : fuzz::DivideHalfEven(a, b);
            FUZZ_CHECK(got == expected,
                       Call("DivideHalfEven", a, b) +
                           QStringLiteral(" gave %1, exact %2").arg(got).arg(Text(expected)));
        } catch (...) {
            Fail("DivideHalfEven throws nothing", Call("DivideHalfEven", a, b));
        }
    } else if (op == "cur") {
        CheckConversion("CurrencyToScaled", IB_Values::CurrencyToScaled, a, b, -qint64(b) - 4);
    } else if (op == "int") {
        CheckConversion("IntegerToScaled", IB_Values::IntegerToScaled, a, b, -qint64(b));
    } else if (op == "s2c") {
        CheckConversion("ScaledToCurrency", IB_Values::ScaledToCurrency, a, b, qint64(b) + 4);
    } else if (op == "txt") {
        // The server keeps a numeric's scale in a signed byte; other scales are refused.
        const bool held = b >= -128 && b <= 127;
        try {
            const QString got = IB_Values::ScaledToText(a, b);
            FUZZ_CHECK(held,
                       Call("ScaledToText", a, b) + QStringLiteral(" gave %1").arg(got.left(100)));
            const QString expected = ReferenceText(a, b);
            FUZZ_CHECK(got == expected,
                       Call("ScaledToText", a, b) +
                           QStringLiteral(" gave %1, expected %2").arg(got, expected));
        } catch (const EIB_Error&) {
            FUZZ_CHECK(!held, Call("ScaledToText", a, b) + QStringLiteral(" refused"));
        } catch (...) {
            Fail("only EIB_Error leaves the layer", Call("ScaledToText", a, b));
        }
    } else if (op == "date") {
        const int y = int(std::clamp<qint64>(a, IntMin, IntMax));
        const int m = b;
        const int d = w.size() > 3 ? int(Number(w[3], IntMin, IntMax)) : 1;
        const QDate date(y, m, d);
        const QString shown = QStringLiteral("DateToIsc(%1-%2-%3)").arg(y).arg(m).arg(d);
        // Qt counts the years before 1 as -1, -2 ...; the day count here has a year 0.
        const qint64 expected = date.isValid() ? IscDays(y < 0 ? y + 1 : y, m, d) : 0;
        const bool fits = date.isValid() && expected >= IntMin && expected <= IntMax;
        try {
            const int days = IB_Values::DateToIsc(date);
            FUZZ_CHECK(fits && days == expected,
                       shown + QStringLiteral(" gave %1, expected %2").arg(days).arg(expected));
            FUZZ_CHECK(IB_Values::IscToDate(days) == date,
                       QStringLiteral("IscToDate(%1)").arg(shown));
        } catch (const EIB_Error&) {
            FUZZ_CHECK(!fits, shown + QStringLiteral(" refused"));
        } catch (...) {
            Fail("only EIB_Error leaves the layer", shown);
        }
    } else if (op == "isc") {
        // The days of the dates 0001-01-01 to 9999-12-31, the range of the server's dates.
        const int days = int(std::clamp<qint64>(a, IscDays(1, 1, 1), IscDays(9999, 12, 31)));
        const QDate date = IB_Values::IscToDate(days);
        FUZZ_CHECK(
            date.isValid() && IscDays(date.year(), date.month(), date.day()) == days,
            QStringLiteral("IscToDate(%1) gave %2").arg(days).arg(date.toString(Qt::ISODate)));
        try {
            FUZZ_CHECK(IB_Values::DateToIsc(date) == days,
                       QStringLiteral("DateToIsc(IscToDate(%1))").arg(days));
        } catch (...) {
            Fail("a date of the server's range converts back", QString::number(days));
        }
    } else if (op == "num") {
        const int scale = int(std::clamp<qint64>(a, -130, 130));
        const qsizetype start = line.indexOf(' ', line.indexOf(' ') + 1);
        const QString text = start < 0 ? QString() : QString::fromLatin1(line.mid(start + 1));
        const QString shown =
            QStringLiteral("TextToInt128(\"%1\", %2)").arg(text.left(80)).arg(scale);
        const QString trimmed = text.trimmed();
        static const QRegularExpression number(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
        const bool wellFormed = number.match(trimmed).hasMatch() && scale >= -128 && scale <= 127;
        try {
            const IB_Values::Int128 value = IB_Values::TextToInt128(text, scale);
            FUZZ_CHECK(wellFormed, shown + QStringLiteral(" took malformed text"));
            const QString back = IB_Values::Int128ToText(value, scale);
            FUZZ_CHECK(IB_Values::TextToInt128(back, scale) == value,
                       shown + QStringLiteral(" does not read back from %1").arg(back.left(80)));
            if (FitsInt64(value))
                FUZZ_CHECK(IB_Values::TextToScaled(text, scale) == qint64(value),
                           shown + QStringLiteral(" differs from TextToScaled"));
        } catch (const EIB_Error&) {
            // Well-formed text is refused only beyond 128 bits: its whole part's digits and the
            // scale's make more than 38 digits (10^38 < 2^127).
            QString whole = trimmed.section(u'.', 0, 0);
            whole.remove(QRegularExpression(QStringLiteral("^[+-]?0*")));
            FUZZ_CHECK(!wellFormed || whole.size() - scale > 38,
                       shown + QStringLiteral(" refused well-formed text that fits"));
        } catch (...) {
            Fail("only EIB_Error leaves the layer", shown);
        }
    } else if (op == "time") {
        // ISC_TIME counts ten-thousandths of a second of one day.
        const unsigned fractions = unsigned(std::clamp<qint64>(a, 0, 864000000 - 1));
        const QTime time = IB_Values::IscToTime(fractions);
        const unsigned ms = fractions / 10;
        FUZZ_CHECK(time.isValid() && time.hour() == int(ms / 3600000) &&
                       time.minute() == int(ms / 60000 % 60) &&
                       time.second() == int(ms / 1000 % 60) && time.msec() == int(ms % 1000),
                   QStringLiteral("IscToTime(%1) gave %2")
                       .arg(fractions)
                       .arg(time.toString(Qt::ISODateWithMs)));
        FUZZ_CHECK(IB_Values::TimeToIsc(time) == ms * 10,
                   QStringLiteral("TimeToIsc(IscToTime(%1))").arg(fractions));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n'))
        Operation(line.trimmed());
    return 0;
}
