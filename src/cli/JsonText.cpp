/*
 * Assembles JSON by hand. String escapes and quotes text, Number and Bool render scalars, and
 * Object and Array join pieces that callers must already have rendered as JSON, with no checking,
 * reordering or duplicate detection. Output is single-line, with ", " between items.
 */
#include "cli/JsonText.h"

namespace JsonText {

QString String(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 ||
                c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString StringOrNull(const QString& text) {
    // Only a null text becomes null; an empty non-null text becomes "".
    return text.isNull() ? QStringLiteral("null") : String(text);
}

QString Number(qint64 value) {
    return QString::number(value);
}

QString Bool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString Object(const QList<QPair<QString, QString>>& members) {
    QStringList parts;
    // Member names are escaped through String, while values are inserted verbatim in the given
    // order.
    for (const auto& [name, value] : members)
        parts << String(name) + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString Array(const QStringList& values) {
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace JsonText
