/*
 * Manages one database attachment through the client library. The setters store parameters that
 * Attach turns into a database parameter block, and each setter refuses a change while connected.
 * Attach checks the path, attaches or creates, and on a Firebird 4 database asks the server to
 * describe the newer types as text, detaching again if any of this fails. Registered statements
 * and transactions are ended by Close and DropDatabase before the attachment goes, and the
 * destructor tells those still registered that the connection is gone.
 */
#include "firebird/TIB_Connection.h"

#include "firebird/EIB_Error.h"
#include "firebird/IB_Client.h"
#include "firebird/IB_Status.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"

#include <cstring>

namespace {
// A string entry is tag, one length byte and the bytes, so a value past 255 bytes cannot be
// encoded and is refused.
void appendString(QByteArray& dpb, char tag, const QByteArray& value) {
    if (value.size() > 255)
        throw EIB_Error(QStringLiteral("Parâmetro de conexão longo demais"));
    dpb.append(tag);
    dpb.append(static_cast<char>(value.size()));
    dpb.append(value);
}
// An integer entry is tag, length 4 and the value little-endian: dialect 3 gives tag, 04, 03, 00,
// 00, 00.
void appendInt(QByteArray& dpb, char tag, quint32 value) {
    dpb.append(tag);
    dpb.append(char(4));
    for (int i = 0; i < 4; ++i)
        dpb.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

TIB_Connection::TIB_Connection(QObject* parent) : QObject(parent) {
    params_.insert(QStringLiteral("PROTOCOL"), QStringLiteral("TCP/IP"));
    params_.insert(QStringLiteral("USER NAME"), QStringLiteral("SYSDBA"));
    params_.insert(QStringLiteral("PAGE SIZE"), QStringLiteral("8192"));
    params_.insert(QStringLiteral("CHARACTER SET"), QStringLiteral("ISO8859_1"));
}

TIB_Connection::~TIB_Connection() {
    try {
        Close();
    } catch (const EIB_Error&) {
        // errors while closing at the end are of no use to anyone
    }
    // Copies: a dependent that forgets the connection may leave the lists meanwhile.
    const QList<TIB_Transaction*> transactions = std::exchange(transactions_, {});
    // Close does not empty the lists, so dependents registered before it are reached here too.
    for (TIB_Transaction* t : transactions)
        t->ConnectionGone();
    const QList<TIB_Query*> queries = std::exchange(queries_, {});
    for (TIB_Query* q : queries)
        q->ConnectionGone();
}

void TIB_Connection::RefuseWhileConnected(const char* what) const {
    if (Connected())
        throw EIB_Error(QStringLiteral("Não é possível alterar %1 com a conexão aberta")
                            .arg(QLatin1String(what)));
}

void TIB_Connection::SetParam(const QString& name, const QString& value) {
    const QString key = name.toUpper();
    // Storing the same value again is allowed even while connected; contains keeps an empty value
    // for an absent entry from being skipped, since value() also gives an empty string there.
    if (params_.value(key) == value && params_.contains(key))
        return;
    RefuseWhileConnected("os parâmetros");
    params_.insert(key, value);
}

void TIB_Connection::SetServer(const QString& server) {
    // As in SetParam, an unchanged value returns before the connected check.
    if (Server() == server)
        return;
    RefuseWhileConnected("Server");
    params_.insert(QStringLiteral("SERVER"), server);
}

void TIB_Connection::SetPath(const QString& path) {
    if (Path() == path)
        return;
    RefuseWhileConnected("Path");
    params_.insert(QStringLiteral("PATH"), path);
}

void TIB_Connection::SetPassword(const QString& password) {
    if (password_ == password)
        return;
    RefuseWhileConnected("Password");
    password_ = password;
}

void TIB_Connection::SetSQLDialect(int dialect) {
    if (dialect_ == dialect)
        return;
    RefuseWhileConnected("SQLDialect");
    dialect_ = dialect;
}

QString TIB_Connection::DatabaseName() const {
    // Server "db1" and path "/data/a.fdb" give "db1:/data/a.fdb".
    return Server() + QLatin1Char(':') + Path();
}

TIB_Transaction* TIB_Connection::DefaultTransaction() const {
    // The member is a QPointer, so this reads as null once that transaction is destroyed.
    return defaultTransaction_;
}

void TIB_Connection::SetDefaultTransaction(TIB_Transaction* transaction) {
    defaultTransaction_ = transaction;
}

void TIB_Connection::CheckPath(const QString& path) {
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon + 1 >= path.size())
        return; // no ':' or one at the very end
    const QChar after = path[colon + 1];
    bool refused = after != QLatin1Char('/') && after != QLatin1Char('\\');
    // "server:/folder/file" and "server:C:\file" name a server in front of the path; a plain
    // path starts with its folder or with a one-letter drive.
    const QChar first = path[0];
    const bool plainStart =
        first == QLatin1Char('/') || first == QLatin1Char('\\') || (colon == 1 && first.isLetter());
    // Only a path whose colon is followed by a slash and that starts plainly passes: "C:\db\a.fdb"
    // passes, while "srv:/data/a.fdb" (no plain start) and "C:data" (no slash after the colon) are
    // refused.
    if (!plainStart)
        refused = true;
    if (refused)
        throw EIB_Error(QStringLiteral("Caminho de conexão inválido"));
}

QByteArray TIB_Connection::BuildDpb(bool forCreate) const {
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    appendString(dpb, isc_dpb_user_name, Param(QStringLiteral("USER NAME")).toLatin1());
    appendString(dpb, isc_dpb_password, password_.toLatin1());
    appendString(dpb, isc_dpb_lc_ctype, Param(QStringLiteral("CHARACTER SET")).toLatin1());
    appendInt(dpb, isc_dpb_sql_dialect, static_cast<quint32>(dialect_));
    if (forCreate) {
        appendString(dpb, isc_dpb_set_db_charset,
                     Param(QStringLiteral("CHARACTER SET")).toLatin1());
        bool ok = false;
        const uint pageSize = Param(QStringLiteral("PAGE SIZE")).toUInt(&ok);
        // A PAGE SIZE that is not a positive number is left out of the block.
        if (ok && pageSize > 0)
            appendInt(dpb, isc_dpb_page_size, pageSize);
    }
    return dpb;
}

void TIB_Connection::Connect() {
    // Connecting while already connected does nothing, whereas CreateDatabase throws.
    if (Connected())
        return;
    Attach(false);
}

void TIB_Connection::CreateDatabase() {
    if (Connected())
        throw EIB_Error(QStringLiteral("A conexão já está aberta"));
    Attach(true);
}

void TIB_Connection::Attach(bool create) {
    CheckPath(Path()); // before any contact with the server
    IB_Client& client = IB_Client::Instance();
    client.Load();
    const QByteArray dpb = BuildDpb(create);
    // The database string goes in the local 8-bit encoding, while the strings inside the parameter
    // block are Latin-1.
    const QByteArray name = DatabaseName().toLocal8Bit();
    const auto* dpbBytes = reinterpret_cast<const unsigned char*>(dpb.constData());
    const auto dpbLength = static_cast<unsigned>(dpb.size());
    IB_StatusHolder status;
    try {
        Firebird::IProvider* provider = client.Provider();
        attachment_.reset(
            create ? provider->createDatabase(status.get(), name.constData(), dpbLength, dpbBytes)
                   : provider->attachDatabase(status.get(), name.constData(), dpbLength, dpbBytes));
        DescribeNewTypesAsText();
    } catch (...) {
        if (attachment_) { // attached, but not usable: detached again
            try {
                IB_StatusHolder detachStatus;
                attachment_->detach(detachStatus.get());
                attachment_.Consumed();
            } catch (const EIB_Error&) {
                attachment_.reset();
            }
        }
        emit AttemptFinished(false);
        throw;
    }
    // On success ConnectedChanged(true) comes before AttemptFinished(true); a failure emits only
    // AttemptFinished(false).
    emit ConnectedChanged(true);
    emit AttemptFinished(true);
}

int TIB_Connection::OdsMajor() const {
    const unsigned char items[] = {isc_info_ods_version, isc_info_end};
    unsigned char answer[32] = {};
    IB_StatusHolder status;
    attachment_->getInfo(status.get(), sizeof items, items, sizeof answer, answer);
    // tag, 2-byte length, little-endian value
    if (answer[0] != isc_info_ods_version)
        throw EIB_Error(QStringLiteral("O servidor não informou a versão do banco"));
    // An answer beginning tag, 02, 00, 0D, 00 gives length 2 and value 13.
    const unsigned length = answer[1] | (answer[2] << 8);
    if (length == 0 || length > 4)
        throw EIB_Error(QStringLiteral("O servidor não informou a versão do banco"));
    unsigned value = 0;
    for (unsigned i = 0; i < length; ++i)
        value |= static_cast<unsigned>(answer[3 + i]) << (8 * i);
    return static_cast<int>(value);
}

void TIB_Connection::DescribeNewTypesAsText() {
    // A database of Firebird 4 or later (on-disk structure 13 on) is served by a server that
    // knows these types; a 3.0 client knows none of them ("Data type unknown"). Described as
    // text they arrive exactly, and text binds to them.
    if (OdsMajor() < 13)
        return;
    static const char* const statements[] = {
        "SET BIND OF INT128 TO VARCHAR",
        "SET BIND OF DECFLOAT TO VARCHAR",
        "SET BIND OF TIME ZONE TO VARCHAR",
    };
    IB_StatusHolder status;
    // Each statement runs on the attachment without a transaction, in the dialect set for the
    // connection.
    for (const char* sql : statements)
        attachment_->execute(status.get(), nullptr, static_cast<unsigned>(std::strlen(sql)), sql,
                             static_cast<unsigned>(dialect_), nullptr, nullptr, nullptr, nullptr);
}

Firebird::IAttachment* TIB_Connection::Attachment() const {
    if (!attachment_)
        throw EIB_Error(QStringLiteral("A conexão com o banco de dados não está aberta"));
    return attachment_.get();
}

void TIB_Connection::EndDependents() {
    // Copies: ending a statement emits its signals, whose receivers may destroy dependents.
    const QList<TIB_Query*> queries = queries_;
    for (TIB_Query* q : queries) {
        // A dependent destroyed by an earlier signal has left the list and is skipped.
        if (!queries_.contains(q))
            continue;
        try {
            q->Unprepare();
        } catch (const EIB_Error&) {
        }
    }
    const QList<TIB_Transaction*> transactions = transactions_;
    for (TIB_Transaction* t : transactions) {
        if (!transactions_.contains(t))
            continue;
        try {
            if (t->Started())
                t->Rollback();
        } catch (const EIB_Error&) {
        }
        t->Abandon(); // whatever is left of a failed rollback goes with the attachment
    }
}

void TIB_Connection::Close() {
    if (!attachment_)
        return;
    EndDependents();
    // A lost connection cannot be detached: the holder drops it anyway.
    IB_Ref<Firebird::IAttachment> attachment = std::move(attachment_);
    emit ConnectedChanged(false);
    IB_StatusHolder status;
    attachment->detach(status.get());
    attachment.Consumed();
}

void TIB_Connection::DropDatabase() {
    if (!attachment_)
        return;
    EndDependents();
    IB_StatusHolder status;
    // Unlike Close, the attachment stays in attachment_ until the drop returns, so when
    // dropDatabase throws the connection remains open and no signal is emitted, though its
    // dependents have already been ended.
    attachment_->dropDatabase(status.get());
    attachment_.Consumed();
    emit ConnectedChanged(false);
}

void TIB_Connection::Register(TIB_Transaction* transaction) {
    // Registering twice keeps one entry, and Unregister removes every entry.
    if (!transactions_.contains(transaction))
        transactions_.append(transaction);
}
void TIB_Connection::Unregister(TIB_Transaction* transaction) {
    transactions_.removeAll(transaction);
}
void TIB_Connection::Register(TIB_Query* query) {
    if (!queries_.contains(query))
        queries_.append(query);
}
void TIB_Connection::Unregister(TIB_Query* query) {
    queries_.removeAll(query);
}
