/*
 * Wraps one connection for tests: the constructor binds both transactions to it and makes the
 * auto-commit one the default before connecting. That is why exec, rows and value commit or read
 * through the default transaction, while hold runs in the second one, whose change and locks last
 * until rollbackHeld.
 */
#include "support/TestSession.h"

#include "firebird/TIB_Query.h"
#include "support/TestServer.h"

TestSession::TestSession(const QString& path, const QString& password, const QString& host) {
    transaction.SetIB_Connection(&connection);
    transaction.SetAutoCommit(true);
    held.SetIB_Connection(&connection);
    connection.SetDefaultTransaction(&transaction);
    TestServer::Point(connection, path, password);
    // Set after Point, so a given host replaces the server set there.
    if (!host.isEmpty())
        connection.SetServer(host);
    connection.Connect();
}

void TestSession::exec(const QString& sql) {
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetSQL(sql);
    q.ExecSQL();
}

void TestSession::script(const QString& sql) {
    TestServer::ExecuteScript(connection, sql);
}

QStringList TestSession::rows(const QString& sql) {
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetSQL(sql);
    q.Open();
    q.FetchAll();
    QStringList out;
    for (int r = 0; r < q.FetchedRows(); ++r) {
        QStringList cells;
        for (int c = 0; c < q.FieldCount(); ++c) {
            const QVariant v = q.Value(r, c);
            // An invalid variant is written as NULL, so a null column and the text "NULL" read
            // alike.
            cells << (v.isValid() ? v.toString() : QStringLiteral("NULL"));
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QVariant TestSession::value(const QString& sql) {
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetSQL(sql);
    q.Open();
    return q.Value(0, 0);
}

void TestSession::hold(const QString& sql) {
    held.StartTransaction();
    TIB_Query q;
    q.SetIB_Connection(&connection);
    q.SetIB_Transaction(&held);
    q.SetSQL(sql);
    q.ExecSQL();
}

void TestSession::rollbackHeld() {
    held.Rollback();
}
