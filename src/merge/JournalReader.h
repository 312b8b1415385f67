#pragma once

#include "merge/JournalValue.h"

#include <QDate>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QIODevice;

// Reads a merge journal as MergeJournal writes it: one JSON object, one member or one element
// per line, so that a journal of a million rows is read a line at a time.
//
//   {"estado": "feita"   ,                         the state, at a fixed place (JournalFile)
//    "formato": "vostralo-diario-1", "programa", "criado", "servidor", "banco", "data",
//    "operador", "trocoinicial",
//    "tabelas": [ {SESSAOCAIXA and its columns [name, type]},
//                 {each session table, its identity's columns [name, type], ...} ],
//    "sessoes": [ [the old session's values, one per SESSAOCAIXA column], ... ],
//    "linhas": [ ["VENDAS", old terminal, old session, [identity values]], ... ],
//    "sessao_nova": {"terminal", "idsessao", "linha": [values]},
//    "resumo": {"VENDAS": {"linhas", "soma", "ja_estavam", "soma_ja_estavam"}, ...},
//    "fim": true}
//
// A journal is input like any other: anything off (not JSON, another layout, cut short, rows
// that do not add up to the summary, a value of the wrong kind) is refused with a message, and
// nothing in it is trusted before the whole file has been read once (Check).
class JournalReader {
public:
    struct Table {
        QString name;
        QStringList columns;
        QStringList types;
        bool holdsSession = false;
    };
    struct Tally {
        qint64 rows = 0;
        qint64 hash = 0;
        qint64 alreadyThere = 0;
        qint64 alreadyThereHash = 0;
    };
    struct Row {
        int table = -1; // index into tables (the session tables, SESSAOCAIXA excluded)
        qint64 terminal = 0;
        qint64 session = 0;
        QList<JournalValue> values;
    };

    // The header (everything before the rows).
    QString state; // "pendente", "feita", "desfeita"
    QString program, created, server, database;
    QDate date;
    qint64 operador = 0;
    QString openingChange;
    Table sessionTable; // SESSAOCAIXA
    QList<Table> tables;
    QList<QList<JournalValue>> sessions;
    QList<QPair<qint64, qint64>> sessionKeys;
    // The trailer, known once the rows have been read.
    qint64 newTerminal = 0, newSession = 0;
    QList<JournalValue> newRow;
    QMap<QString, Tally> summary;
    // Rows per table and old session, counted while reading.
    QMap<QString, QMap<QPair<qint64, qint64>, qint64>> counted;

    // Reads the header; false with Error() when the journal is refused.
    bool Open(QIODevice* device);
    // The next row; false at the end of the rows (the trailer is then read and checked: see
    // AtEnd) or when the journal is refused (Error() not empty).
    bool NextRow(Row* row);
    bool AtEnd() const { return atEnd_; }
    const QString& Error() const { return error_; }

    // Reads the whole journal once: header, rows (counted), trailer. False with the error.
    bool ReadAll(QIODevice* device);
    // The same for a file.
    static bool ReadFile(const QString& path, JournalReader* reader);

    // The longest line a journal may hold.
    static constexpr qint64 kMaxLine = 64 * 1024 * 1024;

private:
    bool Fail(const QString& why);
    bool ReadLine(QByteArray* line);
    bool Member(const char* name, QJsonValue* value);
    bool ReadTrailer();
    bool FastRow(const QByteArray& line, Row* row);

    QIODevice* device_ = nullptr;
    QString error_;
    bool inRows_ = false;
    bool firstRow_ = true;
    bool atEnd_ = false;
    qint64 lineNumber_ = 0;
    QByteArray pending_;
    QString fastText_;
};
