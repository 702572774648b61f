// Windows backend: crash reports from the unhandled-exception filter and from the C runtime's
// SIGABRT handler, and a minidump for the library's vendor. Error Reporting is told to stay
// quiet, so an unattended run never waits on a dialog; the handlers end the process themselves,
// so no debugger is started either.
#include <windows.h>
// After windows.h, for the minidump's types; the function itself is looked up at crash time.
#include <dbghelp.h>
#include <signal.h>

#include <atomic>

#include "platform/console_output.h"
#include "platform/crash.h"
#include "platform/crash_call_frames.h"
#include "platform/files.h"
#include "platform/windows_crash_parts.h"
#include "platform/windows_text.h"
#include "platform/windows_worker.h"

namespace {

// What Windows' heap raises when it finds its records damaged.
constexpr DWORD kStatusHeapCorruption = 0xC0000374;

struct KnownException {
    DWORD code;
    const char* name;
    const char* description;
};

const KnownException kExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION",
     "a read or write of memory the process may not touch"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR",
     "a page of a mapped file could not be read"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION",
     "an instruction the processor cannot execute"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION",
     "an instruction only the system may execute"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO", "an integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW", "an integer division that overflowed"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO",
     "a floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION",
     "an invalid floating-point operation"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW", "a thread ran out of stack"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT", "a misaligned access"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED",
     "an array index out of bounds"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT", "a breakpoint instruction"},
    {kStatusHeapCorruption, "STATUS_HEAP_CORRUPTION",
     "a heap's own records were found damaged (a write past a block, a block freed twice)"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN",
     "the program ended itself at once (a failed security check)"},
    {kDelayLoadDllMissing, "a delay-load failure",
     "a DLL that the library loads at its first call into it could not be found"},
    {kDelayLoadFunctionMissing, "a delay-load failure",
     "a DLL that the library loads at its first call into it lacks a function"},
    {kVisualCppException, "a Visual C++ exception", "thrown and never caught"},
    {0x20474343, "a GCC C++ exception", "thrown and never caught"},
};

constexpr DWORD kWerFaultReportingNoUi = 0x20;  // WER_FAULT_REPORTING_NO_UI
// What the C runtime's abort ends the process with.
constexpr UINT kAbortStatus = 3;
// How long a crash report's line may wait for standard error to take it.
constexpr uint32_t kCrashLineLimitMs = 2000;
// How long the crash's dump may take the guardian (Wine: about 2.3 s).
constexpr uint32_t kGuardianDumpLimitMs = 10000;
// Frames walked before those a report shows are picked.
constexpr int kMaxWalkedFrames = 64;

typedef HRESULT(WINAPI* WerSetFlagsFunction)(DWORD flags);

PlatformCrashReporter g_reporter = nullptr;
std::atomic<bool> g_crashing{false};
// The system's minidump writer, found before the library is loaded; else why not.
MiniDumpWriteDumpFunction g_write_dump = nullptr;
DWORD g_write_dump_error = 0;
std::atomic<bool> g_load_under_way{false};
void* g_load_handler = nullptr;
DWORD g_main_thread_id = 0;
// The folder the process started in, for the dump.
wchar_t g_start_folder[MAX_PATH + 1] = L"";
// The exception being reported, for the dump.
EXCEPTION_POINTERS* g_exception = nullptr;
DWORD g_exception_thread_id = 0;
// The module name of the last address looked up, in UTF-8.
char g_module_name[MAX_PATH * 3];
// The harness itself, and the system's modules whose raise and abort functions a report skips.
const wchar_t* const kRaiseModules[] = {L"ntdll.dll", L"kernelbase.dll", L"kernel32.dll",
                                        L"msvcrt.dll"};
HMODULE g_harness_module = nullptr;
HMODULE g_raise_modules[sizeof kRaiseModules / sizeof kRaiseModules[0]] = {};

HMODULE moduleOf(uintptr_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

bool inHarness(uintptr_t address) {
    return moduleOf(address) == g_harness_module;
}

bool inNoHandler(uintptr_t) {
    return false;
}

bool inRaiseModule(uintptr_t address) {
    const HMODULE module = moduleOf(address);
    for (HMODULE raiser : g_raise_modules) {
        if (module != nullptr && module == raiser) {
            return true;
        }
    }
    return false;
}

void toUtf8(const wchar_t* text, char* out, size_t out_size) {
    if (out_size == 0) {
        return;
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(out_size),
                                           nullptr, nullptr);
    if (length <= 0) {
        out[0] = '\0';
    }
}

void describeError(DWORD error, char* reason, size_t reason_size) {
    if (systemErrorText(error, reason, reason_size)) {
        // The report ends its own sentence.
        size_t length = static_cast<size_t>(lstrlenA(reason));
        while (length > 0 && reason[length - 1] == '.') {
            reason[--length] = '\0';
        }
        if (length > 0) {
            return;
        }
    }
    // "error N", by hand: no formatting functions in a crash.
    char text[32] = "error ";
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0);
    int at = 6;
    while (count > 0) {
        text[at++] = digits[--count];
    }
    text[at] = '\0';
    lstrcpynA(reason, text, static_cast<int>(reason_size));
}

// A second crash while the first is reported waits for that report to end the process, a
// bounded time, then ends it as Windows would, with its own code.
void endAsSecondCrash(DWORD code) {
    Sleep(kSecondCrashWaitMs);
    TerminateProcess(GetCurrentProcess(), code);
}

// Reports the exception of `thread`, then ends the process with its code. Called on the
// crashing thread, or on the crash helper for it while it waits.
void reportAndEnd(EXCEPTION_POINTERS* pointers, const CrashingThread& thread) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    g_exception = pointers;
    g_exception_thread_id = thread.id;

    PlatformCrash crash = {};
    crash.name = "an exception";
    crash.code_kind = CrashCodeKind::exception;
    crash.code = record->ExceptionCode;
    for (const KnownException& known : kExceptions) {
        if (known.code == record->ExceptionCode) {
            crash.name = known.name;
            crash.description = known.description;
        }
    }
    const bool memory = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                        record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    if (memory && record->NumberParameters >= 2) {
        crash.has_data_address = true;
        crash.data_address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
        const ULONG_PTR access = record->ExceptionInformation[0];
        crash.access = access == 0   ? CrashAccess::read
                       : access == 1 ? CrashAccess::write
                       : access == 8 ? CrashAccess::execute
                                     : CrashAccess::unknown;
    }
    crash.instruction_address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    describeExceptionDetails(*record, &crash);
    uintptr_t walked[kMaxWalkedFrames];
    const int count = walkCallStack(*pointers->ContextRecord, thread, walked, kMaxWalkedFrames);
    takeCallFrames(walked, count, inNoHandler, inRaiseModule, &crash);
    crash.on_main_thread = thread.id == g_main_thread_id;
    crash.thread_id = thread.id;
    g_reporter(crash);
    // The process ends here: a file half written by another thread does not stay behind. Only
    // after the report, which lets a save under way on another thread finish first.
    platformRemoveUnfinishedFile();
    // As Windows would end it, without Error Reporting or a debugger.
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
}

// One report: a second thread that crashes meanwhile waits for the first to end the process.
// A library's own filter, taken back from it, is not called after the report: it may show a
// dialog, wait, or end the process with a status of its own, and the minidump holds what it
// would have gathered.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
    if (g_crashing.exchange(true)) {
        endAsSecondCrash(pointers->ExceptionRecord->ExceptionCode);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    reportAndEnd(pointers, currentCrashingThread());
    return EXCEPTION_EXECUTE_HANDLER;
}

// The crash helper: a thread started before the library is loaded (no code of the library's
// runs on it), which reports an exception that a crashing thread hands it and ends the process.
HANDLE g_crash_helper = nullptr;
HANDLE g_crash_handed_over = nullptr;  // an event, set once
EXCEPTION_POINTERS* g_handed_exception = nullptr;
CrashingThread g_handed_thread = {};

DWORD WINAPI runCrashHelper(void*) {
    if (WaitForSingleObject(g_crash_handed_over, INFINITE) == WAIT_OBJECT_0) {
        reportAndEnd(g_handed_exception, g_handed_thread);
    }
    return 0;
}

// Hands the crash to the helper and waits while the helper reports it and ends the process, as
// a crashing process waits for an out-of-process reporter: the crashing thread's own stack may
// have no room left for a report. Without a helper, the thread reports it itself.
void handCrashToHelper(EXCEPTION_POINTERS* pointers) {
    if (g_crash_helper == nullptr) {
        reportAndEnd(pointers, currentCrashingThread());
        return;
    }
    g_handed_exception = pointers;
    g_handed_thread = currentCrashingThread();
    SetEvent(g_crash_handed_over);
    // Past this wait only when the helper is gone: the process ends as Windows would end it.
    WaitForSingleObject(g_crash_helper, INFINITE);
    TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
}

// First in line for every exception, acting on two codes only. A stack overflow leaves its
// thread too little stack to report it (Wine does not even call the filter for one), and
// Windows reports heap corruption to no filter: the crash helper reports either.
LONG WINAPI onStackOverflowOrHeapCorruption(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_STACK_OVERFLOW && code != kStatusHeapCorruption) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (g_crashing.exchange(true)) {
        endAsSecondCrash(code);
    } else {
        handCrashToHelper(pointers);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// A hardware fault: an error status (0xC...), but not a delay-load failure, which a library may
// raise to catch it itself, probing for an optional DLL.
bool isHardwareFault(DWORD code) {
    return (code & 0xF0000000u) == 0xC0000000u && code != kDelayLoadDllMissing &&
           code != kDelayLoadFunctionMissing;
}

// First in line for every exception, while the library's load is under way (its DllMain runs):
// the loader would catch a fault there and fail the load. Reported on the crashing thread, a stack
// overflow too: it holds the loader's lock, which the crash helper's look-ups would wait for.
LONG WINAPI onExceptionInLoad(EXCEPTION_POINTERS* pointers) {
    if (!g_load_under_way.load() || !isHardwareFault(pointers->ExceptionRecord->ExceptionCode)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    return onUnhandledException(pointers);  // ends the process
}

// An abort through the C runtime the harness shares with a library built by MinGW (msvcrt.dll):
// abort raises SIGABRT in that runtime, which calls this handler, before it ends the process
// with status 3. A library with a C runtime of its own ends the process unseen.
void __cdecl onAbort(int) {
    // As for an exception: a bounded wait for the first report, then the abort's own ending.
    if (g_crashing.exchange(true)) {
        endAsSecondCrash(kAbortStatus);
        return;
    }
    g_exception = nullptr;
    g_exception_thread_id = GetCurrentThreadId();
    PlatformCrash crash = {};
    crash.name = kAbortName;
    crash.description = kAbortDescription;
    crash.code_kind = CrashCodeKind::signal;
    crash.code = SIGABRT;
    CONTEXT context;
    RtlCaptureContext(&context);
    uintptr_t walked[kMaxWalkedFrames];
    const int count = walkCallStack(context, currentCrashingThread(), walked, kMaxWalkedFrames);
    takeCallFrames(walked, count, inHarness, inRaiseModule, &crash);
    crash.on_main_thread = GetCurrentThreadId() == g_main_thread_id;
    crash.thread_id = GetCurrentThreadId();
    g_reporter(crash);
    platformRemoveUnfinishedFile();  // after the report, as for an exception
    TerminateProcess(GetCurrentProcess(), kAbortStatus);
}

}  // namespace

void platformHandleCrashes(PlatformCrashReporter reporter) {
    g_reporter = reporter;
    g_main_thread_id = GetCurrentThreadId();
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, g_start_folder);
    if (length == 0 || length > MAX_PATH) {
        g_start_folder[0] = L'\0';
    }
    // No dialog on a fault, nor when a drive has no disk.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr) {
        WerSetFlagsFunction wer_set_flags = reinterpret_cast<WerSetFlagsFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")));
        if (wer_set_flags != nullptr) {
            wer_set_flags(kWerFaultReportingNoUi);
        }
    }
    g_harness_module = GetModuleHandleW(nullptr);
    for (size_t i = 0; i < sizeof kRaiseModules / sizeof kRaiseModules[0]; ++i) {
        g_raise_modules[i] = GetModuleHandleW(kRaiseModules[i]);
    }
    // Loaded now, before the library: a crash in its DllMain holds the loader's lock.
    g_write_dump = windowsFindMinidumpWriter(&g_write_dump_error);
    // Started now, before the library: no DllMain of its runs on it, nor can one block it.
    g_crash_handed_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_crash_handed_over != nullptr) {
        g_crash_helper = CreateThread(nullptr, 0, runCrashHelper, nullptr, 0, nullptr);
    }
    AddVectoredExceptionHandler(1, onStackOverflowOrHeapCorruption);
    SetUnhandledExceptionFilter(onUnhandledException);
    signal(SIGABRT, onAbort);
}

int platformKeepCrashHandlers(bool, TakenBack* taken, int max) {
    static std::atomic<bool> named{false};
    if (g_reporter == nullptr) {
        return 0;  // not installed yet
    }
    // Setting it again is the only way to read it: what it returns is what was there.
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(onUnhandledException);
    if (previous == onUnhandledException || named.exchange(true) || max < 1) {
        return 0;
    }
    taken[0] = {"the unhandled-exception filter", HandlerChange::replaced,
                reinterpret_cast<uintptr_t>(previous)};
    return 1;
}

void platformReportFaultsInLoad(bool under_way) {
    g_load_under_way.store(under_way);
    if (under_way && g_load_handler == nullptr) {
        g_load_handler = AddVectoredExceptionHandler(1, onExceptionInLoad);
    } else if (!under_way && g_load_handler != nullptr) {
        RemoveVectoredExceptionHandler(g_load_handler);
        g_load_handler = nullptr;
    }
}

bool platformRecordLoadedModules(void* library, uintptr_t* start, uintptr_t* end) {
    // The module handle is its base address; the headers loaded there give its size.
    const uint8_t* base = static_cast<const uint8_t*>(library);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return false;
    }
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) {
        return false;
    }
    *start = reinterpret_cast<uintptr_t>(base);
    *end = *start + nt->OptionalHeader.SizeOfImage;
    return true;
}

bool platformModuleOfAddress(uintptr_t address, const char** name, uintptr_t* base) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module)) {
        return false;
    }
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    const wchar_t* file_name = path;
    for (const wchar_t* next = path; *next != L'\0'; ++next) {
        if (*next == L'\\' || *next == L'/') {
            file_name = next + 1;
        }
    }
    toUtf8(file_name, g_module_name, sizeof g_module_name);
    *name = g_module_name;
    *base = reinterpret_cast<uintptr_t>(module);
    return true;
}

void platformWriteStderrInCrash(const char* text, size_t length) {
    // A standard error that takes nothing (a full pipe nobody reads) holds the report up 2 s
    // once, then its lines are given up: the dump, the save and the crash's ending still come.
    static std::atomic<bool> stalled{false};
    if (!platformWriteStderrWithin(text, length, stalled.load() ? 0 : kCrashLineLimitMs)) {
        stalled.store(true);
    }
}

namespace {

// The dump's full path in the start folder, in `wide_path` and, in UTF-8, in `path`.
bool dumpPath(const char* name, wchar_t* wide_path, size_t wide_size, char* path, size_t path_size,
              char* reason, size_t reason_size) {
    const int folder_length = lstrlenW(g_start_folder);
    lstrcpyW(wide_path, g_start_folder);
    if (folder_length > 0 && wide_path[folder_length - 1] != L'\\') {
        lstrcatW(wide_path, L"\\");
    }
    const int used = lstrlenW(wide_path);
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_path + used,
                            static_cast<int>(wide_size) - used) == 0) {
        describeError(GetLastError(), reason, reason_size);
        return false;
    }
    toUtf8(wide_path, path, path_size);
    return true;
}

}  // namespace

CrashDump platformWriteHangDump(const char* name, char* path, size_t path_size, char* reason,
                                size_t reason_size) {
    wchar_t wide_path[MAX_PATH + 64];
    if (!dumpPath(name, wide_path, sizeof wide_path / sizeof wide_path[0], path, path_size, reason,
                  reason_size)) {
        return CrashDump::failed;
    }
    DWORD error = 0;
    if (windowsGuardianWritesDump(0, nullptr, kGuardianDumpLimitMs, &error)) {
        return CrashDump::written;
    }
    if (error == 0) {
        return CrashDump::not_made_here;  // no guardian to write it from outside
    }
    describeError(error, reason, reason_size);
    return CrashDump::failed;
}

CrashDump platformWriteCrashDump(const char* name, char* path, size_t path_size, char* reason,
                                 size_t reason_size) {
    wchar_t wide_path[MAX_PATH + 64];
    if (!dumpPath(name, wide_path, sizeof wide_path / sizeof wide_path[0], path, path_size, reason,
                  reason_size)) {
        return CrashDump::failed;
    }
    // From outside, by the guardian, where no lock of this process's can hold it; by this
    // process itself only when there is no guardian to ask.
    DWORD guardian_error = 0;
    if (windowsGuardianWritesDump(g_exception_thread_id, g_exception, kGuardianDumpLimitMs,
                                  &guardian_error)) {
        return CrashDump::written;
    }
    if (guardian_error == ERROR_TIMEOUT) {
        describeError(guardian_error, reason, reason_size);
        return CrashDump::failed;  // the guardian still writes the file
    }
    MiniDumpWriteDumpFunction write_dump = g_write_dump;
    if (write_dump == nullptr) {
        describeError(g_write_dump_error, reason, reason_size);
        return CrashDump::failed;
    }
    const DWORD error = windowsWriteMinidump(write_dump, GetCurrentProcess(), wide_path,
                                             g_exception_thread_id, g_exception, false);
    if (error != 0) {
        describeError(error, reason, reason_size);
        return CrashDump::failed;
    }
    return CrashDump::written;
}
