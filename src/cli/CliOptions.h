#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The command line of vostralo-cli: the common options, one subcommand and its options. Values
// are kept as text here; reading them (dates, codes, amounts) is left to the subcommand, which
// checks them in the merge's own order.
//
// Every option lives in one table (Options()): parsing, the help texts, the bash completion and
// the check of the manual pages all read it, so that an option is added in one place.
class CliOptions {
public:
    enum class Command { None, Verificar, Sessoes, Unificar, Desfazer, Unificacoes };

    // One option of the table. An option of the program (command None) is accepted before or
    // after any subcommand; one of a subcommand only after it. The same name may have a row per
    // subcommand, each with the help line that fits that subcommand.
    struct Option {
        Command command;
        const char* name;      // "--data"
        const char* shortName; // "-h", or nullptr
        const char* valueName; // "D" for an option that takes a value; nullptr for a flag
        const char* help;      // the help line(s), "\n" between lines
        // Where the value goes (valued options) or which flag it sets.
        std::optional<QString> CliOptions::*value;
        bool CliOptions::*flag;
        const char* completion; // what completes the value: "file", or nullptr (nothing)
    };
    // The subcommands with their one-line summary, in the order the help lists them.
    struct Subcommand {
        Command command;
        const char* summary;
    };

    Command command = Command::None;
    bool help = false;    // --help or -h: the help of the subcommand, or of the program
    bool version = false; // --version: the program's name and version
    std::optional<QString> ini, servidor, caminho;
    std::optional<QString> data, operador, troco;
    // The merge journal's folder (unificar, desfazer, unificacoes); the journal to undo, or the
    // session the merge made ("999/10058") to find it by.
    std::optional<QString> diario, arquivo, sessao;
    bool json = false;
    bool simular = false;
    bool incluirAbertas = false; // unificar: merge a day with sessions still open
    // Why the command line is refused ("Opção desconhecida: --x"); empty when it is accepted.
    QString error;

    static const QList<Option>& Options();
    static const QList<Subcommand>& Subcommands();
    // The rows that apply after the subcommand: the program's options and the subcommand's.
    static QList<Option> OptionsOf(Command command);

    // Reads the arguments (without the program's name). Options take their value as the next
    // argument or after "=" ("--data 10/05/2024", "--data=10/05/2024"); the common options may
    // stand before or after the subcommand.
    static CliOptions Parse(const QStringList& arguments);

    static QString CommandName(Command command);
    // The help of the program (Command::None) or of a subcommand.
    static QString HelpText(Command command);
    // "vostralo-cli 1.1": the answer to --version.
    static QString VersionText();
    // A bash completion script for vostralo-cli: subcommands, their options, files for --ini.
    static QString BashCompletion();
};
