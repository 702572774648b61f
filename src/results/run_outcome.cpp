#include "results/run_outcome.h"

#include <atomic>

#include "capture/frame_intake.h"
#include "console.h"
#include "results/snapshot_files.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// Written by the main thread, read by the watchdog once the main thread is parked in a call.
std::atomic<bool> g_start_called{false};
std::atomic<uint32_t> g_start_called_ms{0};
std::atomic<bool> g_wait_began{false};
std::atomic<uint32_t> g_wait_began_ms{0};
std::atomic<bool> g_frames_reported{false};
std::atomic<bool> g_arrivals_saved{false};
std::atomic<bool> g_run_finished{false};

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

void noteStartCalled(uint32_t called_ms) {
    g_start_called_ms.store(called_ms);
    g_start_called.store(true);
}

void noteWaitBegan(uint32_t began_ms) {
    g_wait_began_ms.store(began_ms);
    g_wait_began.store(true);
}

void reportFramesReceived(uint32_t now_ms) {
    const uint32_t counted_from_ms =
        g_wait_began.load() ? g_wait_began_ms.load() : g_start_called_ms.load();
    // Unsigned 32-bit difference: right across a wrap of the tick counter.
    const uint32_t elapsed_ms = static_cast<uint32_t>(now_ms - counted_from_ms);
    const int32_t received = g_frame_count.load();
    char seconds[32];
    consoleFormatFixed(seconds, sizeof seconds,
                       static_cast<double>(elapsed_ms) / kMillisecondsPerSecond, 1);
    consolePrint("received %d IR frames in %ss\n", static_cast<int>(received), seconds);
    g_frames_reported.store(true);
}

void saveWhatArrived() {
    // Frames of other geometries alone leave the store as it started: nothing to save.
    const bool frame_stored = frameStored();
    if (frame_stored) {
        saveSnapshotFiles();
    }
    reportOtherGeometries(frame_stored);
    g_arrivals_saved.store(true);
}

void finishRun() {
    endFrameLines();
    consolePrint("done\n");
    g_run_finished.store(true);
}

bool runFinished() {
    return g_run_finished.load();
}

void deliverWhatIsOwed(uint32_t now_ms) {
    // Nothing else prints on standard output any more: no frame line may follow.
    endFrameLines();
    if (g_start_called.load() && !g_frames_reported.load()) {
        reportFramesReceived(now_ms);
    }
    if (!g_arrivals_saved.load()) {
        saveWhatArrived();
    }
}

void resetRunOutcome() {
    g_start_called.store(false);
    g_start_called_ms.store(0);
    g_wait_began.store(false);
    g_wait_began_ms.store(0);
    g_frames_reported.store(false);
    g_arrivals_saved.store(false);
    g_run_finished.store(false);
}
