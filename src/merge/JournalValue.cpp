/*
 * Derives, from a column's declared type text, how long the value's text form can be, and builds
 * the SQL that reads a column as text and casts a text parameter back to the type. ReadExpression,
 * ParamExpression and InputType all take their VARCHAR width from TextLength, so a value read out
 * fits the same width when it is sent back.
 */
#include "merge/JournalValue.h"

#include "firebird/TIB_Query.h"

#include <QRegularExpression>
#include <algorithm>

int JournalValue::TextLength(const QString& type) {
    static const QRegularExpression character(QStringLiteral("^(VAR)?CHAR\\((\\d+)\\)"));
    const QRegularExpressionMatch m = character.match(type);
    if (m.hasMatch())
        return std::clamp(m.captured(2).toInt(), 1, int(kMaxText));
    if (type.startsWith(QLatin1String("BLOB")))
        return kMaxText;
    if (type == QLatin1String("SMALLINT") || type == QLatin1String("INTEGER") ||
        type == QLatin1String("BIGINT"))
        return 20; // -9223372036854775808
    // Other numbers (INT128 and DECFLOAT(34) included), dates, times, time zones by name, booleans.
    return 80;
}

QString JournalValue::ReadExpression(const QString& quotedColumn, const QString& type) {
    return QStringLiteral("CAST(%1 AS VARCHAR(%2))").arg(quotedColumn).arg(TextLength(type));
}

JournalValue JournalValue::FromServer(const QVariant& read) {
    // An invalid or SQL NULL variant becomes the NULL value; anything else keeps its text.
    if (!read.isValid() || read.isNull())
        return Null();
    return Of(read.toString());
}

QString JournalValue::ParamExpression(const QString& placeholder, const QString& type) {
    // For example, (":P3", "INTEGER") gives CAST(CAST(:P3 AS VARCHAR(20)) AS INTEGER).
    return QStringLiteral("CAST(CAST(%1 AS VARCHAR(%2)) AS %3)")
        .arg(placeholder)
        .arg(TextLength(type))
        .arg(type);
}

QString JournalValue::InputType(const QString& type) {
    // The text type ReadExpression reads the value as, so that its bytes come back unchanged.
    return QStringLiteral("VARCHAR(%1)").arg(TextLength(type));
}

void JournalValue::ToParam(TIB_Param& param) const {
    if (isNull)
        param.Clear();
    else
        param.SetAsString(text);
}
