/*
 * Runs the built vostralo-cli as a child process and keeps what it left behind: exit status, exit
 * code and both output streams read as UTF-8. At builds the server and path arguments a run needs,
 * Json reads standard output as one JSON object, and Describe formats everything for a failed
 * check.
 */
#include "CliRun.h"

#include "support/TestServer.h"

#include <QJsonDocument>
#include <stdexcept>

QString CliRun::Program() {
    return QStringLiteral(VOSTRALO_CLI);
}

// An empty program runs the built copy. Output is read only after the process has finished, and a
// start or finish time-out throws instead of returning a partial run.
CliRun CliRun::Start(const QStringList& arguments, const QString& program) {
    QProcess process;
    process.start(program.isEmpty() ? Program() : program, arguments);
    CliRun run;
    // The bounds only end a program that hangs; a sound one starts and ends by itself.
    if (!process.waitForStarted(30000))
        throw std::runtime_error("vostralo-cli did not start");
    if (!process.waitForFinished(300000))
        throw std::runtime_error("vostralo-cli did not finish");
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList CliRun::At(const QString& path, const QString& password) {
    return {QStringLiteral("--servidor"), TestServer::Host(password), QStringLiteral("--caminho"),
            path};
}

// Throws, with the parse error and the raw output, when standard output is empty, malformed or not
// an object, such as a JSON array.
QJsonObject CliRun::Json() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("not a JSON object: " + error.errorString().toStdString() + "\n" +
                                 out.toStdString());
    return document.object();
}

// For example, a normal exit with code 1 and nothing written gives "exit 1", then the two empty
// section headers.
QString CliRun::Describe() const {
    return QStringLiteral("exit %1%2\n--- stdout:\n%3--- stderr:\n%4")
        .arg(exitCode)
        .arg(status == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString(), out, err);
}
