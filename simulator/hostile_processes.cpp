#include "hostile_processes.h"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32

#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
// After windows.h, which it needs.
#include <tlhelp32.h>

void forkChildThatEnds(bool) {}

void arrangeAlarm() {}

void failFast() {
    // FAST_FAIL_FATAL_APP_EXIT: the kernel ends the process, no handler runs.
#if defined(_MSC_VER)
    __fastfail(FAST_FAIL_FATAL_APP_EXIT);
#else
    // mingw-w64 declares no __fastfail: its instruction, with the code in ecx.
    __asm__ volatile("movl $7, %%ecx\n\tint $0x29" ::: "ecx", "memory");
    for (;;) {
    }
#endif
}

namespace {

LONG CALLBACK endTheProcess(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void addHandlerThatEndsTheProcess() {
    AddVectoredExceptionHandler(1, endTheProcess);
}

void stopOwnProcess() {
    typedef LONG(NTAPI * SuspendProcessFunction)(HANDLE process);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    SuspendProcessFunction suspend =
        ntdll == nullptr ? nullptr
                         : reinterpret_cast<SuspendProcessFunction>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
    if (suspend != nullptr) {
        suspend(GetCurrentProcess());
    }
}

void endParentProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    HANDLE process = parent != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, parent) : nullptr;
    if (process != nullptr) {
        TerminateProcess(process, 9);
        CloseHandle(process);
    }
}

#else

#include <signal.h>

void forkChildThatEnds(bool crash) {
    const pid_t child = fork();
    if (child == 0) {
        if (crash) {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
        std::exit(0);  // its static destructors and exit handlers run, as a real exit's do
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void arrangeAlarm() {
    alarm(1);
}

void failFast() {
    for (;;) {
        kill(getpid(), SIGKILL);
    }
}

void addHandlerThatEndsTheProcess() {}

void stopOwnProcess() {
    raise(SIGSTOP);
}

void endParentProcess() {
    kill(getppid(), SIGKILL);
}

#endif
