#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of vostralo-cli: the common options, one subcommand and its options. Values
// are kept as text here; reading them (dates, codes, amounts) is left to the subcommand, which
// checks them in the merge's own order.
class CliOptions {
public:
    enum class Command { None, Verificar, Sessoes, Unificar, Desfazer, Unificacoes };

    Command command = Command::None;
    bool help = false; // --help or -h: the help of the subcommand, or of the program
    std::optional<QString> ini, servidor, caminho;
    std::optional<QString> data, operador, troco;
    // The merge journal's folder (unificar, desfazer, unificacoes); the journal to undo, or the
    // session the merge made ("999/10058") to find it by.
    std::optional<QString> diario, arquivo, sessao;
    bool json = false;
    bool simular = false;
    // Why the command line is refused ("Opção desconhecida: --x"); empty when it is accepted.
    QString error;

    // Reads the arguments (without the program's name). Options take their value as the next
    // argument or after "=" ("--data 10/05/2024", "--data=10/05/2024"); the common options may
    // stand before or after the subcommand.
    static CliOptions Parse(const QStringList& arguments);

    static QString CommandName(Command command);
    // The help of the program (Command::None) or of a subcommand.
    static QString HelpText(Command command);
};
