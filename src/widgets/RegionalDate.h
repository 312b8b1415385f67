#pragma once

#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>

// Date-to-text and text-to-date conversion under the user's regional settings: the short date
// format of the locale decides the order of day, month and year and the date separator.
namespace RegionalDate {

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The date as the locale's short date format writes it (the toolkit's conversion: month names,
// the locale's own digits, two-digit years and any text of the format included). Not every
// such text reads back through StrToDate; DateToEditText's does.
QString DateToStr(const QDate& date, const QLocale& locale = QLocale());

// The date as a date field with the mask DateEditMask shows it, and as StrToDate reads it: the
// day, the month and the year in the order of the short date format (ShortDateOrder), joined by
// DateSeparator and written with the digits 0 to 9 whatever digits the locale uses. The day and
// the month have as many digits as the format gives them ("d", "M": one below 10; "dd", "MM":
// always two); a month the format names ("MMM", "MMMM") is written as its number, with two
// digits; the year always has four (0999 for the year 999). Nothing else of the format is
// written: no names, no text in quotes, no separator after the last part.
// - Under a format that writes just these numbers with one separator and a four-digit year
//   (dd/MM/yyyy, d.M.yyyy, M/d/yyyy, yyyy-MM-dd), the text is DateToStr's.
// - Round trip: for every date of the years 1 to 9999 and every locale,
//   StrToDate(DateToEditText(date, locale), locale, &back) succeeds with back == date, whatever
//   the current year; so does reading the Text of a TMaskEdit with DateEditMask(locale) that the
//   text was assigned to.
// - An invalid date, or one outside the years 1 to 9999, gives an empty text.
QString DateToEditText(const QDate& date, const QLocale& locale = QLocale());

// The edit mask (TMaskEdit's notation) of a date field for the locale: two digit positions each
// for the day and the month, which may stay blank, and four required ones for the year, in the
// order of the short date format, with the date separator between them, the separators kept in
// the field's text and '_' for unfilled positions. "!99/99/0000;1;_" when the format begins with
// the day or the month, "!0000/99/99;1;_" when it begins with the year.
QString DateEditMask(const QLocale& locale = QLocale());

// The date separator: the first character of the short date format, outside quoted text, that
// is neither a letter nor a blank ('/' when the format has none). A blank cannot separate the
// parts of a date field, where blanks stand for unfilled positions: the C locale's "d MMM yyyy"
// gives '/'.
QChar DateSeparator(const QLocale& locale = QLocale());

// The time separator: the first character of the short time format that is neither a letter nor
// a blank (':' when the format has none).
QChar TimeSeparator(const QLocale& locale = QLocale());

// The order of the date's parts, decided by the first of 'y', 'M' and 'd' in the short format.
DateOrder ShortDateOrder(const QLocale& locale = QLocale());

// Converts a text to a date. The text is split at the date separator into its parts, in the
// order of the short date format; blanks and '_' around each number are ignored, and each part
// must be a number. Three parts give day, month and year; two parts give day and month (in the
// format's order) of the current year. A missing or blank part fails, and so does any other
// text. A year written with one or two digits is expanded by ExpandTwoDigitYear. The date must
// exist, with a year from 1 to 9999. On success the date is stored in *out (when out is not
// null) and true is returned; on failure *out is left as it was.
bool StrToDate(const QString& text, const QLocale& locale, QDate* out);
bool StrToDate(const QString& text, const QLocale& locale, QDate* out, int currentYear);

// The year with these last two digits (0 to 99) within the hundred years that begin fifty years
// before the current year: with 2025 as the current year, 75 gives 1975 and 74 gives 2074.
int ExpandTwoDigitYear(int twoDigitYear, int currentYear);

} // namespace RegionalDate
