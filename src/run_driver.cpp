#include "run_driver.h"

#include "capture/frame_intake.h"
#include "console.h"
#include "diagnosis/crash_report.h"
#include "library_watch.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "results/probe_report.h"
#include "results/snapshot_files.h"
#include "vendor/binding.h"
#include "vendor/library_call.h"

namespace {

constexpr int32_t kUnitMode = 0;
constexpr double kBoundaryLow = 30.0;
constexpr double kBoundaryHigh = 44.0;
constexpr double kBoundaryReference = 37.0;
constexpr double kEmissivity = 0.98;
constexpr double kMillisecondsPerSecond = 1000.0;
// What the version line shows when the library has no version export.
constexpr int32_t kNoVersion = -1;
// Start is required: bound whenever the run gets this far, so this is never shown.
constexpr uint8_t kNotStarted = 0;

// Frames of another geometry are counted but neither shown nor saved: say so, and whether that
// left nothing to save.
void reportOtherGeometries(bool frame_stored) {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    const int32_t others = otherGeometries(&width, &height, &channels);
    if (others == 0) {
        return;
    }
    consolePrintError(
        "%d %s of another geometry arrived, the first %dx%dx%d; only %dx%dx%d frames are shown "
        "and saved\n",
        static_cast<int>(others), others == 1 ? "frame" : "frames", static_cast<int>(width),
        static_cast<int>(height), static_cast<int>(channels), static_cast<int>(kFrameWidth),
        static_cast<int>(kFrameHeight), static_cast<int>(kFrameChannels));
    if (!frame_stored) {
        consolePrintError("no %dx%dx%d frame arrived: no file written\n",
                          static_cast<int>(kFrameWidth), static_cast<int>(kFrameHeight),
                          static_cast<int>(kFrameChannels));
    }
}

}  // namespace

uint32_t waitForFrames() {
    const uint32_t t0 = platformTickMs();
    for (;;) {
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

void reportFramesReceived(uint32_t elapsed_ms) {
    const int32_t received = g_frame_count.load();
    char seconds[32];
    consoleFormatFixed(seconds, sizeof seconds,
                       static_cast<double>(elapsed_ms) / kMillisecondsPerSecond, 1);
    consolePrint("received %d IR frames in %ss\n", static_cast<int>(received), seconds);
}

void saveWhatArrived() {
    // Frames of other geometries alone leave the store as it started: nothing to save.
    const bool frame_stored = frameStored();
    if (frame_stored) {
        saveSnapshotFiles();
    }
    reportOtherGeometries(frame_stored);
}

int runHarness() {
    platformPrepareProcess();
    reportCrashes(boundLibraryMap(), currentLibraryCallName);
    const int bind_status = bindThermalSdk();
    if (bind_status != 0) {
        return bind_status;
    }
    watchLibrary();

    // An export the library lacks is skipped, never called; the required ones are bound.
    const int32_t version = callLibraryOr<LibraryCall::GetSDKVersion>(kNoVersion);
    consolePrint("ThermalSDK version: %d\n", static_cast<int>(version));
    callLibrary<LibraryCall::SetUnitMode>(kUnitMode);
    callLibrary<LibraryCall::SetTempBoundary>(kBoundaryLow, kBoundaryHigh, kBoundaryReference);
    callLibrary<LibraryCall::SetEmissivity>(kEmissivity);
    callLibrary<LibraryCall::SetNewDistanceDelegate>(onDist);
    callLibrary<LibraryCall::SetDistanceError>(onDistErr);
    callLibrary<LibraryCall::SetNewIRFrameDelegate>(onIR);

    consolePrint("%s() ...\n", libraryCallName(LibraryCall::Start));
    const uint8_t started = callLibraryOr<LibraryCall::Start>(kNotStarted);
    consolePrint("%s -> %d\n", libraryCallName(LibraryCall::Start), static_cast<int>(started));

    const uint32_t t0 = waitForFrames();
    const uint32_t t1 = platformTickMs();
    reportFramesReceived(static_cast<uint32_t>(t1 - t0));

    reportCentreTemperature();
    saveWhatArrived();

    callLibrary<LibraryCall::Stop>();
    endFrameLines();
    consolePrint("done\n");
    markRunDone();
    return 0;
}
