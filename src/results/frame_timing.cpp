/*
 * Prints on standard error what the frames did once Start was called, from the run's record of
 * that call and the frame intake's arrival counters. reportFrameTiming takes one of two paths. If
 * no frame came at all, it gives the facts seen and the causes they leave open. Otherwise it gives
 * the first frame's timing against the Start call, the rate and largest gap, and a check of the
 * stored frames for a blank or repeated image. Any frame store read that waits past the limit ends
 * the report with the held-store line and false.
 */
#include "results/frame_timing.h"

#include "capture/frame_intake.h"
#include "console.h"
#include "results/run_outcome.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// Ticks from `from_ms` to `to_ms`, read as a difference below 2^31 ms: right across a wrap of the
// tick counter, and 0 where a coarse reading put the later one first.
uint32_t elapsedMs(uint32_t from_ms, uint32_t to_ms) {
    // Example: from 4294967290 to 6 gives 12 ms across the wrap; a `to` one tick before `from`
    // gives -1 as signed, so 0.
    const int32_t elapsed = static_cast<int32_t>(to_ms - from_ms);
    return elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
}

// The facts the run has first, then only the causes they leave open, then what to do.
void reportNoFrames(uint32_t waited_ms) {
    char seconds[32];
    consoleFormatFixed(seconds, sizeof seconds,
                       static_cast<double>(waited_ms) / kMillisecondsPerSecond, 1);
    consolePrintError("not one frame arrived in the %s s after Start was called\n", seconds);
    // startResult is -1 until Start returns, so its line is skipped then; -1 still counts as
    // started, so the missing-driver cause is offered only when Start returned 0.
    const int32_t start_result = startResult();
    const bool started = start_result != 0;
    if (start_result >= 0) {
        consolePrintError("Start returned %d: the library %s\n", static_cast<int>(start_result),
                          started ? "said capture started" : "did not start capture");
    }
    // Handler calls without pixels are counted here, not as frames, so a count above zero with no
    // frame shows the handler was called.
    const int32_t null_frames = g_null_frame_count.load();
    if (null_frames > 0) {
        consolePrintError(
            "the library called the frame handler %d %s, always without pixels (a null "
            "pointer)\n",
            static_cast<int>(null_frames), null_frames == 1 ? "time" : "times");
    } else {
        consolePrintError(
            "the frame handler was registered before Start was called, and the library never "
            "called it\n");
    }
    consolePrintError("what that usually means, in the order to check it:\n");
    consolePrintError("the camera is not connected, or another program is using it\n");
    if (started) {
        consolePrintError(
            "the camera is still warming up: some take longer than the %s s waited here before "
            "their first frame\n",
            seconds);
    }
    // One last cause is chosen: Start returned 0 points to the driver; started with pixel-less
    // calls points to a camera sending no image; started with no call points to a step the harness
    // never takes.
    if (!started) {
        consolePrintError("the camera's driver is missing\n");
    } else if (null_frames > 0) {
        consolePrintError("the camera is connected but sends no image (still starting up)\n");
    } else {
        consolePrintError(
            "the library streams only after a call the harness does not make (a trigger, a "
            "mode)\n");
    }
    consolePrintError(
        "connect the camera, close any other program that uses it, give a camera that warms up "
        "slowly a minute after it is switched on, and run again; if still no frame arrives, "
        "send this run to the library's vendor\n");
}

void reportFirstFrame(const FrameArrivals& arrivals, uint32_t start_called_ms,
                      int32_t frames_at_call, int32_t frames_at_return) {
    // With 0 frames counted at the call and 3 at the return, frame 1 came during Start, so before
    // it returned, and frame 4 came after.
    if (arrivals.first_number <= frames_at_call) {
        consolePrintError("the first frame arrived before Start was called\n");
        return;
    }
    // A return count of -1 means Start has not returned, so the frame came before its return.
    const bool before_return = frames_at_return < 0 || arrivals.first_number <= frames_at_return;
    consolePrintError("the first frame arrived %u ms after Start was called, %s Start returned\n",
                      static_cast<unsigned>(elapsedMs(start_called_ms, arrivals.first_ms)),
                      before_return ? "before" : "after");
}

void reportRateAndGap(const FrameArrivals& arrivals) {
    const int first = static_cast<int>(arrivals.first_number);
    const int latest = static_cast<int>(arrivals.latest_number);
    if (latest == first) {
        consolePrintError("frame %d came alone: no rate or gap to tell\n", first);
        return;
    }
    const uint32_t span_ms = elapsedMs(arrivals.first_ms, arrivals.latest_ms);
    // Also catches a later reading taken first, which elapsedMs makes 0, so the rate below never
    // divides by zero.
    if (span_ms == 0) {
        consolePrintError(
            "frames %d to %d all came within one tick of the clock: too close together to tell "
            "a rate or a gap\n",
            first, latest);
        return;
    }
    char rate[32];
    // Counts intervals, not frames: frames 1 to 31 over 1000 ms are 30 intervals, 30.0 a second;
    // the subtraction is done in 64 bits, so it cannot overflow.
    consoleFormatFixed(rate, sizeof rate,
                       static_cast<double>(static_cast<int64_t>(latest) - first) *
                           kMillisecondsPerSecond / static_cast<double>(span_ms),
                       1);
    consolePrintError("frames %d to %d came at %s frames a second, from the first to the last\n",
                      first, latest, rate);
    // A value of 0 means no gap was recorded, and the gap line is left out.
    if (arrivals.gap_before_number != 0) {
        consolePrintError(
            "the largest gap between two frames was %u ms, between frames %d and %d\n",
            static_cast<unsigned>(arrivals.largest_gap_ms),
            static_cast<int>(arrivals.gap_before_number),
            static_cast<int>(arrivals.gap_after_number));
    }
}

// A blank frame is told as blank, not as stuck, though it stays the same too. False when the
// frame store could not be had.
bool reportStoredFrames(uint32_t wait_limit_ms) {
    uint8_t colour[kFrameChannels];
    bool uniform = false;
    // Each read waits wait_limit_ms at most; false from either read leaves the held-store line to
    // the caller.
    if (!latestFrameUniform(wait_limit_ms, colour, &uniform)) {
        return false;
    }
    if (uniform) {
        consolePrintError(
            "the latest frame is blank: every pixel is %d,%d,%d, in the order the "
            "frame lines give a pixel\n",
            static_cast<int>(colour[0]), static_cast<int>(colour[1]), static_cast<int>(colour[2]));
        consolePrintError(
            "the camera may be covered, pausing to calibrate (its shutter closed), "
            "or not streaming images\n");
        consolePrintError(
            "uncover the lens, wait a few seconds for the camera to calibrate, and run again\n");
        return true;
    }
    int32_t unchanged = 0;
    if (!unchangedStoredFrames(wait_limit_ms, &unchanged)) {
        return false;
    }
    if (unchanged >= kStuckFrames) {
        consolePrintError("the last %d frames stored were identical\n",
                          static_cast<int>(unchanged));
        consolePrintError("the camera may be delivering one buffer again and again\n");
        consolePrintError(
            "reconnect the camera and run again; if the frames stay the same, send this run to "
            "the library's vendor\n");
    }
    return true;
}

}  // namespace

bool reportFrameTiming(uint32_t now_ms, uint32_t wait_limit_ms) {
    uint32_t start_called_ms = 0;
    int32_t frames_at_call = 0;
    int32_t frames_at_return = 0;
    // Start was never called: no line is printed, and true is returned, since nothing was held.
    if (!startCall(&start_called_ms, &frames_at_call, &frames_at_return)) {
        return true;
    }
    FrameArrivals arrivals;
    if (!frameArrivals(wait_limit_ms, &arrivals)) {
        reportFrameStoreHeld("reporting the frames received", wait_limit_ms);
        return false;
    }
    // The wait told runs from Start's call to now_ms.
    if (arrivals.first_number == 0) {
        reportNoFrames(elapsedMs(start_called_ms, now_ms));
        return true;
    }
    reportFirstFrame(arrivals, start_called_ms, frames_at_call, frames_at_return);
    reportRateAndGap(arrivals);
    if (!reportStoredFrames(wait_limit_ms)) {
        reportFrameStoreHeld("reporting the frames received", wait_limit_ms);
        return false;
    }
    return true;
}
