/*
 * Works out where the shop database is and connects to it. The settings come from quibrel.ini in
 * the executable's folder, with fallbacks built from that folder. SetUpConnection joins the
 * connection to its two transactions. Connect then tries the two fixed passwords in turn, stopping
 * at the first that connects. When the caller gives a list, each failed attempt is added to it,
 * classified by ConnectionFailure.
 */
#include "db/ConnectionStartup.h"

#include "db/TIniFile.h"

#include "firebird/EIB_Error.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Transaction.h"
#include <QDir>

#include <QCoreApplication>
#include <QDir>

namespace ConnectionStartup {

QString ExecutableFolder() {
    // applicationDirPath uses forward slashes, so it is turned to native separators first; the
    // trailing separator lets callers append file names directly, e.g. "/opt/app" becomes
    // "/opt/app/".
    QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

Settings Defaults(const QString& folder) {
    return {QString::fromLatin1(kDefaultServer), folder + QStringLiteral("QUIBREL.FDB")};
}

Settings ReadSettings(const QString& folder) {
    return ReadSettingsFile(folder + QStringLiteral("quibrel.ini"), Defaults(folder));
}

Settings ReadSettingsFile(const QString& iniPath, const Settings& defaults) {
    const TIniFile ini(iniPath);
    Settings settings;
    settings.server =
        ini.ReadString(QStringLiteral("Quibrel"), QStringLiteral("Servidor"), defaults.server);
    settings.path =
        ini.ReadString(QStringLiteral("Quibrel"), QStringLiteral("Caminho"), defaults.path);
    return settings;
}

QString ReadJournalFolder(const QString& folder) {
    const QString journals =
        TIniFile(folder + QStringLiteral("quibrel.ini"))
            .ReadString(QStringLiteral("Vostralo"), QStringLiteral("Diario"), QString());
    // An empty value stays empty, meaning no journal; absoluteFilePath keeps an absolute value and
    // resolves a relative one against the folder, e.g. "diarios" with "/opt/app/" gives
    // "/opt/app/diarios".
    return journals.isEmpty() ? QString() : QDir(folder).absoluteFilePath(journals);
}

void SetUpConnection(TIB_Connection& connection, TIB_Transaction& defaultTransaction,
                     TIB_Transaction& mergeTransaction) {
    connection.SetSQLDialect(3);
    connection.SetDefaultTransaction(&defaultTransaction);
    defaultTransaction.SetIB_Connection(&connection);
    // Only the default transaction commits each statement on its own; the merge transaction is not
    // set to auto-commit here.
    defaultTransaction.SetAutoCommit(true);
    defaultTransaction.SetIsolation(tiCommitted);
    mergeTransaction.SetIB_Connection(&connection);
    mergeTransaction.SetIsolation(tiCommitted);
}

bool Connect(TIB_Connection& connection, const Settings& settings,
             QList<ConnectionFailure>* failures) {
    connection.Close(); // it is closed here; this makes sure the settings below are accepted
    connection.SetServer(settings.server);
    connection.SetPath(settings.path);
    // Every exception from Connect is caught here, so a failed first attempt never keeps the
    // second from running. EIB_Error is classified; any other std::exception is recorded as Other
    // with its what() text. The result is true only when Connect returned normally.
    const auto attempt = [&](const char* password) {
        connection.SetPassword(QString::fromLatin1(password));
        try {
            connection.Connect();
            return true;
        } catch (const EIB_Error& e) {
            if (failures)
                failures->append(ConnectionFailure(ConnectionFailure::Classify(e),
                                                   QString::fromLatin1(password), e.Message()));
        } catch (const std::exception& e) {
            if (failures)
                failures->append(ConnectionFailure(ConnectionFailure::Kind::Other,
                                                   QString::fromLatin1(password),
                                                   QString::fromUtf8(e.what())));
        }
        return false;
    };
    if (attempt(kFirstPassword))
        return true;
    // the first password was not accepted, or the server not reached: try the second
    try {
        // Closes the connection so the second attempt starts from a closed state; an exception
        // from Close is swallowed so that it cannot stop the retry.
        connection.Close();
    } catch (const std::exception&) {
    }
    // With a list given and both attempts failing, the list gains two entries, one per password.
    return attempt(kSecondPassword);
}

} // namespace ConnectionStartup
