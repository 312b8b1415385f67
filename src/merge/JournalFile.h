#pragma once

#include <QByteArray>
#include <QString>

// The file of one merge journal, written once from start to end through a buffer, then synced
// to disk together with its folder. The journal's first line holds its state at a fixed place
// ("{"estado": "pendente",") so that it can be changed later without rewriting the file.
// Every failure throws JournalError.
class JournalFile {
public:
    enum class State { Pending, Done, Undone };

    JournalFile() = default;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    ~JournalFile(); // closes (an unfinished file stays where it is; see Remove)

    // The folder, made when missing (readable by its owner only); the file, new, readable by
    // its owner only, named from the stem ("2026-12-11_operador-1_20261213T090000123") with a
    // number added when one of that name exists.
    void Create(const QString& folder, const QString& stem);
    const QString& Path() const { return path_; }

    void Write(const QByteArray& bytes);
    void Write(const QString& text) { Write(text.toUtf8()); }
    // Writes what the buffer holds, syncs the file and its folder.
    void Sync();
    void Close();
    // Removes the file (a journal of a merge that was not committed).
    void Remove();

    // The first line of a journal in a state.
    static QByteArray FirstLine(State state);
    static QString StateName(State state); // "pendente", "feita", "desfeita"
    // Changes the state of the journal at the path, synced to disk.
    static void SetState(const QString& path, State state);

    // Makes the folder (and its parents) when missing; the folder itself readable by its owner
    // only.
    static void MakeFolder(const QString& folder);
    // $XDG_STATE_HOME/vostralo/unificacoes, else ~/.local/state/vostralo/unificacoes.
    static QString DefaultFolder();

private:
    void Flush();

    QString path_;
    int fd_ = -1;
    QByteArray buffer_;
};
