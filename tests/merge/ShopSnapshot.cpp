/*
 * Reads the shop tables and the session generator into in-memory maps so tests can build expected
 * states and compare them with the database. Read selects every column of the session table and
 * then the row tables inside one transaction, keys each row (sessions by terminal and session id,
 * the rest by ID), and reads the generator after the commit. Value, SetValue, KeysAt and Rekey
 * look up and edit those maps by column name. Differences walks two snapshots, comparing values
 * through sameValue and printing them through Describe, and caps the report at a line limit.
 */
#include "ShopSnapshot.h"

#include "support/TestServer.h"

#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/ShopContract.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <stdexcept>

namespace {

// Session rows have no single id column, so their key joins TERMINAL and IDSESSAO through
// SessionKey (terminal 999, session 10001 gives "999/10001"); every other table is keyed by its ID
// column as text.
QString keyOf(const ShopSnapshot::Table& table, const QVector<QVariant>& row,
              const QString& tableName) {
    if (tableName == ShopContract::SessionTable()) {
        const int t = table.Column(QStringLiteral("TERMINAL"));
        const int i = table.Column(QStringLiteral("IDSESSAO"));
        return ShopSnapshot::SessionKey(row[t].toLongLong(), row[i].toLongLong());
    }
    return row[table.Column(QStringLiteral("ID"))].toString();
}

// Invalid and null both count as NULL: two NULLs match, and NULL against any value is a
// difference.
bool sameValue(const QVariant& a, const QVariant& b) {
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    if (a.metaType() != b.metaType())
        return false; // a value of another type is a difference, even if it converts
    return a == b;
}

} // namespace

// The session table comes first so that RowTableNames can take everything after index 0; the list
// is built once, on first use.
const QStringList& ShopSnapshot::TableNames() {
    static const QStringList names =
        QStringList{ShopContract::SessionTable()} + ShopContract::RowTables();
    return names;
}

const QStringList& ShopSnapshot::RowTableNames() {
    static const QStringList names = TableNames().mid(1);
    return names;
}

QString ShopSnapshot::SessionKey(qint64 terminal, qint64 id) {
    return QStringLiteral("%1/%2").arg(terminal).arg(id);
}

// GEN_ID with a step of 0 reads the generator's current value without advancing it.
qint64 ShopSnapshot::ReadGenerator(TIB_Connection& connection) {
    return TestServer::Scalar(connection, QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE")
                                              .arg(ShopContract::Generator()))
        .toLongLong();
}

// A key seen twice throws std::runtime_error instead of letting the map silently keep only the
// later row. The generator is read after the commit, through its own query.
ShopSnapshot ShopSnapshot::Read(TIB_Connection& connection) {
    ShopSnapshot snapshot;
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    transaction.StartTransaction();
    for (const QString& name : TableNames()) {
        TIB_Query query;
        query.SetIB_Connection(&connection);
        query.SetIB_Transaction(&transaction);
        query.SetSQL(QStringLiteral("SELECT * FROM ") + name);
        query.Open();
        query.FetchAll();
        Table table;
        // Columns are kept in the order the query returns them; rows are stored in that same
        // order, so a row's index c matches columns[c].
        for (int c = 0; c < query.FieldCount(); ++c)
            table.columns << query.FieldName(c);
        for (int r = 0; r < query.FetchedRows(); ++r) {
            QVector<QVariant> row;
            row.reserve(query.FieldCount());
            for (int c = 0; c < query.FieldCount(); ++c)
                row << query.Value(r, c);
            const QString key = keyOf(table, row, name);
            if (table.rows.contains(key))
                throw std::runtime_error("two rows of " + name.toStdString() + " with the key " +
                                         key.toStdString());
            table.rows.insert(key, row);
        }
        query.Close();
        snapshot.tables.insert(name, table);
    }
    transaction.Commit();
    snapshot.generator = ReadGenerator(connection);
    return snapshot;
}

// A table, column or key that is not there gives an invalid QVariant, which callers cannot tell
// apart from a stored NULL.
QVariant ShopSnapshot::Value(const QString& table, const QString& key,
                             const QString& column) const {
    const Table& t = tables[table];
    const int c = t.Column(column);
    if (c < 0 || !t.rows.contains(key))
        return QVariant();
    return t.rows[key][c];
}

// Only changes an existing cell: a missing column or row throws std::runtime_error instead of
// being added.
void ShopSnapshot::SetValue(const QString& table, const QString& key, const QString& column,
                            const QVariant& value) {
    Table& t = tables[table];
    const int c = t.Column(column);
    if (c < 0 || !t.rows.contains(key))
        throw std::runtime_error("no column " + column.toStdString() + " or row " +
                                 key.toStdString() + " in " + table.toStdString());
    t.rows[key][c] = value;
}

// Only rows whose TERMINAL and IDSESSAO are both non-null and equal to the pair are returned, so
// rows with half a key never match a session.
QStringList ShopSnapshot::KeysAt(const QString& table, qint64 terminal, qint64 id) const {
    const Table& t = tables[table];
    const int tc = t.Column(QStringLiteral("TERMINAL"));
    const int ic = t.Column(QStringLiteral("IDSESSAO"));
    QStringList keys;
    for (auto it = t.rows.cbegin(); it != t.rows.cend(); ++it) {
        const QVariant& tv = it.value()[tc];
        const QVariant& iv = it.value()[ic];
        if (!tv.isNull() && !iv.isNull() && tv.toLongLong() == terminal && iv.toLongLong() == id)
            keys << it.key();
    }
    return keys;
}

// Both columns are written as qlonglong because sameValue treats a different type as a difference,
// even when the number is the same.
void ShopSnapshot::Rekey(const QString& table, const QStringList& keys, qint64 terminal,
                         qint64 id) {
    for (const QString& key : keys) {
        SetValue(table, key, QStringLiteral("TERMINAL"), QVariant::fromValue<qlonglong>(terminal));
        SetValue(table, key, QStringLiteral("IDSESSAO"), QVariant::fromValue<qlonglong>(id));
    }
}

// Counts the rows of every table held, the session table included.
qint64 ShopSnapshot::RowCount() const {
    qint64 n = 0;
    for (const Table& t : tables)
        n += t.rows.size();
    return n;
}

QString ShopSnapshot::Describe(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toString();
    default:
        return value.toString() + QStringLiteral(" (") + QLatin1String(value.typeName()) +
               QLatin1Char(')');
    }
}

// Reports in this order: the generator, then for each table either its absence, or each expected
// row (missing, differing columns, columns only in actual) followed by rows only in actual. Lines
// past maxLines are only counted and end in one "... and N more" line.
QStringList ShopSnapshot::Differences(const ShopSnapshot& expected, const ShopSnapshot& actual,
                                      int maxLines) {
    QStringList lines;
    int more = 0;
    const auto add = [&](const QString& line) {
        if (lines.size() < maxLines)
            lines << line;
        else
            ++more;
    };
    if (expected.generator != actual.generator)
        add(QStringLiteral("generator GEN_SESSAOCAIXA_ID: expected %1, found %2")
                .arg(expected.generator)
                .arg(actual.generator));
    // The union of both snapshots' table names, in expected's order first, so a table held by only
    // one side is still reported.
    QStringList names = expected.tables.keys();
    for (const QString& name : actual.tables.keys())
        if (!names.contains(name))
            names << name;
    for (const QString& name : names) {
        if (!expected.tables.contains(name) || !actual.tables.contains(name)) {
            add(QStringLiteral("table %1 %2")
                    .arg(name, expected.tables.contains(name) ? QStringLiteral("not read")
                                                              : QStringLiteral("not expected")));
            continue;
        }
        const Table& e = expected.tables[name];
        const Table& a = actual.tables[name];
        const auto rowText = [](const Table& t, const QVector<QVariant>& row) {
            QStringList parts;
            for (int c = 0; c < t.columns.size(); ++c)
                parts << t.columns[c] + QLatin1Char('=') + Describe(row.value(c));
            return parts.join(QStringLiteral(", "));
        };
        for (auto it = e.rows.cbegin(); it != e.rows.cend(); ++it) {
            if (!a.rows.contains(it.key())) {
                add(QStringLiteral("%1 %2: missing (expected %3)")
                        .arg(name, it.key(), rowText(e, it.value())));
                continue;
            }
            const QVector<QVariant>& arow = a.rows[it.key()];
            // A row of the six tables is named with the session it should be at.
            QString rowName = it.key();
            // The session comes from the expected row, so a row left at the wrong session reads,
            // for example, "VENDAS 17 (at 999/10001)" next to the values actually found.
            const int et = e.Column(QStringLiteral("TERMINAL"));
            const int ei = e.Column(QStringLiteral("IDSESSAO"));
            if (name != QLatin1String("SESSAOCAIXA") && et >= 0 && ei >= 0)
                rowName += QStringLiteral(" (at %1/%2)")
                               .arg(Describe(it.value()[et]), Describe(it.value()[ei]));
            for (int c = 0; c < e.columns.size(); ++c) {
                const int ac = a.Column(e.columns[c]);
                if (ac < 0) {
                    add(QStringLiteral("%1 %2: no column %3").arg(name, rowName, e.columns[c]));
                    continue;
                }
                if (!sameValue(it.value()[c], arow[ac]))
                    add(QStringLiteral("%1 %2: %3 expected %4, found %5")
                            .arg(name, rowName, e.columns[c], Describe(it.value()[c]),
                                 Describe(arow[ac])));
            }
            // Columns the database has that the expected table lacks are reported once per row.
            for (int c = 0; c < a.columns.size(); ++c)
                if (e.Column(a.columns[c]) < 0)
                    add(QStringLiteral("%1 %2: unexpected column %3 = %4")
                            .arg(name, rowName, a.columns[c], Describe(arow[c])));
        }
        for (auto it = a.rows.cbegin(); it != a.rows.cend(); ++it)
            if (!e.rows.contains(it.key()))
                add(QStringLiteral("%1 %2: unexpected row (%3)")
                        .arg(name, it.key(), rowText(a, it.value())));
    }
    // The summary line is appended outside add, so the result can hold maxLines + 1 lines.
    if (more > 0)
        lines << QStringLiteral("... and %1 more").arg(more);
    return lines;
}
