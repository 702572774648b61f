// Short limits for the library calls, so that the end-to-end cases of a call that never returns
// take seconds: linked into thermal_sdk_harness_short_limits in place of src/call_limits.cpp.
// A case whose Start does long work on purpose (2^31 frame calls) sets Start's limit itself, in
// whole seconds, so that a slow or busy machine never races the watchdog.
#include <cstdlib>

#include "library_watch.h"

uint32_t libraryCallLimitMs(LibraryCall call) {
    if (call == LibraryCall::Start) {
        const char* seconds = std::getenv("THERMAL_TEST_START_LIMIT_S");
        return seconds != nullptr ? static_cast<uint32_t>(std::strtoul(seconds, nullptr, 10)) * 1000
                                  : 2000;
    }
    return 1000;
}

uint32_t runStageLimitMs() {
    return 2000;
}

uint32_t frameStoreWaitLimitMs() {
    return 1000;
}

uint32_t teardownLimitMs() {
    // As long as the real one: every run's healthy exit is watched, and a sanitizer's own work at
    // exit on a busy machine may take seconds.
    return 10000;
}

uint32_t crashReportLimitMs() {
    // Far past the 3 s a second crashing thread waits before it ends the process itself.
    return 20000;
}
