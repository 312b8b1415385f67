/*
 * Builds two renderings of a DaySessions: a Portuguese text report for the user and a JSON object
 * for programs. Both walk the operators in the given order, then each operator's sessions, then
 * the merged session on terminal 999. Operator code 0 gets no merged part: a note in the text and
 * null in the JSON. Server timestamps stay strings; JsonTime only swaps the separator, while
 * UserTime reorders the date. Row counts are paired by index with DaySessions::ShownTables(), so a
 * rows list must not be longer than that list.
 */
#include "cli/DayReport.h"

#include "cli/CliInput.h"
#include "cli/JsonText.h"
#include "merge/DaySessions.h"

namespace {

// "12.34" as "12,34" for the user.
QString userAmount(const QString& text) {
    // Every dot becomes a comma and nothing else changes, so a text with no dot comes back as it
    // is.
    QString out = text;
    out.replace(QLatin1Char('.'), QLatin1Char(','));
    return out;
}

// Rows {3, 0} give "<first table> 3, <second table> 0", with each name taken from ShownTables() at
// the same index.
QString rowsText(const QList<qint64>& rows) {
    QStringList parts;
    for (int t = 0; t < rows.size(); ++t)
        parts << QStringLiteral("%1 %2").arg(DaySessions::ShownTables()[t]).arg(rows[t]);
    return parts.join(QStringLiteral(", "));
}

// Uses the same index pairing as rowsText, but as a JSON object of table name to number.
QString rowsJson(const QList<qint64>& rows) {
    QList<QPair<QString, QString>> members;
    for (int t = 0; t < rows.size(); ++t)
        members << qMakePair(DaySessions::ShownTables()[t], JsonText::Number(rows[t]));
    return JsonText::Object(members);
}

// A null server text (no time recorded) becomes JSON null; an empty but non-null text would still
// become a quoted string.
QString timeJson(const QString& serverText) {
    return serverText.isNull() ? QStringLiteral("null")
                               : JsonText::String(DayReport::JsonTime(serverText));
}

// An open session's missing closing time shows as "(nulo)".
QString timeText(const QString& serverText) {
    return serverText.isNull() ? QStringLiteral("(nulo)") : DayReport::UserTime(serverText);
}

} // namespace

// Every space is replaced, not only the first; a trailing space is removed by the trim before it
// could become a 'T'.
QString DayReport::JsonTime(const QString& serverText) {
    QString text = serverText.trimmed();
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    return text;
}

QString DayReport::UserTime(const QString& serverText) {
    const QString text = serverText.trimmed();
    // AAAA-MM-DD HH:MM:SS.ffff
    if (text.size() < 19 || text[4] != QLatin1Char('-') || text[10] != QLatin1Char(' '))
        return text;
    // "2024-05-10 07:58:00.0000" gives day mid(8,2)="10", month mid(5,2)="05", year "2024" and
    // time mid(11,8)="07:58:00", producing "10/05/2024 07:58:00".
    QString out = text.mid(8, 2) + QLatin1Char('/') + text.mid(5, 2) + QLatin1Char('/') +
                  text.left(4) + QLatin1Char(' ') + text.mid(11, 8);
    // The fraction is taken after the separator at index 19: ".0000" is dropped and ".5000"
    // appends ",5000".
    const QString fraction = text.mid(20);
    if (!fraction.isEmpty() && fraction != QString(fraction.size(), QLatin1Char('0')))
        out += QLatin1Char(',') + fraction;
    return out;
}

QString DayReport::Text(const DaySessions& day) {
    QString out =
        QStringLiteral("Sessões de caixa abertas em %1\n").arg(CliInput::DateText(day.date));
    if (day.operators.isEmpty())
        return out + QStringLiteral("\nNenhuma sessão.\n");
    for (const DaySessions::Operator& op : day.operators) {
        // A count of 1 reads "sessão", while 0 or more than 1 reads "sessões".
        out +=
            QStringLiteral("\nOperador %1 - %2: %3 %4\n")
                .arg(op.code)
                .arg(op.name.isNull() ? QStringLiteral("(sem cadastro em FUNCIONARIOS)") : op.name)
                .arg(op.sessions.size())
                .arg(op.sessions.size() == 1 ? QStringLiteral("sessão")
                                             : QStringLiteral("sessões"));
        for (const DaySessions::Session& s : op.sessions) {
            // QString::arg fills the lowest remaining number first. The chained calls fill %1 and
            // %2, then the four-argument call fills %3 to %6, which puts " (aberta)" right after
            // the session id.
            out += QStringLiteral("  terminal %1, sessão %2%6: abertura %3, fechamento %4, troco "
                                  "inicial %5\n")
                       .arg(s.terminal)
                       .arg(s.id)
                       .arg(timeText(s.opened), timeText(s.closed),
                            s.openingChange.isNull() ? QStringLiteral("(nulo)")
                                                     : userAmount(s.openingChange),
                            s.Open() ? QStringLiteral(" (aberta)") : QString());
            out += QStringLiteral("      linhas: %1\n").arg(rowsText(s.rows));
        }
        // This is the text counterpart of the null "unificada" in Json.
        if (op.code == 0) {
            out += QStringLiteral("  O código 0 não pode ser unificado.\n");
            continue;
        }
        out += QStringLiteral("  Unificada no terminal 999: abertura %1, fechamento %2\n")
                   .arg(timeText(op.mergedOpened), timeText(op.mergedClosed));
        out += QStringLiteral("      linhas: %1\n").arg(rowsText(op.mergedRows));
    }
    return out;
}

QString DayReport::Json(const DaySessions& day) {
    QStringList ops;
    for (const DaySessions::Operator& op : day.operators) {
        QStringList sessionList;
        for (const DaySessions::Session& s : op.sessions)
            sessionList << JsonText::Object(
                {{"terminal", JsonText::Number(s.terminal)},
                 {"idsessao", JsonText::Number(s.id)},
                 {"abertura", timeJson(s.opened)},
                 {"fechamento", timeJson(s.closed)},
                 {"aberta", JsonText::Bool(s.Open())},
                 {"trocoinicial", JsonText::StringOrNull(s.openingChange)},
                 {"linhas", rowsJson(s.rows)}});
        // Operator code 0 has no merged session, so "unificada" is null instead of an object.
        const QString merged = op.code == 0
                                   ? QStringLiteral("null")
                                   : JsonText::Object({{"abertura", timeJson(op.mergedOpened)},
                                                       {"fechamento", timeJson(op.mergedClosed)},
                                                       {"linhas", rowsJson(op.mergedRows)}});
        ops << JsonText::Object({{"codigo", JsonText::Number(op.code)},
                                 {"nome", JsonText::StringOrNull(op.name)},
                                 {"sessoes", JsonText::Array(sessionList)},
                                 {"unificada", merged}});
    }
    // The date is written as yyyy-MM-dd, and the whole object is one line ending in a newline.
    return JsonText::Object({{"data", JsonText::String(day.date.toString(Qt::ISODate))},
                             {"operadores", JsonText::Array(ops)}}) +
           QLatin1Char('\n');
}
