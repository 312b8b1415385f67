/*
 * Turns a ShopCheck into a report for people and into JSON for programs. Both read the same
 * findings, orphaned rows and recommended statements; levelText gives the JSON its level words,
 * and Text swaps in an uppercase word for problems. Text ends with a verdict from Ok, Problems and
 * OrphanRows, while Json carries Ok and Problems as fields.
 */
#include "cli/CheckReport.h"

#include "cli/JsonText.h"
#include "merge/ShopCheck.h"

#include <QStringList>

namespace {

// Info, and any level this switch does not name, falls out of the switch and is written as "info".
QString levelText(ShopCheck::Level level) {
    switch (level) {
    case ShopCheck::Level::Ok:
        return QStringLiteral("ok");
    case ShopCheck::Level::Problem:
        return QStringLiteral("problema");
    case ShopCheck::Level::Info:
        break;
    }
    return QStringLiteral("info");
}

// Singular only for exactly one: 1 gives "1 linha", 0 and 3 give "0 linhas" and "3 linhas".
QString rowsText(qint64 rows) {
    return rows == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(rows);
}

} // namespace

namespace CheckReport {

QString Text(const ShopCheck& check) {
    QString out;
    for (const ShopCheck::Finding& f : check.findings) {
        // Problems stand out in the text report by the uppercase word, while the JSON keeps the
        // lowercase one from levelText.
        const QString label =
            f.level == ShopCheck::Level::Problem ? QStringLiteral("PROBLEMA") : levelText(f.level);
        // The width -9 left-aligns the label in nine columns, so messages line up: "ok" gets seven
        // spaces after it, "PROBLEMA" one, before the separating space.
        out += QStringLiteral("%1 %2: %3\n").arg(label, -9).arg(f.object, f.message);
    }
    if (!check.orphans.isEmpty()) {
        out += QStringLiteral("\nLinhas órfãs: a sessão de caixa delas não existe em SESSAOCAIXA, "
                              "e o dinheiro delas não está em nenhuma sessão.\n");
        for (const ShopCheck::Orphans& o : check.orphans) {
            QStringList keys;
            for (const ShopCheck::OrphanKey& k : o.firstKeys)
                keys << QStringLiteral("terminal %1, sessão %2 (%3)")
                            .arg(k.terminal)
                            .arg(k.id)
                            .arg(rowsText(k.rows));
            // When a table's list of keys has reached kOrphanKeysShown, it is headed as only its
            // first keys; below that count it is headed as all of them.
            out += QStringLiteral("  %1: %2; %3: %4\n")
                       .arg(o.table, rowsText(o.rows),
                            o.firstKeys.size() < ShopCheck::kOrphanKeysShown
                                ? QStringLiteral("chaves")
                                : QStringLiteral("primeiras chaves"),
                            keys.join(QStringLiteral("; ")));
        }
    }
    if (!check.recommendations.isEmpty()) {
        out +=
            QStringLiteral("\nPara a unificação e \"sessoes\" acharem o dia sem ler o histórico, "
                           "rode (com isql-fb, quem cuida do banco; o verificar não altera "
                           "nada):\n");
        for (const QString& statement : check.recommendations)
            out += QStringLiteral("  %1;\n").arg(statement);
    }
    // When Ok holds, the report ends with the all-clear line and no counts.
    const int problems = check.Problems();
    if (check.Ok())
        return out + QStringLiteral("\nNada falta: o banco pode receber a unificação.\n");
    out += QLatin1Char('\n');
    if (problems > 0)
        out += problems == 1 ? QStringLiteral("1 problema encontrado.\n")
                             : QStringLiteral("%1 problemas encontrados.\n").arg(problems);
    // %2 appears twice and takes the same suffix each time: 1 row gives "1 linha órfã
    // encontrada.", 3 give "3 linhas órfãs encontradas.".
    if (!check.orphans.isEmpty())
        out += QStringLiteral("%1 órfã%2 encontrada%2.\n")
                   .arg(rowsText(check.OrphanRows()),
                        check.OrphanRows() == 1 ? QString() : QStringLiteral("s"));
    return out;
}

// One JSON object on a single line ending in a newline. Each finding keeps its level word, and
// each orphan table lists the keys the check gathered.
QString Json(const ShopCheck& check) {
    QStringList items;
    for (const ShopCheck::Finding& f : check.findings)
        items << JsonText::Object({{"situacao", JsonText::String(levelText(f.level))},
                                   {"objeto", JsonText::String(f.object)},
                                   {"mensagem", JsonText::String(f.message)}});
    QStringList orphans;
    for (const ShopCheck::Orphans& o : check.orphans) {
        QStringList keys;
        for (const ShopCheck::OrphanKey& k : o.firstKeys)
            keys << JsonText::Object({{"terminal", JsonText::Number(k.terminal)},
                                      {"idsessao", JsonText::Number(k.id)},
                                      {"linhas", JsonText::Number(k.rows)}});
        orphans << JsonText::Object({{"tabela", JsonText::String(o.table)},
                                     {"linhas", JsonText::Number(o.rows)},
                                     {"primeiras_chaves", JsonText::Array(keys)}});
    }
    QStringList recommendations;
    for (const QString& statement : check.recommendations)
        recommendations << JsonText::String(statement);
    return JsonText::Object({{"ok", JsonText::Bool(check.Ok())},
                             {"problemas", JsonText::Number(check.Problems())},
                             {"verificacoes", JsonText::Array(items)},
                             {"linhas_orfas", JsonText::Array(orphans)},
                             {"recomendacoes", JsonText::Array(recommendations)}}) +
           QLatin1Char('\n');
}

} // namespace CheckReport
