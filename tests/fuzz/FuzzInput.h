#pragma once

// Shared by the fuzz targets: reading a target's input (text lines, decimal numbers), 128-bit
// decimal helpers for the references the targets compute, and the report of a broken property.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace fuzz {

using int128 = __int128;

// Reports a broken property and aborts, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void Fail(const char* property, const QString& detail = QString()) {
    std::fprintf(stderr, "\n*** property broken: %s\n%s\n", property, qUtf8Printable(detail));
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::Fail(#condition, (detail));                                                    \
    } while (0)

// The input split at line feeds into at most maxParts parts; the last part keeps the rest of the
// input, line feeds included.
inline QList<QByteArray> Split(const uint8_t* data, size_t size, int maxParts) {
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() + 1 < maxParts) {
        const qsizetype end = all.indexOf('\n', from);
        if (end < 0)
            break;
        parts << all.mid(from, end - from);
        from = end + 1;
    }
    parts << all.mid(from);
    return parts;
}

// A decimal number (blanks, an optional sign, digits; anything after is ignored), held to the
// range [low, high]; 0 when the text holds no number.
inline qint64 Number(QByteArrayView text, qint64 low = std::numeric_limits<qint64>::min(),
                     qint64 high = std::numeric_limits<qint64>::max()) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int128 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int128(1) << 70)
            break;
    }
    if (negative)
        value = -value;
    if (value < low)
        return low;
    if (value > high)
        return high;
    return qint64(value);
}

// The blank-separated words of a line.
inline QList<QByteArray> Words(const QByteArray& line) {
    QList<QByteArray> words;
    for (const QByteArray& word : line.split(' ')) {
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

inline QString Text(int128 value) {
    if (value == 0)
        return QStringLiteral("0");
    const bool negative = value < 0;
    QString digits;
    while (value != 0) {
        const int digit = int(value % 10);
        digits.prepend(QChar(u'0' + (digit < 0 ? -digit : digit)));
        value /= 10;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// 10^n for 0 <= n <= 38.
inline int128 Power10(int n) {
    int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

constexpr int128 Int64Min = std::numeric_limits<qint64>::min();
constexpr int128 Int64Max = std::numeric_limits<qint64>::max();

inline bool FitsInt64(int128 value) {
    return value >= Int64Min && value <= Int64Max;
}

// value / 10^shift rounded to the nearest integer, halves to even (shift >= 0, any size).
inline int128 DivideHalfEven(int128 value, qint64 shift) {
    if (shift == 0)
        return value;
    if (shift > 38)
        return 0; // |value| < 2^127 < 10^38 / 2
    const int128 divisor = Power10(int(shift));
    int128 quotient = value / divisor;
    int128 remainder = value % divisor;
    if (remainder < 0)
        remainder = -remainder;
    // 2 * remainder cannot overflow: remainder < 10^38 < 2^127 / 1.7 (checked by the halving)
    const int128 half = divisor / 2; // divisor is even
    if (remainder > half || (remainder == half && quotient % 2 != 0))
        quotient += value < 0 ? -1 : 1;
    return quotient;
}

// value / 10^shift rounded to the nearest integer, halves away from zero (0 <= shift <= 38).
inline int128 DivideHalfAway(int128 value, int shift) {
    const int128 divisor = Power10(shift);
    int128 quotient = value / divisor;
    int128 remainder = value % divisor;
    if (remainder < 0)
        remainder = -remainder;
    if (shift > 0 && remainder >= divisor / 2)
        quotient += value < 0 ? -1 : 1;
    return quotient;
}

} // namespace fuzz
