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
