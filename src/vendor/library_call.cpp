#include "vendor/library_call.h"

#include <atomic>

namespace {

// Lock-free atomics: a signal handler may read them at any moment.
std::atomic<int32_t> g_library_call{static_cast<int32_t>(LibraryCall::none)};
std::atomic<uint32_t> g_library_call_started_ms{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "read from signal handlers");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "read from signal handlers");

}  // namespace

void enterLibraryCall(LibraryCall call, uint32_t started_ms) {
    g_library_call_started_ms.store(started_ms);
    g_library_call.store(static_cast<int32_t>(call));
}

void leaveLibraryCall() {
    g_library_call.store(static_cast<int32_t>(LibraryCall::none));
}

LibraryCall currentLibraryCall() {
    return static_cast<LibraryCall>(g_library_call.load());
}

uint32_t currentLibraryCallStartMs() {
    return g_library_call_started_ms.load();
}

const char* libraryCallName(LibraryCall call) {
    switch (call) {
        case LibraryCall::none:
            return "none";
        case LibraryCall::GetSDKVersion:
            return "GetSDKVersion";
        case LibraryCall::SetUnitMode:
            return "SetUnitMode";
        case LibraryCall::SetTempBoundary:
            return "SetTempBoundary";
        case LibraryCall::SetEmissivity:
            return "SetEmissivity";
        case LibraryCall::SetNewDistanceDelegate:
            return "SetNewDistanceDelegate";
        case LibraryCall::SetDistanceError:
            return "SetDistanceError";
        case LibraryCall::SetNewIRFrameDelegate:
            return "SetNewIRFrameDelegate";
        case LibraryCall::Start:
            return "Start";
        case LibraryCall::ReadTemperatureAtPoint:
            return "ReadTemperatureAtPoint";
        case LibraryCall::Stop:
            return "Stop";
    }
    return "none";
}
