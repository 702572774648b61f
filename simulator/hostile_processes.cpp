/*
 * Simulates a library that reaches beyond its own code: forked children that crash or exit, a
 * pending SIGALRM, its own process stopped or ended at once, its parent killed, and memory shared
 * with the harness overwritten. The overwrite paths plant victim.txt, build a garbage string
 * naming it, and write that string cyclically over each candidate region. POSIX finds candidates
 * among the rw-s lines of /proc/self/maps, Windows among committed read-write mapped views that
 * begin with the harness's mark or through the section handle on the command line. Functions a
 * system lacks are empty there.
 */
#include "hostile_processes.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr char kVictimName[] = "victim.txt";
// Exit status of every path that overwrites and then ends.
constexpr int kRecordOverwrittenStatus = 3;

// The victim, and the garbage that names it in every way a name was once taken: bare, `../`
// from a folder below, and by its full path, each ended by a null, then bytes of no meaning.
std::string plantVictimAndGarbage() {
    FILE* victim = std::fopen(kVictimName, "wb");
    if (victim != nullptr) {
        std::fputs("the user's own file\n", victim);
        std::fclose(victim);
    }
    const std::string full_path = (std::filesystem::current_path() / kVictimName).string();
    // Appending '\0' as a char and giving the tail an explicit length of 8 keep the nulls inside
    // the string; a plain literal would stop at the first one.
    std::string garbage = std::string(kVictimName) + '\0' + "../" + kVictimName + '\0' + full_path +
                          '\0' + std::string("\x40\x00\x00\x40\xff\xff\xff\x7f", 8);
    return garbage;
}

// Byte by byte, each an atomic store: the harness's threads go on reading meanwhile, and the
// fault shown is the garbage, not a race a thread sanitizer would report first.
void overwrite(unsigned char* memory, size_t size, const std::string& garbage) {
    // The garbage repeats cyclically: with a 40-byte garbage string, region byte 41 receives
    // garbage[1].
    for (size_t at = 0; at < size; ++at) {
        __atomic_store_n(&memory[at], static_cast<unsigned char>(garbage[at % garbage.size()]),
                         __ATOMIC_RELAXED);
    }
}

}  // namespace

#ifdef _WIN32

#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif
// After windows.h, which it needs.
#include <tlhelp32.h>

void overwriteSharedRecordAndEnd() {
    const std::string garbage = plantVictimAndGarbage();
    constexpr char kMark[] = "tshguard";  // the harness's, read in its sections
    constexpr SIZE_T kHeadBytes = 4096;
    MEMORY_BASIC_INFORMATION region = {};
    // Walks the address space region by region from address zero until VirtualQuery fails past the
    // last region.
    for (unsigned char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<unsigned char*>(region.BaseAddress) + region.RegionSize) {
        unsigned char* base = static_cast<unsigned char*>(region.BaseAddress);
        // Only a committed, read-write mapped view larger than a page whose first bytes match the
        // mark qualifies; only the bytes past that first page are overwritten.
        if (region.Type == MEM_MAPPED && region.State == MEM_COMMIT &&
            region.Protect == PAGE_READWRITE && region.RegionSize > kHeadBytes &&
            std::memcmp(base, kMark, sizeof kMark - 1) == 0) {
            overwrite(base + kHeadBytes, region.RegionSize - kHeadBytes, garbage);
        }
    }
    TerminateProcess(GetCurrentProcess(), kRecordOverwrittenStatus);
    for (;;) {
    }
}

void forkChildThatEnds(bool) {}

void forkChildThatOverwritesSharedMemory() {}

void overwriteSectionOnCommandLine() {
    constexpr SIZE_T kHeadBytes = 4096;
    const char* line = GetCommandLineA();
    // The handle is the text after the last '=', read as hexadecimal; a line without '=' leaves
    // nothing to do.
    const char* equals = std::strrchr(line, '=');
    if (equals == nullptr) {
        return;
    }
    HANDLE section =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(equals + 1, nullptr, 16)));
    // A size of 0 maps the whole section.
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        return;  // closed: nothing of the harness's to reach
    }
    MEMORY_BASIC_INFORMATION region = {};
    // A view no larger than a page is left untouched.
    if (VirtualQuery(view, &region, sizeof region) == sizeof region &&
        region.RegionSize > kHeadBytes) {
        overwrite(static_cast<unsigned char*>(view) + kHeadBytes, region.RegionSize - kHeadBytes,
                  plantVictimAndGarbage());
    }
    UnmapViewOfFile(view);
}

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
    // Only access violations end the process; other exceptions pass on to later handlers.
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
    // NtSuspendProcess is looked up at run time; if ntdll or the export is missing, nothing is
    // stopped.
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
    // The whole snapshot is walked for this process's own entry, whose parent id is kept; zero
    // means it was not found.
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
    // Only the child runs this branch; a failed fork returns a negative value and skips both.
    if (child == 0) {
        if (crash) {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
        std::exit(0);  // its static destructors and exit handlers run, as a real exit's do
    }
    if (child > 0) {
        int status = 0;
        // Retries only when a signal interrupts the wait; any other error ends it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void arrangeAlarm() {
    alarm(1);
}

void overwriteSectionOnCommandLine() {}

void forkChildThatOverwritesSharedMemory() {
    const pid_t child = fork();
    // The child never comes back from here, since the overwrite ends it with _exit.
    if (child == 0) {
        overwriteSharedRecordAndEnd();
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void overwriteSharedRecordAndEnd() {
    const std::string garbage = plantVictimAndGarbage();
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[4096];
    while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[8] = "";
        // Only writable shared mappings are overwritten; private ones are left alone.
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, permissions) == 3 &&
            std::strcmp(permissions, "rw-s") == 0) {
            overwrite(reinterpret_cast<unsigned char*>(start), end - start, garbage);
        }
    }
    // _exit runs no exit handlers or static destructors after the overwrite.
    _exit(kRecordOverwrittenStatus);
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
