/*
 * Writes a merge journal with POSIX calls and can later change the state it records. Create makes
 * the private folder, then opens a new file with O_EXCL and mode 0600, so an existing name is
 * never reused. Write collects bytes in a buffer that goes out once 64 KiB accumulate, and Sync
 * writes the rest and fsyncs both the file and its folder. Close ends the descriptor, and Remove
 * ends it and also deletes the file. SetState works by path, overwriting the padded state that
 * FirstLine places at offset 11, and every failure throws JournalError with the system's error
 * text.
 */
#include "merge/JournalFile.h"

#include "merge/JournalError.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Write flushes once the buffer reaches this size, 64 KiB.
constexpr qsizetype kBufferSize = 1 << 16;
constexpr int kStateOffset = 11; // {"estado": "pendente",  : the quoted state starts here

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Puts the verb phrase, the path and the system's text for the error into the user message and
// throws; it never returns.
[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw JournalError(
        QStringLiteral("Não foi possível %1 o diário %2: %3").arg(what, path, systemError(error)));
}

void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("gravar no disco a pasta d"), folder, errno);
    const int synced = ::fsync(fd);
    // errno is saved first because close may change it.
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        fail(QStringLiteral("gravar no disco a pasta d"), folder, error);
}

} // namespace

JournalFile::~JournalFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString JournalFile::DefaultFolder() {
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    // An empty or relative XDG_STATE_HOME is ignored in favour of ~/.local/state.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/vostralo/unificacoes");
}

void JournalFile::MakeFolder(const QString& folder) {
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (!QFileInfo(absolute).isDir()) {
        // Parents as the user's umask has them; the journal folder itself private.
        const QString parent = QFileInfo(absolute).absolutePath();
        if (!QDir().mkpath(parent))
            fail(QStringLiteral("criar a pasta d"), parent, errno ? errno : EACCES);
        // Made with 0700, which the umask can only narrow; EEXIST is accepted, so a folder made
        // meanwhile by another process is no error.
        if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("criar a pasta d"), absolute, errno);
    }
    struct stat st {};
    if (::stat(QFile::encodeName(absolute).constData(), &st) != 0)
        fail(QStringLiteral("abrir a pasta d"), absolute, errno);
    // Group and other permission bits are removed only from a folder this user owns; one owned by
    // someone else is left as found.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() &&
        ::chmod(QFile::encodeName(absolute).constData(), 0700) != 0)
        fail(QStringLiteral("proteger a pasta d"), absolute, errno);
}

void JournalFile::Create(const QString& folder, const QString& stem) {
    // A size limit on files must make a write fail, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    MakeFolder(folder);
    const QString base = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/') + stem;
    // Tries stem.json, then stem-2.json up to stem-999.json; O_EXCL means an existing file is
    // never opened, and any error other than EEXIST ends the search at once.
    for (int n = 1; n < 1000; ++n) {
        const QString path =
            n == 1 ? base + QStringLiteral(".json") : base + QStringLiteral("-%1.json").arg(n);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            buffer_.reserve(kBufferSize);
            return;
        }
        if (errno != EEXIST)
            fail(QStringLiteral("criar"), path, errno);
    }
    throw JournalError(QStringLiteral("Não foi possível criar o diário em %1").arg(folder));
}

void JournalFile::Write(const QByteArray& bytes) {
    // Nothing reaches the file until the buffer holds 64 KiB or Sync runs; one large write is
    // appended whole and flushed in one go.
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize)
        Flush();
}

void JournalFile::Flush() {
    if (fd_ < 0)
        throw JournalError(QStringLiteral("O diário não está aberto"));
    // write may take fewer bytes than asked; the loop moves past what was taken and retries after
    // EINTR until all is written.
    const char* at = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, at, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("gravar"), path_, errno);
        }
        at += written;
        left -= written;
    }
    // Cleared only once everything was written; when a write throws, the buffer keeps its bytes.
    buffer_.clear();
}

void JournalFile::Sync() {
    Flush();
    if (::fsync(fd_) != 0)
        fail(QStringLiteral("gravar no disco"), path_, errno);
    // Syncing the folder makes the new file's entry in it durable, not only the file's contents.
    syncFolder(QFileInfo(path_).absolutePath());
}

void JournalFile::Close() {
    if (fd_ >= 0) {
        const int fd = fd_;
        // fd_ is cleared before close, so after a failing close the destructor does not close the
        // descriptor again.
        fd_ = -1;
        if (::close(fd) != 0)
            fail(QStringLiteral("fechar"), path_, errno);
    }
}

// Errors from close and unlink are not reported, and path_ is kept.
void JournalFile::Remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    if (!path_.isEmpty())
        ::unlink(QFile::encodeName(path_).constData());
}

QString JournalFile::StateName(State state) {
    switch (state) {
    case State::Pending:
        return QStringLiteral("pendente");
    case State::Done:
        return QStringLiteral("feita");
    case State::Undone:
        break;
    }
    // Undone, and any value outside the enum, give "desfeita".
    return QStringLiteral("desfeita");
}

QByteArray JournalFile::FirstLine(State state) {
    // The quoted state takes ten characters whatever the state, padded with blanks after it.
    QByteArray quoted = '"' + StateName(state).toUtf8() + '"';
    quoted = quoted.leftJustified(10, ' ');
    return QByteArray("{\"estado\": ") + quoted + ",\n";
}

void JournalFile::SetState(const QString& path, State state) {
    const QByteArray line = FirstLine(state);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("abrir"), path, errno);
    char head[32] = {};
    // The first 11 bytes, {"estado": with its blank, are the same for every state; a file not
    // starting with them is refused unchanged.
    const ssize_t got = ::pread(fd, head, 11, 0);
    if (got != 11 || std::memcmp(head, line.constData(), 11) != 0) {
        ::close(fd);
        throw JournalError(QStringLiteral("%1 não é um diário de unificação").arg(path));
    }
    // Only the ten bytes of the padded, quoted state at offset 11 are rewritten; the rest of the
    // file stays as it is.
    const QByteArray value = line.mid(kStateOffset, 10);
    const ssize_t put =
        ::pwrite(fd, value.constData(), static_cast<size_t>(value.size()), kStateOffset);
    const int error = errno;
    // A short write is reported as EIO, since errno means something only when pwrite returned -1.
    if (put != value.size()) {
        ::close(fd);
        fail(QStringLiteral("marcar"), path, put < 0 ? error : EIO);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        fail(QStringLiteral("gravar no disco"), path, e);
    }
    ::close(fd);
}
