#pragma once

// What an end signal (SIGINT, SIGTERM, SIGHUP) does to the program once it is connected. Before
// the merge's commit the program ends at once with 128 + the signal's number: the connection
// goes with the process and the server rolls back whatever the transaction had done, so the
// database stays as it was (the session generator aside, which no transaction controls). While
// the commit runs, and after it, the signal is held, so the program can say how the commit ended.
namespace CliInterrupt {

// Puts the handlers in place. The database client library installs its own when it attaches:
// this runs after the connection is made.
void Install();

// The commit is about to start / has ended. EndCommit returns the signal that arrived in between
// (0 when none).
void BeginCommit();
int EndCommit();

} // namespace CliInterrupt
