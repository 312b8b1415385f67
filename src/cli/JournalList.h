#pragma once

#include <QList>
#include <QString>

class TIB_Connection;
class TIB_Transaction;

// The merge journals of a folder, newest first: day, operator, new session, rows moved and
// state. A journal left pending (the program stopped between writing it and the commit) is
// settled by looking at the database: the merge was committed when its new session is there
// (the journal is then marked done), and was not when it is not, or when the journal was cut
// before its end (which is written before the commit).
class JournalList {
public:
    struct Entry {
        QString path;
        QString created;
        QString date; // yyyy-MM-dd
        qint64 operador = 0;
        qint64 newTerminal = 0, newSession = 0;
        qint64 rows = 0;
        QString state;  // "feita", "desfeita", "pendente", "não gravada", "inválido"
        QString detail; // why a journal is invalid, or how a pending one was settled
    };
    QString folder;
    QList<Entry> entries;

    static JournalList Read(const QString& folder, TIB_Connection& connection,
                            TIB_Transaction& transaction);
    QString Text() const;
    QString Json() const;
};
