#include "cli/CliProgram.h"

#include "cli/CliInput.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOptions.h"
#include "cli/DaySessions.h"
#include "cli/JournalList.h"
#include "cli/ShopCheck.h"
#include "db/ConnectionStartup.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/JournalError.h"
#include "merge/JournalFile.h"
#include "merge/MergeJournal.h"
#include "merge/MergeRun.h"
#include "merge/MergeStatement.h"
#include "merge/MergeUndo.h"

#include <QFileInfo>
#include <cstdio>

namespace {

const char* const kConnectionFailed = "Falha na conexão com o banco de dados!!!";

// A transaction that only reads, on one snapshot of the database: what a report shows belongs
// to one moment, and nothing (the generator included) can be changed through it.
void setUpReadOnly(TIB_Transaction& transaction, TIB_Connection& connection) {
    transaction.SetIB_Connection(&connection);
    transaction.SetIsolation(tiConcurrency);
    transaction.SetReadOnly(true);
}

QString withNewline(const QString& text) {
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// The operator as the window would read it from its list: the code when FUNCIONARIOS has a row
// with it, else 0 (no operator chosen).
int chosenOperator(const QString& text, TIB_Connection& connection) {
    const std::optional<int> code = CliInput::ReadCode(text);
    if (!code || *code == 0)
        return 0;
    TIB_Query query;
    query.SetIB_Connection(&connection); // the connection's default transaction, as the list's
    query.SetSQL(QStringLiteral("SELECT FIRST 1 CODIGO FROM FUNCIONARIOS WHERE CODIGO = :CODIGO"));
    query.ParamByName(QStringLiteral("CODIGO")).SetAsInteger(*code);
    query.Open();
    const bool found = query.HasCurrentRow();
    query.Close();
    return found ? *code : 0;
}

} // namespace

void CliProgram::Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CliProgram::Err(const QString& text) {
    const QByteArray bytes = withNewline(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int CliProgram::Run(const QStringList& arguments) {
    const CliOptions options = CliOptions::Parse(arguments);
    if (options.help) {
        Out(CliOptions::HelpText(options.command));
        return kDone;
    }
    if (!options.error.isEmpty()) {
        const QString command = CliOptions::CommandName(options.command);
        Err(QStringLiteral("vostralo-cli: %1\nUse \"vostralo-cli %2--help\" para ver as opções.")
                .arg(options.error, command.isEmpty() ? QString() : command + QLatin1Char(' ')));
        return kProblem;
    }

    // Where the database is: the settings file beside the program, or the one given, then the
    // values given on the command line.
    const QString folder = ConnectionStartup::ExecutableFolder();
    ConnectionStartup::Settings settings;
    if (options.ini) {
        if (!QFileInfo(*options.ini).isFile()) {
            Err(QStringLiteral("vostralo-cli: arquivo de configuração não encontrado: %1")
                    .arg(*options.ini));
            return kProblem;
        }
        settings =
            ConnectionStartup::ReadSettingsFile(*options.ini, ConnectionStartup::Defaults(folder));
    } else {
        settings = ConnectionStartup::ReadSettings(folder);
    }
    if (options.servidor)
        settings.server = *options.servidor;
    if (options.caminho)
        settings.path = *options.caminho;

    // Values that need no database are read before connecting.
    if (options.command == CliOptions::Command::Sessoes) {
        if (!CliInput::ReadDate(*options.data)) {
            Err(MergeRun::Message(MergeRun::Outcome::InvalidDate));
            return kProblem;
        }
        if (options.operador) {
            const std::optional<int> code = CliInput::ReadCode(*options.operador);
            if (!code || *code == 0) {
                Err(MergeRun::Message(MergeRun::Outcome::NoOperator));
                return kProblem;
            }
        }
    }

    // The connection, its default transaction and the merge transaction, as the window has them.
    TIB_Connection connection;
    TIB_Transaction defaultTransaction;
    TIB_Transaction mergeTransaction;
    ConnectionStartup::SetUpConnection(connection, defaultTransaction, mergeTransaction);
    if (!ConnectionStartup::Connect(connection, settings)) {
        Err(QString::fromUtf8(kConnectionFailed));
        return kNoConnection;
    }
    CliInterrupt::Install();

    try {
        switch (options.command) {
        case CliOptions::Command::Verificar:
            return Verificar(options, connection);
        case CliOptions::Command::Sessoes:
            return Sessoes(options, connection);
        case CliOptions::Command::Unificar:
            return Unificar(options, connection, mergeTransaction);
        case CliOptions::Command::Desfazer:
            return Desfazer(options, connection, mergeTransaction);
        case CliOptions::Command::Unificacoes:
            return Unificacoes(options, connection);
        case CliOptions::Command::None:
            break;
        }
    } catch (const JournalError& e) {
        Err(QStringLiteral("vostralo-cli: ") + e.Message());
        return kProblem;
    } catch (const EIB_Error& e) {
        Err(e.Message());
        return kServerError;
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return kServerError;
    }
    return kProblem;
}

int CliProgram::Verificar(const CliOptions& options, TIB_Connection& connection) {
    TIB_Transaction transaction;
    setUpReadOnly(transaction, connection);
    transaction.StartTransaction();
    const ShopCheck check = ShopCheck::Run(connection, transaction);
    transaction.Commit();
    Out(options.json ? check.Json() : check.Text());
    return check.Problems() == 0 ? kDone : kProblem;
}

int CliProgram::Sessoes(const CliOptions& options, TIB_Connection& connection) {
    const QDate date = *CliInput::ReadDate(*options.data);
    std::optional<int> operador;
    if (options.operador)
        operador = CliInput::ReadCode(*options.operador);
    TIB_Transaction transaction;
    setUpReadOnly(transaction, connection);
    transaction.StartTransaction();
    const DaySessions day = DaySessions::Read(connection, transaction, date, operador);
    transaction.Commit();
    Out(options.json ? day.Json() : day.Text());
    return kDone;
}

int CliProgram::Unificar(const CliOptions& options, TIB_Connection& connection,
                         TIB_Transaction& mergeTransaction) {
    // The three inputs, read as the window reads its controls: the date text, the operator of
    // the list (0 when there is none with that code), the opening change (an amount that cannot
    // be read counts as invalid, as a negative one does).
    MergeRun::Inputs inputs;
    inputs.date = [&options](QDate* date) {
        const std::optional<QDate> read = CliInput::ReadDate(*options.data);
        if (read)
            *date = *read;
        return read.has_value();
    };
    inputs.operador = [&options, &connection] {
        return chosenOperator(*options.operador, connection);
    };
    inputs.openingChange = [&options]() -> qint64 {
        return CliInput::ReadAmount(*options.troco).value_or(-1);
    };

    if (options.simular) {
        const MergeRun::Outcome checked = MergeRun::Check(inputs);
        if (checked != MergeRun::Outcome::Merged) {
            Err(MergeRun::Message(checked));
            return kProblem;
        }
        TIB_Transaction transaction;
        setUpReadOnly(transaction, connection);
        transaction.StartTransaction();
        QDate date;
        inputs.date(&date);
        const DaySessions day = DaySessions::Read(connection, transaction, date, inputs.operador());
        transaction.Commit();
        Out(day.Text());
        if (day.operators.isEmpty())
            Out(QStringLiteral("A unificação não alteraria nada.\n"));
        return kDone;
    }

    TIB_Query merge;
    merge.SetIB_Connection(&connection);
    merge.SetIB_Transaction(&mergeTransaction);
    merge.SetSQL(MergeStatement::Lines());
    // The statement returns nothing: the new session is the one row of SESSAOCAIXA that this
    // very transaction wrote, read before the commit. No other attachment can write a row
    // version of this transaction, so concurrent merges or sessions cannot be mistaken for it
    // (the generator, read afterwards, could have been stepped by anyone meanwhile).
    QStringList created;
    // The journal of the merge: read and written before the statement, checked against what
    // moved and synced to disk before the commit; a merge without its journal is not committed.
    MergeJournal journal(connection, mergeTransaction,
                         options.diario ? *options.diario : JournalFile::DefaultFolder(),
                         DaySessions::RowTables(), QStringLiteral("vostralo-cli"));
    MergeRun::Parts parts;
    parts.statement = &merge;
    parts.transaction = &mergeTransaction;
    parts.beforeExecute = [&] { journal.RecordFor(merge); };
    parts.beforeCommit = [&] {
        journal.Seal();
        TIB_Query made;
        made.SetIB_Connection(&connection);
        made.SetIB_Transaction(&mergeTransaction);
        made.SetSQL(QStringLiteral("SELECT TERMINAL, IDSESSAO, CAST(ABERTURA AS VARCHAR(24)),\n"
                                   "       CAST(FECHAMENTO AS VARCHAR(24))\n"
                                   "FROM SESSAOCAIXA\n"
                                   "WHERE RDB$RECORD_VERSION = CURRENT_TRANSACTION"));
        made.Open();
        made.FetchAll();
        for (int r = 0; r < made.FetchedRows(); ++r) {
            const auto time = [&](int column) {
                const QVariant v = made.Value(r, column);
                return v.isNull() ? QStringLiteral("(nulo)") : DaySessions::UserTime(v.toString());
            };
            created << QStringLiteral("Sessão nova: terminal %1, sessão %2 (abertura %3, "
                                      "fechamento %4)\n")
                           .arg(made.Value(r, 0).toLongLong())
                           .arg(made.Value(r, 1).toLongLong())
                           .arg(time(2), time(3));
        }
        made.Close();
        CliInterrupt::BeginCommit();
    };
    MergeRun::Outcome outcome;
    try {
        outcome = MergeRun::Run(inputs, parts);
    } catch (...) {
        CliInterrupt::EndCommit();
        journal.Discard();
        // The failed merge's transaction ends here; the server undid the statement already.
        try {
            if (mergeTransaction.Started())
                mergeTransaction.Rollback();
        } catch (const EIB_Error&) {
        }
        throw;
    }
    if (outcome != MergeRun::Outcome::Merged) {
        Err(MergeRun::Message(outcome));
        return kProblem;
    }
    const int held = CliInterrupt::EndCommit();
    QString marking;
    try {
        journal.MarkDone();
    } catch (const JournalError& e) {
        marking = e.Message();
    }
    Out(MergeRun::Message(outcome) + QLatin1Char('\n'));
    if (created.isEmpty()) {
        QDate date;
        inputs.date(&date);
        Out(QStringLiteral("Nenhuma sessão do operador %1 aberta em %2: nada foi unificado.\n")
                .arg(*options.operador, CliInput::DateText(date)));
    }
    for (const QString& line : std::as_const(created))
        Out(line);
    if (journal.Merged())
        Out(QStringLiteral("Diário: %1\n").arg(journal.Path()));
    if (!marking.isEmpty())
        Err(QStringLiteral("vostralo-cli: a unificação foi gravada, mas o diário ficou pendente: "
                           "%1")
                .arg(marking));
    if (held != 0)
        Err(QStringLiteral("vostralo-cli: interrupção recebida durante a gravação; a unificação "
                           "foi concluída."));
    return kDone;
}

int CliProgram::Desfazer(const CliOptions& options, TIB_Connection& connection,
                         TIB_Transaction& mergeTransaction) {
    const QString folder = options.diario ? *options.diario : JournalFile::DefaultFolder();
    QString path;
    if (options.arquivo) {
        path = *options.arquivo;
    } else {
        const QStringList parts = options.sessao->split(QLatin1Char('/'));
        bool okT = false, okS = false;
        const qint64 terminal = parts.size() == 2 ? parts[0].toLongLong(&okT) : 0;
        const qint64 session = parts.size() == 2 ? parts[1].toLongLong(&okS) : 0;
        if (!okT || !okS) {
            Err(QStringLiteral("vostralo-cli: sessão inválida: %1 (use TERMINAL/SESSAO, por "
                               "exemplo 999/10058)")
                    .arg(*options.sessao));
            return kProblem;
        }
        path = MergeUndo::FindByNewSession(folder, terminal, session);
        if (path.isEmpty()) {
            Err(QStringLiteral("vostralo-cli: nenhum diário em %1 criou a sessão %2/%3")
                    .arg(folder)
                    .arg(terminal)
                    .arg(session));
            return kProblem;
        }
    }
    MergeUndo undo(connection, mergeTransaction, folder);
    undo.beforeCommit = [] { CliInterrupt::BeginCommit(); };
    MergeUndo::Result result;
    try {
        result = undo.Run(path, options.simular);
    } catch (...) {
        CliInterrupt::EndCommit();
        throw;
    }
    const int held = CliInterrupt::EndCommit();
    if (held != 0)
        Err(QStringLiteral("vostralo-cli: interrupção recebida durante a gravação; a unificação "
                           "foi desfeita."));
    const QString what = QStringLiteral("%1 linhas às sessões %2; a sessão %3/%4")
                             .arg(result.rows)
                             .arg(result.restored.join(QStringLiteral(", ")))
                             .arg(result.newTerminal)
                             .arg(result.newSession);
    if (options.simular)
        Out(QStringLiteral("Simulação: tudo confere. Desfazer devolveria %1 seria apagada. Nada "
                           "foi alterado.\n")
                .arg(what));
    else
        Out(QStringLiteral("Unificação desfeita: voltaram %1 foi apagada.\nDiário marcado como "
                           "desfeito: %2\n")
                .arg(what, path));
    return kDone;
}

int CliProgram::Unificacoes(const CliOptions& options, TIB_Connection& connection) {
    TIB_Transaction transaction;
    setUpReadOnly(transaction, connection);
    transaction.StartTransaction();
    const JournalList list = JournalList::Read(
        options.diario ? *options.diario : JournalFile::DefaultFolder(), connection, transaction);
    transaction.Commit();
    Out(options.json ? list.Json() : list.Text());
    return kDone;
}
