/*
 * Converts between Firebird message buffers and Qt values, one column or parameter at a time. The
 * IB_Column gives the positions of the value and its null indicator. Decode reads the indicator
 * first, then the value by SQL type. Encode writes the indicator and value of a TIB_Param,
 * refusing any value kind or size the column cannot take. Blob columns hold only an id; their
 * content is streamed in segments through the attachment and transaction in Blobs. All buffer
 * access goes through memcpy, so offsets need no alignment.
 */
#include "firebird/IB_Codec.h"

#include "firebird/EIB_Error.h"
#include "firebird/IB_Ref.h"
#include "firebird/IB_Status.h"
#include "firebird/IB_Values.h"
#include "firebird/TIB_Query.h"

#include <cstring>
#include <limits>

namespace {

// memcpy instead of a pointer cast avoids unaligned reads and writes and aliasing faults at
// arbitrary message offsets; bytes keep the host's order.
template <typename T> void put(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T> T get(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Both the size of the read buffer and the largest chunk handed to putSegment.
constexpr unsigned kSegment = 32768; // bytes per blob segment read or written

} // namespace

// Every SqlType except ARRAY, the two WITH TIME ZONE types and the two DECFLOATs, which are
// exactly the ones TypeName spells out for error messages.
bool IB_Codec::Supported(unsigned type) {
    switch (type) {
    case kVarying:
    case kText:
    case kDouble:
    case kFloat:
    case kLong:
    case kShort:
    case kTimestamp:
    case kBlob:
    case kTime:
    case kDate:
    case kInt64:
    case kInt128:
    case kBoolean:
        return true;
    default:
        return false;
    }
}

QString IB_Codec::TypeName(unsigned type) {
    switch (type) {
    case kArray:
        return QStringLiteral("ARRAY");
    case kTimestampTz:
        return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case kTimeTz:
        return QStringLiteral("TIME WITH TIME ZONE");
    case kDecFloat16:
        return QStringLiteral("DECFLOAT(16)");
    case kDecFloat34:
        return QStringLiteral("DECFLOAT(34)");
    default:
        // Any other code is shown by number, e.g. "tipo 999".
        return QStringLiteral("tipo %1").arg(type);
    }
}

QByteArray IB_Codec::ReadBlob(const unsigned char* at, const Blobs& blobs) {
    if (!blobs.attachment || !blobs.transaction)
        throw EIB_Error(QStringLiteral("Blob sem transação"));
    // The column slot holds the blob's id, not its content.
    ISC_QUAD id = get<ISC_QUAD>(at);
    IB_StatusHolder status;
    IB_Ref<Firebird::IBlob> blob(
        blobs.attachment->openBlob(status.get(), blobs.transaction, &id, 0, nullptr));
    QByteArray bytes;
    QByteArray segment(kSegment, Qt::Uninitialized);
    for (;;) {
        unsigned length = 0;
        const int result = blob->getSegment(status.get(), kSegment, segment.data(), &length);
        // RESULT_SEGMENT means the buffer filled before the segment ended, and the rest comes on
        // the next call, so both results append; any other result, the end of the blob included,
        // ends the loop.
        if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT)
            break;
        bytes.append(segment.constData(), static_cast<qsizetype>(length));
    }
    blob->close(status.get());
    blob.Consumed();
    return bytes;
}

void IB_Codec::WriteBlob(const QByteArray& bytes, unsigned char* at, const Blobs& blobs) {
    if (!blobs.attachment || !blobs.transaction)
        throw EIB_Error(QStringLiteral("Blob sem transação"));
    // Starts zeroed and is filled by createBlob; it is stored in the message only after close, so
    // the column names a finished blob. Empty bytes write no segment and give an empty blob.
    ISC_QUAD id{};
    IB_StatusHolder status;
    IB_Ref<Firebird::IBlob> blob(
        blobs.attachment->createBlob(status.get(), blobs.transaction, &id, 0, nullptr));
    for (qsizetype done = 0; done < bytes.size();) {
        const auto length =
            static_cast<unsigned>(std::min<qsizetype>(kSegment, bytes.size() - done));
        blob->putSegment(status.get(), length, bytes.constData() + done);
        done += length;
    }
    blob->close(status.get());
    blob.Consumed();
    put<ISC_QUAD>(at, id);
}

QVariant IB_Codec::Decode(const unsigned char* message, const IB_Column& column,
                          const Blobs& blobs) {
    // A nonzero indicator means NULL; Encode writes -1 for it. The value bytes are then not read
    // at all.
    if (get<qint16>(message + column.nullOffset) != 0)
        return QVariant();
    const unsigned type = column.type;
    const int scale = column.scale;
    const unsigned char* at = message + column.offset;
    switch (type) {
    case kShort:
    case kLong:
    case kInt64: {
        // All three widths are widened to qint64. A scale of zero gives a plain integer; any other
        // scale goes to ScaledToText as exact text, so no rounding through double happens.
        const qint64 v = type == kShort  ? get<qint16>(at)
                         : type == kLong ? get<qint32>(at)
                                         : get<qint64>(at);
        if (scale == 0)
            return QVariant::fromValue<qlonglong>(v);
        return IB_Values::ScaledToText(v, scale);
    }
    case kInt128:
        return IB_Values::Int128ToText(get<IB_Values::Int128>(at), scale);
    case kDouble:
        return get<double>(at);
    case kFloat:
        return static_cast<double>(get<float>(at));
    case kDate:
        return IB_Values::IscToDate(get<qint32>(at));
    case kTime:
        return IB_Values::IscToTime(get<quint32>(at));
    case kTimestamp:
        // A TIMESTAMP is a date word at the slot's start followed by a time word four bytes on.
        return QDateTime(IB_Values::IscToDate(get<qint32>(at)),
                         IB_Values::IscToTime(get<quint32>(at + 4)));
    case kBoolean:
        return get<quint8>(at) != 0;
    case kVarying: {
        // VARCHAR is a two-byte length followed by the bytes; the length is capped at the declared
        // length so that a bad prefix cannot read past the slot.
        const quint16 length = std::min<quint16>(get<quint16>(at), column.length);
        const auto* text = reinterpret_cast<const char*>(at + 2);
        if (column.charSet == kOctets)
            return QByteArray(text, length);
        return QString::fromLatin1(text, length);
    }
    case kText: {
        const auto* text = reinterpret_cast<const char*>(at);
        if (column.charSet == kOctets)
            return QByteArray(text, static_cast<qsizetype>(column.length));
        QString value = QString::fromLatin1(text, static_cast<qsizetype>(column.length));
        // CHAR arrives padded with blanks to its full length, so "AB  " in a CHAR(4) reads as
        // "AB"; OCTETS text keeps its padding bytes.
        while (value.endsWith(QLatin1Char(' ')))
            value.chop(1);
        return value;
    }
    case kBlob: {
        const QByteArray bytes = ReadBlob(at, blobs);
        // Sub-type 1 (text) is decoded as Latin-1; any other sub-type stays raw bytes.
        if (column.subType == 1)
            return QString::fromLatin1(bytes);
        return bytes;
    }
    default:
        // Reached only by types Supported rejects, such as ARRAY.
        throw EIB_Error(QStringLiteral("Tipo de coluna não suportado: %1").arg(TypeName(type)));
    }
}

void IB_Codec::Encode(const TIB_Param& param, const IB_Column& column, unsigned char* message,
                      const Blobs& blobs, const QString& name) {
    unsigned char* at = message + column.offset;
    // For NULL only the indicator is written; the value bytes are left as they were.
    if (param.IsNull()) {
        put<qint16>(message + column.nullOffset, -1);
        return;
    }
    put<qint16>(message + column.nullOffset, 0);
    const auto mismatch = [&] {
        return EIB_Error(QStringLiteral("Tipo de valor incompatível com o parâmetro %1").arg(name));
    };
    using K = TIB_Param::Kind;
    const K kind = param.ValueKind();
    const unsigned type = column.type;
    const int scale = column.scale;
    const unsigned size = column.length;
    switch (type) {
    case kShort:
    case kLong:
    case kInt64: {
        qint64 scaled = 0;
        if (kind == K::Integer)
            scaled = IB_Values::IntegerToScaled(param.IntValue(), scale);
        else if (kind == K::Currency)
            scaled = IB_Values::CurrencyToScaled(param.IntValue(), scale);
        else if (kind == K::String)
            scaled = IB_Values::TextToScaled(param.StringValue(), scale);
        else
            throw mismatch();
        // BIGINT takes the scaled value as is; narrower columns are range-checked first, so 40000
        // into a SMALLINT throws rather than wrapping.
        if (type == kInt64) {
            put<qint64>(at, scaled);
        } else {
            const qint64 low = type == kShort ? std::numeric_limits<qint16>::min()
                                              : std::numeric_limits<qint32>::min();
            const qint64 high = type == kShort ? std::numeric_limits<qint16>::max()
                                               : std::numeric_limits<qint32>::max();
            if (scaled < low || scaled > high)
                throw EIB_Error(QStringLiteral("Valor fora da faixa do parâmetro %1").arg(name));
            if (type == kShort)
                put<qint16>(at, static_cast<qint16>(scaled));
            else
                put<qint32>(at, static_cast<qint32>(scaled));
        }
        break;
    }
    case kInt128: {
        IB_Values::Int128 scaled = 0;
        if (kind == K::Integer)
            scaled = IB_Values::TextToInt128(QString::number(param.IntValue()), scale);
        else if (kind == K::Currency)
            scaled = IB_Values::TextToInt128(IB_Values::ScaledToText(param.IntValue(), -4), scale);
        else if (kind == K::String)
            scaled = IB_Values::TextToInt128(param.StringValue(), scale);
        else
            throw mismatch();
        put<IB_Values::Int128>(at, scaled);
        break;
    }
    case kDouble:
    case kFloat: {
        double v = 0;
        if (kind == K::Integer)
            v = static_cast<double>(param.IntValue());
        else if (kind == K::Currency)
            v = static_cast<double>(param.IntValue()) / 10000.0;
        else if (kind == K::Double)
            v = param.DoubleValue();
        else
            throw mismatch();
        if (type == kDouble)
            put<double>(at, v);
        else
            put<float>(at, static_cast<float>(v));
        break;
    }
    case kDate:
        if (kind == K::Date)
            put<qint32>(at, IB_Values::DateToIsc(param.DateValue()));
        else if (kind == K::DateTime)
            put<qint32>(at, IB_Values::DateToIsc(param.DateTimeValue().date()));
        else
            throw mismatch();
        break;
    case kTimestamp:
        if (kind == K::Date) {
            put<qint32>(at, IB_Values::DateToIsc(param.DateValue()));
            // A plain date bound to TIMESTAMP gets time word zero, which is midnight.
            put<quint32>(at + 4, 0);
        } else if (kind == K::DateTime) {
            put<qint32>(at, IB_Values::DateToIsc(param.DateTimeValue().date()));
            put<quint32>(at + 4, IB_Values::TimeToIsc(param.DateTimeValue().time()));
        } else {
            throw mismatch();
        }
        break;
    case kTime:
        // TIME takes the time part of a date-time; a plain date is refused.
        if (kind == K::DateTime)
            put<quint32>(at, IB_Values::TimeToIsc(param.DateTimeValue().time()));
        else if (kind == K::Time)
            put<quint32>(at, IB_Values::TimeToIsc(param.TimeValue()));
        else
            throw mismatch();
        break;
    case kBoolean:
        if (kind != K::Boolean)
            throw mismatch();
        put<quint8>(at, param.BoolValue() ? 1 : 0);
        break;
    case kVarying:
    case kText: {
        QByteArray bytes;
        if (kind == K::String)
            bytes = param.StringValue().toLatin1();
        else if (kind == K::Bytes)
            bytes = param.BytesValue();
        else if (kind == K::Integer)
            bytes = QByteArray::number(param.IntValue());
        else if (kind == K::Currency)
            bytes = IB_Values::ScaledToText(param.IntValue(), -4).toLatin1();
        else if (kind == K::Date)
            bytes = param.DateValue().toString(Qt::ISODate).toLatin1();
        else if (kind == K::DateTime)
            bytes = param.DateTimeValue()
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        .toLatin1();
        else
            throw mismatch();
        // toLatin1 replaces characters it cannot encode, so a round trip that differs from the
        // original reveals them and throws instead of storing substitutes.
        if (kind == K::String && QString::fromLatin1(bytes) != param.StringValue())
            throw EIB_Error(
                QStringLiteral("Texto com caracteres fora do Latin-1 no parâmetro %1").arg(name));
        // The limit is in bytes against the declared length, e.g. 12 bytes into a CHAR(10) throws.
        if (static_cast<unsigned>(bytes.size()) > size)
            throw EIB_Error(QStringLiteral("Texto longo demais para o parâmetro %1").arg(name));
        if (type == kVarying) {
            put<quint16>(at, static_cast<quint16>(bytes.size()));
            std::memcpy(at + 2, bytes.constData(), static_cast<size_t>(bytes.size()));
        } else {
            // CHAR fills the whole slot first, with blanks or with zero bytes for OCTETS, so a
            // shorter value is padded, the form Decode strips.
            std::memset(at, column.charSet == kOctets ? 0 : ' ', size);
            std::memcpy(at, bytes.constData(), static_cast<size_t>(bytes.size()));
        }
        break;
    }
    case kBlob: {
        QByteArray bytes;
        // Blob text gets the same Latin-1 round-trip check; bytes pass unchanged. WriteBlob then
        // stores the new blob's id in the slot.
        if (kind == K::String) {
            bytes = param.StringValue().toLatin1();
            if (QString::fromLatin1(bytes) != param.StringValue())
                throw EIB_Error(
                    QStringLiteral("Texto com caracteres fora do Latin-1 no parâmetro %1")
                        .arg(name));
        } else if (kind == K::Bytes) {
            bytes = param.BytesValue();
        } else {
            throw mismatch();
        }
        WriteBlob(bytes, at, blobs);
        break;
    }
    default:
        // Unlike Decode, this message names the parameter, not the type.
        throw EIB_Error(QStringLiteral("Tipo de parâmetro não suportado: %1").arg(name));
    }
}
