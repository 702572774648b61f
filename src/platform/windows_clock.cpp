// Windows clock: GetTickCount wraps after 49.7 days, which the wait tolerates.
#include <windows.h>

#include "platform/clock.h"

uint32_t platformTickMs() {
    return static_cast<uint32_t>(GetTickCount());
}

void platformSleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}
