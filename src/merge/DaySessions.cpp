#include "cli/DaySessions.h"

#include "cli/CliInput.h"
#include "cli/JsonText.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/OperatorList.h"

#include <QMap>
#include <algorithm>

namespace {

QString dayCondition(const QString& alias, bool oneOperator) {
    QString condition = QStringLiteral("CAST(%1ABERTURA AS DATE) = :DATA AND %1OPERADOR ")
                            .arg(alias.isEmpty() ? QString() : alias + QLatin1Char('.'));
    condition += oneOperator ? QStringLiteral("= :OPERADOR") : QStringLiteral("IS NOT NULL");
    return condition;
}

QString textOrNull(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

void bind(TIB_Query& query, const QDate& date, std::optional<int> operador) {
    query.ParamByName(QStringLiteral("DATA")).SetAsDate(date);
    if (operador)
        query.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(*operador);
}

// "12.34" as "12,34" for the user.
QString userAmount(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('.'), QLatin1Char(','));
    return out;
}

QString rowsText(const std::array<qint64, 6>& rows) {
    QStringList parts;
    for (int t = 0; t < 6; ++t)
        parts << QStringLiteral("%1 %2").arg(DaySessions::RowTables()[t]).arg(rows[t]);
    return parts.join(QStringLiteral(", "));
}

QString rowsJson(const std::array<qint64, 6>& rows) {
    QList<QPair<QString, QString>> members;
    for (int t = 0; t < 6; ++t)
        members << qMakePair(DaySessions::RowTables()[t], JsonText::Number(rows[t]));
    return JsonText::Object(members);
}

QString timeJson(const QString& serverText) {
    return serverText.isNull() ? QStringLiteral("null")
                               : JsonText::String(DaySessions::JsonTime(serverText));
}

QString timeText(const QString& serverText) {
    return serverText.isNull() ? QStringLiteral("(nulo)") : DaySessions::UserTime(serverText);
}

} // namespace

const QStringList& DaySessions::RowTables() {
    static const QStringList tables{"CAIXA",        "VENDAS",    "PARCELADECOMPRA",
                                    "RECEBIMENTOS", "RETIRADAS", "REFORCO"};
    return tables;
}

QString DaySessions::JsonTime(const QString& serverText) {
    QString text = serverText.trimmed();
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    return text;
}

QString DaySessions::UserTime(const QString& serverText) {
    const QString text = serverText.trimmed();
    // AAAA-MM-DD HH:MM:SS.ffff
    if (text.size() < 19 || text[4] != QLatin1Char('-') || text[10] != QLatin1Char(' '))
        return text;
    QString out = text.mid(8, 2) + QLatin1Char('/') + text.mid(5, 2) + QLatin1Char('/') +
                  text.left(4) + QLatin1Char(' ') + text.mid(11, 8);
    const QString fraction = text.mid(20);
    if (!fraction.isEmpty() && fraction != QString(fraction.size(), QLatin1Char('0')))
        out += QLatin1Char(',') + fraction;
    return out;
}

DaySessions DaySessions::Read(TIB_Connection& connection, TIB_Transaction& transaction,
                              const QDate& date, std::optional<int> operador) {
    DaySessions day;
    day.date = date;
    const bool one = operador.has_value();

    QString counts;
    for (const QString& table : RowTables())
        counts +=
            QStringLiteral("\n     , (SELECT COUNT(*) FROM %1 R WHERE R.TERMINAL = S.TERMINAL "
                           "AND R.IDSESSAO = S.IDSESSAO)")
                .arg(table);
    TIB_Query sessions;
    sessions.SetIB_Connection(&connection);
    sessions.SetIB_Transaction(&transaction);
    sessions.SetSQL(QStringLiteral("SELECT S.OPERADOR, S.TERMINAL, S.IDSESSAO\n"
                                   "     , CAST(S.ABERTURA AS VARCHAR(24))\n"
                                   "     , CAST(S.FECHAMENTO AS VARCHAR(24))\n"
                                   "     , CAST(S.TROCOINICIAL AS NUMERIC(18,2))") +
                    counts +
                    QStringLiteral("\nFROM SESSAOCAIXA S\nWHERE %1\n"
                                   "ORDER BY S.OPERADOR, S.TERMINAL, S.IDSESSAO")
                        .arg(dayCondition(QStringLiteral("S"), one)));
    bind(sessions, date, operador);
    sessions.Open();
    sessions.FetchAll();
    QMap<qint64, Operator> byCode;
    for (int r = 0; r < sessions.FetchedRows(); ++r) {
        const qint64 code = sessions.Value(r, 0).toLongLong();
        Operator& op = byCode[code];
        op.code = code;
        Session s;
        s.terminal = sessions.Value(r, 1).toLongLong();
        s.id = sessions.Value(r, 2).toLongLong();
        s.opened = textOrNull(sessions.Value(r, 3));
        s.closed = textOrNull(sessions.Value(r, 4));
        s.openingChange = textOrNull(sessions.Value(r, 5));
        for (int t = 0; t < 6; ++t) {
            s.rows[t] = sessions.Value(r, 6 + t).toLongLong();
            op.mergedRows[t] += s.rows[t];
        }
        op.sessions << s;
    }
    sessions.Close();

    // The merged session's times, exactly as the merge statement computes them.
    TIB_Query times;
    times.SetIB_Connection(&connection);
    times.SetIB_Transaction(&transaction);
    times.SetSQL(
        QStringLiteral("SELECT S.OPERADOR\n"
                       "     , CAST(MIN(CAST(C.DATA + C.HORA AS TIMESTAMP)) AS VARCHAR(24))\n"
                       "     , CAST(MAX(CAST(C.DATA + C.HORA AS TIMESTAMP)) AS VARCHAR(24))\n"
                       "FROM CAIXA C\n"
                       "INNER JOIN SESSAOCAIXA S\n"
                       "ON C.TERMINAL = S.TERMINAL AND C.IDSESSAO = S.IDSESSAO\n"
                       "WHERE %1\n"
                       "GROUP BY S.OPERADOR")
            .arg(dayCondition(QStringLiteral("S"), one)));
    bind(times, date, operador);
    times.Open();
    times.FetchAll();
    for (int r = 0; r < times.FetchedRows(); ++r) {
        const qint64 code = times.Value(r, 0).toLongLong();
        if (!byCode.contains(code))
            continue; // a session that appeared in between cannot: one snapshot
        byCode[code].mergedOpened = textOrNull(times.Value(r, 1));
        byCode[code].mergedClosed = textOrNull(times.Value(r, 2));
    }
    times.Close();

    // Names as the operator list reads them: the first row of the code in name order.
    if (!byCode.isEmpty()) {
        TIB_Query names;
        names.SetIB_Connection(&connection);
        names.SetIB_Transaction(&transaction);
        names.SetSQL(OperatorList::SqlLines());
        names.Open();
        names.FetchAll();
        for (int r = 0; r < names.FetchedRows(); ++r) {
            const QVariant code = names.Value(r, 0);
            if (!code.isValid() || code.isNull())
                continue;
            auto it = byCode.find(code.toLongLong());
            if (it != byCode.end() && it->name.isNull()) {
                const QString name = textOrNull(names.Value(r, 1));
                it->name = name.isNull() ? QStringLiteral("") : name;
            }
        }
        names.Close();
    }

    day.operators = byCode.values();
    // In the operator list's order: by name, then code; codes without a row last.
    std::stable_sort(day.operators.begin(), day.operators.end(),
                     [](const Operator& a, const Operator& b) {
                         if (a.name.isNull() != b.name.isNull())
                             return b.name.isNull();
                         if (a.name != b.name)
                             return a.name < b.name;
                         return a.code < b.code;
                     });
    return day;
}

QString DaySessions::Text() const {
    QString out = QStringLiteral("Sessões de caixa abertas em %1\n").arg(CliInput::DateText(date));
    if (operators.isEmpty())
        return out + QStringLiteral("\nNenhuma sessão.\n");
    for (const Operator& op : operators) {
        out +=
            QStringLiteral("\nOperador %1 - %2: %3 %4\n")
                .arg(op.code)
                .arg(op.name.isNull() ? QStringLiteral("(sem cadastro em FUNCIONARIOS)") : op.name)
                .arg(op.sessions.size())
                .arg(op.sessions.size() == 1 ? QStringLiteral("sessão")
                                             : QStringLiteral("sessões"));
        for (const Session& s : op.sessions) {
            out += QStringLiteral("  terminal %1, sessão %2: abertura %3, fechamento %4, troco "
                                  "inicial %5\n")
                       .arg(s.terminal)
                       .arg(s.id)
                       .arg(timeText(s.opened), timeText(s.closed),
                            s.openingChange.isNull() ? QStringLiteral("(nulo)")
                                                     : userAmount(s.openingChange));
            out += QStringLiteral("      linhas: %1\n").arg(rowsText(s.rows));
        }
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

QString DaySessions::Json() const {
    QStringList ops;
    for (const Operator& op : operators) {
        QStringList sessionList;
        for (const Session& s : op.sessions)
            sessionList << JsonText::Object(
                {{"terminal", JsonText::Number(s.terminal)},
                 {"idsessao", JsonText::Number(s.id)},
                 {"abertura", timeJson(s.opened)},
                 {"fechamento", timeJson(s.closed)},
                 {"trocoinicial", JsonText::StringOrNull(s.openingChange)},
                 {"linhas", rowsJson(s.rows)}});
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
    return JsonText::Object({{"data", JsonText::String(date.toString(Qt::ISODate))},
                             {"operadores", JsonText::Array(ops)}}) +
           QLatin1Char('\n');
}
