/*
 * Reads the Firebird engine version through a context variable and parses its first two numbers.
 * Parse requires a major and a minor of one to three digits each. Read swallows the server's error
 * and ignores a failed parse, and in both cases it returns the default-constructed value.
 */
#include "merge/ServerVersion.h"

#include "firebird/EIB_Error.h"
#include "firebird/TIB_Query.h"
#include "firebird/TIB_Transaction.h"

#include <QRegularExpression>

QString ServerVersion::Statement() {
    return QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
}

ServerVersion ServerVersion::Of(int major, int minor) {
    ServerVersion v;
    v.major = major;
    v.minor = minor;
    return v;
}

bool ServerVersion::Parse(const QString& text, ServerVersion* version) {
    // Accepts "4.0.2" and "4.0" as 4 and 0. Rejects "4.0x" and "V4.0" because the match is
    // anchored and must end at a dot or at the end of the text.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})(\\.|$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    *version = Of(m.captured(1).toInt(), m.captured(2).toInt());
    version->text = text.trimmed();
    return true;
}

ServerVersion ServerVersion::Read(TIB_Transaction& transaction) {
    ServerVersion version; // 2.0: the context variable came with 2.1
    TIB_Query query;
    query.SetIB_Connection(transaction.IB_Connection());
    query.SetIB_Transaction(&transaction);
    query.SetSQL(Statement());
    try {
        query.Open();
        query.FetchAll();
        // The return value is ignored, so text that does not parse leaves version at its default.
        Parse(query.Value(0, 0).toString(), &version);
        query.Close();
    } catch (const EIB_Error&) {
        // A server before 2.1 refuses the name; the transaction stays usable.
    }
    return version;
}

bool ServerVersion::AtLeast(int wantedMajor, int wantedMinor) const {
    // A greater major wins regardless of minor, so 3.0 is at least 2.5.
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}
