#include "results/run_outcome.h"

#include <atomic>

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "console.h"
#include "platform/clock.h"
#include "results/run_summary.h"
#include "results/snapshot_files.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr uint32_t kOnceWaitStepMs = 10;

// All of it is in the run's record (capture/run_record.h): written by the main thread, read by
// the thread that ends the run early, and by the guardian when the process ended without it.
constexpr int32_t kNotReturned = -1;
std::atomic<int32_t> g_start_result{kNotReturned};

// Each owed output is delivered once, by whichever thread enters it first; another that comes
// meanwhile waits for it, so that the lines keep their order.
enum OnceState : int32_t { kNotEntered, kEntered, kDelivered };

bool enterOnce(std::atomic<int32_t>& once) {
    int32_t expected = kNotEntered;
    return once.compare_exchange_strong(expected, kEntered);
}

// Whether what another thread entered was delivered within `limit_ms`.
bool awaitOnce(const std::atomic<int32_t>& once, uint32_t limit_ms) {
    const uint32_t began_ms = platformTickMs();
    while (once.load() != kDelivered) {
        if (static_cast<uint32_t>(platformTickMs() - began_ms) >= limit_ms) {
            return false;
        }
        platformSleepMs(kOnceWaitStepMs);
    }
    return true;
}

unsigned wholeSeconds(uint32_t milliseconds) {
    return static_cast<unsigned>(milliseconds / 1000u);
}

// Frames of another geometry are counted but neither shown nor saved: say so, and whether that
// left nothing to save.
void reportOtherGeometries(const FrameStoreCopy& store) {
    if (store.other_geometries == 0) {
        return;
    }
    const int32_t others = store.other_geometries;
    consolePrintError(
        "%d %s of another geometry arrived, the first %dx%dx%d; only %dx%dx%d frames are shown "
        "and saved\n",
        static_cast<int>(others), others == 1 ? "frame" : "frames",
        static_cast<int>(store.first_other_width), static_cast<int>(store.first_other_height),
        static_cast<int>(store.first_other_channels), static_cast<int>(kFrameWidth),
        static_cast<int>(kFrameHeight), static_cast<int>(kFrameChannels));
    if (!store.frame_stored) {
        consolePrintError("no %dx%dx%d frame arrived: no file written\n",
                          static_cast<int>(kFrameWidth), static_cast<int>(kFrameHeight),
                          static_cast<int>(kFrameChannels));
    }
    consolePrintError(
        "set the camera or its library to deliver %dx%dx%d frames, if it can; otherwise ask the "
        "library's vendor for them\n",
        static_cast<int>(kFrameWidth), static_cast<int>(kFrameHeight),
        static_cast<int>(kFrameChannels));
}

}  // namespace

void noteStartCalled(uint32_t called_ms) {
    g_run_record->start_called_ms.store(called_ms);
    g_run_record->frames_at_start_call.store(g_frame_count.load());
    g_run_record->start_called.store(true);
}

void noteStartReturned(uint8_t result) {
    g_start_result.store(result);
    g_run_record->frames_at_start_return.store(g_frame_count.load());
}

int32_t startResult() {
    return g_start_result.load();
}

bool startCall(uint32_t* called_ms, int32_t* frames_at_call, int32_t* frames_at_return) {
    *called_ms = g_run_record->start_called_ms.load();
    *frames_at_call = g_run_record->frames_at_start_call.load();
    *frames_at_return = g_run_record->frames_at_start_return.load();
    return g_run_record->start_called.load();
}

void noteWaitBegan(uint32_t began_ms) {
    g_run_record->wait_began_ms.store(began_ms);
    g_run_record->wait_began.store(true);
}

void reportFramesReceived(uint32_t now_ms) {
    if (!enterOnce(g_run_record->report_line)) {
        return;
    }
    const uint32_t counted_from_ms = g_run_record->wait_began.load()
                                         ? g_run_record->wait_began_ms.load()
                                         : g_run_record->start_called_ms.load();
    // Unsigned 32-bit difference: right across a wrap of the tick counter.
    const uint32_t elapsed_ms = static_cast<uint32_t>(now_ms - counted_from_ms);
    const int32_t received = g_frame_count.load();
    char seconds[32];
    consoleFormatFixed(seconds, sizeof seconds,
                       static_cast<double>(elapsed_ms) / kMillisecondsPerSecond, 1);
    consolePrint("received %d IR frames in %ss\n", static_cast<int>(received), seconds);
    g_run_record->report_line.store(kDelivered);
}

namespace {

// The save itself, by whoever entered it first; `written`: both files written whole.
SaveResult saveEntered(uint32_t wait_limit_ms, bool* written) {
    // One copy serves both files, so they hold the same, whole frame; the frame handler never
    // waits for the file writes. Only this caller, the first, uses it.
    static uint8_t frame[kFrameBytes];
    FrameStoreCopy store = {};
    if (!copyFrameStore(wait_limit_ms, frame, &store)) {
        reportFrameStoreHeld("saving the files", wait_limit_ms);
        g_run_record->files.store(kDelivered);
        return SaveResult::frame_store_held;
    }
    // Frames of other geometries alone leave the store as it started: nothing to save.
    if (store.frame_stored) {
        *written = saveSnapshotFiles(frame);
    }
    reportOtherGeometries(store);
    g_run_record->files.store(kDelivered);
    return SaveResult::done;
}

}  // namespace

SaveResult saveWhatArrived(uint32_t wait_limit_ms) {
    if (!enterOnce(g_run_record->files)) {
        if (awaitOnce(g_run_record->files, wait_limit_ms)) {
            return SaveResult::done;
        }
        consolePrintError(
            "saving the files, under way on another thread, has not finished after %u s: this "
            "run saves nothing more\n",
            wholeSeconds(wait_limit_ms));
        return SaveResult::left_unfinished;
    }
    bool written = false;
    return saveEntered(wait_limit_ms, &written);
}

bool saveAfterCrash(uint32_t wait_limit_ms) {
    if (!enterOnce(g_run_record->files)) {
        awaitSaveUnderWay(wait_limit_ms);
        return false;
    }
    // Nothing else prints on standard output any more: no frame line may follow.
    endFrameLines();
    bool written = false;
    saveEntered(wait_limit_ms, &written);
    return written;
}

void reportFrameStoreHeld(const char* doing, uint32_t wait_limit_ms) {
    consolePrintError(
        "%s: a library thread has held the frame store for %u s (likely a fault inside the "
        "frame handler that the library caught, or a thread stopped there); nothing is saved\n",
        doing, wholeSeconds(wait_limit_ms));
}

void awaitSaveUnderWay(uint32_t wait_limit_ms) {
    if (g_run_record->files.load() == kEntered) {
        awaitOnce(g_run_record->files, wait_limit_ms);
    }
}

bool claimRunEnding(RunEnding ending) {
    int32_t expected = static_cast<int32_t>(RunEnding::none);
    return g_run_record->run_ending.compare_exchange_strong(expected, static_cast<int32_t>(ending));
}

RunEnding runEnding() {
    return static_cast<RunEnding>(g_run_record->run_ending.load());
}

bool finishRun() {
    if (!claimRunEnding(RunEnding::finished)) {
        return false;
    }
    endFrameLines();
    consolePrint("done\n");
    g_run_record->done_ms.store(platformTickMs());
    g_run_record->done_out.store(true);
    noteLastWordOut();
    sayRunSummary(SummaryEnding::done, 0, true);
    return true;
}

void noteLastWordOut() {
    g_run_record->last_word_out.store(true);
}

bool lastWordOut() {
    return g_run_record->last_word_out.load();
}

bool doneOut(uint32_t* done_ms) {
    *done_ms = g_run_record->done_ms.load();
    return g_run_record->done_out.load();
}

void deliverWhatTheRunOwed(uint32_t now_ms, uint32_t wait_limit_ms) {
    // Entered is taken as out: the run's process may have printed the line just before it ended,
    // and a line told twice is no truer than one told once.
    if (g_run_record->start_called.load() && g_run_record->report_line.load() == kNotEntered) {
        reportFramesReceived(now_ms);
    }
    // A save the process began and never finished left no file half written (the unfinished one
    // is removed first): it is made again, whole.
    if (g_run_record->files.load() != kDelivered) {
        g_run_record->files.store(kNotEntered);
        saveWhatArrived(wait_limit_ms);
    }
}

bool runFinished() {
    return runEnding() == RunEnding::finished;
}

SaveResult deliverWhatIsOwed(uint32_t now_ms, uint32_t wait_limit_ms) {
    // Nothing else prints on standard output any more: no frame line may follow.
    endFrameLines();
    if (g_run_record->start_called.load()) {
        reportFramesReceived(now_ms);
        awaitOnce(g_run_record->report_line, wait_limit_ms);
    }
    return saveWhatArrived(wait_limit_ms);
}

bool isOwedOutputStateValue(int32_t value) {
    return value == kNotEntered || value == kEntered || value == kDelivered;
}

bool isRunEndingValue(int32_t value) {
    return value >= static_cast<int32_t>(RunEnding::none) &&
           value <= static_cast<int32_t>(RunEnding::crashed);
}

void resetRunOutcome() {
    g_run_record->start_called.store(false);
    g_run_record->start_called_ms.store(0);
    g_run_record->frames_at_start_call.store(0);
    g_run_record->frames_at_start_return.store(kNotReturned);
    g_start_result.store(kNotReturned);
    g_run_record->wait_began.store(false);
    g_run_record->wait_began_ms.store(0);
    g_run_record->report_line.store(kNotEntered);
    g_run_record->files.store(kNotEntered);
    g_run_record->run_ending.store(static_cast<int32_t>(RunEnding::none));
    g_run_record->done_out.store(false);
    g_run_record->done_ms.store(0);
    g_run_record->last_word_out.store(false);
    g_run_record->saved_line_out.store(false);
    forgetSavedFiles();
}
