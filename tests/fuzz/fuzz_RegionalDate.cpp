// Fuzz target: the regional date conversion (RegionalDate) under every locale Qt knows.
// Properties:
//  - round trip, under every locale: a date as the date field shows it (DateToEditText) is read
//    back by StrToDate as the same date, whatever the current year;
//  - round trip of the toolkit's own text: a date shown by DateToStr and read back by StrToDate
//    is the same date (for a short format with a two-digit year, a date of the hundred years that
//    such a year stands for), under the locales that ReadsBack lets through;
//  - StrToDate on any text gives what a separate reading here gives: the text split at the date
//    separator into two or three parts (one more, blank, after a format that ends with its
//    separator), each a number of at most 9 digits with blanks or '_' around, in the order of the
//    short format, a year of one or two digits expanded around the current year, an existing
//    date of the years 1 to 9999; on failure the date passed in is left as it was;
//  - nothing throws.
//
// Input: line 1 the locale (a name such as "pt_BR", or a number that picks one of the locales);
// line 2 a date "YEAR MONTH DAY"; line 3 the current year; the rest is text to read.

#include "FuzzInput.h"
#include "widgets/RegionalDate.h"

#include <QLocale>
#include <QMap>
#include <algorithm>

using namespace fuzz;

namespace {

QList<QLocale> locales; // every locale Qt knows, by name

// The locales whose toolkit text (DateToStr) StrToDate reads back. Left out (the date field shows
// these locales' dates through DateToEditText, which reads back everywhere):
//  - digits other than 0-9 (Arabic-Indic, Persian, Bengali, Devanagari, Myanmar, Tibetan, Adlam,
//    Chakma, Ol Chiki ...: ar_EG, fa_IR, bn_BD, mr_IN, ne_NP, my_MM, dz_BT, ff_*, ccp_*, sat_IN),
//    which StrToDate does not take as digits;
//  - month names (the C locale's "d MMM yyyy");
//  - quoted text in the format (bg_BG "d.MM.yy 'г'."), which the text then carries as a suffix;
//  - marks or a second separator between the fields (the right-to-left marks of the ar_* formats
//    "d\u200F/M\u200F/yyyy"; kkj_CM "dd/MM yyyy"), so that the text does not split into its
//    fields at the one date separator.
bool ReadsBack(const QLocale& locale) {
    if (locale.zeroDigit() != QLatin1String("0"))
        return false;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(u'\'') || format.contains(QLatin1String("MMM")))
        return false;
    // Fields of d, M and y letters; between them the one separator and blanks only.
    QChar separator;
    int fields = 0;
    bool inField = false;
    for (const QChar c : format) {
        const bool field = c == u'd' || c == u'M' || c == u'y';
        if (field && !inField)
            ++fields;
        inField = field;
        if (field || c == u' ')
            continue;
        if (c.isLetter() || (!separator.isNull() && c != separator))
            return false;
        separator = c;
    }
    return fields == 3 && !separator.isNull() &&
           format.count(separator) >= 2; // one between each two fields
}

// ---- the reading of a date text, written out here ----

bool IsFiller(QChar c) {
    return c == u' ' || c == u'_' || c == u'\t';
}

QString Unquoted(const QString& format) {
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted)
            out += c;
    }
    return out;
}

struct Part {
    bool ok = false;
    int value = 0;
    int digits = 0;
};

Part ReadPart(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && IsFiller(text[b]))
        ++b;
    while (e > b && IsFiller(text[e - 1]))
        --e;
    const QString number = text.mid(b, e - b);
    if (number.isEmpty() || number.size() > 9)
        return {};
    for (const QChar c : number) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return {};
    }
    return {true, number.toInt(), int(number.size())};
}

bool Reference(const QString& text, const QLocale& locale, int currentYear, QDate* date) {
    const QString format = Unquoted(locale.dateFormat(QLocale::ShortFormat));
    // The first character that is neither a letter nor a blank: blanks stand for unfilled
    // positions in a date field, so they never separate its parts.
    QChar separator = u'/';
    for (const QChar c : format) {
        if (!c.isLetter() && c != u' ') {
            separator = c;
            break;
        }
    }
    const qsizetype first =
        std::min({format.indexOf(u'd') < 0 ? format.size() : format.indexOf(u'd'),
                  format.indexOf(u'M') < 0 ? format.size() : format.indexOf(u'M'),
                  format.indexOf(u'y') < 0 ? format.size() : format.indexOf(u'y')});
    const QChar lead = first < format.size() ? format[first] : QChar(u'd');

    QStringList parts = text.split(separator);
    const QString fullFormat = locale.dateFormat(QLocale::ShortFormat).trimmed();
    if (parts.size() == 4 && fullFormat.endsWith(separator) &&
        std::all_of(parts[3].begin(), parts[3].end(), IsFiller))
        parts.removeLast();
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    QList<Part> read;
    for (const QString& p : parts) {
        read << ReadPart(p);
        if (!read.last().ok)
            return false;
    }
    int year = currentYear;
    int month = 0;
    int day = 0;
    Part y{true, currentYear, 4};
    if (read.size() == 2) {
        (lead == u'd' ? day : month) = read[0].value;
        (lead == u'd' ? month : day) = read[1].value;
    } else if (lead == u'y') {
        y = read[0], month = read[1].value, day = read[2].value;
    } else {
        y = read[2];
        (lead == u'd' ? day : month) = read[0].value;
        (lead == u'd' ? month : day) = read[1].value;
    }
    year = y.value;
    if (read.size() == 3 && y.digits <= 2) {
        // The hundred years from fifty years before the current year.
        const int start = currentYear - 50;
        year = start + ((y.value - start) % 100 + 100) % 100;
    }
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    *date = QDate(year, month, day);
    return true;
}

QLocale PickLocale(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.isEmpty() && !(trimmed[0] >= '0' && trimmed[0] <= '9') && trimmed[0] != '-') {
        const QLocale named(QString::fromLatin1(trimmed));
        if (named.name() == QString::fromLatin1(trimmed))
            return named;
    }
    const qint64 index = Number(trimmed, 0, std::numeric_limits<qint64>::max());
    return locales[qsizetype(index % locales.size())];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QMap<QString, QLocale> byName;
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        byName.insert(locale.name(), locale);
    }
    locales = byName.values();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Split(data, size, 4);
    const QLocale locale = PickLocale(parts[0]);
    const QList<QByteArray> ymd = parts.size() > 1 ? Words(parts[1]) : QList<QByteArray>();
    const int currentYear = parts.size() > 2 ? int(Number(parts[2], 1000, 9000)) : 2026;
    const QString text = parts.size() > 3 ? QString::fromUtf8(parts[3]) : QString();
    const QString where = QStringLiteral("locale %1 (\"%2\"), current year %3")
                              .arg(locale.name(), locale.dateFormat(QLocale::ShortFormat))
                              .arg(currentYear);

    try {
        // The date of the input, and the year it stands for where the short format writes two
        // digits of it (within the hundred years around the current year).
        const int year = ymd.size() > 0 ? int(Number(ymd[0], 1, 9999)) : 2026;
        const int month = ymd.size() > 1 ? int(Number(ymd[1], 1, 12)) : 1;
        const int day = ymd.size() > 2 ? int(Number(ymd[2], 1, 31)) : 1;
        const int start = currentYear - 50;
        const int shortYear =
            locale.dateFormat(QLocale::ShortFormat).contains(QLatin1String("yyyy"))
                ? year
                : start + ((year - start) % 100 + 100) % 100;
        const auto readsBack = [&](const QDate& date, const QString& shown, const char* how) {
            QDate read;
            const bool ok = RegionalDate::StrToDate(shown, locale, &read, currentYear);
            FUZZ_CHECK(ok && read == date,
                       QStringLiteral("%1: %2 %3 \"%4\" read as %5")
                           .arg(where, date.toString(Qt::ISODate), QLatin1String(how), shown,
                                ok ? read.toString(Qt::ISODate) : QStringLiteral("failure")));
        };
        // Round trip of what the date field shows, under every locale and current year.
        if (QDate::isValid(year, month, day)) {
            const QDate date(year, month, day);
            readsBack(date, RegionalDate::DateToEditText(date, locale), "in the date field as");
        }
        // Round trip of the toolkit's text.
        if (ReadsBack(locale) && QDate::isValid(shortYear, month, day)) {
            const QDate date(shortYear, month, day);
            readsBack(date, RegionalDate::DateToStr(date, locale), "shown as");
        }

        // Any text.
        const QDate untouched(1234, 5, 6);
        QDate got = untouched;
        QDate expected = untouched;
        const bool ok = RegionalDate::StrToDate(text, locale, &got, currentYear);
        const bool expectedOk = Reference(text, locale, currentYear, &expected);
        FUZZ_CHECK(
            ok == expectedOk && got == expected,
            QStringLiteral("%1: \"%2\" read as %3, expected %4")
                .arg(where, text, ok ? got.toString(Qt::ISODate) : QStringLiteral("failure"),
                     expectedOk ? expected.toString(Qt::ISODate) : QStringLiteral("failure")));
        FUZZ_CHECK(ok || got == untouched, where);
        if (ok)
            FUZZ_CHECK(got.isValid() && got.year() >= 1 && got.year() <= 9999, where);
    } catch (...) {
        Fail("the date conversion throws nothing", where);
    }
    return 0;
}
