/*
 * Writes the merge journal file, reading in the merge's own transaction, in steps that Hook chains
 * into MergeRun's callbacks. Record runs before the merge statement executes. It writes the
 * header, the day's whole sessions and each row's identity, and tallies a row count and hash sum
 * per table in moved_. Seal runs before commit. It reads the new session, compares what now sits
 * under its key (less what ahead_ saw there before) with the tally, writes the trailer, syncs and
 * closes. MarkDone rewrites the state of a sealed file, and Discard removes an unsealed one.
 * recorded_, sealed_, sessions_, moved_ and ahead_ carry the state from Record to Seal.
 */
#include "merge/MergeJournal.h"

#include "merge/ShopContract.h"

#include "firebird/IB_Values.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/JournalError.h"
#include "merge/JournalText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#ifndef VOSTRALO_VERSION
// The version text written after the program name when the build defines none.
#define VOSTRALO_VERSION "?"
#endif

namespace {

// QJsonDocument holds only arrays and objects. A scalar is therefore wrapped in a one-element
// array and mid drops the brackets: "abc" becomes ["abc"], then "abc" with its quotes.
QByteArray compact(const QJsonValue& value) {
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // A scalar: wrapped in an array, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue jsonValue(const JournalValue& v) {
    return v.isNull ? QJsonValue(QJsonValue::Null) : QJsonValue(v.text);
}

// Comma-joined CAST-to-text expressions in column order, so value c of a row sits at its first
// value column plus c.
QString readList(const RowIdentity& table, const QStringList& columns) {
    QStringList reads;
    for (const QString& c : columns)
        reads << JournalValue::ReadExpression(RowIdentity::Quoted(c), table.TypeOf(c));
    return reads.join(QStringLiteral(", "));
}

QStringList columnNames(const RowIdentity& table) {
    QStringList names;
    for (const RowIdentity::Column& c : table.columns)
        names << c.name;
    return names;
}

QJsonArray columnsJson(const RowIdentity& table, const QStringList& names) {
    QJsonArray columns;
    for (const QString& name : names)
        columns.append(QJsonArray{name, table.TypeOf(name)});
    return columns;
}

} // namespace

MergeJournal::MergeJournal(TIB_Connection& connection, TIB_Transaction& mergeTransaction,
                           QString folder, QStringList rowTables, QString program)
    : connection_(connection), transaction_(mergeTransaction), folder_(std::move(folder)),
      tables_(std::move(rowTables)), program_(std::move(program)) {}

// The caller owns the query; each use here wraps it in a unique_ptr.
TIB_Query* MergeJournal::NewQuery() {
    auto* query = new TIB_Query();
    query->SetIB_Connection(&connection_);
    query->SetIB_Transaction(&transaction_);
    return query;
}

// The journaled row count summed over every table.
qint64 MergeJournal::MovedRows() const {
    qint64 n = 0;
    for (const Tally& t : moved_)
        n += t.rows;
    return n;
}

// Keeps the callbacks already set and chains onto them. The journal is recorded after any earlier
// beforeExecute, Made runs before any earlier merged, and Seal runs before any earlier
// beforeCommit. A JournalError from Seal therefore stops the run before the other commit work.
// `this` and mergeStatement are captured by reference, so both must outlive the run.
void MergeJournal::Hook(MergeRun::Parts* parts, TIB_Query& mergeStatement) {
    const std::function<void()> beforeExecute = parts->beforeExecute;
    parts->beforeExecute = [this, &mergeStatement, beforeExecute] {
        if (beforeExecute)
            beforeExecute();
        RecordFor(mergeStatement);
    };
    const std::function<void(const MergeCheck::Session&)> merged = parts->merged;
    parts->merged = [this, merged](const MergeCheck::Session& session) {
        Made(session);
        if (merged)
            merged(session);
    };
    const std::function<void()> beforeCommit = parts->beforeCommit;
    parts->beforeCommit = [this, beforeCommit] {
        Seal();
        if (beforeCommit)
            beforeCommit();
    };
}

void MergeJournal::RecordFor(TIB_Query& merge) {
    // Reads the parameters already bound on the merge statement, so the journal describes exactly
    // the day, operator and opening change the statement acts on. A NULL change stays a null
    // QString and is written as JSON null; any other value is turned into text through IB_Values
    // at scale -2.
    const TIB_Param& date = merge.ParamByName(QStringLiteral("DATA"));
    const TIB_Param& op = merge.ParamByName(QStringLiteral("OPERADOR"));
    const TIB_Param& change = merge.ParamByName(QStringLiteral("TROCOINICIAL"));
    const QString changeText =
        change.IsNull()
            ? QString()
            : IB_Values::ScaledToText(IB_Values::CurrencyToScaled(change.IntValue(), -2), -2);
    Record(date.DateValue(), op.IntValue(), changeText);
}

void MergeJournal::Record(const QDate& date, qint64 operador, const QString& openingChange) {
    // A second call throws, so one journal never gets a second header.
    if (recorded_)
        throw JournalError(QStringLiteral("O diário desta unificação já foi escrito"));
    recorded_ = true;

    // What the tables are now, read in the merge's transaction.
    session_ = RowIdentity::Read(connection_, transaction_, QStringLiteral("SESSAOCAIXA"));
    QStringList problems;
    const auto checkTypes = [&problems](const RowIdentity& t) {
        if (!t.Exists())
            problems << QStringLiteral("a tabela %1 não existe").arg(t.table);
        for (const RowIdentity::Column& c : t.columns)
            if (c.type.isEmpty())
                problems << QStringLiteral("a coluna %1 de %2 tem um tipo que o diário não "
                                           "guarda")
                                .arg(c.name, t.table);
    };
    checkTypes(session_);
    for (const QString& table : std::as_const(tables_)) {
        identities_.append(RowIdentity::Read(connection_, transaction_, table));
        checkTypes(identities_.last());
    }
    if (!problems.isEmpty())
        throw JournalError(QStringLiteral("Não foi possível escrever o diário: %1")
                               .arg(problems.join(QStringLiteral("; "))));

    std::unique_ptr<TIB_Query> db(NewQuery());
    db->SetSQL(ShopContract::DatabasePathStatement());
    db->Open();
    // The database path, journaled as "banco".
    const QString database = db->Value(0, 0).toString();
    db->Close();

    // The day's sessions, whole.
    const QStringList sessionColumns = columnNames(session_);
    std::unique_ptr<TIB_Query> sessions(NewQuery());
    sessions->SetSQL(
        QStringLiteral("SELECT TERMINAL, IDSESSAO, %1 FROM SESSAOCAIXA WHERE %2 "
                       "ORDER BY TERMINAL, IDSESSAO")
            .arg(readList(session_, sessionColumns), ShopContract::DayCondition(QString())));
    sessions->ParamByName(QStringLiteral("DATA")).SetAsDate(date);
    sessions->ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(operador);
    sessions->Open();
    sessions->FetchAll();
    // A day with no sessions creates no file. sessions_ stays empty, and Seal then accepts only a
    // merge that made no session.
    if (sessions->FetchedRows() == 0) {
        sessions->Close();
        return; // nothing to merge: no journal
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The name carries the ISO date, the operator and the UTC creation time to the millisecond.
    file_.Create(folder_, QStringLiteral("%1_operador-%2_%3")
                              .arg(date.toString(Qt::ISODate))
                              .arg(operador)
                              .arg(now.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"))));
    path_ = file_.Path();

    // The first line holds the state at a fixed place, starting as pending, so
    // JournalFile::SetState can rewrite it later.
    QByteArray head = JournalFile::FirstLine(JournalFile::State::Pending);
    // Each member takes its own line and ends with a comma, except the last, because the reader
    // takes one member per line.
    const auto member = [&head](const char* name, const QJsonValue& value, bool last = false) {
        head += QByteArray(" \"") + name + "\": " + compact(value) + (last ? "\n" : ",\n");
    };
    member("formato", QStringLiteral("vostralo-diario-1"));
    member("programa", program_ + QStringLiteral(" " VOSTRALO_VERSION));
    member("criado", now.toString(Qt::ISODateWithMs));
    member("servidor", connection_.Server());
    member("banco", database);
    member("data", date.toString(Qt::ISODate));
    // The operator number goes into JSON as a double, which is exact for integers up to 2^53.
    member("operador", QJsonValue(static_cast<double>(operador)));
    member("trocoinicial",
           openingChange.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(openingChange));
    head += " \"tabelas\": [\n";
    head +=
        "  " +
        compact(QJsonObject{{QStringLiteral("tabela"), session_.table},
                            {QStringLiteral("colunas"), columnsJson(session_, sessionColumns)}});
    // SESSAOCAIXA comes first, then each row table in tables_ order; a row's table index on
    // reading counts from after SESSAOCAIXA.
    for (const RowIdentity& t : std::as_const(identities_)) {
        head += "\n ," +
                compact(QJsonObject{{QStringLiteral("tabela"), t.table},
                                    {QStringLiteral("identidade"), t.KindText()},
                                    {QStringLiteral("colunas"), columnsJson(t, t.identity)},
                                    {QStringLiteral("inclui_sessao"), t.IdentityHoldsSessionKey()},
                                    {QStringLiteral("como_achar"), t.HowToFind()}});
    }
    head += "\n ],\n \"sessoes\": [\n";
    for (int r = 0; r < sessions->FetchedRows(); ++r) {
        const qint64 terminal = sessions->Value(r, 0).toLongLong();
        const qint64 id = sessions->Value(r, 1).toLongLong();
        // The header's session keys, checked while rows stream and read again by Seal.
        sessions_.append({terminal, id});
        QJsonArray values;
        for (int c = 0; c < sessionColumns.size(); ++c)
            values.append(jsonValue(JournalValue::FromServer(sessions->Value(r, c + 2))));
        // The first element is led by two spaces and the others by " ,", so every line holds
        // exactly one element.
        head += (r == 0 ? "  " : " ,") + compact(values) + "\n";
    }
    sessions->Close();
    head += " ],\n \"linhas\": [\n";
    // The header ends inside the open "linhas" array, which the row lines then append to.
    file_.Write(head);

    // What is already under the keys the merge may draw (nothing, in a sound database): an undo
    // leaves it where it is.
    std::unique_ptr<TIB_Query> generator(NewQuery());
    generator->SetSQL(ShopContract::GeneratorValue());
    generator->Open();
    // Every id above `above` on the merged terminal is counted with its hash sum, so Seal can
    // subtract what was there before the merge.
    const qint64 above = generator->Value(0, 0).toLongLong() + ShopContract::MergedIdOffset();
    generator->Close();
    for (const RowIdentity& t : std::as_const(identities_)) {
        std::unique_ptr<TIB_Query> ahead(NewQuery());
        ahead->SetSQL(QStringLiteral("SELECT IDSESSAO, COUNT(*), SUM(%1) FROM %2\n"
                                     "WHERE TERMINAL = :T AND IDSESSAO > :S GROUP BY IDSESSAO")
                          .arg(t.HashExpression(), RowIdentity::Quoted(t.table)));
        ahead->ParamByName(QStringLiteral("T")).SetAsInteger(ShopContract::MergedTerminal());
        ahead->ParamByName(QStringLiteral("S")).SetAsInteger(above);
        ahead->Open();
        ahead->FetchAll();
        for (int r = 0; r < ahead->FetchedRows(); ++r)
            ahead_[t.table].insert(
                ahead->Value(r, 0).toLongLong(),
                Tally{ahead->Value(r, 1).toLongLong(), ahead->Value(r, 2).toLongLong()});
        ahead->Close();
    }

    // Every row of the six tables under one of the day's sessions: its identity and the
    // session, a table at a time in one block that walks the day's sessions (each session's
    // rows through the table's session index), in one stream from the server.
    QByteArray line;
    bool first = true;
    // {-1, -1} matches no session, so the first row is always checked.
    QPair<qint64, qint64> lastSession{-1, -1};
    for (const RowIdentity& t : std::as_const(identities_)) {
        Tally& tally = moved_[t.table];
        const int n = static_cast<int>(t.identity.size());
        QStringList outputs{QStringLiteral("T INTEGER"), QStringLiteral("S INTEGER")};
        QStringList into;
        for (int c = 0; c < n; ++c) {
            outputs << QStringLiteral("V%1 VARCHAR(%2)")
                           .arg(c)
                           .arg(JournalValue::TextLength(t.TypeOf(t.identity[c])));
            into << QStringLiteral(":V%1").arg(c);
        }
        outputs << QStringLiteral("H BIGINT");
        std::unique_ptr<TIB_Query> rows(NewQuery());
        // The block walks the day's SESSAOCAIXA rows and, for each, selects that session's rows of
        // the table, suspending each one so the server streams them. It returns T and S, the
        // identity values V0..Vn-1 as VARCHAR sized by TextLength, and H, the row's hash.
        rows->SetSQL(
            QStringLiteral(
                "EXECUTE BLOCK (DATA DATE = :DATA, OPERADOR INTEGER = :OPERADOR)\n"
                "RETURNS (%1)\n"
                "AS\n"
                "BEGIN\n"
                "  FOR SELECT TERMINAL, IDSESSAO FROM SESSAOCAIXA WHERE %2 INTO :T, :S DO\n"
                "    FOR SELECT %3, %4 FROM %5 WHERE TERMINAL = :T AND IDSESSAO = :S\n"
                "    INTO %6, :H DO\n"
                "      SUSPEND;\n"
                "END")
                .arg(outputs.join(QStringLiteral(", ")), ShopContract::DayCondition(QString()),
                     readList(t, t.identity), t.HashExpression(), RowIdentity::Quoted(t.table),
                     into.join(QStringLiteral(", "))));
        rows->ParamByName(QStringLiteral("DATA")).SetAsDate(date);
        rows->ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(operador);
        rows->Open();
        const QByteArray table = JournalText::Quoted(t.table);
        // Each row is read at index 0 and dropped once its line is written, so only one row is
        // held at a time.
        while (rows->FetchTo(0)) {
            const qint64 terminal = rows->Value(0, 0).toLongLong();
            const qint64 id = rows->Value(0, 1).toLongLong();
            const QPair<qint64, qint64> session{terminal, id};
            // Rows arrive grouped by session, so the key is checked only when it changes. A
            // session missing from the header means another station committed one after the header
            // was read, and the throw stops the run.
            if (session != lastSession && !sessions_.contains(session))
                throw JournalError(
                    QStringLiteral(
                        "Uma sessão do dia (terminal %1, sessão %2) apareceu enquanto o diário era "
                        "escrito: outra estação gravou no meio. Nada foi gravado.")
                        .arg(terminal)
                        .arg(id));
            lastSession = session;
            line.resize(0);
            // Each line is [table, terminal, session, [identity values]]; a NULL value is written
            // as null and any other as quoted text.
            line += first ? "  [" : " ,[";
            line += table;
            line += ',';
            line += QByteArray::number(terminal);
            line += ',';
            line += QByteArray::number(id);
            line += ",[";
            for (int c = 0; c < n; ++c) {
                if (c > 0)
                    line += ',';
                const QVariant v = rows->Value(0, c + 2);
                if (!v.isValid() || v.isNull())
                    line += "null";
                else
                    line += JournalText::Quoted(v.toString());
            }
            line += "]]\n";
            tally.rows += 1;
            // The hash sum builds up in a qint64; Seal compares it with SUM of the same expression
            // under the new key.
            tally.hash += rows->Value(0, n + 2).toLongLong();
            file_.Write(line);
            first = false;
            rows->DropFetched();
        }
        rows->Close();
    }
}

void MergeJournal::Seal() {
    if (!recorded_)
        throw JournalError(QStringLiteral("O diário desta unificação não foi escrito"));
    // With no day sessions, the only sound outcome is that the merge made no session.
    if (sessions_.isEmpty()) {
        if (made_)
            throw JournalError(QStringLiteral(
                "A unificação criou uma sessão, mas o diário não achou sessões do dia: outra "
                "estação gravou no meio. Nada foi gravado."));
        sealed_ = true;
        return;
    }
    if (!made_)
        throw JournalError(QStringLiteral("A unificação não criou a sessão nova que o diário "
                                          "esperava. Nada foi gravado."));
    // The session the merge made, whole, by the key its check found.
    const qint64 terminal = made_->terminal;
    const qint64 id = made_->id;
    const QStringList sessionColumns = columnNames(session_);
    std::unique_ptr<TIB_Query> made(NewQuery());
    made->SetSQL(QStringLiteral("SELECT %1 FROM SESSAOCAIXA WHERE TERMINAL = :T AND IDSESSAO = :S")
                     .arg(readList(session_, sessionColumns)));
    made->ParamByName(QStringLiteral("T")).SetAsInteger(terminal);
    made->ParamByName(QStringLiteral("S")).SetAsInteger(id);
    made->Open();
    made->FetchAll();
    // Exactly one session row must exist under that key.
    if (made->FetchedRows() != 1) {
        made->Close();
        throw JournalError(QStringLiteral("A sessão nova (terminal %1, sessão %2) não foi achada. "
                                          "Nada foi gravado.")
                               .arg(terminal)
                               .arg(id));
    }
    QJsonArray newRow;
    for (int c = 0; c < sessionColumns.size(); ++c)
        newRow.append(jsonValue(JournalValue::FromServer(made->Value(0, c))));
    made->Close();

    // What moved under the new session must be what was journaled; rows that were under that
    // key before the merge (none, in a sound database) are noted so that an undo leaves them.
    QJsonObject summary;
    QStringList differ;
    for (const RowIdentity& t : std::as_const(identities_)) {
        std::unique_ptr<TIB_Query> count(NewQuery());
        count->SetSQL(QStringLiteral("SELECT COUNT(*), SUM(%1)\n"
                                     "FROM %2 WHERE TERMINAL = :T AND IDSESSAO = :S")
                          .arg(t.HashExpression(), RowIdentity::Quoted(t.table)));
        count->ParamByName(QStringLiteral("T")).SetAsInteger(terminal);
        count->ParamByName(QStringLiteral("S")).SetAsInteger(id);
        count->Open();
        count->FetchAll();
        // Under the new key now: what moved, and what was there before the statement.
        const Tally before = ahead_.value(t.table).value(id);
        // For example, 10 rows now under the key with 1 there before means 9 moved, and 9 rows
        // must have been journaled with the same hash sum.
        const Tally moved{count->Value(0, 0).toLongLong() - before.rows,
                          count->Value(0, 1).toLongLong() - before.hash};
        count->Close();
        const Tally& journaled = moved_.value(t.table);
        // The message shows only row counts, but a hash sum that differs alone also fails.
        if (moved.rows != journaled.rows || moved.hash != journaled.hash)
            differ << QStringLiteral("%1: %2 linhas movidas, %3 no diário")
                          .arg(t.table)
                          .arg(moved.rows)
                          .arg(journaled.rows);
        summary.insert(
            t.table,
            QJsonObject{{QStringLiteral("linhas"), static_cast<double>(moved.rows)},
                        {QStringLiteral("soma"), QString::number(moved.hash)},
                        {QStringLiteral("ja_estavam"), static_cast<double>(before.rows)},
                        {QStringLiteral("soma_ja_estavam"), QString::number(before.hash)}});
    }
    if (!differ.isEmpty())
        throw JournalError(QStringLiteral("O que a unificação moveu não confere com o diário "
                                          "(outra estação gravou no meio?): %1. Nada foi gravado.")
                               .arg(differ.join(QStringLiteral("; "))));

    // Closes the "linhas" array and ends with "fim": true. Sync then puts the whole file on disk
    // before the commit goes ahead.
    QByteArray tail = " ],\n";
    tail += " \"sessao_nova\": " +
            compact(QJsonObject{{QStringLiteral("terminal"), static_cast<double>(terminal)},
                                {QStringLiteral("idsessao"), static_cast<double>(id)},
                                {QStringLiteral("linha"), newRow}}) +
            ",\n";
    tail += " \"resumo\": " + compact(summary) + ",\n";
    tail += " \"fim\": true}\n";
    file_.Write(tail);
    file_.Sync();
    file_.Close();
    sealed_ = true;
}

void MergeJournal::MarkDone() {
    // Does nothing before Seal, or when no file was created because the day had no sessions.
    if (!sealed_ || path_.isEmpty())
        return;
    JournalFile::SetState(path_, JournalFile::State::Done);
}

void MergeJournal::Discard() {
    // A sealed journal is kept; only an unsealed one is removed.
    if (sealed_)
        return;
    file_.Remove();
    path_.clear();
}
