// Fuzz target: the currency formatter (FormatAmount) on any pattern, amount and separators.
// Properties:
//  - it never throws;
//  - round trip: when the pattern's sections can be read back (no digits, decimal separator or
//    scientific notation among their literal text, the amount's digits shown), reading the text
//    with ReadAmount gives the amount rounded, halves away from zero, to the decimals of the
//    section that shows it (or to 15 significant digits in the general form), with the sign
//    that the section shows; a count beyond the range does not read. The expected count is
//    computed here in 128-bit arithmetic from the pattern's own description.
//
// Input: line 1 the amount (a count of ten-thousandths, decimal); line 2 the decimal and the
// thousands separator (two characters, UTF-8; ',' and '.' when the line is shorter); the rest
// is the pattern.

#include "FuzzInput.h"
#include "controls/CurrencyFormat.h"
#include "controls/CurrencyParse.h"

using namespace fuzz;

namespace {

// What the round trip needs to know of one section of a pattern.
struct SectionInfo {
    bool empty = true;
    bool readable = true; // no digit, decimal separator or exponent shown from the pattern itself
    bool signs = false;   // '-' or '(' among its literal text
    bool showsDigits = false;
    int decimals = 0;
};

bool IsDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

SectionInfo Describe(const QString& s, QChar decimal) {
    SectionInfo info;
    info.empty = s.isEmpty();
    bool point = false;
    auto literal = [&](QChar c) {
        if (IsDigit(c) || c == decimal)
            info.readable = false;
        if (c == u'-' || c == u'(')
            info.signs = true;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            qsizetype end = s.indexOf(c, i + 1);
            if (end < 0)
                end = s.size();
            for (qsizetype k = i + 1; k < end; ++k)
                literal(s[k]);
            i = end;
        } else if (c == u'0' || c == u'#') {
            info.showsDigits = true;
            if (point)
                ++info.decimals;
        } else if (c == u'.') {
            info.showsDigits = true;
            point = true;
        } else if (c == u',') {
        } else if ((c == u'E' || c == u'e') && i + 2 < s.size() &&
                   (s[i + 1] == u'+' || s[i + 1] == u'-') && s[i + 2] == u'0') {
            info.readable = false;
        } else {
            literal(c);
        }
    }
    return info;
}

// The sections of a pattern; empty when it has more than three.
QStringList Sections(const QString& pattern) {
    QStringList sections{QString()};
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << QString();
            continue;
        }
        sections.last() += c;
    }
    return sections.size() > 3 ? QStringList() : sections;
}

struct Expected {
    bool check = false; // whether the round trip applies
    bool reads = false;
    int128 count = 0;
};

Expected RoundTrip(qint64 amount, const QString& pattern, QChar decimal, QChar thousands) {
    Expected e;
    auto usable = [](QChar c) { return !IsDigit(c) && c != u'-' && c != u'(' && !c.isSurrogate(); };
    if (!usable(decimal) || !usable(thousands) || decimal == thousands)
        return e;
    const QStringList sections = Sections(pattern);
    if (sections.isEmpty())
        return e;
    const int128 magnitude = amount < 0 ? -int128(amount) : int128(amount);
    auto result = [&](int128 count, bool negative) {
        e.check = true;
        e.reads = count <= Int64Max;
        e.count = negative ? -count : count;
        return e;
    };

    if (sections[0].isEmpty()) {
        // General form: 15 significant digits.
        const int length = int(Text(magnitude).size());
        const int128 rounded =
            length > 15 ? DivideHalfAway(magnitude, length - 15) * Power10(length - 15) : magnitude;
        return result(rounded, amount < 0);
    }
    QList<SectionInfo> info;
    for (const QString& s : sections)
        info << Describe(s, decimal);
    auto sectionFor = [&](int index) {
        return index < info.size() && !info[index].empty ? index : 0;
    };

    const int used = sectionFor(amount > 0 ? 0 : amount < 0 ? 1 : 2);
    const SectionInfo& shown = info[used];
    if (!shown.readable)
        return e; // scientific notation never rounds to zero; digits of its own would be read
    int128 rounded = magnitude;
    if (shown.decimals < 4)
        rounded = DivideHalfAway(magnitude, 4 - shown.decimals) * Power10(4 - shown.decimals);
    if (rounded == 0) {
        const SectionInfo& zero = info[sectionFor(2)];
        if (!zero.readable)
            return e;
        return result(0, false);
    }
    if (!shown.showsDigits)
        return e;
    if (used == 0) {
        if (shown.signs)
            return e; // the amount's own sign could not be told from the section's
        return result(rounded, amount < 0); // a negative amount gets a leading '-'
    }
    return result(rounded, shown.signs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Split(data, size, 3);
    const qint64 amount = Number(parts[0]);
    const QString separators = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QString();
    const QChar decimal = separators.size() > 0 ? separators[0] : QChar(u',');
    const QChar thousands = separators.size() > 1 ? separators[1] : QChar(u'.');
    const QString pattern = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QString();

    QString text;
    try {
        text = currency::FormatAmount(amount, pattern, decimal, thousands);
    } catch (...) {
        Fail("FormatAmount throws nothing", pattern);
    }

    const Expected e = RoundTrip(amount, pattern, decimal, thousands);
    if (!e.check)
        return 0;
    const std::optional<qint64> read = currency::ReadAmount(text, decimal);
    const QString detail =
        QStringLiteral(
            "amount %1, pattern \"%2\", separators '%3' '%4': shown \"%5\", read %6, expected %7")
            .arg(amount)
            .arg(pattern, QString(decimal), QString(thousands), text,
                 read ? QString::number(*read) : QStringLiteral("failure"),
                 e.reads ? Text(e.count) : QStringLiteral("failure"));
    FUZZ_CHECK(read.has_value() == e.reads, detail);
    if (read)
        FUZZ_CHECK(*read == e.count, detail);
    return 0;
}
