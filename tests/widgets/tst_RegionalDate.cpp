/*
 * Checks RegionalDate's conversions between dates and text under named locales. DateToStr and the
 * separators are checked against each locale's own text, and StrToDate against accepted and
 * rejected texts with the current year fixed at 2025. ExpandTwoDigitYear's window is checked, and
 * so are DateToEditText and DateEditMask, the text and mask a date field uses. Two tests take
 * today's year instead of a fixed one. The last test reads every edit text back under every locale
 * Qt lists, so a locale whose format the conversions do not handle fails there even when no row
 * names it.
 */
#include "widgets/RegionalDate.h"

#include <QTest>

class RegionalDateTest : public QObject {
    Q_OBJECT

private slots:
    void separators_data();
    void separators();
    void strToDate_data();
    void strToDate();
    void strToDateUsesCurrentYear();
    void expandTwoDigitYear_data();
    void expandTwoDigitYear();
    void roundTrip_data();
    void roundTrip();
    void editText_data();
    void editText();
    void editTextRoundTripEveryLocale();
};

void RegionalDateTest::separators_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QChar>("dateSeparator");
    QTest::addColumn<QChar>("timeSeparator");

    // The date is 1 May 2024 in every row, so the order of the parts shows in the text: day first
    // in Brazil, month first in the United States, year first in Sweden.
    QTest::newRow("Brazil") << "pt_BR"
                            << "01/05/2024" << QChar('/') << QChar(':');
    QTest::newRow("United States") << "en_US"
                                   << "5/1/24" << QChar('/') << QChar(':');
    QTest::newRow("Germany") << "de_DE"
                             << "01.05.24" << QChar('.') << QChar(':');
    QTest::newRow("Sweden") << "sv_SE"
                            << "2024-05-01" << QChar('-') << QChar(':');
    // Finland separates the time's parts with '.', not ':', so the time separator has to come from
    // the locale.
    QTest::newRow("Finland") << "fi_FI"
                             << "1.5.2024" << QChar('.') << QChar('.');
    QTest::newRow("Korea, time after the day period") << "ko_KR"
                                                      << "24. 5. 1." << QChar('.') << QChar(':');
    // Blanks separate no date parts: a date field's blanks are its unfilled positions.
    QTest::newRow("C, the month by name") << "C"
                                          << "1 May 2024" << QChar('/') << QChar(':');
}

void RegionalDateTest::separators() {
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QChar, dateSeparator);
    QFETCH(QChar, timeSeparator);
    const QLocale loc(locale);
    QCOMPARE(RegionalDate::DateToStr(QDate(2024, 5, 1), loc), date);
    QCOMPARE(RegionalDate::DateSeparator(loc), dateSeparator);
    QCOMPARE(RegionalDate::TimeSeparator(loc), timeSeparator);
}

void RegionalDateTest::strToDate_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: the conversion fails

    const QString br = QStringLiteral("pt_BR");
    QTest::newRow("full date") << br << "01/05/2024" << QDate(2024, 5, 1);
    QTest::newRow("one-digit day and month") << br << "1/5/2024" << QDate(2024, 5, 1);
    // An underscore or a blank counts as an unfilled position, as the date field's blank character
    // '_' is; it is dropped before or after the digits, but not inside a number (see "blank inside
    // a number").
    QTest::newRow("underscores before") << br << "_1/_5/2024" << QDate(2024, 5, 1);
    QTest::newRow("blanks around") << br << " 1 / 5 /2024 " << QDate(2024, 5, 1);
    QTest::newRow("trailing underscores") << br << "1_/5_/2024" << QDate(2024, 5, 1);
    QTest::newRow("30 April") << br << "30/04/2024" << QDate(2024, 4, 30);
    // Each part can be in range on its own and the date still be invalid: 31 April, and 29
    // February outside leap years, 1900 among them (divisible by 100 but not by 400), while 2000
    // is a leap year.
    QTest::newRow("31 April") << br << "31/04/2024" << QDate();
    QTest::newRow("29 February, common year") << br << "29/02/2023" << QDate();
    QTest::newRow("29 February, leap year") << br << "29/02/2024" << QDate(2024, 2, 29);
    QTest::newRow("29 February 1900") << br << "29/02/1900" << QDate();
    QTest::newRow("29 February 2000") << br << "29/02/2000" << QDate(2000, 2, 29);
    QTest::newRow("day 0") << br << "00/05/2024" << QDate();
    QTest::newRow("month 13") << br << "01/13/2024" << QDate();
    QTest::newRow("year 0") << br << "01/05/0000" << QDate();
    // A part left wholly unfilled fails, whichever part it is; a year left out together with its
    // separator is a different case (see "day and month only").
    QTest::newRow("day and month blank") << br << "__/__/2024" << QDate();
    QTest::newRow("day and month spaces") << br << "  /  /2024" << QDate();
    QTest::newRow("day blank") << br << "__/05/2024" << QDate();
    QTest::newRow("month blank") << br << "01/  /2024" << QDate();
    QTest::newRow("year blank") << br << "01/05/    " << QDate();
    QTest::newRow("year blank, underscores") << br << "01/05/____" << QDate();
    QTest::newRow("year only") << br << "2024" << QDate();
    QTest::newRow("empty") << br << "" << QDate();
    QTest::newRow("all blank") << br << "__/__/____" << QDate();
    // With 2025 as the current year, two-digit years fall in 1975 to 2074: 74 becomes 2074 and 75
    // becomes 1975. Two digits padded by underscores in a four-digit field still count as two
    // digits, while three digits are not widened: 024 is year 24.
    QTest::newRow("two-digit year") << br << "01/05/24" << QDate(2024, 5, 1);
    QTest::newRow("two year digits in a four-digit field")
        << br << "01/05/__24" << QDate(2024, 5, 1);
    QTest::newRow("two-digit year at the window's end") << br << "01/05/74" << QDate(2074, 5, 1);
    QTest::newRow("two-digit year at the window's start") << br << "01/05/75" << QDate(1975, 5, 1);
    QTest::newRow("three-digit year taken as written") << br << "01/05/024" << QDate(24, 5, 1);
    QTest::newRow("letter in the day") << br << "1a/05/2024" << QDate();
    QTest::newRow("blank inside a number") << br << "1 2/05/2024" << QDate();
    QTest::newRow("negative day") << br << "-1/05/2024" << QDate();
    // Extra parts, a trailing separator, or another locale's separator ('.' in Brazil) make the
    // whole text fail rather than be read in part.
    QTest::newRow("four parts") << br << "01/05/2024/1" << QDate();
    QTest::newRow("trailing separator") << br << "01/05/2024/" << QDate();
    QTest::newRow("other separator") << br << "01.05.2024" << QDate();
    QTest::newRow("huge number") << br << "01/05/99999999999" << QDate();
    // The year may be left out together with its separator; it is then the year passed in, 2025. A
    // separator with nothing after it still fails.
    QTest::newRow("day and month only") << br << "15/08" << QDate(2025, 8, 15);
    QTest::newRow("day and month only, trailing separator") << br << "15/08/" << QDate();

    QTest::newRow("month first") << "en_US"
                                 << "5/1/2024" << QDate(2024, 5, 1);
    QTest::newRow("month first, 31 December") << "en_US"
                                              << "12/31/2024" << QDate(2024, 12, 31);
    // Under a month-first locale, the text Brazil accepts as 31 December has month 31 and fails.
    QTest::newRow("month first, day first text") << "en_US"
                                                 << "31/12/2024" << QDate();
    QTest::newRow("month first, two-digit year") << "en_US"
                                                 << "_5/_1/__24" << QDate(2024, 5, 1);
    QTest::newRow("year first") << "sv_SE"
                                << "2024-05-01" << QDate(2024, 5, 1);
    QTest::newRow("year first, two-digit year") << "sv_SE"
                                                << "24-05-01" << QDate(2024, 5, 1);
    QTest::newRow("year first, day first text") << "sv_SE"
                                                << "01-05-2024" << QDate();
    QTest::newRow("year first, 31 April") << "sv_SE"
                                          << "2024-04-31" << QDate();
    QTest::newRow("dotted, two-digit year") << "de_DE"
                                            << "25.12.24" << QDate(2024, 12, 25);
    // Hungary's format ends in its separator and puts a blank after each one, and such text is
    // still read.
    QTest::newRow("format ending in its separator") << "hu_HU"
                                                    << "2024. 05. 01." << QDate(2024, 5, 1);
}

void RegionalDateTest::strToDate() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    // A date no row expects: on failure the output must still hold it, which shows that a failed
    // conversion writes nothing.
    const QDate untouched(1999, 9, 9);
    QDate result = untouched;
    // Passing 2025 as the current year keeps the two-digit and year-less rows the same whatever
    // today's date is.
    const bool ok = RegionalDate::StrToDate(text, QLocale(locale), &result, 2025);
    QCOMPARE(ok, expected.isValid());
    QCOMPARE(result, ok ? expected : untouched);
    // Without a place for the result, only the check is made.
    QCOMPARE(RegionalDate::StrToDate(text, QLocale(locale), nullptr, 2025), ok);
}

void RegionalDateTest::strToDateUsesCurrentYear() {
    // With no current year passed, StrToDate takes today's: a year-less text and a text with this
    // year's last two digits both give this year.
    const int year = QDate::currentDate().year();
    const QLocale br(QStringLiteral("pt_BR"));
    QDate result;
    QVERIFY(RegionalDate::StrToDate(QStringLiteral("15/08"), br, &result));
    QCOMPARE(result, QDate(year, 8, 15));
    // arg pads to two digits with '0', so in 2005 the text ends in "/05"; the two-digit window
    // holds the current year, so this reads back as this year.
    QVERIFY(RegionalDate::StrToDate(QStringLiteral("15/08/%1").arg(year % 100, 2, 10, QChar('0')),
                                    br, &result));
    QCOMPARE(result, QDate(year, 8, 15));
}

void RegionalDateTest::expandTwoDigitYear_data() {
    QTest::addColumn<int>("twoDigits");
    QTest::addColumn<int>("currentYear");
    QTest::addColumn<int>("expected");
    QTest::newRow("this year") << 25 << 2025 << 2025;
    QTest::newRow("last year in the window") << 74 << 2025 << 2074;
    QTest::newRow("first year in the window") << 75 << 2025 << 1975;
    QTest::newRow("99") << 99 << 2025 << 1999;
    QTest::newRow("00") << 0 << 2025 << 2000;
    // The window follows the current year, not its century: in 2099 it reaches 2148, so 00 is
    // 2100; in 2000 it runs from 1950 to 2049.
    QTest::newRow("window across a century") << 0 << 2099 << 2100;
    QTest::newRow("window start in the century's last year") << 49 << 2000 << 2049;
    QTest::newRow("year 2000, 50") << 50 << 2000 << 1950;
}

void RegionalDateTest::expandTwoDigitYear() {
    QFETCH(int, twoDigits);
    QFETCH(int, currentYear);
    QFETCH(int, expected);
    QCOMPARE(RegionalDate::ExpandTwoDigitYear(twoDigits, currentYear), expected);
}

void RegionalDateTest::roundTrip_data() {
    QTest::addColumn<QString>("locale");
    for (const char* name : {"pt_BR", "en_US", "de_DE", "sv_SE", "fi_FI", "ja_JP", "hu_HU"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each date written by DateToStr must read back unchanged through StrToDate with today's year as
// the current one; 29 February 2024 checks a leap day, and en_US writes only two year digits.
void RegionalDateTest::roundTrip() {
    QFETCH(QString, locale);
    const QLocale loc(locale);
    const int year = QDate::currentDate().year();
    for (const QDate& date :
         {QDate(year, 1, 31), QDate(year, 12, 1), QDate(2024, 2, 29), QDate::currentDate()}) {
        QDate back;
        const QString text = RegionalDate::DateToStr(date, loc);
        QVERIFY2(RegionalDate::StrToDate(text, loc, &back), qPrintable(text));
        QCOMPARE(back, date);
    }
}

// The date as a date field shows it, and the field's mask.
void RegionalDateTest::editText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mask");

    // The two masks differ only in where the year goes. Both put '/' between the parts whatever
    // the locale's separator (Germany's '.' still gets this mask), and both use '_' as the blank,
    // the character StrToDate skips.
    const QString dayFirst = QStringLiteral("!99/99/0000;1;_");
    const QString yearFirst = QStringLiteral("!0000/99/99;1;_");
    const QDate may1(2024, 5, 1);
    const QDate dec31(2024, 12, 31);
    // Formats of numbers and a four-digit year: the platform's own text.
    QTest::newRow("Brazil") << "pt_BR" << may1 << "01/05/2024" << dayFirst;
    QTest::newRow("Brazil, 31 December") << "pt_BR" << dec31 << "31/12/2024" << dayFirst;
    QTest::newRow("Finland d.M.yyyy") << "fi_FI" << may1 << "1.5.2024" << dayFirst;
    QTest::newRow("Sweden yyyy-MM-dd") << "sv_SE" << may1 << "2024-05-01" << yearFirst;
    QTest::newRow("China yyyy/M/d") << "zh_CN" << may1 << "2024/5/1" << yearFirst;
    // Two-digit years in full.
    QTest::newRow("United States M/d/yy") << "en_US" << may1 << "5/1/2024" << dayFirst;
    QTest::newRow("Germany dd.MM.yy") << "de_DE" << may1 << "01.05.2024" << dayFirst;
    QTest::newRow("Korea yy. M. d.") << "ko_KR" << may1 << "2024.5.1" << yearFirst;
    // Years under 1000 are padded to four digits: 999 as 0999.
    QTest::newRow("year below 1000") << "pt_BR" << QDate(999, 1, 2) << "02/01/0999" << dayFirst;
    // The month by name as its number.
    QTest::newRow("C d MMM yyyy") << "C" << may1 << "1/05/2024" << dayFirst;
    // Text after the parts, and blanks after the separators, left out.
    QTest::newRow("Bulgaria d.MM.yy 'г'.") << "bg_BG" << may1 << "1.05.2024" << dayFirst;
    QTest::newRow("Hungary yyyy. MM. dd.") << "hu_HU" << may1 << "2024.05.01" << yearFirst;
    QTest::newRow("Croatia dd. MM. yyyy.") << "hr_HR" << may1 << "01.05.2024" << dayFirst;
    // The digits 0 to 9 whatever digits the locale writes.
    QTest::newRow("Iran yyyy/M/d") << "fa_IR" << may1 << "2024/5/1" << yearFirst;
    QTest::newRow("Nepal yy/M/d") << "ne_NP" << dec31 << "2024/12/31" << yearFirst;
    QTest::newRow("Bangladesh d/M/yy") << "bn_BD" << dec31 << "31/12/2024" << dayFirst;
    QTest::newRow("Myanmar dd-MM-yy") << "my_MM" << may1 << "01-05-2024" << dayFirst;
    // The separator of the format, a right-to-left mark before the '/', as it stands.
    QTest::newRow("Egypt, a right-to-left mark before each separator")
        << "ar_EG" << may1 << QString::fromUtf8("1\u200f5\u200f2024") << dayFirst;
    // A date that the field cannot show gets an empty text: an invalid date, a year before 1, or a
    // year past 9999 that four digits cannot hold.
    QTest::newRow("invalid date") << "pt_BR" << QDate(2024, 2, 30) << "" << dayFirst;
    QTest::newRow("year 0 and before") << "pt_BR" << QDate(-1, 5, 1) << "" << dayFirst;
    QTest::newRow("year 10000") << "pt_BR" << QDate(10000, 5, 1) << "" << dayFirst;
}

void RegionalDateTest::editText() {
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QFETCH(QString, mask);
    const QLocale loc(locale);
    QCOMPARE(RegionalDate::DateToEditText(date, loc), text);
    QCOMPARE(RegionalDate::DateEditMask(loc), mask);
}

// Every date written for a field reads back as that date, under every locale the toolkit knows
// and whatever the current year.
void RegionalDateTest::editTextRoundTripEveryLocale() {
    // With every wildcard, matchingLocales lists each locale Qt knows; the size check keeps the
    // loop from passing on an empty or cut-down list.
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    QVERIFY(all.size() > 500);
    // Years 1, 99 and 999 are written with four digits and must come back as written, not
    // expanded; 9999 is the last year the text holds.
    const QList<QDate> dates = {QDate(1, 1, 1),      QDate(99, 12, 31),  QDate(999, 9, 9),
                                QDate(1999, 12, 31), QDate(2000, 2, 29), QDate(2024, 1, 5),
                                QDate(2026, 10, 10), QDate(9999, 12, 31)};
    for (const QLocale& locale : all) {
        for (const QDate& date : dates) {
            const QString text = RegionalDate::DateToEditText(date, locale);
            // Current years 1, 2025 and 9999 put the two-digit window at each end of the range, so
            // a text read back as written must not depend on it.
            for (const int currentYear : {1, 2025, 9999}) {
                QDate back;
                QVERIFY2(RegionalDate::StrToDate(text, locale, &back, currentYear) && back == date,
                         qPrintable(locale.name() + ": " + text));
            }
        }
    }
}

QTEST_GUILESS_MAIN(RegionalDateTest)
#include "tst_RegionalDate.moc"
