// How long each call into the library may take before standard error says it has not returned.
// Start's is the run's own limit for frames to arrive: a Start that delivers them itself may
// take that long. The harness's own stages take milliseconds; their limit is a call's.
#include "library_watch.h"
#include "run_driver.h"

namespace {

constexpr uint32_t kCallLimitMs = 10000;

}  // namespace

uint32_t libraryCallLimitMs(LibraryCall call) {
    // The load runs the library's start-up code, which may look for the camera as Start does.
    return call == LibraryCall::Start || call == LibraryCall::load ? kWaitLimitMs : kCallLimitMs;
}

uint32_t runStageLimitMs() {
    return kCallLimitMs;
}

uint32_t frameStoreWaitLimitMs() {
    return 5000;
}

uint32_t teardownLimitMs() {
    return 10000;
}

uint32_t crashReportLimitMs() {
    return 60000;
}
