// A module loaded with dlopen whose thread-local block the C library allocates on each thread's
// first access (dynamic TLS), as it does for the Firebird client library and Qt's plugins.
#include <cstdint>

namespace {
// One small variable alone in the module's TLS block, so that its address is the block's start.
thread_local std::uintptr_t cells[5];
} // namespace

// The calling thread's block of this module, allocated on the thread's first call.
extern "C" __attribute__((visibility("default"))) void* vostralo_tls_block() {
    cells[0] = 1;
    return &cells;
}
