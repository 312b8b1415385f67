#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "merge/ServerVersion.h"

// What the program does on each Firebird release a shop may run, and how that is known: tried
// by the test suite on a real server, or only read from the server's documentation. The same
// for the window and every subcommand: all send only statements a 2.1 server takes, and ask a
// server from 4.0 on to describe its newer types as text.
class ServerSupport {
public:
    enum class Basis {
        Tested,     // the test suite runs the window and every subcommand on such a server
        Documented, // read from the server's documentation; no such server was tried
        Newer,      // a release newer than any known here: expected to work, never tried
        Older,      // before 2.1: the statements need what 2.1 brought
    };
    struct Release {
        int major;
        int minor;
        Basis basis;
        QString note; // what differs on that release, for the user
    };

    // The releases known, oldest first.
    static const QList<Release>& Releases();
    // The commands, as the user names them.
    static QStringList Commands();
    // The release a server belongs to: the newest known one of its major version not newer than
    // it; Newer past the newest major, Older before 2.1.
    static Release For(const ServerVersion& version);
    // "testado", "pela documentação do servidor (não testado)", ...
    static QString BasisText(Basis basis);
};
