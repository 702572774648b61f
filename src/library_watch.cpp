#include "library_watch.h"

#include "capture/frame_intake.h"
#include "console.h"
#include "diagnosis/crash_report.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "results/run_outcome.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

// The call already reported overdue, so that each is reported once. The watchdog's own.
LibraryCall g_overdue_call = LibraryCall::none;

void watchLibraryCalls() {
    for (;;) {
        platformSleepMs(kWatchPollMs);
        LibraryCall call = LibraryCall::none;
        uint32_t started_ms = 0;
        if (lookAtLibraryCall(&call, &started_ms) == CallWatch::given_up) {
            endStuckRun();
        }
    }
}

}  // namespace

void watchLibrary() {
    platformOnProcessExit(reportLibraryExit);
    if (!platformStartThread(watchLibraryCalls)) {
        consolePrintError(
            "could not start the watchdog: a library call that never returns "
            "will hang the run\n");
    }
}

CallWatch lookAtLibraryCall(LibraryCall* call, uint32_t* started_ms) {
    *call = currentLibraryCall();
    // A crash report under way ends the process itself, however long its dump takes.
    if (*call == LibraryCall::none || crashBeingReported()) {
        return CallWatch::calm;
    }
    *started_ms = currentLibraryCallStartMs();
    // Read after the call's start: a later call's start only makes the time shorter.
    uint32_t elapsed_ms = static_cast<uint32_t>(platformTickMs() - *started_ms);
    if (elapsed_ms > 0x80000000u) {
        elapsed_ms = 0;  // a start read from a call that began after the call was read
    }
    const uint32_t limit_ms = libraryCallLimitMs(*call);
    if (elapsed_ms < limit_ms) {
        return CallWatch::calm;
    }
    const char* name = libraryCallName(*call);
    const int received = static_cast<int>(g_frame_count.load());
    const uint32_t give_up_ms = limit_ms * (kGraceLimits + 1);
    if (elapsed_ms >= give_up_ms) {
        if (!takeOverLibraryCall(*call)) {
            return CallWatch::calm;  // it returned just now
        }
        consolePrintError(
            "%s() has still not returned after %u s, with %d frames received: the run ends "
            "here, with status %d\n",
            name, static_cast<unsigned>(give_up_ms / kMillisecondsPerSecond), received,
            kLibraryCallStuckStatus);
        return CallWatch::given_up;
    }
    if (g_overdue_call != *call) {
        g_overdue_call = *call;
        consolePrintError("%s() has not returned after %u s; %d frames received so far\n", name,
                          static_cast<unsigned>(limit_ms / kMillisecondsPerSecond), received);
    }
    return CallWatch::overdue;
}

void endStuckRun() {
    // The main thread is parked in the call for good: what the run still owes comes from here.
    deliverWhatIsOwed(platformTickMs());
    platformEndProcessNow(kLibraryCallStuckStatus);
}

void reportLibraryExit(int status, bool status_known) {
    if (runFinished()) {
        return;
    }
    const LibraryCall call = currentLibraryCall();
    const bool in_call = call != LibraryCall::none;
    const char* when = in_call ? "during " : "before the run finished";
    const char* what = in_call ? libraryCallName(call) : "";
    if (status_known) {
        consolePrintError("the library ended the process with status %d %s%s\n", status, when,
                          what);
    } else {
        consolePrintError(
            "the library ended the process %s%s (its exit status cannot be seen from here)\n", when,
            what);
    }
}

void resetLibraryWatch() {
    g_overdue_call = LibraryCall::none;
}
