#include "cli/CliOptions.h"

#ifndef VOSTRALO_VERSION
#error "VOSTRALO_VERSION is set by the build from the project's version"
#endif

namespace {

using Command = CliOptions::Command;

const QList<Command>& allCommands() {
    static const QList<Command> commands{Command::Verificar, Command::Sessoes, Command::Unificar,
                                         Command::Desfazer, Command::Unificacoes};
    return commands;
}

// "--data D" / "-h, --help": the left column of a help line.
QString optionLabel(const CliOptions::Option& o) {
    QString label =
        o.shortName ? QString::fromLatin1(o.shortName) + QStringLiteral(", ") : QString();
    label += QString::fromLatin1(o.name);
    if (o.valueName)
        label += QLatin1Char(' ') + QString::fromLatin1(o.valueName);
    return label;
}

// The help lines of the rows: the label in a column of 17, the text beside it.
QString optionLines(const QList<CliOptions::Option>& rows) {
    QString text;
    for (const CliOptions::Option& o : rows) {
        const QStringList lines = QString::fromUtf8(o.help).split(QLatin1Char('\n'));
        const QString label = optionLabel(o);
        // A label wider than its column stands on a line of its own.
        text += QStringLiteral("  ") + label +
                (label.size() > 16 ? QLatin1Char('\n') + QString(19, QLatin1Char(' '))
                                   : QString(17 - label.size(), QLatin1Char(' '))) +
                lines.first() + QLatin1Char('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(19, QLatin1Char(' ')) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

QList<CliOptions::Option> rowsOf(Command command) {
    QList<CliOptions::Option> rows;
    for (const CliOptions::Option& o : CliOptions::Options())
        if (o.command == command)
            rows << o;
    return rows;
}

} // namespace

const QList<CliOptions::Option>& CliOptions::Options() {
    using C = Command;
    static const QList<Option> options{
        // The program's own options, before or after the subcommand.
        {C::None, "--ini", nullptr, "ARQUIVO",
         "lê o servidor e o caminho deste arquivo em vez do quibrel.ini\nao lado do programa",
         &CliOptions::ini, nullptr, "file"},
        {C::None, "--servidor", nullptr, "S", "servidor do banco (substitui Servidor do arquivo)",
         &CliOptions::servidor, nullptr, nullptr},
        {C::None, "--caminho", nullptr, "C",
         "caminho do banco no servidor (substitui Caminho do arquivo)", &CliOptions::caminho,
         nullptr, nullptr},
        {C::None, "--help", "-h", nullptr, "mostra esta ajuda", nullptr, &CliOptions::help,
         nullptr},
        {C::None, "--version", nullptr, nullptr, "mostra a versão do programa", nullptr,
         &CliOptions::version, nullptr},
        // verificar
        {C::Verificar, "--json", nullptr, nullptr,
         "imprime um objeto JSON com as mesmas verificações", nullptr, &CliOptions::json, nullptr},
        // sessoes
        {C::Sessoes, "--data", nullptr, "D", "o dia, DD/MM/AAAA ou AAAA-MM-DD", &CliOptions::data,
         nullptr, nullptr},
        {C::Sessoes, "--operador", nullptr, "N", "só as sessões do operador de código N",
         &CliOptions::operador, nullptr, nullptr},
        {C::Sessoes, "--json", nullptr, nullptr, "imprime um objeto JSON", nullptr,
         &CliOptions::json, nullptr},
        // unificar
        {C::Unificar, "--data", nullptr, "D", "o dia, DD/MM/AAAA ou AAAA-MM-DD", &CliOptions::data,
         nullptr, nullptr},
        {C::Unificar, "--operador", nullptr, "N", "o código do operador de caixa",
         &CliOptions::operador, nullptr, nullptr},
        {C::Unificar, "--troco", nullptr, "VALOR",
         "o troco inicial da sessão nova: 100,00, 100.00 ou 100\n(no máximo duas casas decimais)",
         &CliOptions::troco, nullptr, nullptr},
        {C::Unificar, "--simular", nullptr, nullptr,
         "mostra o que \"sessoes\" mostra para o operador e o dia,\nsem alterar nada (nem o "
         "gerador)",
         nullptr, &CliOptions::simular, nullptr},
        {C::Unificar, "--incluir-abertas", nullptr, nullptr,
         "unifica mesmo quando uma sessão do dia ainda está aberta", nullptr,
         &CliOptions::incluirAbertas, nullptr},
        {C::Unificar, "--diario", nullptr, "PASTA",
         "pasta do diário da unificação (padrão:\n$XDG_STATE_HOME/vostralo/unificacoes ou\n"
         "~/.local/state/vostralo/unificacoes)",
         &CliOptions::diario, nullptr, "file"},
        // desfazer
        {C::Desfazer, "--sessao", nullptr, "T/S",
         "acha o diário pela sessão que a unificação criou\n(por exemplo 999/10058)",
         &CliOptions::sessao, nullptr, nullptr},
        {C::Desfazer, "--diario", nullptr, "PASTA", "pasta dos diários (padrão: a de \"unificar\")",
         &CliOptions::diario, nullptr, "file"},
        {C::Desfazer, "--simular", nullptr, nullptr, "faz e confere tudo e depois volta atrás",
         nullptr, &CliOptions::simular, nullptr},
        // unificacoes
        {C::Unificacoes, "--json", nullptr, nullptr, "imprime um objeto JSON", nullptr,
         &CliOptions::json, nullptr},
        {C::Unificacoes, "--diario", nullptr, "PASTA",
         "pasta dos diários (padrão: a de \"unificar\")", &CliOptions::diario, nullptr, "file"},
    };
    return options;
}

const QList<CliOptions::Subcommand>& CliOptions::Subcommands() {
    static const QList<Subcommand> subcommands{
        {Command::Verificar, "verifica se o banco pode receber a unificação"},
        {Command::Sessoes, "mostra as sessões de um dia e o que a unificação faria"},
        {Command::Unificar, "unifica as sessões de um operador num dia"},
        {Command::Desfazer, "desfaz uma unificação pelo seu diário"},
        {Command::Unificacoes, "lista as unificações feitas e seu estado"},
    };
    return subcommands;
}

QList<CliOptions::Option> CliOptions::OptionsOf(Command command) {
    QList<Option> rows = rowsOf(Command::None);
    if (command != Command::None)
        rows += rowsOf(command);
    return rows;
}

QString CliOptions::CommandName(Command command) {
    switch (command) {
    case Command::Verificar:
        return QStringLiteral("verificar");
    case Command::Sessoes:
        return QStringLiteral("sessoes");
    case Command::Unificar:
        return QStringLiteral("unificar");
    case Command::Desfazer:
        return QStringLiteral("desfazer");
    case Command::Unificacoes:
        return QStringLiteral("unificacoes");
    case Command::None:
        break;
    }
    return QString();
}

CliOptions CliOptions::Parse(const QStringList& arguments) {
    CliOptions o;
    QStringList seen;
    const auto fail = [&o](const QString& message) {
        if (o.error.isEmpty())
            o.error = message;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            if (o.command == Command::Desfazer && !o.arquivo) {
                o.arquivo = arg;
                continue;
            }
            if (o.command != Command::None) {
                fail(QStringLiteral("Argumento inesperado: %1").arg(arg));
                continue;
            }
            for (Command c : allCommands())
                if (arg == CommandName(c))
                    o.command = c;
            if (o.command == Command::None)
                fail(QStringLiteral("Subcomando desconhecido: %1").arg(arg));
            continue;
        }
        QString name = arg;
        std::optional<QString> value;
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && equals > 2) {
            name = arg.left(equals);
            value = arg.mid(equals + 1);
        }
        std::optional<Option> rule;
        for (const Option& s : OptionsOf(o.command))
            if (name == QLatin1String(s.name) ||
                (s.shortName && name == QLatin1String(s.shortName)))
                rule = s;
        if (!rule) {
            bool ofACommand = false;
            for (Command c : allCommands())
                for (const Option& s : rowsOf(c))
                    ofACommand = ofACommand || name == QLatin1String(s.name);
            fail(o.command == Command::None && ofACommand
                     ? QStringLiteral("A opção %1 vem depois do subcomando").arg(name)
                     : QStringLiteral("Opção desconhecida: %1").arg(name));
            continue;
        }
        // --help and --version may be repeated: they only ask for a text.
        const bool informational =
            rule->flag == &CliOptions::help || rule->flag == &CliOptions::version;
        const QString canonical = QString::fromLatin1(rule->name);
        if (seen.contains(canonical) && !informational) {
            fail(QStringLiteral("Opção repetida: %1").arg(name));
            continue;
        }
        seen << canonical;
        if (rule->valueName && !value) {
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("Falta o valor da opção %1").arg(name));
                continue;
            }
            value = arguments[++i];
        } else if (!rule->valueName && value) {
            fail(QStringLiteral("A opção %1 não leva valor").arg(name));
            continue;
        }
        if (rule->value)
            o.*(rule->value) = value;
        else
            o.*(rule->flag) = true;
    }
    if (o.help || o.version)
        return o;
    if (o.error.isEmpty() && o.command == Command::None)
        fail(QStringLiteral("Falta o subcomando: verificar, sessoes, unificar, desfazer ou "
                            "unificacoes"));
    if (o.command == Command::Desfazer) {
        if (o.arquivo && o.sessao)
            fail(QStringLiteral("Dê o arquivo do diário ou --sessao, não os dois"));
        else if (!o.arquivo && !o.sessao)
            fail(QStringLiteral("Falta o arquivo do diário (ou --sessao TERMINAL/SESSAO)"));
    }
    if (o.command == Command::Sessoes && !o.data)
        fail(QStringLiteral("Falta a opção --data"));
    if (o.command == Command::Unificar) {
        if (!o.data)
            fail(QStringLiteral("Falta a opção --data"));
        else if (!o.operador)
            fail(QStringLiteral("Falta a opção --operador"));
        else if (!o.troco)
            fail(QStringLiteral("Falta a opção --troco"));
    }
    return o;
}

QString CliOptions::VersionText() {
    return QStringLiteral("vostralo-cli " VOSTRALO_VERSION "\n");
}

QString CliOptions::HelpText(Command command) {
    const QString common = QStringLiteral("Opções comuns:\n") + optionLines(rowsOf(Command::None));
    const QString exits =
        QStringLiteral("Códigos de saída: 0 feito; 1 entrada inválida ou problema encontrado;\n"
                       "2 sem conexão com o banco; 3 erro do servidor; 4 outra estação gravou\n"
                       "no caixa durante a unificação, que foi desfeita (tente de novo).\n");
    const QString settings = QStringLiteral(
        "Configuração: /etc/vostralo/quibrel.ini no pacote Debian (o quibrel.ini ao lado\n"
        "do programa), seção [Quibrel], chaves Servidor e Caminho.\n");
    const QString own = optionLines(rowsOf(command));
    switch (command) {
    case Command::Verificar:
        return QStringLiteral(
                   "Uso: vostralo-cli verificar [--json] [opções comuns]\n"
                   "\n"
                   "Verifica, sem alterar nada, se o banco da loja tem o que a unificação e a\n"
                   "lista de operadores usam: as oito tabelas e suas colunas, com tipos\n"
                   "utilizáveis; o gerador GEN_SESSAOCAIXA_ID; as demais colunas de SESSAOCAIXA\n"
                   "anuláveis ou com valor padrão; nenhuma chave estrangeira das seis tabelas de\n"
                   "movimento para SESSAOCAIXA; em cada uma delas um índice ativo que comece por\n"
                   "TERMINAL, IDSESSAO. Informa também gatilhos nessas tabelas, operadores com\n"
                   "código nulo ou 0 e operadores com o mesmo nome. Lista as linhas órfãs: as\n"
                   "linhas das seis tabelas cuja sessão não existe em SESSAOCAIXA. Sem conexão,\n"
                   "diz por que cada tentativa falhou e com que arquivo e valores.\n"
                   "\n") +
               own + QLatin1Char('\n') + common + QLatin1Char('\n') +
               QStringLiteral("Sai com 0 quando nada falta e 1 quando algo falta ou há linhas "
                              "órfãs.\n") +
               exits + settings;
    case Command::Sessoes:
        return QStringLiteral(
                   "Uso: vostralo-cli sessoes --data D [--operador CODIGO] [--json] [opções "
                   "comuns]\n"
                   "\n"
                   "Mostra, sem alterar nada, as sessões de caixa abertas no dia por operador\n"
                   "(ou só pelo operador dado): terminal, sessão, abertura, fechamento, troco\n"
                   "inicial e linhas em CAIXA, VENDAS, PARCELADECOMPRA, RECEBIMENTOS, RETIRADAS\n"
                   "e REFORCO; e o que a unificação faria delas: abertura e fechamento da sessão\n"
                   "nova, tirados do livro caixa, e as linhas que ela teria.\n"
                   "\n") +
               own + QLatin1Char('\n') + common + QLatin1Char('\n') + exits + settings;
    case Command::Unificar:
        return QStringLiteral(
                   "Uso: vostralo-cli unificar --data D --operador CODIGO --troco VALOR\n"
                   "                           [--simular] [--incluir-abertas] [--diario PASTA]\n"
                   "                           [opções comuns]\n"
                   "\n"
                   "Unifica todas as sessões de caixa que o operador abriu no dia numa sessão\n"
                   "nova no terminal 999, como o botão \"Unificar o Caixa\" da janela, numa\n"
                   "transação só. Mostra o terminal e o número da sessão nova. Recusa um dia\n"
                   "com sessão ainda aberta (sem fechamento), a não ser com --incluir-abertas.\n"
                   "Antes de gravar, escreve o diário da unificação (um arquivo JSON com tudo o\n"
                   "que ela altera), que permite desfazê-la com \"vostralo-cli desfazer\". Sem\n"
                   "o diário gravado, nada é unificado.\n"
                   "\n") +
               own + QLatin1Char('\n') + common + QLatin1Char('\n') + exits + settings;
    case Command::Desfazer:
        return QStringLiteral(
                   "Uso: vostralo-cli desfazer ARQUIVO [--simular] [opções comuns]\n"
                   "     vostralo-cli desfazer --sessao TERMINAL/SESSAO [--diario PASTA]\n"
                   "                           [--simular] [opções comuns]\n"
                   "\n"
                   "Desfaz uma unificação pelo seu diário (ARQUIVO), numa transação só: confere\n"
                   "que a sessão unificada está como a unificação a deixou e tem só as linhas do\n"
                   "diário, devolve cada linha à sua sessão antiga, apaga a sessão unificada e\n"
                   "grava de novo as sessões antigas exatamente como eram. Se algo não confere,\n"
                   "nada é alterado e a mensagem diz o que difere. O gerador de sessões não\n"
                   "volta atrás.\n"
                   "\n") +
               own + QLatin1Char('\n') + common + QLatin1Char('\n') + exits + settings;
    case Command::Unificacoes:
        return QStringLiteral(
                   "Uso: vostralo-cli unificacoes [--json] [--diario PASTA] [opções comuns]\n"
                   "\n"
                   "Lista os diários de unificação, do mais novo ao mais antigo: dia, operador,\n"
                   "sessão nova, linhas movidas e estado (feita, desfeita, pendente). Um diário\n"
                   "pendente (o programa parou entre escrevê-lo e gravar a unificação) é\n"
                   "resolvido olhando o banco.\n"
                   "\n") +
               own + QLatin1Char('\n') + common + QLatin1Char('\n') + exits + settings;
    case Command::None:
        break;
    }
    QString subcommands;
    for (const Subcommand& s : Subcommands())
        subcommands += QStringLiteral("  ") + CommandName(s.command).leftJustified(16) +
                       QLatin1Char(' ') + QString::fromUtf8(s.summary) + QLatin1Char('\n');
    return QStringLiteral(
               "Uso: vostralo-cli [opções comuns] SUBCOMANDO [opções]\n"
               "\n"
               "Unificação do caixa diário pela linha de comando, no banco da loja que o\n"
               "Vostralo usa (quibrel.ini ao lado do programa). Quando a conexão falha,\n"
               "\"vostralo-cli verificar\" diz por quê: é o primeiro comando a rodar.\n"
               "\n"
               "Subcomandos:\n") +
           subcommands +
           QStringLiteral("\n"
                          "\"vostralo-cli SUBCOMANDO --help\" mostra a ajuda de cada subcomando.\n"
                          "\n") +
           common + QLatin1Char('\n') + exits + settings;
}

QString CliOptions::BashCompletion() {
    // Per subcommand, the words that may follow ("--data --operador ..."), and the options whose
    // value is a file or free text (then nothing is offered but files, or nothing).
    QString commands, cases, fileOptions, valueOptions;
    for (const Subcommand& s : Subcommands())
        commands += (commands.isEmpty() ? QString() : QStringLiteral(" ")) + CommandName(s.command);
    const auto words = [](Command c) {
        QStringList w;
        for (const Option& o : OptionsOf(c)) {
            if (o.shortName)
                w << QString::fromLatin1(o.shortName);
            w << QString::fromLatin1(o.name) + (o.valueName ? QStringLiteral("=") : QString());
        }
        w.removeDuplicates();
        return w.join(QLatin1Char(' '));
    };
    QStringList files, values;
    for (const Option& o : Options()) {
        if (!o.valueName)
            continue;
        if (o.completion && QByteArray(o.completion) == "file")
            files << QString::fromLatin1(o.name);
        else
            values << QString::fromLatin1(o.name);
    }
    files.removeDuplicates();
    values.removeDuplicates();
    for (const Subcommand& s : Subcommands())
        cases += QStringLiteral("        %1) opts=\"%2\" ;;\n")
                     .arg(CommandName(s.command), words(s.command));
    return QStringLiteral("# bash completion for vostralo-cli -*- shell-script -*-\n"
                          "# Made from the program's own table of options; do not edit.\n"
                          "\n"
                          "_vostralo_cli()\n"
                          "{\n"
                          "    local cur prev words cword split\n"
                          "    _init_completion -s || return\n"
                          "\n"
                          "    case $prev in\n"
                          "        %1)\n"
                          "            _filedir\n"
                          "            return\n"
                          "            ;;\n"
                          "        %2)\n"
                          "            return\n"
                          "            ;;\n"
                          "    esac\n"
                          "    $split && return\n"
                          "\n"
                          "    local i command=\"\"\n"
                          "    for ((i = 1; i < cword; i++)); do\n"
                          "        case ${words[i]} in\n"
                          "            %3) command=${words[i]}; break ;;\n"
                          "        esac\n"
                          "    done\n"
                          "\n"
                          "    local opts\n"
                          "    case $command in\n"
                          "%4"
                          "        *) opts=\"%5\" ;;\n"
                          "    esac\n"
                          "    if [[ -z $command && $cur != -* ]]; then\n"
                          "        COMPREPLY=($(compgen -W '%6' -- \"$cur\"))\n"
                          "        return\n"
                          "    fi\n"
                          "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
                          "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
                          "} &&\n"
                          "    complete -F _vostralo_cli vostralo-cli\n"
                          "\n"
                          "# ex: filetype=sh\n")
        .arg(files.join(QLatin1Char('|')), values.join(QLatin1Char('|')),
             QString(commands).replace(QLatin1Char(' '), QLatin1Char('|')), cases,
             words(Command::None), commands);
}
