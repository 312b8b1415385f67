// Times the day-end merge on a large shop database: run the program's way through our database
// layer (prepare, bind, execute, commit) beside the same block run by isql-fb, each on a fresh
// copy of the same data, for several numbers of moved rows. scripts/bench starts the server
// and runs it.
//   vostralo_bench [--sessoes-seguidas] [MOVED_ROWS ...]      (default: 10000 100000 1000000)
//     the day's rows interleaved over its sessions, or with --sessoes-seguidas each session's
//     rows one after another (see buildData)
//   vostralo_bench --historico [CASH_BOOK_ROWS ...]   (default: 100000 1000000 5000000)
//     a day of 1 000 rows in a database whose cash book holds that much history, its indexes
//     made on the empty tables as a shop's are (statistics never computed), then again after
//     running what "vostralo-cli verificar" recommends: "sessoes" and the merge timed on each.
// Environment: VOSTRALO_FB_QUINCE (the server), VOSTRALO_TEST_DBDIR (where databases go),
// VOSTRALO_ISQL (default isql-fb). With the command-line program built, "vostralo-cli sessoes"
// for the day is timed too, on the same data right before the merge through the layer.
// The merge with its journal and the undo from that journal are timed through the layer on a
// copy of their own (the undo checked to bring back every row), and "vostralo-cli unificar",
// which journals its merge, on another, with its peak memory.
#include "JournaledMerge.h"
#include "ShopFixture.h"
#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"
#include "merge/MergeStatement.h"
#include "merge/MergeUndo.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>

namespace {

const QDate kDay(2024, 2, 29);
constexpr int kOperator = 7;
constexpr qint64 kOpeningChange = 1500000; // 150.00 in ten-thousandths
constexpr int kDaySessions = 50;
constexpr int kNoiseSessions = 200;
constexpr qint64 kTotalRows = 1000000;
constexpr qint64 kMinNoiseRows = 100000;

QTextStream out(stdout);

void say(const QString& text) {
    out << text << Qt::endl;
}

// How the rows of a group spread over the six tables (per thousand).
struct Share {
    const char* table;
    int perMille;
};
const Share kShares[] = {{"VENDAS", 400},       {"CAIXA", 250},    {"PARCELADECOMPRA", 100},
                         {"RECEBIMENTOS", 100}, {"RETIRADAS", 75}, {"REFORCO", 75}};

QString valuesFor(const QString& table, const QString& day) {
    // :I numbers the row within its group, :K its session within the group.
    if (table == QLatin1String("VENDAS"))
        return QStringLiteral("DATEADD(MOD(:I, 50000) SECOND TO TIMESTAMP '%1 06:00'), "
                              "MOD(:I, 99999) * 0.01, 'N'")
            .arg(day);
    if (table == QLatin1String("CAIXA"))
        return QStringLiteral("DATE '%1', TIME '06:00' + MOD(:I, 57600), 'venda', "
                              "MOD(:I, 99999) * 0.01, 'E'")
            .arg(day);
    if (table == QLatin1String("PARCELADECOMPRA"))
        return QStringLiteral("DATE '%1' + MOD(:I, 90), MOD(:I, 99999) * 0.01, 'N'").arg(day);
    if (table == QLatin1String("RECEBIMENTOS"))
        return QStringLiteral("MOD(:I, 99999) * 0.01, 'DINHEIRO'");
    return QStringLiteral("MOD(:I, 99999) * 0.01, 'motivo'");
}

QString columnsFor(const QString& table) {
    if (table == QLatin1String("VENDAS"))
        return QStringLiteral("DATAVENDA, TOTAL, CANCELADA");
    if (table == QLatin1String("CAIXA"))
        return QStringLiteral("DATA, HORA, HISTORICO, VALOR, TIPO");
    if (table == QLatin1String("PARCELADECOMPRA"))
        return QStringLiteral("VENCIMENTO, VALOR, PAGA");
    if (table == QLatin1String("RECEBIMENTOS"))
        return QStringLiteral("VALOR, FORMA");
    return QStringLiteral("VALOR, MOTIVO");
}

// Session k of a group: terminal 1 + k mod 10, id firstId + k / 10.
QString sessionsBlock(int count, int firstId, const QString& opened, const QString& operador) {
    return QStringLiteral("EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN\n"
                          "  WHILE (K < %1) DO BEGIN\n"
                          "    INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO,\n"
                          "        TROCOINICIAL, OPERADOR, SITUACAO)\n"
                          "    VALUES (1 + MOD(:K, 10), %2 + :K / 10, %3, NULL, 50, %4, 'F');\n"
                          "    K = K + 1;\n"
                          "  END\n"
                          "END")
        .arg(count)
        .arg(firstId)
        .arg(opened, operador);
}

enum class Layout { Interleaved, OneAfterAnother };

// `count` rows of the table on sessions firstSessionId.. (10 terminals): row I gets the key
// idExpression and the session sessionExpression (K, 0 .. sessions - 1), both of :I.
QString rowsBlock(const QString& table, qint64 count, const QString& idExpression, int sessions,
                  const QString& sessionExpression, int firstSessionId, const QString& day) {
    return QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE K INTEGER; BEGIN\n"
                          "  WHILE (I < %1) DO BEGIN\n"
                          "    K = %2;\n"
                          "    INSERT INTO %3 (ID, TERMINAL, IDSESSAO, %4)\n"
                          "    VALUES (%5, 1 + MOD(:K, 10), %6 + :K / 10, %7);\n"
                          "    I = I + 1;\n"
                          "  END\n"
                          "END")
        .arg(count)
        .arg(QString(sessionExpression).replace(QLatin1String("%S"), QString::number(sessions)))
        .arg(table, columnsFor(table))
        .arg(idExpression)
        .arg(firstSessionId)
        .arg(valuesFor(table, day));
}

// A shop database with `moved` rows on the operator's 50 sessions of the day and the rest of
// about a million rows on 200 other sessions (other operators, other days, no opening time).
// Interleaved, the day's rows go to its sessions in turn (row I to session I mod 50), the
// hardest case for an undo; one after another, each session's rows follow one another in key
// order, as when one operator works on one terminal after the other, with another operator's
// rows between them.
void buildData(const QString& path, qint64 moved, qint64 noise, Layout layout) {
    TestServer::CreateShopDatabaseAt(path);
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    const QString day = kDay.toString(Qt::ISODate);
    QStringList blocks;
    blocks << sessionsBlock(kDaySessions, 1000,
                            QStringLiteral("DATEADD(:K MINUTE TO TIMESTAMP '%1 06:00')").arg(day),
                            QString::number(kOperator));
    blocks << sessionsBlock(
        kNoiseSessions, 2000,
        QStringLiteral("CASE MOD(:K, 4) WHEN 3 THEN NULL ELSE DATEADD(MOD(:K, 4) - 1 DAY TO "
                       "TIMESTAMP '%1 06:00') END")
            .arg(day),
        QStringLiteral("IIF(MOD(:K, 4) = 1, %1, %2)").arg(kOperator + 1).arg(kOperator));
    // What the rounding leaves of each group goes to the sales.
    qint64 dayLeft = moved, noiseLeft = noise;
    for (const Share& share : kShares) {
        dayLeft -= moved * share.perMille / 1000;
        noiseLeft -= noise * share.perMille / 1000;
    }
    for (const Share& share : kShares) {
        const QString table = QString::fromLatin1(share.table);
        const bool sales = table == QLatin1String("VENDAS");
        const qint64 dayRows = moved * share.perMille / 1000 + (sales ? dayLeft : 0);
        const qint64 noiseRows = noise * share.perMille / 1000 + (sales ? noiseLeft : 0);
        if (layout == Layout::OneAfterAnother) {
            // The operator's sessions one after another through the day, each row of the day
            // beside one of another operator's.
            blocks << rowsBlock(table, dayRows, QStringLiteral("1 + 2 * :I"), kDaySessions,
                                QStringLiteral("CAST(:I AS BIGINT) * %S / %1").arg(dayRows), 1000,
                                day);
            blocks << rowsBlock(
                table, noiseRows,
                QStringLiteral("IIF(:I < %1, 2 + 2 * :I, %1 + 1 + :I)").arg(dayRows),
                kNoiseSessions, QStringLiteral("MOD(:I, %S)"), 2000, day);
        } else {
            blocks << rowsBlock(table, dayRows, QStringLiteral("1 + :I"), kDaySessions,
                                QStringLiteral("MOD(:I, %S)"), 1000, day);
            blocks << rowsBlock(table, noiseRows, QStringLiteral("%1 + 1 + :I").arg(dayRows),
                                kNoiseSessions, QStringLiteral("MOD(:I, %S)"), 2000, day);
        }
    }
    for (const QString& block : blocks)
        TestServer::ExecuteStatement(connection, block);
    connection.Close();
}

qint64 countRows(TIB_Connection& connection, const QString& where) {
    qint64 n = 0;
    for (const Share& share : kShares)
        n += TestServer::Scalar(connection, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                                .arg(QLatin1String(share.table), where))
                 .toLongLong();
    return n;
}

// After a merge: all moved rows on the one new session, the day's sessions gone.
void verifyMerged(const QString& path, qint64 moved) {
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    const qint64 atNew =
        countRows(connection, QStringLiteral("TERMINAL = 999 AND IDSESSAO = 10001"));
    const qint64 sessions =
        TestServer::Scalar(connection,
                           QStringLiteral("SELECT COUNT(*) FROM SESSAOCAIXA WHERE OPERADOR = %1 "
                                          "AND CAST(ABERTURA AS DATE) = DATE '%2'")
                               .arg(kOperator)
                               .arg(kDay.toString(Qt::ISODate)))
            .toLongLong();
    connection.Close();
    if (atNew != moved || sessions != 1)
        throw std::runtime_error(QStringLiteral("%1: %2 rows on the new session (expected %3), "
                                                "%4 sessions of the day (expected 1)")
                                     .arg(path)
                                     .arg(atNew)
                                     .arg(moved)
                                     .arg(sessions)
                                     .toStdString());
}

struct LayerTimes {
    qint64 prepare = 0, execute = 0, commit = 0;
};

// The program's way: start, prepare, bind in one batch, execute once, commit.
LayerTimes runThroughLayer(const QString& path) {
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    TIB_Transaction IBTQExec;
    IBTQExec.SetIB_Connection(&connection);
    TIB_Query QExec;
    QExec.SetIB_Connection(&connection);
    QExec.SetIB_Transaction(&IBTQExec);
    QExec.SetSQL(MergeStatement::Lines());

    LayerTimes t;
    QElapsedTimer timer;
    timer.start();
    IBTQExec.StartTransaction();
    if (!QExec.Prepared())
        QExec.Prepare();
    QExec.BeginUpdate();
    QExec.ParamByName(QStringLiteral("DATA")).SetAsDate(kDay);
    QExec.ParamByName(QStringLiteral("OPERADOR")).SetAsInteger(kOperator);
    QExec.ParamByName(QStringLiteral("TROCOINICIAL")).SetAsCurrency(kOpeningChange);
    QExec.EndUpdate();
    t.prepare = timer.restart();
    QExec.ExecSQL();
    t.execute = timer.restart();
    IBTQExec.Commit();
    t.commit = timer.restart();
    QExec.Unprepare();
    connection.Close();
    return t;
}

struct JournalTimes {
    qint64 merge = 0;     // the merge with its journal, commit included
    qint64 undo = 0;      // the undo from that journal right after it, commit included
    qint64 undoLater = 0; // the undo of a second merge, after every table was read once
    qint64 journalBytes = 0;
};

// The merge as vostralo-cli runs it (journal written before the statement, checked and synced
// before the commit): its time, and the journal's path and size.
qint64 journaledMerge(TIB_Connection& connection, const QString& folder, qint64 moved,
                      QString* path, qint64* bytes) {
    QElapsedTimer timer;
    timer.start();
    qint64 journaled = 0;
    *path = JournaledMerge::Run(connection, folder, kDay, kOperator, kOpeningChange,
                                QStringLiteral("vostralo_bench"), &journaled);
    const qint64 ms = timer.elapsed();
    if (journaled != moved)
        throw std::runtime_error("the journal holds another number of rows");
    *bytes = QFileInfo(*path).size();
    return ms;
}

qint64 undoFrom(TIB_Connection& connection, const QString& folder, const QString& journal,
                qint64 moved) {
    TIB_Transaction transaction;
    transaction.SetIB_Connection(&connection);
    MergeUndo undo(connection, transaction, folder);
    QElapsedTimer timer;
    timer.start();
    const MergeUndo::Result result = undo.Run(journal, false);
    const qint64 ms = timer.elapsed();
    if (result.rows != moved || result.sessions != kDaySessions)
        throw std::runtime_error("the undo put back another number of rows");
    return ms;
}

// The merge with its journal, then its undo; then the day merged again, every table read once
// (which leaves the server nothing of the merge's old row versions to clean up, as the first
// reader after a merge otherwise does), and that merge undone.
JournalTimes runJournaled(const QString& path, qint64 moved) {
    QTemporaryDir folder;
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    JournalTimes t;
    QString journal;
    t.merge = journaledMerge(connection, folder.path(), moved, &journal, &t.journalBytes);
    t.undo = undoFrom(connection, folder.path(), journal, moved);
    qint64 bytes = 0;
    journaledMerge(connection, folder.path(), moved, &journal, &bytes);
    countRows(connection, QStringLiteral("1 = 1"));
    t.undoLater = undoFrom(connection, folder.path(), journal, moved);
    connection.Close();
    return t;
}

// "vostralo-cli unificar" as a process (its journal in a scratch folder): wall time, then
// "vostralo-cli desfazer" of its journal, and the peak resident memory of the biggest child
// process waited for so far (the runs go from the smallest day to the largest, and these two
// first among the children of their size).
struct CliMerge {
    qint64 ms = -1;
    qint64 peakKiB = -1;
};

CliMerge runCliMerge(const QString& path) {
    CliMerge m;
#ifdef VOSTRALO_CLI
    {
        // The program takes only an operator of the list, as the window does.
        TIB_Connection connection;
        TestServer::Point(connection, path);
        connection.Connect();
        TestServer::ExecuteStatement(
            connection,
            QStringLiteral("INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (%1, 'OPERADOR %1')")
                .arg(kOperator));
        connection.Close();
    }
    QTemporaryDir folder;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(VOSTRALO_CLI),
                  {QStringLiteral("--servidor"), TestServer::Host(QStringLiteral("quince")),
                   QStringLiteral("--caminho"), path, QStringLiteral("unificar"),
                   QStringLiteral("--data"), kDay.toString(Qt::ISODate),
                   QStringLiteral("--operador"), QString::number(kOperator),
                   QStringLiteral("--troco"), QStringLiteral("150"),
                   // The day's sessions have no closing time, as on the layer's runs.
                   QStringLiteral("--incluir-abertas"), QStringLiteral("--diario"), folder.path()});
    if (!process.waitForFinished(3600000))
        throw std::runtime_error("vostralo-cli did not finish");
    m.ms = timer.elapsed();
    if (process.exitCode() != 0)
        throw std::runtime_error("vostralo-cli unificar failed: " +
                                 process.readAllStandardError().toStdString());
    // Its undo, for the peak memory only.
    const QStringList journals = QDir(folder.path()).entryList({QStringLiteral("*.json")});
    if (journals.size() != 1)
        throw std::runtime_error("vostralo-cli unificar left no journal");
    process.start(QStringLiteral(VOSTRALO_CLI),
                  {QStringLiteral("--servidor"), TestServer::Host(QStringLiteral("quince")),
                   QStringLiteral("--caminho"), path, QStringLiteral("desfazer"),
                   QDir(folder.path()).filePath(journals.first())});
    if (!process.waitForFinished(3600000) || process.exitCode() != 0)
        throw std::runtime_error("vostralo-cli desfazer failed: " +
                                 process.readAllStandardError().toStdString());
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    m.peakKiB = usage.ru_maxrss;
#else
    Q_UNUSED(path);
#endif
    return m;
}

// The same block for isql: its three inputs become variables holding constants (isql gives an
// EXECUTE BLOCK's input list no values), the body stays as it is.
QString isqlBlock() {
    QStringList lines = MergeStatement::Lines();
    const QStringList header{"EXECUTE BLOCK(DATA DATE = :DATA",
                             "             , OPERADOR INTEGER = :OPERADOR",
                             "             , TROCOINICIAL NUMERIC(15,2) = :TROCOINICIAL)", "AS"};
    if (lines.mid(0, 4) != header)
        throw std::runtime_error("the merge statement's header is not the expected one");
    lines.erase(lines.begin(), lines.begin() + 4);
    lines.prepend(QStringLiteral("DECLARE VARIABLE TROCOINICIAL NUMERIC(15,2) = %1.%2;")
                      .arg(kOpeningChange / 10000)
                      .arg(kOpeningChange / 100 % 100, 2, 10, QLatin1Char('0')));
    lines.prepend(QStringLiteral("DECLARE VARIABLE OPERADOR INTEGER = %1;").arg(kOperator));
    lines.prepend(
        QStringLiteral("DECLARE VARIABLE DATA DATE = '%1';").arg(kDay.toString(Qt::ISODate)));
    lines.prepend(QStringLiteral("AS"));
    lines.prepend(QStringLiteral("EXECUTE BLOCK"));
    return lines.join(QLatin1Char('\n'));
}

// "vostralo-cli sessoes" for the day, run as a process on the database: its wall time (the
// connection included) and the size of what it printed.
struct CliTimes {
    qint64 sessoes = -1;
    qint64 bytes = 0;
};

CliTimes runSessoes(const QString& path) {
    CliTimes t;
#ifdef VOSTRALO_CLI
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(VOSTRALO_CLI),
                  {QStringLiteral("--servidor"), TestServer::Host(QStringLiteral("quince")),
                   QStringLiteral("--caminho"), path, QStringLiteral("sessoes"),
                   QStringLiteral("--data"), kDay.toString(Qt::ISODate)});
    if (!process.waitForFinished(3600000))
        throw std::runtime_error("vostralo-cli did not finish");
    t.sessoes = timer.elapsed();
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        throw std::runtime_error("vostralo-cli sessoes failed: " +
                                 process.readAllStandardError().toStdString());
    t.bytes = output.size();
#else
    Q_UNUSED(path);
#endif
    return t;
}

struct IsqlTimes {
    qint64 execute = 0, commit = 0, process = 0;
};

IsqlTimes runThroughIsql(const QString& path, const QString& scriptPath) {
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + scriptPath.toStdString());
    script.write(
        ("SET STATS ON;\nSET TERM ^ ;\n" + isqlBlock() + "^\nSET TERM ; ^\nCOMMIT;\nQUIT;\n")
            .toLatin1());
    script.close();
    const QString isql = qEnvironmentVariable("VOSTRALO_ISQL", QStringLiteral("isql-fb"));
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                         QStringLiteral("-password"), QStringLiteral("quince"),
                         TestServer::Host(QStringLiteral("quince")) + QLatin1Char(':') + path,
                         QStringLiteral("-i"), scriptPath});
    if (!process.waitForFinished(3600000))
        throw std::runtime_error("isql did not finish");
    IsqlTimes t;
    t.process = timer.elapsed();
    const QString output =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    if (process.exitCode() != 0 || output.contains(QLatin1String("Statement failed")))
        throw std::runtime_error("isql failed: " + output.toStdString());
    QList<qint64> elapsed;
    const QRegularExpression re(QStringLiteral("Elapsed time\\s*=\\s*([0-9.]+) sec"));
    for (auto it = re.globalMatch(output); it.hasNext();)
        elapsed << qRound64(it.next().captured(1).toDouble() * 1000);
    if (elapsed.size() != 2)
        throw std::runtime_error("unexpected isql output: " + output.toStdString());
    t.execute = elapsed[0];
    t.commit = elapsed[1];
    return t;
}

void copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
}

// History: sessions of eight operators over the years before the day, 200 cash-book rows each,
// none of them on the day.
constexpr qint64 kHistoryRowsPerSession = 200;
constexpr qint64 kHistoryFirstRowId = 10000000;
constexpr qint64 kRowsPerBlock = 1000000;
constexpr qint64 kHistoryDayRows = 1000;
constexpr int kHistoryRuns = 3;

void buildHistory(const QString& path, qint64 history) {
    TestServer::CreateShopDatabaseAt(path);
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    const QString day = kDay.toString(Qt::ISODate);
    const qint64 sessions = std::max<qint64>(1, history / kHistoryRowsPerSession);
    QStringList blocks;
    // Twenty sessions a day from 2015 on: terminal 1 + k mod 10, id 100000 + k / 10.
    blocks << QStringLiteral(
                  "EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN\n"
                  "  WHILE (K < %1) DO BEGIN\n"
                  "    INSERT INTO SESSAOCAIXA (TERMINAL, IDSESSAO, ABERTURA, FECHAMENTO,\n"
                  "        TROCOINICIAL, OPERADOR, SITUACAO)\n"
                  "    VALUES (1 + MOD(:K, 10), 100000 + :K / 10,\n"
                  "        DATEADD(MOD(:K, 20) * 30 MINUTE TO DATEADD(:K / 20 DAY TO TIMESTAMP "
                  "'2015-01-01 06:00')),\n"
                  "        DATEADD(MOD(:K, 20) * 30 + 25 MINUTE TO DATEADD(:K / 20 DAY TO "
                  "TIMESTAMP '2015-01-01 06:00')),\n"
                  "        50, 1 + MOD(:K, 8), 'F');\n"
                  "    K = K + 1;\n"
                  "  END\n"
                  "END")
                  .arg(sessions);
    for (qint64 first = 0; first < history; first += kRowsPerBlock)
        blocks << QStringLiteral(
                      "EXECUTE BLOCK AS DECLARE I INTEGER = %1; DECLARE K INTEGER; BEGIN\n"
                      "  WHILE (I < %2) DO BEGIN\n"
                      "    K = MOD(:I, %3);\n"
                      "    INSERT INTO CAIXA (ID, TERMINAL, IDSESSAO, DATA, HORA, HISTORICO, "
                      "VALOR, TIPO)\n"
                      "    VALUES (%4 + :I, 1 + MOD(:K, 10), 100000 + :K / 10,\n"
                      "        DATE '2015-01-01' + :K / 20, TIME '06:00' + MOD(:I, 36000),\n"
                      "        'venda', MOD(:I, 99999) * 0.01, 'E');\n"
                      "    I = I + 1;\n"
                      "  END\n"
                      "END")
                      .arg(first)
                      .arg(std::min(history, first + kRowsPerBlock))
                      .arg(sessions)
                      .arg(kHistoryFirstRowId);
    // The day: the operator's 50 sessions, 1 000 rows over the six tables.
    blocks << sessionsBlock(kDaySessions, 1000,
                            QStringLiteral("DATEADD(:K MINUTE TO TIMESTAMP '%1 06:00')").arg(day),
                            QString::number(kOperator));
    qint64 left = kHistoryDayRows;
    for (const Share& share : kShares)
        left -= kHistoryDayRows * share.perMille / 1000;
    for (const Share& share : kShares) {
        const QString table = QString::fromLatin1(share.table);
        const qint64 rows =
            kHistoryDayRows * share.perMille / 1000 + (table == QLatin1String("VENDAS") ? left : 0);
        blocks << rowsBlock(table, rows, QStringLiteral("1 + :I"), kDaySessions,
                            QStringLiteral("MOD(:I, %S)"), 1000, day);
    }
    for (const QString& block : blocks)
        TestServer::ExecuteStatement(connection, block);
    connection.Close();
}

// What "vostralo-cli verificar --json" recommends for the database, run as it says; the
// statements and the time they took.
QStringList runRecommendations(const QString& path, qint64* ms) {
    QStringList statements;
#ifdef VOSTRALO_CLI
    QProcess process;
    process.start(QStringLiteral(VOSTRALO_CLI),
                  {QStringLiteral("--servidor"), TestServer::Host(QStringLiteral("quince")),
                   QStringLiteral("--caminho"), path, QStringLiteral("verificar"),
                   QStringLiteral("--json")});
    if (!process.waitForFinished(3600000))
        throw std::runtime_error("vostralo-cli did not finish");
    const QJsonObject check = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    for (const QJsonValue& v : check.value(QStringLiteral("recomendacoes")).toArray())
        statements << v.toString();
    if (statements.isEmpty())
        throw std::runtime_error("vostralo-cli verificar recommended nothing: " +
                                 process.readAllStandardError().toStdString());
    TIB_Connection connection;
    TestServer::Point(connection, path);
    connection.Connect();
    QElapsedTimer timer;
    timer.start();
    for (const QString& statement : statements)
        TestServer::ExecuteStatement(connection, statement);
    *ms = timer.elapsed();
    connection.Close();
#else
    Q_UNUSED(path);
    Q_UNUSED(ms);
    throw std::runtime_error("the history benchmark needs vostralo-cli");
#endif
    return statements;
}

int historyBenchmark(const QList<qint64>& sizes) {
    struct Times {
        qint64 sessoes = 0, merge = 0;
    };
    struct Result {
        qint64 history;
        Times stale, checked;
        qint64 recommendationsMs = 0, buildMs = 0;
    };
    QList<Result> results;
    QStringList recommended;
    const auto median = [](const QList<Times>& runs) {
        QList<qint64> sessoes, merge;
        for (const Times& t : runs) {
            sessoes << t.sessoes;
            merge << t.merge;
        }
        std::sort(sessoes.begin(), sessoes.end());
        std::sort(merge.begin(), merge.end());
        return Times{sessoes[sessoes.size() / 2], merge[merge.size() / 2]};
    };
    const auto timeDay = [](const QString& path) {
        Times t;
        t.sessoes = runSessoes(path).sessoes;
        const LayerTimes layer = runThroughLayer(path);
        t.merge = layer.prepare + layer.execute + layer.commit;
        verifyMerged(path, kHistoryDayRows);
        return t;
    };
    try {
        for (const qint64 history : sizes) {
            const QString master =
                TestServer::NewDatabasePath(QStringLiteral("history-%1").arg(history));
            say(QStringLiteral("building a day of %1 rows beside %2 rows of cash-book history ...")
                    .arg(kHistoryDayRows)
                    .arg(history));
            QElapsedTimer build;
            build.start();
            buildHistory(master, history);
            Result r{history, {}, {}, 0, build.elapsed()};
            // The statements run once, on a copy kept as the second starting point; each
            // timing then gets a fresh copy of its starting point, and the median of
            // kHistoryRuns is kept.
            const QString checkedMaster = master + QStringLiteral(".checked");
            copyFile(master, checkedMaster);
            say(QStringLiteral("running what verificar recommends ..."));
            recommended = runRecommendations(checkedMaster, &r.recommendationsMs);
            QList<Times> stale, checked;
            for (int run = 0; run < kHistoryRuns; ++run) {
                const QString copy = master + QStringLiteral(".run.fdb");
                say(QStringLiteral("run %1: the day as the shop's indexes leave it ...")
                        .arg(run + 1));
                copyFile(master, copy);
                stale << timeDay(copy);
                say(QStringLiteral("run %1: the day after verificar's statements ...")
                        .arg(run + 1));
                copyFile(checkedMaster, copy);
                checked << timeDay(copy);
                QFile::remove(copy);
            }
            QFile::remove(master);
            QFile::remove(checkedMaster);
            r.stale = median(stale);
            r.checked = median(checked);
            results << r;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vostralo_bench: %s\n", e.what());
        return 1;
    }
    say(QString());
    say(QStringLiteral(
            "A day of %1 rows on %2 sessions, by the size of the cash book's history "
            "(times in ms, the median of %3 runs each on a fresh copy; sessoes = the whole "
            "\"vostralo-cli sessoes\" run, merge = through the layer)")
            .arg(kHistoryDayRows)
            .arg(kDaySessions)
            .arg(kHistoryRuns));
    const QString format = QStringLiteral("%1 | %2 %3 | %4 %5 | %6");
    say(format.arg("history", 9)
            .arg("sessoes", 8)
            .arg("merge", 8)
            .arg("sessoes", 8)
            .arg("merge", 8)
            .arg("statements", 10));
    say(QStringLiteral("%1 | %2 | %3 |")
            .arg("", 9)
            .arg("stale statistics", 17)
            .arg("after verificar", 17));
    for (const Result& r : results)
        say(format.arg(r.history, 9)
                .arg(r.stale.sessoes, 8)
                .arg(r.stale.merge, 8)
                .arg(r.checked.sessoes, 8)
                .arg(r.checked.merge, 8)
                .arg(r.recommendationsMs, 10));
    say(QStringLiteral("(statements = the time to run what verificar recommended: %1)")
            .arg(recommended.join(QStringLiteral("; "))));
    if (results.size() > 1) {
        const Result& small = results.constFirst();
        const Result& large = results.constLast();
        const auto ratio = [](qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; };
        say(QStringLiteral("%1 against %2 rows of history: stale sessoes x%3, merge x%4; after "
                           "verificar sessoes x%5, merge x%6")
                .arg(large.history)
                .arg(small.history)
                .arg(ratio(large.stale.sessoes, small.stale.sessoes), 0, 'f', 2)
                .arg(ratio(large.stale.merge, small.stale.merge), 0, 'f', 2)
                .arg(ratio(large.checked.sessoes, small.checked.sessoes), 0, 'f', 2)
                .arg(ratio(large.checked.merge, small.checked.merge), 0, 'f', 2));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool history = !args.isEmpty() && args.first() == QLatin1String("--historico");
    if (history)
        args.removeFirst();
    const Layout layout = !args.isEmpty() && args.first() == QLatin1String("--sessoes-seguidas")
                              ? Layout::OneAfterAnother
                              : Layout::Interleaved;
    if (layout == Layout::OneAfterAnother)
        args.removeFirst();
    QList<qint64> sizes;
    for (const QString& arg : args) {
        bool ok = false;
        const qint64 n = arg.toLongLong(&ok);
        if (!ok || n <= 0) {
            std::fprintf(stderr, "usage: vostralo_bench [--sessoes-seguidas] [MOVED_ROWS ...]\n"
                                 "       vostralo_bench --historico [CASH_BOOK_ROWS ...]\n");
            return 2;
        }
        sizes << n;
    }
    if (history)
        return historyBenchmark(sizes.isEmpty() ? QList<qint64>{100000, 1000000, 5000000} : sizes);
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};

    struct Result {
        qint64 moved, total;
        LayerTimes layer;
        IsqlTimes isql;
        CliTimes cli;
        qint64 buildMs;
        JournalTimes journal;
        CliMerge cliMerge;
    };
    QList<Result> results;
    try {
        for (const qint64 moved : sizes) {
            const qint64 noise = std::max(kTotalRows - moved, kMinNoiseRows);
            const QString master =
                TestServer::NewDatabasePath(QStringLiteral("bench-%1").arg(moved));
            say(QStringLiteral("building %1 rows to move and %2 others ...").arg(moved).arg(noise));
            QElapsedTimer build;
            build.start();
            buildData(master, moved, noise, layout);
            const qint64 buildMs = build.elapsed();
            // Detached, the server has closed the file: each run gets a copy of its own.
            const QString layerCopy = master + QStringLiteral(".layer.fdb");
            const QString isqlCopy = master + QStringLiteral(".isql.fdb");
            copyFile(master, layerCopy);
            copyFile(master, isqlCopy);
            const QString journalCopy = master + QStringLiteral(".journal.fdb");
            const QString cliCopy = master + QStringLiteral(".cli.fdb");
            copyFile(master, journalCopy);
            copyFile(master, cliCopy);

            say(QStringLiteral("vostralo-cli unificar, journal included ..."));
            const CliMerge cliMerge = runCliMerge(cliCopy);
            say(QStringLiteral("the day's sessions through vostralo-cli ..."));
            const CliTimes cli = runSessoes(layerCopy);
            say(QStringLiteral("merging through the layer ..."));
            const LayerTimes layer = runThroughLayer(layerCopy);
            verifyMerged(layerCopy, moved);
            say(QStringLiteral("merging through isql ..."));
            const IsqlTimes isql = runThroughIsql(isqlCopy, master + QStringLiteral(".sql"));
            verifyMerged(isqlCopy, moved);
            say(QStringLiteral("merging with the journal, then undoing, through the layer ..."));
            const JournalTimes journal = runJournaled(journalCopy, moved);
            for (const QString& path :
                 {master, layerCopy, isqlCopy, journalCopy, cliCopy, master + ".sql"})
                QFile::remove(path);
            results << Result{moved, moved + noise, layer, isql, cli, buildMs, journal, cliMerge};
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vostralo_bench: %s\n", e.what());
        return 1;
    }

    say(QString());
    say(QStringLiteral("Day-end merge of one operator's %1 sessions, their rows %2 (times in ms; "
                       "layer = prepare+bind / execute / commit)")
            .arg(kDaySessions)
            .arg(layout == Layout::OneAfterAnother ? QStringLiteral("one session after another")
                                                   : QStringLiteral("interleaved")));
    const QString format = QStringLiteral("%1 %2 | %3 %4 %5 %6 | %7 %8 %9 %10 | %11");
    say(format.arg("moved", 9)
            .arg("total", 9)
            .arg("prep", 6)
            .arg("exec", 7)
            .arg("commit", 6)
            .arg("layer", 7)
            .arg("exec", 7)
            .arg("commit", 6)
            .arg("isql", 7)
            .arg("process", 7)
            .arg("sessoes", 7));
    for (const Result& r : results) {
        const qint64 layerTotal = r.layer.prepare + r.layer.execute + r.layer.commit;
        say(format.arg(r.moved, 9)
                .arg(r.total, 9)
                .arg(r.layer.prepare, 6)
                .arg(r.layer.execute, 7)
                .arg(r.layer.commit, 6)
                .arg(layerTotal, 7)
                .arg(r.isql.execute, 7)
                .arg(r.isql.commit, 6)
                .arg(r.isql.execute + r.isql.commit, 7)
                .arg(r.isql.process, 7)
                .arg(r.cli.sessoes, 7));
    }
    say(QString());
    say(QStringLiteral("With the journal (ms): merge alone (layer) / merge with journal / ratio / "
                       "undo right after it / ratio to the merge alone / undo after every table "
                       "was read / ratio / journal size / vostralo-cli unificar process / peak "
                       "memory of unificar and desfazer"));
    for (const Result& r : results) {
        const qint64 alone = r.layer.prepare + r.layer.execute + r.layer.commit;
        const auto ratio = [alone](qint64 ms) {
            return QString::number(double(ms) / double(std::max<qint64>(alone, 1)), 'f', 2);
        };
        say(QStringLiteral("%1 | %2 %3 %4 | %5 %6 | %7 %8 | %9 KiB | %10 ms %11 MiB")
                .arg(r.moved, 9)
                .arg(alone, 7)
                .arg(r.journal.merge, 7)
                .arg(ratio(r.journal.merge), 5)
                .arg(r.journal.undo, 7)
                .arg(ratio(r.journal.undo), 5)
                .arg(r.journal.undoLater, 7)
                .arg(ratio(r.journal.undoLater), 5)
                .arg(r.journal.journalBytes / 1024)
                .arg(r.cliMerge.ms)
                .arg(r.cliMerge.peakKiB < 0
                         ? QStringLiteral("?")
                         : QString::number(r.cliMerge.peakKiB / 1024.0, 'f', 1)));
    }
    say(QStringLiteral("(isql: execute and commit from its SET STATS, process = the whole isql run "
                       "including its connection; sessoes = the whole \"vostralo-cli sessoes\" "
                       "run for the day, before the merge; data built in %1 s)")
            .arg([&] {
                qint64 ms = 0;
                for (const Result& r : results)
                    ms += r.buildMs;
                return ms / 1000;
            }()));
    return 0;
}
