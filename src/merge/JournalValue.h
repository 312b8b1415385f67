#pragma once

#include <QString>
#include <QVariant>

class TIB_Param;

// One value of the shop database as the merge journal carries it: the column's type as the
// server declares it ("INTEGER", "NUMERIC(15,2)", "TIMESTAMP", "VARCHAR(60) CHARACTER SET
// ISO8859_1") and the value's exact text as the server itself writes it (CAST to VARCHAR), never
// a floating-point number; or NULL. Values go back to the server only as bound parameters that
// the server casts to the column's type.
struct JournalValue {
    QString text;
    bool isNull = true;

    static JournalValue Null() { return JournalValue(); }
    static JournalValue Of(const QString& text) { return JournalValue{text, false}; }
    bool operator==(const JournalValue& other) const {
        return isNull == other.isNull && (isNull || text == other.text);
    }

    // The longest text a value may have (in characters); a longer one cannot be journaled.
    static constexpr int kMaxText = 8000;

    // The longest text of a value of the type: the declared length of a character type, the
    // whole kMaxText for a blob, and a short bound for numbers, dates, times and the like.
    static int TextLength(const QString& type);
    // The select expression that reads a column (a quoted name) of the type as its exact text.
    static QString ReadExpression(const QString& quotedColumn, const QString& type);
    // The value read through ReadExpression.
    static JournalValue FromServer(const QVariant& read);
    // The expression that turns the named placeholder (":P3") back into the type.
    static QString ParamExpression(const QString& placeholder, const QString& type);
    // The type of a block's input that carries a value of the type as text (the text type
    // ReadExpression reads it as); the block turns it into the type with CAST.
    static QString InputType(const QString& type);
    // Binds the value to the placeholder's parameter.
    void ToParam(TIB_Param& param) const;
};
