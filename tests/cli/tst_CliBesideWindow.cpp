// The command-line merge beside the window's: the same inputs on two databases made with the
// same content, one merged by the window's command (in process, its real controls), the other
// by the real vostralo-cli program; afterwards every table and the generator are the same.
// Waits: every QTRY_*, qWaitFor and qWaitForWindow* here waits for something the test itself
// set going (a focus change, a box, a window shown or activated) that certainly arrives; its
// bound only ends a broken test. A short qWait followed by a check looks for what must not
// happen: a slow machine can only make it miss that, never fail a sound control.
#include "CliRun.h"
#include "ShopFixture.h"
#include "ShopSnapshot.h"
#include "app/UVostralo.h"
#include "controls/qtvCurrencyEdit.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"
#include "support/TestServer.h"
#include "support/TestSession.h"
#include "widgets/TApplication.h"
#include "widgets/TMaskEdit.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>

namespace {

QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}

const QDate kDay(2024, 5, 10);

// Operators in name order: ANA (1), BRUNO (2), CARLA (3, no sessions).
const char* kOperators = R"(
INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (2, 'BRUNO');
INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (1, 'ANA');
INSERT INTO FUNCIONARIOS (CODIGO, NOME) VALUES (3, 'CARLA');
)";

ShopSnapshot shop() {
    ShopFixture f;
    f.Session(1, 11, QDateTime(kDay, QTime(8, 0)), I(1));
    f.Session(2, 21, QDateTime(kDay, QTime(13, 0)), I(1));
    f.Session(999, 10020, QDateTime(kDay, QTime(7, 0)), I(1));
    f.Session(1, 12, QDateTime(kDay, QTime(9, 0)), I(2));
    f.Session(3, 12, QDateTime(kDay, QTime(23, 59, 59, 999)), I(2));
    f.Session(1, 10, QDateTime(kDay.addDays(-1), QTime(8, 0)), I(1));
    f.Caixa(I(1), I(11), kDay, QTime(8, 5, 1, 250));
    f.Caixa(I(2), I(21), kDay.addDays(1), QTime(0, 40));
    f.Caixa(I(999), I(10020), kDay, QTime(7, 10));
    f.Caixa(I(1), I(12), kDay, QTime(9, 30));
    f.Caixa(I(3), I(12), QDate(), QTime(10, 0));
    for (const auto& key :
         QList<QPair<int, int>>{{1, 11}, {2, 21}, {1, 12}, {3, 12}, {1, 10}, {999, 10020}})
        f.SalesAndCash(key.first, key.second);
    f.Row(QStringLiteral("VENDAS"), I(999), I(10021)); // where the first merge will put its rows
    return f.State();
}

QString shopTemplate; // made once, copied for each database (the server has closed it)

QString makeShop(const QString& tag) {
    if (shopTemplate.isEmpty())
        shopTemplate = TestServer::CreateShopDatabase("beside-template");
    const QString path = TestServer::NewDatabasePath(tag);
    if (!QFile::copy(shopTemplate, path))
        throw std::runtime_error("cannot copy the shop database to " + path.toStdString());
    TestSession db(path);
    db.script(QString::fromLatin1(kOperators));
    ShopFixture::Write(db.connection, shop());
    ShopFixture::StepGenerator(db.connection, 20);
    return path;
}

// Everything the merge could touch, the operators included.
struct State {
    ShopSnapshot tables;
    QStringList operators;
};
State read(const QString& path) {
    TestSession db(path);
    return {ShopSnapshot::Read(db.connection),
            db.rows("SELECT * FROM FUNCIONARIOS ORDER BY CODIGO")};
}

} // namespace

class tst_CliBesideWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sameResult_data();
    void sameResult();

private:
    QStringList boxes_;
    QTemporaryDir state_; // the journals of the program's merges
};

void tst_CliBesideWindow::initTestCase() {
    QVERIFY(state_.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TApplication::SetBoxHook(
        [this](TApplication::BoxKind, const QString&, const QString& text) { boxes_ << text; });
}

void tst_CliBesideWindow::cleanup() {
    QFile::remove(QCoreApplication::applicationDirPath() + "/quibrel.ini");
    boxes_.clear();
}

void tst_CliBesideWindow::sameResult_data() {
    QTest::addColumn<int>("row");          // the operator's row in the window's list
    QTest::addColumn<int>("code");         // its code, for the program
    QTest::addColumn<QString>("dateText"); // what the window's date field holds
    QTest::addColumn<QString>("date");     // the program's --data
    QTest::addColumn<QString>("amount");   // the currency edit's text and --troco
    QTest::addColumn<QString>("message");  // the window's box, the program's first line
    QTest::addColumn<bool>("merges");      // sessions found: the database changes
    QTest::newRow("ANA's day, 12,34") << 0 << 1 << "10/05/2024"
                                      << "10/05/2024"
                                      << "12,34"
                                      << "Caixa unificado com sucesso!!!" << true;
    QTest::newRow("ANA's day, 12,36") << 0 << 1 << "10/05/2024"
                                      << "2024-05-10"
                                      << "12,36"
                                      << "Caixa unificado com sucesso!!!" << true;
    QTest::newRow("BRUNO's day, entries without date") << 1 << 2 << "10/05/2024"
                                                       << "10/05/2024"
                                                       << "0"
                                                       << "Caixa unificado com sucesso!!!" << true;
    QTest::newRow("nothing that day") << 2 << 3 << "10/05/2024"
                                      << "10/05/2024"
                                      << "100"
                                      << "Caixa unificado com sucesso!!!" << false;
    QTest::newRow("the day before") << 0 << 1 << "09/05/2024"
                                    << "9/5/2024"
                                    << "1"
                                    << "Caixa unificado com sucesso!!!" << true;
    QTest::newRow("no such date") << 0 << 1 << "31/04/2024"
                                  << "31/04/2024"
                                  << "1"
                                  << "Data Inválida!!!" << false;
    QTest::newRow("negative amount") << 0 << 1 << "10/05/2024"
                                     << "10/05/2024"
                                     << "-5"
                                     << "Valor do troco inicial Inválido!!!" << false;
}

void tst_CliBesideWindow::sameResult() {
    QFETCH(int, row);
    QFETCH(int, code);
    QFETCH(QString, dateText);
    QFETCH(QString, date);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    QFETCH(bool, merges);
    const QString byWindow = makeShop("beside-window");
    const QString byProgram = makeShop("beside-cli");
    const State before = read(byWindow);
    {
        const State other = read(byProgram);
        QVERIFY(ShopSnapshot::Differences(before.tables, other.tables).isEmpty());
        QCOMPARE(other.operators, before.operators);
    }

    // The window, on the first.
    QFile ini(QCoreApplication::applicationDirPath() + "/quibrel.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Both journal the merge, each in a folder of its own.
    QTemporaryDir journals;
    const QString windowJournals = journals.filePath("janela");
    const QString programJournals = journals.filePath("programa");
    ini.write(QStringLiteral("[Quibrel]\nServidor=%1\nCaminho=%2\n\n[Vostralo]\nDiario=%3\n")
                  .arg(TestServer::Host("quince"), byWindow, windowJournals)
                  .toUtf8());
    ini.close();
    {
        auto w = std::make_unique<TFrmVostralo>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->TBFuncionarios->Active());
        w->TBFuncionarios->MoveTo(row);
        QCOMPARE(w->TBFuncionarios->FieldByName("CODIGO").AsInteger(), code);
        w->MaskEdit1->SetText(dateText);
        // As typed or pasted: the text is read when the merge reads the amount.
        static_cast<QLineEdit*>(w->qtvCurrencyEdit1)->setText(amount);
        w->Button1Click(w->Button1);
        QCOMPARE(boxes_, QStringList{message});
    }

    // The program, on the second.
    const CliRun run =
        CliRun::Start(CliRun::At(byProgram) + QStringList{"unificar", "--data", date, "--operador",
                                                          QString::number(code), "--troco", amount,
                                                          "--diario", programJournals});
    if (message.startsWith("Caixa")) {
        QVERIFY2(run.exitCode == 0 && run.out.startsWith(message + '\n'),
                 qPrintable(run.Describe()));
    } else {
        QVERIFY2(run.exitCode == 1 && run.err == message + '\n', qPrintable(run.Describe()));
    }

    // The same journal, but for when, by which program and in which database file it was
    // written; none when nothing was merged, and nothing in the default folder.
    const auto journal = [](const QString& folder) {
        const QStringList files = QDir(folder).entryList({"*.json"}, QDir::Files);
        if (files.size() != 1)
            return QStringList{QStringLiteral("%1 journals").arg(files.size())};
        QFile file(QDir(folder).filePath(files[0]));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList{"unreadable"};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        lines.removeIf([](const QString& l) {
            return l.startsWith(" \"criado\"") || l.startsWith(" \"programa\"") ||
                   l.startsWith(" \"banco\"");
        });
        return lines;
    };
    if (merges) {
        QCOMPARE(journal(windowJournals), journal(programJournals));
        QVERIFY(journal(windowJournals).size() > 10);
    } else {
        QVERIFY(QDir(windowJournals).entryList({"*.json"}, QDir::Files).isEmpty());
        QVERIFY(QDir(programJournals).entryList({"*.json"}, QDir::Files).isEmpty());
    }
    QVERIFY(!QDir(state_.filePath("vostralo")).exists());

    const State window = read(byWindow);
    const State program = read(byProgram);
    const QStringList diff = ShopSnapshot::Differences(window.tables, program.tables);
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join("\n")));
    QCOMPARE(program.operators, window.operators);
    QCOMPARE(program.tables.generator, window.tables.generator);
    // And the merge did something whenever the inputs found sessions.
    const bool changed = !ShopSnapshot::Differences(before.tables, window.tables).isEmpty();
    QCOMPARE(changed, merges);
}

QTEST_MAIN(tst_CliBesideWindow)
#include "tst_CliBesideWindow.moc"
