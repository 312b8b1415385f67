#pragma once

#include <QString>

class TIB_Transaction;

// The Firebird server's version, read once after connecting, so that a statement that needs a
// later server than 2.1 is sent only to a server that has what it names.
class ServerVersion {
public:
    int major = 2;
    int minor = 0;
    QString text; // as the server wrote it ("3.0.11"); empty when it did not say

    // Asks the server in the transaction (ENGINE_VERSION, known from 2.1 on); a server that does
    // not know it is taken as 2.0.
    static ServerVersion Read(TIB_Transaction& transaction);
    static ServerVersion Of(int major, int minor);
    // "3.0.11" or "4.0.5" as the server writes it; nothing for any other text.
    static bool Parse(const QString& text, ServerVersion* version);

    bool AtLeast(int wantedMajor, int wantedMinor) const;
    // RDB$RELATION_FIELDS.RDB$IDENTITY_TYPE, from 3.0 on.
    bool HasIdentityColumns() const { return AtLeast(3, 0); }

    static QString Statement();
};
