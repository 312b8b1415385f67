#pragma once

#include <QString>

class EIB_Error;

// Why one connection attempt failed, read from the database layer's exception, for the people
// who look into a failed start (the command line says it; the window keeps its one message).
class ConnectionFailure {
public:
    enum class Kind {
        ClientLibraryMissing, // the Firebird client library could not be loaded
        PathRefused,          // the database path names a server in front: refused before contact
        ServerNotReached,     // no server answered at that host and port (or the name is unknown)
        PasswordRefused,      // the server refused the user name and password
        DatabaseRefused,      // the server could not open the database file at that path
        Other,                // anything else the server or the layer reported
    };

    static Kind Classify(const EIB_Error& error);

    ConnectionFailure(Kind kind, const QString& password, const QString& message)
        : kind_(kind), password_(password), message_(message) {}

    Kind GetKind() const { return kind_; }
    // The password of the attempt (the program's own, fixed; not secret).
    const QString& Password() const { return password_; }
    // The layer's message, as the window would show it.
    const QString& Message() const { return message_; }
    // One Portuguese sentence that says what failed and what to look at.
    QString Reason() const;

private:
    Kind kind_;
    QString password_;
    QString message_;
};
