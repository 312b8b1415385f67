#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// Conversions between the program's values and the server's wire formats.
namespace IB_Values {

// Divides by 10^shift, rounding half to even; the exact result for every value and shift (a shift
// of 0 or less returns the value).
qint64 DivideHalfEven(qint64 value, int shift);

// The conversions below take every int as a scale and give the exact result, or throw EIB_Error
// when it does not fit a signed 64-bit integer; zero fits at every scale.

// A currency amount (signed 64-bit count of ten-thousandths) as the integer of a numeric with
// the given scale (-2 for NUMERIC(15,2)), rounded half to even when digits are dropped.
qint64 CurrencyToScaled(qint64 tenThousandths, int scale);
// An integer as the integer of a numeric with the given scale, half to even.
qint64 IntegerToScaled(qint64 value, int scale);
// The text of a scaled integer: 1234 at scale -2 gives "12.34", 5 at scale 3 "5000". Scales
// outside -128..127 (the server keeps a scale in a signed byte) throw EIB_Error.
QString ScaledToText(qint64 value, int scale);
// A scaled integer as a currency amount, half to even.
qint64 ScaledToCurrency(qint64 value, int scale);

// The 128-bit integers of Firebird 4 (INT128, and NUMERIC/DECIMAL of 19 to 38 digits).
using Int128 = __int128;

// The text of a scaled 128-bit integer, as ScaledToText.
QString Int128ToText(Int128 value, int scale);
// A decimal number's text ("-12.345", "+7", ".5", "3."; blanks around it are ignored) as the
// integer of a numeric with the given scale, rounded half to even when digits are dropped.
// Other text, a result beyond 128 bits or a scale outside -128..127 throws EIB_Error.
Int128 TextToInt128(const QString& text, int scale);
// The same for a 64-bit integer: a result beyond 64 bits throws EIB_Error.
qint64 TextToScaled(const QString& text, int scale);

// ISC_DATE: days since 1858-11-17. An invalid date, or one whose day count does not fit a signed
// 32-bit integer, throws EIB_Error.
int DateToIsc(const QDate& date);
QDate IscToDate(int days);
// ISC_TIME: ten-thousandths of a second since midnight.
unsigned TimeToIsc(const QTime& time);
QTime IscToTime(unsigned fractions);

} // namespace IB_Values
