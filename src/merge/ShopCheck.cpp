/*
 * Checks that a Firebird database has the tables, columns, generator and indexes that the session
 * merge relies on, and collects what it finds as findings, recommended commands and orphaned rows.
 * Run is the entry point. It reads the catalogue through the selects built by statement, fills
 * isView and columns, and then checks each area in turn, appending to check.findings in report
 * order. checkIndexes runs last because it needs both maps. Statements lists the text of every
 * select Run may send, with identity columns left out for a server before 3.0.
 */
#include "merge/ShopCheck.h"

#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/ServerSupport.h"
#include "merge/ShopContract.h"
#include "merge/RowIdentity.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <functional>

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE
enum FieldType {
    // Values as stored in RDB$FIELDS.RDB$FIELD_TYPE. An integer column with a nonzero scale is a
    // NUMERIC or DECIMAL held in that integer type.
    kSmallint = 7,
    kInteger = 8,
    kFloat = 10,
    kDate = 12,
    kTime = 13,
    kChar = 14,
    kBigint = 16,
    kDouble = 27,
    kTimestamp = 35,
    kVarchar = 37,
};

// Built once from ShopContract, and shared by every statement that filters by the row tables.
const QStringList kRowTables = ShopContract::RowTables();

// One column as read by the kColumns select, from its result positions 2 to 7. type and scale come
// from the domain, and the other flags are 1/0 flags from that select.
struct Column {
    int type = 0;
    int scale = 0;
    bool notNull = false;
    bool hasDefault = false;
    bool computed = false;
    bool identity = false;
};

// What a column must be for the statements.
struct Need {
    // Column name as written in the catalogue, compared against the trimmed RDB$FIELD_NAME.
    const char* column;
    // True when the column's type and scale fit the statements. A computed column is refused
    // separately in Run even when this accepts it.
    std::function<bool(const Column&)> accepts;
    // UTF-8 text shown after "deveria ser" when accepts is false.
    const char* wanted; // for the message
};

// A scale of 0 is required, so an exact numeric stored as an integer type is refused. For example,
// NUMERIC(9,2) reads as type 8 with scale -2 and fails here.
bool integerType(const Column& c) {
    return (c.type == kSmallint || c.type == kInteger || c.type == kBigint) && c.scale == 0;
}
// Narrower than integerType: SMALLINT is not accepted for the session id.
bool sessionIdType(const Column& c) {
    return (c.type == kInteger || c.type == kBigint) && c.scale == 0;
}

// Per-table column requirements. FUNCIONARIOS and SESSAOCAIXA have their own lists, and CAIXA adds
// DATA and HORA. Any other name gets only TERMINAL and IDSESSAO.
QList<Need> needsOf(const QString& table) {
    const Need terminal{"TERMINAL", integerType, "inteiro (SMALLINT, INTEGER ou BIGINT)"};
    const Need idsessao{"IDSESSAO", sessionIdType, "INTEGER ou BIGINT"};
    if (table == QLatin1String("FUNCIONARIOS"))
        return {{"CODIGO", integerType, "inteiro (SMALLINT, INTEGER ou BIGINT)"},
                {"NOME", [](const Column& c) { return c.type == kChar || c.type == kVarchar; },
                 "texto (CHAR ou VARCHAR)"}};
    if (table == QLatin1String("SESSAOCAIXA"))
        return {terminal,
                idsessao,
                {"ABERTURA", [](const Column& c) { return c.type == kTimestamp; }, "TIMESTAMP"},
                {"FECHAMENTO", [](const Column& c) { return c.type == kTimestamp; }, "TIMESTAMP"},
                {"TROCOINICIAL",
                 [](const Column& c) {
                     // A scale of -2 or lower means at least two decimal places. NUMERIC(9,2),
                     // which is scale -2, passes, while NUMERIC(9,1), which is scale -1, fails.
                     // FLOAT and DOUBLE pass at any scale.
                     return ((c.type == kSmallint || c.type == kInteger || c.type == kBigint) &&
                             c.scale <= -2) ||
                            c.type == kFloat || c.type == kDouble;
                 },
                 "numérico com pelo menos duas casas decimais"},
                {"OPERADOR", integerType, "inteiro (SMALLINT, INTEGER ou BIGINT)"}};
    if (table == QLatin1String("CAIXA"))
        return {terminal,
                idsessao,
                {"DATA", [](const Column& c) { return c.type == kDate; }, "DATE"},
                {"HORA", [](const Column& c) { return c.type == kTime; }, "TIME"}};
    // Reached for every table not named above, which includes the row tables from kRowTables.
    return {terminal, idsessao};
}

// Turns a column back into SQL type text for the mismatch message. Scales are stored negative, so
// type 8 with scale -2 prints as NUMERIC(9,2).
QString typeName(const Column& c) {
    switch (c.type) {
    case kSmallint:
        return c.scale ? QStringLiteral("NUMERIC(4,%1)").arg(-c.scale) : QStringLiteral("SMALLINT");
    case kInteger:
        return c.scale ? QStringLiteral("NUMERIC(9,%1)").arg(-c.scale) : QStringLiteral("INTEGER");
    case kBigint:
        return c.scale ? QStringLiteral("NUMERIC(18,%1)").arg(-c.scale) : QStringLiteral("BIGINT");
    case kFloat:
        return QStringLiteral("FLOAT");
    case kDouble:
        return QStringLiteral("DOUBLE PRECISION");
    case kDate:
        return QStringLiteral("DATE");
    case kTime:
        return QStringLiteral("TIME");
    case kTimestamp:
        return QStringLiteral("TIMESTAMP");
    case kChar:
        return QStringLiteral("CHAR");
    case kVarchar:
        return QStringLiteral("VARCHAR");
    case 261:
        return QStringLiteral("BLOB");
    case 23:
        return QStringLiteral("BOOLEAN");
    default:
        // Types not listed here show their raw number.
        return QStringLiteral("tipo %1").arg(c.type);
    }
}

// Quotes each name for an IN list, so {"CAIXA", "X"} becomes "'CAIXA', 'X'". Names go in
// unescaped.
QString quoted(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q << QLatin1Char('\'') + n + QLatin1Char('\'');
    return q.join(QStringLiteral(", "));
}

// The rows of a select in the transaction.
QList<QVector<QVariant>> rows(TIB_Connection& connection, TIB_Transaction& transaction,
                              const QString& sql) {
    // Each call opens its own query on the caller's transaction and fetches every row before
    // copying. All of the check's selects therefore see the same transaction's view of the
    // catalogue.
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetIB_Transaction(&transaction);
    q.SetSQL(sql);
    q.Open();
    q.FetchAll();
    QList<QVector<QVariant>> out;
    // The result is indexed as [row][column] in select order. Callers read columns by position, so
    // changing a select's column list means changing its reader too.
    for (int r = 0; r < q.FetchedRows(); ++r) {
        QVector<QVariant> row;
        for (int c = 0; c < q.FieldCount(); ++c)
            row << q.Value(r, c);
        out << row;
    }
    q.Close();
    return out;
}

// Describes RDB$TRIGGER_TYPE for the trigger message. Any value outside 1 to 6 is reported as
// covering more than one event.
QString triggerEvent(qint64 type) {
    switch (type) {
    case 1:
        return QStringLiteral("antes da inclusão");
    case 2:
        return QStringLiteral("depois da inclusão");
    case 3:
        return QStringLiteral("antes da alteração");
    case 4:
        return QStringLiteral("depois da alteração");
    case 5:
        return QStringLiteral("antes da exclusão");
    case 6:
        return QStringLiteral("depois da exclusão");
    default:
        return QStringLiteral("em mais de um evento");
    }
}

// Every select the check sends; what a server before 3.0 lacks is left out there.
enum Statement {
    kRelations,
    kColumns,
    kGenerator,
    kForeignKeys,
    kIndexes,
    kTriggers,
    kNoCode,
    kSameName,
    kOrphans,
    kOrphanKeys,
    kIndexStatistics,
    kTableRows,
};

// The rows of a table whose session key has no row in SESSAOCAIXA: how many, or the first keys
// with the count of each.
QString orphans(const QString& table, bool firstKeys) {
    using namespace ShopContract;
    // A row with a null TERMINAL or IDSESSAO is never counted as an orphan. Only rows with a full
    // key and no matching session are counted.
    const QString where =
        QStringLiteral("WHERE R.%1 IS NOT NULL AND R.%2 IS NOT NULL AND NOT EXISTS (SELECT 1 "
                       "FROM %3 S WHERE %4)")
            .arg(TerminalColumn(), SessionIdColumn(), SessionTable(),
                 KeyJoin(QStringLiteral("S"), QStringLiteral("R")));
    // The count form returns a single row with a single value, which Run reads as the number of
    // orphaned rows.
    if (!firstKeys)
        return QStringLiteral("SELECT COUNT(*) FROM %1 R\n%2").arg(table, where);
    // The four-argument arg fills %1 to %4 and leaves %5 for the second arg, which sets the FIRST
    // limit. Ordering by the key makes the first keys repeatable between runs.
    return QStringLiteral("SELECT FIRST %5 R.%1, R.%2, COUNT(*) FROM %3 R\n%4\n"
                          "GROUP BY R.%1, R.%2\nORDER BY R.%1, R.%2")
        .arg(TerminalColumn(), SessionIdColumn(), table, where)
        .arg(ShopCheck::kOrphanKeysShown);
}

// Builds the text of one select. table is used only by kOrphans, kOrphanKeys and kTableRows.
// version matters only for kColumns.
QString statement(Statement which, const ServerVersion& version, const QString& table = QString()) {
    // Every table the check expects: FUNCIONARIOS, the session table, and the row tables.
    const QStringList tables =
        QStringList{"FUNCIONARIOS", ShopContract::SessionTable()} + kRowTables;
    switch (which) {
    case kRelations:
        // One row per relation that exists, with 1 when it is a view. A name missing from the
        // result is a table that does not exist.
        return QStringLiteral("SELECT TRIM(RDB$RELATION_NAME), IIF(RDB$VIEW_BLR IS NULL, 0, 1) "
                              "FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (%1)")
            .arg(quoted(tables));
    case kGenerator:
        return QStringLiteral("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = '%1'")
            .arg(ShopContract::Generator());
    case kForeignKeys:
        // Foreign keys from the row tables whose referenced primary or unique constraint is on the
        // session table. The third column is the inactive flag of the key's index.
        return QStringLiteral(
                   "SELECT TRIM(FK.RDB$RELATION_NAME), TRIM(FK.RDB$CONSTRAINT_NAME),\n"
                   "       COALESCE(I.RDB$INDEX_INACTIVE, 0)\n"
                   "FROM RDB$RELATION_CONSTRAINTS FK\n"
                   "JOIN RDB$REF_CONSTRAINTS RC ON RC.RDB$CONSTRAINT_NAME = "
                   "FK.RDB$CONSTRAINT_NAME\n"
                   "JOIN RDB$RELATION_CONSTRAINTS UQ ON UQ.RDB$CONSTRAINT_NAME = "
                   "RC.RDB$CONST_NAME_UQ\n"
                   "LEFT JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = FK.RDB$INDEX_NAME\n"
                   "WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND UQ.RDB$RELATION_NAME = "
                   "'%2'\n"
                   "  AND FK.RDB$RELATION_NAME IN (%1)\n"
                   "ORDER BY 1, 2")
            .arg(quoted(kRowTables), ShopContract::SessionTable());
    case kIndexes:
        // Only segment positions 0 and 1 are returned, so each index yields at most its first two
        // columns, in key order.
        return QStringLiteral("SELECT TRIM(I.RDB$RELATION_NAME), TRIM(I.RDB$INDEX_NAME),\n"
                              "       COALESCE(I.RDB$INDEX_INACTIVE, 0), TRIM(S.RDB$FIELD_NAME)\n"
                              "FROM RDB$INDICES I\n"
                              "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
                              "WHERE I.RDB$RELATION_NAME IN (%1) AND S.RDB$FIELD_POSITION < 2\n"
                              "ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION")
            .arg(quoted(kRowTables));
    case kTriggers:
        // User triggers only. The system flag filter keeps the server's own triggers out of the
        // report.
        return QStringLiteral("SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), "
                              "RDB$TRIGGER_TYPE, COALESCE(RDB$TRIGGER_INACTIVE, 0)\n"
                              "FROM RDB$TRIGGERS\n"
                              "WHERE RDB$RELATION_NAME IN (%1) AND COALESCE(RDB$SYSTEM_FLAG, 0) = "
                              "0\n"
                              "ORDER BY RDB$RELATION_NAME, RDB$TRIGGER_NAME")
            .arg(quoted(QStringList{ShopContract::SessionTable()} + kRowTables));
    case kNoCode:
        // Only operators whose code is null or zero are returned, which is why Run prints either
        // "nulo" or "0".
        return QStringLiteral("SELECT CODIGO, NOME FROM FUNCIONARIOS WHERE CODIGO IS NULL OR "
                              "CODIGO = 0 ORDER BY NOME");
    case kColumns:
        // Column 4 is NOT NULL set on the column or on its domain, and column 5 is a default on
        // either of them. Column 7 is the identity flag, or the literal 0 on servers that lack it.
        return QStringLiteral(
                   "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE,\n"
                   "       COALESCE(F.RDB$FIELD_SCALE, 0),\n"
                   "       IIF(COALESCE(RF.RDB$NULL_FLAG, 0) = 1 OR COALESCE(F.RDB$NULL_FLAG, 0) "
                   "= 1, 1, 0),\n"
                   "       IIF(RF.RDB$DEFAULT_VALUE IS NULL AND F.RDB$DEFAULT_VALUE IS NULL, 0, "
                   "1),\n"
                   "       IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1),\n"
                   "       %2\n"
                   "FROM RDB$RELATION_FIELDS RF\n"
                   "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\n"
                   "WHERE RF.RDB$RELATION_NAME IN (%1)\n"
                   "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION")
            .arg(quoted(tables),
                 // Identity columns came with 3.0; an older server has none.
                 version.HasIdentityColumns()
                     ? QStringLiteral("IIF(RF.RDB$IDENTITY_TYPE IS NULL, 0, 1)")
                     : QStringLiteral("0"));
    // The kOrphans and kOrphanKeys cases differ only in the firstKeys flag passed to orphans.
    case kOrphans:
        return orphans(table, false);
    case kOrphanKeys:
        return orphans(table, true);
    case kIndexStatistics:
        // Column 3 is 1 when a primary key constraint uses the index. Column 4 is the stored
        // selectivity. Column 5 is null for an index that is not computed.
        return QStringLiteral("SELECT TRIM(I.RDB$RELATION_NAME), TRIM(I.RDB$INDEX_NAME),\n"
                              "       COALESCE(I.RDB$INDEX_INACTIVE, 0),\n"
                              "       IIF(EXISTS(SELECT 1 FROM RDB$RELATION_CONSTRAINTS C\n"
                              "                  WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
                              "                    AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'), "
                              "1, 0),\n"
                              "       COALESCE(I.RDB$STATISTICS, 0), I.RDB$EXPRESSION_SOURCE\n"
                              "FROM RDB$INDICES I\n"
                              "WHERE I.RDB$RELATION_NAME IN (%1)\n"
                              "ORDER BY I.RDB$RELATION_NAME, I.RDB$INDEX_NAME")
            .arg(quoted(QStringList{ShopContract::SessionTable()} + kRowTables));
    case kTableRows:
        // The table name is placed unquoted, so it must be one of the catalogue names used above.
        return QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
    case kSameName:
        // Lists each operator whose name appears more than once, together with all its codes.
        return QStringLiteral("SELECT NOME, CODIGO FROM FUNCIONARIOS WHERE NOME IN (SELECT NOME "
                              "FROM FUNCIONARIOS GROUP BY NOME HAVING COUNT(*) > 1) "
                              "ORDER BY NOME, CODIGO");
    }
    // Every enumerator returns inside the switch, so this is reached only for a value outside the
    // enum.
    return QString();
}

// The expression of an index, as comparable text: capitals, no blanks, no quotes, no outer
// parentheses.
QString expressionKey(const QString& source) {
    // Example: "( CAST(\"ABERTURA\" AS DATE) )" becomes "(CAST(ABERTURAASDATE))" after
    // upper-casing and removing blanks and quotes, and then "CAST(ABERTURAASDATE)" once the outer
    // pair is stripped.
    QString key = source.toUpper();
    key.remove(QRegularExpression(QStringLiteral("[\\s\"]")));
    // Strips repeatedly, so "((X))" becomes "X".
    while (key.startsWith(QLatin1Char('(')) && key.endsWith(QLatin1Char(')'))) {
        // Only parentheses that enclose the whole text.
        int depth = 0;
        bool encloses = true;
        // The last character is left out of the scan. If depth reaches 0 before it, the first '('
        // closes early and the pair does not enclose the whole text. In "(A)+(B)", depth drops to
        // 0 at index 2, so nothing is stripped.
        for (int i = 0; i < key.size() - 1 && encloses; ++i) {
            depth += key[i] == QLatin1Char('(') ? 1 : key[i] == QLatin1Char(')') ? -1 : 0;
            encloses = depth > 0;
        }
        if (!encloses)
            break;
        key = key.mid(1, key.size() - 2);
    }
    return key;
}

// Portuguese singular only for exactly 1. Zero, like every other count, takes the plural.
QString rowsText(qint64 rows) {
    return rows == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(rows);
}

// The day's index on SESSAOCAIXA, and the statistics of the indexes of the seven tables.
void checkIndexes(TIB_Connection& connection, TIB_Transaction& transaction,
                  const ServerVersion& version, const QMap<QString, bool>& isView,
                  const QMap<QString, QMap<QString, Column>>& columns, ShopCheck* check) {
    using Level = ShopCheck::Level;
    // Appends a finding directly to the caller's ShopCheck, after everything Run added before
    // calling this.
    const auto add = [check](Level level, const QString& object, const QString& message) {
        check->findings << ShopCheck::Finding{level, object, message};
    };
    const QString sessions = ShopContract::SessionTable();
    QStringList tables;
    // Missing tables and views are left out. Their problems were already reported by Run, and a
    // COUNT on them would fail or mean nothing.
    for (const QString& table : QStringList{sessions} + kRowTables)
        if (isView.contains(table) && !isView[table])
            tables << table;
    if (tables.isEmpty())
        return;

    // Separate from Run's Index and holds one row of the kIndexStatistics select.
    struct Index {
        QString table, name;
        bool inactive = false, primary = false;
        double selectivity = 0; // 1 / distinct keys when last computed; 0: never on any row
        QString expression;
    };
    QList<Index> indexes;
    for (const auto& row : rows(connection, transaction, statement(kIndexStatistics, version)))
        indexes << Index{row[0].toString(),        row[1].toString(), row[2].toLongLong() == 1,
                         row[3].toLongLong() == 1, row[4].toDouble(), row[5].toString()};

    // The day's sessions: an index by the opening's date, where ABERTURA can have one.
    const Column abertura = columns.value(sessions).value(QStringLiteral("ABERTURA"));
    if (tables.contains(sessions) && abertura.type == kTimestamp && !abertura.computed) {
        // Both sides go through expressionKey, so spacing, quoting and outer parentheses in the
        // stored source do not matter. An index that is not computed has an empty source and never
        // matches.
        const QString wanted = expressionKey(QStringLiteral("CAST(ABERTURA AS DATE)"));
        QStringList active, inactive;
        for (const Index& index : indexes)
            if (index.table == sessions && expressionKey(index.expression) == wanted)
                (index.inactive ? inactive : active) << index.name;
        if (!active.isEmpty()) {
            add(Level::Ok, sessions,
                QStringLiteral("índice %1 por CAST(ABERTURA AS DATE): as sessões do dia são "
                               "achadas sem ler o histórico")
                    .arg(active.join(QStringLiteral(", "))));
        } else if (!inactive.isEmpty()) {
            add(Level::Info, sessions,
                QStringLiteral("o índice %1 por CAST(ABERTURA AS DATE) está inativo: a unificação "
                               "e \"sessoes\" podem ler o caixa inteiro; veja os comandos "
                               "recomendados")
                    .arg(inactive.first()));
            // Only the first inactive index gets an ALTER command, because one active index is
            // enough.
            check->recommendations << QStringLiteral("ALTER INDEX %1 ACTIVE").arg(inactive.first());
        } else {
            add(Level::Info, sessions,
                QStringLiteral("nenhum índice por CAST(ABERTURA AS DATE): com as estatísticas "
                               "velhas, a unificação e \"sessoes\" podem ler o caixa inteiro; "
                               "veja os comandos recomendados"));
            // The recommended index's expression reduces to the same key as wanted, so after it is
            // created the next run finds it as active.
            check->recommendations << ShopCheck::DayIndexStatement();
        }
    }

    // Statistics against the tables' sizes.
    QMap<QString, qint64> tableRows;
    // QList::value returns a default QVariant when there are no rows, so a count that comes back
    // empty reads as 0 rows.
    for (const QString& table : tables)
        tableRows.insert(table, rows(connection, transaction, statement(kTableRows, version, table))
                                    .value(0)
                                    .value(0)
                                    .toLongLong());
    // Turns selectivity into an approximate distinct-key count. For example, 0.001 gives 1000
    // keys, and a selectivity of 0 (never computed) gives 0.
    const auto keysOf = [](const Index& index) {
        return index.selectivity > 0 ? std::llround(1.0 / index.selectivity) : qint64(0);
    };
    // Inactive indexes and small tables are skipped. An index is judged only when the table's
    // current rows or its counted keys reach kStaleRows.
    const auto judged = [&](const Index& index) {
        return !index.inactive &&
               std::max(tableRows.value(index.table), keysOf(index)) >= ShopCheck::kStaleRows;
    };
    // A primary key counts the rows: the table's size when its statistics were computed.
    QMap<QString, QString> resized; // table -> why all its indexes are stale
    for (const Index& index : indexes) {
        const qint64 now = tableRows.value(index.table), then = keysOf(index);
        // A primary key's distinct keys equal the row count when its statistics were computed. The
        // stale case is a size change of more than a factor of two in either direction. For
        // example, 1000 then and 2500 now is stale because 2500 > 2000, while 1500 now is not.
        if (!index.primary || !judged(index) || then == 0 || (now <= 2 * then && then <= 2 * now))
            continue;
        // Only the first stale primary index found sets a table's reason. That reason then applies
        // to every judged index of the table.
        if (!resized.contains(index.table))
            resized.insert(index.table,
                           QStringLiteral("calculadas quando a tabela tinha cerca de %1, "
                                          "pela chave primária %2; ela tem %3")
                               .arg(rowsText(then), index.name, rowsText(now)));
    }
    for (const Index& index : indexes) {
        if (!judged(index))
            continue;
        const qint64 now = tableRows.value(index.table), then = keysOf(index);
        QString why;
        // An index never computed on a table that now has rows is stale regardless of how large
        // the table is.
        if (then == 0 && now > 0)
            why = QStringLiteral("nunca calculadas com linhas na tabela; ela tem %1")
                      .arg(rowsText(now));
        else if (resized.contains(index.table))
            why = resized[index.table];
        else if (then > 2 * now)
            why = QStringLiteral("calculadas com cerca de %1 chaves distintas; a tabela tem %2")
                      .arg(then)
                      .arg(rowsText(now));
        if (why.isEmpty())
            continue;
        add(Level::Info, index.table + QLatin1Char('.') + index.name,
            QStringLiteral("estatísticas do índice velhas (%1): o servidor pode escolher ler a "
                           "tabela inteira; veja os comandos recomendados")
                .arg(why));
        // One SET STATISTICS command per stale index. For a resized table, that means one command
        // for each of its judged indexes.
        check->recommendations << QStringLiteral("SET STATISTICS INDEX %1").arg(index.name);
    }
}

} // namespace

// Creates the computed index whose expression checkIndexes looks for on SESSAOCAIXA.
QString ShopCheck::DayIndexStatement() {
    return QStringLiteral("CREATE INDEX IDX_SESSAOCAIXA_DIA ON SESSAOCAIXA COMPUTED BY "
                          "(CAST(ABERTURA AS DATE))");
}

// Sends only selects in the caller's transaction. Each finding's level says whether it blocks the
// merge (Problem), only informs (Info) or confirms something (Ok).
ShopCheck ShopCheck::Run(TIB_Connection& connection, TIB_Transaction& transaction,
                         const ServerVersion& version) {
    ShopCheck check;
    const auto add = [&check](Level level, const QString& object, const QString& message) {
        check.findings << Finding{level, object, message};
    };
    const QStringList tables =
        QStringList{"FUNCIONARIOS", ShopContract::SessionTable()} + kRowTables;

    // The server, and what each command does on it.
    const ServerSupport::Release release = ServerSupport::For(version);
    // An Older basis marks the server line as a Problem, and each command is then described only
    // by its basis text.
    const bool older = release.basis == ServerSupport::Basis::Older;
    add(older ? Level::Problem : Level::Info, QStringLiteral("servidor"),
        QStringLiteral("Firebird %1: %2")
            .arg(version.text.isEmpty() ? QStringLiteral("anterior ao 2.1 (não diz a versão)")
                                        : version.text,
                 release.note));
    for (const QString& command : ServerSupport::Commands())
        add(Level::Info, command,
            older ? ServerSupport::BasisText(release.basis)
                  : QStringLiteral("funciona com o Firebird %1.%2: %3")
                        .arg(version.major)
                        .arg(version.minor)
                        .arg(ServerSupport::BasisText(release.basis)));

    // Tables (a view is no table: the merge changes rows and the indexes are a table's).
    QMap<QString, bool> isView;
    // Filled before the table checks. A missing key means the relation does not exist, and true
    // means it is a view.
    for (const auto& row : rows(connection, transaction, statement(kRelations, version)))
        isView.insert(row[0].toString(), row[1].toLongLong() != 0);

    // Columns with their types, nullability and defaults (the column's own or its domain's).
    QMap<QString, QMap<QString, Column>> columns;
    // columns must be filled before needsOf, the SESSAOCAIXA checks, hasKey and checkIndexes, all
    // of which read it.
    for (const auto& row : rows(connection, transaction, statement(kColumns, version))) {
        Column c;
        c.type = static_cast<int>(row[2].toLongLong());
        c.scale = static_cast<int>(row[3].toLongLong());
        c.notNull = row[4].toLongLong() != 0;
        c.hasDefault = row[5].toLongLong() != 0;
        c.computed = row[6].toLongLong() != 0;
        c.identity = row[7].toLongLong() != 0;
        columns[row[0].toString()].insert(row[1].toString(), c);
    }

    for (const QString& table : tables) {
        // Later checks skip tables found missing or found to be views, so each such table is
        // reported only once, here.
        if (!isView.contains(table)) {
            add(Level::Problem, table, QStringLiteral("a tabela não existe"));
            continue;
        }
        if (isView[table]) {
            add(Level::Problem, table, QStringLiteral("é uma visão, não uma tabela"));
            continue;
        }
        QStringList fine;
        for (const Need& need : needsOf(table)) {
            const QString name = QString::fromLatin1(need.column);
            const QString object = table + QLatin1Char('.') + name;
            // The operator[] call inserts an empty map for a table that has no columns. contains
            // then simply reports that the column is missing.
            if (!columns[table].contains(name)) {
                add(Level::Problem, object, QStringLiteral("a coluna não existe"));
                continue;
            }
            const Column& c = columns[table][name];
            // A computed column is reported as computed even when its type would be accepted,
            // because that message takes priority.
            if (!need.accepts(c) || c.computed) {
                add(Level::Problem, object,
                    c.computed ? QStringLiteral("a coluna é calculada")
                               : QStringLiteral("a coluna é %1; deveria ser %2")
                                     .arg(typeName(c), QString::fromUtf8(need.wanted)));
                continue;
            }
            fine << name;
        }
        // A table whose every needed column failed gets no Ok line, only its problems.
        if (!fine.isEmpty())
            add(Level::Ok, table,
                QStringLiteral("tabela com %1").arg(fine.join(QStringLiteral(", "))));
    }

    // The generator.
    const bool generator = !rows(connection, transaction, statement(kGenerator, version)).isEmpty();
    add(generator ? Level::Ok : Level::Problem, QStringLiteral("GEN_SESSAOCAIXA_ID"),
        generator ? QStringLiteral("o gerador existe") : QStringLiteral("o gerador não existe"));

    // The other columns of SESSAOCAIXA: the merge's insert names only six.
    if (isView.contains(QStringLiteral("SESSAOCAIXA")) && !isView[QStringLiteral("SESSAOCAIXA")]) {
        // The six columns the message says the merge's insert names. Every other column must be
        // able to stay out of that insert.
        const QStringList named{"TERMINAL",   "IDSESSAO",     "ABERTURA",
                                "FECHAMENTO", "TROCOINICIAL", "OPERADOR"};
        const QMap<QString, Column>& session = columns[QStringLiteral("SESSAOCAIXA")];
        QStringList refused;
        for (auto it = session.cbegin(); it != session.cend(); ++it) {
            if (named.contains(it.key()))
                continue;
            const Column& c = it.value();
            // An insert that omits a column fails only when the column is NOT NULL and the server
            // has no value to give it, whether from a default, a computation or an identity.
            if (c.notNull && !c.hasDefault && !c.computed && !c.identity) {
                refused << it.key();
                add(Level::Problem, QStringLiteral("SESSAOCAIXA.") + it.key(),
                    QStringLiteral("NOT NULL sem valor padrão: a inclusão da sessão nova, que não "
                                   "dá valor a esta coluna, seria recusada"));
            }
        }
        if (refused.isEmpty())
            add(Level::Ok, QStringLiteral("SESSAOCAIXA"),
                QStringLiteral("as demais colunas aceitam ficar de fora da inclusão (anuláveis "
                               "ou com valor padrão)"));
        // This is separate from the needs check: these columns pass their type check, but a NOT
        // NULL constraint refuses the null that the message says a day with no rows writes.
        for (const char* name : {"ABERTURA", "FECHAMENTO"}) {
            const QString column = QString::fromLatin1(name);
            if (session.contains(column) && session[column].notNull)
                add(Level::Info, QStringLiteral("SESSAOCAIXA.") + column,
                    QStringLiteral("NOT NULL: a unificação de um dia sem lançamentos no caixa "
                                   "(que dá a esta coluna o valor nulo) seria recusada"));
        }
    }

    // Foreign keys from the six tables to SESSAOCAIXA.
    bool anyForeignKey = false;
    for (const auto& row : rows(connection, transaction, statement(kForeignKeys, version))) {
        const QString object = row[0].toString() + QLatin1Char('.') + row[1].toString();
        // An inactive index means the foreign key is not enforced, so it is only informational and
        // does not set anyForeignKey.
        if (row[2].toLongLong() == 1) {
            add(Level::Info, object,
                QStringLiteral("chave estrangeira para SESSAOCAIXA com o índice inativo (não é "
                               "imposta)"));
            continue;
        }
        anyForeignKey = true;
        add(Level::Problem, object,
            QStringLiteral("chave estrangeira para SESSAOCAIXA: a unificação move as linhas para "
                           "a sessão nova antes de ela existir e seria recusada"));
    }
    // True when no active foreign key was found, which includes the case where the only ones were
    // inactive.
    if (!anyForeignKey)
        add(Level::Ok, QStringLiteral("SESSAOCAIXA"),
            QStringLiteral("nenhuma chave estrangeira imposta das seis tabelas de movimento"));

    // Indexes starting with TERMINAL, IDSESSAO, in either order.
    struct Index {
        QString table;
        bool inactive = false;
        QStringList firstTwo;
    };
    QMap<QString, Index> indexes;
    // Segment rows arrive ordered by index name and position, so firstTwo collects at most two
    // names in key order.
    for (const auto& row : rows(connection, transaction, statement(kIndexes, version))) {
        Index& index = indexes[row[1].toString()];
        index.table = row[0].toString();
        index.inactive = row[2].toLongLong() == 1;
        index.firstTwo << row[3].toString();
    }
    for (const QString& table : kRowTables) {
        // Missing tables and views were already reported by the table loop, which covers the row
        // tables too.
        if (!isView.contains(table) || isView[table])
            continue; // already reported
        QStringList active, inactive;
        for (auto it = indexes.cbegin(); it != indexes.cend(); ++it) {
            const Index& index = it.value();
            // Indexes with a single column are skipped because they cannot start with both key
            // columns.
            if (index.table != table || index.firstTwo.size() != 2)
                continue;
            // Comparing the two names as sets accepts either TERMINAL, IDSESSAO or IDSESSAO,
            // TERMINAL as the leading pair.
            if (QSet<QString>(index.firstTwo.cbegin(), index.firstTwo.cend()) !=
                QSet<QString>{QStringLiteral("TERMINAL"), QStringLiteral("IDSESSAO")})
                continue;
            (index.inactive ? inactive : active) << it.key();
        }
        // Any active matching index is enough. Inactive ones are mentioned only when no active
        // index exists.
        if (!active.isEmpty()) {
            add(Level::Ok, table,
                QStringLiteral("índice %1 começa por TERMINAL, IDSESSAO")
                    .arg(active.join(QStringLiteral(", "))));
            continue;
        }
        QString message = QStringLiteral("nenhum índice ativo começa por TERMINAL, IDSESSAO: a "
                                         "unificação lê a tabela inteira para cada sessão do dia");
        if (!inactive.isEmpty())
            message += QStringLiteral(" (o índice %1 está inativo e não conta)")
                           .arg(inactive.join(QStringLiteral(", ")));
        add(Level::Problem, table, message);
    }

    // Only tables for which RowIdentity reports Exists with the AllColumns kind produce an Info
    // finding.
    check.findings += RowsWithoutKey(connection, transaction, kRowTables);

    // For information: triggers, which can refuse the merge.
    for (const auto& row : rows(connection, transaction, statement(kTriggers, version)))
        add(Level::Info, row[1].toString() + QLatin1Char('.') + row[0].toString(),
            QStringLiteral("gatilho %1%2: um gatilho pode recusar a unificação")
                .arg(triggerEvent(row[2].toLongLong()),
                     row[3].toLongLong() == 1 ? QStringLiteral(" (inativo)") : QString()));

    // For information: operators the merge refuses, and operators sharing a name.
    const QMap<QString, Column>& staff = columns[QStringLiteral("FUNCIONARIOS")];
    // A missing FUNCIONARIOS defaults to true here, as if it were a view, so both selects are
    // skipped when the table is absent, is a view, or lacks CODIGO or NOME.
    if (isView.value(QStringLiteral("FUNCIONARIOS"), true) == false &&
        staff.contains(QStringLiteral("CODIGO")) && staff.contains(QStringLiteral("NOME"))) {
        for (const auto& row : rows(connection, transaction, statement(kNoCode, version)))
            add(Level::Info, QStringLiteral("FUNCIONARIOS"),
                QStringLiteral("operador \"%1\" com código %2: a unificação o recusa")
                    .arg(row[1].toString(),
                         row[0].isNull() ? QStringLiteral("nulo") : QStringLiteral("0")));
        QMap<QString, QStringList> sameName;
        // The QMap sorts the groups by name. Within a group the codes follow the select's ORDER
        // BY.
        for (const auto& row : rows(connection, transaction, statement(kSameName, version)))
            sameName[row[0].toString()]
                << (row[1].isNull() ? QStringLiteral("nulo") : row[1].toString());
        for (auto it = sameName.cbegin(); it != sameName.cend(); ++it)
            add(Level::Info, QStringLiteral("FUNCIONARIOS"),
                QStringLiteral("%1 operadores com o nome \"%2\" (códigos %3)")
                    .arg(it.value().size())
                    .arg(it.key(), it.value().join(QStringLiteral(", "))));
    }
    // Rows whose session is gone: their money is in no session.
    const auto hasKey = [&](const QString& table) {
        return isView.contains(table) && !isView[table] &&
               columns[table].contains(ShopContract::TerminalColumn()) &&
               columns[table].contains(ShopContract::SessionIdColumn());
    };
    for (const QString& table : kRowTables) {
        if (!hasKey(ShopContract::SessionTable()) || !hasKey(table))
            continue;
        Orphans o;
        o.table = table;
        o.rows = rows(connection, transaction, statement(kOrphans, version, table))
                     .value(0)
                     .value(0)
                     .toLongLong();
        // The key listing is sent only when there are orphaned rows, and tables with none are left
        // out of check.orphans.
        if (o.rows == 0)
            continue;
        for (const auto& row :
             rows(connection, transaction, statement(kOrphanKeys, version, table)))
            o.firstKeys << OrphanKey{row[0].toLongLong(), row[1].toLongLong(), row[2].toLongLong()};
        check.orphans << o;
    }
    // Runs last because it needs isView and columns. Its findings and recommendations come after
    // everything above.
    checkIndexes(connection, transaction, version, isView, columns, &check);
    return check;
}

// Looks up each table's row identity through RowIdentity and flags only tables that must be
// matched on all their columns.
QList<ShopCheck::Finding> ShopCheck::RowsWithoutKey(TIB_Connection& connection,
                                                    TIB_Transaction& transaction,
                                                    const QStringList& tables) {
    QList<Finding> found;
    for (const QString& table : tables) {
        const RowIdentity identity = RowIdentity::Read(connection, transaction, table);
        if (identity.Exists() && identity.kind == RowIdentity::Kind::AllColumns)
            found.append({Level::Info, table,
                          QStringLiteral("sem chave primária nem restrição única: desfazer uma "
                                         "unificação acha as linhas pelo valor de todas as "
                                         "colunas")});
    }
    return found;
}

// Counts only findings at Level::Problem. Info and Ok findings never add to the count.
int ShopCheck::Problems() const {
    int n = 0;
    for (const Finding& f : findings)
        n += f.level == Level::Problem ? 1 : 0;
    return n;
}

// Builds each select Run may send, in the order Run sends them. Orphan and count selects are
// included for every table, even where Run would skip them for a missing table, a view or no
// orphans.
QStringList ShopCheck::Statements(const ServerVersion& version) {
    QStringList texts;
    for (Statement which :
         {kRelations, kColumns, kGenerator, kForeignKeys, kIndexes, kTriggers, kNoCode, kSameName})
        texts << statement(which, version);
    for (const QString& table : kRowTables)
        texts << statement(kOrphans, version, table) << statement(kOrphanKeys, version, table);
    texts << statement(kIndexStatistics, version);
    for (const QString& table : QStringList{ShopContract::SessionTable()} + kRowTables)
        texts << statement(kTableRows, version, table);
    return texts;
}

// Sums the full orphan counts across tables, not the shorter firstKeys lists.
qint64 ShopCheck::OrphanRows() const {
    qint64 n = 0;
    for (const Orphans& o : orphans)
        n += o.rows;
    return n;
}
