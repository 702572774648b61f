// Windows backend: Ctrl+C, Ctrl+Break and the console window closing, seen by a console control
// handler, which Windows runs on a thread of its own. It records the event and returns; for a
// closing window, whose process Windows ends as soon as the handler returns, it returns only
// once the harness has had time to end the run itself.
#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/windows_worker.h"

namespace {

struct ControlEvent {
    DWORD event;
    const char* name;
};

const ControlEvent kControlEvents[] = {
    {CTRL_C_EVENT, "Ctrl+C"},
    {CTRL_BREAK_EVENT, "Ctrl+Break"},
    {CTRL_CLOSE_EVENT, "the closing of its console window"},
};

// What a process ended by Ctrl+C or Ctrl+Break ends with.
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// Windows gives a closing console's processes about 5 s; the run's own end takes less.
constexpr DWORD kCloseWaitMs = 10000;
constexpr DWORD kCloseWaitStepMs = 100;

std::atomic<int> g_interruption{-1};  // the index of the event that came first
char g_ending[64];

BOOL WINAPI onControlEvent(DWORD event) {
    int index = 0;
    while (index < static_cast<int>(sizeof kControlEvents / sizeof kControlEvents[0]) &&
           kControlEvents[index].event != event) {
        ++index;
    }
    if (index == static_cast<int>(sizeof kControlEvents / sizeof kControlEvents[0])) {
        return FALSE;  // log-off and shut-down reach services only
    }
    int none = -1;
    if (!g_interruption.compare_exchange_strong(none, index)) {
        platformEndInterrupted();
    }
    if (event == CTRL_CLOSE_EVENT) {
        for (DWORD waited = 0; waited < kCloseWaitMs; waited += kCloseWaitStepMs) {
            Sleep(kCloseWaitStepMs);
        }
    }
    return TRUE;
}

void describeEnding(char* ending, size_t ending_size) {
    snprintf(ending, ending_size, "with status 0x%08X (STATUS_CONTROL_C_EXIT)", kControlCExit);
}

}  // namespace

void platformHandleInterruptions() {
    describeEnding(g_ending, sizeof g_ending);
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

void platformDescribeInterruption(int32_t code, char* name, size_t name_size, char* ending,
                                  size_t ending_size) {
    name[0] = '\0';
    ending[0] = '\0';
    for (const ControlEvent& known : kControlEvents) {
        if (static_cast<int32_t>(known.event) == code) {
            snprintf(name, name_size, "%s", known.name);
            describeEnding(ending, ending_size);
        }
    }
}

void platformEndAsInterruptedBy(int32_t) {
    platformEndInterrupted();
}

// The console's control handlers are a list the library adds to: nothing of the harness's can be
// taken from it.
int platformKeepInterruptionHandlers(TakenBack*, int) {
    return 0;
}

const char* platformInterruption() {
    // The guardian passes on what reached it (a Ctrl+C at a console reached this process too,
    // and counts once).
    const int32_t passed_on = windowsInterruptionPassedOn();
    if (g_interruption.load() < 0 && passed_on >= 0) {
        int index = 0;
        while (index < static_cast<int>(sizeof kControlEvents / sizeof kControlEvents[0]) &&
               kControlEvents[index].event != static_cast<DWORD>(passed_on)) {
            ++index;
        }
        int none = -1;
        g_interruption.compare_exchange_strong(none, index);
    }
    const int index = g_interruption.load();
    return index >= 0 ? kControlEvents[index].name : nullptr;
}

const char* platformInterruptedEnding() {
    return g_ending;
}

void platformEndInterrupted() {
    TerminateProcess(GetCurrentProcess(), kControlCExit);
    for (;;) {
        Sleep(INFINITE);
    }
}
