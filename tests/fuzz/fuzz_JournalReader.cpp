// Fuzz target: the merge journal's reader (JournalReader) on any file bytes.
// Properties:
//  - nothing throws or crashes, and a refusal always says why;
//  - a journal it accepts holds what an undo relies on: a known state, SESSAOCAIXA first with
//    TERMINAL and IDSESSAO, at least one old session with a value per column, a new session row
//    of the same width, a summary for every table whose row count is the number of rows read,
//    and every row under one of the old sessions;
//  - a journal cut anywhere before its last line ends (a program stopped while writing it) is
//    refused.
//
// Input: the journal's bytes.

#include "FuzzInput.h"
#include "merge/JournalReader.h"

#include <QBuffer>

using namespace fuzz;

namespace {

bool Read(const QByteArray& bytes, JournalReader* reader) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return reader->ReadAll(&buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    JournalReader r;
    const bool accepted = Read(bytes, &r);
    if (!accepted) {
        FUZZ_CHECK(!r.Error().isEmpty(), QStringLiteral("refused without a reason"));
        return 0;
    }
    FUZZ_CHECK(r.Error().isEmpty(), r.Error());
    FUZZ_CHECK(r.AtEnd(), QString());
    static const QStringList states{"pendente", "feita", "desfeita"};
    FUZZ_CHECK(states.contains(r.state), r.state);
    FUZZ_CHECK(r.sessionTable.name == QLatin1String("SESSAOCAIXA"), r.sessionTable.name);
    FUZZ_CHECK(r.sessionTable.columns.contains(QStringLiteral("TERMINAL")) &&
                   r.sessionTable.columns.contains(QStringLiteral("IDSESSAO")),
               QString());
    FUZZ_CHECK(!r.sessions.isEmpty() && r.sessions.size() == r.sessionKeys.size(), QString());
    for (const auto& s : std::as_const(r.sessions))
        FUZZ_CHECK(s.size() == r.sessionTable.columns.size(), QString());
    FUZZ_CHECK(r.newRow.size() == r.sessionTable.columns.size(), QString());
    FUZZ_CHECK(!r.tables.isEmpty() && r.summary.size() == r.tables.size(), QString());
    for (const JournalReader::Table& t : std::as_const(r.tables)) {
        FUZZ_CHECK(r.summary.contains(t.name), t.name);
        FUZZ_CHECK(t.columns.size() == t.types.size() && !t.columns.isEmpty(), t.name);
        qint64 rows = 0;
        const auto counted = r.counted.value(t.name);
        for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
            FUZZ_CHECK(r.sessionKeys.contains(it.key()), t.name);
            rows += it.value();
        }
        FUZZ_CHECK(rows == r.summary.value(t.name).rows, t.name);
    }

    // Cut short anywhere before the end of the last line: refused.
    qsizetype last = bytes.size();
    while (last > 0 && QByteArrayView(" \t\r\n\f\v").contains(bytes[last - 1]))
        --last;
    if (last > 0) {
        const qsizetype cut = qsizetype(size * 2654435761u % quint64(last));
        JournalReader shorter;
        FUZZ_CHECK(!Read(bytes.left(cut), &shorter),
                   QStringLiteral("accepted when cut at %1 of %2").arg(cut).arg(bytes.size()));
    }
    return 0;
}
