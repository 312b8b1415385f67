#include "cli/CliOptions.h"

namespace {

struct OptionRule {
    const char* name;
    bool takesValue;
};

// The options each subcommand accepts besides the common ones.
QList<OptionRule> commandOptions(CliOptions::Command command) {
    switch (command) {
    case CliOptions::Command::Verificar:
        return {{"--json", false}};
    case CliOptions::Command::Sessoes:
        return {{"--data", true}, {"--operador", true}, {"--json", false}};
    case CliOptions::Command::Unificar:
        return {{"--data", true},
                {"--operador", true},
                {"--troco", true},
                {"--simular", false},
                {"--diario", true}};
    case CliOptions::Command::Desfazer:
        return {{"--simular", false}, {"--sessao", true}, {"--diario", true}};
    case CliOptions::Command::Unificacoes:
        return {{"--json", false}, {"--diario", true}};
    case CliOptions::Command::None:
        break;
    }
    return {};
}

const QList<OptionRule>& commonOptions() {
    static const QList<OptionRule> options{
        {"--ini", true}, {"--servidor", true}, {"--caminho", true}};
    return options;
}

} // namespace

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
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            if (o.command == Command::Desfazer && !o.arquivo) {
                o.arquivo = arg;
                continue;
            }
            if (o.command != Command::None) {
                fail(QStringLiteral("Argumento inesperado: %1").arg(arg));
                continue;
            }
            for (Command c : {Command::Verificar, Command::Sessoes, Command::Unificar,
                              Command::Desfazer, Command::Unificacoes})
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
        std::optional<OptionRule> rule;
        for (const OptionRule& s : commonOptions() + commandOptions(o.command))
            if (name == QLatin1String(s.name))
                rule = s;
        if (!rule) {
            bool ofACommand = false;
            for (Command c : {Command::Verificar, Command::Sessoes, Command::Unificar,
                              Command::Desfazer, Command::Unificacoes})
                for (const OptionRule& s : commandOptions(c))
                    ofACommand = ofACommand || name == QLatin1String(s.name);
            fail(o.command == Command::None && ofACommand
                     ? QStringLiteral("A opção %1 vem depois do subcomando").arg(name)
                     : QStringLiteral("Opção desconhecida: %1").arg(name));
            continue;
        }
        if (seen.contains(name)) {
            fail(QStringLiteral("Opção repetida: %1").arg(name));
            continue;
        }
        seen << name;
        if (rule->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("Falta o valor da opção %1").arg(name));
                continue;
            }
            value = arguments[++i];
        } else if (!rule->takesValue && value) {
            fail(QStringLiteral("A opção %1 não leva valor").arg(name));
            continue;
        }
        if (name == QLatin1String("--ini"))
            o.ini = value;
        else if (name == QLatin1String("--servidor"))
            o.servidor = value;
        else if (name == QLatin1String("--caminho"))
            o.caminho = value;
        else if (name == QLatin1String("--data"))
            o.data = value;
        else if (name == QLatin1String("--operador"))
            o.operador = value;
        else if (name == QLatin1String("--troco"))
            o.troco = value;
        else if (name == QLatin1String("--json"))
            o.json = true;
        else if (name == QLatin1String("--simular"))
            o.simular = true;
        else if (name == QLatin1String("--diario"))
            o.diario = value;
        else if (name == QLatin1String("--sessao"))
            o.sessao = value;
    }
    if (o.help)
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

QString CliOptions::HelpText(Command command) {
    const QString common = QStringLiteral(
        "Opções comuns:\n"
        "  --ini ARQUIVO    lê o servidor e o caminho deste arquivo em vez do quibrel.ini\n"
        "                   ao lado do programa\n"
        "  --servidor S     servidor do banco (substitui Servidor do arquivo)\n"
        "  --caminho C      caminho do banco no servidor (substitui Caminho do arquivo)\n"
        "  -h, --help       mostra esta ajuda\n");
    const QString exits =
        QStringLiteral("Códigos de saída: 0 feito; 1 entrada inválida ou problema encontrado;\n"
                       "2 sem conexão com o banco; 3 erro do servidor.\n");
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
                   "código nulo ou 0 e operadores com o mesmo nome.\n"
                   "\n"
                   "  --json           imprime um objeto JSON com as mesmas verificações\n"
                   "\n") +
               common + QLatin1Char('\n') +
               QStringLiteral("Sai com 0 quando nada falta e 1 quando algo falta.\n") + exits;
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
                   "\n"
                   "  --data D         o dia, DD/MM/AAAA ou AAAA-MM-DD\n"
                   "  --operador N     só as sessões do operador de código N\n"
                   "  --json           imprime um objeto JSON\n"
                   "\n") +
               common + QLatin1Char('\n') + exits;
    case Command::Unificar:
        return QStringLiteral(
                   "Uso: vostralo-cli unificar --data D --operador CODIGO --troco VALOR\n"
                   "                           [--simular] [opções comuns]\n"
                   "\n"
                   "Unifica todas as sessões de caixa que o operador abriu no dia numa sessão\n"
                   "nova no terminal 999, como o botão \"Unificar o Caixa\" da janela, numa\n"
                   "transação só. Mostra o terminal e o número da sessão nova.\n"
                   "\n"
                   "  --data D         o dia, DD/MM/AAAA ou AAAA-MM-DD\n"
                   "  --operador N     o código do operador de caixa\n"
                   "  --troco VALOR    o troco inicial da sessão nova: 100,00, 100.00 ou 100\n"
                   "  --simular        mostra o que \"sessoes\" mostra para o operador e o dia,\n"
                   "                   sem alterar nada (nem o gerador)\n"
                   "  --diario PASTA   pasta do diário da unificação (padrão:\n"
                   "                   $XDG_STATE_HOME/vostralo/unificacoes ou\n"
                   "                   ~/.local/state/vostralo/unificacoes)\n"
                   "\n"
                   "Antes de gravar, escreve o diário da unificação (um arquivo JSON com tudo o\n"
                   "que ela altera), que permite desfazê-la com \"vostralo-cli desfazer\". Sem\n"
                   "o diário gravado, nada é unificado.\n"
                   "\n") +
               common + QLatin1Char('\n') + exits;
    case Command::Desfazer:
        return QStringLiteral(
                   "Uso: vostralo-cli desfazer ARQUIVO [--simular] [opções comuns]\n"
                   "     vostralo-cli desfazer --sessao TERMINAL/SESSAO [--diario PASTA]\n"
                   "                           [--simular] [opções comuns]\n"
                   "\n"
                   "Desfaz uma unificação pelo seu diário, numa transação só: confere que a\n"
                   "sessão unificada está como a unificação a deixou e tem só as linhas do\n"
                   "diário, devolve cada linha à sua sessão antiga, apaga a sessão unificada e\n"
                   "grava de novo as sessões antigas exatamente como eram. Se algo não confere,\n"
                   "nada é alterado e a mensagem diz o que difere. O gerador de sessões não\n"
                   "volta atrás.\n"
                   "\n"
                   "  ARQUIVO          o diário da unificação\n"
                   "  --sessao T/S     acha o diário pela sessão que a unificação criou\n"
                   "                   (por exemplo 999/10058)\n"
                   "  --diario PASTA   pasta dos diários (padrão: a de \"unificar\")\n"
                   "  --simular        faz e confere tudo e depois volta atrás\n"
                   "\n") +
               common + QLatin1Char('\n') + exits;
    case Command::Unificacoes:
        return QStringLiteral(
                   "Uso: vostralo-cli unificacoes [--json] [--diario PASTA] [opções comuns]\n"
                   "\n"
                   "Lista os diários de unificação, do mais novo ao mais antigo: dia, operador,\n"
                   "sessão nova, linhas movidas e estado (feita, desfeita, pendente). Um diário\n"
                   "pendente (o programa parou entre escrevê-lo e gravar a unificação) é\n"
                   "resolvido olhando o banco.\n"
                   "\n"
                   "  --json           imprime um objeto JSON\n"
                   "  --diario PASTA   pasta dos diários (padrão: a de \"unificar\")\n"
                   "\n") +
               common + QLatin1Char('\n') + exits;
    case Command::None:
        break;
    }
    return QStringLiteral(
               "Uso: vostralo-cli [opções comuns] SUBCOMANDO [opções]\n"
               "\n"
               "Unificação do caixa diário pela linha de comando, no banco da loja que o\n"
               "Vostralo usa (quibrel.ini ao lado do programa).\n"
               "\n"
               "Subcomandos:\n"
               "  verificar        verifica se o banco pode receber a unificação\n"
               "  sessoes          mostra as sessões de um dia e o que a unificação faria\n"
               "  unificar         unifica as sessões de um operador num dia\n"
               "  desfazer         desfaz uma unificação pelo seu diário\n"
               "  unificacoes      lista as unificações feitas e seu estado\n"
               "\n"
               "\"vostralo-cli SUBCOMANDO --help\" mostra a ajuda de cada subcomando.\n"
               "\n") +
           common + QLatin1Char('\n') + exits;
}
