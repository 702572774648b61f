// Time, in a file of its own so that tests can link a virtual clock (tests/unit/fake_clock.cpp)
// instead of the platform's.
#pragma once

#include <cstdint>

// A 32-bit millisecond tick counter that wraps, and a sleep. The counter is coarse and cheap: it
// advances by the system's timer tick (1 to 16 ms), so a reading lags the true time by less than
// one tick; it is read for every frame that arrives.
uint32_t platformTickMs();
void platformSleepMs(uint32_t milliseconds);
