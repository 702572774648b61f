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
    reportCrashes();
    const int bind_status = bindThermalSdk();
    if (bind_status != 0) {
        return bind_status;
    }
    watchLibrary();

    int32_t version = -1;
    if (T_GetSDKVersion != nullptr) {
        enterLibraryCall(LibraryCall::GetSDKVersion, platformTickMs());
        version = T_GetSDKVersion();
        leaveLibraryCall();
    }
    consolePrint("ThermalSDK version: %d\n", static_cast<int>(version));

    // Optional exports: an absent one is skipped, never called.
    if (T_SetUnitMode != nullptr) {
        enterLibraryCall(LibraryCall::SetUnitMode, platformTickMs());
        T_SetUnitMode(kUnitMode);
        leaveLibraryCall();
    }
    if (T_SetTempBoundary != nullptr) {
        enterLibraryCall(LibraryCall::SetTempBoundary, platformTickMs());
        T_SetTempBoundary(kBoundaryLow, kBoundaryHigh, kBoundaryReference);
        leaveLibraryCall();
    }
    if (T_SetEmissivity != nullptr) {
        enterLibraryCall(LibraryCall::SetEmissivity, platformTickMs());
        T_SetEmissivity(kEmissivity);
        leaveLibraryCall();
    }
    if (T_SetNewDistanceDelegate != nullptr) {
        enterLibraryCall(LibraryCall::SetNewDistanceDelegate, platformTickMs());
        T_SetNewDistanceDelegate(onDist);
        leaveLibraryCall();
    }
    if (T_SetDistanceError != nullptr) {
        enterLibraryCall(LibraryCall::SetDistanceError, platformTickMs());
        T_SetDistanceError(onDistErr);
        leaveLibraryCall();
    }
    enterLibraryCall(LibraryCall::SetNewIRFrameDelegate, platformTickMs());
    T_SetNewIRFrameDelegate(onIR);
    leaveLibraryCall();

    consolePrint("Start() ...\n");
    enterLibraryCall(LibraryCall::Start, platformTickMs());
    const uint8_t started = T_Start();
    leaveLibraryCall();
    consolePrint("Start -> %d\n", static_cast<int>(started));

    const uint32_t t0 = waitForFrames();
    const uint32_t t1 = platformTickMs();
    reportFramesReceived(static_cast<uint32_t>(t1 - t0));

    reportCentreTemperature();
    saveWhatArrived();

    if (T_Stop != nullptr) {
        enterLibraryCall(LibraryCall::Stop, platformTickMs());
        T_Stop();
        leaveLibraryCall();
    }
    endFrameLines();
    consolePrint("done\n");
    markRunDone();
    return 0;
}
