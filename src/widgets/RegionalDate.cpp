/*
 * Converts dates to and from text by the locale's short date format. A scanner finds the first
 * format character outside quoted text that a predicate picks, and from it come the date
 * separator, the time separator and the order of day, month and year. DateToEditText writes plain
 * ASCII numbers in that order with that separator, and StrToDate splits at the same separator and
 * reads the parts in the same order, so each reads back what the other writes. ExpandTwoDigitYear
 * serves StrToDate for one- and two-digit years.
 */
#include "widgets/RegionalDate.h"

#include <QStringList>

namespace RegionalDate {

namespace {

// The first character of a date or time format outside quoted text that the predicate picks.
template <typename Pick> QChar FirstFormatChar(const QString& format, Pick pick) {
    bool quoted = false;
    for (const QChar c : format) {
        // A quote toggles the quoted state and is never itself a candidate; a doubled quote
        // toggles twice and leaves the state unchanged.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && pick(c))
            return c;
    }
    // A null QChar tells the callers to use their default.
    return QChar();
}

bool IsFiller(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('_') || c == QLatin1Char('\t');
}

// A part of the date text: a number with blanks or '_' around it. Gives the number and how many
// digits it was written with; false for anything else.
bool ScanNumber(const QString& part, int* value, int* digits) {
    qsizetype begin = 0;
    qsizetype end = part.size();
    // Fillers are trimmed at both ends only: " 07_" gives 7 written with 2 digits, but "0 7" fails
    // on the inner blank.
    while (begin < end && IsFiller(part.at(begin)))
        ++begin;
    while (end > begin && IsFiller(part.at(end - 1)))
        --end;
    const qsizetype count = end - begin;
    // At most nine digits, so the number stays below 1,000,000,000 and cannot overflow an int.
    if (count == 0 || count > 9)
        return false;
    int number = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = part.at(i).unicode();
        // Only ASCII digits are accepted; a locale's own digits make the part fail.
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c - u'0');
    }
    *value = number;
    *digits = int(count);
    return true;
}

bool IsBlank(const QString& part) {
    for (const QChar c : part) {
        if (!IsFiller(c))
            return false;
    }
    // An empty part counts as blank.
    return true;
}

} // namespace

QString DateToStr(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::ShortFormat);
}

QString DateToEditText(const QDate& date, const QLocale& locale) {
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // The width of the first run of the letter outside quoted text (0: none).
    const auto runLength = [&format](QChar letter) {
        bool quoted = false;
        for (qsizetype i = 0; i < format.size(); ++i) {
            const QChar c = format.at(i);
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            // Only unquoted occurrences of the letter start a run; the quote itself can never
            // match a letter.
            if (quoted || c != letter)
                continue;
            qsizetype end = i;
            while (end < format.size() && format.at(end) == letter)
                ++end;
            return int(end - i);
        }
        return 0;
    };
    const int dayRun = runLength(QLatin1Char('d'));
    const int monthRun = runLength(QLatin1Char('M'));
    // "d" writes the day unpadded; "dd" padded; "ddd" and longer name the weekday.
    const int dayWidth = dayRun == 1 ? 1 : 2;
    const int monthWidth = monthRun == 1 ? 1 : 2;
    const QLatin1Char zero('0');
    const QString day = QString::number(date.day()).rightJustified(dayWidth, zero);
    const QString month = QString::number(date.month()).rightJustified(monthWidth, zero);
    // The year is always four digits, so StrToDate never treats it as a two-digit year: 999 gives
    // "0999".
    const QString year = QString::number(date.year()).rightJustified(4, zero);
    const QChar separator = DateSeparator(locale);
    switch (ShortDateOrder(locale)) {
    case DateOrder::MonthDayYear:
        return month + separator + day + separator + year;
    case DateOrder::YearMonthDay:
        return year + separator + month + separator + day;
    case DateOrder::DayMonthYear:
        break;
    }
    return day + separator + month + separator + year;
}

QString DateEditMask(const QLocale& locale) {
    return ShortDateOrder(locale) == DateOrder::YearMonthDay ? QStringLiteral("!0000/99/99;1;_")
                                                             : QStringLiteral("!99/99/0000;1;_");
}

QChar DateSeparator(const QLocale& locale) {
    const QChar c = FirstFormatChar(locale.dateFormat(QLocale::ShortFormat),
                                    [](QChar ch) { return !ch.isLetter() && !ch.isSpace(); });
    return c.isNull() ? QLatin1Char('/') : c;
}

QChar TimeSeparator(const QLocale& locale) {
    const QChar c = FirstFormatChar(locale.timeFormat(QLocale::ShortFormat),
                                    [](QChar ch) { return !ch.isLetter() && !ch.isSpace(); });
    return c.isNull() ? QLatin1Char(':') : c;
}

DateOrder ShortDateOrder(const QLocale& locale) {
    // The first unquoted y, M or d decides; a format with none of them reads as day-month-year.
    const QChar c = FirstFormatChar(locale.dateFormat(QLocale::ShortFormat), [](QChar ch) {
        return ch == QLatin1Char('y') || ch == QLatin1Char('M') || ch == QLatin1Char('d');
    });
    if (c == QLatin1Char('y'))
        return DateOrder::YearMonthDay;
    if (c == QLatin1Char('M'))
        return DateOrder::MonthDayYear;
    return DateOrder::DayMonthYear;
}

int ExpandTwoDigitYear(int twoDigitYear, int currentYear) {
    // Example with 2040 as the current year: base is 1990, 1900 + 89 = 1989 is below it and
    // becomes 2089, while 90 gives 1990.
    const int base = currentYear - 50;
    int year = base / 100 * 100 + twoDigitYear;
    if (year < base)
        year += 100;
    return year;
}

bool StrToDate(const QString& text, const QLocale& locale, QDate* out) {
    return StrToDate(text, locale, out, QDate::currentDate().year());
}

bool StrToDate(const QString& text, const QLocale& locale, QDate* out, int currentYear) {
    const QChar separator = DateSeparator(locale);
    // Splitting at the separator keeps empty parts, so "12//2024" has an empty middle part, which
    // ScanNumber rejects.
    QStringList parts = text.split(separator);
    // A format that ends with its separator (as "yyyy. MM. dd.") writes one after the last part.
    const QString format = locale.dateFormat(QLocale::ShortFormat).trimmed();
    // Under "yyyy. MM. dd." the text "2024. 03. 15." splits into four parts, the last blank, which
    // is dropped.
    if (parts.size() == 4 && format.endsWith(separator) && IsBlank(parts.last()))
        parts.removeLast();
    if (parts.size() != 2 && parts.size() != 3)
        return false;

    int numbers[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!ScanNumber(parts.at(i), &numbers[i], &digits[i]))
            return false;
    }

    int day = 0;
    int month = 0;
    int year = currentYear;
    int yearDigits = 4;
    const DateOrder order = ShortDateOrder(locale);
    // Two parts: day-month formats read day then month, and both other orders read month then day;
    // the year stays currentYear and is not expanded.
    if (parts.size() == 2) {
        if (order == DateOrder::DayMonthYear) {
            day = numbers[0];
            month = numbers[1];
        } else {
            month = numbers[0];
            day = numbers[1];
        }
    } else {
        switch (order) {
        case DateOrder::DayMonthYear:
            day = numbers[0];
            month = numbers[1];
            year = numbers[2];
            yearDigits = digits[2];
            break;
        case DateOrder::MonthDayYear:
            month = numbers[0];
            day = numbers[1];
            year = numbers[2];
            yearDigits = digits[2];
            break;
        case DateOrder::YearMonthDay:
            year = numbers[0];
            yearDigits = digits[0];
            month = numbers[1];
            day = numbers[2];
            break;
        }
        // Only one- or two-digit years are expanded; "999" stays the year 999.
        if (yearDigits <= 2)
            year = ExpandTwoDigitYear(year, currentYear);
    }

    // QDate::isValid rejects days beyond the month's length, such as 29/02 in a non-leap year and
    // month 0, and leaves *out untouched.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    if (out)
        *out = QDate(year, month, day);
    return true;
}

} // namespace RegionalDate
