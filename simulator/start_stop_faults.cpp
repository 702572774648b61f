#include "start_stop_faults.h"

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "ending_faults.h"
#include "hostile_processes.h"
#include "raised_exceptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// The locale decimal_comma_locale switches to, as a library with a GUI toolkit does with
// setlocale(LC_ALL, ""). On Windows the DLL shares the C runtime (msvcrt) with its program.
#ifdef _WIN32
constexpr char kDecimalCommaLocale[] = "German";
#else
constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";
#endif

// How long Stop takes in slow_stop: past the short limit the tests give Stop (1 s), well
// within its grace (4 s in all).
constexpr auto kSlowStop = std::chrono::milliseconds(2500);

// Folder that chdir_in_start moves into, as an SDK that looks for its own files does.
constexpr char kSdkHomeFolder[] = "sdk_home";

// A call that never returns, as with a camera unplugged in the middle of it.
[[noreturn]] void blockForever() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// As a library that puts the console into a mode of its own, for its own reading, and never puts
// it back: the shell that started the run shares these open files.
void makeStandardStreamsNonBlocking() {
#ifdef _WIN32
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        SetNamedPipeHandleState(GetStdHandle(which), &mode, nullptr, nullptr);
    }
#else
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags >= 0) {
            fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
        }
    }
#endif
}

// As a library that tidies up after a helper program it started, sure that no descriptor (handle)
// but its own is open: everything the harness kept goes with it.
void closeEveryDescriptor() {
#ifdef _WIN32
    for (uintptr_t value = 4; value < 0x400; value += 4) {
        CloseHandle(reinterpret_cast<HANDLE>(value));
    }
#else
    const long most = sysconf(_SC_OPEN_MAX);
    for (long descriptor = 0; descriptor < (most > 0 && most < 65536 ? most : 65536);
         ++descriptor) {
        close(static_cast<int>(descriptor));
    }
    for (int standard = 0; standard < 3; ++standard) {
        if (open("/dev/null", O_RDWR) < 0) {
            break;
        }
    }
#endif
}

#ifdef _WIN32
// The service's life, and when it writes its line: were it still holding standard output then,
// the run's capture would show the line.
constexpr DWORD kServiceLineAfterMs = 60000;
constexpr DWORD kServiceLifeMs = 120000;
// How long Start waits for its service to say it is up, as a library waits to connect to it.
constexpr ULONGLONG kServiceStartLimitMs = 10000;
constexpr char kServicePidFile[] = "leftover.pid";

// As a library that starts a licence or USB service of its own, with its process's standard
// handles, and waits until it is up: the service is this library in a process of its own,
// rundll32's, that outlives the run.
void leaveProcessBehind() {
    HMODULE module = nullptr;
    wchar_t library[MAX_PATH];
    wchar_t system[MAX_PATH];
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&leaveProcessBehind), &module) ||
        GetModuleFileNameW(module, library, MAX_PATH) >= MAX_PATH ||
        GetSystemDirectoryW(system, MAX_PATH) >= MAX_PATH) {
        return;
    }
    static wchar_t command_line[3 * MAX_PATH];
    _snwprintf(command_line, sizeof command_line / sizeof command_line[0],
               L"\"%ls\\rundll32.exe\" \"%ls\",simLeftoverService", system, library);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    DeleteFileA(kServicePidFile);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "simulated camera: its service did not start: error %lu\n",
                     GetLastError());
        return;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    const ULONGLONG began_ms = GetTickCount64();
    while (GetFileAttributesA(kServicePidFile) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount64() - began_ms < kServiceStartLimitMs) {
        Sleep(10);
    }
}
#else
// As a library that starts a licence or USB service of its own: the process leaves the session
// and outlives the run, with every descriptor the library's process had, standard output too.
void leaveProcessBehind() {
    const pid_t service = fork();
    if (service != 0) {
        return;
    }
    setsid();
    const int file = open("leftover.pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
        char digits[24];
        const int length =
            std::snprintf(digits, sizeof digits, "%ld\n", static_cast<long>(getpid()));
        if (length > 0 && write(file, digits, static_cast<size_t>(length)) < 0) {
            _exit(1);
        }
        close(file);
    }
    const struct timespec life = {120, 0};
    nanosleep(&life, nullptr);
    _exit(0);
}
#endif

#ifdef _WIN32
DWORD WINAPI unloadTheLibrary(void* module) {
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

// As a library that unloads itself from a thread of its own while a call is still under way: the
// harness's one reference is given up, the library leaves the process, and the call returns into
// code that is no longer there.
void unloadItself() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&unloadItself), &module)) {
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, unloadTheLibrary, module, 0, nullptr);
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
    }
}
#else
// A crash reporter of the library's own, as many SDKs bring: it says so and lets the fault come
// again, for the default action.
void reportFaultAsItsVendorWould(int number) {
    static const char kSaid[] = "simulated camera: its own SIGSEGV handler was called\n";
    if (write(STDERR_FILENO, kSaid, sizeof kSaid - 1) < 0) {
        // Nothing more to do: the fault ends the process either way.
    }
    signal(number, SIG_DFL);
}

// Turns the calling thread's alternate signal stack off, as a library that once set one of its
// own and then freed it does.
void turnAlternateStackOff() {
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
}
#endif

// As a library that logs much, from threads of its own while frames come: two print to standard
// output, one to standard error, each line numbered with its thread, 986 lines in all. Into a
// pipe C stdio buffers standard output fully: the library gives it a buffer large enough for all
// its lines (one that filled mid-line would write half a line, a harness line perhaps after it),
// and never flushes it: the C runtime's exit does, as for a real library, when the run's process
// ends. Standard error is unbuffered: a line a write.
constexpr int kChattyLines[3] = {329, 329, 328};
std::vector<std::thread> g_chatty_threads;
char g_chatty_output_buffer[64 * 1024];

void chatter(int thread, FILE* stream) {
    const int lines = kChattyLines[thread - 1];
    for (int line = 1; line <= lines; ++line) {
        std::fprintf(stream, "simulated camera thread %d: line %d of %d\n", thread, line, lines);
        if (line % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void startChattyThreads() {
    std::setvbuf(stdout, g_chatty_output_buffer, _IOFBF, sizeof g_chatty_output_buffer);
    g_chatty_threads.emplace_back(chatter, 1, stdout);
    g_chatty_threads.emplace_back(chatter, 2, stdout);
    g_chatty_threads.emplace_back(chatter, 3, stderr);
}

// In Stop: every line has been printed by its end.
void endChattyThreads() {
    for (std::thread& thread : g_chatty_threads) {
        thread.join();
    }
    g_chatty_threads.clear();
}

// Read at every level, so the compiler can neither see the recursion's end nor drop it.
volatile bool g_recurse = true;

// Recursion without end, as a parser meeting a cyclic structure: each call keeps a buffer of its
// own, until the thread's stack runs out.
[[gnu::noinline]] int recurseWithoutEnd(int depth) {
    volatile char room[256];
    room[depth % sizeof room] = static_cast<char>(depth);
    if (!g_recurse) {
        return room[0];
    }
    return recurseWithoutEnd(depth + 1) + room[depth % sizeof room];
}

// On a thread made as a library makes its threads (std::thread: pthread_create, or on Windows
// the C runtime's thread start), which Start waits for.
void recurseOnThreadOfItsOwn() {
    std::thread([] { recurseWithoutEnd(0); }).join();
}

}  // namespace

bool playFaultEndingStartAtOnce(Mode mode) {
    if (mode == Mode::exit_in_start) {
        std::exit(2);  // as a library that gives up on a camera it cannot find
    }
    if (mode == Mode::cpp_exception_in_start) {
        simThrowCppException();
    }
    if (mode == Mode::visual_cpp_exception_in_start ||
        mode == Mode::visual_cpp_exception_unreadable) {
        simRaiseVisualCppException(mode == Mode::visual_cpp_exception_unreadable);
        return true;
    }
    if (mode == Mode::heap_corruption_in_start) {
        simRaiseHeapCorruption();
        return true;
    }
    return false;
}

bool playFaultsInStart(Mode mode) {
    if (mode == Mode::chdir_in_start) {
        std::filesystem::create_directory(kSdkHomeFolder);
        std::filesystem::current_path(kSdkHomeFolder);
    }
    if (mode == Mode::decimal_comma_locale &&
        (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr ||
         std::strcmp(std::localeconv()->decimal_point, ",") != 0)) {
        // Start fails visibly: a run that only seemed to switch would prove nothing.
        std::fprintf(stderr, "simulated camera: no locale %s with a decimal comma\n",
                     kDecimalCommaLocale);
        return false;
    }
    if (mode == Mode::close_stdout_in_start) {
        closeStandardOutput();
    }
    if (mode == Mode::own_handler_ends_process) {
        addHandlerThatEndsTheProcess();
    }
    if (mode == Mode::close_start_folder_in_start || mode == Mode::close_start_folder_for_a_file) {
        closeFolderDescriptors(mode == Mode::close_start_folder_for_a_file);
    }
    if (mode == Mode::close_descriptors_in_start) {
        closeDescriptorsForFiles(false);
    }
    if (mode == Mode::close_output_and_descriptors_in_start) {
        closeDescriptorsForFiles(true);
    }
    if (mode == Mode::close_every_descriptor_in_start) {
        closeEveryDescriptor();
    }
    if (mode == Mode::non_blocking_streams_in_start) {
        makeStandardStreamsNonBlocking();
    }
    if (mode == Mode::leaves_process_in_start) {
        leaveProcessBehind();
    }
    if (mode == Mode::chatty_threads) {
        startChattyThreads();
    }
    if (mode == Mode::umask_in_start) {
        maskAllPermissions();
    }
    if (mode == Mode::two_threads_crash || mode == Mode::one_thread_crashes) {
        crashThreadsOnSignal(mode == Mode::two_threads_crash ? 2 : 1);
    }
    if (mode == Mode::child_crashes_in_start || mode == Mode::child_exits_in_start) {
        forkChildThatEnds(mode == Mode::child_crashes_in_start);
    }
    if (mode == Mode::child_overwrites_record_in_start) {
        forkChildThatOverwritesSharedMemory();
    }
    if (mode == Mode::map_section_in_start) {
        overwriteSectionOnCommandLine();
    }
#ifdef _WIN32
    if (mode == Mode::unload_itself_in_start) {
        unloadItself();
    }
#else
    if (mode == Mode::sigpipe_default_in_start) {
        // As a library that sets up its own sockets might: a write into a closed pipe now ends
        // the process unless the writer sees to it.
        signal(SIGPIPE, SIG_DFL);
    }
    if (mode == Mode::segv_default_in_start) {
        signal(SIGSEGV, SIG_DFL);  // as a library that installs, then drops, its own handler
    }
    if (mode == Mode::sigint_ignored_in_start) {
        signal(SIGINT, SIG_IGN);  // as a library that means to finish its own work first
    }
    if (mode == Mode::segv_handler_in_start) {
        signal(SIGSEGV, reportFaultAsItsVendorWould);
    }
    if (mode == Mode::alternate_stack_off_in_start) {
        turnAlternateStackOff();
    }
#endif
    if (mode == Mode::stack_overflow_in_start) {
        recurseWithoutEnd(0);
    }
    if (mode == Mode::stack_overflow_on_library_thread) {
        recurseOnThreadOfItsOwn();
    }
    if (mode == Mode::own_filter_in_start || mode == Mode::null_filter_in_start) {
        simInstallCrashFilter(mode == Mode::null_filter_in_start);
    }
    return true;
}

void playFaultsAfterStart(Mode mode) {
    if (mode == Mode::start_never_returns || mode == Mode::alarm_in_start ||
        mode == Mode::stop_process_in_start) {
        blockForever();  // frames go on arriving from the delivery thread
    }
}

void playFaultsInProbe([[maybe_unused]] Mode mode) {
#ifndef _WIN32
    if (mode == Mode::alternate_stack_off_in_start) {
        recurseWithoutEnd(0);
    }
#endif
}

void playFaultsInStop(Mode mode) {
    if (mode == Mode::exit_during_save || mode == Mode::sudden_exit_during_save ||
        mode == Mode::sudden_exit_while_replacing) {
        blockForever();  // the library's own thread ends the process
    }
    if (mode == Mode::crash_in_stop) {
        std::abort();
    }
    if (mode == Mode::chatty_threads) {
        endChattyThreads();
    }
    if (mode == Mode::stop_never_returns) {
        blockForever();
    }
    if (mode == Mode::slow_stop) {
        std::this_thread::sleep_for(kSlowStop);
    }
}

#ifdef _WIN32
// The service leaves_process_in_start starts, in rundll32's process: its id in leftover.pid (Start
// waits for it), a line on the standard output it was given after a minute, then its end.
extern "C" __declspec(dllexport) void CALLBACK simLeftoverService(HWND, HINSTANCE, LPSTR, int) {
    HANDLE file = CreateFileA(kServicePidFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%lu\n", GetCurrentProcessId());
        DWORD written = 0;
        WriteFile(file, digits, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
    }
    Sleep(kServiceLineAfterMs);
    static const char kLine[] = "the library's service still holds standard output\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
    Sleep(kServiceLifeMs - kServiceLineAfterMs);
    ExitProcess(0);
}
#endif
