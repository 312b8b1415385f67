#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the real vostralo-cli program as a process: its exit code, standard output and
// standard error (both read as UTF-8).
struct CliRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;

    // The program's path in the build.
    static QString Program();
    // Runs it with the arguments (and the program, when given another copy) and waits.
    static CliRun Start(const QStringList& arguments, const QString& program = QString());
    // The arguments that point it at a database of the run's server with that password.
    static QStringList At(const QString& path, const QString& password = QStringLiteral("quince"));

    // Standard output as a JSON object (fails the caller's check when it is not one).
    QJsonObject Json() const;
    // A line for a failed check: the code and both streams.
    QString Describe() const;
};
