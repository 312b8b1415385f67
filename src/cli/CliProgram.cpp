/*
 * Runs vostralo-cli from start to end. It parses the arguments and answers help, version or a
 * refused command line before touching the database. It then builds the connection settings from
 * the settings file plus the command-line overrides, connects, and hands over to one handler per
 * subcommand, each returning the exit code. The reports (verificar, sessoes, unificacoes) each
 * read inside their own read-only snapshot transaction, while unificar and desfazer write through
 * the merge transaction set up with the connection. Run reads the server version into version_
 * once before any handler, and turns journal, server and other exceptions into exit codes.
 */
#include "cli/CliProgram.h"

#include "cli/CheckReport.h"
#include "cli/CliInput.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOptions.h"
#include "cli/DayReport.h"
#include "cli/JournalList.h"
#include "db/ConnectionFailure.h"
#include "db/ConnectionStartup.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/DaySessions.h"
#include "merge/JournalError.h"
#include "merge/JournalFile.h"
#include "merge/MergeJournal.h"
#include "merge/MergeRun.h"
#include "merge/MergeStatement.h"
#include "merge/MergeUndo.h"
#include "merge/OperatorList.h"
#include "merge/ShopCheck.h"
#include "merge/ShopContract.h"

#include <QFileInfo>
#include <csignal>
#include <cstdio>

namespace {

// Printed first on stderr when every connection attempt failed; connectionReport follows it with
// the file, the values and the reasons.
const char* const kConnectionFailed = "Falha na conexão com o banco de dados!!!";

// A settings file is a few lines.
constexpr qint64 kLargestSettingsFile = 1024 * 1024;

// Why the file cannot be the settings file; empty when it can.
QString settingsFileProblem(const QString& path) {
    // Checked only for a file named with --ini, each test returning at the first problem, so a
    // missing path reads as "not found" rather than as unreadable.
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("arquivo de configuração não encontrado: %1").arg(path);
    if (file.isDir())
        return QStringLiteral("o arquivo de configuração é uma pasta: %1").arg(path);
    if (!file.isFile())
        return QStringLiteral("o arquivo de configuração não é um arquivo comum: %1").arg(path);
    if (!file.isReadable())
        return QStringLiteral("sem permissão para ler o arquivo de configuração: %1").arg(path);
    // 1024 * 1024 bytes: a larger file is refused before it is read.
    if (file.size() > kLargestSettingsFile)
        return QStringLiteral("o arquivo de configuração é grande demais (mais de 1 MiB): %1")
            .arg(path);
    return QString();
}

// The server refused a change because another transaction holds the same rows.
bool lockConflict(const EIB_Error& e) {
    // The three server error codes that Run reports as another station holding the same rows; any
    // other EIB_Error gets only its own message.
    constexpr qint64 kDeadlock = 335544336, kLockConflict = 335544345, kUpdateConflict = 335544451;
    return e.ErrorCode() == kDeadlock || e.ErrorCode() == kLockConflict ||
           e.ErrorCode() == kUpdateConflict;
}

// A transaction that only reads, on one snapshot of the database: what a report shows belongs
// to one moment, and nothing (the generator included) can be changed through it.
void setUpReadOnly(TIB_Transaction& transaction, TIB_Connection& connection) {
    transaction.SetIB_Connection(&connection);
    transaction.SetIsolation(tiConcurrency);
    transaction.SetReadOnly(true);
}

// Adds a newline only when the text lacks one, so connectionReport's text, which already ends with
// one, is not followed by a blank line.
QString withNewline(const QString& text) {
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// The operator as the window would read it from its list: the code when FUNCIONARIOS has a row
// with it, else 0 (no operator chosen).
int chosenOperator(const QString& text, TIB_Connection& connection) {
    // An unreadable code or 0 means no operator without asking the database: "abc" and "0" both
    // give 0.
    const std::optional<int> code = CliInput::ReadCode(text);
    if (!code || *code == 0)
        return 0;
    TIB_Query query;
    query.SetIB_Connection(&connection); // the connection's default transaction, as the list's
    query.SetSQL(OperatorList::CodeSql());
    query.ParamByName(QStringLiteral("CODIGO")).SetAsInteger(*code);
    query.Open();
    // Only whether a row exists matters; the query is closed before the code is returned.
    const bool found = query.HasCurrentRow();
    query.Close();
    return found ? *code : 0;
}

// What a support person needs after a failed connection: the settings file and the values used,
// and why each attempt failed.
QString connectionReport(const QString& iniPath, const ConnectionStartup::Settings& settings,
                         const CliOptions& options, const QList<ConnectionFailure>& failures) {
    // The canonical path is added in parentheses only when it differs from the absolute one (a
    // symbolic link or a path with ".."), so the reader sees which file was really read.
    const QFileInfo ini(iniPath);
    QString text = QStringLiteral("Arquivo de configuração: %1").arg(iniPath);
    if (!ini.exists())
        text += QStringLiteral(" (não existe: valores padrão)");
    else if (ini.canonicalFilePath() != ini.absoluteFilePath())
        text += QStringLiteral(" (%1)").arg(ini.canonicalFilePath());
    text += QLatin1Char('\n');
    text += QStringLiteral("  Servidor=%1%2\n")
                .arg(settings.server,
                     options.servidor ? QStringLiteral("  (de --servidor)") : QString());
    text +=
        QStringLiteral("  Caminho=%1%2\n")
            .arg(settings.path, options.caminho ? QStringLiteral("  (de --caminho)") : QString());
    // Attempts are labelled by password; i < 2 ? i : 1 keeps the index inside the two-entry array,
    // so a third failure would also read "segunda".
    const char* const ordinal[] = {"primeira", "segunda"};
    for (qsizetype i = 0; i < failures.size(); ++i) {
        const ConnectionFailure& f = failures[i];
        text += QStringLiteral("Tentativa %1 (%2 senha): %3\n")
                    .arg(i + 1)
                    .arg(QString::fromLatin1(ordinal[i < 2 ? i : 1]), f.Reason());
        // Each line of the server's message is indented four spaces under its attempt, with empty
        // lines dropped.
        for (const QString& line : f.Message().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            text += QStringLiteral("    ") + line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Returns true only when every byte was written, the flush succeeded and stdout carries no error
// flag; with SIGPIPE ignored, a reader that has gone shows up here as false.
bool CliProgram::Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 && written == static_cast<size_t>(bytes.size()) &&
           !std::ferror(stdout);
}

// The given exit code when the text reached stdout, otherwise kProblem after a line on stderr, so
// a report that could not be delivered does not exit as done.
int CliProgram::Report(const QString& text, int exitCode) {
    if (Out(text))
        return exitCode;
    Err(QStringLiteral("vostralo-cli: não foi possível escrever a saída."));
    return kProblem;
}

// Write errors are ignored here: stderr is the last place left to say anything.
void CliProgram::Err(const QString& text) {
    const QByteArray bytes = withNewline(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int CliProgram::Run(const QStringList& arguments) {
    // A reader of standard output that has gone must not end the program in the middle of a
    // merge or hide how it ended: a write to it fails instead, and is dealt with.
    std::signal(SIGPIPE, SIG_IGN);
    const CliOptions options = CliOptions::Parse(arguments);
    // Help and version win over any error in the command line, because Parse returns with them set
    // even when it also recorded an error: "vostralo-cli --x --help" prints the help and exits
    // kDone.
    if (options.help) {
        Out(CliOptions::HelpText(options.command));
        return kDone;
    }
    if (options.version) {
        Out(CliOptions::VersionText());
        return kDone;
    }
    if (!options.error.isEmpty()) {
        // When a subcommand was recognised, the hint points to its own help, e.g. "vostralo-cli
        // sessoes --help"; otherwise to the program's.
        const QString command = CliOptions::CommandName(options.command);
        Err(QStringLiteral("vostralo-cli: %1\nUse \"vostralo-cli %2--help\" para ver as opções.")
                .arg(options.error, command.isEmpty() ? QString() : command + QLatin1Char(' ')));
        return kProblem;
    }

    // Where the database is: the settings file beside the program, or the one given, then the
    // values given on the command line.
    const QString folder = ConnectionStartup::ExecutableFolder();
    // iniPath is also passed to connectionReport, so a failed connection names the file that was
    // meant to be read.
    const QString iniPath = options.ini ? *options.ini : folder + QStringLiteral("quibrel.ini");
    ConnectionStartup::Settings settings;
    // A file named with --ini must pass settingsFileProblem, or the program ends with kProblem
    // before connecting; the default file goes straight to ReadSettings.
    if (options.ini) {
        const QString problem = settingsFileProblem(*options.ini);
        if (!problem.isEmpty()) {
            Err(QStringLiteral("vostralo-cli: ") + problem);
            return kProblem;
        }
        settings =
            ConnectionStartup::ReadSettingsFile(*options.ini, ConnectionStartup::Defaults(folder));
    } else {
        settings = ConnectionStartup::ReadSettings(folder);
    }
    // Command-line values replace the file's, and connectionReport marks each one as coming from
    // --servidor or --caminho.
    if (options.servidor)
        settings.server = *options.servidor;
    if (options.caminho)
        settings.path = *options.caminho;

    // Values that need no database are read before connecting.
    if (options.command == CliOptions::Command::Sessoes) {
        // Parse refuses sessoes without --data, so options.data holds a value here; a bad date
        // ends the program without waiting on the server.
        if (!CliInput::ReadDate(*options.data)) {
            Err(MergeRun::Message(MergeRun::Outcome::InvalidDate));
            return kProblem;
        }
        if (options.operador) {
            const std::optional<int> code = CliInput::ReadCode(*options.operador);
            // Unlike unificar, sessoes only checks that the code is readable and not 0; whether
            // that operator exists is not asked.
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
    QList<ConnectionFailure> failures;
    // On failure, failures holds one entry per attempt, which connectionReport lists in order.
    if (!ConnectionStartup::Connect(connection, settings, &failures)) {
        Err(QString::fromUtf8(kConnectionFailed));
        Err(connectionReport(iniPath, settings, options, failures));
        return kNoConnection;
    }
    // Installed only after connecting, so these handlers replace the ones the client library sets
    // when it attaches.
    CliInterrupt::Install();

    try {
        // Once, before anything else: what the statements may use.
        {
            // A transaction of its own, committed before any handler starts, so its snapshot never
            // spans a subcommand's work.
            TIB_Transaction transaction;
            setUpReadOnly(transaction, connection);
            transaction.StartTransaction();
            version_ = ServerVersion::Read(transaction);
            transaction.Commit();
        }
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
        if (lockConflict(e))
            Err(QStringLiteral("Outra estação está alterando as mesmas linhas deste caixa agora; "
                               "nada foi alterado. Tente de novo quando ela terminar.\n") +
                e.Message());
        else
            Err(e.Message());
        return kServerError;
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return kServerError;
    }
    // Reached only for Command::None, which Parse already refuses unless help or version was
    // asked, and both of those returned above.
    return kProblem;
}

// The exit code follows check.Ok() in both the text and the JSON form, so scripts can use
// "verificar --json" and still test the exit status.
int CliProgram::Verificar(const CliOptions& options, TIB_Connection& connection) {
    TIB_Transaction transaction;
    setUpReadOnly(transaction, connection);
    transaction.StartTransaction();
    const ShopCheck check = ShopCheck::Run(connection, transaction, version_);
    transaction.Commit();
    return Report(options.json ? CheckReport::Json(check) : CheckReport::Text(check),
                  check.Ok() ? kDone : kProblem);
}

// Run already read both values before connecting, so the date read cannot fail here; with no
// --operador, operador stays empty and every operator of the day is read.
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
    return Report(options.json ? DayReport::Json(day) : DayReport::Text(day), kDone);
}

int CliProgram::Unificar(const CliOptions& options, TIB_Connection& connection,
                         TIB_Transaction& mergeTransaction) {
    // The three inputs, read as the window reads its controls: the date text, the operator of
    // the list (0 when there is none with that code), the opening change (an amount that cannot
    // be read counts as invalid, as a negative one does).
    MergeRun::Inputs inputs;
    // The inputs are functions, so MergeRun reads them when it needs them; the operator one
    // queries FUNCIONARIOS on each call.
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
        // An unreadable amount becomes -1: "12,345" or "abc" are then refused like a negative
        // amount.
        return CliInput::ReadAmount(*options.troco).value_or(-1);
    };

    const MergeRun::Outcome checked = MergeRun::Check(inputs);
    if (checked != MergeRun::Outcome::Merged) {
        // For NoOperator with a readable, non-zero code, the operator simply has no row in
        // FUNCIONARIOS, so the message names it: "--operador 57" gives "Operador 57 não
        // cadastrado.", while "0" or "abc" get MergeRun's general message.
        const std::optional<int> code = CliInput::ReadCode(*options.operador);
        if (checked == MergeRun::Outcome::NoOperator && code && *code != 0)
            Err(QStringLiteral("Operador %1 não cadastrado.").arg(*code));
        else
            Err(MergeRun::Message(checked));
        return kProblem;
    }
    // After Check succeeded, date and operator are read again for the reports and the open-session
    // check, which runs the operator query once more.
    QDate date;
    inputs.date(&date);
    const int operador = inputs.operador();
    // Each call reads the day in a fresh read-only snapshot and commits it before returning, so
    // nothing it reads stays locked during the merge.
    const auto readDay = [&] {
        TIB_Transaction transaction;
        setUpReadOnly(transaction, connection);
        transaction.StartTransaction();
        const DaySessions day = DaySessions::Read(connection, transaction, date, operador);
        transaction.Commit();
        return day;
    };

    // Only reads, through readDay's read-only transaction, so the simulation leaves the session
    // generator untouched too.
    if (options.simular) {
        const DaySessions day = readDay();
        QString text = DayReport::Text(day);
        if (day.operators.isEmpty())
            text += QStringLiteral("A unificação não alteraria nada.\n");
        return Report(text, kDone);
    }

    // A terminal may still be selling in a session without a closing time.
    if (!options.incluirAbertas) {
        // Every session of the operator's day without a closing time is listed; the message then
        // switches between singular and plural, e.g. one open session gives "uma sessão aberta"
        // and "Feche a sessão".
        QStringList open;
        for (const DaySessions::Operator& op : readDay().operators)
            for (const DaySessions::Session& s : op.OpenSessions())
                open << QStringLiteral("terminal %1, sessão %2").arg(s.terminal).arg(s.id);
        if (!open.isEmpty()) {
            Err(QStringLiteral("O operador %1 tem %2 em %3 (sem fechamento): %4. Nada foi "
                               "alterado. Feche %5 antes de unificar, ou use --incluir-abertas.")
                    .arg(operador)
                    .arg(open.size() == 1 ? QStringLiteral("uma sessão aberta")
                                          : QStringLiteral("%1 sessões abertas").arg(open.size()),
                         CliInput::DateText(date), open.join(QStringLiteral("; ")),
                         open.size() == 1 ? QStringLiteral("a sessão")
                                          : QStringLiteral("as sessões")));
            return kProblem;
        }
    }

    TIB_Query merge;
    merge.SetIB_Connection(&connection);
    merge.SetIB_Transaction(&mergeTransaction);
    merge.SetSQL(MergeStatement::Lines());
    // The statement returns nothing: the merge's own check finds the session it made, inside the
    // merge transaction, before the commit.
    QStringList created;
    // The journal of the merge: read and written before the statement, checked against what
    // moved and synced to disk before the commit; a merge without its journal is not committed.
    MergeJournal journal(connection, mergeTransaction,
                         options.diario ? *options.diario : JournalFile::DefaultFolder(),
                         ShopContract::RowTables(), QStringLiteral("vostralo-cli"));
    MergeRun::Parts parts;
    parts.statement = &merge;
    parts.transaction = &mergeTransaction;
    // Called for each session the merge made; when it is never called, created stays empty and the
    // output says nothing was merged.
    parts.merged = [&created](const MergeCheck::Session& made) {
        const auto time = [](const QString& serverText) {
            return serverText.isNull() ? QStringLiteral("(nulo)") : DayReport::UserTime(serverText);
        };
        created << QStringLiteral("Sessão nova: terminal %1, sessão %2 (abertura %3, "
                                  "fechamento %4)\n")
                       .arg(made.terminal)
                       .arg(made.id)
                       .arg(time(made.opened), time(made.closed));
    };
    // From BeginCommit on, an end signal is held instead of ending the process, so the commit runs
    // to its end and the outcome can be told.
    parts.beforeCommit = [] { CliInterrupt::BeginCommit(); };
    journal.Hook(&parts, merge);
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
    if (outcome != MergeRun::Outcome::Merged)
        journal.Discard(); // not committed: no journal stays
    // Another station wrote to the cash register during the merge: its own exit code (4 in the
    // help), so a script knows to try again.
    if (outcome == MergeRun::Outcome::ChangedMeanwhile) {
        Err(MergeRun::Message(outcome));
        return kChangedMeanwhile;
    }
    if (outcome != MergeRun::Outcome::Merged) {
        Err(MergeRun::Message(outcome));
        return kProblem;
    }
    const int held = CliInterrupt::EndCommit();
    // Committed: the exit code says so even when nobody reads the output any more.
    QString marking;
    // A failure to mark the journal does not change the exit code: the merge is committed, and the
    // journal stays pending, which unificacoes resolves by looking at the database.
    try {
        journal.MarkDone();
    } catch (const JournalError& e) {
        marking = e.Message();
    }
    QString text = MergeRun::Message(outcome) + QLatin1Char('\n');
    // Merged but no session made: the operator opened none that day; the message repeats the code
    // as it was typed.
    if (created.isEmpty())
        text += QStringLiteral("Nenhuma sessão do operador %1 aberta em %2: nada foi unificado.\n")
                    .arg(*options.operador, CliInput::DateText(date));
    for (const QString& line : std::as_const(created))
        text += line;
    if (journal.Merged())
        text += QStringLiteral("Diário: %1\n").arg(journal.Path());
    // The output's success is not checked: the exit code stays kDone once the merge is committed.
    Out(text);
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
        // "999/10058" gives terminal 999 and session 10058; "999", "999/10058/1" or "x/10058"
        // leave a flag false and are refused before any journal is looked up.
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
        // An empty path means no journal in that folder records the session as the one its merge
        // created.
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
        // An exception passes through after the held signal is let go, and Run turns it into an
        // exit code.
        result = undo.Run(path, options.simular);
    } catch (...) {
        CliInterrupt::EndCommit();
        throw;
    }
    const int held = CliInterrupt::EndCommit();
    if (held != 0)
        Err(QStringLiteral("vostralo-cli: interrupção recebida durante a gravação; a unificação "
                           "foi desfeita."));
    // One description serves both messages, e.g. "12 linhas às sessões …; a sessão 999/10058".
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

// The read-only transaction gives JournalList a single snapshot for resolving pending journals
// against the database; the exit code is kDone whether or not the output could be written.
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
