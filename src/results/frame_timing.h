// What a streaming tool tells of the frames after its count, on standard error: when the first
// frame came, the rate, the largest gap; or that none came and why that usually is; and whether
// the stored frames stopped changing or the latest one is blank.
#pragma once

#include <cstdint>

// Stored frames in a row with one fingerprint from which the camera is said to be stuck.
constexpr int32_t kStuckFrames = 10;

// The lines for the frames received up to tick `now_ms`; printed after the report line, on a
// run whose Start was called. False, with the line that says so, when a library thread held the
// frame store past `wait_limit_ms`: the run cannot go on.
bool reportFrameTiming(uint32_t now_ms, uint32_t wait_limit_ms);
