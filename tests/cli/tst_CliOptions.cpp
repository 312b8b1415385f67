// The command line of vostralo-cli and the reading of its values, without a server.
#include "cli/CliInput.h"
#include "cli/CliOptions.h"

#include <QtTest>

using Command = CliOptions::Command;
// Lets a QTest data column hold a CliOptions::Command; parse_data and help_data both use one.
Q_DECLARE_METATYPE(CliOptions::Command)

class tst_CliOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void help_data();
    void help();
    void readDate_data();
    void readDate();
    void readAmount_data();
    void readAmount();
    void readCode_data();
    void readCode();
};

// Each row gives the arguments, the expected error (or an empty string), the command Parse settles
// on, and the options it kept. The error rows show that the command and the options read before
// the error stay set: "repeated", for instance, keeps the first --data.
void tst_CliOptions::parse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<Command>("command");
    // The options read, as "name=value" (flags as "name"), in a fixed order.
    QTest::addColumn<QStringList>("read");

    // Wraps newRow so each row states its five columns in one call.
    const auto row = [](const char* name, QStringList args, QString error, Command command,
                        QStringList read) {
        QTest::newRow(name) << args << error << command << read;
    };
    row("verificar", {"verificar"}, "", Command::Verificar, {});
    row("verificar --json", {"verificar", "--json"}, "", Command::Verificar, {"json"});
    row("common options before", {"--ini", "a.ini", "--servidor", "srv/3050", "verificar"}, "",
        Command::Verificar, {"ini=a.ini", "servidor=srv/3050"});
    // The expected list follows the order in which parse() reads the fields, not the order they
    // were typed: --caminho comes first here, yet it is listed after ini.
    row("common options after", {"verificar", "--caminho", "/x/Q.FDB", "--ini=b.ini"}, "",
        Command::Verificar, {"ini=b.ini", "caminho=/x/Q.FDB"});
    // An empty value is kept as an empty string, which is distinct from an option left out: it
    // shows as "servidor=", whereas an absent option adds nothing.
    row("empty server value", {"--servidor=", "verificar"}, "", Command::Verificar, {"servidor="});
    row("sessoes", {"sessoes", "--data", "10/05/2024"}, "", Command::Sessoes, {"data=10/05/2024"});
    row("sessoes, all", {"sessoes", "--data=2024-05-10", "--operador", "7", "--json"}, "",
        Command::Sessoes, {"data=2024-05-10", "operador=7", "json"});
    row("unificar", {"unificar", "--data", "10/05/2024", "--operador", "1", "--troco", "100,00"},
        "", Command::Unificar, {"data=10/05/2024", "operador=1", "troco=100,00"});
    row("unificar --simular",
        {"unificar", "--simular", "--troco=5", "--operador=2", "--data=2024-05-10"}, "",
        Command::Unificar, {"data=2024-05-10", "operador=2", "troco=5", "simular"});
    // The values are not read here: a bad date is the merge's first check.
    row("value not read yet", {"unificar", "--data", "x", "--operador", "y", "--troco", "z"}, "",
        Command::Unificar, {"data=x", "operador=y", "troco=z"});
    // A value that starts with a dash is still taken as the value of --troco, not as an option.
    // Parse accepts it; tst_CliProgram expects the negative amount to be refused later, with the
    // window's message.
    row("negative amount as a value",
        {"unificar", "--data", "1/1/2024", "--operador", "1", "--troco", "-5"}, "",
        Command::Unificar, {"data=1/1/2024", "operador=1", "troco=-5"});

    row("unificar --incluir-abertas",
        {"unificar", "--data=1/1/2024", "--operador=1", "--troco=1", "--incluir-abertas"}, "",
        Command::Unificar, {"data=1/1/2024", "operador=1", "troco=1", "incluir-abertas"});
    // --version needs no subcommand: the command stays None and no error is set. Given after a
    // subcommand, --version keeps that subcommand.
    row("--version alone", {"--version"}, "", Command::None, {"version"});
    row("--version after a subcommand", {"sessoes", "--version"}, "", Command::Sessoes,
        {"version"});
    row("incluir-abertas on sessoes", {"sessoes", "--data=1/1/2024", "--incluir-abertas"},
        "Opção desconhecida: --incluir-abertas", Command::Sessoes, {"data=1/1/2024"});
    // A flag given a value is refused, yet parsing still reaches the subcommand, which is why
    // Verificar is the expected command.
    row("version with a value", {"--version=2", "verificar"}, "A opção --version não leva valor",
        Command::Verificar, {});
    row("nothing", {}, "Falta o subcomando: verificar, sessoes, unificar, desfazer ou unificacoes",
        Command::None, {});
    row("unknown subcommand", {"juntar"}, "Subcomando desconhecido: juntar", Command::None, {});
    // Only the first bare word is a subcommand; a later one is an unexpected argument, and the
    // command stays the first.
    row("two subcommands", {"verificar", "sessoes"}, "Argumento inesperado: sessoes",
        Command::Verificar, {});
    row("unknown option", {"verificar", "--rapido"}, "Opção desconhecida: --rapido",
        Command::Verificar, {});
    // Options are checked per subcommand: --data is valid for sessoes and unificar but unknown
    // under verificar, and its value is not kept.
    row("option of another subcommand", {"verificar", "--data", "1/1/2024"},
        "Opção desconhecida: --data", Command::Verificar, {});
    row("json on unificar", {"unificar", "--json"}, "Opção desconhecida: --json", Command::Unificar,
        {});
    // Subcommand options must follow the subcommand. When one comes before it, Parse still goes on
    // to find the subcommand, so that the message can name the rule and the command is set.
    row("subcommand option first", {"--data", "1/1/2024", "sessoes"},
        "A opção --data vem depois do subcomando", Command::Sessoes, {});
    row("missing value", {"sessoes", "--data"}, "Falta o valor da opção --data", Command::Sessoes,
        {});
    row("flag with a value", {"verificar", "--json=sim"}, "A opção --json não leva valor",
        Command::Verificar, {});
    row("repeated", {"sessoes", "--data", "1/1/2024", "--data", "2/1/2024"},
        "Opção repetida: --data", Command::Sessoes, {"data=1/1/2024"});
    // The missing --data is reported with --operador already read, so required options are checked
    // only once every argument has been read.
    row("sessoes without date", {"sessoes", "--operador", "1"}, "Falta a opção --data",
        Command::Sessoes, {"operador=1"});
    row("unificar without date", {"unificar", "--operador", "1", "--troco", "1"},
        "Falta a opção --data", Command::Unificar, {"operador=1", "troco=1"});
    row("unificar without operator", {"unificar", "--data", "1/1/2024", "--troco", "1"},
        "Falta a opção --operador", Command::Unificar, {"data=1/1/2024", "troco=1"});
    row("unificar without amount", {"unificar", "--data", "1/1/2024", "--operador", "1"},
        "Falta a opção --troco", Command::Unificar, {"data=1/1/2024", "operador=1"});
    // A lone dash is taken as a positional word, while a single-dash word other than -h is an
    // unknown option.
    row("a lone dash", {"verificar", "-"}, "Argumento inesperado: -", Command::Verificar, {});
    row("single-dash option", {"verificar", "-j"}, "Opção desconhecida: -j", Command::Verificar,
        {});
}

void tst_CliOptions::parse() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(Command, command);
    QFETCH(QStringList, read);
    const CliOptions o = CliOptions::Parse(args);
    QCOMPARE(o.error, error);
    QCOMPARE(o.command, command);
    // No row asks for help, so help must stay false on every row, including the error rows.
    QVERIFY(!o.help);
    QStringList got;
    // Appends only the options that were given. An empty value still appears, as "name=", so it
    // stays distinguishable from an absent option.
    const auto value = [&got](const char* name, const std::optional<QString>& v) {
        if (v)
            got << QString::fromLatin1(name) + QLatin1Char('=') + *v;
    };
    value("ini", o.ini);
    value("servidor", o.servidor);
    value("caminho", o.caminho);
    value("data", o.data);
    value("operador", o.operador);
    value("troco", o.troco);
    // The flags come last, in the fixed order json, simular, incluir-abertas, version, and the
    // data's lists follow that order.
    if (o.json)
        got << "json";
    if (o.simular)
        got << "simular";
    if (o.incluirAbertas)
        got << "incluir-abertas";
    if (o.version)
        got << "version";
    QCOMPARE(got, read);
}

// Help wins over the rest of the command line. --help typed before the subcommand still selects
// that subcommand's text. "unificar -h" gives help even though unificar's required options are
// missing.
void tst_CliOptions::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("usage"); // the help's first line starts with it
    QTest::newRow("program") << QStringList{"--help"} << Command::None
                             << "Uso: vostralo-cli [opções comuns] SUBCOMANDO";
    QTest::newRow("-h") << QStringList{"-h"} << Command::None << "Uso: vostralo-cli [";
    QTest::newRow("verificar") << QStringList{"verificar", "--help"} << Command::Verificar
                               << "Uso: vostralo-cli verificar";
    QTest::newRow("sessoes, help first") << QStringList{"--help", "sessoes"} << Command::Sessoes
                                         << "Uso: vostralo-cli sessoes --data D";
    QTest::newRow("unificar with missing options")
        << QStringList{"unificar", "-h"} << Command::Unificar << "Uso: vostralo-cli unificar";
}

void tst_CliOptions::help() {
    QFETCH(QStringList, args);
    QFETCH(Command, command);
    QFETCH(QString, usage);
    const CliOptions o = CliOptions::Parse(args);
    QVERIFY(o.help);
    QCOMPARE(o.command, command);
    // The help text depends only on the command Parse found; None gives the program's own usage.
    const QString text = CliOptions::HelpText(o.command);
    QVERIFY2(text.startsWith(usage), qPrintable(text));
    // Every help text, whatever the command, carries the common options and the section on exit
    // codes.
    QVERIFY(text.contains("--ini ARQUIVO"));
    QVERIFY(text.contains("Códigos de saída"));
}

// A valid QDate is the expected result, and an invalid QDate() marks text that ReadDate must
// refuse. Two forms are accepted: day/month/year with a four-digit year, and year-month-day. In
// both, the day and the month may have one or two digits.
void tst_CliOptions::readDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("DD/MM/AAAA") << "10/05/2024" << QDate(2024, 5, 10);
    QTest::newRow("AAAA-MM-DD") << "2024-05-10" << QDate(2024, 5, 10);
    QTest::newRow("one-digit day and month") << "1/2/2024" << QDate(2024, 2, 1);
    QTest::newRow("one-digit ISO parts") << "2024-2-1" << QDate(2024, 2, 1);
    QTest::newRow("29/02 of a leap year") << "29/02/2024" << QDate(2024, 2, 29);
    // 2023 is not a leap year, so 29/02 must be refused rather than moved to another day.
    QTest::newRow("29/02/2023") << "29/02/2023" << QDate();
    QTest::newRow("31/04/2024") << "31/04/2024" << QDate();
    QTest::newRow("2024-04-31") << "2024-04-31" << QDate();
    QTest::newRow("month 13") << "01/13/2024" << QDate();
    QTest::newRow("day 0") << "00/05/2024" << QDate();
    QTest::newRow("two-digit year") << "10/05/24" << QDate();
    QTest::newRow("year 0") << "10/05/0000" << QDate();
    // Only day-first order is read; read day-first, 05/31/2024 would need month 31.
    QTest::newRow("MM/DD/AAAA is not read") << "05/31/2024" << QDate();
    QTest::newRow("dots") << "10.05.2024" << QDate();
    QTest::newRow("mixed separators") << "10/05-2024" << QDate();
    // Surrounding blanks are not trimmed: the whole text must be the date.
    QTest::newRow("blanks") << " 10/05/2024" << QDate();
    QTest::newRow("time after it") << "2024-05-10T08:00" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("mask blanks") << "__/__/2024" << QDate();
    QTest::newRow("letters") << "hoje" << QDate();
    // Only ASCII digits count, even though Unicode treats these characters as digits.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٠/٠٥/٢٠٢٤") << QDate();
}

void tst_CliOptions::readDate() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const std::optional<QDate> read = CliInput::ReadDate(text);
    // Refusal is compared first and the value only after, so a refused text never dereferences the
    // optional.
    QCOMPARE(read.has_value(), date.isValid());
    if (read)
        QCOMPARE(*read, date);
}

// Amounts come back as integer ten-thousandths: 12,34 gives 12.34 × 10000 = 123400. Both a comma
// and a point are read as the decimal separator, with at most two decimals.
void tst_CliOptions::readAmount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("tenThousandths");
    QTest::newRow("100,00") << "100,00" << true << qint64(1000000);
    QTest::newRow("100.00") << "100.00" << true << qint64(1000000);
    QTest::newRow("100") << "100" << true << qint64(1000000);
    QTest::newRow("0") << "0" << true << qint64(0);
    QTest::newRow("0,5") << "0,5" << true << qint64(5000);
    QTest::newRow("12,34") << "12,34" << true << qint64(123400);
    QTest::newRow("12.34") << "12.34" << true << qint64(123400);
    // A third decimal is refused, not rounded: to a Brazilian a point before three digits
    // separates thousands, and the window's field takes no third decimal either.
    QTest::newRow("12.345") << "12.345" << false << qint64(0);
    QTest::newRow("12.3451") << "12.3451" << false << qint64(0);
    QTest::newRow("12,345") << "12,345" << false << qint64(0);
    QTest::newRow("12,3451") << "12,3451" << false << qint64(0);
    // 12,340 has the same value as 12,34, yet it is refused: a third decimal digit is refused
    // whatever its value.
    QTest::newRow("12,340") << "12,340" << false << qint64(0);
    // A separator with no decimals after it is accepted: "5," reads as 5 × 10000 = 50000.
    QTest::newRow("trailing separator") << "5," << true << qint64(50000);
    QTest::newRow("leading zeros") << "007,50" << true << qint64(75000);
    // Only a leading minus is read as a sign; "-5" gives -50000, and "-0" gives plain 0.
    QTest::newRow("negative") << "-5" << true << qint64(-50000);
    QTest::newRow("negative with decimals") << "-0,01" << true << qint64(-100);
    QTest::newRow("minus zero") << "-0" << true << qint64(0);
    // 922337203685477,58 × 10000 = 9223372036854775800, just under the qint64 maximum of
    // 9223372036854775807. The next whole number, 922337203685478, would be 9223372036854780000,
    // so it is refused instead of overflowing.
    QTest::newRow("largest") << "922337203685477,58" << true << qint64(9223372036854775800);
    QTest::newRow("beyond the range") << "922337203685478" << false << qint64(0);
    QTest::newRow("fifteen nines") << "999999999999999" << false << qint64(0);
    // Twenty-three digits are accepted because the value is what must fit, not the length: leading
    // zeros leave 1, which gives 10000.
    QTest::newRow("many digits") << "00000000000000000000001" << true << qint64(10000);
    QTest::newRow("five decimals") << "1,23456" << false << qint64(0);
    QTest::newRow("two separators") << "1,5,0" << false << qint64(0);
    // A point followed three digits later by a comma is refused outright: thousands grouping is
    // not read in either form.
    QTest::newRow("thousands separator") << "1.234,56" << false << qint64(0);
    QTest::newRow("lone separator") << "," << false << qint64(0);
    // A whole part is required: ",5" is refused, while "0,5" reads as 5000.
    QTest::newRow("no whole part") << ",5" << false << qint64(0);
    QTest::newRow("currency symbol") << "R$ 10" << false << qint64(0);
    QTest::newRow("parentheses") << "(5)" << false << qint64(0);
    // A plus sign, parentheses, a currency symbol, an exponent or a leading blank each make the
    // text unreadable.
    QTest::newRow("plus") << "+5" << false << qint64(0);
    QTest::newRow("blank") << " 5" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("letters") << "cem" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٠٠") << false << qint64(0);
}

void tst_CliOptions::readAmount() {
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(qint64, tenThousandths);
    const std::optional<qint64> read = CliInput::ReadAmount(text);
    QCOMPARE(read.has_value(), readable);
    if (read)
        QCOMPARE(*read, tenThousandths);
}

// Operator codes are plain ints: 2147483647 is the int maximum, and one more is refused.
void tst_CliOptions::readCode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("code");
    QTest::newRow("7") << "7" << true << 7;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("negative") << "-3" << true << -3;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
    // The value here is 1, and yet eleven digits are expected to be refused, unlike the
    // twenty-three-digit amount that is accepted.
    QTest::newRow("eleven digits") << "00000000001" << false << 0;
    // A decimal separator makes a code unreadable, even when the decimals are zero.
    QTest::newRow("decimal") << "1,0" << false << 0;
    // A code must be written in digits, with an optional minus as in -3; a name is not looked up.
    QTest::newRow("name") << "ANA" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٧") << false << 0;
}

void tst_CliOptions::readCode() {
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(int, code);
    const std::optional<int> read = CliInput::ReadCode(text);
    QCOMPARE(read.has_value(), readable);
    if (read)
        QCOMPARE(*read, code);
}

QTEST_GUILESS_MAIN(tst_CliOptions)
#include "tst_CliOptions.moc"
