// Windows backend of the guardian and the worker: a section of shared memory the worker inherits,
// this program started again with the section's handle on its command line, suspended, put in a
// job that ends it when the guardian's handle closes, then resumed.
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

#include <atomic>

#include "platform/windows_frame_names.h"
#include "platform/windows_worker.h"
#include "platform/worker_process.h"

namespace {

// The section's first bytes: a mark no other section carries, the guardian's process id, and
// the interruption passed on. The run's record follows.
constexpr uint64_t kGuardianMark = 0x6472617567687374ull;  // "tshguard", little-endian
// Asked, then either taken by the guardian (and written or failed) or withdrawn by the worker,
// never both: two writers of one file would spoil it.
enum DumpState : int32_t {
    kNoDump,
    kDumpAsked,
    kDumpTaken,
    kDumpWritten,
    kDumpFailed,
    kDumpWithdrawn
};
struct SectionHead {
    uint64_t mark;
    uint32_t guardian_process_id;
    std::atomic<int32_t> interruption;  // a console control event, -1 for none
    // A minidump the worker asks the guardian for (windowsGuardianWritesDump).
    std::atomic<int32_t> dump_state;
    uint32_t dump_thread_id;
    uint64_t dump_exception;  // the worker's EXCEPTION_POINTERS*, 0 for none
    uint32_t dump_error;
    // The crash's places the worker asks the guardian to name (platformGuardianNamesFrames): the
    // addresses its own walk found, numbers only, and the guardian's answer.
    std::atomic<int32_t> names_state;
    int32_t names_count;
    uint64_t names_addresses[kMaxNamedFrames];
    NamedFrames names;
};
constexpr uint64_t kHeadBytes = 16384;
// How often, and how far apart, a worker's start that failed in its own initialisation is tried.
constexpr int kWorkerStartAttempts = 3;
constexpr DWORD kWorkerStartRetryMs = 100;
static_assert(sizeof(SectionHead) <= kHeadBytes, "the record starts after the head");

// The longest path Windows' calls take, in UTF-16 units.
constexpr DWORD kLongestPathUnits = 32768;

// The worker's only argument.
constexpr wchar_t kWorkerArgument[] = L"--thermal-sdk-harness-worker=";

SectionHead* g_head = nullptr;
constexpr uint32_t kDumpPollMs = 10;
// How long the worker waits for the guardian to take up its request to name a crash's places.
constexpr ULONGLONG kNamesTakeUpMs = 2000;
constexpr ULONGLONG kTakenDumpLimitMs = 60000;

HANDLE g_section = nullptr;
// The guardian's own: where a dump the worker asks for goes, named by the guardian in its start
// folder, never by the worker.
wchar_t g_dump_path[MAX_PATH] = L"";
HANDLE g_worker = nullptr;
DWORD g_worker_id = 0;
HANDLE g_job = nullptr;
// The worker's: the guardian's process, opened before the library is loaded.
HANDLE g_guardian = nullptr;
// The guardian's: a control event after the one passed on, and the minidumps written.
std::atomic<bool> g_second_interruption{false};
uint32_t g_dumps_written = 0;

struct NamedStatus {
    DWORD status;
    const char* words;
};
const NamedStatus kStatusWords[] = {
    {0xC0000409, "a fail-fast, which no crash handler sees"},
    {0xC0000602, "a fail-fast exception"},
    {0xC0000374, "heap corruption"},
    {0xC0000005, "an access violation"},
    {0xC00000FD, "a stack overflow"},
    {0xC000001D, "an illegal instruction"},
    {0xC0000094, "an integer division by zero"},
    {0xC000013A, "Ctrl+C"},
    {0x40010004, "ended by a debugger or a kill"},
    {1, "TerminateProcess with status 1, as Task Manager and taskkill /F end a process"},
    {0, "an ExitProcess or TerminateProcess with status 0"},
};

// The guardian: the dump the worker asked for, of the worker, from outside.
void writeAskedDump() {
    static DWORD load_error = 0;
    static MiniDumpWriteDumpFunction write_dump = windowsFindMinidumpWriter(&load_error);
    if (write_dump == nullptr) {
        g_head->dump_error = load_error;
        g_head->dump_state.store(kDumpFailed);
        return;
    }
    if (g_dump_path[0] == L'\0') {
        g_head->dump_error = ERROR_INVALID_NAME;
        g_head->dump_state.store(kDumpFailed);
        return;
    }
    // The exception's pointers are the worker's: the minidump writer reads them from its memory,
    // each read checked by the system.
    const DWORD error = windowsWriteMinidump(
        write_dump, g_worker, g_dump_path, g_head->dump_thread_id,
        reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<uintptr_t>(g_head->dump_exception)),
        true);
    ++g_dumps_written;
    if (error != 0) {
        g_head->dump_error = error;
        g_head->dump_state.store(kDumpFailed);
        return;
    }
    g_head->dump_state.store(kDumpWritten);
}

// The guardian: the worker asked for its crash's places to be named, once.
void nameAskedFrames() {
    static bool served = false;
    int32_t asked = kDumpAsked;
    if (served || !g_head->names_state.compare_exchange_strong(asked, kDumpTaken)) {
        return;
    }
    served = true;
    int32_t count = g_head->names_count;
    count = count < 0 ? 0 : count > kMaxNamedFrames ? kMaxNamedFrames : count;
    uint64_t addresses[kMaxNamedFrames] = {};
    for (int32_t i = 0; i < count; ++i) {
        addresses[i] = g_head->names_addresses[i];
    }
    windowsNameFrames(g_worker, addresses, count, &g_head->names);
    ++g_dumps_written;
    g_head->names_state.store(kDumpWritten);
}

BOOL WINAPI onGuardianControlEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    int32_t none = -1;
    if (!g_head->interruption.compare_exchange_strong(none, static_cast<int32_t>(event))) {
        g_second_interruption.store(true);
    }
    // A closing console ends this process once the handler returns: the worker ends first.
    if (event == CTRL_CLOSE_EVENT) {
        WaitForSingleObject(g_worker, INFINITE);
    }
    return TRUE;
}

// The handle the command line names, or null: the last argument, after kWorkerArgument.
HANDLE handleOnCommandLine() {
    const wchar_t* line = GetCommandLineW();
    const wchar_t* found = wcsstr(line, kWorkerArgument);
    if (found == nullptr) {
        return nullptr;
    }
    wchar_t* end = nullptr;
    const unsigned long long value = wcstoull(found + wcslen(kWorkerArgument), &end, 16);
    if (end == found + wcslen(kWorkerArgument) || (*end != L'\0' && *end != L' ')) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// The dump file the worker may ask for: `name` in this process's start folder, fixed now.
void nameTheDumpFile(const char* name) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    g_dump_path[0] = L'\0';
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const wchar_t* separator = folder[length - 1] == L'\\' ? L"" : L"\\";
    const int used = _snwprintf(g_dump_path, MAX_PATH, L"%ls%ls", folder, separator);
    if (used < 0 || used >= MAX_PATH ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, g_dump_path + used,
                            MAX_PATH - used) == 0) {
        g_dump_path[0] = L'\0';
    }
}

void restoreFolder(bool moved, const wchar_t* start_folder) {
    if (moved) {
        SetCurrentDirectoryW(start_folder);
    }
}

void closeJob() {
    if (g_job != nullptr) {
        CloseHandle(g_job);
        g_job = nullptr;
    }
}

}  // namespace

bool platformIsWorker(uint64_t bytes, void** shared) {
    HANDLE section = handleOnCommandLine();
    if (section == nullptr) {
        return false;
    }
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                               static_cast<SIZE_T>(kHeadBytes + bytes));
    if (view == nullptr) {
        return false;  // not a section this process inherited: an argument like any other
    }
    SectionHead* head = static_cast<SectionHead*>(view);
    HANDLE guardian = head->mark == kGuardianMark
                          ? OpenProcess(SYNCHRONIZE, FALSE, head->guardian_process_id)
                          : nullptr;
    if (guardian == nullptr) {
        UnmapViewOfFile(view);
        return false;
    }
    // The guardian ended already: this process ends too, at once. Its handle is kept: the
    // watchdog learns from it when the guardian ends.
    if (WaitForSingleObject(guardian, 0) == WAIT_OBJECT_0) {
        TerminateProcess(GetCurrentProcess(), 4);
    }
    g_guardian = guardian;
    // The view is all the worker needs: its handle is closed before any library code runs, so
    // that no process the library starts inherits the section.
    CloseHandle(section);
    g_head = head;
    *shared = static_cast<char*>(view) + kHeadBytes;
    return true;
}

void* platformMakeSharedMemory(uint64_t bytes) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const uint64_t size = kHeadBytes + bytes;
    g_section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (g_section == nullptr) {
        return nullptr;
    }
    void* view =
        MapViewOfFile(g_section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
    if (view == nullptr) {
        CloseHandle(g_section);
        g_section = nullptr;
        return nullptr;
    }
    g_head = static_cast<SectionHead*>(view);
    g_head->mark = kGuardianMark;
    g_head->guardian_process_id = GetCurrentProcessId();
    g_head->interruption.store(-1);
    g_head->dump_state.store(kNoDump);
    g_head->names_state.store(kNoDump);
    return static_cast<char*>(view) + kHeadBytes;
}

WorkerStart platformStartWorker(void*, const char* dump_name, char* reason, size_t reason_size) {
    // Any path the system allows: a start folder near MAX_PATH holds a program past it.
    static wchar_t program[kLongestPathUnits];
    static wchar_t command_line[kLongestPathUnits + 64];
    const DWORD length = GetModuleFileNameW(nullptr, program, kLongestPathUnits);
    if (length == 0 || length >= kLongestPathUnits) {
        snprintf(reason, reason_size, "its program's path cannot be read");
        return WorkerStart::failed;
    }
    nameTheDumpFile(dump_name);
    // A full path past MAX_PATH is refused (Wine: error 2): the program is then named from its
    // own folder, made this process's current one for the moment, and the worker started in
    // this one's.
    static wchar_t start_folder[kLongestPathUnits];
    const wchar_t* application = program;
    const bool from_its_folder = length >= MAX_PATH;
    if (from_its_folder) {
        wchar_t* last_separator = wcsrchr(program, L'\\');
        const DWORD start_length = GetCurrentDirectoryW(kLongestPathUnits, start_folder);
        if (last_separator == nullptr || start_length == 0 || start_length >= kLongestPathUnits) {
            snprintf(reason, reason_size, "its program's path cannot be started from");
            return WorkerStart::failed;
        }
        *last_separator = L'\0';
        const bool moved = SetCurrentDirectoryW(program) != 0;
        *last_separator = L'\\';
        if (!moved) {
            snprintf(reason, reason_size, "its program's folder cannot be entered: error %lu",
                     GetLastError());
            return WorkerStart::failed;
        }
        application = last_separator + 1;
    }
    _snwprintf(command_line, sizeof command_line / sizeof command_line[0], L"\"%ls\" %ls%llx",
               program, kWorkerArgument,
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_section)));
    command_line[sizeof command_line / sizeof command_line[0] - 1] = L'\0';
    // The standard streams, as they are, whatever they are (a console, pipes, files).
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The worker inherits these and nothing else: the section, and each standard stream once.
    HANDLE inherited[4] = {g_section};
    size_t inherited_count = 1;
    const HANDLE streams[] = {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                              startup.StartupInfo.hStdError};
    for (HANDLE stream : streams) {
        bool listed = stream == nullptr || stream == INVALID_HANDLE_VALUE;
        for (size_t index = 0; index < inherited_count && !listed; ++index) {
            listed = inherited[index] == stream;
        }
        if (!listed && SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            inherited[inherited_count++] = stream;
        }
    }
    // Room for one attribute, which is all the list holds.
    static unsigned char attribute_room[256];
    SIZE_T attribute_bytes = sizeof attribute_room;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_room);
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes)) {
        snprintf(reason, reason_size, "no list of the handles it inherits: error %lu",
                 GetLastError());
        restoreFolder(from_its_folder, start_folder);
        return WorkerStart::failed;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof inherited[0], nullptr, nullptr)) {
        snprintf(reason, reason_size, "no list of the handles it inherits: error %lu",
                 GetLastError());
        DeleteProcThreadAttributeList(attributes);
        restoreFolder(from_its_folder, start_folder);
        return WorkerStart::failed;
    }
    startup.lpAttributeList = attributes;
    g_job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (g_job == nullptr || !SetInformationJobObject(g_job, JobObjectExtendedLimitInformation,
                                                     &limits, sizeof limits)) {
        snprintf(reason, reason_size, "no job to end it with this one: error %lu", GetLastError());
        DeleteProcThreadAttributeList(attributes);
        restoreFolder(from_its_folder, start_folder);
        closeJob();
        return WorkerStart::failed;
    }
    PROCESS_INFORMATION started = {};
    BOOL created = FALSE;
    DWORD error = 0;
    // A start that failed inside the new process's own initialisation (Wine, on a busy machine:
    // ERROR_INTERNAL_ERROR) is tried again, a few times; any other failure is told at once.
    for (int attempt = 0; attempt < kWorkerStartAttempts; ++attempt) {
        created = CreateProcessW(application, command_line, nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 from_its_folder ? start_folder : nullptr, &startup.StartupInfo,
                                 &started);
        error = GetLastError();
        if (created || error != ERROR_INTERNAL_ERROR) {
            break;
        }
        Sleep(kWorkerStartRetryMs);
    }
    DeleteProcThreadAttributeList(attributes);
    restoreFolder(from_its_folder, start_folder);
    if (!created) {
        snprintf(reason, reason_size, "error %lu", error);
        closeJob();
        return WorkerStart::failed;
    }
    if (!AssignProcessToJobObject(g_job, started.hProcess)) {
        snprintf(reason, reason_size,
                 "it cannot be put in a job that ends it with this one: "
                 "error %lu",
                 GetLastError());
        TerminateProcess(started.hProcess, 4);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        closeJob();
        return WorkerStart::failed;
    }
    // The worker holds the job too, by a handle of its own no child of it inherits: should the
    // guardian be ended, the job stays until the worker has ended the run, then ends whatever
    // the library left running.
    HANDLE job_in_worker = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), g_job, started.hProcess, &job_in_worker, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        snprintf(reason, reason_size, "it cannot hold the job that ends it: error %lu",
                 GetLastError());
        TerminateProcess(started.hProcess, 4);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        closeJob();
        return WorkerStart::failed;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    g_worker = started.hProcess;
    g_worker_id = started.dwProcessId;
    return WorkerStart::guardian;
}

unsigned long platformWorkerProcessId() {
    return g_worker_id;
}

bool platformAwaitWorker(uint32_t limit_ms, WorkerEnd* end) {
    // In short steps: a dump the worker asks for is written meanwhile.
    for (uint32_t waited_ms = 0;; waited_ms += kDumpPollMs) {
        int32_t asked = kDumpAsked;
        if (g_head->dump_state.compare_exchange_strong(asked, kDumpTaken)) {
            writeAskedDump();
        }
        nameAskedFrames();
        if (WaitForSingleObject(g_worker, kDumpPollMs) == WAIT_OBJECT_0) {
            break;
        }
        if (waited_ms >= limit_ms) {
            return false;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(g_worker, &status);
    end->by_signal = false;
    end->code = status;
    return true;
}

void platformEndWorker(uint32_t status) {
    TerminateProcess(g_worker, status);
}

void platformPassInterruptionsOn() {
    SetConsoleCtrlHandler(onGuardianControlEvent, TRUE);
}

bool platformInterruptionPassedOn() {
    return g_head != nullptr && g_head->interruption.load() >= 0;
}

int32_t platformInterruptionPassedOnCode() {
    // Written only by the guardian's own handler, though in the section: checked as any value
    // the worker can reach.
    const int32_t event = g_head != nullptr ? g_head->interruption.load() : -1;
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ? event
                                                                                           : -1;
}

bool platformSecondInterruption() {
    return g_second_interruption.load();
}

bool platformWorkerStopped(char*, size_t) {
    return false;
}

uint32_t platformRequestsServedForWorker() {
    return g_dumps_written;
}

bool platformGuardianEnded() {
    return g_guardian != nullptr && WaitForSingleObject(g_guardian, 0) == WAIT_OBJECT_0;
}

bool windowsGuardianWritesDump(DWORD thread_id, EXCEPTION_POINTERS* pointers,
                               uint32_t wait_limit_ms, DWORD* error) {
    int32_t no_dump = kNoDump;
    if (g_head == nullptr || g_head->dump_state.load() != kNoDump) {
        return false;
    }
    g_head->dump_thread_id = thread_id;
    g_head->dump_exception = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointers));
    if (!g_head->dump_state.compare_exchange_strong(no_dump, kDumpAsked)) {
        return false;
    }
    // `wait_limit_ms` for the guardian to take it up; once taken, as long as a busy machine may
    // make a dump take, the guardian still writing the file meanwhile.
    const ULONGLONG asked_ms = GetTickCount64();
    for (;;) {
        const int32_t state = g_head->dump_state.load();
        if (state == kDumpWritten || state == kDumpFailed) {
            *error = g_head->dump_error;
            return state == kDumpWritten;
        }
        if (state == kDumpTaken && GetTickCount64() - asked_ms >= kTakenDumpLimitMs) {
            *error = ERROR_TIMEOUT;
            return false;
        }
        if (state == kDumpAsked && GetTickCount64() - asked_ms >= wait_limit_ms) {
            int32_t untaken = kDumpAsked;
            if (g_head->dump_state.compare_exchange_strong(untaken, kDumpWithdrawn)) {
                return false;  // no guardian took it up: the caller writes it itself
            }
            continue;  // taken just now
        }
        Sleep(kDumpPollMs);
    }
}

bool platformGuardianNamesFrames(uint64_t, const uintptr_t* addresses, int count,
                                 NamedFrames* named) {
    named->count = 0;
    named->why_not[0] = '\0';
    int32_t none = kNoDump;
    if (g_head == nullptr || count < 1 || g_head->names_state.load() != kNoDump) {
        return false;
    }
    count = count > kMaxNamedFrames ? kMaxNamedFrames : count;
    for (int i = 0; i < count; ++i) {
        g_head->names_addresses[i] = static_cast<uint64_t>(addresses[i]);
    }
    g_head->names_count = count;
    if (!g_head->names_state.compare_exchange_strong(none, kDumpAsked)) {
        return false;
    }
    const ULONGLONG asked_ms = GetTickCount64();
    for (;;) {
        const int32_t state = g_head->names_state.load();
        if (state == kDumpWritten) {
            return takeNamedFrames(g_head->names, named);
        }
        if (state == kDumpAsked && GetTickCount64() - asked_ms >= kNamesTakeUpMs) {
            int32_t untaken = kDumpAsked;
            if (g_head->names_state.compare_exchange_strong(untaken, kDumpWithdrawn)) {
                snprintf(named->why_not, sizeof named->why_not, "%s", kNamesNotTakenUp);
                return false;
            }
            continue;  // taken just now
        }
        if (GetTickCount64() - asked_ms >= kFrameNamesWaitMs) {
            snprintf(named->why_not, sizeof named->why_not,
                     "the run's guardian did not name them in time");
            return false;
        }
        Sleep(kDumpPollMs);
    }
}

int32_t windowsInterruptionPassedOn() {
    return g_head != nullptr ? g_head->interruption.load() : -1;
}

void platformDescribeWorkerEnd(const WorkerEnd& end, char* how, size_t how_size, char* ending,
                               size_t ending_size) {
    const char* words = nullptr;
    for (const NamedStatus& known : kStatusWords) {
        if (known.status == end.code) {
            words = known.words;
        }
    }
    if (end.code >= 0xC0000000u) {
        snprintf(how, how_size, "ended with status 0x%08lX (%s)",
                 static_cast<unsigned long>(end.code), words != nullptr ? words : "an exception");
        snprintf(ending, ending_size, "with status 0x%08lX", static_cast<unsigned long>(end.code));
        return;
    }
    snprintf(how, how_size, "ended with status %lu (0x%lX)%s%s%s",
             static_cast<unsigned long>(end.code), static_cast<unsigned long>(end.code),
             words != nullptr ? " (" : "", words != nullptr ? words : "",
             words != nullptr ? ")" : "");
    snprintf(ending, ending_size, "with status %lu", static_cast<unsigned long>(end.code));
}

void platformEndAsWorkerEnded(const WorkerEnd& end) {
    TerminateProcess(GetCurrentProcess(), end.code);
    for (;;) {
        Sleep(INFINITE);
    }
}

uint32_t platformWorkerLinesGivenUp(int) {
    return 0;  // the worker writes to the user's streams itself, each write bounded
}

const char* platformTeardownWords() {
    return "the library's clean-up at exit (DLL_PROCESS_DETACH)";
}

uint32_t platformTeardownMarginMs() {
    return 0;  // the system ends the worker's own watch before the library's clean-up
}

MiniDumpWriteDumpFunction windowsFindMinidumpWriter(DWORD* error) {
    HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    MiniDumpWriteDumpFunction write_dump =
        dbghelp == nullptr ? nullptr
                           : reinterpret_cast<MiniDumpWriteDumpFunction>(reinterpret_cast<void*>(
                                 GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    *error = write_dump == nullptr ? GetLastError() : 0;
    return write_dump;
}

DWORD windowsWriteMinidump(MiniDumpWriteDumpFunction write_dump, HANDLE process,
                           const wchar_t* path, DWORD thread_id, EXCEPTION_POINTERS* pointers,
                           bool pointers_in_process) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    MINIDUMP_EXCEPTION_INFORMATION exception = {};
    exception.ThreadId = thread_id;
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = pointers_in_process ? TRUE : FALSE;
    const BOOL written = write_dump(process, GetProcessId(process), file, MiniDumpNormal,
                                    pointers != nullptr ? &exception : nullptr, nullptr, nullptr);
    const DWORD write_error = GetLastError();
    const BOOL closed = CloseHandle(file);
    const DWORD close_error = GetLastError();
    if (!written || !closed) {
        DeleteFileW(path);
        return !written ? write_error : close_error;
    }
    return 0;
}
