// vostralo-cli run as a real process against the private servers: each subcommand's main
// paths and errors, the exit codes, what goes to standard output and to standard error, and
// that the read-only subcommands change nothing.
#include "CliRun.h"
#include "MergeModel.h"
#include "PrivateServer.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "ShopTestChecks.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/ServerVersion.h"
#include "support/MergeGate.h"
#include "merge/JournalFile.h"
#include "support/TestServer.h"
#include "support/TestSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The day of the small fixture; its sessions, the expected report lines, and every merge and undo
// below use 10/05/2024.
const QDate kDay(2024, 5, 10);

// Short form for the fixture's integer values, used for terminals, session ids and operator codes.
// A default QVariant() stands for a null column instead.
QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}

// On failure, the message is the run's own Describe() text, so a broken expectation shows what the
// program did and not only which condition failed.
#define VERIFY_RUN(run, condition) QVERIFY2((condition), qPrintable((run).Describe()))

// The operators; 4 has sessions but no row, 0 is refused by the merge. Names with what JSON
// must escape and what ISO8859_1 holds beyond ASCII.
const QStringList kOperators{
    "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA')",
    "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'JOÃO \"JÃO\" ÁVILA')",
    "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (3, 'C:\\CAIXA\tTAB')",
    "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (0, 'CAIXA GERAL')",
};

// Mirrors the names that kOperators inserts. Operator 4, or any other code without a row, gives a
// null QString; the random-state test expects that as a JSON null name, and sorts such operators
// after every named one.
QString nameOf(qint64 code) {
    switch (code) {
    case 1:
        return QStringLiteral("ANA");
    case 2:
        return QStringLiteral("JOÃO \"JÃO\" ÁVILA");
    case 3:
        return QStringLiteral("C:\\CAIXA\tTAB");
    case 0:
        return QStringLiteral("CAIXA GERAL");
    default:
        return QString();
    }
}

// A day: operator 1 on terminals 1, 2 and 999 (merged before), operator 2 on terminal 1, and
// sessions of other days and without an opening time.
ShopFixture smallDay() {
    // Operator 1 has three sessions opened on the day: 1/11, 2/21 and 999/10030. Session 1/10
    // opened the day before and 3/31 has no opening time, so neither is listed. Operator 2 has one
    // session, 1/12. The cash-book entries of 999/10030 at 07:10 and of 2/21 on the next day at
    // 00:40 are the opening and the closing expected for operator 1's merged session. The undated
    // entry of 1/11 still counts as a row, which gives 1/11 its two CAIXA rows.
    ShopFixture f;
    f.Session(1, 11, QDateTime(kDay, QTime(8, 0)), I(1));
    f.Session(2, 21, QDateTime(kDay, QTime(13, 0)), I(1));
    f.Session(999, 10030, QDateTime(kDay, QTime(7, 0)), I(1));
    f.Session(1, 12, QDateTime(kDay, QTime(9, 0)), I(2));
    f.Session(1, 10, QDateTime(kDay.addDays(-1), QTime(8, 0)), I(1));
    f.Session(3, 31, QDateTime(), I(1));
    f.Caixa(I(1), I(11), kDay, QTime(8, 5, 1, 250));
    f.Caixa(I(2), I(21), kDay.addDays(1), QTime(0, 40));
    f.Caixa(I(999), I(10030), kDay, QTime(7, 10));
    f.Caixa(I(1), I(11), QDate(), QTime(6, 0));
    f.Caixa(I(1), I(12), kDay, QTime(6, 0));
    f.Caixa(I(1), I(10), kDay.addDays(-1), QTime(9, 0));
    for (const auto& key : QList<QPair<int, int>>{{1, 11}, {2, 21}, {1, 12}, {3, 31}, {1, 10}})
        f.SalesAndCash(key.first, key.second);
    // Terminal 999 gets a single sale and no rows in the other tables, so its report line reads
    // CAIXA 1, VENDAS 1, and zero elsewhere.
    f.Row(QStringLiteral("VENDAS"), I(999), I(10030));
    return f;
}

// A fresh database from src/db/shop.sql: a copy of one made once for the whole run (the server
// has closed it since), which is much quicker than running the schema each time.
QString shopTemplate;

// The template is created on first use and only copied afterwards. QFile::copy does not overwrite,
// so a copy onto an existing or unwritable path fails; the throw then stops the test instead of
// letting it run against a database that is not there.
QString freshShop(const QString& tag) {
    if (shopTemplate.isEmpty())
        shopTemplate = TestServer::CreateShopDatabase("cli-template");
    const QString path = TestServer::NewDatabasePath(tag);
    if (!QFile::copy(shopTemplate, path))
        throw std::runtime_error("cannot copy the shop database to " + path.toStdString());
    return path;
}

// Every state written this way first gets the four kOperators rows, and the session generator is
// stepped by generator, which is 40 unless given.
QString makeShop(const QString& tag, const ShopSnapshot& state, qint64 generator = 40) {
    const QString path = freshShop(tag);
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    for (const QString& s : kOperators)
        TestServer::ExecuteStatement(connection, s);
    ShopFixture::Write(connection, state);
    ShopFixture::StepGenerator(connection, generator);
    return path;
}

// Reads the whole shop state back through a connection of its own. The default password is the one
// in connection_data's "first password" row.
ShopSnapshot read(const QString& path, const QString& password = QStringLiteral("quince")) {
    TIB_Connection connection;
    TestServer::Point(connection, path, password);
    connection.Connect();
    return ShopSnapshot::Read(connection);
}

// Turns a fixture time into the text the program prints in JSON: milliseconds plus one more zero
// give four decimals, so 08:05:01.250 on kDay becomes "2024-05-10T08:05:01.2500". A null or
// missing value gives an empty string, which is also what jsonTime returns for a JSON null, so the
// two sides compare equal.
QString timeText(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QString();
    // The server keeps ten-thousandths of a second; the fixture's times have milliseconds.
    return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char('0');
}

QString jsonTime(const QJsonValue& v) {
    return v.isNull() ? QString() : v.toString();
}

// Blank lines are dropped, so a report compared through lines() does not depend on its blank
// separator lines.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Each slot that needs a server runs its body inside GUARDED; the long bodies live in the private
// members of the same name, spelled with a capital first letter.
class tst_CliProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void help_data();
    void help();
    void badCommandLine_data();
    void badCommandLine();
    void connection_data();
    void connection();
    void settingsFileBesideProgram();
    void verificar_data();
    void verificar();
    void verificarIndexes_data();
    void verificarIndexes();
    void sessoesSmallDay();
    void sessoesRandomStates();
    void sessoesChecks_data();
    void sessoesChecks();
    void unificar();
    void unificarNothingToMerge();
    void unificarChecks_data();
    void unificarChecks();
    void simular();
    void lockConflict();
    void stoppedServer();
    void interruptedMerge();
    void verificarOrphans();
    void unificarOpenSession();
    void unificarChangedMeanwhile();
    void settingsFileRefused_data();
    void settingsFileRefused();
    void outputGone();
    void pathWithAccentsUnderEveryLocale();
    void journalAndUndo();
    void journalFolderReadOnly();

private:
    // It lives as long as the test object, so the folder outlives every run that writes into it.
    QTemporaryDir state_; // the journals of merges run without --diario
    void Verificar(const QStringList& statements, int exitCode, const QStringList& problems,
                   const QStringList& infos);
    void VerificarIndexes(const QStringList& statements, const QStringList& recommended,
                          const QStringList& stale);
    void SessoesRandomStates();
    void Unificar();
    void LockConflict();
    void StoppedServer();
    void InterruptedMerge();
    void VerificarOrphans();
    void UnificarOpenSession();
    void UnificarChangedMeanwhile();
    void OutputGone();
};

// initTestCase runs before the other slots, so every program started afterwards inherits this
// XDG_STATE_HOME; that is why Unificar can expect its journal inside state_.
void tst_CliProgram::initTestCase() {
    // The program keeps its merge journals under $XDG_STATE_HOME: this run's own folder.
    QVERIFY(state_.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
}

// The unificar row passes an unreadable date on purpose: help still wins, and the run still ends
// with exit 0.
void tst_CliProgram::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("first");
    QTest::newRow("program") << QStringList{"--help"} << "Uso: vostralo-cli [opções comuns]";
    QTest::newRow("verificar") << QStringList{"verificar", "--help"}
                               << "Uso: vostralo-cli verificar [--json]";
    QTest::newRow("sessoes") << QStringList{"sessoes", "-h"}
                             << "Uso: vostralo-cli sessoes --data D";
    QTest::newRow("unificar") << QStringList{"unificar", "--help", "--data", "x"}
                              << "Uso: vostralo-cli unificar --data D";
}

void tst_CliProgram::help() {
    QFETCH(QStringList, args);
    QFETCH(QString, first);
    GUARDED({
        // No server is asked: a wrong one changes nothing.
        const CliRun run = CliRun::Start(args + QStringList{"--servidor", "127.0.0.1/1"});
        VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty() && run.out.startsWith(first));
    });
}

// Command-line errors are prefixed with the program's name and followed by a hint naming the help
// of the subcommand typed, or of the program when none was typed. The missing settings file gets
// no hint.
void tst_CliProgram::badCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{}
                             << "vostralo-cli: Falta o subcomando: verificar, sessoes, unificar, "
                                "desfazer ou unificacoes\n"
                                "Use \"vostralo-cli --help\" para ver as opções.\n";
    QTest::newRow("unknown option") << QStringList{"sessoes", "--dia", "1/1/2024"}
                                    << "vostralo-cli: Opção desconhecida: --dia\n"
                                       "Use \"vostralo-cli sessoes --help\" para ver as opções.\n";
    QTest::newRow("missing amount")
        << QStringList{"unificar", "--data", "1/1/2024", "--operador", "1"}
        << "vostralo-cli: Falta a opção --troco\n"
           "Use \"vostralo-cli unificar --help\" para ver as opções.\n";
    QTest::newRow("settings file missing")
        << QStringList{"--ini", "/nao/existe.ini", "verificar"}
        << "vostralo-cli: arquivo de configuração não encontrado: /nao/existe.ini\n";
}

// Each of these ends with exit code 1, with nothing on standard output.
void tst_CliProgram::badCommandLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    GUARDED({
        const CliRun run = CliRun::Start(args);
        VERIFY_RUN(run, run.exitCode == 1 && run.out.isEmpty());
        QCOMPARE(run.err, message);
    });
}

// The program tries two SYSDBA passwords in turn, as the "Tentativa 1" and "Tentativa 2" lines
// show. A server with either password is reached; a server with neither makes the run fail.
void tst_CliProgram::connection_data() {
    QTest::addColumn<QString>("password"); // the SYSDBA password of the server
    QTest::addColumn<bool>("connects");
    QTest::newRow("first password") << "quince" << true;
    QTest::newRow("second password") << "bluefinch" << true;
    QTest::newRow("neither") << "sem-acesso" << false;
}

// The database is made on the server whose SYSDBA password is the row's, and CliRun::At points the
// program at it with that same password.
void tst_CliProgram::connection() {
    QFETCH(QString, password);
    QFETCH(bool, connects);
    GUARDED({
        const QString path = TestServer::CreateShopDatabase("cli-connection", password);
        const CliRun run = CliRun::Start(CliRun::At(path, password) + QStringList{"verificar"});
        if (connects) {
            VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty());
        } else {
            // Exit 2 is the connection failure, and nothing goes to standard output.
            VERIFY_RUN(run, run.exitCode == 2 && run.out.isEmpty());
            // The window's message first, then what was used and why each attempt failed.
            const QStringList lines = run.err.split('\n');
            QCOMPARE(lines.value(0), QStringLiteral("Falha na conexão com o banco de dados!!!"));
            QVERIFY2(lines.value(1).startsWith("Arquivo de configuração: "), qPrintable(run.err));
            QCOMPARE(lines.value(2),
                     "  Servidor=" + TestServer::Host(password) + "  (de --servidor)");
            QCOMPARE(lines.value(3), "  Caminho=" + path + "  (de --caminho)");
            // Both attempts are refused for the password, so the refusal sentence appears exactly
            // twice.
            QCOMPARE(run.err.count("senha recusada pelo servidor para o usuário SYSDBA"), 2);
            QVERIFY2(run.err.contains("Tentativa 1 (primeira senha): senha recusada") &&
                         run.err.contains("Tentativa 2 (segunda senha): senha recusada"),
                     qPrintable(run.err));
        }
    });
}

// The program is copied into a folder of its own, so the quibrel.ini beside it is the file it
// reads. The steps show the precedence: the file beside the program, replaced by --ini, then
// --caminho and --servidor over the file's values. Exit 0 means the database was reached, and exit
// 2 means the connection failed. The last run shows that without any file, the program does not
// create one.
void tst_CliProgram::settingsFileBesideProgram() {
    GUARDED({
        const QString path = freshShop("cli-ini");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath("vostralo-cli");
        QVERIFY(QFile::copy(CliRun::Program(), program));
        const auto writeIni = [](const QString& file, const QString& server,
                                 const QString& dbPath) {
            // Writes a [Quibrel] section holding only Servidor and Caminho; opening the file
            // WriteOnly truncates it, so each call replaces the earlier contents.
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2\n")
                          .arg(server, dbPath)
                          .toUtf8());
        };
        // Beside the program.
        writeIni(dir.filePath("quibrel.ini"), TestServer::Host("quince"), path);
        CliRun run = CliRun::Start({"verificar"}, program);
        VERIFY_RUN(run, run.exitCode == 0);
        // Another file, then the command line's values over the file's.
        writeIni(dir.filePath("outro.ini"), TestServer::Host("quince"), "/nao/existe.fdb");
        run = CliRun::Start({"--ini", dir.filePath("outro.ini"), "verificar"}, program);
        VERIFY_RUN(run, run.exitCode == 2);
        run = CliRun::Start({"--ini", dir.filePath("outro.ini"), "--caminho", path, "verificar"},
                            program);
        VERIFY_RUN(run, run.exitCode == 0);
        run = CliRun::Start({"verificar", "--servidor", "127.0.0.1/1"}, program);
        VERIFY_RUN(run, run.exitCode == 2);
        // Without a settings file: the local machine and QUIBREL.FDB beside the program, which
        // is not there.
        QFile::remove(dir.filePath("quibrel.ini"));
        run = CliRun::Start({"verificar"}, program);
        VERIFY_RUN(run, run.exitCode == 2);
        QVERIFY(!QFile::exists(dir.filePath("quibrel.ini"))); // never written
    });
}

// Each row changes a fresh copy of shop.sql and then expects three things: the exit code, the
// objects named as problems in verificar's order, and the info messages, matched by prefix.
void tst_CliProgram::verificar_data() {
    QTest::addColumn<QStringList>("statements"); // run on a fresh shop database first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("problems"); // objects named as problems
    QTest::addColumn<QStringList>("infos");    // "object: part of the message"

    QTest::newRow("shop.sql as it is") << QStringList{} << 0 << QStringList{} << QStringList{};
    QTest::newRow("no index on VENDAS") << QStringList{"DROP INDEX IDX_VENDAS_SESSAO"} << 1
                                        << QStringList{"VENDAS"} << QStringList{};
    QTest::newRow("an inactive index does not count")
        << QStringList{"ALTER INDEX IDX_REFORCO_SESSAO INACTIVE"} << 1 << QStringList{"REFORCO"}
        << QStringList{};
    // Dropping the usual index is not a problem when another index covers the session's columns,
    // even with IDSESSAO first, an extra DATA column, and descending order.
    QTest::newRow("index in the other order")
        << QStringList{"DROP INDEX IDX_CAIXA_SESSAO",
                       "CREATE DESCENDING INDEX IDX_CAIXA_X ON CAIXA (IDSESSAO, TERMINAL, DATA)"}
        << 0 << QStringList{} << QStringList{};
    // TERMINAL alone is not enough, and neither is an index with VALOR between TERMINAL and
    // IDSESSAO; in both cases the problem names the table.
    QTest::newRow("index on TERMINAL alone")
        << QStringList{"DROP INDEX IDX_RETIRADAS_SESSAO",
                       "CREATE INDEX IDX_RETIRADAS_T ON RETIRADAS (TERMINAL)"}
        << 1 << QStringList{"RETIRADAS"} << QStringList{};
    QTest::newRow("another column in between")
        << QStringList{"DROP INDEX IDX_RECEBIMENTOS_SESSAO",
                       "CREATE INDEX IDX_RECEBIMENTOS_X ON RECEBIMENTOS (TERMINAL, VALOR, "
                       "IDSESSAO)"}
        << 1 << QStringList{"RECEBIMENTOS"} << QStringList{};
    // A missing column, or one of the wrong type, is named as TABLE.COLUMN. The index on ABERTURA
    // and the one on NOME are dropped first so that the column itself can be dropped.
    QTest::newRow("no column HORA") << QStringList{"ALTER TABLE CAIXA DROP HORA"} << 1
                                    << QStringList{"CAIXA.HORA"} << QStringList{};
    QTest::newRow("ABERTURA a DATE") << QStringList{"DROP INDEX IDX_SESSAOCAIXA_OPERADOR",
                                                    "ALTER TABLE SESSAOCAIXA DROP ABERTURA",
                                                    "ALTER TABLE SESSAOCAIXA ADD ABERTURA DATE"}
                                     << 1 << QStringList{"SESSAOCAIXA.ABERTURA"} << QStringList{};
    QTest::newRow("no operator name")
        << QStringList{"DROP INDEX IDX_FUNCIONARIOS_NOME", "ALTER TABLE FUNCIONARIOS DROP NOME"}
        << 1 << QStringList{"FUNCIONARIOS.NOME"} << QStringList{};
    QTest::newRow("no generator") << QStringList{"DROP GENERATOR GEN_SESSAOCAIXA_ID"} << 1
                                  << QStringList{"GEN_SESSAOCAIXA_ID"} << QStringList{};
    QTest::newRow("no table REFORCO")
        << QStringList{"DROP TABLE REFORCO"} << 1 << QStringList{"REFORCO"} << QStringList{};
    // A new NOT NULL column without a default is a problem, whether the constraint is written on
    // the column or comes through a domain; with a default, the same column passes.
    QTest::newRow("NOT NULL without default")
        << QStringList{"ALTER TABLE SESSAOCAIXA ADD CONFERIDO CHAR(1) NOT NULL"} << 1
        << QStringList{"SESSAOCAIXA.CONFERIDO"} << QStringList{};
    QTest::newRow("NOT NULL with a default")
        << QStringList{"ALTER TABLE SESSAOCAIXA ADD CONFERIDO CHAR(1) DEFAULT 'N' NOT NULL"} << 0
        << QStringList{} << QStringList{};
    QTest::newRow("NOT NULL through a domain")
        << QStringList{"CREATE DOMAIN D_SIM CHAR(1) NOT NULL",
                       "ALTER TABLE SESSAOCAIXA ADD CONFERIDO D_SIM"}
        << 1 << QStringList{"SESSAOCAIXA.CONFERIDO"} << QStringList{};
    // A foreign key from VENDAS to SESSAOCAIXA is named as TABLE.CONSTRAINT.
    QTest::newRow("foreign key to SESSAOCAIXA")
        << QStringList{"ALTER TABLE VENDAS ADD CONSTRAINT FK_VENDAS_SESSAO FOREIGN KEY "
                       "(TERMINAL, IDSESSAO) REFERENCES SESSAOCAIXA (TERMINAL, IDSESSAO)"}
        << 1 << QStringList{"VENDAS.FK_VENDAS_SESSAO"} << QStringList{};
    // Each of these changes is reported as info only, and exit 0 is kept: a BEFORE UPDATE trigger
    // on VENDAS, FECHAMENTO made NOT NULL, an operator with code 0, one with a null code, and two
    // operators with the same name.
    QTest::newRow("for information only")
        << QStringList{"CREATE TRIGGER VENDAS_AUDITORIA FOR VENDAS BEFORE UPDATE AS BEGIN "
                       "NEW.TOTAL = NEW.TOTAL; END",
                       "ALTER TABLE SESSAOCAIXA DROP FECHAMENTO",
                       "ALTER TABLE SESSAOCAIXA ADD FECHAMENTO TIMESTAMP NOT NULL",
                       "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (0, 'CAIXA GERAL')",
                       "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (NULL, 'SEM CÓDIGO')",
                       "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (5, 'JOSÉ')",
                       "INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (6, 'JOSÉ')"}
        << 0 << QStringList{}
        << QStringList{"VENDAS.VENDAS_AUDITORIA: gatilho antes da alteração",
                       "SESSAOCAIXA.FECHAMENTO: NOT NULL",
                       "FUNCIONARIOS: operador \"CAIXA GERAL\" com código 0",
                       "FUNCIONARIOS: operador \"SEM CÓDIGO\" com código nulo",
                       "FUNCIONARIOS: 2 operadores com o nome \"JOSÉ\" (códigos 5, 6)"};
    // REFORCO loses its primary key and is reported. RETIRADAS also loses its primary key but
    // gains a UNIQUE constraint on ID, which is enough, so only REFORCO is named.
    QTest::newRow("rows without a key")
        << QStringList{"ALTER TABLE REFORCO DROP CONSTRAINT PK_REFORCO",
                       "ALTER TABLE RETIRADAS DROP CONSTRAINT PK_RETIRADAS",
                       "ALTER TABLE RETIRADAS ADD CONSTRAINT UQ_RETIRADAS UNIQUE (ID)"}
        << 0 << QStringList{}
        << QStringList{"REFORCO: sem chave primária nem restrição única: desfazer uma unificação "
                       "acha as linhas pelo valor de todas as colunas"};
}

void tst_CliProgram::verificar() {
    QFETCH(QStringList, statements);
    QFETCH(int, exitCode);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, infos);
    GUARDED(Verificar(statements, exitCode, problems, infos));
}

void tst_CliProgram::Verificar(const QStringList& statements, int exitCode,
                               const QStringList& problems, const QStringList& infos) {
    // Runs the row's statements on a fresh copy and snapshots it. It then runs verificar both as
    // text and as JSON, checks the JSON against the row and each JSON finding against a line of
    // the text, and finally checks that the database has not changed.
    const QString path = freshShop("cli-verificar");
    {
        TIB_Connection connection;
        TestServer::Point(connection, path);
        connection.Connect();
        for (const QString& s : statements)
            TestServer::ExecuteStatement(connection, s);
    }
    const QString changes = statements.join(' ');
    // After DROP TABLE or DROP GENERATOR the shop cannot be read as a snapshot, so before stays
    // empty and the final comparison is skipped for those rows.
    const bool readable = !changes.contains("DROP TABLE") && !changes.contains("DROP GENERATOR");
    const ShopSnapshot before = readable ? read(path) : ShopSnapshot();

    const CliRun text = CliRun::Start(CliRun::At(path) + QStringList{"verificar"});
    // Standard error stays empty even when problems are found: findings are part of the report,
    // and only the exit code tells 1 from 0.
    VERIFY_RUN(text, text.exitCode == exitCode && text.err.isEmpty());
    const CliRun json = CliRun::Start(CliRun::At(path) + QStringList{"verificar", "--json"});
    VERIFY_RUN(json, json.exitCode == exitCode && json.err.isEmpty());
    const QJsonObject o = json.Json();
    QCOMPARE(o.value("ok").toBool(), exitCode == 0);
    // ok is true only for exit code 0, and problemas counts the problem findings, not the info
    // ones.
    QCOMPARE(o.value("problemas").toInt(), problems.size());
    QStringList problemObjects, infoLines, okObjects;
    for (const QJsonValue& v : o.value("verificacoes").toArray()) {
        const QJsonObject f = v.toObject();
        const QString situation = f.value("situacao").toString();
        // The text form of a finding is "objeto: mensagem", which is also the form the row's infos
        // start with.
        const QString line = f.value("objeto").toString() + ": " + f.value("mensagem").toString();
        if (situation == "problema")
            problemObjects << f.value("objeto").toString();
        else if (situation == "info")
            infoLines << line;
        else
            QCOMPARE(situation, QStringLiteral("ok"));
        // The text says the same, line by line.
        const QString label = situation == "problema" ? "PROBLEMA" : situation;
        // A text line is the situation label padded to nine characters, then a blank, then the
        // finding. "problema" is printed as "PROBLEMA" followed by two spaces, and "ok" as "ok"
        // followed by eight.
        QVERIFY2(text.out.contains(label.leftJustified(9) + ' ' + line + '\n'),
                 qPrintable(line + "\n" + text.out));
    }
    // Problem objects must match in count and in order, while infos only need to be present.
    QCOMPARE(problemObjects, problems);
    for (const QString& info : infos) {
        const bool found = std::any_of(infoLines.cbegin(), infoLines.cend(),
                                       [&](const QString& l) { return l.startsWith(info); });
        QVERIFY2(found, qPrintable(info + "\n" + infoLines.join('\n')));
    }
    // The summary ends the text: a sentence saying nothing is missing, "1 problema encontrado."
    // for a single problem, or the plural with the count for more.
    if (problems.isEmpty())
        QVERIFY(text.out.endsWith("\nNada falta: o banco pode receber a unificação.\n"));
    else
        QVERIFY(text.out.endsWith(
            problems.size() == 1
                ? QStringLiteral("\n1 problema encontrado.\n")
                : QStringLiteral("\n%1 problemas encontrados.\n").arg(problems.size())));
    // verificar is read-only: the shop, generator included, must read back unchanged.
    if (!before.tables.isEmpty())
        VERIFY_SAME(before, read(path));
}

namespace {

// Rows FROM..TO-1 in the cash book, one per session key, written after its indexes were made.
QString cashBookRows(int from, int to) {
    return QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = %1; BEGIN WHILE (I < %2) DO BEGIN "
                          "INSERT INTO CAIXA (ID, TERMINAL, IDSESSAO) VALUES (:I, MOD(:I, 10), "
                          ":I / 10); I = I + 1; END END")
        .arg(from)
        .arg(to);
}

// An index on the date part of ABERTURA, which is the statement verificar recommends when the shop
// has no such index; the rows compare it with the recommendation text for text.
const QString kDayIndex = QStringLiteral(
    "CREATE INDEX IDX_SESSAOCAIXA_DIA ON SESSAOCAIXA COMPUTED BY (CAST(ABERTURA AS DATE))");
// The statements that refresh the statistics of both CAIXA indexes, recommended together when
// those statistics are stale.
const QStringList kCashBookStatistics{"SET STATISTICS INDEX IDX_CAIXA_SESSAO",
                                      "SET STATISTICS INDEX PK_CAIXA"};

// Returns the strings of a JSON array. A missing key or a value that is not an array gives an
// empty list, which is what a row with nothing recommended expects.
QStringList jsonStrings(const QJsonValue& array) {
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out << v.toString();
    return out;
}

} // namespace

// Each row runs its statements on a fresh shop, then expects the exact list of recommended
// statements, in order, and the indexes named as having stale statistics.
void tst_CliProgram::verificarIndexes_data() {
    QTest::addColumn<QStringList>("statements");  // run on a fresh shop database first
    QTest::addColumn<QStringList>("recommended"); // what verificar prints to run, in order
    QTest::addColumn<QStringList>("stale");       // indexes named as stale

    QTest::newRow("shop.sql as it is") << QStringList{} << QStringList{kDayIndex} << QStringList{};
    // The day's index is recognised by its expression, whatever its name, letter case, quoting or
    // spacing.
    QTest::newRow("the day's index under another name and spelling")
        << QStringList{"CREATE INDEX IX_DIA ON SESSAOCAIXA COMPUTED BY ( cast( \"ABERTURA\" as "
                       "date ) )"}
        << QStringList{} << QStringList{};
    // An inactive index on the day is not replaced; verificar recommends reactivating it.
    QTest::newRow("the day's index inactive")
        << QStringList{"CREATE INDEX IX_DIA ON SESSAOCAIXA COMPUTED BY (CAST(ABERTURA AS DATE))",
                       "ALTER INDEX IX_DIA INACTIVE"}
        << QStringList{"ALTER INDEX IX_DIA ACTIVE"} << QStringList{};
    QTest::newRow("an index on ABERTURA does not find the day")
        << QStringList{"CREATE INDEX IX_ABERTURA ON SESSAOCAIXA (ABERTURA)"}
        << QStringList{kDayIndex} << QStringList{};
    // 3000 rows written after CAIXA's indexes leave their statistics stale, while 900 rows are
    // left alone. Recomputing the statistics clears the finding, until the table grows from 3000
    // to 10000 rows.
    QTest::newRow("statistics never computed on the rows")
        << QStringList{cashBookRows(0, 3000)} << QStringList{kDayIndex} + kCashBookStatistics
        << QStringList{"CAIXA.IDX_CAIXA_SESSAO", "CAIXA.PK_CAIXA"};
    QTest::newRow("a small table is left alone")
        << QStringList{cashBookRows(0, 900)} << QStringList{kDayIndex} << QStringList{};
    QTest::newRow("statistics computed") << QStringList{cashBookRows(0, 3000)} + kCashBookStatistics
                                         << QStringList{kDayIndex} << QStringList{};
    QTest::newRow("the table grew since")
        << QStringList{cashBookRows(0, 3000)} + kCashBookStatistics +
               QStringList{cashBookRows(3000, 10000)}
        << QStringList{kDayIndex} + kCashBookStatistics
        << QStringList{"CAIXA.IDX_CAIXA_SESSAO", "CAIXA.PK_CAIXA"};
    // An inactive index gets no advice about its statistics; only the primary key is named.
    QTest::newRow("an inactive index is not judged")
        << QStringList{cashBookRows(0, 3000), "ALTER INDEX IDX_CAIXA_SESSAO INACTIVE"}
        << QStringList{kDayIndex, "SET STATISTICS INDEX PK_CAIXA"} << QStringList{"CAIXA.PK_CAIXA"};
    // The index on the day is made first, then 2000 sessions are added on terminals 0 to 9 across
    // 200 days. All three SESSAOCAIXA indexes, the day's included, are then named stale.
    QTest::newRow("the day's index made before the rows")
        << QStringList{kDayIndex,
                       "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN "
                       "INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, OPERADOR) VALUES "
                       "(MOD(:I, 10), :I, DATEADD(:I / 10 DAY TO TIMESTAMP '2024-01-01 08:00'), "
                       "1); I = I + 1; END END"}
        << QStringList{"SET STATISTICS INDEX IDX_SESSAOCAIXA_DIA",
                       "SET STATISTICS INDEX IDX_SESSAOCAIXA_OPERADOR",
                       "SET STATISTICS INDEX PK_SESSAOCAIXA"}
        << QStringList{"SESSAOCAIXA.IDX_SESSAOCAIXA_DIA", "SESSAOCAIXA.IDX_SESSAOCAIXA_OPERADOR",
                       "SESSAOCAIXA.PK_SESSAOCAIXA"};
}

void tst_CliProgram::verificarIndexes() {
    QFETCH(QStringList, statements);
    QFETCH(QStringList, recommended);
    QFETCH(QStringList, stale);
    GUARDED(VerificarIndexes(statements, recommended, stale));
}

void tst_CliProgram::VerificarIndexes(const QStringList& statements, const QStringList& recommended,
                                      const QStringList& stale) {
    const QString path = freshShop("cli-verificar-indices");
    // The server's version is read beforehand, in a transaction of its own, to build the version
    // text that verificar is expected to print.
    ServerVersion version;
    {
        TIB_Connection connection;
        TestServer::Point(connection, path);
        connection.Connect();
        for (const QString& s : statements)
            TestServer::ExecuteStatement(connection, s);
        TIB_Transaction transaction;
        transaction.SetIB_Connection(&connection);
        transaction.StartTransaction();
        version = ServerVersion::Read(transaction);
        transaction.Commit();
    }
    const ShopSnapshot before = read(path);

    const CliRun json = CliRun::Start(CliRun::At(path) + QStringList{"verificar", "--json"});
    // Either exit code is accepted, since this test looks only at recommendations, stale indexes,
    // and the findings about the server.
    VERIFY_RUN(json, json.err.isEmpty() && (json.exitCode == 0 || json.exitCode == 1));
    const QJsonObject o = json.Json();
    QCOMPARE(jsonStrings(o.value("recomendacoes")), recommended);
    QStringList staleObjects, commands;
    QString server;
    for (const QJsonValue& v : o.value("verificacoes").toArray()) {
        const QJsonObject f = v.toObject();
        const QString message = f.value("mensagem").toString();
        // Stale statistics are found by the start of the message. The server's version is the
        // finding whose object is "servidor". Each command's support line starts with "funciona
        // com o Firebird".
        if (message.startsWith("estatísticas do índice velhas"))
            staleObjects << f.value("objeto").toString();
        if (f.value("objeto").toString() == "servidor")
            server = message;
        if (message.startsWith("funciona com o Firebird"))
            commands << f.value("objeto").toString() + ": " + message;
    }
    QCOMPARE(staleObjects, stale);
    // The server's version, and each command on it: both servers of the run are tried ones.
    QVERIFY2(
        server.startsWith(QStringLiteral("Firebird %1.%2.").arg(version.major).arg(version.minor)),
        qPrintable(server));
    QStringList expected;
    // One support line for each part of the program, the window first, each marked as tested for
    // the running server's major and minor version.
    for (const char* command : {"janela", "verificar", "sessoes", "unificar"})
        expected << QStringLiteral("%1: funciona com o Firebird %2.%3: testado")
                        .arg(command)
                        .arg(version.major)
                        .arg(version.minor);
    QCOMPARE(commands, expected);

    // The text lists the same statements to run, each ended for isql.
    const CliRun text = CliRun::Start(CliRun::At(path) + QStringList{"verificar"});
    VERIFY_RUN(text, text.err.isEmpty() && text.exitCode == json.exitCode);
    // In the text, each recommended statement stands on a line of its own, indented two spaces and
    // ended by a semicolon, ready to paste into isql.
    for (const QString& statement : recommended)
        QVERIFY2(text.out.contains("\n  " + statement + ";\n"), qPrintable(text.out));
    // The instruction to run them appears exactly when there is something to run.
    QCOMPARE(text.out.contains("rode (com isql-fb"), !recommended.isEmpty());

    // The check changed nothing; what it recommends, once run, leaves nothing to recommend.
    VERIFY_SAME(before, read(path));
    {
        TIB_Connection connection;
        TestServer::Point(connection, path);
        connection.Connect();
        // After the recommended statements have been run, no recommendation must remain; this
        // shows the list is complete and that each statement settles the finding it was given for.
        for (const QString& s : recommended)
            TestServer::ExecuteStatement(connection, s);
    }
    const CliRun again = CliRun::Start(CliRun::At(path) + QStringList{"verificar", "--json"});
    VERIFY_RUN(again, again.err.isEmpty());
    QCOMPARE(jsonStrings(again.Json().value("recomendacoes")), QStringList{});
}

// Operator 1 lists its three sessions of the day by terminal: 1, 2 and 999. The merged line adds
// them up: CAIXA 2 + 1 + 1 = 4, VENDAS 1 + 1 + 1 = 3, and the other tables 1 + 1 + 0 = 2. The text
// writes amounts with a comma, as in 129,31, while the JSON gives them as a string with a point,
// "129.31". JSON times carry four decimals, and --operador 2 leaves operator 1 out.
void tst_CliProgram::sessoesSmallDay() {
    GUARDED({
        const QString path = makeShop("cli-sessoes", smallDay().State());
        const ShopSnapshot before = read(path);
        const CliRun run =
            CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data", "10/05/2024"});
        VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty());
        QCOMPARE(lines(run.out),
                 (QStringList{
                     "Sessões de caixa abertas em 10/05/2024",
                     "Operador 1 - ANA: 3 sessões",
                     "  terminal 1, sessão 11: abertura 10/05/2024 08:00:00, fechamento "
                     "10/05/2024 16:12:10, troco inicial 129,30",
                     "      linhas: CAIXA 2, VENDAS 1, PARCELADECOMPRA 1, RECEBIMENTOS 1, "
                     "RETIRADAS 1, REFORCO 1",
                     "  terminal 2, sessão 21: abertura 10/05/2024 13:00:00, fechamento "
                     "10/05/2024 21:24:19, troco inicial 108,59",
                     "      linhas: CAIXA 1, VENDAS 1, PARCELADECOMPRA 1, RECEBIMENTOS 1, "
                     "RETIRADAS 1, REFORCO 1",
                     "  terminal 999, sessão 10030: abertura 10/05/2024 07:00:00, fechamento "
                     "10/05/2024 15:51:51, troco inicial 61,11",
                     "      linhas: CAIXA 1, VENDAS 1, PARCELADECOMPRA 0, RECEBIMENTOS 0, "
                     "RETIRADAS 0, REFORCO 0",
                     "  Unificada no terminal 999: abertura 10/05/2024 07:10:00, fechamento "
                     "11/05/2024 00:40:00",
                     "      linhas: CAIXA 4, VENDAS 3, PARCELADECOMPRA 2, RECEBIMENTOS 2, "
                     "RETIRADAS 2, REFORCO 2",
                     "Operador 2 - JOÃO \"JÃO\" ÁVILA: 1 sessão",
                     "  terminal 1, sessão 12: abertura 10/05/2024 09:00:00, fechamento "
                     "10/05/2024 17:12:11, troco inicial 129,31",
                     "      linhas: CAIXA 1, VENDAS 1, PARCELADECOMPRA 1, RECEBIMENTOS 1, "
                     "RETIRADAS 1, REFORCO 1",
                     "  Unificada no terminal 999: abertura 10/05/2024 06:00:00, fechamento "
                     "10/05/2024 06:00:00",
                     "      linhas: CAIXA 1, VENDAS 1, PARCELADECOMPRA 1, RECEBIMENTOS 1, "
                     "RETIRADAS 1, REFORCO 1",
                 }));
        // One operator, in JSON; the ISO date gives the same.
        const CliRun json =
            CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data", "2024-05-10",
                                                         "--operador", "2", "--json"});
        VERIFY_RUN(json, json.exitCode == 0 && json.err.isEmpty());
        QCOMPARE(json.out,
                 QStringLiteral(
                     "{\"data\": \"2024-05-10\", \"operadores\": [{\"codigo\": 2, \"nome\": "
                     "\"JOÃO \\\"JÃO\\\" ÁVILA\", \"sessoes\": [{\"terminal\": 1, \"idsessao\": "
                     "12, \"abertura\": \"2024-05-10T09:00:00.0000\", \"fechamento\": "
                     "\"2024-05-10T17:12:11.0000\", \"aberta\": false, \"trocoinicial\": "
                     "\"129.31\", \"linhas\": "
                     "{\"CAIXA\": 1, \"VENDAS\": 1, \"PARCELADECOMPRA\": 1, \"RECEBIMENTOS\": 1, "
                     "\"RETIRADAS\": 1, \"REFORCO\": 1}}], \"unificada\": {\"abertura\": "
                     "\"2024-05-10T06:00:00.0000\", \"fechamento\": \"2024-05-10T06:00:00.0000\", "
                     "\"linhas\": {\"CAIXA\": 1, \"VENDAS\": 1, \"PARCELADECOMPRA\": 1, "
                     "\"RECEBIMENTOS\": 1, \"RETIRADAS\": 1, \"REFORCO\": 1}}}]}\n"));
        // A day without sessions.
        const CliRun none =
            CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data", "11/05/2024"});
        VERIFY_RUN(none, none.exitCode == 0);
        QCOMPARE(none.out, QStringLiteral("Sessões de caixa abertas em 11/05/2024\n\nNenhuma "
                                          "sessão.\n"));
        VERIFY_SAME(before, read(path)); // the generator included
    });
}

void tst_CliProgram::sessoesRandomStates() {
    GUARDED(SessoesRandomStates());
}

void tst_CliProgram::SessoesRandomStates() {
    // Random shop states, as the conservation test makes them (a few operators, sessions on
    // several terminals around the day, rows at sessions, at no session and with half a key,
    // cash-book entries without date or time), each read with "sessoes --json" for three days
    // and compared with the merge's model.
    const QString path = freshShop("cli-random");
    // One database and one connection serve every state: each state is written through this
    // connection and snapshotted before the program reads it.
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    for (const QString& s : kOperators)
        TestServer::ExecuteStatement(connection, s);
    // VOSTRALO_CLI_STATES sets the number of states when it is positive; otherwise there are 20.
    const int states = qEnvironmentVariableIntValue("VOSTRALO_CLI_STATES") > 0
                           ? qEnvironmentVariableIntValue("VOSTRALO_CLI_STATES")
                           : 20;
    // A fixed seed makes the same states on every run, so a failure named by its state and day can
    // be reproduced.
    std::mt19937_64 rng(20240510);
    // below(n) gives a number from 0 to n - 1, taken modulo n from the generator's 64-bit output.
    const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<quint64>(n)); };
    const auto chance = [&](int percent) { return below(100) < percent; };
    const auto anyTime = [&] {
        // About 8% of the times are exactly midnight, and about 8% of the rest are the last
        // millisecond of the day, the two edges of a day. All the others are any millisecond.
        return chance(8)   ? QTime(0, 0)
               : chance(8) ? QTime(23, 59, 59, 999)
                           : QTime::fromMSecsSinceStartOfDay(below(86400000));
    };
    int compared = 0;
    for (int state = 0; state < states; ++state) {
        ShopFixture f;
        // The day falls within 700 days of 1 January 2023. Sessions and cash-book entries fall on
        // it or on the day on either side, which tests the borders of the day.
        const QDate day = QDate(2023, 1, 1).addDays(below(700));
        const QDate days[3] = {day.addDays(-1), day, day.addDays(1)};
        // Operators are drawn from seven slots: operator 1 is twice as likely as 2 or 3, then come
        // 0, which the merge refuses, 4, which has no row, and a null operator.
        const QVariant operators[7] = {I(1), I(2), I(3), I(1), I(0), I(4), QVariant()};
        QList<QPair<qint64, qint64>> keys;
        // Up to 13 distinct session keys are drawn, and a repeated key is drawn again. About a
        // quarter are on terminal 999. About 40% take small ids, which rows placed at random keys
        // can also hit.
        const int n = below(14);
        while (keys.size() < n) {
            const qint64 terminal = chance(25) ? 999 : 1 + below(4);
            const qint64 id = chance(40) ? 1 + below(20) : 1 + below(40000);
            if (keys.contains({terminal, id}))
                continue;
            keys << qMakePair(terminal, id);
            // About 8% of the sessions get no opening time.
            f.Session(terminal, id, chance(8) ? QDateTime() : QDateTime(days[below(3)], anyTime()),
                      operators[below(7)]);
        }
        for (const QString& table : ShopSnapshot::RowTableNames()) {
            const int rows = below(14);
            for (int r = 0; r < rows; ++r) {
                QVariant terminal, id;
                const int where = below(100);
                // About 75% of the rows go to an existing session; when there is none, they fall
                // through to the next case. About 15% go to a random key that may not exist, about
                // 5% get only an id, and about 5% only a terminal.
                if (where < 75 && !keys.isEmpty()) {
                    const auto& k = keys[below(static_cast<int>(keys.size()))];
                    terminal = I(k.first);
                    id = I(k.second);
                } else if (where < 90) {
                    terminal = I(1 + below(4));
                    id = I(1 + below(20));
                } else if (where < 95) {
                    id = I(1 + below(20));
                } else {
                    terminal = I(1 + below(4));
                }
                // Cash-book rows also get a date and a time, each of which is null about 8% of the
                // time.
                if (table == QLatin1String("CAIXA"))
                    f.Caixa(terminal, id, chance(8) ? QDate() : days[below(3)],
                            chance(8) ? QTime() : anyTime());
                else
                    f.Row(table, terminal, id);
            }
        }
        ShopFixture::Write(connection, f.State());
        const ShopSnapshot before = ShopSnapshot::Read(connection);

        for (const QDate& date : days) {
            const QString where =
                QStringLiteral("state %1, day %2").arg(state).arg(date.toString(Qt::ISODate));
            const CliRun run =
                CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data",
                                                             date.toString(Qt::ISODate), "--json"});
            QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), qPrintable(where + run.Describe()));
            const QJsonObject o = run.Json();
            QCOMPARE(o.value("data").toString(), date.toString(Qt::ISODate));

            // Every operator code with a session opened that day, in the list's order.
            const ShopSnapshot::Table& sessions = before.tables["SESSAOCAIXA"];
            // The expected operators are every non-null operator with a session whose opening
            // falls on that date. A session with no opening, or with no operator, lists nobody.
            QList<qint64> codes;
            for (const auto& row : sessions.rows) {
                const QVariant opened = row[sessions.Column("ABERTURA")];
                const QVariant op = row[sessions.Column("OPERADOR")];
                if (opened.isNull() || op.isNull() || opened.toDateTime().date() != date)
                    continue;
                if (!codes.contains(op.toLongLong()))
                    codes << op.toLongLong();
            }
            // Named operators come first, ordered by name and then by code; codes with no name,
            // such as 4, follow in order of code. QString compares code units, so "C:" sorts
            // before "CA", and the order is 1, 3, 0, 2, then 4.
            std::sort(codes.begin(), codes.end(), [](qint64 a, qint64 b) {
                const QString na = nameOf(a), nb = nameOf(b);
                if (na.isNull() != nb.isNull())
                    return nb.isNull();
                return na != nb ? na < nb : a < b;
            });
            const QJsonArray listed = o.value("operadores").toArray();
            QList<qint64> listedCodes;
            for (const QJsonValue& v : listed)
                listedCodes << v.toObject().value("codigo").toInteger();
            QVERIFY2(listedCodes == codes, qPrintable(where));

            for (const QJsonValue& v : listed) {
                const QJsonObject op = v.toObject();
                const qint64 code = op.value("codigo").toInteger();
                const QString context = where + QStringLiteral(", operator %1").arg(code);
                // A code without a row must come back as a JSON null name, not as an empty string.
                QCOMPARE(op.value("nome").toVariant().toString(), nameOf(code));
                QCOMPARE(op.value("nome").isNull(), nameOf(code).isNull());
                // The merge's model for this day and operator, with an opening change of 0, gives
                // the sessions the merge would take in and the state of the new session.
                const MergeModel::Outcome model = MergeModel::Apply(before, {date, code, 0});
                QStringList keysListed;
                // Per-table sums over the listed sessions, in RowTableNames order, used to check
                // the merged session's counts.
                qint64 total[6] = {};
                for (const QJsonValue& sv : op.value("sessoes").toArray()) {
                    const QJsonObject s = sv.toObject();
                    const qint64 terminal = s.value("terminal").toInteger();
                    const qint64 id = s.value("idsessao").toInteger();
                    const QString key = ShopSnapshot::SessionKey(terminal, id);
                    keysListed << key;
                    QVERIFY2(jsonTime(s.value("abertura")) ==
                                 timeText(before.Value("SESSAOCAIXA", key, "ABERTURA")),
                             qPrintable(context + " " + key));
                    QVERIFY2(jsonTime(s.value("fechamento")) ==
                                 timeText(before.Value("SESSAOCAIXA", key, "FECHAMENTO")),
                             qPrintable(context + " " + key));
                    QCOMPARE(s.value("trocoinicial").toString(),
                             before.Value("SESSAOCAIXA", key, "TROCOINICIAL").toString());
                    const QJsonObject rows = s.value("linhas").toObject();
                    for (int t = 0; t < 6; ++t) {
                        const QString table = ShopSnapshot::RowTableNames()[t];
                        // Each session's count for a table is the number of rows the snapshot has
                        // at that key.
                        const qint64 expected = before.KeysAt(table, terminal, id).size();
                        QVERIFY2(rows.value(table).toInteger() == expected,
                                 qPrintable(context + " " + key + " " + table));
                        total[t] += expected;
                    }
                }
                QStringList expectedKeys = model.mergedSessions;
                // Sorts "terminal/id" keys by number, so "2/21" comes before "10/5", the reverse
                // of a text sort.
                const auto byKey = [](const QString& a, const QString& b) {
                    const QStringList pa = a.split('/'), pb = b.split('/');
                    return pa[0].toLongLong() != pb[0].toLongLong()
                               ? pa[0].toLongLong() < pb[0].toLongLong()
                               : pa[1].toLongLong() < pb[1].toLongLong();
                };
                std::sort(expectedKeys.begin(), expectedKeys.end(), byKey);
                // The listed sessions must be exactly those the model would merge, in key order.
                QVERIFY2(keysListed == expectedKeys,
                         qPrintable(context + ": " + keysListed.join(",") + " vs " +
                                    expectedKeys.join(",")));
                // Operator 0 is listed with its sessions but has no merged session, since the
                // merge refuses it.
                if (code == 0) {
                    QVERIFY(op.value("unificada").isNull());
                    continue;
                }
                // What the merge would make: the model's new session and the rows it moves.
                const QJsonObject merged = op.value("unificada").toObject();
                // The opening and closing of the merged session, as the model would write them.
                QCOMPARE(
                    jsonTime(merged.value("abertura")),
                    timeText(model.expected.Value("SESSAOCAIXA", model.newSession, "ABERTURA")));
                QCOMPARE(
                    jsonTime(merged.value("fechamento")),
                    timeText(model.expected.Value("SESSAOCAIXA", model.newSession, "FECHAMENTO")));
                qint64 moved = 0;
                const QJsonObject rows = merged.value("linhas").toObject();
                for (int t = 0; t < 6; ++t) {
                    const QString table = ShopSnapshot::RowTableNames()[t];
                    QCOMPARE(rows.value(table).toInteger(), total[t]);
                    // The model puts exactly these rows at the new key.
                    const QStringList newKey = model.newSession.split('/');
                    // The rows at the new key after the model's merge, minus those already there
                    // before it, must equal the total of the listed sessions.
                    QCOMPARE(
                        qint64(model.expected
                                   .KeysAt(table, newKey[0].toLongLong(), newKey[1].toLongLong())
                                   .size()) -
                            qint64(
                                before.KeysAt(table, newKey[0].toLongLong(), newKey[1].toLongLong())
                                    .size()),
                        total[t]);
                    moved += total[t];
                }
                // The rows moved across all six tables must match the model's own count.
                QCOMPARE(moved, model.movedRows);
                ++compared;
            }
        }
        VERIFY_SAME(before, ShopSnapshot::Read(connection)); // nothing changed, generator too
    }
    qInfo("%d states, %d operators' days compared with the model", states, compared);
    // Guards against states that list nobody: on average, at least one operator's day per state
    // must have been compared.
    QVERIFY(compared >= states);
}

// Values are checked in the window's order and with the window's messages. The date comes first,
// so a bad date hides a bad operator. An operator must be a number other than 0.
void tst_CliProgram::sessoesChecks_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such date") << QStringList{"--data", "31/04/2024"} << "Data Inválida!!!";
    QTest::newRow("not a date") << QStringList{"--data", "ontem"} << "Data Inválida!!!";
    QTest::newRow("operator 0") << QStringList{"--data", "10/05/2024", "--operador", "0"}
                                << "Selecione um operador de caixa!!!";
    QTest::newRow("operator by name") << QStringList{"--data", "10/05/2024", "--operador", "ANA"}
                                      << "Selecione um operador de caixa!!!";
    QTest::newRow("date first") << QStringList{"--data", "1/13/2024", "--operador", "0"}
                                << "Data Inválida!!!";
}

// These errors are the window's messages alone, with no program prefix and no help hint, and the
// run ends with exit 1.
void tst_CliProgram::sessoesChecks() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    GUARDED({
        // Read before any connection: a server that is not there does not matter.
        const CliRun run =
            CliRun::Start(QStringList{"--servidor", "127.0.0.1/1", "sessoes"} + args);
        VERIFY_RUN(run, run.exitCode == 1 && run.out.isEmpty());
        QCOMPARE(run.err, message + '\n');
    });
}

void tst_CliProgram::unificar() {
    GUARDED(Unificar());
}

// Merges operator 1's day with an opening change of 12,34, then merges the same day again. Each
// time it checks the report, the journal and the database against the merge's model.
void tst_CliProgram::Unificar() {
    const QString path = makeShop("cli-unificar", smallDay().State());
    const ShopSnapshot before = read(path);
    const CliRun run =
        CliRun::Start(CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024",
                                                     "--operador", "1", "--troco", "12,34"});
    VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty());
    // The journal goes to the default folder, under $XDG_STATE_HOME.
    const QRegularExpression journal(
        QStringLiteral(
            "^Diário: %1/vostralo/unificacoes/2024-05-10_operador-1_\\d{8}T\\d{9}Z\\.json\n$")
            .arg(QRegularExpression::escape(state_.path())));
    // The journal line comes last, and the report is everything before it. The journal file is
    // named after the day and the operator, followed by eight digits, a T, nine digits and a Z.
    const qsizetype lastLine = run.out.lastIndexOf(QStringLiteral("Diário: "));
    QVERIFY2(journal.match(run.out.mid(lastLine)).hasMatch(), qPrintable(run.out));
    QCOMPARE(run.out.left(lastLine),
             QStringLiteral("Caixa unificado com sucesso!!!\n"
                            "Sessão nova: terminal 999, sessão 10041 (abertura "
                            "10/05/2024 07:10:00, fechamento 11/05/2024 00:40:00)\n"));
    // Exactly what the merge's model says.
    const MergeModel::Outcome model = MergeModel::Apply(before, {kDay, 1, 123400});
    QCOMPARE(model.newSession, QStringLiteral("999/10041"));
    QCOMPARE(model.expected.Value("SESSAOCAIXA", model.newSession, "TROCOINICIAL").toString(),
             QStringLiteral("12.34"));
    VERIFY_SAME(model.expected, read(path));

    // Again on the same day: the merged session is taken in once more.
    const CliRun again =
        CliRun::Start(CliRun::At(path) + QStringList{"unificar", "--data", "2024-05-10",
                                                     "--operador", "1", "--troco", "0"});
    VERIFY_RUN(again, again.exitCode == 0);
    // The second merge takes session 10042 and, as the model shows, takes in the session the first
    // merge made. The first merge's expected state is the model's input here.
    QVERIFY2(again.out.contains("Sessão nova: terminal 999, sessão 10042 (abertura 10/05/2024 "
                                "07:10:00, fechamento 11/05/2024 00:40:00)\nDiário: "),
             qPrintable(again.out));
    VERIFY_SAME(MergeModel::Apply(model.expected, {kDay, 1, 0}).expected, read(path));
}

// A day with no session of the operator is a success that changes nothing, the generator included,
// and the report has no journal line.
void tst_CliProgram::unificarNothingToMerge() {
    GUARDED({
        const QString path = makeShop("cli-nothing", smallDay().State());
        const ShopSnapshot before = read(path);
        const CliRun run =
            CliRun::Start(CliRun::At(path) + QStringList{"unificar", "--data", "11/05/2024",
                                                         "--operador", "2", "--troco", "100"});
        VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty());
        QCOMPARE(run.out, QStringLiteral("Caixa unificado com sucesso!!!\n"
                                         "Nenhuma sessão do operador 2 aberta em 11/05/2024: nada "
                                         "foi unificado.\n"));
        VERIFY_SAME(before, read(path)); // the generator kept its value
    });
}

void tst_CliProgram::unificarChecks_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    // Checked in the window's order: date, operator, opening change; only the first is told.
    QTest::newRow("all wrong") << "31/04/2024"
                               << "0"
                               << "-1"
                               << "Data Inválida!!!";
    QTest::newRow("29/02/2023") << "29/02/2023"
                                << "1"
                                << "1"
                                << "Data Inválida!!!";
    QTest::newRow("operator and amount wrong") << "10/05/2024"
                                               << "0"
                                               << "-1"
                                               << "Selecione um operador de caixa!!!";
    // Operator 4 has sessions in the fixture but no FUNCIONARIOS row, so it is refused by code.
    QTest::newRow("operator without a row") << "10/05/2024"
                                            << "4"
                                            << "1"
                                            << "Operador 4 não cadastrado.";
    // A third decimal is refused after a point just as after a comma, so 12.345 is not read as a
    // whole number with a grouping point either.
    QTest::newRow("amount with three decimals after a point")
        << "10/05/2024"
        << "1"
        << "12.345"
        << "Valor do troco inicial Inválido!!!";
    QTest::newRow("amount with three decimals after a comma")
        << "10/05/2024"
        << "1"
        << "12,345"
        << "Valor do troco inicial Inválido!!!";
    QTest::newRow("operator not a number") << "10/05/2024"
                                           << "1a"
                                           << "1"
                                           << "Selecione um operador de caixa!!!";
    // ReadAmount reads -0,01 as -100, but the merge refuses any negative opening change.
    QTest::newRow("negative amount") << "10/05/2024"
                                     << "1"
                                     << "-0,01"
                                     << "Valor do troco inicial Inválido!!!";
    QTest::newRow("unreadable amount") << "10/05/2024"
                                       << "1"
                                       << "1.234,56"
                                       << "Valor do troco inicial Inválido!!!";
}

// --simular goes through the same checks and gives the same messages, and neither run changes the
// database.
void tst_CliProgram::unificarChecks() {
    QFETCH(QString, date);
    QFETCH(QString, operador);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    GUARDED({
        const QString path = makeShop("cli-checks", smallDay().State());
        const ShopSnapshot before = read(path);
        for (bool simulate : {false, true}) {
            QStringList args =
                CliRun::At(path) +
                QStringList{"unificar", "--data", date, "--operador", operador, "--troco", amount};
            if (simulate)
                args << "--simular";
            const CliRun run = CliRun::Start(args);
            VERIFY_RUN(run, run.exitCode == 1 && run.out.isEmpty());
            QCOMPARE(run.err, message + '\n');
        }
        VERIFY_SAME(before, read(path));
    });
}

// A simulation prints the same report as sessoes for that date and operator, and changes nothing;
// --troco does not show in the report. When there is no session that day, it adds that the merge
// would change nothing.
void tst_CliProgram::simular() {
    GUARDED({
        const QString path = makeShop("cli-simular", smallDay().State());
        const ShopSnapshot before = read(path);
        const CliRun sessoes = CliRun::Start(
            CliRun::At(path) + QStringList{"sessoes", "--data", "10/05/2024", "--operador", "1"});
        const CliRun run = CliRun::Start(
            CliRun::At(path) + QStringList{"unificar", "--simular", "--data", "10/05/2024",
                                           "--operador", "1", "--troco", "50"});
        VERIFY_RUN(run, run.exitCode == 0 && run.err.isEmpty());
        QCOMPARE(run.out, sessoes.out);
        QVERIFY(run.out.contains("Operador 1 - ANA: 3 sessões"));
        // An operator without sessions that day.
        const CliRun none = CliRun::Start(
            CliRun::At(path) + QStringList{"unificar", "--simular", "--data", "11/05/2024",
                                           "--operador", "1", "--troco", "50"});
        VERIFY_RUN(none, none.exitCode == 0);
        QCOMPARE(none.out, QStringLiteral("Sessões de caixa abertas em 11/05/2024\n\nNenhuma "
                                          "sessão.\nA unificação não alteraria nada.\n"));
        VERIFY_SAME(before, read(path)); // the generator included
    });
}

void tst_CliProgram::lockConflict() {
    GUARDED(LockConflict());
}

// A second session holds an uncommitted update on a sale of 2/21, one of operator 1's sessions, so
// the merge meets a locked row.
void tst_CliProgram::LockConflict() {
    const QString path = makeShop("cli-lock", smallDay().State());
    const ShopSnapshot before = read(path);
    // Another program holds an uncommitted change of a sale of the day, from before the program
    // starts: the order needs no gate.
    TestSession other(path);
    // The first VENDAS key at terminal 2, session 21.
    const QString sale = before.KeysAt("VENDAS", 2, 21).value(0);
    other.hold(QStringLiteral("UPDATE VENDAS SET CANCELADA = 'S' WHERE ID = %1").arg(sale));

    const CliRun run =
        CliRun::Start(CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024",
                                                     "--operador", "1", "--troco", "10"});
    // Exit 3 marks a conflict with another writer.
    VERIFY_RUN(run, run.exitCode == 3 && run.out.isEmpty());
    // A sentence for the user, then the layer's own message format, at once (the merge
    // transaction does not wait).
    VERIFY_RUN(run, run.err.startsWith("Outra estação está alterando as mesmas linhas deste caixa "
                                       "agora; nada foi alterado. Tente de novo quando ela "
                                       "terminar.\n"
                                       "ISC ERROR CODE:335544336\n\nISC ERROR MESSAGE:\n"
                                       "deadlock\nupdate conflicts with concurrent update\n"));
    // The held change is rolled back, so the database returns to its earlier state except for the
    // generator's step.
    other.rollbackHeld();
    ShopSnapshot expected = before;
    expected.generator += 1; // stepped before the conflict, outside transaction control
    VERIFY_SAME(expected, read(path));
}

void tst_CliProgram::stoppedServer() {
    GUARDED(StoppedServer());
}

// A private server of this test's own is the one stopped, so the servers the other tests use stay
// up.
void tst_CliProgram::StoppedServer() {
    const QString dir = TestServer::NewDatabasePath("cli-fbserver").chopped(4);
    PrivateServer server(dir);
    server.Start();
    const QString path = TestServer::NewDatabasePath("cli-stopped");
    {
        TIB_Connection connection;
        connection.SetServer(server.Host());
        connection.SetPath(path);
        connection.SetPassword(server.Password());
        connection.CreateDatabase();
        TestServer::ExecuteScript(connection, TestServer::ReadFile(TestServer::ShopSchemaPath()));
        // The database is made without makeShop: it has no operators and no generator step.
        ShopFixture::Write(connection, smallDay().State());
    }
    const QString host = server.Host();
    server.Stop(); // returns once the server has gone: the order needs no gate
    for (const QStringList& command :
         {QStringList{"verificar"}, QStringList{"sessoes", "--data", "10/05/2024"},
          QStringList{"unificar", "--data", "10/05/2024", "--operador", "1", "--troco", "1"}}) {
        // Every subcommand that connects fails the same way: exit 2, the window's message first,
        // and "servidor não alcançado" once for each password attempt.
        const CliRun run =
            CliRun::Start(QStringList{"--servidor", host, "--caminho", path} + command);
        VERIFY_RUN(run, run.exitCode == 2 && run.out.isEmpty());
        QVERIFY2(run.err.startsWith(QStringLiteral("Falha na conexão com o banco de dados!!!\n")),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(QStringLiteral("servidor não alcançado")), 2);
    }
    // Once restarted, the server shows the database exactly as it was written; the generator is 0
    // because nothing ever stepped it.
    server.Start();
    TIB_Connection connection;
    connection.SetServer(server.Host());
    connection.SetPath(path);
    connection.SetPassword(server.Password());
    connection.Connect();
    ShopFixture expected = smallDay();
    ShopSnapshot state = expected.State();
    state.generator = 0;
    VERIFY_SAME(state, ShopSnapshot::Read(connection));
    connection.Close();
    // Removes the private server's folder and the database.
    QDir(dir).removeRecursively();
    QFile::remove(path);
}

void tst_CliProgram::interruptedMerge() {
    GUARDED(InterruptedMerge());
}

void tst_CliProgram::InterruptedMerge() {
    // The merge is held at a gate on the first sale it moves: it is running on the server, in
    // the middle of its statement, when the program is interrupted.
    const QString path = makeShop("cli-interrupt", smallDay().State());
    {
        TIB_Connection connection;
        TestServer::Point(connection, path);
        connection.Connect();
        // The gate is installed for BEFORE UPDATE on VENDAS, through a connection that is closed
        // again before the program starts.
        MergeGate::Install(connection, QStringLiteral("VENDAS"), QStringLiteral("BEFORE UPDATE"));
    }
    const ShopSnapshot before = read(path);
    QProcess process;
    process.start(CliRun::Program(),
                  CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024", "--operador",
                                                 "1", "--troco", "10"});
    QVERIFY(process.waitForStarted());
    TestSession watcher(path);
    MergeGate gate(watcher.connection);
    // The wait is for the merge to reach the gate, which it certainly does unless it failed
    // first; the bound only keeps a broken test from hanging.
    const bool held = gate.WaitHeld(std::chrono::seconds(90), [&process] {
        // The wait goes on only while the program runs. waitForFinished(0) polls without blocking,
        // so a program that ends early stops the wait at once rather than after 90 seconds.
        return process.state() == QProcess::Running && !process.waitForFinished(0);
    });
    // If the merge never reached the gate, the program is killed, and its standard error becomes
    // the failure message.
    if (!held) {
        process.kill();
        process.waitForFinished(30000);
        QFAIL(qPrintable(QStringLiteral("the merge never reached the gate; the program said: ") +
                         QString::fromUtf8(process.readAllStandardError())));
    }
    // Held on a sale of one of the operator's sessions of the day.
    const QString heldOn = QStringLiteral("%1/%2").arg(gate.Terminal()).arg(gate.Session());
    // The gate reports the key of the row being moved, and that key must be one of operator 1's
    // sessions of the day.
    QVERIFY2(QStringList({"1/11", "2/21", "999/10030"}).contains(heldOn), qPrintable(heldOn));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    // Ends at once on the signal; the bound only keeps a broken test from hanging.
    const bool finished = process.waitForFinished(30000);
    // The statement the program left behind may go on now: the server undoes it, as it has no
    // client to commit it.
    gate.Open();
    // This is checked only after the gate has been opened, so a failure here does not leave the
    // server's statement blocked.
    QVERIFY(finished);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The exit is normal, with code 128 + SIGINT (130 on Linux): the program handles the signal,
    // reports it, and exits by itself with the shell's code for a death by that signal.
    QCOMPARE(process.exitCode(), 128 + SIGINT);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("vostralo-cli: interrompido; nada foi gravado no banco de dados.\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // The watcher's connection is closed before the final read of the state.
    watcher.connection.Close();
    // Nothing of the merge stays. The generator was stepped before the gate, outside
    // transaction control.
    const ShopSnapshot after = read(path);
    ShopSnapshot expected = before;
    expected.generator = before.generator + 1;
    VERIFY_SAME(expected, after);
}

void tst_CliProgram::verificarOrphans() {
    GUARDED(VerificarOrphans());
}

void tst_CliProgram::VerificarOrphans() {
    // Rows left under session keys that SESSAOCAIXA no longer has, as a lost merge leaves them.
    ShopFixture f = smallDay();
    // Three VENDAS rows and one REFORCO row sit at the keys 5/50 and 2/22, which SESSAOCAIXA
    // lacks. The CAIXA row on terminal 1 with a null session is not orphaned.
    f.Row("VENDAS", I(5), I(50));
    f.Row("VENDAS", I(5), I(50));
    f.Row("VENDAS", I(2), I(22));
    f.Row("REFORCO", I(5), I(50));
    f.Row("CAIXA", I(1), QVariant()); // no session named: not orphaned
    const QString path = makeShop("cli-orphans", f.State());
    const ShopSnapshot before = read(path);

    const CliRun text = CliRun::Start(CliRun::At(path) + QStringList{"verificar"});
    VERIFY_RUN(text, text.exitCode == 1 && text.err.isEmpty());
    // Orphans are grouped by table, each with its row count and its keys sorted by terminal and
    // then by session, with a count for each key.
    VERIFY_RUN(text, text.out.contains(
                         "\nLinhas órfãs: a sessão de caixa delas não existe em SESSAOCAIXA, e o "
                         "dinheiro delas não está em nenhuma sessão.\n"
                         "  VENDAS: 3 linhas; chaves: terminal 2, sessão 22 (1 linha); terminal "
                         "5, sessão 50 (2 linhas)\n"
                         "  REFORCO: 1 linha; chaves: terminal 5, sessão 50 (1 linha)\n"));
    // The total is 3 + 1 = 4 rows.
    VERIFY_RUN(text, text.out.endsWith("\n4 linhas órfãs encontradas.\n"));

    const CliRun json = CliRun::Start(CliRun::At(path) + QStringList{"verificar", "--json"});
    VERIFY_RUN(json, json.exitCode == 1 && json.err.isEmpty());
    const QJsonObject o = json.Json();
    QCOMPARE(o.value("ok").toBool(), false);
    // Orphans are not counted as problems, yet they make ok false and the exit code 1.
    QCOMPARE(o.value("problemas").toInt(), 0);
    const QJsonArray orphans = o.value("linhas_orfas").toArray();
    QCOMPARE(orphans.size(), 2);
    QCOMPARE(orphans[0].toObject().value("tabela").toString(), QStringLiteral("VENDAS"));
    QCOMPARE(orphans[0].toObject().value("linhas").toInt(), 3);
    const QJsonArray keys = orphans[0].toObject().value("primeiras_chaves").toArray();
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys[1].toObject().value("terminal").toInt(), 5);
    QCOMPARE(keys[1].toObject().value("idsessao").toInt(), 50);
    QCOMPARE(keys[1].toObject().value("linhas").toInt(), 2);
    QCOMPARE(orphans[1].toObject().value("tabela").toString(), QStringLiteral("REFORCO"));
    VERIFY_SAME(before, read(path));

    // More keys than are shown: the count is whole, the keys are the first ones.
    for (int id = 60; id < 68; ++id)
        f.Row("RETIRADAS", I(7), I(id));
    // Eight more orphan keys, 7/60 to 7/67, go into a new database. The count stays whole at 8,
    // and only the first five keys are shown under "primeiras chaves".
    const QString many = makeShop("cli-orphans-many", f.State());
    const CliRun more = CliRun::Start(CliRun::At(many) + QStringList{"verificar"});
    VERIFY_RUN(more, more.exitCode == 1);
    VERIFY_RUN(
        more, more.out.contains("  RETIRADAS: 8 linhas; primeiras chaves: terminal 7, sessão 60 (1 "
                                "linha); terminal 7, sessão 61 (1 linha); terminal 7, sessão 62 (1 "
                                "linha); terminal 7, sessão 63 (1 linha); terminal 7, sessão 64 (1 "
                                "linha)\n"));
}

void tst_CliProgram::unificarOpenSession() {
    GUARDED(UnificarOpenSession());
}

void tst_CliProgram::UnificarOpenSession() {
    // Terminal 2 is still selling in its session: no closing time.
    ShopFixture f = smallDay();
    // A null FECHAMENTO marks 2/21 as still open.
    f.State().SetValue("SESSAOCAIXA", "2/21", "FECHAMENTO", QVariant());
    const QString path = makeShop("cli-open", f.State());
    const ShopSnapshot before = read(path);

    const CliRun sessoes =
        CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data", "10/05/2024"});
    VERIFY_RUN(sessoes, sessoes.exitCode == 0);
    // An open session is marked "(aberta)" and its closing is shown as (nulo); exactly one session
    // is marked.
    VERIFY_RUN(sessoes, sessoes.out.contains("  terminal 2, sessão 21 (aberta): abertura "
                                             "10/05/2024 13:00:00, fechamento (nulo), troco "
                                             "inicial 108,59\n"));
    VERIFY_RUN(sessoes, sessoes.out.count("(aberta)") == 1);
    const CliRun json =
        CliRun::Start(CliRun::At(path) + QStringList{"sessoes", "--data", "10/05/2024", "--json"});
    QStringList open;
    for (const QJsonValue& op : json.Json().value("operadores").toArray())
        for (const QJsonValue& session : op.toObject().value("sessoes").toArray())
            if (session.toObject().value("aberta").toBool())
                open << QString::number(session.toObject().value("idsessao").toInt());
    // In JSON, it is the one session with aberta set to true.
    QCOMPARE(open, QStringList{"21"});

    const QStringList merge =
        CliRun::At(path) +
        QStringList{"unificar", "--data", "10/05/2024", "--operador", "1", "--troco", "10"};
    // Without --incluir-abertas, the merge is refused with exit 1, naming the open session, and
    // the generator is left as it was.
    const CliRun refused = CliRun::Start(merge);
    VERIFY_RUN(refused, refused.exitCode == 1 && refused.out.isEmpty());
    QCOMPARE(refused.err, QStringLiteral("O operador 1 tem uma sessão aberta em 10/05/2024 (sem "
                                         "fechamento): terminal 2, sessão 21. Nada foi alterado. "
                                         "Feche a sessão antes de unificar, ou use "
                                         "--incluir-abertas.\n"));
    VERIFY_SAME(before, read(path)); // the generator included

    // Asked for, the open session is merged like the others.
    const CliRun merged = CliRun::Start(merge + QStringList{"--incluir-abertas"});
    // --troco 10 reads as 100000 ten-thousandths; with the open session included, the result is
    // exactly the model's.
    VERIFY_RUN(merged, merged.exitCode == 0 && merged.err.isEmpty());
    VERIFY_SAME(MergeModel::Apply(before, {kDay, 1, 100000}).expected, read(path));
}

void tst_CliProgram::unificarChangedMeanwhile() {
    GUARDED(UnificarChangedMeanwhile());
}

void tst_CliProgram::UnificarChangedMeanwhile() {
    // The merge is held at its first cash top-up while a terminal books a sale into the session
    // whose sales have just moved.
    const QString path = makeShop("cli-meanwhile", smallDay().State());
    TestSession other(path);
    // The gate is on REFORCO, which the merge moves after VENDAS: while it holds, the sales of the
    // session at the gate have already moved.
    MergeGate::Install(other.connection, "REFORCO", "BEFORE UPDATE");
    const ShopSnapshot before = read(path);
    QProcess process;
    process.start(CliRun::Program(),
                  CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024", "--operador",
                                                 "1", "--troco", "10"});
    QVERIFY(process.waitForStarted());
    MergeGate gate(other.connection);
    QVERIFY2(gate.WaitHeld(std::chrono::seconds(90),
                           [&] { return process.state() == QProcess::Running; }),
             process.readAllStandardError().constData());
    // The fixture rebuilt from the snapshot adds a sale at the held session. Its values become SQL
    // literals, so that the other session inserts exactly the same row.
    ShopFixture written(before);
    const QString sale = written.Row("VENDAS", I(gate.Terminal()), I(gate.Session()));
    QStringList values;
    for (const QVariant& v : written.State().tables["VENDAS"].rows[sale])
        values << ShopFixture::Literal(v);
    other.exec(QStringLiteral("INSERT INTO VENDAS (%1) VALUES (%2)")
                   .arg(written.State().tables["VENDAS"].columns.join(", "), values.join(", ")));
    // The gate is opened after the insert, so the merge resumes with a sale at that session that
    // it did not move.
    gate.Open();
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit 4 marks a write by another station during the merge; nothing of the merge is kept.
    QCOMPARE(process.exitCode(), 4);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("Outra estação gravou neste caixa durante a unificação. Nada foi "
                            "alterado; tente de novo!!!\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // The sale where the terminal booked it, nothing of the merge; the generator's step stays.
    ShopSnapshot expected = written.State();
    // The expected state has the new sale, and the generator one step further on.
    expected.generator = before.generator + 1;
    VERIFY_SAME(expected, read(path));
}

void tst_CliProgram::settingsFileRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // after "vostralo-cli: ", then the path
    QTest::newRow("missing") << "missing"
                             << "arquivo de configuração não encontrado: ";
    QTest::newRow("a folder") << "folder"
                              << "o arquivo de configuração é uma pasta: ";
    QTest::newRow("a FIFO") << "fifo"
                            << "o arquivo de configuração não é um arquivo comum: ";
    QTest::newRow("over 1 MiB") << "large"
                                << "o arquivo de configuração é grande demais (mais de 1 MiB): ";
    QTest::newRow("unreadable") << "unreadable"
                                << "sem permissão para ler o arquivo de configuração: ";
}

// Each kind makes quibrel.ini fail a different check: missing, a folder, a FIFO, over 1 MiB, or
// unreadable. The run ends with exit 1 rather than the connection failure's 2, and the message
// ends with the path.
void tst_CliProgram::settingsFileRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("quibrel.ini");
    const QByteArray settings = "[Quibrel]\nServidor=127.0.0.1/1\nCaminho=/nada.fdb\n";
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
        // The settings plus 1 MiB of semicolons exceed the limit by the length of the settings.
        if (kind == "large")
            file.write(QByteArray(1024 * 1024, ';'));
        file.close();
        if (kind == "unreadable") {
            // Root can read a file whatever its mode, so this case can only be tested as another
            // user.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            // Only the owner's write permission is set: the file exists but cannot be read.
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        }
    }
    const CliRun run = CliRun::Start({"--ini", path, "sessoes", "--data", "10/05/2024"});
    VERIFY_RUN(run, run.exitCode == 1 && run.out.isEmpty());
    QCOMPARE(run.err, "vostralo-cli: " + message + path + '\n');
}

void tst_CliProgram::outputGone() {
    GUARDED(OutputGone());
}

void tst_CliProgram::OutputGone() {
    const QString path = makeShop("cli-output", smallDay().State());
    const ShopSnapshot before = read(path);
    // A committed merge is a success even when nobody reads the output any more.
    QProcess merge;
    merge.start(CliRun::Program(),
                CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024", "--operador",
                                               "1", "--troco", "10"});
    QVERIFY(merge.waitForStarted());
    // Closing the reading end makes the program's writes to standard output fail. The merge still
    // commits and ends with exit 0, and the database matches the model.
    merge.closeReadChannel(QProcess::StandardOutput);
    QVERIFY(merge.waitForFinished(60000));
    QCOMPARE(merge.exitStatus(), QProcess::NormalExit);
    QCOMPARE(merge.exitCode(), 0);
    VERIFY_SAME(MergeModel::Apply(before, {kDay, 1, 100000}).expected, read(path));

    // A report that could not be written is an error.
    for (const QStringList& command :
         {QStringList{"sessoes", "--data", "10/05/2024"}, QStringList{"verificar"}}) {
        QProcess report;
        // Every write to /dev/full fails for lack of space, so a report that cannot be written
        // ends with exit 1 and the message on standard error.
        report.setStandardOutputFile(QStringLiteral("/dev/full"));
        report.start(CliRun::Program(), CliRun::At(path) + command);
        QVERIFY(report.waitForFinished(60000));
        QCOMPARE(report.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(report.readAllStandardError()),
                 QStringLiteral("vostralo-cli: não foi possível escrever a saída.\n"));
    }
}

void tst_CliProgram::pathWithAccentsUnderEveryLocale() {
    GUARDED({
        // As under cron: no UTF-8 locale. The path reaches the server as the same bytes.
        const QString path = TestServer::NewDatabasePath(QStringLiteral("loja-aç"));
        TestServer::CreateShopDatabaseAt(path);
        for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // LC_ALL overrides every other locale variable the test's environment passes on.
            env.insert("LC_ALL", locale);
            process.setProcessEnvironment(env);
            process.start(CliRun::Program(), CliRun::At(path) + QStringList{"verificar"});
            QVERIFY(process.waitForFinished(60000));
            QVERIFY2(process.exitCode() == 0,
                     qPrintable(QString(locale) + ": " +
                                QString::fromUtf8(process.readAllStandardError())));
        }
    });
}

// Merges with the journal in a folder of its own, given by --diario, then lists it with
// unificacoes. It then marks the journal as pending and lists it again, simulates the undo, undoes
// the merge, and tries to undo it again. The undo restores everything except the generator, which
// keeps its step. --troco 150 reads as 1500000 ten-thousandths.
void tst_CliProgram::journalAndUndo() {
    GUARDED({
        QTemporaryDir folder;
        const QString journals = folder.filePath(QStringLiteral("diario"));
        const QString path = makeShop("cli-undo", smallDay().State());
        const ShopSnapshot before = read(path);
        const CliRun merge = CliRun::Start(
            CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024", "--operador", "1",
                                           "--troco", "150", "--diario", journals});
        VERIFY_RUN(merge, merge.exitCode == 0 && merge.err.isEmpty() &&
                              merge.out.contains(QStringLiteral("Diário: ") + journals + "/"));
        const ShopSnapshot merged = read(path);
        const MergeModel::Outcome model = MergeModel::Apply(before, {kDay, 1, 1500000});
        VERIFY_SAME(model.expected, merged);

        const auto list = [&](const QString& state) {
            // Lists the merges both in JSON and as text. Exactly one entry is expected, with the
            // new session 999/10041, the model's count of moved rows, and the given state.
            const CliRun run = CliRun::Start(
                CliRun::At(path) + QStringList{"unificacoes", "--json", "--diario", journals});
            VERIFY_RUN(run, run.exitCode == 0);
            const QJsonArray all = run.Json().value("unificacoes").toArray();
            VERIFY_RUN(run, all.size() == 1);
            const QJsonObject e = all[0].toObject();
            QCOMPARE(e.value("data").toString(), QStringLiteral("2024-05-10"));
            QCOMPARE(e.value("operador").toInt(), 1);
            QCOMPARE(e.value("sessao_nova").toObject().value("idsessao").toInt(), 10041);
            QCOMPARE(e.value("linhas").toInteger(), model.movedRows);
            QCOMPARE(e.value("estado").toString(), state);
            const CliRun text =
                CliRun::Start(CliRun::At(path) + QStringList{"unificacoes", "--diario", journals});
            // The text line gives the date, the operator, the new session as terminal/id, the rows
            // moved and the state, separated by two spaces.
            VERIFY_RUN(text,
                       text.exitCode == 0 &&
                           text.out.contains(
                               QStringLiteral(
                                   "10/05/2024  operador 1  sessão nova 999/10041  %1 linhas  %2\n")
                                   .arg(model.movedRows)
                                   .arg(state)));
        };
        list(QStringLiteral("feita"));
        // Left pending (as when the program stopped right after the commit): settled from the
        // database, and marked done.
        const QString file = QDir(journals).filePath(QDir(journals).entryList({"*.json"}).value(0));
        JournalFile::SetState(file, JournalFile::State::Pending);
        list(QStringLiteral("feita"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readLine(), JournalFile::FirstLine(JournalFile::State::Done));
        }

        // A simulation does and checks everything, then changes nothing.
        const CliRun simulated =
            CliRun::Start(CliRun::At(path) + QStringList{"desfazer", "--sessao", "999/10041",
                                                         "--diario", journals, "--simular"});
        VERIFY_RUN(simulated, simulated.exitCode == 0 && simulated.out.startsWith(QStringLiteral(
                                                             "Simulação: tudo confere.")));
        VERIFY_SAME(merged, read(path));
        list(QStringLiteral("feita"));

        const CliRun undone =
            CliRun::Start(CliRun::At(path) +
                          QStringList{"desfazer", "--sessao", "999/10041", "--diario", journals});
        VERIFY_RUN(undone,
                   undone.exitCode == 0 && undone.err.isEmpty() &&
                       undone.out.startsWith(QStringLiteral("Unificação desfeita: voltaram %1 "
                                                            "linhas às sessões")
                                                 .arg(model.movedRows)));
        ShopSnapshot back = read(path);
        QCOMPARE(back.generator, merged.generator); // never stepped back
        back.generator = before.generator;
        VERIFY_SAME(before, back);
        list(QStringLiteral("desfeita"));

        // Once undone, refused; a session no journal made, refused.
        for (const QStringList& args :
             {QStringList{"desfazer", file},
              QStringList{"desfazer", "--sessao", "999/10041", "--diario", journals},
              QStringList{"desfazer", "--sessao", "999/1", "--diario", journals}}) {
            // The refused cases are the journal named by its file, the session already undone, and
            // 999/1, which no journal made. Each ends with exit 1 and one of the two messages.
            const CliRun again = CliRun::Start(CliRun::At(path) + args);
            VERIFY_RUN(again, again.exitCode == 1 && again.out.isEmpty() &&
                                  (again.err.contains(QStringLiteral("já foi desfeita")) ||
                                   again.err.contains(QStringLiteral("nenhum diário"))));
        }
        ShopSnapshot still = read(path);
        still.generator = before.generator;
        VERIFY_SAME(before, still);
    });
}

// The parent folder keeps execute permission for others, so user 65534 can reach the journal
// folder, whose mode lets only its owner read and list it.
void tst_CliProgram::journalFolderReadOnly() {
    // A folder where the journal cannot be written (as another user than root, for whom no
    // folder is read-only): nothing is merged, nothing stays.
    GUARDED({
        QTemporaryDir folder;
        QVERIFY(QFile::setPermissions(folder.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ExeOther));
        const QString journals = folder.filePath(QStringLiteral("diario"));
        QVERIFY(QDir().mkdir(journals));
        constexpr int kNobody = 65534;
        QVERIFY(::chown(QFile::encodeName(journals).constData(), kNobody, kNobody) == 0 ||
                ::geteuid() != 0);
        QVERIFY(QFile::setPermissions(journals, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString path = makeShop("cli-readonly", smallDay().State());
        const ShopSnapshot before = read(path);
        QStringList args =
            CliRun::At(path) + QStringList{"unificar", "--data", "10/05/2024", "--operador", "1",
                                           "--troco",  "150",    "--diario",   journals};
        QString program = CliRun::Program();
        if (::geteuid() == 0) {
            // As root, the program runs through setpriv as user and group 65534 with no
            // supplementary groups, so the journal folder's owner-only read and execute mode
            // applies to it.
            args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} +
                   args;
            program = QStringLiteral("setpriv");
        }
        const CliRun run = CliRun::Start(args, program);
        VERIFY_RUN(run, run.exitCode == 1 && run.out.isEmpty() &&
                            run.err.contains(QStringLiteral("Não foi possível criar o diário")));
        VERIFY_SAME(before, read(path)); // the generator too: the statement never ran
        QVERIFY(QDir(journals).entryList(QDir::Files).isEmpty());
    });
}

QTEST_GUILESS_MAIN(tst_CliProgram)
#include "tst_CliProgram.moc"
