#include "db/ConnectionFailure.h"

#include "firebird/EIB_Error.h"
#include "firebird/IB_Client.h"

namespace {

// Firebird's status codes of the failures an attempt to attach can meet.
constexpr qint64 kNetworkError = 335544721; // isc_network_error: host not reached
constexpr qint64 kLogin = 335544472;        // isc_login: user name and password refused
constexpr qint64 kIoError = 335544344;      // isc_io_error: the file could not be opened
constexpr qint64 kBadDbFormat = 335544323;  // isc_bad_db_format: not a database file
constexpr qint64 kNoPriv = 335544352;       // isc_no_priv: no permission for the database
constexpr qint64 kUnavailable = 335544375;  // isc_unavailable: no server at a local path
constexpr qint64 kShutdown = 335544528;     // isc_shutdown: the database is shut down
constexpr qint64 kWrongOds = 335544379;     // isc_wrong_ods: another on-disk structure

} // namespace

ConnectionFailure::Kind ConnectionFailure::Classify(const EIB_Error& error) {
    if (!error.FromServer()) {
        if (error.Message() == QString::fromUtf8(IB_Client::NotInstalledMessage()))
            return Kind::ClientLibraryMissing;
        if (error.Message() == QStringLiteral("Caminho de conexão inválido"))
            return Kind::PathRefused;
        return Kind::Other;
    }
    switch (error.ErrorCode()) {
    case kNetworkError:
    case kUnavailable:
        return Kind::ServerNotReached;
    case kLogin:
        return Kind::PasswordRefused;
    case kIoError:
    case kBadDbFormat:
    case kNoPriv:
    case kShutdown:
    case kWrongOds:
        return Kind::DatabaseRefused;
    default:
        return Kind::Other;
    }
}

QString ConnectionFailure::Reason() const {
    switch (kind_) {
    case Kind::ClientLibraryMissing:
        return QStringLiteral("biblioteca cliente do Firebird não encontrada (libfbclient.so.2; "
                              "instale o pacote libfbclient2)");
    case Kind::PathRefused:
        return QStringLiteral("caminho recusado antes de contatar o servidor: Caminho não pode "
                              "ter o servidor na frente (use Servidor para ele)");
    case Kind::ServerNotReached:
        return QStringLiteral("servidor não alcançado: nenhum servidor Firebird respondeu nesse "
                              "endereço e porta");
    case Kind::PasswordRefused:
        return QStringLiteral("senha recusada pelo servidor para o usuário SYSDBA");
    case Kind::DatabaseRefused:
        return QStringLiteral("o servidor respondeu, mas não abriu o arquivo do banco nesse "
                              "caminho (não existe, sem permissão ou não é um banco)");
    case Kind::Other:
        break;
    }
    return QStringLiteral("outra falha");
}
