/*
 * Builds a table's RowIdentity from the Firebird system tables, then derives SQL text and
 * sentences from it. Read runs two queries in the caller's transaction. The first gets the stored
 * columns, and TypeName turns each column's raw type fields into its declared type. The second
 * gets the chosen key's columns. FindColumns, HowToFind and HashExpression all work from identity
 * minus TERMINAL and IDSESSAO. Column names reach SQL only through Quoted, and TypeOf gives the
 * column type that JournalValue::ReadExpression needs.
 */
#include "merge/RowIdentity.h"

#include "firebird/TIB_Query.h"
#include "merge/JournalValue.h"

namespace {

bool isSessionColumn(const QString& name) {
    return name == QLatin1String("TERMINAL") || name == QLatin1String("IDSESSAO");
}

} // namespace

// Doubles any embedded double quote and wraps the whole name in quotes, so MY"COL becomes
// "MY""COL".
QString RowIdentity::Quoted(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Builds the type text from one RDB$FIELDS row. A code the switch does not list gives an empty
// string.
QString RowIdentity::TypeName(int fieldType, int subType, int length, int precision, int scale,
                              int charLength, const QString& charset) {
    const QString set = charset.isEmpty() ? QString() : QStringLiteral(" CHARACTER SET ") + charset;
    // Shared by the four integer codes. Scale 0 with subtype 0 gives the plain integer name.
    // Otherwise the result is NUMERIC, or DECIMAL for subtype 2, with the digits taken from
    // precision. For example, code 8, subtype 1, precision 15 and scale -2 give NUMERIC(15,2).
    const auto exact = [&](const char* integer) {
        if (scale == 0 && subType == 0)
            return QString::fromLatin1(integer);
        // When precision is 0 the digits fall back by storage code: 7 gives 4, 8 gives 9, and 16
        // or 26 give 18. So code 16 with scale -4 and no precision gives NUMERIC(18,4).
        const int digits = precision > 0 ? precision
                                         : (fieldType == 7   ? 4
                                            : fieldType == 8 ? 9
                                                             : 18);
        return QStringLiteral("%1(%2,%3)")
            .arg(subType == 2 ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC"))
            .arg(digits)
            .arg(-scale);
    };
    switch (fieldType) {
    case 7:
        return exact("SMALLINT");
    case 8:
        return exact("INTEGER");
    case 16:
        return exact("BIGINT");
    case 26:
        return exact("INT128");
    case 10:
        return QStringLiteral("FLOAT");
    case 27:
        return QStringLiteral("DOUBLE PRECISION");
    case 12:
        return QStringLiteral("DATE");
    case 13:
        return QStringLiteral("TIME");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 28:
        return QStringLiteral("TIME WITH TIME ZONE");
    case 29:
        return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case 23:
        return QStringLiteral("BOOLEAN");
    case 24:
        return QStringLiteral("DECFLOAT(16)");
    case 25:
        return QStringLiteral("DECFLOAT(34)");
    case 14:
        // The character length is used when it is positive, otherwise the byte length. Read passes
        // a character set only for codes 14, 37 and 261.
        return QStringLiteral("CHAR(%1)").arg(charLength > 0 ? charLength : length) + set;
    case 37:
        return QStringLiteral("VARCHAR(%1)").arg(charLength > 0 ? charLength : length) + set;
    case 261:
        // Only text blobs (subtype 1) carry the character set; every other blob subtype leaves it
        // off.
        return QStringLiteral("BLOB SUB_TYPE %1").arg(subType) + (subType == 1 ? set : QString());
    default:
        break;
    }
    return QString(); // a type the journal cannot carry
}

RowIdentity RowIdentity::Read(TIB_Connection& connection, TIB_Transaction& transaction,
                              const QString& table) {
    RowIdentity r;
    r.table = table;
    TIB_Query columns;
    columns.SetIB_Connection(&connection);
    columns.SetIB_Transaction(&transaction);
    columns.SetSQL(QStringLiteral(
        "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, 0),\n"
        "       COALESCE(F.RDB$FIELD_LENGTH, 0), COALESCE(F.RDB$FIELD_PRECISION, 0),\n"
        "       COALESCE(F.RDB$FIELD_SCALE, 0), COALESCE(F.RDB$CHARACTER_LENGTH, 0),\n"
        "       TRIM(CS.RDB$CHARACTER_SET_NAME),\n"
        "       CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END\n"
        "FROM RDB$RELATION_FIELDS RF\n"
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\n"
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID\n"
        "WHERE RF.RDB$RELATION_NAME = :TABELA\n"
        "ORDER BY RF.RDB$FIELD_POSITION"));
    columns.ParamByName(QStringLiteral("TABELA")).SetAsString(table);
    columns.Open();
    columns.FetchAll();
    for (int i = 0; i < columns.FetchedRows(); ++i) {
        // The ninth selected value is 1 when RDB$COMPUTED_BLR is set. Such columns are skipped, so
        // columns and an AllColumns identity hold stored columns only.
        if (columns.Value(i, 8).toInt() != 0)
            continue; // computed: not stored, never written
        const bool textual = columns.Value(i, 1).toInt() == 14 ||
                             columns.Value(i, 1).toInt() == 37 ||
                             columns.Value(i, 1).toInt() == 261;
        r.columns.append(Column{columns.Value(i, 0).toString(),
                                TypeName(columns.Value(i, 1).toInt(), columns.Value(i, 2).toInt(),
                                         columns.Value(i, 3).toInt(), columns.Value(i, 4).toInt(),
                                         columns.Value(i, 5).toInt(), columns.Value(i, 6).toInt(),
                                         textual ? columns.Value(i, 7).toString() : QString())});
    }
    columns.Close();

    TIB_Query keys;
    keys.SetIB_Connection(&connection);
    keys.SetIB_Transaction(&transaction);
    // The order puts primary-key rows first, then rows grouped by constraint name, then by segment
    // position. The loop below relies on this order.
    keys.SetSQL(QStringLiteral(
        "SELECT TRIM(RC.RDB$CONSTRAINT_TYPE), TRIM(RC.RDB$CONSTRAINT_NAME),\n"
        "       TRIM(S.RDB$FIELD_NAME)\n"
        "FROM RDB$RELATION_CONSTRAINTS RC\n"
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME\n"
        "WHERE RC.RDB$RELATION_NAME = :TABELA\n"
        "  AND RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE')\n"
        "ORDER BY CASE WHEN RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' THEN 0 ELSE 1 END,\n"
        "         RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION"));
    keys.ParamByName(QStringLiteral("TABELA")).SetAsString(table);
    keys.Open();
    keys.FetchAll();
    for (int i = 0; i < keys.FetchedRows(); ++i) {
        const QString name = keys.Value(i, 1).toString();
        // The first row fixes the constraint, and the loop stops at the first row of a different
        // one. With no primary key and unique constraints UQ_A(X) and UQ_B(Y,Z), identity becomes
        // X alone and kind becomes Unique.
        if (!r.constraint.isEmpty() && name != r.constraint)
            break;
        r.constraint = name;
        r.kind = keys.Value(i, 0).toString() == QLatin1String("PRIMARY KEY") ? Kind::PrimaryKey
                                                                             : Kind::Unique;
        r.identity << keys.Value(i, 2).toString();
    }
    keys.Close();
    // Neither kind of constraint was found. Identity then becomes every stored column in position
    // order, and for a missing table it becomes an empty list.
    if (r.identity.isEmpty()) {
        r.kind = Kind::AllColumns;
        for (const Column& c : std::as_const(r.columns))
            r.identity << c.name;
    }
    return r;
}

QString RowIdentity::TypeOf(const QString& column) const {
    for (const Column& c : columns)
        if (c.name == column)
            return c.type;
    return QString();
}

bool RowIdentity::IdentityHoldsSessionKey() const {
    return std::any_of(identity.cbegin(), identity.cend(), isSessionColumn);
}

// Keeps identity's order, which fixes the weights in HashExpression.
QStringList RowIdentity::FindColumns() const {
    QStringList found;
    for (const QString& c : identity)
        if (!isSessionColumn(c))
            found << c;
    return found;
}

QString RowIdentity::KindText() const {
    switch (kind) {
    case Kind::PrimaryKey:
        return QStringLiteral("chave primária %1").arg(constraint);
    case Kind::Unique:
        return QStringLiteral("restrição única %1").arg(constraint);
    case Kind::AllColumns:
        break;
    }
    return QStringLiteral("todas as colunas (sem chave primária nem restrição única)");
}

QString RowIdentity::HowToFind() const {
    const QString find = FindColumns().join(QStringLiteral(", "));
    // When the session columns are not in the identity, the find columns alone locate the row.
    // Otherwise they locate it together with the new session's TERMINAL and IDSESSAO. When the
    // identity is only those two columns, the text says the session alone finds the row.
    if (!IdentityHoldsSessionKey())
        return QStringLiteral("pela identidade (%1); TERMINAL e IDSESSAO são os da sessão nova")
            .arg(find);
    return QStringLiteral("a identidade inclui a sessão: depois da unificação, TERMINAL e "
                          "IDSESSAO são os da sessão nova e a linha se acha por %1")
        .arg(find.isEmpty() ? QStringLiteral("sessão só") : find);
}

QString RowIdentity::HashExpression() const {
    const QStringList find = FindColumns();
    // An identity made only of TERMINAL and IDSESSAO gives a constant 0, so every row adds nothing
    // to the sum.
    if (find.isEmpty())
        return QStringLiteral("CAST(0 AS BIGINT)");
    QStringList terms;
    // Each column's hash is reduced MOD 1000003 and then increased by one, while NULL gives 0
    // through COALESCE. The result is weighted by 2*i+3, so two find columns get weights 3 and 5.
    // The weights make equal values in different columns count differently.
    for (int i = 0; i < find.size(); ++i)
        terms << QStringLiteral("COALESCE(MOD(HASH(%1), 1000003) + 1, 0) * %2")
                     .arg(JournalValue::ReadExpression(Quoted(find[i]), TypeOf(find[i])))
                     .arg(2 * i + 3);
    return QStringLiteral("CAST(") + terms.join(QStringLiteral(" + ")) +
           QStringLiteral(" AS BIGINT)");
}
