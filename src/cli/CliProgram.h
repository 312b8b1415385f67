#pragma once

#include <QString>
#include <QStringList>

class CliOptions;
class TIB_Connection;
class TIB_Transaction;

// vostralo-cli: reads the command line, connects to the shop database exactly as the window
// does, runs one subcommand and returns the exit code: 0 done; 1 the input or the check found a
// problem; 2 no connection; 3 an error of the server. Results go to standard output, messages
// to standard error, both in UTF-8.
class CliProgram {
public:
    enum ExitCode { kDone = 0, kProblem = 1, kNoConnection = 2, kServerError = 3 };

    int Run(const QStringList& arguments);

    static void Out(const QString& text);
    static void Err(const QString& text);

private:
    int Verificar(const CliOptions& options, TIB_Connection& connection);
    int Sessoes(const CliOptions& options, TIB_Connection& connection);
    int Unificar(const CliOptions& options, TIB_Connection& connection,
                 TIB_Transaction& mergeTransaction);
    int Desfazer(const CliOptions& options, TIB_Connection& connection,
                 TIB_Transaction& mergeTransaction);
    int Unificacoes(const CliOptions& options, TIB_Connection& connection);
};
