/*
 * Reads a merge journal strictly in the line layout its writer produces, one line at a time with a
 * bounded length. Open checks the first line's state, the fixed header members, the tables with
 * SESSAOCAIXA first and the old sessions, then stops before the first row. NextRow then returns
 * one row per call, trying a hand-written parser for the writer's exact form and falling back to
 * QJsonDocument. After the rows, ReadTrailer checks the new session, compares the summary against
 * the per-table counts gathered in counted, and checks the end marker. The first failure is kept
 * in error_ and stops all further reading, and ReadAll and ReadFile drive the whole sequence.
 */
#include "merge/JournalReader.h"

#include "merge/JournalText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// An integer that JSON holds exactly (a double without fraction within ±2^53).
bool exactInteger(const QJsonValue& v, qint64* out) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 2^53 is 9007199254740992; the negated comparison also rejects NaN.
    if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0))
        return false;
    const auto i = static_cast<qint64>(d);
    // A fraction is lost in the cast, so 3.5 becomes 3 and fails this comparison.
    if (static_cast<double>(i) != d)
        return false;
    *out = i;
    return true;
}

// An exact JSON integer within the range of qint32.
bool key32(const QJsonValue& v, qint64* out) {
    return exactInteger(v, out) && *out >= std::numeric_limits<qint32>::min() &&
           *out <= std::numeric_limits<qint32>::max();
}

// A decimal integer held in a JSON string; the round trip through QString::number rejects any
// other spelling, so "007" or "+7" read as 7 but print as "7" and fail.
bool textInteger(const QJsonValue& v, qint64* out) {
    if (!v.isString())
        return false;
    bool ok = false;
    *out = v.toString().toLongLong(&ok);
    return ok && QString::number(*out) == v.toString();
}

// An array of exactly count entries, each null or a string of at most kMaxText characters;
// numbers, booleans and longer strings fail, and out is cleared first and may be left partly
// filled.
bool values(const QJsonValue& v, qsizetype count, QList<JournalValue>* out) {
    if (!v.isArray() || v.toArray().size() != count)
        return false;
    out->clear();
    for (const QJsonValue& e : v.toArray()) {
        if (e.isNull())
            out->append(JournalValue::Null());
        else if (e.isString() && e.toString().size() <= JournalValue::kMaxText)
            out->append(JournalValue::Of(e.toString()));
        else
            return false;
    }
    return true;
}

// A name as the system tables hold it: letters, digits, "_" and "$", as the shop's tables and
// columns are named (it is checked against the database before it is used).
bool plainName(const QString& name) {
    if (name.isEmpty() || name.size() > 63)
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') &&
            c != QLatin1Char('$'))
            return false;
    return true;
}

// Like plainName, but up to 80 characters and also allowing blanks, underscores, parentheses and
// commas, as in NUMERIC(18,2).
bool plainType(const QString& type) {
    if (type.isEmpty() || type.size() > 80)
        return false;
    for (const QChar c : type)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral(" _(),").contains(c))
            return false;
    return true;
}

// The session table needs TERMINAL and IDSESSAO and has no inclui_sessao; every other table needs
// inclui_sessao, true exactly when it has TERMINAL or IDSESSAO. Column names must be unique,
// checked against what t already holds, so t is expected empty.
bool tableFrom(const QJsonValue& v, bool sessionTable, JournalReader::Table* t) {
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    t->name = o.value(QStringLiteral("tabela")).toString();
    if (!plainName(t->name))
        return false;
    const QJsonValue columns = o.value(QStringLiteral("colunas"));
    if (!columns.isArray() || columns.toArray().isEmpty())
        return false;
    for (const QJsonValue& c : columns.toArray()) {
        const QJsonArray pair = c.toArray();
        if (pair.size() != 2 || !plainName(pair[0].toString()) || !plainType(pair[1].toString()))
            return false;
        if (t->columns.contains(pair[0].toString()))
            return false;
        t->columns << pair[0].toString();
        t->types << pair[1].toString();
    }
    if (sessionTable)
        return t->columns.contains(QStringLiteral("TERMINAL")) &&
               t->columns.contains(QStringLiteral("IDSESSAO"));
    const QJsonValue holds = o.value(QStringLiteral("inclui_sessao"));
    if (!holds.isBool())
        return false;
    t->holdsSession = holds.toBool();
    return t->holdsSession == (t->columns.contains(QStringLiteral("TERMINAL")) ||
                               t->columns.contains(QStringLiteral("IDSESSAO")));
}

} // namespace

// Only the first failure is kept, prefixed with the line number once any line was read; it always
// returns false so callers can return it directly.
bool JournalReader::Fail(const QString& why) {
    if (error_.isEmpty())
        error_ = lineNumber_ > 0
                     ? QStringLiteral("diário inválido (linha %1): %2").arg(lineNumber_).arg(why)
                     : QStringLiteral("diário inválido: %1").arg(why);
    return false;
}

bool JournalReader::ReadLine(QByteArray* line) {
    // After any failure every read refuses, so later calls cannot replace the first message.
    if (!error_.isEmpty())
        return false;
    if (device_->atEnd())
        return Fail(QStringLiteral("o arquivo acaba antes do fim do diário (cortado?)"));
    // A piece at a time into a buffer that is kept: QIODevice::readLine(max) would reserve the
    // longest line allowed for every line.
    ++lineNumber_;
    line->resize(0);
    constexpr qint64 kPiece = 64 * 1024;
    for (;;) {
        const qsizetype had = line->size();
        // readLine reads at most one byte less than its limit, so the extra byte lets a full 64
        // KiB piece arrive; the line is then cut back to what was read.
        line->resize(had + kPiece + 1);
        const qint64 got = device_->readLine(line->data() + had, kPiece + 1);
        line->resize(had + std::max<qint64>(got, 0));
        if (line->endsWith('\n'))
            break;
        // No newline: either the input ended, meaning a cut file, or the piece was full and
        // reading goes on.
        if (got <= 0 || device_->atEnd())
            return Fail(QStringLiteral("o arquivo acaba no meio de uma linha (cortado?)"));
        // The length limit is checked only between pieces, after a piece that had no newline.
        if (line->size() >= kMaxLine)
            return Fail(QStringLiteral("linha longa demais"));
    }
    // The newline is dropped, so callers compare lines without it.
    line->chop(1);
    return true;
}

// A line " \"name\": value," (or without the comma).
bool JournalReader::Member(const char* name, QJsonValue* value) {
    QByteArray line;
    if (!ReadLine(&line))
        return false;
    // Trims, drops a trailing comma and wraps the rest in braces: ' "operador": 7,' becomes
    // {"operador": 7}, which must hold exactly the one expected key.
    QByteArray text = line.trimmed();
    if (text.endsWith(','))
        text.chop(1);
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson("{" + text + "}", &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || doc.object().size() != 1 ||
        !doc.object().contains(QLatin1String(name)))
        return Fail(QStringLiteral("esperava o campo \"%1\"").arg(QLatin1String(name)));
    *value = doc.object().value(QLatin1String(name));
    return true;
}

bool JournalReader::Open(QIODevice* device) {
    device_ = device;
    QByteArray first;
    if (!ReadLine(&first))
        return false;
    static const QStringList states{QStringLiteral("pendente"), QStringLiteral("feita"),
                                    QStringLiteral("desfeita")};
    const QByteArray prefix = "{\"estado\": \"";
    // Exactly 22 bytes: the 11-byte {"estado": with its blank, the ten-byte padded quoted state,
    // and a comma.
    if (!first.startsWith(prefix) || first.size() != 22 || !first.endsWith(','))
        return Fail(QStringLiteral("não é um diário de unificação do Vostralo"));
    // The opening quote sits at prefix.size() - 1; trimming removes the padding blanks, and the
    // state is what lies between the quotes.
    const QByteArray quoted = first.mid(prefix.size() - 1, 10).trimmed();
    state = QString::fromLatin1(quoted.mid(1, quoted.size() - 2));
    if (!quoted.endsWith('"') || !states.contains(state))
        return Fail(QStringLiteral("estado desconhecido"));

    QJsonValue v;
    // The members must come in this fixed order, one per line.
    if (!Member("formato", &v))
        return false;
    if (v.toString() != QLatin1String("vostralo-diario-1"))
        return Fail(QStringLiteral("formato desconhecido"));
    if (!Member("programa", &v))
        return false;
    // programa, criado, servidor and trocoinicial are not type-checked; a non-string value reads
    // as an empty string.
    program = v.toString();
    if (!Member("criado", &v))
        return false;
    created = v.toString();
    if (!Member("servidor", &v))
        return false;
    server = v.toString();
    if (!Member("banco", &v))
        return false;
    database = v.toString();
    if (!v.isString() || database.isEmpty())
        return Fail(QStringLiteral("falta o banco"));
    if (!Member("data", &v))
        return false;
    date = QDate::fromString(v.toString(), Qt::ISODate);
    if (!date.isValid())
        return Fail(QStringLiteral("data inválida"));
    if (!Member("operador", &v))
        return false;
    if (!key32(v, &operador))
        return Fail(QStringLiteral("operador inválido"));
    if (!Member("trocoinicial", &v))
        return false;
    openingChange = v.toString();

    // The tables.
    QByteArray line;
    if (!ReadLine(&line) || line != " \"tabelas\": [")
        return Fail(QStringLiteral("esperava \"tabelas\""));
    for (;;) {
        if (!ReadLine(&line))
            return false;
        if (line == " ],")
            break;
        // The first table line is the session table and starts with two blanks; each later one
        // starts with a blank and a comma, and the rest of the line is the table's JSON object.
        const bool firstOne = sessionTable.name.isEmpty() && tables.isEmpty();
        if (!line.startsWith(firstOne ? "  " : " ,"))
            return Fail(QStringLiteral("tabela mal separada"));
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(2), &parse);
        Table t;
        if (parse.error != QJsonParseError::NoError || !tableFrom(doc.object(), firstOne, &t))
            return Fail(QStringLiteral("tabela inválida"));
        if (firstOne) {
            if (t.name != QLatin1String("SESSAOCAIXA"))
                return Fail(QStringLiteral("a primeira tabela não é SESSAOCAIXA"));
            sessionTable = t;
        } else {
            for (const Table& other : std::as_const(tables))
                if (other.name == t.name)
                    return Fail(QStringLiteral("tabela repetida"));
            if (t.name == QLatin1String("SESSAOCAIXA"))
                return Fail(QStringLiteral("SESSAOCAIXA repetida"));
            tables << t;
        }
        // Checked after adding, so a 65th table after SESSAOCAIXA fails.
        if (tables.size() > 64)
            return Fail(QStringLiteral("tabelas demais"));
    }
    // At least one table besides SESSAOCAIXA must be described; an empty list or SESSAOCAIXA alone
    // fails here.
    if (tables.isEmpty())
        return Fail(QStringLiteral("faltam as tabelas"));

    // The old sessions.
    if (!ReadLine(&line) || line != " \"sessoes\": [")
        return Fail(QStringLiteral("esperava \"sessoes\""));
    // Both columns exist, since tableFrom required them of the session table.
    const qsizetype terminalAt = sessionTable.columns.indexOf(QStringLiteral("TERMINAL"));
    const qsizetype idAt = sessionTable.columns.indexOf(QStringLiteral("IDSESSAO"));
    for (;;) {
        if (!ReadLine(&line))
            return false;
        if (line == " ],")
            break;
        const bool firstOne = sessions.isEmpty();
        if (!line.startsWith(firstOne ? "  " : " ,"))
            return Fail(QStringLiteral("sessão mal separada"));
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(2), &parse);
        QList<JournalValue> row;
        if (parse.error != QJsonParseError::NoError ||
            !values(doc.array(), sessionTable.columns.size(), &row))
            return Fail(QStringLiteral("sessão inválida"));
        // The key columns must be non-null and read as int, as "12" does; a key already listed is
        // refused.
        bool okT = false, okS = false;
        const qint64 t = row[terminalAt].text.toInt(&okT);
        const qint64 s = row[idAt].text.toInt(&okS);
        if (row[terminalAt].isNull || row[idAt].isNull || !okT || !okS)
            return Fail(QStringLiteral("sessão sem chave"));
        if (sessionKeys.contains({t, s}))
            return Fail(QStringLiteral("sessão repetida"));
        sessions << row;
        sessionKeys << QPair<qint64, qint64>{t, s};
        // At most 100000 sessions; the 100001st fails.
        if (sessions.size() > 100000)
            return Fail(QStringLiteral("sessões demais"));
    }
    if (sessions.isEmpty())
        return Fail(QStringLiteral("faltam as sessões"));
    if (!ReadLine(&line) || line != " \"linhas\": [")
        return Fail(QStringLiteral("esperava \"linhas\""));
    // Open ends positioned before the first row, where NextRow carries on.
    inRows_ = true;
    return true;
}

bool JournalReader::NextRow(Row* row) {
    // Returns false at the end as well as on failure; callers tell these apart by error_ and
    // atEnd_, as ReadAll does.
    if (!inRows_ || atEnd_ || !error_.isEmpty())
        return false;
    QByteArray line;
    if (!ReadLine(&line))
        return false;
    if (line == " ],") {
        inRows_ = false;
        // The rows' closing " ]," leads into the trailer; this returns false whether the trailer
        // was read or failed.
        return ReadTrailer() && false;
    }
    if (!line.startsWith(firstRow_ ? "  [" : " ,["))
        return Fail(QStringLiteral("linha mal separada"));
    firstRow_ = false;
    // The fast parser either fills and counts the row, or returns false with no message and no
    // count, so the JSON path below neither counts twice nor depends on what it left.
    if (FastRow(line, row))
        return true;
    // Anything the writer would not have written exactly so: read as JSON, with its message.
    QJsonParseError parse{};
    // Expects [table name, terminal, session, values]; the name must be a described table and the
    // key a listed session, each within qint32.
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(2), &parse);
    const QJsonArray a = doc.array();
    if (parse.error != QJsonParseError::NoError || a.size() != 4)
        return Fail(QStringLiteral("linha inválida"));
    row->table = -1;
    for (int i = 0; i < tables.size(); ++i)
        if (tables[i].name == a[0].toString())
            row->table = i;
    if (row->table < 0)
        return Fail(QStringLiteral("linha de uma tabela que o diário não descreve"));
    if (!key32(a[1], &row->terminal) || !key32(a[2], &row->session) ||
        !sessionKeys.contains({row->terminal, row->session}))
        return Fail(QStringLiteral("linha de uma sessão que o diário não tem"));
    if (!values(a[3], tables[row->table].columns.size(), &row->values))
        return Fail(QStringLiteral("valores inválidos"));
    // Counted per table and session for ReadTrailer's comparison with the summary.
    counted[tables[row->table].name][{row->terminal, row->session}] += 1;
    return true;
}

// A row line exactly as MergeJournal writes it: ["TABLE",terminal,session,["value",null,...]].
bool JournalReader::FastRow(const QByteArray& line, Row* row) {
    // Skips the three-byte prefix "  [" or " ,[" that NextRow has checked.
    const char* at = line.constData() + 3;
    const char* const end = line.constData() + line.size();
    const auto take = [&at, end](char c) {
        if (at < end && *at == c) {
            ++at;
            return true;
        }
        return false;
    };
    // An optional minus and at most ten digits, no leading zero except a lone 0; an eleventh digit
    // fails, and 2147483648 fails the qint32 range check while -2147483648 passes.
    const auto integer = [&at, end](qint64* out) {
        const bool negative = at < end && *at == '-';
        const char* digits = negative ? at + 1 : at;
        const char* p = digits;
        qint64 v = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 10)
            v = v * 10 + (*p++ - '0');
        if (p == digits || (*digits == '0' && p - digits > 1) ||
            (p < end && *p >= '0' && *p <= '9'))
            return false;
        v = negative ? -v : v;
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            return false;
        *out = v;
        at = p;
        return true;
    };
    // The table name goes into the kept buffer fastText_.
    if (!JournalText::ReadQuoted(at, end, &fastText_, &at))
        return false;
    int table = -1;
    for (int i = 0; i < tables.size(); ++i)
        if (tables[i].name == fastText_)
            table = i;
    qint64 terminal = 0, session = 0;
    // No blanks are allowed between tokens, unlike the JSON path; any difference sends the line
    // there.
    if (table < 0 || !take(',') || !integer(&terminal) || !take(',') || !integer(&session) ||
        !take(',') || !take('[') || !sessionKeys.contains({terminal, session}))
        return false;
    const qsizetype count = tables[table].columns.size();
    row->values.resize(count);
    for (qsizetype c = 0; c < count; ++c) {
        if (c > 0 && !take(','))
            return false;
        JournalValue& v = row->values[c];
        // Each value is the bare literal null or a quoted string of at most kMaxText characters,
        // separated by bare commas.
        if (end - at >= 4 && std::memcmp(at, "null", 4) == 0) {
            at += 4;
            v = JournalValue::Null();
        } else if (JournalText::ReadQuoted(at, end, &v.text, &at) &&
                   v.text.size() <= JournalValue::kMaxText) {
            v.isNull = false;
        } else {
            return false;
        }
    }
    // Both the values array and the row array must close, ending the line.
    if (!take(']') || !take(']') || at != end)
        return false;
    row->table = table;
    row->terminal = terminal;
    row->session = session;
    counted[tables[table].name][{terminal, session}] += 1;
    return true;
}

bool JournalReader::ReadTrailer() {
    QJsonValue v;
    if (!Member("sessao_nova", &v))
        return false;
    const QJsonObject made = v.toObject();
    // The new session needs a 32-bit terminal and idsessao and one value per session-table column.
    if (!key32(made.value(QStringLiteral("terminal")), &newTerminal) ||
        !key32(made.value(QStringLiteral("idsessao")), &newSession) ||
        !values(made.value(QStringLiteral("linha")), sessionTable.columns.size(), &newRow))
        return Fail(QStringLiteral("sessão nova inválida"));
    if (!Member("resumo", &v))
        return false;
    // Exactly one entry per table; each table's entry is then looked up by name, and a misnamed
    // one yields an empty object that fails below.
    if (!v.isObject() || v.toObject().size() != tables.size())
        return Fail(QStringLiteral("resumo inválido"));
    for (const Table& t : std::as_const(tables)) {
        const QJsonObject o = v.toObject().value(t.name).toObject();
        Tally tally;
        // soma and soma_ja_estavam are read from decimal strings into qint64, while the row counts
        // are exact JSON integers.
        if (!exactInteger(o.value(QStringLiteral("linhas")), &tally.rows) ||
            !textInteger(o.value(QStringLiteral("soma")), &tally.hash) ||
            !exactInteger(o.value(QStringLiteral("ja_estavam")), &tally.alreadyThere) ||
            !textInteger(o.value(QStringLiteral("soma_ja_estavam")), &tally.alreadyThereHash))
            return Fail(QStringLiteral("resumo de %1 inválido").arg(t.name));
        qint64 rows = 0;
        // The rows counted for the table over all its sessions must equal linhas: 3 and 4 rows in
        // two sessions need linhas 7.
        for (const qint64 n : counted.value(t.name))
            rows += n;
        if (rows != tally.rows)
            return Fail(QStringLiteral("%1 tem %2 linhas no diário e %3 no resumo")
                            .arg(t.name)
                            .arg(rows)
                            .arg(tally.rows));
        summary.insert(t.name, tally);
    }
    QByteArray line;
    if (!ReadLine(&line) || line != " \"fim\": true}")
        return Fail(QStringLiteral("esperava o fim"));
    // Only whitespace may follow the end marker, read 64 KiB at a time.
    while (!device_->atEnd())
        if (!device_->read(65536).trimmed().isEmpty())
            return Fail(QStringLiteral("há algo depois do fim"));
    atEnd_ = true;
    return true;
}

bool JournalReader::ReadAll(QIODevice* device) {
    if (!Open(device))
        return false;
    Row row;
    // Rows are read and dropped; the result is true only when the trailer was reached without
    // error.
    while (NextRow(&row)) {
    }
    return atEnd_ && error_.isEmpty();
}

bool JournalReader::ReadFile(const QString& path, JournalReader* reader) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An open failure sets the message directly, without the "diário inválido" prefix that
        // Fail adds.
        reader->error_ =
            QStringLiteral("não foi possível abrir o diário %1: %2").arg(path, file.errorString());
        return false;
    }
    return reader->ReadAll(&file);
}
