#include "cli/CliInterrupt.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t committing = 0;
volatile std::sig_atomic_t held = 0;

void onEndSignal(int signal) {
    if (committing) {
        held = signal;
        return;
    }
    static const char message[] =
        "vostralo-cli: interrompido; nada foi gravado no banco de dados.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(128 + signal);
}

} // namespace

namespace CliInterrupt {

void Install() {
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void BeginCommit() {
    committing = 1;
}

int EndCommit() {
    // From here on the merge is committed (or failed): the program ends by itself in a moment,
    // and says which; a signal is still held.
    return held;
}

} // namespace CliInterrupt
