// Time, in a file of its own so that tests can link a virtual clock (tests/unit/fake_clock.cpp)
// instead of the platform's.
#pragma once

#include <cstdint>

// A 32-bit millisecond tick counter that wraps, and a sleep.
uint32_t platformTickMs();
void platformSleepMs(uint32_t milliseconds);
