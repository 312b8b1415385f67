/*
 * Wraps a Firebird statement with named placeholders. SetSQL parses the text and maps each
 * placeholder to a shared TIB_Param. Prepare asks the server for the statement and reads the input
 * and output message layouts, and ExecSQL or Open encode the parameters into an input message
 * through IB_Codec. As a dataset, Open opens a server cursor and fetches only the first row;
 * FetchTo, FetchAll and the move methods fetch more on demand, decoding each row into rows_ while
 * tracking the current row and eof. The query registers with its connection, its own transaction
 * and the transaction of each cursor it opens, so they can call CloseCursor, TransactionGone or
 * ConnectionGone before they end.
 */
#include "firebird/TIB_Query.h"

#include "firebird/EIB_Error.h"
#include "firebird/IB_Status.h"
#include "firebird/IB_Values.h"
#include "firebird/TIB_Connection.h"
#include "firebird/TIB_Transaction.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Builds the error for an unknown parameter or column name without throwing it; callers throw the
// result.
EIB_Error notFound(const QString& name) {
    return EIB_Error(QStringLiteral("Campo: %1 não encontrado").arg(name));
}

} // namespace

// ---- TIB_Field -------------------------------------------------------------------------------

int TIB_Field::AsInteger() const {
    if (IsNull())
        return 0;
    bool ok = false;
    // The value is read as a 64-bit integer and then range-checked, so a value beyond 32 bits,
    // such as 3000000000, throws instead of being truncated.
    const qlonglong v = value_.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EIB_Error(QStringLiteral("Campo: %1 não é um número inteiro").arg(name_));
    return static_cast<int>(v);
}

QString TIB_Field::AsString() const {
    // NULL gives a null QString instead of the variant's own conversion.
    return IsNull() ? QString() : value_.toString();
}

// ---- TIB_Param -------------------------------------------------------------------------------

void TIB_Param::SetAsDate(const QDate& date) {
    // An invalid date turns the parameter into NULL instead of a Date.
    kind_ = date.isValid() ? Kind::Date : Kind::Null;
    date_ = date;
}
void TIB_Param::SetAsDateTime(const QDateTime& dateTime) {
    kind_ = dateTime.isValid() ? Kind::DateTime : Kind::Null;
    dateTime_ = dateTime;
}
void TIB_Param::SetAsInteger(qint64 value) {
    // Integer, Currency and Boolean all store into int_; only the kind tells them apart.
    kind_ = Kind::Integer;
    int_ = value;
}
void TIB_Param::SetAsCurrency(qint64 tenThousandths) {
    kind_ = Kind::Currency;
    int_ = tenThousandths;
}
void TIB_Param::SetAsString(const QString& value) {
    kind_ = Kind::String;
    string_ = value;
}
void TIB_Param::SetAsTime(const QTime& time) {
    kind_ = time.isValid() ? Kind::Time : Kind::Null;
    // The time is stored on a fixed day; TimeValue reads back only the time part, so the day never
    // matters.
    dateTime_ = QDateTime(QDate(2000, 1, 1), time);
}
void TIB_Param::SetAsBytes(const QByteArray& bytes) {
    kind_ = Kind::Bytes;
    bytes_ = bytes;
}
void TIB_Param::SetAsBoolean(bool value) {
    kind_ = Kind::Boolean;
    int_ = value ? 1 : 0;
}
void TIB_Param::SetAsDouble(double value) {
    kind_ = Kind::Double;
    double_ = value;
}
void TIB_Param::SetValue(const QVariant& value) {
    // Both an invalid variant and a valid one holding null clear the parameter, matching how
    // TIB_Field::IsNull reads a column.
    if (!value.isValid() || value.isNull()) {
        Clear();
        return;
    }
    // Int and LongLong both become Integer parameters; unsigned types, float and any other type
    // reach the default and throw.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        SetAsInteger(value.toLongLong());
        break;
    case QMetaType::QString:
        SetAsString(value.toString());
        break;
    case QMetaType::QByteArray:
        SetAsBytes(value.toByteArray());
        break;
    case QMetaType::Bool:
        SetAsBoolean(value.toBool());
        break;
    case QMetaType::Double:
        SetAsDouble(value.toDouble());
        break;
    case QMetaType::QDate:
        SetAsDate(value.toDate());
        break;
    case QMetaType::QTime:
        SetAsTime(value.toTime());
        break;
    case QMetaType::QDateTime:
        SetAsDateTime(value.toDateTime());
        break;
    default:
        throw EIB_Error(QStringLiteral("Tipo de valor não suportado no parâmetro %1").arg(name_));
    }
}

// ---- TIB_Query -------------------------------------------------------------------------------

TIB_Query::TIB_Query(QObject* parent) : QObject(parent) {}

TIB_Query::~TIB_Query() {
    // Unprepare can throw EIB_Error from the server; it is swallowed so that unregistering below
    // still happens and no transaction or connection keeps a pointer to this query.
    try {
        Unprepare();
    } catch (const EIB_Error&) {
    }
    if (transaction_)
        transaction_->Unregister(this);
    // Skipped when the cursor's transaction is the query's own, which was unregistered just above.
    if (cursorTransaction_ && cursorTransaction_ != transaction_)
        cursorTransaction_->Unregister(this);
    if (connection_)
        connection_->Unregister(this);
}

void TIB_Query::SetIB_Connection(TIB_Connection* connection) {
    if (connection_ == connection)
        return;
    // The prepared statement and any cursor belong to the old connection, so they are dropped
    // before switching.
    Unprepare();
    if (connection_)
        connection_->Unregister(this);
    connection_ = connection;
    if (connection_)
        connection_->Register(this);
}

void TIB_Query::SetIB_Transaction(TIB_Transaction* transaction) {
    if (transaction_ == transaction)
        return;
    // The statement was prepared with the old transaction's handle, so it is dropped before
    // switching.
    Unprepare();
    if (transaction_)
        transaction_->Unregister(this);
    transaction_ = transaction;
    if (transaction_)
        transaction_->Register(this);
}

void TIB_Query::SetSQL(const QString& sql) {
    // Setting the same text keeps the prepared statement and the parameter values.
    if (sql == sql_)
        return;
    Unprepare();
    sql_ = sql;
    parsed_ = IB_ParseSql(sql_);
    params_.clear();
    paramIndex_.clear();
    paramAt_.clear();
    // Example: "a = :X or b = :X and c = :Y" gives paramNames X, X, Y; params_ holds X and Y,
    // paramIndex_ maps X to 0 and Y to 1, and paramAt_ is 0, 0, 1.
    for (const QString& name : parsed_.paramNames) {
        auto known = paramIndex_.constFind(name);
        if (known == paramIndex_.cend()) {
            known = paramIndex_.insert(name, static_cast<int>(params_.size()));
            params_.append(TIB_Param(name));
        }
        paramAt_.append(known.value());
    }
}

TIB_Transaction* TIB_Query::EffectiveTransaction() const {
    if (transaction_)
        return transaction_;
    // Without an own transaction the connection's default is used; with no connection the result
    // is nullptr.
    return connection_ ? connection_->DefaultTransaction() : nullptr;
}

TIB_Transaction* TIB_Query::RequireTransaction() const {
    // The connection is checked first, so a query with its own transaction but no connection still
    // fails here.
    if (!connection_)
        throw EIB_Error(QStringLiteral("Comando sem conexão"));
    TIB_Transaction* t = EffectiveTransaction();
    if (!t)
        throw EIB_Error(QStringLiteral("Comando sem transação"));
    return t;
}

namespace {
// A function-local static holds the one trace callback shared by all queries; it stays empty until
// TraceStatements sets one.
std::function<void(const QString&)>& statementTrace() {
    static std::function<void(const QString&)> trace;
    return trace;
}
} // namespace

void TIB_Query::TraceStatements(std::function<void(const QString&)> trace) {
    statementTrace() = std::move(trace);
}

void TIB_Query::Prepare() {
    // Already prepared: the server is not asked again and the trace is not called.
    if (statement_)
        return;
    // The trace sees the text before any check, so it is called even when preparing then fails.
    if (statementTrace())
        statementTrace()(parsed_.serverSql);
    TIB_Transaction* transaction = RequireTransaction();
    Firebird::IAttachment* attachment = connection_->Attachment();
    // toLatin1 turns characters outside Latin-1 into '?'.
    const QByteArray text = parsed_.serverSql.toLatin1();
    IB_StatusHolder status;
    // The statement stays in a local ref until every check below passes, so a throw releases it
    // and leaves statement_ empty.
    IB_Ref<Firebird::IStatement> statement(
        attachment->prepare(status.get(), transaction->Handle(), static_cast<unsigned>(text.size()),
                            text.constData(), static_cast<unsigned>(connection_->SQLDialect()),
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    IB_Ref<Firebird::IMessageMetadata> in(statement->getInputMetadata(status.get()));
    IB_Ref<Firebird::IMessageMetadata> out(statement->getOutputMetadata(status.get()));
    const unsigned inCount = in->getCount(status.get());
    // The server counts every placeholder occurrence, so the check uses paramNames, which repeats
    // a reused name, not params_: with :X twice and :Y once both sides are 3.
    if (inCount != static_cast<unsigned>(parsed_.paramNames.size()))
        throw EIB_Error(QStringLiteral("O comando tem %1 parâmetros, o servidor espera %2")
                            .arg(parsed_.paramNames.size())
                            .arg(inCount));
    Layout inLayout = ReadLayout(in.get());
    Layout outLayout = ReadLayout(out.get());
    QStringList columns;
    const unsigned outCount = out->getCount(status.get());
    for (unsigned i = 0; i < outCount; ++i) {
        const char* alias = out->getAlias(status.get(), i);
        // Aliases are trimmed and upper-cased so FieldIndex, which upper-cases its argument,
        // matches them regardless of case; with duplicate aliases the first one wins.
        columns << QString::fromLatin1(alias).trimmed().toUpper();
    }
    // Members change only after every server call and layout read has succeeded, so a failed
    // Prepare leaves the query unprepared.
    columns_ = columns;
    inLayout_ = std::move(inLayout);
    outLayout_ = std::move(outLayout);
    statement_ = std::move(statement);
    inMeta_ = std::move(in);
    outMeta_ = std::move(out);
    if (connection_)
        connection_->Register(this);
}

void TIB_Query::Unprepare() {
    // Close runs even when nothing is prepared, so the dataset is always shut afterwards.
    Close();
    if (!statement_)
        return;
    inMeta_.reset();
    outMeta_.reset();
    // The move empties statement_ before free is called, so the query counts as unprepared even
    // when free throws.
    IB_Ref<Firebird::IStatement> statement = std::move(statement_);
    columns_.clear();
    inLayout_ = {};
    outLayout_ = {};
    IB_StatusHolder status;
    statement->free(status.get()); // on failure the holder releases it
    // Reached only when free returns without throwing.
    statement.Consumed();
}

QStringList TIB_Query::ParamNames() const {
    // Each distinct name once, in the order it first appears in the text.
    QStringList names;
    for (const TIB_Param& p : params_)
        names << p.ParamName();
    return names;
}

TIB_Param& TIB_Query::ParamByName(const QString& name) {
    // Preparing first means a lookup needs a connection and a transaction, and it raises any
    // server error in the text.
    Prepare();
    // The name is upper-cased for the lookup, so it matches only names that paramIndex_ holds in
    // upper case.
    const auto found = paramIndex_.constFind(name.toUpper());
    if (found == paramIndex_.cend())
        throw notFound(name);
    return params_[found.value()];
}

void TIB_Query::EndUpdate() {
    // Nested batches emit once: Begin, Begin, End (depth 1, nothing), End (depth 0,
    // ParamsChanged). An EndUpdate at depth 0 does nothing.
    if (updateDepth_ > 0 && --updateDepth_ == 0)
        emit ParamsChanged();
}

TIB_Query::Layout TIB_Query::ReadLayout(Firebird::IMessageMetadata* metadata) {
    IB_StatusHolder status;
    Layout layout;
    layout.length = metadata->getMessageLength(status.get());
    const unsigned count = metadata->getCount(status.get());
    layout.columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Column column;
        // The lowest bit of a Firebird type code is the nullable flag; clearing it gives nullable
        // and non-nullable columns the same type.
        column.type = metadata->getType(status.get(), i) & ~1u;
        // Unsupported types are refused when preparing, before any row is decoded.
        if (!IB_Codec::Supported(column.type))
            throw EIB_Error(QStringLiteral("Tipo de coluna não suportado: %1")
                                .arg(IB_Codec::TypeName(column.type)));
        column.subType = metadata->getSubType(status.get(), i);
        column.charSet = metadata->getCharSet(status.get(), i);
        column.scale = metadata->getScale(status.get(), i);
        column.length = metadata->getLength(status.get(), i);
        column.offset = metadata->getOffset(status.get(), i);
        column.nullOffset = metadata->getNullOffset(status.get(), i);
        layout.columns.push_back(column);
    }
    return layout;
}

TIB_Query::MessageBuffer TIB_Query::NewMessage(unsigned length) {
    // Rounds up to whole 8-byte words plus one: a length of 20 gives 27 / 8 = 3, plus 1, so 4
    // words or 32 bytes. A length of 0 still gets one word.
    return MessageBuffer((length + 7) / 8 + 1, 0);
}

unsigned char* TIB_Query::Bytes(MessageBuffer& buffer) {
    // The quint64 storage provides 8-byte alignment; the message is addressed as bytes through
    // this pointer.
    return reinterpret_cast<unsigned char*>(buffer.data());
}

TIB_Query::MessageBuffer TIB_Query::BuildInputMessage(TIB_Transaction* transaction) {
    MessageBuffer message = NewMessage(inLayout_.length);
    unsigned char* buffer = Bytes(message);
    // Handle starts the transaction when it is not started yet; blob parameters are written
    // through this attachment and transaction.
    const IB_Codec::Blobs blobs{connection_->Attachment(), transaction->Handle()};
    for (std::size_t i = 0; i < inLayout_.columns.size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        // Input column i takes the parameter that the i-th placeholder maps to, so a name used
        // twice is encoded twice from one TIB_Param.
        IB_Codec::Encode(params_[paramAt_[at]], inLayout_.columns[i], buffer, blobs,
                         parsed_.paramNames[at]);
    }
    return message;
}

void TIB_Query::ExecSQL() {
    // An open dataset is closed first, so running the statement never leaves an earlier cursor
    // open.
    Close();
    // The transaction is resolved before Prepare, so a missing connection or transaction is
    // reported without contacting the server.
    TIB_Transaction* transaction = RequireTransaction();
    Prepare();
    MessageBuffer message = BuildInputMessage(transaction);
    IB_StatusHolder status;
    // A statement that returns values (a singleton select, a procedure) gets somewhere to put
    // them; nothing is read back.
    const bool hasOutput = !outLayout_.columns.empty();
    MessageBuffer out = NewMessage(outLayout_.length);
    statement_->execute(status.get(), transaction->Handle(), inMeta_.get(), Bytes(message),
                        hasOutput ? outMeta_.get() : nullptr, hasOutput ? Bytes(out) : nullptr);
    // Lets an AutoCommit transaction that started implicitly commit retaining after the statement.
    transaction->StatementExecuted();
}

// ---- dataset ---------------------------------------------------------------------------------

void TIB_Query::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void TIB_Query::Open() {
    // Opening an open dataset does nothing; Close first to run it again with new parameters.
    if (active_)
        return;
    TIB_Transaction* transaction = RequireTransaction();
    Prepare();
    MessageBuffer message = BuildInputMessage(transaction);
    IB_StatusHolder status;
    // With flags 0 the cursor is forward-only, so Prior only walks rows already held in rows_.
    cursor_.reset(statement_->openCursor(status.get(), transaction->Handle(), inMeta_.get(),
                                         Bytes(message), outMeta_.get(), 0));
    // The transaction of an earlier cursor forgets the statement, unless it is still its own.
    if (cursorTransaction_ && cursorTransaction_ != transaction &&
        cursorTransaction_ != transaction_)
        cursorTransaction_->Unregister(this);
    cursorTransaction_ = transaction;
    // Registering lets this transaction close the cursor before it commits or rolls back.
    transaction->Register(this);
    rowBuffer_ = NewMessage(outLayout_.length);
    // allFetched_ must be false before the first FetchOne, which otherwise returns at once.
    rows_.clear();
    allFetched_ = false;
    eof_ = false;
    current_ = -1;
    serverFetches_ = 0;
    active_ = true;
    try {
        FetchOne(); // the first row is fetched and made current
    } catch (...) {
        // active_ is already true, so Close closes the cursor and resets the state before the
        // error propagates.
        Close();
        throw;
    }
    // An empty result leaves no current row and Eof true.
    current_ = rows_.isEmpty() ? -1 : 0;
    eof_ = rows_.isEmpty();
    emit ActiveChanged(true);
    emit RowsFetched();
    emit RowChanged();
}

void TIB_Query::CloseCursor() {
    if (!cursor_)
        return;
    IB_Ref<Firebird::IResultSet> cursor = std::move(cursor_);
    // Only the server cursor ends: active_ stays true, so fetched rows remain readable and moves
    // beyond them find no more.
    allFetched_ = true; // what has been fetched stays; nothing more can come
    IB_StatusHolder status;
    try {
        cursor->close(status.get());
        cursor.Consumed();
    } catch (const EIB_Error&) {
        // the holder releases it
    }
}

void TIB_Query::Close() {
    // The cursor is closed before the active check, so Close always leaves no server cursor.
    CloseCursor();
    if (!active_)
        return;
    active_ = false;
    rows_.clear();
    current_ = -1;
    eof_ = false;
    // allFetched_ stays true while closed, so FetchOne does nothing until the next Open.
    allFetched_ = true;
    emit ActiveChanged(false);
    emit RowsFetched();
    emit RowChanged();
}

void TIB_Query::TransactionGone(TIB_Transaction* transaction) {
    // Only the transaction holding the cursor matters here; the query's own transaction pointer is
    // left as it is.
    if (cursorTransaction_ == transaction) {
        CloseCursor();
        cursorTransaction_ = nullptr;
    }
}

void TIB_Query::ConnectionGone() {
    // The attachment is gone: whatever the server held for us went with it.
    cursor_.reset();
    inMeta_.reset();
    outMeta_.reset();
    statement_.reset();
    connection_ = nullptr;
    Close();
}

bool TIB_Query::FetchOne() {
    // After the end, after CloseCursor, or while closed, nothing is fetched.
    if (allFetched_ || !cursor_)
        return false;
    IB_StatusHolder status;
    unsigned char* buffer = Bytes(rowBuffer_);
    // The row buffer is overwritten by every fetch: the values are copied out at once.
    const int result = cursor_->fetchNext(status.get(), buffer);
    // Any result other than a row, including the end of the result, stops fetching for good.
    if (result != Firebird::IStatus::RESULT_OK) {
        allFetched_ = true;
        return false;
    }
    ++serverFetches_;
    // Once the connection or the cursor's transaction is gone, blobs are decoded with null
    // handles.
    const IB_Codec::Blobs blobs{connection_ ? connection_->Attachment() : nullptr,
                                cursorTransaction_ ? cursorTransaction_->Handle() : nullptr};
    QVector<QVariant> row;
    row.reserve(static_cast<qsizetype>(outLayout_.columns.size()));
    for (const Column& column : outLayout_.columns)
        row.append(IB_Codec::Decode(buffer, column, blobs));
    rows_.append(std::move(row));
    return true;
}

bool TIB_Query::FetchTo(int row) {
    if (row < 0)
        return false;
    bool fetched = false;
    // Example: with 3 rows held, FetchTo(5) fetches until 6 rows are held or the server runs out,
    // and RowsFetched is emitted once at most.
    while (rows_.size() <= row && FetchOne())
        fetched = true;
    if (fetched)
        emit RowsFetched();
    // A negative row, or one beyond what the server had, gives false.
    return row < rows_.size();
}

void TIB_Query::DropFetched() {
    // The server cursor is untouched, so the next fetch appends the following server row at index
    // 0, while serverFetches_ keeps counting.
    rows_.clear();
    current_ = -1;
    eof_ = false;
}

void TIB_Query::FetchAll() {
    bool fetched = false;
    while (FetchOne())
        fetched = true;
    if (fetched)
        emit RowsFetched();
}

int TIB_Query::FieldIndex(const QString& name) const {
    // indexOf gives -1 for an unknown name; before Prepare columns_ is empty, so every name is
    // unknown.
    return static_cast<int>(columns_.indexOf(name.toUpper()));
}

TIB_Field TIB_Query::FieldByName(const QString& name) {
    // Preparing fills columns_, so a name can be checked without an open dataset; with no current
    // row the field is NULL.
    Prepare();
    const int index = FieldIndex(name);
    if (index < 0)
        throw notFound(name);
    return TIB_Field(columns_[index], HasCurrentRow() ? rows_[current_][index] : QVariant());
}

QVariant TIB_Query::Value(int row, int column) const {
    // An out-of-range row or column gives an invalid QVariant, which TIB_Field reads as NULL.
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size())
        return QVariant();
    return rows_[row][column];
}

void TIB_Query::SetCurrent(int row) {
    // RowChanged is emitted only when the row really changes.
    if (row == current_)
        return;
    current_ = row;
    emit RowChanged();
}

void TIB_Query::First() {
    if (!active_)
        return;
    // After DropFetched, row 0 is the next server row, not the first row of the result.
    eof_ = !FetchTo(0);
    SetCurrent(eof_ ? -1 : 0);
}

void TIB_Query::Last() {
    if (!active_)
        return;
    FetchAll();
    eof_ = rows_.isEmpty();
    // An empty result gives 0 - 1 = -1, so there is no current row.
    SetCurrent(static_cast<int>(rows_.size()) - 1);
}

bool TIB_Query::Next() {
    if (!active_)
        return false;
    // From -1 the next row is 0; at the end current_ stays on the last row and only eof_ becomes
    // true.
    if (FetchTo(current_ + 1)) {
        eof_ = false;
        SetCurrent(current_ + 1);
        return true;
    }
    eof_ = true;
    return false;
}

bool TIB_Query::Prior() {
    // Prior never reaches -1: from row 0 it returns false and stays there.
    if (!active_ || current_ <= 0)
        return false;
    eof_ = false;
    SetCurrent(current_ - 1);
    return true;
}

void TIB_Query::BeforeFirst() {
    if (!active_)
        return;
    eof_ = false;
    SetCurrent(-1);
}

void TIB_Query::MoveTo(int row) {
    if (!active_)
        return;
    // A negative row moves to the first row, not before it.
    if (row < 0) {
        First();
        return;
    }
    FetchTo(row);
    const int last = static_cast<int>(rows_.size()) - 1;
    eof_ = rows_.isEmpty();
    // Example: with 10 rows and the server exhausted, MoveTo(15) lands on row 9; eof_ is true only
    // for an empty result, not after clamping.
    SetCurrent(row > last ? last : row);
}
