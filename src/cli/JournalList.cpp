/*
 * Lists the *.json merge journals of a folder and settles any pending ones against the database.
 * Two queries share the caller's connection and transaction: one reads the database path once, and
 * the other counts sessions by terminal and id and is reopened for each pending journal from this
 * database. A pending journal whose new session exists is rewritten on disk as done. Entries are
 * sorted newest first by their creation text and then rendered as text or JSON.
 */
#include "cli/JournalList.h"

#include "cli/CliInput.h"
#include "cli/JsonText.h"
#include "firebird/TIB_Query.h"
#include "merge/JournalError.h"
#include "merge/JournalFile.h"
#include "merge/JournalReader.h"
#include "merge/ShopContract.h"

#include <QDir>
#include <QFile>
#include <algorithm>

JournalList JournalList::Read(const QString& folder, TIB_Connection& connection,
                              TIB_Transaction& transaction) {
    JournalList list;
    list.folder = folder;
    TIB_Query here;
    here.SetIB_Connection(&connection);
    here.SetIB_Transaction(&transaction);
    here.SetSQL(ShopContract::DatabasePathStatement());
    here.Open();
    // The database's own path is compared with each journal's recorded path to tell whether the
    // journal belongs here.
    const QString database = here.Value(0, 0).toString();
    here.Close();
    TIB_Query session;
    session.SetIB_Connection(&connection);
    session.SetIB_Transaction(&transaction);
    // The query is prepared once and reopened with new parameters for each pending journal.
    session.SetSQL(ShopContract::SessionCountStatement());

    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        Entry e;
        e.path = QDir(folder).filePath(name);
        JournalReader r;
        // When ReadFile fails, whatever it managed to read into r still fills the entry.
        const bool whole = JournalReader::ReadFile(e.path, &r);
        e.created = r.created;
        e.date = r.date.isValid() ? r.date.toString(Qt::ISODate) : QString();
        e.operador = r.operador;
        e.newTerminal = r.newTerminal;
        e.newSession = r.newSession;
        for (const JournalReader::Tally& t : std::as_const(r.summary))
            e.rows += t.rows;
        e.state = r.state;
        if (!whole) {
            // A pending journal whose error mentions "acaba" was cut before its end, which is
            // written before the commit. The merge therefore was not committed, so the entry reads
            // "não gravada" instead of "inválido". Any other read failure is invalid, with the
            // reader's error as the detail.
            if (r.state == QLatin1String("pendente") &&
                r.Error().contains(QLatin1String("acaba"))) {
                e.state = QStringLiteral("não gravada");
                e.detail = QStringLiteral("o diário não chegou ao fim: a unificação não foi "
                                          "gravada");
            } else {
                e.state = QStringLiteral("inválido");
                e.detail = r.Error();
            }
        } else if (r.state == QLatin1String("pendente")) {
            // A journal from another database stays "pendente" with a note, because its session is
            // not looked up here.
            if (r.database != database) {
                e.detail = QStringLiteral("de outro banco (%1)").arg(r.database);
            } else {
                session.ParamByName(ShopContract::TerminalColumn()).SetAsInteger(r.newTerminal);
                session.ParamByName(ShopContract::SessionIdColumn()).SetAsInteger(r.newSession);
                session.Open();
                // Any count above zero means the new session exists, so the merge was committed.
                const bool there = session.Value(0, 0).toLongLong() > 0;
                session.Close();
                if (there) {
                    e.state = QStringLiteral("feita");
                    e.detail = QStringLiteral("a sessão nova está no banco");
                    // If marking the file fails, the error is appended to the detail, but the
                    // entry still reads "feita".
                    try {
                        JournalFile::SetState(e.path, JournalFile::State::Done);
                    } catch (const JournalError& error) {
                        e.detail +=
                            QStringLiteral("; o diário não pôde ser marcado: ") + error.Message();
                    }
                } else {
                    e.state = QStringLiteral("não gravada");
                    e.detail = QStringLiteral("a sessão nova não está no banco");
                }
            }
        }
        list.entries << e;
    }
    // created is compared as text, so the order is chronological only when the texts sort that
    // way. stable_sort keeps file-name order among equal texts.
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.created > b.created; });
    return list;
}

QString JournalList::Text() const {
    if (entries.isEmpty())
        return QStringLiteral("Nenhuma unificação no diário %1.\n").arg(folder);
    QString out = QStringLiteral("Unificações em %1, da mais nova à mais antiga\n\n").arg(folder);
    for (const Entry& e : entries) {
        // An empty or unparsable date prints "?".
        const QDate date = QDate::fromString(e.date, Qt::ISODate);
        out += QStringLiteral("%1  operador %2  sessão nova %3/%4  %5 linhas  %6\n")
                   .arg(date.isValid() ? CliInput::DateText(date) : QStringLiteral("?"))
                   .arg(e.operador)
                   .arg(e.newTerminal)
                   .arg(e.newSession)
                   .arg(e.rows)
                   .arg(e.state);
        out += QStringLiteral("    %1%2\n")
                   .arg(e.path, e.detail.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (") + e.detail + QLatin1Char(')'));
    }
    return out;
}

// A detail that was never set stays a null QString and is written as null.
QString JournalList::Json() const {
    QStringList items;
    for (const Entry& e : entries)
        items << JsonText::Object(
            {{QStringLiteral("arquivo"), JsonText::String(e.path)},
             {QStringLiteral("criado"), JsonText::String(e.created)},
             {QStringLiteral("data"), JsonText::String(e.date)},
             {QStringLiteral("operador"), JsonText::Number(e.operador)},
             {QStringLiteral("sessao_nova"),
              JsonText::Object({{QStringLiteral("terminal"), JsonText::Number(e.newTerminal)},
                                {QStringLiteral("idsessao"), JsonText::Number(e.newSession)}})},
             {QStringLiteral("linhas"), JsonText::Number(e.rows)},
             {QStringLiteral("estado"), JsonText::String(e.state)},
             {QStringLiteral("detalhe"), JsonText::StringOrNull(e.detail)}});
    return JsonText::Object({{QStringLiteral("pasta"), JsonText::String(folder)},
                             {QStringLiteral("unificacoes"), JsonText::Array(items)}}) +
           QLatin1Char('\n');
}
