/*
 * Checks a shop database for what the operator list and the day-end merge need, using only queries
 * on the database's system tables and a few reads of FUNCIONARIOS, all inside a transaction the
 * caller supplies. Run first loads two shared maps: which of the eight tables exist and whether
 * each is a view, and every column's type and flags. Each later check reads these maps and appends
 * Ok, Problem or Info findings, so the order of the checks in Run is the order of the output.
 * RowsWithoutKey adds the per-table identity findings. Problems counts the findings, and Text and
 * Json render them for the command line.
 */
#include "cli/ShopCheck.h"

#include "cli/JsonText.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/RowIdentity.h"

#include <QMap>
#include <QSet>
#include <functional>

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE
enum FieldType {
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

// The six tables whose rows belong to a cash session. They are checked for foreign keys, indexes,
// row identity and triggers, and together with FUNCIONARIOS and SESSAOCAIXA they make the eight
// tables Run inspects.
const QStringList kRowTables{"CAIXA",        "VENDAS",    "PARCELADECOMPRA",
                             "RECEBIMENTOS", "RETIRADAS", "REFORCO"};

// One column's facts, read from RDB$RELATION_FIELDS joined to its domain in RDB$FIELDS. scale is 0
// or negative; typeName shows -scale as the number of decimal places.
struct Column {
    // Holds the raw RDB$FIELD_TYPE code. The default 0 matches no FieldType value, so an unfilled
    // Column is accepted by no Need.
    int type = 0;
    int scale = 0;
    bool notNull = false;
    bool hasDefault = false;
    bool computed = false;
    bool identity = false;
};

// What a column must be for the statements.
struct Need {
    // Compared exactly against the trimmed names read in Run, so it must be written in the same
    // case as the system tables return it.
    const char* column;
    std::function<bool(const Column&)> accepts;
    // UTF-8 text with accents, decoded with fromUtf8 when the message is built.
    const char* wanted; // for the message
};

// Requiring scale 0 turns away NUMERIC and DECIMAL columns stored in integer types. For example,
// NUMERIC(9,2) reads as kInteger with scale -2 and is refused.
bool integerType(const Column& c) {
    return (c.type == kSmallint || c.type == kInteger || c.type == kBigint) && c.scale == 0;
}
// Unlike integerType, this leaves out SMALLINT.
bool sessionIdType(const Column& c) {
    return (c.type == kInteger || c.type == kBigint) && c.scale == 0;
}

// Lists the columns each table must have, in the order their findings appear. CAIXA, SESSAOCAIXA
// and FUNCIONARIOS have their own lists, and every other table needs only TERMINAL and IDSESSAO.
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
                     // Accepts scaled integers with at least two decimals, or a floating type at
                     // any scale. For example, NUMERIC(18,2) (kBigint, scale -2) passes, while
                     // NUMERIC(9,1) (scale -1) fails.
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
    return {terminal, idsessao};
}

// Rebuilds a readable SQL type name for the mismatch message. A scaled integer is shown as NUMERIC
// with a precision fixed by its storage type: kInteger with scale -2 gives NUMERIC(9,2). Codes it
// does not name come out as "tipo" followed by the code.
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
        return QStringLiteral("tipo %1").arg(c.type);
    }
}

// Builds the body of an SQL IN list, such as 'CAIXA', 'VENDAS'. The names are inserted without
// escaping, so only the fixed table names of this file are passed.
QString quoted(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q << QLatin1Char('\'') + n + QLatin1Char('\'');
    return q.join(QStringLiteral(", "));
}

// The rows of a select in the transaction.
QList<QVector<QVariant>> rows(TIB_Connection& connection, TIB_Transaction& transaction,
                              const QString& sql) {
    // Runs the select on the given connection and transaction, fetches every row into memory, then
    // closes the query. Each row is a vector in select-list order, and callers index it by
    // position.
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetIB_Transaction(&transaction);
    q.SetSQL(sql);
    q.Open();
    q.FetchAll();
    QList<QVector<QVariant>> out;
    for (int r = 0; r < q.FetchedRows(); ++r) {
        QVector<QVariant> row;
        for (int c = 0; c < q.FieldCount(); ++c)
            row << q.Value(r, c);
        out << row;
    }
    q.Close();
    return out;
}

// Maps the RDB$TRIGGER_TYPE values 1 to 6 to a single event. Any other value is described as a
// trigger on more than one event.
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

// Info falls out of the switch to the final return, so every Level gets a text. Json uses these
// lowercase texts, while Text upper-cases only the Problem label.
QString levelText(ShopCheck::Level level) {
    switch (level) {
    case ShopCheck::Level::Ok:
        return QStringLiteral("ok");
    case ShopCheck::Level::Problem:
        return QStringLiteral("problema");
    case ShopCheck::Level::Info:
        break;
    }
    return QStringLiteral("info");
}

} // namespace

ShopCheck ShopCheck::Run(TIB_Connection& connection, TIB_Transaction& transaction) {
    ShopCheck check;
    // Appends to check.findings in call order, and that order is what Text and Json print.
    const auto add = [&check](Level level, const QString& object, const QString& message) {
        check.findings << Finding{level, object, message};
    };
    // The six session tables follow FUNCIONARIOS and SESSAOCAIXA, so their findings come after
    // those two in each per-table loop.
    const QStringList tables = QStringList{"FUNCIONARIOS", "SESSAOCAIXA"} + kRowTables;

    // Tables (a view is no table: the merge changes rows and the indexes are a table's).
    QMap<QString, bool> isView;
    // TRIM removes the padding of the system tables' fixed-length names, so they match the plain
    // names. A table missing from RDB$RELATIONS gets no entry in isView, and later checks treat
    // that as not existing.
    for (const auto& row :
         rows(connection, transaction,
              QStringLiteral("SELECT TRIM(RDB$RELATION_NAME), IIF(RDB$VIEW_BLR IS NULL, 0, 1) "
                             "FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (%1)")
                  .arg(quoted(tables))))
        isView.insert(row[0].toString(), row[1].toLongLong() != 0);

    // Columns with their types, nullability and defaults (the column's own or its domain's).
    QMap<QString, QMap<QString, Column>> columns;
    // One query reads the columns of all eight tables. A column counts as NOT NULL if it or its
    // domain is, and as having a default if either has one. Computed comes from the domain, and
    // identity from the column.
    for (const auto& row : rows(
             connection, transaction,
             QStringLiteral(
                 "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE,\n"
                 "       COALESCE(F.RDB$FIELD_SCALE, 0),\n"
                 "       IIF(COALESCE(RF.RDB$NULL_FLAG, 0) = 1 OR COALESCE(F.RDB$NULL_FLAG, 0) "
                 "= 1, 1, 0),\n"
                 "       IIF(RF.RDB$DEFAULT_VALUE IS NULL AND F.RDB$DEFAULT_VALUE IS NULL, 0, 1),\n"
                 "       IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1),\n"
                 "       IIF(RF.RDB$IDENTITY_TYPE IS NULL, 0, 1)\n"
                 "FROM RDB$RELATION_FIELDS RF\n"
                 "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\n"
                 "WHERE RF.RDB$RELATION_NAME IN (%1)\n"
                 "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION")
                 .arg(quoted(tables)))) {
        Column c;
        c.type = static_cast<int>(row[2].toLongLong());
        c.scale = static_cast<int>(row[3].toLongLong());
        c.notNull = row[4].toLongLong() != 0;
        c.hasDefault = row[5].toLongLong() != 0;
        c.computed = row[6].toLongLong() != 0;
        c.identity = row[7].toLongLong() != 0;
        // operator[] creates the table's inner map on first use.
        columns[row[0].toString()].insert(row[1].toString(), c);
    }

    // A missing table or a view is reported once, and its column needs are then skipped, since its
    // columns cannot serve the statements.
    for (const QString& table : tables) {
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
            // operator[] on columns inserts an empty inner map for a table with no columns read,
            // which only makes every need report a missing column.
            if (!columns[table].contains(name)) {
                add(Level::Problem, object, QStringLiteral("a coluna não existe"));
                continue;
            }
            const Column& c = columns[table][name];
            // A computed column fails even when its type is accepted, and the message names that
            // reason before any type mismatch.
            if (!need.accepts(c) || c.computed) {
                add(Level::Problem, object,
                    c.computed ? QStringLiteral("a coluna é calculada")
                               : QStringLiteral("a coluna é %1; deveria ser %2")
                                     .arg(typeName(c), QString::fromUtf8(need.wanted)));
                continue;
            }
            fine << name;
        }
        // The Ok line names only the accepted columns, so a table whose needs all failed gets no
        // Ok line.
        if (!fine.isEmpty())
            add(Level::Ok, table,
                QStringLiteral("tabela com %1").arg(fine.join(QStringLiteral(", "))));
    }

    // The generator.
    const bool generator =
        !rows(connection, transaction,
              QStringLiteral("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = "
                             "'GEN_SESSAOCAIXA_ID'"))
             .isEmpty();
    // The generator is looked up by its exact stored name, so a different case or padding would
    // count as absent.
    add(generator ? Level::Ok : Level::Problem, QStringLiteral("GEN_SESSAOCAIXA_ID"),
        generator ? QStringLiteral("o gerador existe") : QStringLiteral("o gerador não existe"));

    // The other columns of SESSAOCAIXA: the merge's insert names only six.
    if (isView.contains(QStringLiteral("SESSAOCAIXA")) && !isView[QStringLiteral("SESSAOCAIXA")]) {
        // The six columns the merge's insert gives values to. Every other column must accept being
        // left out.
        const QStringList named{"TERMINAL",   "IDSESSAO",     "ABERTURA",
                                "FECHAMENTO", "TROCOINICIAL", "OPERADOR"};
        const QMap<QString, Column>& session = columns[QStringLiteral("SESSAOCAIXA")];
        QStringList refused;
        for (auto it = session.cbegin(); it != session.cend(); ++it) {
            if (named.contains(it.key()))
                continue;
            const Column& c = it.value();
            // An omitted column blocks the insert only when it is NOT NULL and gets no value from
            // a default, a computation or an identity.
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
        // These two are named by the insert, so they are not Problems. The Info covers the case
        // the message describes, a day with no cash entries, where the merge writes null into
        // them.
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
    // Lists foreign keys on the six tables whose referenced primary or unique constraint is on
    // SESSAOCAIXA. The LEFT JOIN keeps a key whose index row is missing, and COALESCE then treats
    // it as active.
    for (const auto& row :
         rows(connection, transaction,
              QStringLiteral(
                  "SELECT TRIM(FK.RDB$RELATION_NAME), TRIM(FK.RDB$CONSTRAINT_NAME),\n"
                  "       COALESCE(I.RDB$INDEX_INACTIVE, 0)\n"
                  "FROM RDB$RELATION_CONSTRAINTS FK\n"
                  "JOIN RDB$REF_CONSTRAINTS RC ON RC.RDB$CONSTRAINT_NAME = FK.RDB$CONSTRAINT_NAME\n"
                  "JOIN RDB$RELATION_CONSTRAINTS UQ ON UQ.RDB$CONSTRAINT_NAME = "
                  "RC.RDB$CONST_NAME_UQ\n"
                  "LEFT JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = FK.RDB$INDEX_NAME\n"
                  "WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND UQ.RDB$RELATION_NAME = "
                  "'SESSAOCAIXA'\n"
                  "  AND FK.RDB$RELATION_NAME IN (%1)\n"
                  "ORDER BY 1, 2")
                  .arg(quoted(kRowTables)))) {
        const QString object = row[0].toString() + QLatin1Char('.') + row[1].toString();
        // A foreign key whose index is inactive is not enforced. It is reported as Info and does
        // not count toward anyForeignKey.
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
    // The Ok line is added only when no enforced foreign key was found, including when the query
    // returned nothing.
    if (!anyForeignKey)
        add(Level::Ok, QStringLiteral("SESSAOCAIXA"),
            QStringLiteral("nenhuma chave estrangeira imposta das seis tabelas de movimento"));

    // Indexes starting with TERMINAL, IDSESSAO, in either order.
    struct Index {
        QString table;
        bool inactive = false;
        QStringList firstTwo;
    };
    // Keyed by index name, which is unique in the database. The query returns only segment
    // positions 0 and 1, ordered by index then position, so firstTwo gets at most two column names
    // in key order.
    QMap<QString, Index> indexes;
    for (const auto& row :
         rows(connection, transaction,
              QStringLiteral("SELECT TRIM(I.RDB$RELATION_NAME), TRIM(I.RDB$INDEX_NAME),\n"
                             "       COALESCE(I.RDB$INDEX_INACTIVE, 0), TRIM(S.RDB$FIELD_NAME)\n"
                             "FROM RDB$INDICES I\n"
                             "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
                             "WHERE I.RDB$RELATION_NAME IN (%1) AND S.RDB$FIELD_POSITION < 2\n"
                             "ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION")
                  .arg(quoted(kRowTables)))) {
        // Each segment row rewrites table and inactive with the same values for its index and adds
        // one name to firstTwo.
        Index& index = indexes[row[1].toString()];
        index.table = row[0].toString();
        index.inactive = row[2].toLongLong() == 1;
        index.firstTwo << row[3].toString();
    }
    // Missing tables and views were reported by the column checks, so no index finding is added
    // for them.
    for (const QString& table : kRowTables) {
        if (!isView.contains(table) || isView[table])
            continue; // already reported
        QStringList active, inactive;
        for (auto it = indexes.cbegin(); it != indexes.cend(); ++it) {
            const Index& index = it.value();
            // A single-column index has one entry in firstTwo and cannot start with both columns.
            if (index.table != table || index.firstTwo.size() != 2)
                continue;
            // Comparing as sets accepts either order: an index on (IDSESSAO, TERMINAL, ...)
            // matches as well as (TERMINAL, IDSESSAO, ...).
            if (QSet<QString>(index.firstTwo.cbegin(), index.firstTwo.cend()) !=
                QSet<QString>{QStringLiteral("TERMINAL"), QStringLiteral("IDSESSAO")})
                continue;
            (index.inactive ? inactive : active) << it.key();
        }
        // One active matching index is enough for Ok. Matching inactive indexes are then not
        // mentioned.
        if (!active.isEmpty()) {
            add(Level::Ok, table,
                QStringLiteral("índice %1 começa por TERMINAL, IDSESSAO")
                    .arg(active.join(QStringLiteral(", "))));
            continue;
        }
        QString message = QStringLiteral("nenhum índice ativo começa por TERMINAL, IDSESSAO: a "
                                         "unificação lê a tabela inteira para cada sessão do dia");
        // Inactive matches are named in the Problem so that the cause is visible, but they do not
        // satisfy the check.
        if (!inactive.isEmpty())
            message += QStringLiteral(" (o índice %1 está inativo e não conta)")
                           .arg(inactive.join(QStringLiteral(", ")));
        add(Level::Problem, table, message);
    }

    // RowsWithoutKey is also callable on its own, and here its findings follow the index checks.
    check.findings += RowsWithoutKey(connection, transaction, kRowTables);

    // For information: triggers, which can refuse the merge.
    for (const auto& row :
         rows(connection, transaction,
              QStringLiteral("SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), "
                             "RDB$TRIGGER_TYPE, COALESCE(RDB$TRIGGER_INACTIVE, 0)\n"
                             "FROM RDB$TRIGGERS\n"
                             "WHERE RDB$RELATION_NAME IN (%1) AND COALESCE(RDB$SYSTEM_FLAG, 0) = "
                             "0\n"
                             "ORDER BY RDB$RELATION_NAME, RDB$TRIGGER_NAME")
                  .arg(quoted(QStringList{"SESSAOCAIXA"} + kRowTables))))
        add(Level::Info, row[1].toString() + QLatin1Char('.') + row[0].toString(),
            QStringLiteral("gatilho %1%2: um gatilho pode recusar a unificação")
                .arg(triggerEvent(row[2].toLongLong()),
                     row[3].toLongLong() == 1 ? QStringLiteral(" (inativo)") : QString()));

    // For information: operators the merge refuses, and operators sharing a name.
    const QMap<QString, Column>& staff = columns[QStringLiteral("FUNCIONARIOS")];
    // value() defaults to true, so a missing FUNCIONARIOS is skipped like a view. The two selects
    // below name CODIGO and NOME, so both columns must be present.
    if (isView.value(QStringLiteral("FUNCIONARIOS"), true) == false &&
        staff.contains(QStringLiteral("CODIGO")) && staff.contains(QStringLiteral("NOME"))) {
        for (const auto& row :
             rows(connection, transaction,
                  QStringLiteral("SELECT CODIGO, NOME FROM FUNCIONARIOS WHERE CODIGO IS NULL OR "
                                 "CODIGO = 0 ORDER BY NOME")))
            add(Level::Info, QStringLiteral("FUNCIONARIOS"),
                QStringLiteral("operador \"%1\" com código %2: a unificação o recusa")
                    .arg(row[1].toString(),
                         row[0].isNull() ? QStringLiteral("nulo") : QStringLiteral("0")));
        // Groups the codes of each name that occurs more than once. QMap keeps the names sorted,
        // and a NULL code is written as "nulo".
        QMap<QString, QStringList> sameName;
        for (const auto& row :
             rows(connection, transaction,
                  QStringLiteral("SELECT NOME, CODIGO FROM FUNCIONARIOS WHERE NOME IN (SELECT NOME "
                                 "FROM FUNCIONARIOS GROUP BY NOME HAVING COUNT(*) > 1) "
                                 "ORDER BY NOME, CODIGO")))
            sameName[row[0].toString()]
                << (row[1].isNull() ? QStringLiteral("nulo") : row[1].toString());
        // One Info per shared name, giving how many operators share it and their codes.
        for (auto it = sameName.cbegin(); it != sameName.cend(); ++it)
            add(Level::Info, QStringLiteral("FUNCIONARIOS"),
                QStringLiteral("%1 operadores com o nome \"%2\" (códigos %3)")
                    .arg(it.value().size())
                    .arg(it.key(), it.value().join(QStringLiteral(", "))));
    }
    return check;
}

// Reads each table's row identity through RowIdentity::Read. Only tables that exist and whose
// identity is all of their columns are reported, so a missing table adds nothing here.
QList<ShopCheck::Finding> ShopCheck::RowsWithoutKey(TIB_Connection& connection,
                                                    TIB_Transaction& transaction,
                                                    const QStringList& tables) {
    QList<Finding> found;
    for (const QString& table : tables) {
        const RowIdentity identity = RowIdentity::Read(connection, transaction, table);
        // Exists() is checked first, so the kind is consulted only for an existing table.
        if (identity.Exists() && identity.kind == RowIdentity::Kind::AllColumns)
            found.append({Level::Info, table,
                          QStringLiteral("sem chave primária nem restrição única: desfazer uma "
                                         "unificação acha as linhas pelo valor de todas as "
                                         "colunas")});
    }
    return found;
}

// Only Problem findings count, so Ok and Info never affect the total. Both the Text summary and
// the Json "ok" flag rest on this count being zero.
int ShopCheck::Problems() const {
    int n = 0;
    for (const Finding& f : findings)
        n += f.level == Level::Problem ? 1 : 0;
    return n;
}

// Writes one line per finding, with a short summary line after them that uses the singular for
// exactly one problem.
QString ShopCheck::Text() const {
    QString out;
    for (const Finding& f : findings) {
        const QString label =
            f.level == Level::Problem ? QStringLiteral("PROBLEMA") : levelText(f.level);
        // A field width of -9 left-aligns the label and pads it to nine characters, so "ok"
        // becomes "ok" plus seven spaces. The second arg then fills %2 and %3 with the object and
        // the message.
        out += QStringLiteral("%1 %2: %3\n").arg(label, -9).arg(f.object, f.message);
    }
    const int problems = Problems();
    // A count of zero gives the line saying the database can take the merge. One and many get
    // separate wordings.
    out += problems == 0   ? QStringLiteral("\nNada falta: o banco pode receber a unificação.\n")
           : problems == 1 ? QStringLiteral("\n1 problema encontrado.\n")
                           : QStringLiteral("\n%1 problemas encontrados.\n").arg(problems);
    return out;
}

// Each finding becomes an object with situacao, objeto and mensagem, and situacao always uses
// levelText. The outer object adds "ok" when there are no problems, plus the problem count, with
// members in that order and a trailing newline.
QString ShopCheck::Json() const {
    QStringList items;
    for (const Finding& f : findings)
        items << JsonText::Object({{"situacao", JsonText::String(levelText(f.level))},
                                   {"objeto", JsonText::String(f.object)},
                                   {"mensagem", JsonText::String(f.message)}});
    return JsonText::Object({{"ok", JsonText::Bool(Problems() == 0)},
                             {"problemas", JsonText::Number(Problems())},
                             {"verificacoes", JsonText::Array(items)}}) +
           QLatin1Char('\n');
}
