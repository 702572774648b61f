// Windows backend: the process, its threads and its end.
#include <stdlib.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"

namespace {

void (*g_exit_handler)(int status, bool status_known) = nullptr;

DWORD WINAPI runThreadEntry(LPVOID entry) {
    reinterpret_cast<void (*)()>(entry)();
    return 0;
}

// The C runtime's atexit hands over no status.
void callExitHandler() {
    g_exit_handler(0, false);
}

}  // namespace

void platformPrepareProcess() {
    // A write into a closed pipe fails with an error and no signal: nothing to do for that.
    platformRememberStartFolder();
}

uint32_t platformProcessId() {
    return GetCurrentProcessId();
}

// Windows makes no copy of a process: every process that runs this code is the harness's.
bool platformInHarnessProcess() {
    return true;
}

bool platformStartThread(void (*entry)()) {
    HANDLE thread =
        CreateThread(nullptr, 0, runThreadEntry, reinterpret_cast<LPVOID>(entry), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    CloseHandle(thread);  // detached: it runs until the process ends
    return true;
}

void platformEndProcessNow(int status) {
    // Not ExitProcess: that would detach every DLL, running the stuck library's teardown.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) {
        Sleep(INFINITE);
    }
}

void platformOnProcessExit(void (*handler)(int status, bool status_known)) {
    g_exit_handler = handler;
    // Seen when the C runtime's exit runs (a library's exit(2) too); an ExitProcess is not.
    atexit(callExitHandler);
}
