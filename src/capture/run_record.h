// The run's record: the frame store, the counts and arrival facts, and where the run is (its
// flight record). It lives in memory the guardian (src/guardian.*) shares with the process that
// runs the run, so that when that process ends without its last word, the guardian still has
// what arrived and knows what the run still owed. Without a guardian (the unit tests, the
// benchmarks' variant) it is the process's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "capture/frame_geometry.h"
#include "platform/console_output.h"

// Where each stored frame's bytes begin: a cache line's boundary, which the C runtimes' copies
// (Wine's among them) take at full speed.
constexpr size_t kStoredFrameAlignment = 64;

// One of the frame store's two buffers. `sequence` is the stored frame's serial number (from 1,
// 64 bits: it never wraps), 0 while a copy into it is under way: a buffer with a sequence holds a
// whole frame, whenever the process that writes it ends. Each frame is copied into the buffer
// with the lower sequence.
struct StoredFrame {
    alignas(kStoredFrameAlignment) std::atomic<uint64_t> sequence;
    alignas(kStoredFrameAlignment) uint8_t rgb[kFrameBytes];
};

// What a run owes when it ends early, each a OnceState (results/run_outcome.cpp).
struct RunRecord {
    // The frame store (capture/frame_intake.*). `stored_frames` and the first other geometry
    // are guarded by the store's lock.
    StoredFrame frames[2];
    uint64_t stored_frames;
    std::atomic<int32_t> frames_received;
    std::atomic<int32_t> other_geometry_count;
    bool other_geometry_recorded;
    int32_t first_other_width;
    int32_t first_other_height;
    int32_t first_other_channels;
    // Arrivals, each a frame's number above its tick (capture/frame_intake.cpp).
    std::atomic<uint64_t> first_arrival;
    std::atomic<uint64_t> latest_arrival;

    // Capture and the wait (results/run_outcome.*).
    std::atomic<bool> start_called;
    std::atomic<uint32_t> start_called_ms;
    std::atomic<int32_t> frames_at_start_call;
    std::atomic<int32_t> frames_at_start_return;
    std::atomic<bool> wait_began;
    std::atomic<uint32_t> wait_began_ms;

    // The flight record: the library call under way (vendor/library_call.*), the run's stage
    // (library_watch.*), how the run ends, what of its owed output is out, and which of the
    // run's own temporary files is unfinished (results/snapshot_files.h: a number, never a name).
    std::atomic<int32_t> library_call;
    std::atomic<uint32_t> library_call_started_ms;
    std::atomic<int32_t> run_stage;
    std::atomic<uint32_t> run_stage_started_ms;
    std::atomic<int32_t> run_ending;
    std::atomic<int32_t> report_line;
    std::atomic<int32_t> files;
    std::atomic<bool> saved_line_out;
    std::atomic<bool> done_out;
    std::atomic<uint32_t> done_ms;
    // The run's last word is out: `done`, or the line of an ending that ends the process.
    std::atomic<bool> last_word_out;
    std::atomic<int32_t> unfinished_file;
    // The lines the library's taking of standard output or error kept from the user's streams
    // (platform/console_output.h), for the guardian to write out.
    SpilledLines spilled_lines[2];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");
static_assert(std::atomic<int32_t>::is_always_lock_free, "shared between processes");

// The record in use: the process's own until makeRunRecord or useRunRecord.
extern RunRecord* g_run_record;

// Bytes the shared record needs.
constexpr uint64_t kRunRecordBytes = sizeof(RunRecord);

// Makes a fresh record in `memory` (kRunRecordBytes, page-aligned, zeroed, shared between the
// guardian and the worker, or the guardian's own copy) and uses it from now on. Before anything
// is recorded.
void makeRunRecord(void* memory);
// Uses the record made in `memory` (by the guardian), as it stands.
void useRunRecord(void* memory);
// Puts the process's own record back, fresh (tests).
void resetRunRecord();
