#include "merge/JournalValue.h"

#include "firebird/TIB_Query.h"

QString JournalValue::ReadExpression(const QString& quotedColumn) {
    return QStringLiteral("CAST(%1 AS VARCHAR(%2))").arg(quotedColumn).arg(kMaxText);
}

JournalValue JournalValue::FromServer(const QVariant& read) {
    if (!read.isValid() || read.isNull())
        return Null();
    return Of(read.toString());
}

QString JournalValue::ParamExpression(const QString& placeholder, const QString& type) {
    return QStringLiteral("CAST(CAST(%1 AS VARCHAR(%2)) AS %3)")
        .arg(placeholder)
        .arg(kMaxText)
        .arg(type);
}

void JournalValue::ToParam(TIB_Param& param) const {
    if (isNull)
        param.Clear();
    else
        param.SetAsString(text);
}
