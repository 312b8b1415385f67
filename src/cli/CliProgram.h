#pragma once

#include <QString>
#include <QStringList>

#include "merge/ServerVersion.h"

class CliOptions;
class TIB_Connection;
class TIB_Transaction;

// vostralo-cli: reads the command line, connects to the shop database exactly as the window
// does, runs one subcommand and returns the exit code: 0 done; 1 the input or the check found a
// problem (or the output could not be written); 2 no connection; 3 an error of the server; 4
// another station wrote into the day's sessions while the merge ran, and the merge was rolled
// back. Results go to standard output, messages to standard error, both in UTF-8.
class CliProgram {
public:
    enum ExitCode {
        kDone = 0,
        kProblem = 1,
        kNoConnection = 2,
        kServerError = 3,
        kChangedMeanwhile = 4
    };

    int Run(const QStringList& arguments);

    // False when the text could not be written.
    static bool Out(const QString& text);
    static void Err(const QString& text);

private:
    // Writes a read-only command's result; a failed write is an error.
    static int Report(const QString& text, int exitCode);
    int Verificar(const CliOptions& options, TIB_Connection& connection);
    int Sessoes(const CliOptions& options, TIB_Connection& connection);
    int Unificar(const CliOptions& options, TIB_Connection& connection,
                 TIB_Transaction& mergeTransaction);
    int Desfazer(const CliOptions& options, TIB_Connection& connection,
                 TIB_Transaction& mergeTransaction);
    int Unificacoes(const CliOptions& options, TIB_Connection& connection);

    ServerVersion version_;
};
