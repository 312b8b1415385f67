/*
 * Moves journaled rows of one table from the merged session back to their old sessions in batched
 * EXECUTE BLOCK statements. AddRow queues a slot per row, while AddKey only gathers keys, which
 * Finish sorts into runs before queuing them as range slots. Add sends a block each time the queue
 * reaches the largest block size, and Finish sends the remainder. Flush picks the smallest
 * prepared size that holds the queue, prepares each size's query once, binds parameters in the
 * order the text declares them, and compares the block's counts with the journal before adding to
 * the per-session totals or throwing JournalError.
 */
#include "merge/UndoBatch.h"

#include "firebird/TIB_Query.h"
#include "merge/JournalError.h"

#include <algorithm>

namespace {

// What a block's text and its parameters may take each (every server takes 64 KiB).
constexpr qsizetype kBudget = 48 * 1024;
// UPDATEs in one block: each names its table twice, and a statement may name 255.
constexpr int kMostSlots = 50;

QString sessionText(qint64 terminal, qint64 session) {
    return QStringLiteral("%1/%2").arg(terminal).arg(session);
}

} // namespace

UndoBatch::UndoBatch(TIB_Connection& connection, TIB_Transaction& transaction, RowIdentity journal,
                     QList<int> find, bool perRow, bool byRange, qint64 newTerminal,
                     qint64 newSession)
    : connection_(connection), transaction_(transaction), journal_(std::move(journal)),
      find_(std::move(find)), perRow_(perRow), byRange_(byRange), newTerminal_(newTerminal),
      newSession_(newSession) {
    // Per-slot parameter bytes: 8 each for OT, OS and K, plus 8 each for A and B by range, or four
    // times each find column's text length plus 8 by row.
    qsizetype bytes = 3 * 8;
    if (byRange_)
        bytes += 2 * 8;
    else
        for (const int c : std::as_const(find_))
            bytes += 4 * JournalValue::TextLength(journal_.columns[c].type) + 8;
    // The text of one UPDATE numbered 49 (two-digit names, as the widest slot) is doubled as its
    // byte estimate.
    const qsizetype text = UpdateText(kMostSlots - 1).size() * 2;
    // The slots per block are whichever limit binds first, kept between 1 and 50: for example, an
    // 800-byte UPDATE text gives 49152 / 800 = 61, which is clamped to 50.
    const int most = static_cast<int>(
        std::clamp<qsizetype>(std::min(kBudget / text, kBudget / bytes), 1, kMostSlots));
    // Largest first: most = 50 gives {50, 10}, most = 30 gives {30, 10}, and most = 7 gives {7}
    // alone, because 10 is added only when it is smaller than most.
    for (const int n : {kMostSlots, 10})
        if (n < most || sizes_.isEmpty())
            sizes_ << std::min(n, most);
}

UndoBatch::~UndoBatch() = default;

QString UndoBatch::UpdateText(int slot) const {
    const QString n = QString::number(slot);
    // When the identity holds the session key, the session columns are compared directly;
    // otherwise "+ 0" makes them expressions, so an index on them is not used and the lookup goes
    // through the identity's other columns.
    QString where = journal_.IdentityHoldsSessionKey()
                        ? QStringLiteral("TERMINAL = :NT AND IDSESSAO = :NS")
                        : QStringLiteral("TERMINAL + 0 = :NT AND IDSESSAO + 0 = :NS");
    if (byRange_) {
        where += QStringLiteral(" AND %1 BETWEEN :A%2 AND :B%2")
                     .arg(RowIdentity::Quoted(journal_.columns[find_[0]].name), n);
    } else {
        for (int j = 0; j < find_.size(); ++j) {
            const RowIdentity::Column& c = journal_.columns[find_[j]];
            where += QStringLiteral(" AND %1 IS NOT DISTINCT FROM CAST(:P%2_%3 AS %4)")
                         .arg(RowIdentity::Quoted(c.name), n)
                         .arg(j)
                         .arg(c.type);
        }
    }
    // A negative K skips the slot. ROW_COUNT is what the UPDATE just changed; BAD counts the
    // UPDATEs whose count differs from K, and under perRow ROWS 1 caps each UPDATE at one row.
    return QStringLiteral("  IF (K%1 >= 0) THEN\n"
                          "  BEGIN\n"
                          "    UPDATE %2 SET TERMINAL = :OT%1, IDSESSAO = :OS%1 WHERE %3%4;\n"
                          "    C = ROW_COUNT;\n"
                          "    N = N + C;\n"
                          "    IF (C <> K%1) THEN BAD = BAD + 1;\n"
                          "  END\n")
        .arg(n, RowIdentity::Quoted(journal_.table), where,
             perRow_ ? QStringLiteral(" ROWS 1") : QString());
}

QString UndoBatch::BlockText(int count) const {
    // NT and NS are shared by every slot. The names declared here must match the order in which
    // Flush looks up and binds the parameters.
    QStringList inputs{QStringLiteral("NT INTEGER = :NT"), QStringLiteral("NS INTEGER = :NS")};
    QString body;
    for (int i = 0; i < count; ++i) {
        inputs << QStringLiteral("OT%1 INTEGER = :OT%1").arg(i)
               << QStringLiteral("OS%1 INTEGER = :OS%1").arg(i)
               << QStringLiteral("K%1 INTEGER = :K%1").arg(i);
        if (byRange_) {
            const QString& type = journal_.columns[find_[0]].type;
            inputs << QStringLiteral("A%1 %2 = :A%1").arg(i).arg(type)
                   << QStringLiteral("B%1 %2 = :B%1").arg(i).arg(type);
        } else {
            for (int j = 0; j < find_.size(); ++j)
                inputs << QStringLiteral("P%1_%2 %3 = :P%1_%2")
                              .arg(i)
                              .arg(j)
                              .arg(JournalValue::InputType(journal_.columns[find_[j]].type));
        }
        body += UpdateText(i);
    }
    // SUSPEND returns the single row of N and BAD that Flush reads.
    return QStringLiteral("EXECUTE BLOCK (%1)\n"
                          "RETURNS (N BIGINT, BAD INTEGER)\n"
                          "AS\n"
                          "DECLARE VARIABLE C INTEGER;\n"
                          "BEGIN\n"
                          "  N = 0;\n"
                          "  BAD = 0;\n"
                          "%2"
                          "  SUSPEND;\n"
                          "END")
        .arg(inputs.join(QStringLiteral(", ")), body);
}

void UndoBatch::AddRow(qint64 terminal, qint64 session, const QList<JournalValue>& values) {
    Slot slot;
    slot.terminal = terminal;
    slot.session = session;
    // Keeps only the find columns, in find_ order, which is the order of P<slot>_0, P<slot>_1 and
    // so on.
    for (const int c : std::as_const(find_))
        slot.values << values[c];
    slot.expected = 1;
    Add(std::move(slot));
}

void UndoBatch::AddKey(qint64 terminal, qint64 session, qint64 key) {
    const QPair<qint64, qint64> s{terminal, session};
    // Each distinct old session is stored once; keys keep only its index into sessions_.
    auto at = sessionIndex_.constFind(s);
    if (at == sessionIndex_.cend()) {
        at = sessionIndex_.insert(s, static_cast<int>(sessions_.size()));
        sessions_ << s;
    }
    keys_.push_back(Key{key, at.value()});
}

void UndoBatch::Add(Slot slot) {
    slots_.append(std::move(slot));
    // Checked against the largest block size, so a full queue is sent as soon as it forms.
    if (slots_.size() >= sizes_.first())
        Flush();
}

void UndoBatch::Finish() {
    if (byRange_) {
        // Runs of consecutive journaled keys (in key order) that belong to one old session.
        std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
            return a.key < b.key || (a.key == b.key && a.session < b.session);
        });
        // Example: keys 1, 2, 3 of session A, 4 of B and 5 of A give the runs 1–3 (3 rows), 4–4 (1
        // row) and 5–5 (1 row). Another session's key ends a run even between keys of one session.
        for (std::size_t i = 0; i < keys_.size();) {
            std::size_t j = i + 1;
            while (j < keys_.size() && keys_[j].session == keys_[i].session)
                ++j;
            Slot slot;
            slot.terminal = sessions_[keys_[i].session].first;
            slot.session = sessions_[keys_[i].session].second;
            slot.low = keys_[i].key;
            slot.high = keys_[j - 1].key;
            slot.expected = static_cast<qint64>(j - i);
            Add(std::move(slot));
            i = j;
        }
        // The keys are no longer needed once queued as slots; shrink_to_fit releases their memory.
        keys_.clear();
        keys_.shrink_to_fit();
    }
    Flush();
}

void UndoBatch::Flush() {
    if (slots_.isEmpty())
        return;
    const int n = static_cast<int>(slots_.size());
    int size = 0;
    // Walks down from the largest size while the next smaller size still holds the queue: with
    // {50, 10}, 7 slots use 10 and 23 slots use 50.
    while (size + 1 < sizes_.size() && sizes_[size + 1] >= n)
        ++size;
    const int count = sizes_[size];
    // operator[] creates an empty entry on first use; the query is then prepared once and reused
    // for every later block of that size.
    Block& block = blocks_[count];
    if (!block.query) {
        block.query = std::make_unique<TIB_Query>();
        block.query->SetIB_Connection(&connection_);
        block.query->SetIB_Transaction(&transaction_);
        block.query->SetSQL(BlockText(count));
        // The parameters in the order they are set below, looked up once.
        const auto param = [&block](const QString& name) {
            block.params.push_back(&block.query->ParamByName(name));
        };
        param(QStringLiteral("NT"));
        param(QStringLiteral("NS"));
        for (int i = 0; i < count; ++i) {
            for (const char* name : {"OT", "OS", "K"})
                param(QLatin1String(name) + QString::number(i));
            if (byRange_) {
                param(QStringLiteral("A%1").arg(i));
                param(QStringLiteral("B%1").arg(i));
            } else {
                for (int j = 0; j < find_.size(); ++j)
                    param(QStringLiteral("P%1_%2").arg(i).arg(j));
            }
        }
    }
    TIB_Query& query = *block.query;
    auto next = block.params.cbegin();
    query.BeginUpdate();
    (*next++)->SetAsInteger(newTerminal_);
    (*next++)->SetAsInteger(newSession_);
    qint64 expected = 0;
    for (int i = 0; i < count; ++i) {
        // Padding slots repeat the last real slot's values so every parameter gets a value of its
        // type; K = -1 makes the block skip them, and they add nothing to expected.
        const Slot& slot = slots_[std::min(i, n - 1)];
        (*next++)->SetAsInteger(slot.terminal);
        (*next++)->SetAsInteger(slot.session);
        // A slot beyond the batch does nothing.
        (*next++)->SetAsInteger(i < n ? slot.expected : -1);
        if (byRange_) {
            (*next++)->SetAsInteger(slot.low);
            (*next++)->SetAsInteger(slot.high);
        } else {
            for (const JournalValue& v : slot.values)
                v.ToParam(**next++);
        }
        if (i < n)
            expected += slot.expected;
    }
    query.EndUpdate();
    query.Open();
    // N is the total rows moved and BAD the number of UPDATEs that missed their own count; both
    // must agree with the journal.
    const qint64 moved = query.Value(0, 0).toLongLong();
    const qint64 bad = query.Value(0, 1).toLongLong();
    query.Close();
    if (bad != 0 || moved != expected) {
        QStringList sessions;
        // Each old session of the failing block is named once in the message.
        for (const Slot& slot : std::as_const(slots_))
            if (!sessions.contains(sessionText(slot.terminal, slot.session)))
                sessions << sessionText(slot.terminal, slot.session);
        throw JournalError(
            QStringLiteral("%1: as linhas da sessão %2 que voltariam para %3 não são as do "
                           "diário (%4 movidas, %5 no diário; foram alteradas depois da "
                           "unificação, ou as linhas não se distinguem umas das outras). Nada "
                           "foi alterado.")
                .arg(journal_.table, sessionText(newTerminal_, newSession_),
                     sessions.join(QStringLiteral(", ")))
                .arg(moved)
                .arg(expected));
    }
    // Totals are added only after a block's counts have matched.
    for (const Slot& slot : std::as_const(slots_))
        moved_[{slot.terminal, slot.session}] += slot.expected;
    slots_.clear();
}
