// A virtual clock for tests: the tick counter moves only when the code sleeps or a test sets it.
#pragma once

#include <atomic>
#include <cstdint>

// Atomic: frame handlers on other threads read it while the code under test sleeps.
extern std::atomic<uint32_t> g_fake_tick_ms;
extern uint32_t g_fake_sleeps;
// Called after every sleep has advanced the clock, so a test can deliver frames "meanwhile".
extern void (*g_fake_after_sleep)();

void resetFakeClock(uint32_t start_ms);
