#pragma once

#include "db/ConnectionFailure.h"

#include <QList>
#include <QString>

class TIB_Connection;
class TIB_Transaction;

// Where the shop database is, and the connection to it with the program's two fixed passwords.
namespace ConnectionStartup {

inline constexpr const char* kFirstPassword = "quince";
inline constexpr const char* kSecondPassword = "bluefinch";
inline constexpr const char* kDefaultServer = "localhost";

struct Settings {
    QString server;
    QString path;
};

// The executable's folder, ending with the path separator.
QString ExecutableFolder();

// The local machine and "QUIBREL.FDB" in the given folder (which ends with the separator).
Settings Defaults(const QString& folder);

// Reads quibrel.ini in the given folder (which ends with the separator): section Quibrel, keys
// Servidor and Caminho, defaulting to the local machine and the folder followed by
// "QUIBREL.FDB". The file is only read, never created.
Settings ReadSettings(const QString& folder);
// Reads the settings file at the path (section Quibrel, keys Servidor and Caminho), taking the
// defaults for what it lacks. The file is only read, never created.
Settings ReadSettingsFile(const QString& iniPath, const Settings& defaults);

// Section Vostralo, key Diario, of quibrel.ini in the given folder (which ends with the
// separator): the folder where the window journals its merges, taken from the given folder when
// relative; empty, the default, when the window journals nothing.
QString ReadJournalFolder(const QString& folder);

// The stored settings of the connection and of its two transactions: SQL dialect 3; the
// default transaction (the operator list's) read committed with auto-commit; the merge
// transaction read committed, record version, no wait, read-write, without auto-commit.
void SetUpConnection(TIB_Connection& connection, TIB_Transaction& defaultTransaction,
                     TIB_Transaction& mergeTransaction);

// Points the closed connection at the settings and tries the first password, then the second.
// True when one attempt connected. The failures are dropped, unless a list is given: then each
// failed attempt is appended to it, with why it failed.
bool Connect(TIB_Connection& connection, const Settings& settings,
             QList<ConnectionFailure>* failures = nullptr);

} // namespace ConnectionStartup
