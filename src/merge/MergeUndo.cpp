/*
 * Takes a committed merge back from its journal inside one transaction. Run reads the journal and
 * starts the transaction. Apply checks that the database, its tables and column types, the merged
 * session and the moved rows are still what the journal describes. It then sends every row back
 * under its old session through one UndoBatch per table, deletes the merged session and reinserts
 * the old SESSAOCAIXA rows. Any refusal throws JournalError and Run rolls back; a simulation does
 * all the same work and rolls back too. FindByNewSession and FindMergeOf search a journal folder.
 */
#include "merge/MergeUndo.h"

#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/JournalError.h"
#include "merge/JournalFile.h"
#include "merge/JournalReader.h"
#include "merge/RowIdentity.h"
#include "merge/ShopContract.h"
#include "merge/UndoBatch.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Text form of a session key for messages and for Result::restored; terminal 3, session 12 gives
// "3/12".
QString key(qint64 terminal, qint64 session) {
    return QStringLiteral("%1/%2").arg(terminal).arg(session);
}

// A null value shows as the word nulo, any other value as its text in single quotes, so an empty
// string stays visible.
QString shown(const JournalValue& v) {
    return v.isNull ? QStringLiteral("nulo") : QLatin1Char('\'') + v.text + QLatin1Char('\'');
}

// The journal's description of a table as an identity: the hash over it is then the one the
// merge worked out.
RowIdentity fromJournal(const JournalReader::Table& t) {
    // Columns and types are paired by index. The identity is set to every journal column, matching
    // the check in Apply that the table's current identity equals the journal's column list.
    RowIdentity r;
    r.table = t.name;
    for (int i = 0; i < t.columns.size(); ++i)
        r.columns.append(RowIdentity::Column{t.columns[i], t.types[i]});
    r.identity = t.columns;
    return r;
}

// One table as the undo writes to it.
struct Target {
    RowIdentity journal; // the identity as the journal has it
    QList<int> find;     // indexes of the find columns among the journal's values
    bool perRow = false; // rows told apart by value only: one row at a time
    bool keyed = false;  // a primary key of one integer column besides the session
};

} // namespace

// Only stores the references and the folder; Run starts and ends the transaction itself.
MergeUndo::MergeUndo(TIB_Connection& connection, TIB_Transaction& transaction, QString folder)
    : connection_(connection), transaction_(transaction), folder_(std::move(folder)) {}

// Files are tried in reverse name order and the first journal whose new terminal and session match
// wins. Files that fail to read are skipped. Returns an empty string when none matches.
QString MergeUndo::FindByNewSession(const QString& folder, qint64 terminal, qint64 session) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files,
                                                     QDir::Name | QDir::Reversed);
    for (const QString& name : files) {
        JournalReader r;
        const QString path = QDir(folder).filePath(name);
        if (JournalReader::ReadFile(path, &r) && r.newTerminal == terminal &&
            r.newSession == session)
            return path;
    }
    return QString();
}

// Returns a journal, other than except, that took the given session in as one of its old sessions
// and is not in the "desfeita" state. Apply uses it to tell whether the merged session was merged
// again by a later merge. Only the header is opened, not the whole file.
QString MergeUndo::FindMergeOf(const QString& folder, qint64 terminal, qint64 session,
                               const QString& except) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files,
                                                     QDir::Name | QDir::Reversed);
    for (const QString& name : files) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).canonicalFilePath() == QFileInfo(except).canonicalFilePath())
            continue;
        QFile file(path);
        JournalReader r;
        // The header is enough: the sessions a merge took in come before its rows.
        if (file.open(QIODevice::ReadOnly) && r.Open(&file) &&
            r.sessionKeys.contains({terminal, session}) && r.state != QLatin1String("desfeita"))
            return path;
    }
    return QString();
}

// The journal is read and its state checked before the transaction starts, so a bad or already
// undone journal touches nothing.
MergeUndo::Result MergeUndo::Run(const QString& path, bool simulate) {
    JournalReader journal;
    if (!JournalReader::ReadFile(path, &journal))
        throw JournalError(QStringLiteral("Nada foi alterado: %1.").arg(journal.Error()));
    if (journal.state == QLatin1String("desfeita"))
        throw JournalError(
            QStringLiteral("A unificação deste diário já foi desfeita. Nada foi alterado."));

    transaction_.StartTransaction();
    Result result;
    try {
        result = Apply(path, journal, simulate);
    } catch (...) {
        try {
            // A failing rollback is swallowed so that the original error, not the rollback's,
            // leaves Run.
            transaction_.Rollback();
        } catch (...) {
        }
        throw;
    }
    // Apply has already done every write and check; rolling back here reports the same Result with
    // nothing kept.
    if (simulate) {
        transaction_.Rollback();
        return result;
    }
    if (beforeCommit)
        beforeCommit();
    transaction_.Commit();
    // The commit cannot be taken back at this point, so a failure to mark the file is reported as
    // an undo that did happen.
    try {
        JournalFile::SetState(path, JournalFile::State::Undone);
    } catch (const JournalError& e) {
        throw JournalError(QStringLiteral("A unificação foi desfeita, mas o diário não pôde ser "
                                          "marcado como desfeito: %1")
                               .arg(e.Message()));
    }
    return result;
}

// Steps in order: database identity, table and column shapes, the merged session's row, absence of
// the old sessions, the rows under the merged session, then moving the rows back, checking the
// moved counts, and replacing the merged session with the old ones. Every check comes before any
// write that depends on it.
MergeUndo::Result MergeUndo::Apply(const QString& path, const JournalReader& journal,
                                   bool simulate) {
    Q_UNUSED(simulate);
    // Each query is owned by a unique_ptr and bound to the undo's own transaction, so later reads
    // see the rows this undo has already moved.
    const auto query = [this](const QString& sql) {
        auto q = std::make_unique<TIB_Query>();
        q->SetIB_Connection(&connection_);
        q->SetIB_Transaction(&transaction_);
        q->SetSQL(sql);
        return q;
    };
    // Always throws; "nothing was changed" holds because Run rolls the transaction back on any
    // exception.
    const auto refuse = [](const QString& why) {
        throw JournalError(why + QStringLiteral(" Nada foi alterado."));
    };
    const qint64 newT = journal.newTerminal, newS = journal.newSession;
    // The rows of a table under each old session: one grouped select per hundred sessions.
    const auto countsByOldSession = [&](const QString& table) {
        QMap<QPair<qint64, qint64>, qint64> counts;
        const auto& keys = journal.sessionKeys;
        for (qsizetype from = 0; from < keys.size(); from += 100) {
            const qsizetype n = std::min<qsizetype>(100, keys.size() - from);
            QStringList any;
            for (qsizetype i = 0; i < n; ++i)
                any << QStringLiteral("(TERMINAL = :T%1 AND IDSESSAO = :S%1)").arg(i);
            auto c = query(QStringLiteral("SELECT TERMINAL, IDSESSAO, COUNT(*) FROM %1 WHERE %2 "
                                          "GROUP BY TERMINAL, IDSESSAO")
                               .arg(RowIdentity::Quoted(table), any.join(QStringLiteral(" OR "))));
            for (qsizetype i = 0; i < n; ++i) {
                c->ParamByName(QStringLiteral("T%1").arg(i)).SetAsInteger(keys[from + i].first);
                c->ParamByName(QStringLiteral("S%1").arg(i)).SetAsInteger(keys[from + i].second);
            }
            c->Open();
            c->FetchAll();
            for (int r = 0; r < c->FetchedRows(); ++r)
                counts[{c->Value(r, 0).toLongLong(), c->Value(r, 1).toLongLong()}] =
                    c->Value(r, 2).toLongLong();
            c->Close();
        }
        return counts;
    };

    const QString merged = key(newT, newS);

    // The journal's database.
    {
        // The database path the server reports must equal the one stored in the journal; a journal
        // written against another database is refused before anything else is read.
        auto db = query(ShopContract::DatabasePathStatement());
        db->Open();
        const QString here = db->Value(0, 0).toString();
        db->Close();
        if (here != journal.database)
            refuse(QStringLiteral("O diário é do banco %1, não deste (%2).")
                       .arg(journal.database, here));
    }

    // The tables and columns, as the database has them now.
    const RowIdentity sessionNow =
        RowIdentity::Read(connection_, transaction_, QStringLiteral("SESSAOCAIXA"));
    // Only the SESSAOCAIXA columns the journal lists are compared, so the reinserted rows bind
    // with the journal's types. A type differing from the journal's refuses.
    for (int i = 0; i < journal.sessionTable.columns.size(); ++i) {
        const QString& c = journal.sessionTable.columns[i];
        if (sessionNow.TypeOf(c) != journal.sessionTable.types[i])
            refuse(QStringLiteral("A coluna %1 de SESSAOCAIXA não é mais %2 como no diário.")
                       .arg(c, journal.sessionTable.types[i]));
    }
    std::vector<Target> targets;
    // Each journaled table must still exist, keep every journaled column type, keep the same row
    // identity and still have TERMINAL and IDSESSAO, since every later statement filters on those
    // two.
    for (const JournalReader::Table& t : journal.tables) {
        const RowIdentity now = RowIdentity::Read(connection_, transaction_, t.name);
        if (!now.Exists())
            refuse(QStringLiteral("A tabela %1 não existe neste banco.").arg(t.name));
        for (int i = 0; i < t.columns.size(); ++i)
            if (now.TypeOf(t.columns[i]) != t.types[i])
                refuse(QStringLiteral("A coluna %1 de %2 não é mais %3 como no diário.")
                           .arg(t.columns[i], t.name, t.types[i]));
        if (now.identity != t.columns)
            refuse(QStringLiteral("A identidade das linhas de %1 mudou desde a unificação (%2).")
                       .arg(t.name, now.KindText()));
        if (now.TypeOf(QStringLiteral("TERMINAL")).isEmpty() ||
            now.TypeOf(QStringLiteral("IDSESSAO")).isEmpty())
            refuse(QStringLiteral("A tabela %1 não tem TERMINAL e IDSESSAO.").arg(t.name));
        Target target;
        target.journal = fromJournal(t);
        // The positions, in journal column order, of the columns FindColumns names; they pick the
        // key values out of each journal row.
        for (int i = 0; i < t.columns.size(); ++i)
            if (target.journal.FindColumns().contains(t.columns[i]))
                target.find << i;
        target.perRow = now.kind == RowIdentity::Kind::AllColumns || target.find.isEmpty();
        // Keyed only for a primary key whose single find column is SMALLINT, INTEGER or BIGINT; a
        // one-column VARCHAR key stays unkeyed.
        target.keyed = now.kind == RowIdentity::Kind::PrimaryKey && target.find.size() == 1 &&
                       QStringList({QStringLiteral("SMALLINT"), QStringLiteral("INTEGER"),
                                    QStringLiteral("BIGINT")})
                           .contains(t.types[target.find[0]]);
        targets.push_back(std::move(target));
    }

    // The merged session, as the merge left it.
    QStringList reads;
    // Columns are read through ReadExpression for their journaled type, so FromServer yields
    // values in the same form the journal stored them.
    for (int c = 0; c < journal.sessionTable.columns.size(); ++c)
        reads << JournalValue::ReadExpression(RowIdentity::Quoted(journal.sessionTable.columns[c]),
                                              journal.sessionTable.types[c]);
    // Also reused below to reread each restored old session.
    const QString readSession =
        QStringLiteral("SELECT %1 FROM SESSAOCAIXA WHERE TERMINAL = :T AND IDSESSAO = :S")
            .arg(reads.join(QStringLiteral(", ")));
    {
        auto s = query(readSession);
        s->ParamByName(QStringLiteral("T")).SetAsInteger(newT);
        s->ParamByName(QStringLiteral("S")).SetAsInteger(newS);
        s->Open();
        // No merged session: first a later merge that took it in is looked for; otherwise a
        // pending journal means the merge was never applied; otherwise the session is simply gone.
        // Each case refuses with its own message.
        if (!s->HasCurrentRow()) {
            s->Close();
            const QString later = FindMergeOf(folder_, newT, newS, path);
            if (!later.isEmpty())
                refuse(QStringLiteral("A sessão %1 foi unificada de novo depois, pelo diário %2: "
                                      "desfaça essa unificação primeiro.")
                           .arg(merged, later));
            if (journal.state == QLatin1String("pendente"))
                refuse(QStringLiteral("A sessão %1 não existe: a unificação deste diário não "
                                      "chegou a ser gravada no banco.")
                           .arg(merged));
            refuse(QStringLiteral("A sessão %1 não existe mais.").arg(merged));
        }
        // Every column must equal the journal's new row; any edit to the merged session since the
        // merge refuses.
        for (int c = 0; c < journal.sessionTable.columns.size(); ++c) {
            const JournalValue now = JournalValue::FromServer(s->Value(0, c));
            if (!(now == journal.newRow[c]))
                refuse(QStringLiteral("A sessão %1 mudou depois da unificação: %2 era %3, agora "
                                      "é %4.")
                           .arg(merged, journal.sessionTable.columns[c], shown(journal.newRow[c]),
                                shown(now)));
        }
        s->Close();
    }

    // None of the old sessions is there again.
    {
        // One count query reused for every old key; an old session present again would clash with
        // the reinsert at the end.
        auto s = query(QStringLiteral(
            "SELECT COUNT(*) FROM SESSAOCAIXA WHERE TERMINAL = :T AND IDSESSAO = :S"));
        for (const auto& [t, id] : journal.sessionKeys) {
            s->ParamByName(QStringLiteral("T")).SetAsInteger(t);
            s->ParamByName(QStringLiteral("S")).SetAsInteger(id);
            s->Open();
            const qint64 n = s->Value(0, 0).toLongLong();
            s->Close();
            if (n != 0)
                refuse(
                    QStringLiteral("A sessão %1 existe de novo em SESSAOCAIXA.").arg(key(t, id)));
        }
    }

    // Exactly the journaled rows under the merged session (and those that were already there),
    // none under an old session.
    for (const Target& target : std::as_const(targets)) {
        // The merged session must hold the moved rows plus those already there. For example, 40
        // moved and 2 already there expect 42: 43 means rows were added after the merge and 41
        // means some left. An equal count with a different hash sum means rows were changed or
        // swapped.
        const QString& table = target.journal.table;
        const JournalReader::Tally tally = journal.summary.value(table);
        auto c = query(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(%1), 0) FROM %2 "
                                      "WHERE TERMINAL = :T AND IDSESSAO = :S")
                           .arg(target.journal.HashExpression(), RowIdentity::Quoted(table)));
        c->ParamByName(QStringLiteral("T")).SetAsInteger(newT);
        c->ParamByName(QStringLiteral("S")).SetAsInteger(newS);
        c->Open();
        const qint64 rows = c->Value(0, 0).toLongLong();
        const qint64 hash = c->Value(0, 1).toLongLong();
        c->Close();
        const qint64 expected = tally.rows + tally.alreadyThere;
        if (rows > expected)
            refuse(QStringLiteral("%1 tem %2 linhas na sessão %3 e o diário só conhece %4: linhas "
                                  "foram lançadas nela depois da unificação.")
                       .arg(table)
                       .arg(rows)
                       .arg(merged)
                       .arg(expected));
        if (rows < expected)
            refuse(QStringLiteral("%1 tem %2 linhas na sessão %3 e o diário, %4: linhas saíram "
                                  "dela depois da unificação.")
                       .arg(table)
                       .arg(rows)
                       .arg(merged)
                       .arg(expected));
        if (hash != tally.hash + tally.alreadyThereHash)
            refuse(QStringLiteral("As linhas de %1 na sessão %2 não são as do diário (foram "
                                  "alteradas ou trocadas depois da unificação).")
                       .arg(table, merged));
        // Any row under an old session is unknown to the journal; moving rows back would mix them
        // with it, so it refuses.
        const auto old = countsByOldSession(table);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            if (it.value() != 0)
                refuse(QStringLiteral("%1 tem %2 linhas na sessão antiga %3, que o diário não "
                                      "conhece.")
                           .arg(table)
                           .arg(it.value())
                           .arg(key(it.key().first, it.key().second)));
    }

    // Every row back under its old session, many in one round trip (UndoBatch).
    Result result;
    result.newTerminal = newT;
    result.newSession = newS;
    // The rows are read in a second pass over the file, one at a time. A file that changed since
    // the first read fails to open or to parse.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("O diário %1 não pôde ser lido de novo.").arg(path));
    JournalReader rows;
    if (!rows.Open(&file))
        refuse(QStringLiteral("O diário mudou durante a operação: %1.").arg(rows.Error()));

    // Batches share their index with the journal's tables, since row.table indexes both. The key
    // mode is offered only to keyed tables with no rows already under the merged session.
    std::vector<std::unique_ptr<UndoBatch>> batches;
    for (int i = 0; i < int(targets.size()); ++i) {
        const Target& t = targets[i];
        batches.push_back(std::make_unique<UndoBatch>(
            connection_, transaction_, t.journal, t.find, t.perRow,
            t.keyed && journal.summary.value(t.journal.table).alreadyThere == 0, newT, newS));
    }
    JournalReader::Row row;
    while (rows.NextRow(&row)) {
        UndoBatch& batch = *batches[row.table];
        // In key mode only the single find value is used; it must be a non-null integer, else the
        // journal is refused.
        if (batch.ByRange()) {
            const JournalValue& v = row.values[targets[row.table].find[0]];
            bool ok = false;
            const qint64 key = v.text.toLongLong(&ok);
            if (v.isNull || !ok)
                refuse(QStringLiteral("O diário tem uma chave inválida em %1.")
                           .arg(targets[row.table].journal.table));
            batch.AddKey(row.terminal, row.session, key);
        } else {
            batch.AddRow(row.terminal, row.session, row.values);
        }
        ++result.rows;
    }
    // NextRow stopping before the end means a read error or a file changed mid-read, not a
    // finished journal.
    if (!rows.AtEnd())
        refuse(QStringLiteral("O diário mudou durante a operação: %1.").arg(rows.Error()));
    file.close();
    // Every batch is finished before the checks below, which read what the batches moved.
    for (const auto& batch : batches)
        batch->Finish();

    // Each old session got back exactly its rows (as the server counted what each UPDATE
    // moved), and the merged session kept only those that were there before the merge.
    for (int i = 0; i < int(targets.size()); ++i) {
        // After the move, the merged session must keep exactly the rows that were already there
        // before the merge. Each old session must have received, per the batch's Moved counts,
        // exactly the journal's per-session count. A mismatch arises when rows cannot be told
        // apart.
        const QString& table = targets[i].journal.table;
        auto c =
            query(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE TERMINAL = :T AND IDSESSAO = :S")
                      .arg(RowIdentity::Quoted(table)));
        c->ParamByName(QStringLiteral("T")).SetAsInteger(newT);
        c->ParamByName(QStringLiteral("S")).SetAsInteger(newS);
        c->Open();
        const qint64 left = c->Value(0, 0).toLongLong();
        c->Close();
        if (left != journal.summary.value(table).alreadyThere)
            refuse(QStringLiteral("%1: %2 linhas ficariam na sessão %3 (as linhas não se "
                                  "distinguem umas das outras).")
                       .arg(table)
                       .arg(left)
                       .arg(merged));
        for (const auto& [t, id] : journal.sessionKeys) {
            const qint64 n = batches[i]->Moved().value({t, id});
            const qint64 expected = journal.counted.value(table).value({t, id});
            if (n != expected)
                refuse(QStringLiteral("%1: a sessão %2 receberia %3 linhas em vez de %4 (as "
                                      "linhas não se distinguem umas das outras).")
                           .arg(table, key(t, id))
                           .arg(n)
                           .arg(expected));
        }
    }

    // The merged session goes, the old sessions come back exactly.
    {
        // The merged session is deleted before the old sessions are reinserted.
        auto d =
            query(QStringLiteral("DELETE FROM SESSAOCAIXA WHERE TERMINAL = :T AND IDSESSAO = :S"));
        d->ParamByName(QStringLiteral("T")).SetAsInteger(newT);
        d->ParamByName(QStringLiteral("S")).SetAsInteger(newS);
        d->ExecSQL();
    }
    // One insert with parameters :P0, :P1 and so on, each wrapped by ParamExpression for its
    // column type, reused for every session.
    QStringList names, values;
    for (int c = 0; c < journal.sessionTable.columns.size(); ++c) {
        names << RowIdentity::Quoted(journal.sessionTable.columns[c]);
        values << JournalValue::ParamExpression(QStringLiteral(":P%1").arg(c),
                                                journal.sessionTable.types[c]);
    }
    auto insert =
        query(QStringLiteral("INSERT INTO SESSAOCAIXA (%1) VALUES (%2)")
                  .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    auto reread = query(readSession);
    // sessions[s] and sessionKeys[s] are parallel lists. Each old row is inserted, then reread and
    // compared column by column, so a database trigger that alters it refuses the whole undo.
    for (int s = 0; s < journal.sessions.size(); ++s) {
        const QList<JournalValue>& session = journal.sessions[s];
        insert->BeginUpdate();
        for (int c = 0; c < session.size(); ++c)
            session[c].ToParam(insert->ParamByName(QStringLiteral("P%1").arg(c)));
        insert->EndUpdate();
        insert->ExecSQL();
        const auto& [t, id] = journal.sessionKeys[s];
        reread->ParamByName(QStringLiteral("T")).SetAsInteger(t);
        reread->ParamByName(QStringLiteral("S")).SetAsInteger(id);
        reread->Open();
        for (int c = 0; c < session.size(); ++c) {
            const JournalValue now = JournalValue::FromServer(reread->Value(0, c));
            if (!reread->HasCurrentRow() || !(now == session[c]))
                refuse(QStringLiteral("A sessão %1 não voltaria como era: %2 seria %3 em vez de "
                                      "%4 (um gatilho do banco a altera?).")
                           .arg(key(t, id), journal.sessionTable.columns[c], shown(now),
                                shown(session[c])));
        }
        reread->Close();
        result.restored << key(t, id);
    }
    // The number of old sessions reinserted, equal to the journal's session count when no refusal
    // was raised.
    result.sessions = static_cast<int>(journal.sessions.size());
    return result;
}
