/*
 * Manages one Firebird transaction on a connection. Its settings build a transaction parameter
 * block; StartTransaction or the first Handle call starts it on the connection's attachment, and
 * Commit, Rollback or destruction end it. Queries register with it so their cursors are closed
 * before it ends and so they learn when it is destroyed. With AutoCommit on, a transaction started
 * implicitly through Handle commits retaining after each statement, while one started explicitly
 * is left to the caller. The settings and the connection can change only while it is not started.
 */
#include "firebird/TIB_Transaction.h"

#include "firebird/EIB_Error.h"
#include "firebird/IB_Status.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Query.h"

TIB_Transaction::TIB_Transaction(QObject* parent) : QObject(parent) {}

TIB_Transaction::~TIB_Transaction() {
    if (handle_) {
        try {
            // If the server refuses the rollback, Abandon drops the handle so destruction still
            // completes.
            Rollback();
        } catch (const EIB_Error&) {
            Abandon();
        }
    }
    // queries_ is emptied before notifying, so nothing a query does in TransactionGone can change
    // the list being walked.
    const QList<TIB_Query*> queries = std::exchange(queries_, {});
    for (TIB_Query* q : queries)
        q->TransactionGone(this);
    if (connection_) {
        // The connection must not keep this transaction as its default after it is gone.
        if (connection_->DefaultTransaction() == this)
            connection_->SetDefaultTransaction(nullptr);
        connection_->Unregister(this);
    }
}

void TIB_Transaction::SetIB_Connection(TIB_Connection* connection) {
    if (connection_ == connection)
        return;
    // A started transaction cannot move to another connection.
    RefuseWhileStarted();
    if (connection_) {
        if (connection_->DefaultTransaction() == this)
            connection_->SetDefaultTransaction(nullptr);
        connection_->Unregister(this);
    }
    connection_ = connection;
    if (connection_)
        connection_->Register(this);
}

void TIB_Transaction::RefuseWhileStarted() const {
    if (handle_)
        throw EIB_Error(QStringLiteral("Transação em andamento"));
}

void TIB_Transaction::SetIsolation(TIB_Isolation isolation) {
    if (isolation_ == isolation)
        return;
    RefuseWhileStarted();
    isolation_ = isolation;
}
void TIB_Transaction::SetRecVersion(bool on) {
    if (recVersion_ == on)
        return;
    RefuseWhileStarted();
    recVersion_ = on;
}
void TIB_Transaction::SetLockWait(bool on) {
    if (lockWait_ == on)
        return;
    RefuseWhileStarted();
    lockWait_ = on;
}
void TIB_Transaction::SetReadOnly(bool on) {
    if (readOnly_ == on)
        return;
    RefuseWhileStarted();
    readOnly_ = on;
}

QByteArray TIB_Transaction::BuildTpb(TIB_Isolation isolation, bool recVersion, bool lockWait,
                                     bool readOnly) {
    QByteArray tpb;
    // With the defaults (tiCommitted, recVersion on, lockWait off, readOnly off) the block holds
    // five bytes: version3, write, read_committed, rec_version, nowait.
    tpb.append(char(isc_tpb_version3));
    tpb.append(char(readOnly ? isc_tpb_read : isc_tpb_write));
    switch (isolation) {
    case tiConcurrency:
        tpb.append(char(isc_tpb_concurrency));
        break;
    case tiConsistency:
        tpb.append(char(isc_tpb_consistency));
        break;
    case tiCommitted:
        tpb.append(char(isc_tpb_read_committed));
        tpb.append(char(recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version));
        break;
    }
    tpb.append(char(lockWait ? isc_tpb_wait : isc_tpb_nowait));
    return tpb;
}

void TIB_Transaction::StartTransaction() {
    if (handle_)
        throw EIB_Error(QStringLiteral("A transação já foi iniciada"));
    if (!connection_)
        throw EIB_Error(QStringLiteral("Transação sem conexão"));
    Firebird::IAttachment* attachment = connection_->Attachment();
    const QByteArray tpb = Tpb();
    IB_StatusHolder status;
    handle_.reset(
        attachment->startTransaction(status.get(), static_cast<unsigned>(tpb.size()),
                                     reinterpret_cast<const unsigned char*>(tpb.constData())));
    // Marks a start by the caller, which AutoCommit never commits; Handle clears the flag right
    // after an implicit start.
    explicitStart_ = true;
    emit StartedChanged(true);
}

Firebird::ITransaction* TIB_Transaction::Handle() {
    if (!handle_) {
        StartTransaction();
        explicitStart_ = false;
    }
    return handle_.get();
}

void TIB_Transaction::CloseCursors() {
    // The list is copied and each query is checked again, so one removed while walking is skipped.
    const QList<TIB_Query*> queries = queries_;
    for (TIB_Query* q : queries) {
        if (queries_.contains(q))
            q->CloseCursor();
    }
}

void TIB_Transaction::Commit() {
    if (!handle_)
        throw EIB_Error(QStringLiteral("A transação não foi iniciada"));
    // Cursors close before the commit ends the transaction; Consumed follows only a commit that
    // returned.
    CloseCursors();
    IB_StatusHolder status;
    handle_->commit(status.get());
    handle_.Consumed();
    explicitStart_ = false;
    emit StartedChanged(false);
}

void TIB_Transaction::CommitRetaining() {
    if (!handle_)
        throw EIB_Error(QStringLiteral("A transação não foi iniciada"));
    IB_StatusHolder status;
    // The handle, explicitStart_ and any open cursors are all kept.
    handle_->commitRetaining(status.get());
}

void TIB_Transaction::Rollback() {
    if (!handle_)
        throw EIB_Error(QStringLiteral("A transação não foi iniciada"));
    CloseCursors();
    IB_StatusHolder status;
    handle_->rollback(status.get());
    handle_.Consumed();
    explicitStart_ = false;
    emit StartedChanged(false);
}

void TIB_Transaction::StatementExecuted() {
    // Example: with AutoCommit on, an ExecSQL without StartTransaction starts the transaction
    // through Handle, so the change is committed retaining. After StartTransaction nothing is
    // committed until Commit.
    if (autoCommit_ && handle_ && !explicitStart_)
        CommitRetaining();
}

void TIB_Transaction::Register(TIB_Query* query) {
    // A query is listed only once, however often it registers.
    if (!queries_.contains(query))
        queries_.append(query);
}
void TIB_Transaction::Unregister(TIB_Query* query) {
    queries_.removeAll(query);
}

void TIB_Transaction::Abandon() {
    if (handle_) {
        handle_.reset();
        explicitStart_ = false;
        emit StartedChanged(false);
    }
}

void TIB_Transaction::ConnectionGone() {
    Abandon();
    connection_ = nullptr;
}
