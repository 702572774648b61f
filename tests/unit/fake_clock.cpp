/*
 * Replaces the platform clock: the tick moves only by what each sleep asks for, after which
 * g_fake_after_sleep, when set, runs.
 */
#include "fake_clock.h"

#include "platform/clock.h"

std::atomic<uint32_t> g_fake_tick_ms{0};
uint32_t g_fake_sleeps = 0;
void (*g_fake_after_sleep)() = nullptr;

void resetFakeClock(uint32_t start_ms) {
    g_fake_tick_ms = start_ms;
    g_fake_sleeps = 0;
    g_fake_after_sleep = nullptr;
}

uint32_t platformTickMs() {
    return g_fake_tick_ms;
}

void platformSleepMs(uint32_t milliseconds) {
    ++g_fake_sleeps;
    g_fake_tick_ms += milliseconds;  // wraps like the real counter
    if (g_fake_after_sleep != nullptr) {
        g_fake_after_sleep();
    }
}
