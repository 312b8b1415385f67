#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TIB_Connection;
class TIB_Transaction;

// A table of the shop database as the system tables describe it: its stored columns with their
// declared types, and what tells one of its rows from the others. That identity is the primary
// key, else the first unique constraint (by name), else all the stored columns, in which case
// rows are told apart by value alone. Names come from the system tables only, so they can be
// put into SQL text (quoted); values never are.
class RowIdentity {
public:
    enum class Kind { PrimaryKey, Unique, AllColumns };
    struct Column {
        QString name;
        QString type; // as it is declared: "INTEGER", "NUMERIC(15,2)", "CHAR(1) CHARACTER SET ..."
    };

    QString table;
    QList<Column> columns; // stored columns in their order (computed ones left out)
    QStringList identity;  // the identity's columns, in the constraint's order
    Kind kind = Kind::AllColumns;
    QString constraint; // the constraint's name; empty for AllColumns

    // Reads the table's description in the transaction; a table the database lacks gives no
    // columns.
    static RowIdentity Read(TIB_Connection& connection, TIB_Transaction& transaction,
                            const QString& table);

    bool Exists() const { return !columns.isEmpty(); }
    QString TypeOf(const QString& column) const; // empty when the table lacks the column
    // Whether the identity holds TERMINAL or IDSESSAO, which the merge changes.
    bool IdentityHoldsSessionKey() const;
    // The identity's columns other than TERMINAL and IDSESSAO: with the merged session's key,
    // they find the row after the merge.
    QStringList FindColumns() const;
    // A sentence that says how a journaled row is found after the merge.
    QString HowToFind() const;
    QString KindText() const;

    // A name as a quoted identifier.
    static QString Quoted(const QString& name);
    // An expression whose sum over rows stands for the FindColumns values of those rows: worked
    // out by the server in the same way when the journal is written, before the commit, and
    // before an undo, so the three can be compared without reading the rows again.
    QString HashExpression() const;

    // The declared type from the columns of RDB$FIELDS.
    static QString TypeName(int fieldType, int subType, int length, int precision, int scale,
                            int charLength, const QString& charset);
};
