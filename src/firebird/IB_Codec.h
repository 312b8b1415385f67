#pragma once

#include <QString>
#include <QVariant>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird
class TIB_Param;

// Where one value lies in a message, and its SQL type as the metadata describes it.
struct IB_Column {
    unsigned type = 0; // without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// The one place where the layer turns the server's values into the program's and back: for
// each SQL type, one decoder (reading a row) and one encoder (binding a parameter).
//
// What a value reads as, and what binds to it:
//   SMALLINT, INTEGER, BIGINT   qlonglong; with a scale, the exact text ("12.34"), which binds
//                               back, as do integers and currency amounts
//   INT128 (and NUMERIC/DECIMAL of 19 to 38 digits)   the exact text, at every scale
//   DOUBLE PRECISION, FLOAT     double
//   DATE, TIME, TIMESTAMP       QDate, QTime, QDateTime
//   BOOLEAN                     bool
//   CHAR, VARCHAR               QString (Latin-1, the connection's character set; CHAR without
//                               its trailing blanks); in CHARACTER SET OCTETS, QByteArray
//   BLOB SUB_TYPE TEXT          QString; other blobs QByteArray (read and written whole)
// DECFLOAT and the types WITH TIME ZONE reach this layer as text: the connection asks a
// Firebird 4 server to describe them so (TIB_Connection), as the 3.0 client cannot take them.
// Any other type is refused when the statement is prepared, never read as NULL.
class IB_Codec {
public:
    // The server's SQL types (without the nullable bit).
    enum SqlType : unsigned {
        kVarying = 448,
        kText = 452,
        kDouble = 480,
        kFloat = 482,
        kLong = 496,
        kShort = 500,
        kTimestamp = 510,
        kBlob = 520,
        kArray = 540,
        kTime = 560,
        kDate = 570,
        kInt64 = 580,
        kTimestampTz = 32754,
        kTimeTz = 32756,
        kDecFloat16 = 32760,
        kDecFloat34 = 32762,
        kInt128 = 32752,
        kBoolean = 32764,
    };
    static constexpr unsigned kOctets = 1; // the character set of binary text

    // What blobs are read and written through; either may be null where no blob is met.
    struct Blobs {
        Firebird::IAttachment* attachment = nullptr;
        Firebird::ITransaction* transaction = nullptr;
    };

    // Whether the layer reads and binds the type.
    static bool Supported(unsigned type);
    static QString TypeName(unsigned type);

    // The value of the column in the message; a NULL reads as an invalid QVariant.
    static QVariant Decode(const unsigned char* message, const IB_Column& column,
                           const Blobs& blobs);
    // Writes the parameter's value (or NULL) into the message. A value that the column cannot
    // take exactly throws EIB_Error naming the parameter.
    static void Encode(const TIB_Param& param, const IB_Column& column, unsigned char* message,
                       const Blobs& blobs, const QString& name);

private:
    static QByteArray ReadBlob(const unsigned char* at, const Blobs& blobs);
    static void WriteBlob(const QByteArray& bytes, unsigned char* at, const Blobs& blobs);
};
