#include "firebird/IB_Values.h"

#include "firebird/EIB_Error.h"

#include <limits>

namespace IB_Values {

namespace {
constexpr qint64 kJulianOffset = 2400001; // Julian day of 1858-11-17

// 10^n for 0 <= n <= 19, which fits an unsigned 64-bit integer.
quint64 power10(qint64 n) {
    quint64 p = 1;
    for (qint64 i = 0; i < n; ++i)
        p *= 10;
    return p;
}

EIB_Error overflow() {
    return EIB_Error(QStringLiteral("Valor fora da faixa do parâmetro"));
}

// value * 10^shift for shift >= 0. Zero fits at every shift; any other value times 10^19 or
// more does not fit.
qint64 multiplyChecked(qint64 value, qint64 shift) {
    if (value == 0)
        return 0;
    if (shift > 18)
        throw overflow();
    qint64 result = 0;
    if (__builtin_mul_overflow(value, static_cast<qint64>(power10(shift)), &result))
        throw overflow();
    return result;
}

// value / 10^shift rounded half to even, for any shift. Works on the magnitude as unsigned so
// that the minimum value and 10^19 have one too; |value| < 10^20 / 2, so from 20 digits on
// nothing is left.
qint64 divideHalfEven(qint64 value, qint64 shift) {
    if (shift <= 0)
        return value;
    if (shift > 19)
        return 0;
    const bool negative = value < 0;
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    const quint64 divisor = power10(shift);
    quint64 quotient = magnitude / divisor;
    const quint64 remainder = magnitude % divisor;
    const quint64 rest = divisor - remainder; // remainder against half: remainder vs. rest
    if (remainder > rest || (remainder == rest && quotient % 2 != 0))
        ++quotient;
    // quotient <= 2^63 / 10 + 1, so it fits and its negation too
    const qint64 result = static_cast<qint64>(quotient);
    return negative ? -result : result;
}

// Scales are taken as 64-bit numbers so that negating the smallest int stays defined.
qint64 decimalsOf(int scale) {
    return -static_cast<qint64>(scale);
}

// The server keeps a numeric's scale in a signed byte.
constexpr int kMinScale = -128;
constexpr int kMaxScale = 127;
} // namespace

qint64 DivideHalfEven(qint64 value, int shift) {
    return divideHalfEven(value, shift);
}

qint64 CurrencyToScaled(qint64 tenThousandths, int scale) {
    const qint64 decimals = decimalsOf(scale);
    if (decimals < 4)
        return divideHalfEven(tenThousandths, 4 - decimals);
    return multiplyChecked(tenThousandths, decimals - 4);
}

qint64 IntegerToScaled(qint64 value, int scale) {
    if (scale >= 0)
        return divideHalfEven(value, scale);
    return multiplyChecked(value, decimalsOf(scale));
}

QString ScaledToText(qint64 value, int scale) {
    if (scale < kMinScale || scale > kMaxScale)
        throw EIB_Error(QStringLiteral("Escala numérica fora da faixa: %1").arg(scale));
    if (scale >= 0) {
        QString text = QString::number(value);
        if (value != 0)
            text += QString(scale, QLatin1Char('0'));
        return text;
    }
    const int decimals = -scale;
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the minimum value has one too.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude).rightJustified(decimals + 1, QLatin1Char('0'));
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

qint64 ScaledToCurrency(qint64 value, int scale) {
    const qint64 decimals = decimalsOf(scale);
    if (decimals >= 4)
        return divideHalfEven(value, decimals - 4);
    return multiplyChecked(value, 4 - decimals);
}

namespace {
using UInt128 = unsigned __int128;

void checkScale(int scale) {
    if (scale < kMinScale || scale > kMaxScale)
        throw EIB_Error(QStringLiteral("Escala numérica fora da faixa: %1").arg(scale));
}

QString digitsOf(UInt128 magnitude) {
    if (magnitude == 0)
        return QStringLiteral("0");
    QString digits;
    while (magnitude != 0) {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(magnitude % 10)));
        magnitude /= 10;
    }
    return digits;
}

EIB_Error notANumber(const QString& text) {
    return EIB_Error(QStringLiteral("Número inválido: %1").arg(text.left(60)));
}
} // namespace

QString Int128ToText(Int128 value, int scale) {
    checkScale(scale);
    const bool negative = value < 0;
    const UInt128 magnitude = negative ? UInt128(0) - UInt128(value) : UInt128(value);
    QString digits = digitsOf(magnitude);
    if (scale >= 0) {
        if (value != 0)
            digits += QString(scale, QLatin1Char('0'));
    } else {
        const int decimals = -scale;
        digits = digits.rightJustified(decimals + 1, QLatin1Char('0'));
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

Int128 TextToInt128(const QString& text, int scale) {
    checkScale(scale);
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    QString digits; // every digit, the point left out
    qsizetype decimals = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('.') && !point) {
            point = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
            if (point)
                ++decimals;
        } else {
            throw notANumber(text);
        }
    }
    if (digits.isEmpty())
        throw notANumber(text);
    // value = digits * 10^-decimals; the result is digits * 10^shift
    const qint64 shift = -static_cast<qint64>(decimals) - scale;
    qsizetype kept = digits.size();
    if (shift < 0)
        kept = static_cast<qint64>(digits.size()) + shift < 0 ? 0 : digits.size() + shift;
    const auto overflow = [] {
        return EIB_Error(QStringLiteral("Valor fora da faixa do parâmetro"));
    };
    // |result| fits when it is at most 2^127 - 1, or 2^127 for a negative one
    const UInt128 limit = (UInt128(1) << 127) - (negative ? 0 : 1);
    UInt128 magnitude = 0;
    const auto append = [&](unsigned digit) {
        if (magnitude > (limit - digit) / 10)
            throw overflow();
        magnitude = magnitude * 10 + digit;
    };
    for (qsizetype k = 0; k < kept; ++k)
        append(static_cast<unsigned>(digits[k].unicode() - u'0'));
    if (shift > 0) {
        for (qint64 k = 0; k < shift && magnitude != 0; ++k)
            append(0);
    } else if (kept < digits.size()) {
        // half to even on what is dropped; a first dropped digit left of the text is a 0
        const qsizetype dropped = digits.size() - kept;
        const unsigned first =
            -shift > dropped ? 0u : static_cast<unsigned>(digits[kept].unicode() - u'0');
        bool restNonZero = false;
        for (qsizetype k = (-shift > dropped ? kept : kept + 1); k < digits.size(); ++k)
            restNonZero = restNonZero || digits[k] != QLatin1Char('0');
        if (-shift > dropped)
            restNonZero = restNonZero || digits[kept] != QLatin1Char('0');
        if (first > 5 || (first == 5 && (restNonZero || magnitude % 2 != 0))) {
            if (magnitude == limit)
                throw overflow();
            ++magnitude;
        }
    }
    return negative ? static_cast<Int128>(UInt128(0) - magnitude) : static_cast<Int128>(magnitude);
}

qint64 TextToScaled(const QString& text, int scale) {
    const Int128 value = TextToInt128(text, scale);
    if (value < std::numeric_limits<qint64>::min() || value > std::numeric_limits<qint64>::max())
        throw overflow();
    return static_cast<qint64>(value);
}

int DateToIsc(const QDate& date) {
    const qint64 days = date.isValid() ? date.toJulianDay() - kJulianOffset : 0;
    if (!date.isValid() || days < std::numeric_limits<int>::min() ||
        days > std::numeric_limits<int>::max())
        throw EIB_Error(QStringLiteral("Data fora da faixa do parâmetro"));
    return static_cast<int>(days);
}

QDate IscToDate(int days) {
    return QDate::fromJulianDay(days + kJulianOffset);
}

unsigned TimeToIsc(const QTime& time) {
    return static_cast<unsigned>(time.msecsSinceStartOfDay()) * 10u;
}

QTime IscToTime(unsigned fractions) {
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(fractions / 10u));
}

} // namespace IB_Values
