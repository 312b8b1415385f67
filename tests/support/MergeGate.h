#pragma once

#include <QString>
#include <chrono>
#include <functional>

class TIB_Connection;

// Holds a statement of another attachment (the merge, say) at a known point until the test lets
// it go on, so that a test gets its order of events from the database instead of the clock.
//
// Install() adds to a test database a trigger on one table and event: the first row it fires for
// records where it is (the row's TERMINAL and IDSESSAO) in generators and then waits until the
// gate is opened. Generator steps are outside transactions, so the waiting statement and the test
// see each other's steps at once. The wait is bounded: a gate never opened raises the database
// exception E_GATE_NOT_OPENED after kHoldSeconds, so a broken test fails instead of hanging and
// the statement never goes on unnoticed.
//
// Only for a test's own database: the trigger stays until the database goes.
class MergeGate {
public:
    static constexpr int kHoldSeconds = 120;

    // The trigger for the first row of `table` at `event` ("BEFORE UPDATE", "BEFORE DELETE",
    // "AFTER INSERT", ...). One gate per database.
    static void Install(TIB_Connection& connection, const QString& table, const QString& event);

    // Watches and opens the gate through this connection, which must not be the held one.
    explicit MergeGate(TIB_Connection& connection);

    // Waits until a statement is held at the gate. The wait is for something that will happen
    // once the statement reaches the gate; the bound only keeps a broken test from hanging.
    // False when nothing reached the gate within the bound, or `stillRunning` said false first.
    bool WaitHeld(std::chrono::milliseconds bound = std::chrono::seconds(90),
                  const std::function<bool()>& stillRunning = {});
    // Where the held statement waits: the row's session key.
    qint64 Terminal() const;
    qint64 Session() const;
    // How often the trigger has fired (only the first firing waits).
    qint64 Fired() const;
    // Lets the held statement go on.
    void Open();

private:
    qint64 Generator(const char* name) const;
    TIB_Connection& connection_;
};
