// Windows clock: the system's tick count, which advances once per timer interrupt (about 16 ms)
// and costs a read of shared memory, also under Wine, where QueryPerformanceCounter costs a
// hundred times more. The frame handler reads it for every frame. Cut to 32 bits, it wraps after
// 49.7 days, which the wait and the frame timing tolerate.
#include <windows.h>

#include "platform/clock.h"

uint32_t platformTickMs() {
    return static_cast<uint32_t>(GetTickCount64());
}

void platformSleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}
