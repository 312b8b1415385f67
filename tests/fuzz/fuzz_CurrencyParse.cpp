// Fuzz target: the currency reader (ReadAmount), compared with the reading rules of the currency
// edit worked out here on 128-bit integers:
//  - the amount is negative when the text holds '-' or '(' anywhere;
//  - only the digits and the decimal separator count, in their order; none reads as 0;
//  - digits, at most one separator, digits (either side may be empty); more separators fail;
//  - the number times 10 000, rounded half to even, is the count; above the largest count fails.
//
// Input: the text, in UTF-8. A first line "sep X" sets the decimal separator to the character X
// (',' otherwise; a digit is not taken).

#include "FuzzInput.h"
#include "controls/CurrencyParse.h"

using namespace fuzz;

namespace {

struct Expected {
    bool ok = false;
    qint64 amount = 0;
};

Expected Reference(const QString& text, QChar separator) {
    const bool negative = text.contains(u'-') || text.contains(u'(');
    QString kept;
    for (const QChar c : text) {
        if (c == separator || (c.unicode() >= u'0' && c.unicode() <= u'9'))
            kept += c;
    }
    if (kept.count(separator) > 1)
        return {};
    const qsizetype point = kept.indexOf(separator);
    QString integer = point < 0 ? kept : kept.left(point);
    QString fraction = point < 0 ? QString() : kept.mid(point + 1);

    // The integer part: more than 20 significant digits is far beyond the range.
    while (integer.startsWith(u'0'))
        integer.remove(0, 1);
    if (integer.size() > 20)
        return {};
    int128 count = 0;
    for (const QChar c : integer)
        count = count * 10 + (c.unicode() - u'0');
    count *= 10000;

    // Four decimals count; the rest only rounds, halves to even.
    QString rest = fraction.size() > 4 ? fraction.mid(4) : QString();
    fraction = fraction.left(4);
    while (fraction.size() < 4)
        fraction += u'0';
    count += fraction.toInt();
    while (rest.endsWith(u'0'))
        rest.chop(1);
    if (!rest.isEmpty()) {
        const bool half = rest == QStringLiteral("5");
        const bool above = !half && rest.front() >= u'5';
        if (above || (half && count % 2 != 0))
            ++count;
    }
    if (count > Int64Max)
        return {};
    return {true, negative ? -qint64(count) : qint64(count)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QChar separator = u',';
    if (input.startsWith("sep ")) {
        const qsizetype end = input.indexOf('\n');
        const QString chosen = QString::fromUtf8(input.mid(4, end < 0 ? -1 : end - 4));
        if (!chosen.isEmpty() && !(chosen.front() >= u'0' && chosen.front() <= u'9'))
            separator = chosen.front();
        input = end < 0 ? QByteArray() : input.mid(end + 1);
    }
    const QString text = QString::fromUtf8(input);

    std::optional<qint64> got;
    try {
        got = currency::ReadAmount(text, separator);
    } catch (...) {
        Fail("ReadAmount throws nothing", text);
    }
    const Expected expected = Reference(text, separator);
    const QString detail =
        QStringLiteral("text \"%1\", separator '%2': read %3, expected %4")
            .arg(text, QString(separator), got ? QString::number(*got) : QStringLiteral("failure"),
                 expected.ok ? QString::number(expected.amount) : QStringLiteral("failure"));
    FUZZ_CHECK(got.has_value() == expected.ok, detail);
    if (got)
        FUZZ_CHECK(*got == expected.amount, detail);
    return 0;
}
