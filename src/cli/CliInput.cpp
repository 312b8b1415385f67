/*
 * Reads dates, money amounts and codes typed on the command line, and writes dates and hundredths
 * back as text. Each reader returns nothing when the text does not fit its form or its range.
 */
#include "cli/CliInput.h"

#include <QRegularExpression>
#include <limits>

namespace CliInput {

// Day first with slashes, or year first with dashes; day and month may be one or two digits, and
// the year must be four.
std::optional<QDate> ReadDate(const QString& text) {
    static const QRegularExpression dayFirst(
        QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$"));
    static const QRegularExpression yearFirst(
        QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    int day = 0, month = 0, year = 0;
    QRegularExpressionMatch m = dayFirst.match(text);
    if (m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
    } else if ((m = yearFirst.match(text)).hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // QDate rejects impossible days, such as a 31st in February. The year check turns away "0000".
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        return std::nullopt;
    return date;
}

std::optional<qint64> ReadAmount(const QString& text) {
    static const QRegularExpression amount(QStringLiteral("^(-?)([0-9]+)(?:[.,]([0-9]{0,4}))?$"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(2);
    QString fraction = m.captured(3);
    // At most cents, as the window's field takes them: "12.345" is twelve thousand to a
    // Brazilian, and a third decimal after a comma is no amount of money either.
    if (fraction.size() > 2)
        return std::nullopt;
    // Leading zeros do not count against the 15-digit limit; "000" becomes "0".
    QString digits = whole;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.size() > 15)
        return std::nullopt;
    // The fraction is padded to ten-thousandths: "12,5" gives 12 units and 5000, that is 125000.
    while (fraction.size() < 4)
        fraction += QLatin1Char('0');
    const qint64 units = digits.toLongLong();
    const qint64 tenThousandths = fraction.toLongLong();
    // Fifteen digits times 10000 can still exceed qint64, so the sum is checked before it is
    // formed.
    if (units > (std::numeric_limits<qint64>::max() - tenThousandths) / 10000)
        return std::nullopt; // beyond the currency range
    const qint64 count = units * 10000 + tenThousandths;
    return m.captured(1).isEmpty() ? count : -count;
}

// The pattern limits the text to a sign and ten digits; toInt then rejects anything beyond the int
// range, such as 9999999999.
std::optional<int> ReadCode(const QString& text) {
    static const QRegularExpression code(QStringLiteral("^[-+]?[0-9]{1,10}$"));
    if (!code.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Always two-digit day and month, so ReadDate's day-first form reads the text back.
QString DateText(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The magnitude is negated as unsigned, so even the most negative qint64 has one. -5 with ','
// gives "-0,05".
QString HundredthsText(qint64 hundredths, QChar separator) {
    const bool negative = hundredths < 0;
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
    return QStringLiteral("%1%2%3%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(separator)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace CliInput
