#include "guardian_clock.h"

#include "library_watch.h"
#include "platform/worker_process.h"
#include "run_driver.h"
#include "vendor/library_call.h"

namespace {

// A call or stage given up by the worker's watchdog: its limit, then the grace.
uint32_t givenUpAfterMs(uint32_t limit_ms) {
    return limit_ms * (kGraceLimits + 1);
}

}  // namespace

uint32_t workerEndingLimitMs() {
    const uint32_t stuck_ending_ms = givenUpAfterMs(runStageLimitMs()) + frameStoreWaitLimitMs();
    return stuck_ending_ms > crashReportLimitMs() ? stuck_ending_ms : crashReportLimitMs();
}

uint32_t guardianStepLimitMs(int32_t call, int32_t stage, bool stopped) {
    const LibraryCall known_call = libraryCallRecorded(call);
    uint32_t limit_ms = givenUpAfterMs(runStageLimitMs());
    if (known_call != LibraryCall::none) {
        limit_ms = givenUpAfterMs(libraryCallLimitMs(known_call));
    } else if (stage == static_cast<int32_t>(RunStage::waiting)) {
        limit_ms = kWaitLimitMs;  // the wait ends by the worker's own clock
    }
    return stopped ? limit_ms : limit_ms + workerEndingLimitMs();
}

uint32_t guardianRunLimitMs() {
    constexpr bool kOwnLimitsOnly = true;
    // The watchdog's start-up, before the load.
    uint32_t total_ms = runStageLimitMs();
    for (int32_t call = static_cast<int32_t>(LibraryCall::none) + 1;
         call <= static_cast<int32_t>(LibraryCall::load); ++call) {
        total_ms += guardianStepLimitMs(call, static_cast<int32_t>(RunStage::none), kOwnLimitsOnly);
    }
    // The code between the calls, then each stage of the harness's own.
    for (int32_t stage = static_cast<int32_t>(RunStage::none);
         stage <= static_cast<int32_t>(RunStage::finishing); ++stage) {
        total_ms +=
            guardianStepLimitMs(static_cast<int32_t>(LibraryCall::none), stage, kOwnLimitsOnly);
    }
    return total_ms + teardownLimitMs() + platformTeardownMarginMs() + workerEndingLimitMs();
}
