#include "vendor/library_call.h"

#include <atomic>
#include <cstdio>

#include "capture/run_record.h"
#include "crash/crash_report.h"
#include "platform/clock.h"
#include "platform/library_loader.h"
#include "vendor/handler_keeping.h"

namespace {

// The call in progress and its start are in the run's record (capture/run_record.h), the
// guardian's to read too: lock-free atomics, which a signal handler may read at any moment.

// Set on the call in progress, beside the call, once the watchdog has taken the run over from it.
constexpr int32_t kTakenOver = 0x10000;
constexpr uint32_t kTakenOverWaitMs = 1000;

// In the order of LibraryCall.
#define THERMAL_CALL_NAME(name, required, without) #name,
const char* const kCallNames[] = {"none", THERMAL_SDK_EXPORTS(THERMAL_CALL_NAME)};
#undef THERMAL_CALL_NAME
constexpr int32_t kCallCount = static_cast<int32_t>(sizeof kCallNames / sizeof kCallNames[0]);

// The load's name, with the path, made before the load; room for any path the system allows.
char g_load_name[8192] = "the library's start-up code";

}  // namespace

void enterLibraryCall(LibraryCall call, uint32_t started_ms) {
    g_run_record->library_call_started_ms.store(started_ms);
    int32_t current = g_run_record->library_call.load();
    do {
        if ((current & kTakenOver) != 0 || crashBeingReported()) {
            parkForGood();
        }
    } while (
        !g_run_record->library_call.compare_exchange_weak(current, static_cast<int32_t>(call)));
}

void enterLibraryLoad(const char* path, uint32_t started_ms) {
    std::snprintf(g_load_name, sizeof g_load_name, "the library's start-up code (%s) in %s",
                  platformLibraryStartUpCode(), path);
    enterLibraryCall(LibraryCall::load, started_ms);
}

void leaveLibraryCall() {
    // Only this thread clears the call and only the watchdog sets kTakenOver: one exchange
    // decides which of the two came first.
    int32_t call = g_run_record->library_call.load();
    if ((call & kTakenOver) == 0 && g_run_record->library_call.compare_exchange_strong(
                                        call, static_cast<int32_t>(LibraryCall::none))) {
        // What the call may have changed of the harness's handlers, taken back. The load's
        // changes are taken back once the library's modules are known (bindThermalSdk), so that a
        // handler of the library's is named by its module.
        if (call != static_cast<int32_t>(LibraryCall::load)) {
            keepHarnessHandlers(true);
        }
        return;
    }
    parkForGood();
}

void takeOverMainThread() {
    int32_t current = g_run_record->library_call.load();
    while ((current & kTakenOver) == 0 &&
           !g_run_record->library_call.compare_exchange_weak(current, current | kTakenOver)) {
    }
}

// A crash being reported ends the process: the main thread goes no further meanwhile (a report
// and its minidump can outlast the wait for frames), so that it calls the library no more and
// prints nothing the crash's ending does not.
void parkIfTakenOver() {
    if ((g_run_record->library_call.load() & kTakenOver) != 0 || crashBeingReported()) {
        parkForGood();
    }
}

void parkForGood() {
    for (;;) {
        platformSleepMs(kTakenOverWaitMs);
    }
}

void resetLibraryCall() {
    g_run_record->library_call.store(static_cast<int32_t>(LibraryCall::none));
    g_run_record->library_call_started_ms.store(0);
}

bool takeOverLibraryCall(LibraryCall call) {
    int32_t expected = static_cast<int32_t>(call);
    return call != LibraryCall::none &&
           g_run_record->library_call.compare_exchange_strong(expected, expected | kTakenOver);
}

LibraryCall currentLibraryCall() {
    return static_cast<LibraryCall>(g_run_record->library_call.load() & ~kTakenOver);
}

bool isLibraryCallRecordValue(int32_t value) {
    const int32_t call = value & ~kTakenOver;
    return call >= 0 && call <= static_cast<int32_t>(LibraryCall::load);
}

LibraryCall libraryCallRecorded(int32_t recorded) {
    return isLibraryCallRecordValue(recorded) ? static_cast<LibraryCall>(recorded & ~kTakenOver)
                                              : LibraryCall::none;
}

uint32_t currentLibraryCallStartMs() {
    return g_run_record->library_call_started_ms.load();
}

const char* libraryCallName(LibraryCall call) {
    if (call == LibraryCall::load) {
        return g_load_name;
    }
    const int32_t index = static_cast<int32_t>(call);
    return index >= 0 && index < kCallCount ? kCallNames[index] : kCallNames[0];
}

const char* libraryCallParentheses(LibraryCall call) {
    return call == LibraryCall::load ? "" : "()";
}

const char* currentLibraryCallName() {
    const LibraryCall call = currentLibraryCall();
    return call == LibraryCall::none ? nullptr : libraryCallName(call);
}
