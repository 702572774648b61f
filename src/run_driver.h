// The run's steps, in order: bind, report the version, configure, register, start, wait,
// report, probe, save, stop, done.
#pragma once

#include <cstdint>

constexpr int32_t kFrameTarget = 30;
constexpr uint32_t kWaitLimitMs = 20000;  // the wait ends once this much has elapsed
constexpr uint32_t kPollIntervalMs = 100;

// Waits until kFrameTarget frames have arrived or the time limit has passed; records and returns
// the tick at which the wait began. The count is tested before the clock, so a count already
// reached ends the wait without reading the clock again or sleeping.
uint32_t waitForFrames();

// Runs the whole harness; returns the process's exit status.
int runHarness();
