#include "run_driver.h"

#include "capture/frame_intake.h"
#include "console.h"
#include "crash/crash_report.h"
#include "library_watch.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/crash.h"
#include "platform/process.h"
#include "results/frame_timing.h"
#include "results/probe_report.h"
#include "results/run_outcome.h"
#include "vendor/binding.h"
#include "vendor/library_call.h"

namespace {

constexpr int32_t kUnitMode = 0;
constexpr double kBoundaryLow = 30.0;
constexpr double kBoundaryHigh = 44.0;
constexpr double kBoundaryReference = 37.0;
constexpr double kEmissivity = 0.98;
// What the version line shows when the library has no version export.
constexpr int32_t kNoVersion = -1;
// Start is required: bound whenever the run gets this far, so this is never shown.
constexpr uint8_t kNotStarted = 0;

void enterLoad(const char* path) {
    enterLibraryLoad(path, platformTickMs());
    platformReportFaultsInLoad(true);
}

void leaveLoad() {
    platformReportFaultsInLoad(false);
    leaveLibraryCall();
}

}  // namespace

uint32_t waitForFrames() {
    const uint32_t t0 = platformTickMs();
    noteWaitBegan(t0);
    for (;;) {
        parkIfTakenOver();
        if (g_frame_count.load() >= kFrameTarget) {
            break;
        }
        // Unsigned 32-bit difference: right across a wrap of the tick counter.
        if (static_cast<uint32_t>(platformTickMs() - t0) >= kWaitLimitMs) {
            break;
        }
        platformSleepMs(kPollIntervalMs);
    }
    return t0;
}

int runHarness() {
    platformPrepareProcess();
    platformKeepConsoleStreams();
    // What support asks for first; on standard error, which leaves standard output as it is.
    consolePrintError("%s %s\n", THERMAL_HARNESS_NAME, THERMAL_HARNESS_VERSION);
    reportCrashes(boundLibraryMap(), currentLibraryCallName, keepWhatArrivedAfterCrash);
    // Watched from before the load: the library's start-up code runs inside it.
    watchLibrary();
    const int bind_status = bindThermalSdk(enterLoad, leaveLoad);
    if (bind_status != 0) {
        claimRunEnding(RunEnding::unbound);  // the exit that follows is the harness's own
        noteLastWordOut();                   // its line is out
        return bind_status;
    }

    // An export the library lacks is skipped, never called; the required ones are bound.
    const int32_t version = callLibraryOr<LibraryCall::GetSDKVersion>(kNoVersion);
    consolePrint("ThermalSDK version: %d\n", static_cast<int>(version));
    callLibrary<LibraryCall::SetUnitMode>(kUnitMode);
    callLibrary<LibraryCall::SetTempBoundary>(kBoundaryLow, kBoundaryHigh, kBoundaryReference);
    callLibrary<LibraryCall::SetEmissivity>(kEmissivity);
    callLibrary<LibraryCall::SetNewDistanceDelegate>(onDist);
    callLibrary<LibraryCall::SetDistanceError>(onDistErr);
    callLibrary<LibraryCall::SetNewIRFrameDelegate>(onIR);

    parkIfTakenOver();
    consolePrint("%s() ...\n", libraryCallName(LibraryCall::Start));
    noteStartCalled(platformTickMs());
    const uint8_t started = callLibraryOr<LibraryCall::Start>(kNotStarted);
    noteStartReturned(started);
    // From Start's result on, the run is waiting for frames: once that line is out, an
    // interruption finds it there.
    enterRunStage(RunStage::waiting, platformTickMs());
    consolePrint("%s -> %d\n", libraryCallName(LibraryCall::Start), static_cast<int>(started));
    waitForFrames();
    enterRunStage(RunStage::reporting, platformTickMs());
    reportFramesReceived(platformTickMs());
    if (!reportFrameTiming(platformTickMs(), frameStoreWaitLimitMs())) {
        endRunWithoutFrameStore();
    }
    leaveRunStage();
    reportCentreTemperature();
    enterRunStage(RunStage::saving, platformTickMs());
    if (saveWhatArrived(frameStoreWaitLimitMs()) == SaveResult::frame_store_held) {
        endRunWithoutFrameStore();
    }
    leaveRunStage();

    callLibrary<LibraryCall::Stop>();
    enterRunStage(RunStage::finishing, platformTickMs());
    if (!finishRun()) {
        parkForGood();  // another ending is under way and ends the process
    }
    leaveRunStage();
    watchTeardown(platformTickMs());
    return 0;
}
