#include "capture/frame_intake.h"

#include <cstring>
#include <limits>

#include "capture/frame_likeness.h"
#include "capture/run_record.h"
#include "console.h"
#include "platform/clock.h"
#include "platform/locks.h"

std::atomic<int32_t> g_frame_count{0};
std::atomic<int32_t> g_null_frame_count{0};

namespace {

// The frame being copied into the store, set and cleared under the store's lock (no cost beyond
// it): a crash report reads it to tell a fault in that copy. A lock-free atomic for the handler.
std::atomic<const uint8_t*> g_frame_being_copied{nullptr};
static_assert(std::atomic<const uint8_t*>::is_always_lock_free, "read from signal handlers");

// The latest stored frame's fingerprint, and how many stored frames in a row, up to it, share it.
FrameFingerprint g_stored_fingerprint = {};
int32_t g_unchanged_stored = 0;

// An arrival in one word, its frame number above its tick, so that a frame's number and tick
// are always read together. Numbers start at 1.
// They are kept in the run's record (capture/run_record.h).
constexpr uint64_t kNoArrival = 0;
// Raised under the platform's lock, with the two numbers, which it guards.
std::atomic<uint32_t> g_largest_gap_ms{0};
int32_t g_gap_before_number = 0;
int32_t g_gap_after_number = 0;

// Frame lines end with the run's last line: a frame the library hands over later (at its
// teardown, say) is counted and stored but not shown. Lines being printed are counted, so that
// endFrameLines can wait for them.
std::atomic<bool> g_frame_lines_ended{false};
std::atomic<int32_t> g_frame_lines_printing{0};
constexpr uint32_t kFrameLineWaitMs = 1;

void printFrameLine(int32_t number, const uint8_t* data) {
    g_frame_lines_printing.fetch_add(1);
    if (!g_frame_lines_ended.load()) {
        consolePrint("  IR frame %d: first px RGB=%d,%d,%d\n", number, static_cast<int>(data[0]),
                     static_cast<int>(data[1]), static_cast<int>(data[2]));
    }
    g_frame_lines_printing.fetch_sub(1);
}

// A library may call onIR more often than an int32_t counts: the count then stays at its
// largest instead of wrapping to negative numbers. Returns the count before.
int32_t addOneSaturating(std::atomic<int32_t>& count) {
    int32_t before = count.load();
    while (before < std::numeric_limits<int32_t>::max() &&
           !count.compare_exchange_weak(before, before + 1)) {
    }
    return before;
}

uint64_t packArrival(int32_t number, uint32_t arrived_ms) {
    return static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32 | arrived_ms;
}

int32_t arrivalNumber(uint64_t arrival) {
    return static_cast<int32_t>(arrival >> 32);
}

uint32_t arrivalMs(uint64_t arrival) {
    return static_cast<uint32_t>(arrival);
}

void noteArrival(int32_t number, uint32_t arrived_ms) {
    const uint64_t arrival = packArrival(number, arrived_ms);
    // A load and a store, not an exchange, which would cost as much again as the rest of the
    // timing: two threads delivering at once may each take the same frame for the one before
    // theirs, and so count a gap from a frame a few microseconds earlier than the one before.
    const uint64_t previous = g_run_record->latest_arrival.load(std::memory_order_relaxed);
    g_run_record->latest_arrival.store(arrival, std::memory_order_relaxed);
    if (previous == kNoArrival) {
        uint64_t no_first = kNoArrival;
        g_run_record->first_arrival.compare_exchange_strong(no_first, arrival);
        return;
    }
    // Another thread may have read the clock just before this one and noted its frame just
    // after: a gap below zero is no gap.
    const int32_t gap_ms = static_cast<int32_t>(arrived_ms - arrivalMs(previous));
    // A new largest gap is rare, and only then is the lock taken.
    if (gap_ms <= 0 || static_cast<uint32_t>(gap_ms) <= g_largest_gap_ms.load()) {
        return;
    }
    platformLockFrameStore();
    if (static_cast<uint32_t>(gap_ms) > g_largest_gap_ms.load()) {
        g_largest_gap_ms.store(static_cast<uint32_t>(gap_ms));
        g_gap_before_number = arrivalNumber(previous);
        g_gap_after_number = number;
    }
    platformUnlockFrameStore();
}

// Under the platform's lock, after `frame` was copied into the store. Sampled from the frame
// delivered, which the copy has just read, rather than from the store, which a C runtime's copy
// may have written past the cache (Wine's does, for a frame this size).
void noteStoredFingerprint(const uint8_t* frame) {
    const bool changed = replaceFingerprint(frame, &g_stored_fingerprint);
    if (changed || g_unchanged_stored == 0) {
        g_unchanged_stored = 1;
    } else if (g_unchanged_stored < std::numeric_limits<int32_t>::max()) {
        ++g_unchanged_stored;
    }
}

void countOtherGeometry(int32_t width, int32_t height, int32_t channels) {
    RunRecord& record = *g_run_record;
    // Once one is counted, the first is recorded: later frames cost one load, no lock. The count
    // is raised only after, so a count above zero read under the lock comes with that geometry.
    if (record.other_geometry_count.load() == 0) {
        platformLockFrameStore();
        if (!record.other_geometry_recorded) {
            record.first_other_width = width;
            record.first_other_height = height;
            record.first_other_channels = channels;
            record.other_geometry_recorded = true;
        }
        platformUnlockFrameStore();
    }
    addOneSaturating(record.other_geometry_count);
}

// The buffer the latest whole frame is in, under the store's lock: null before any.
const StoredFrame* latestStored() {
    const StoredFrame* frames = g_run_record->frames;
    const uint64_t first = frames[0].sequence.load(std::memory_order_relaxed);
    const uint64_t second = frames[1].sequence.load(std::memory_order_relaxed);
    if (first == 0 && second == 0) {
        return nullptr;
    }
    return first > second ? &frames[0] : &frames[1];
}

// Under the store's lock: copies `data` into the buffer that does not hold the latest frame,
// its sequence 0 while the copy is under way, so that a process ended in the middle of it
// leaves the latest frame whole in the other.
void storeFrame(const uint8_t* data) {
    RunRecord& record = *g_run_record;
    StoredFrame* frames = record.frames;
    StoredFrame& target = frames[0].sequence.load(std::memory_order_relaxed) <=
                                  frames[1].sequence.load(std::memory_order_relaxed)
                              ? frames[0]
                              : frames[1];
    target.sequence.store(0, std::memory_order_relaxed);
    // Only the order of this thread's own stores matters (the guardian reads once the process
    // has ended, every instruction before the end done): the compiler's, which this keeps.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(target.rgb, data, kFrameBytes);
    // 64 bits never wrap: at a frame a nanosecond, they last five centuries.
    ++record.stored_frames;
    target.sequence.store(record.stored_frames, std::memory_order_release);
}

}  // namespace

void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels) {
    if (data == nullptr) {
        addOneSaturating(g_null_frame_count);
        return;
    }
    const uint32_t arrived_ms = platformTickMs();
    // Only a frame of the store's own geometry is read: any other may be shorter than the store.
    const bool expected_geometry =
        width == kFrameWidth && height == kFrameHeight && channels == kFrameChannels;
    if (expected_geometry) {
        platformLockFrameStore();
        g_frame_being_copied.store(data, std::memory_order_relaxed);
        storeFrame(data);
        g_frame_being_copied.store(nullptr, std::memory_order_relaxed);
        noteStoredFingerprint(data);
        platformUnlockFrameStore();
    } else {
        countOtherGeometry(width, height, channels);
    }
    // One atomic step both counts the frame and tells its number, so two library threads
    // never log the same number.
    const int32_t count_before = addOneSaturating(g_frame_count);
    const int32_t number =
        count_before < std::numeric_limits<int32_t>::max() ? count_before + 1 : count_before;
    g_run_record->frames_received.store(number, std::memory_order_relaxed);
    noteArrival(number, arrived_ms);
    if (expected_geometry && count_before < kLoggedFrames) {
        printFrameLine(count_before + 1, data);
    }
}

void endFrameLines() {
    // Either a frame line sees the flag, or this sees the line in progress and waits for it.
    g_frame_lines_ended.store(true);
    while (g_frame_lines_printing.load() != 0) {
        platformSleepMs(kFrameLineWaitMs);
    }
}

void onDist(double) {}

void onDistErr(int32_t) {}

bool copyFrameStore(uint32_t wait_limit_ms, uint8_t* destination, FrameStoreCopy* copy) {
    if (!platformLockFrameStoreWithin(wait_limit_ms)) {
        return false;
    }
    const RunRecord& record = *g_run_record;
    const StoredFrame* latest = latestStored();
    copy->frame_stored = latest != nullptr;
    if (latest != nullptr) {
        std::memcpy(destination, latest->rgb, kFrameBytes);
    }
    copy->other_geometries = record.other_geometry_count.load();
    copy->first_other_width = record.first_other_width;
    copy->first_other_height = record.first_other_height;
    copy->first_other_channels = record.first_other_channels;
    platformUnlockFrameStore();
    return true;
}

const uint8_t* frameBeingCopied() {
    return g_frame_being_copied.load(std::memory_order_relaxed);
}

bool frameArrivals(uint32_t wait_limit_ms, FrameArrivals* arrivals) {
    const uint64_t latest = g_run_record->latest_arrival.load();
    uint64_t first = g_run_record->first_arrival.load();
    // The first frame's thread notes it just after its exchange: until then, the latest is it.
    if (first == kNoArrival) {
        first = latest;
    }
    arrivals->first_number = arrivalNumber(first);
    arrivals->first_ms = arrivalMs(first);
    arrivals->latest_number = arrivalNumber(latest);
    arrivals->latest_ms = arrivalMs(latest);
    if (!platformLockFrameStoreWithin(wait_limit_ms)) {
        return false;
    }
    arrivals->largest_gap_ms = g_largest_gap_ms.load();
    arrivals->gap_before_number = g_gap_before_number;
    arrivals->gap_after_number = g_gap_after_number;
    platformUnlockFrameStore();
    return true;
}

bool unchangedStoredFrames(uint32_t wait_limit_ms, int32_t* unchanged) {
    if (!platformLockFrameStoreWithin(wait_limit_ms)) {
        return false;
    }
    *unchanged = g_unchanged_stored;
    platformUnlockFrameStore();
    return true;
}

bool latestFrameUniform(uint32_t wait_limit_ms, uint8_t* colour, bool* uniform) {
    if (!platformLockFrameStoreWithin(wait_limit_ms)) {
        return false;
    }
    const StoredFrame* latest = latestStored();
    *uniform = latest != nullptr && frameIsUniform(latest->rgb, colour);
    platformUnlockFrameStore();
    return true;
}

void resetFrameIntake(int32_t frame_count, int32_t other_geometry_count) {
    platformLockFrameStore();
    RunRecord& record = *g_run_record;
    for (StoredFrame& frame : record.frames) {
        frame.sequence.store(0);
        std::memset(frame.rgb, 0, sizeof frame.rgb);
    }
    record.stored_frames = 0;
    record.other_geometry_recorded = false;
    record.first_other_width = 0;
    record.first_other_height = 0;
    record.first_other_channels = 0;
    record.other_geometry_count.store(other_geometry_count);
    g_frame_count.store(frame_count);
    record.frames_received.store(frame_count);
    g_null_frame_count.store(0);
    g_frame_lines_ended.store(false);
    g_stored_fingerprint = {};
    g_unchanged_stored = 0;
    g_run_record->latest_arrival.store(kNoArrival);
    g_run_record->first_arrival.store(kNoArrival);
    g_largest_gap_ms.store(0);
    g_gap_before_number = 0;
    g_gap_after_number = 0;
    platformUnlockFrameStore();
}

void takeOverFrameCount() {
    g_frame_count.store(g_run_record->frames_received.load());
}
