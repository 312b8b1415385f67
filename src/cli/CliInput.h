#pragma once

#include <QDate>
#include <QString>
#include <optional>

// How the command line's values are read, whatever the locale.
namespace CliInput {

// A date written DD/MM/AAAA or AAAA-MM-DD (day and month with one or two digits, the year with
// four); nothing when the text is neither or the date does not exist.
std::optional<QDate> ReadDate(const QString& text);

// An amount written with digits, optionally one decimal separator ("," or ".") followed by at most
// two digits, as the window's field takes it, and an optional leading "-": "100", "100,00",
// "100.5", "-3". A third decimal is refused, not rounded: to a Brazilian "12.345" is twelve
// thousand, and "12,345" is no amount of money. Returns the signed count of ten-thousandths;
// nothing for any other text or an amount beyond the currency range.
std::optional<qint64> ReadAmount(const QString& text);

// An operator code: a whole number written in decimal digits, optionally signed, that fits 32
// bits; nothing otherwise.
std::optional<int> ReadCode(const QString& text);

// "DD/MM/AAAA" for the user, "AAAA-MM-DD" for JSON.
QString DateText(const QDate& date);

// A count of hundredths as "1234,56" (comma) or "1234.56" (point).
QString HundredthsText(qint64 hundredths, QChar separator);

} // namespace CliInput
