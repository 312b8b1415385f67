// The manual pages and the bash completion of vostralo-cli against its table of options: a new
// option that one of them lacks, or an option they name that the program does not take, fails.
#include "cli/CliOptions.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// Every check is data-driven: each slot ending in _data adds one row per page language or per
// typed command line, and the slot of the same name runs once for each row, reading the columns
// with QFETCH.
class tst_CliDocs : public QObject {
    Q_OBJECT
private slots:
    void cliPages_data();
    void cliPages();
    void windowPages_data();
    void windowPages();
    void completion_data();
    void completion();
};

namespace {

// Pages are read from the man folder of the packaging tree, whose path the build passes in as
// VOSTRALO_PACKAGING_DIR. A page that cannot be opened gives an empty string, and every caller
// refuses that with QVERIFY2 before looking for options, so a missing page fails rather than
// passing as a page that names no options.
QString readPage(const QString& name) {
    QFile file(QStringLiteral(VOSTRALO_PACKAGING_DIR "/man/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The long options a page names ("\-\-data" in roff).
QSet<QString> longOptions(const QString& page) {
    QSet<QString> names;
    // In roff a dash is written \-, so --incluir-abertas appears as \-\-incluir\-abertas. The
    // capture takes lowercase words joined by \-. The lookbehind refuses a match that follows a
    // letter, digit, underscore or dash, so the tail of a longer dashed word is not taken. A short
    // option such as \-h has a single dash and is never matched.
    static const QRegularExpression option(
        QStringLiteral(R"((?<![\w-])\\-\\-([a-z]+(?:\\-[a-z]+)*))"));
    // The set drops repeats, so an option named in the synopsis and again in its item counts once.
    // The replace turns each captured \- back into a plain dash: "incluir\-abertas" becomes
    // "--incluir-abertas".
    for (auto it = option.globalMatch(page); it.hasNext();)
        names << QStringLiteral("--") + it.next().captured(1).replace(QStringLiteral("\\-"), "-");
    return names;
}

} // namespace

void tst_CliDocs::cliPages_data() {
    QTest::addColumn<QString>("page");
    // The heading differs per language because the item check below starts searching at it, and
    // the Portuguese page titles its section in Portuguese.
    QTest::addColumn<QString>("optionsHeading");
    QTest::newRow("en") << "vostralo-cli.1.in"
                        << ".SH OPTIONS";
    QTest::newRow("pt_BR") << "vostralo-cli.pt_BR.1.in"
                           << ".SH OPÇÕES";
}

void tst_CliDocs::cliPages() {
    QFETCH(QString, page);
    QFETCH(QString, optionsHeading);
    const QString text = readPage(page);
    QVERIFY2(!text.isEmpty(), qPrintable(page));
    QSet<QString> table;
    for (const CliOptions::Option& o : CliOptions::Options())
        table << QString::fromLatin1(o.name);
    // Set equality fails in both directions: an option in the table that the page never names, or
    // a long option on the page that the table lacks.
    QCOMPARE(longOptions(text), table);

    // Each option is described in the options section, as an item of its own (".B \-\-json",
    // ".BI \-\-data " D"", ".BR \-h ", " \-\-help").
    const QString options = text.mid(text.indexOf(optionsHeading));
    for (const QString& name : table) {
        const QString roff = QString(name).replace("-", "\\-");
        // An item is a .TP line, then .B, .BI or .BR, an optional short form with its quoted ", "
        // separator, then the option. The blank or newline required after the name keeps \-\-data
        // from matching the start of a longer name. For --json the pattern looks for "\n.TP\n.B
        // \-\-json" followed by a blank or newline.
        const QRegularExpression item(QStringLiteral("\\n\\.TP\\n\\.B[IR]? (\\S+ \", \" )?") +
                                      QRegularExpression::escape(roff) + QStringLiteral("[ \\n]"));
        QVERIFY2(item.match(options).hasMatch(), qPrintable(page + ": no item for " + name));
    }
    // Each subcommand must have an item of its own, a .TP line followed by a .B line holding just
    // its name.
    for (const CliOptions::Subcommand& s : CliOptions::Subcommands())
        QVERIFY2(text.contains(".TP\n.B " + CliOptions::CommandName(s.command) + "\n"),
                 qPrintable(page + ": no item for " + CliOptions::CommandName(s.command)));
    QVERIFY(text.contains("/etc/vostralo/quibrel.ini"));
    QVERIFY(text.contains(".B vostralo\\-cli verificar"));
}

void tst_CliDocs::windowPages_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("en") << "Vostralo.1.in";
    QTest::newRow("pt_BR") << "Vostralo.pt_BR.1.in";
}

void tst_CliDocs::windowPages() {
    QFETCH(QString, page);
    const QString text = readPage(page);
    QVERIFY2(!text.isEmpty(), qPrintable(page));
    // The window takes --version alone.
    QCOMPARE(longOptions(text), QSet<QString>{"--version"});
    QVERIFY(text.contains("/etc/vostralo/quibrel.ini"));
}

void tst_CliDocs::completion_data() {
    QTest::addColumn<QString>("line"); // the command line typed so far, the cursor at its end
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("subcommands") << "vostralo-cli "
                                 << QStringList{"desfazer", "sessoes", "unificacoes", "unificar",
                                                "verificar"};
    QTest::newRow("subcommand started")
        << "vostralo-cli un" << QStringList{"unificacoes", "unificar"};
    QTest::newRow("options before a subcommand")
        << "vostralo-cli --"
        << QStringList{"--caminho=", "--help", "--ini=", "--servidor=", "--version"};
    QTest::newRow("options of verificar")
        << "vostralo-cli verificar --"
        << QStringList{"--caminho=", "--help", "--ini=", "--json", "--servidor=", "--version"};
    QTest::newRow("options of unificar")
        << "vostralo-cli --ini x.ini unificar --s" << QStringList{"--servidor=", "--simular"};
    QTest::newRow("options of unificar, i")
        << "vostralo-cli unificar --i" << QStringList{"--incluir-abertas", "--ini="};
    QTest::newRow("a value is not completed") << "vostralo-cli sessoes --data " << QStringList{};
}

void tst_CliDocs::completion() {
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    const QString bashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");
    QVERIFY2(QFile::exists(bashCompletion), "bash-completion is not installed");
    QTemporaryDir dir;
    QFile script(dir.filePath("vostralo-cli"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(CliOptions::BashCompletion().toUtf8());
    script.close();
    // The words as bash splits the line, and the cursor in the last one (empty after a blank).
    const QString driver = QStringLiteral(
        "source %1; source %2\n"
        "COMP_LINE=\"$LINE\"; COMP_POINT=${#COMP_LINE}\n"
        "read -r -a COMP_WORDS <<<\"$LINE\"\n"
        "[[ $LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_vostralo_cli vostralo-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINE", line);
    bash.setProcessEnvironment(env);
    bash.setWorkingDirectory(dir.path());
    // The driver sources bash-completion and then the generated script, and it fills COMP_LINE,
    // COMP_POINT, COMP_WORDS and COMP_CWORD the way bash would. Because read drops a trailing
    // blank, an empty word is appended for it. For "vostralo-cli sessoes --data " the words are
    // vostralo-cli, sessoes, --data and '', so the function gets '' as the current word and --data
    // as the previous one.
    bash.start("bash", {"-c", driver.arg(bashCompletion, script.fileName())});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.exitCode(), 0);
    QStringList got =
        QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(got, offered);
}

QTEST_GUILESS_MAIN(tst_CliDocs)
#include "tst_CliDocs.moc"
