/*
 * Reports which Firebird constructs newer than 2.1 appear in a SQL text. A fixed table pairs each
 * regular expression with the release that brought it. In tries every pattern case-insensitively
 * on the text with its single-quoted literals emptied, and lists the first match of each.
 */
#include "LaterSyntax.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>

namespace {

// What Firebird 2.5 and later brought that a statement could name, with the version.
const QList<QPair<QString, QString>>& laterConstructs() {
    // Built once, on the first call. The word boundaries keep a pattern from matching inside a
    // longer name: MY_OFFSET_X has no boundary before OFFSET, since '_' and 'O' are both word
    // characters.
    static const QList<QPair<QString, QString>> constructs{
        {"\\bRDB\\$RECORD_VERSION\\b", "3.0"},
        {"\\bRDB\\$IDENTITY_TYPE\\b", "3.0"},
        {"\\bGENERATED\\s+(BY\\s+DEFAULT|ALWAYS)\\b", "3.0"},
        {"\\bBOOLEAN\\b", "3.0"},
        {"\\b(TRUE|FALSE|UNKNOWN)\\b", "3.0"},
        {"\\bOFFSET\\b", "3.0"},
        {"\\bFETCH\\s+(FIRST|NEXT)\\b", "3.0"},
        {"\\bOVER\\s*\\(", "3.0"},
        {"\\b(LAG|LEAD|FIRST_VALUE|LAST_VALUE|NTH_VALUE|ROW_NUMBER|RANK|DENSE_RANK)\\s*\\(", "3.0"},
        {"\\b(CREATE|ALTER)\\s+FUNCTION\\b", "3.0"},
        {"\\bSIMILAR\\s+TO\\b", "2.5"},
        {"\\bAUTONOMOUS\\s+TRANSACTION\\b", "2.5"},
        {"\\b(CHAR_TO_UUID|UUID_TO_CHAR)\\b", "2.5"},
        {"\\bON\\s+EXTERNAL\\b", "2.5"},
        {"\\bRDB\\$GET_TRANSACTION_CN\\b", "4.0"},
        {"\\b(DECFLOAT|INT128)\\b", "4.0"},
        {"\\bTIME\\s+ZONE\\b", "4.0"},
        {"\\bLATERAL\\b", "4.0"},
        {"\\bRDB\\$(ERROR|ROLE_IN_USE|SYSTEM_PRIVILEGE)\\b", "4.0"},
        {"\\bSKIP\\s+LOCKED\\b", "5.0"},
    };
    return constructs;
}

// Literals hold no syntax: a name in quotes is a value.
QString withoutLiterals(const QString& sql) {
    // A doubled quote splits into two matches: 'it''s' matches 'it' and then 's', giving '''', so
    // no quoted text is searched either way.
    static const QRegularExpression literal(QStringLiteral("'[^']*'"));
    QString out = sql;
    return out.replace(literal, QStringLiteral("''"));
}

} // namespace

namespace LaterSyntax {

QStringList In(const QString& sql) {
    QStringList found;
    // Each pattern adds at most one entry, its first match, in table order. For example, "select x
    // from t offset 5 rows" gives "offset (Firebird 3.0)", keeping the text's own case.
    for (const auto& [pattern, version] : laterConstructs()) {
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(withoutLiterals(sql));
        if (m.hasMatch())
            found << QStringLiteral("%1 (Firebird %2)").arg(m.captured(0), version);
    }
    return found;
}

} // namespace LaterSyntax
