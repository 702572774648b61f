// Linux backend: crash reports from signal handlers. Everything the handler needs is recorded
// beforehand (the modules' address ranges, an alternate stack for the main thread), so that it
// calls only async-signal-safe functions: no dladdr, no stdio, no allocation.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "platform/crash.h"
#include "platform/files.h"
#include "platform/linux_crash_parts.h"
#include "platform/posix_signal_end.h"
#include "platform/posix_write.h"
#include "platform/process.h"

namespace {

struct CrashSignal {
    int number;
    const char* name;
    const char* description;
};

const CrashSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV", "a read or write of memory the process may not touch"},
    {SIGBUS, "SIGBUS", "an access to memory that cannot be reached, such as a truncated file"},
    {SIGILL, "SIGILL", "an instruction the processor cannot execute"},
    {SIGFPE, "SIGFPE", "an arithmetic fault, such as an integer division by zero"},
    {SIGABRT, kAbortName, kAbortDescription},
};
// A SIGSEGV just below the faulting thread's stack.
constexpr char kStackOverflowDescription[] = "a stack overflow: the thread used up its stack";

PlatformCrashReporter g_reporter = nullptr;
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// The signals whose handler is the harness's (not a sanitizer's), and the action it set.
bool g_installed[kCrashSignalCount] = {};
struct sigaction g_crash_action = {};
// What was named already, so that each change is named once.
std::atomic<bool> g_named_action[kCrashSignalCount];
std::atomic<bool> g_named_mask[kCrashSignalCount];
std::atomic<bool> g_named_stack{false};
std::atomic<bool> g_crashing{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

// The main thread's stack may be what overflowed: its handler runs on a stack of its own. The
// threads made since have theirs (linux_thread_stacks.cpp).
alignas(16) char g_alternate_stack[64 * 1024];

// The modules loaded when the library was: their ranges, load addresses (what an offset in a
// report is counted from, as the tools that read the file count) and file names, copied.
struct Module {
    uintptr_t start;
    uintptr_t end;
    uintptr_t load_address;
    const char* name;
};
constexpr int kMaxModules = 256;
Module g_modules[kMaxModules];
// How many of g_modules a crash on another thread may read: stored, by a release store, once they
// are written, and loaded by an acquire load.
std::atomic<int> g_module_count{0};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");
char g_module_names[32 * 1024];
size_t g_module_names_used = 0;
long g_page_size = 4096;

// While the library loads, its modules are not recorded yet, and dladdr would wait for the
// loader's lock, which the loading thread holds: a crash then asks dl_iterate_phdr, which takes
// no lock the load holds while the start-up code runs.
std::atomic<bool> g_load_under_way{false};
// The module found so, for the one report: its file name, copied.
char g_loading_module_name[256];

struct ModuleSearch {
    uintptr_t address;
    uintptr_t load_address;
    bool found;
};

const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A copy of `name` that lives as long as the process, or a placeholder when the pool is full.
const char* keepName(const char* name) {
    const size_t length = strlen(name);
    if (length + 1 > sizeof g_module_names - g_module_names_used) {
        return "?";
    }
    char* copy = g_module_names + g_module_names_used;
    memcpy(copy, name, length + 1);
    g_module_names_used += length + 1;
    return copy;
}

int recordModule(struct dl_phdr_info* info, size_t, void* data) {
    int* recorded = static_cast<int*>(data);
    if (*recorded == kMaxModules) {
        return 1;
    }
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t segment = info->dlpi_addr + header.p_vaddr;
        start = segment < start ? segment : start;
        end = segment + header.p_memsz > end ? segment + header.p_memsz : end;
    }
    if (start >= end) {
        return 0;
    }
    const char* name = info->dlpi_name;
    char program[4096];
    if (name == nullptr || name[0] == '\0') {  // the program itself
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        program[length > 0 ? length : 0] = '\0';
        name = program;
    }
    g_modules[(*recorded)++] = {start, end, info->dlpi_addr, keepName(baseName(name))};
    return 0;
}

int findModule(struct dl_phdr_info* info, size_t, void* data) {
    ModuleSearch* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const uintptr_t segment = info->dlpi_addr + header.p_vaddr;
        if (header.p_type != PT_LOAD || search->address < segment ||
            search->address - segment >= header.p_memsz) {
            continue;
        }
        // The program itself has no name here; the recorded modules name it.
        const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0'
                               ? baseName(info->dlpi_name)
                               : "the program";
        const size_t length = strnlen(name, sizeof g_loading_module_name - 1);
        memcpy(g_loading_module_name, name, length);
        g_loading_module_name[length] = '\0';
        search->load_address = info->dlpi_addr;
        search->found = true;
        return 1;
    }
    return 0;
}

// Whether a page is mapped at `address` now: the kernel's answer, with no lock of the loader.
bool mappedNow(uintptr_t address) {
    const uintptr_t page_size = static_cast<uintptr_t>(g_page_size);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(address & ~(page_size - 1)), 1, &resident) == 0 ||
           errno != ENOMEM;
}

bool onMainThread() {
    return syscall(SYS_gettid) == getpid();
}

void describeContext(void* context, PlatformCrash* crash) {
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    crash->instruction_address = static_cast<uintptr_t>(state->uc_mcontext.gregs[REG_RIP]);
    if (crash->has_data_address) {
        // The page fault's error code: bit 1 a write, bit 4 an instruction fetch.
        const unsigned long error = static_cast<unsigned long>(state->uc_mcontext.gregs[REG_ERR]);
        crash->access = (error & 16) != 0  ? CrashAccess::execute
                        : (error & 2) != 0 ? CrashAccess::write
                                           : CrashAccess::read;
    }
#elif defined(__aarch64__)
    crash->instruction_address = static_cast<uintptr_t>(state->uc_mcontext.pc);
#else
    (void)state;
#endif
}

void reportCrashSignal(int number, siginfo_t* info, void* context) {
    // One report: a second thread that crashes meanwhile waits for the first to end the process,
    // a bounded time.
    if (!claimCrashReport()) {
        waitForTheReportingThread(number);
    }
    PlatformCrash crash = {};
    describeCrashSignal(number, &crash);
    crash.has_data_address = number == SIGSEGV || number == SIGBUS;
    crash.data_address = crash.has_data_address ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    if (number == SIGSEGV && stackOverflowAt(crash.data_address)) {
        crash.description = kStackOverflowDescription;
    }
    crash.access = CrashAccess::unknown;
    // Only the faulting instruction: walking further would need the unwinder, which takes the
    // dynamic loader's lock, or frame pointers, which the library may well not keep.
    describeContext(context, &crash);
    deliverCrashReport(&crash);
}

void onCrashSignal(int number, siginfo_t* info, void* context) {
    // A child the library forked ends by its signal silently, and leaves the harness's files be.
    if (platformInHarnessProcess()) {
        reportCrashSignal(number, info, context);
    }

    // The default action, raised again: it takes effect as the handler returns (the signal is
    // blocked until then), so the process ends exactly as it would have without the handler.
    restoreDefaultAction(number);
    raise(number);
}

}  // namespace

bool claimCrashReport() {
    return !g_crashing.exchange(true);
}

void waitForTheReportingThread(int number) {
    struct timespec wait = {static_cast<time_t>(kSecondCrashWaitMs / 1000),
                            static_cast<long>(kSecondCrashWaitMs % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    // The signal's default action, at once: it is unblocked here, inside its handler.
    endByDefaultAction(number);
}

void describeCrashSignal(int number, PlatformCrash* crash) {
    crash->code_kind = CrashCodeKind::signal;
    crash->code = static_cast<uint32_t>(number);
    for (const CrashSignal& known : kCrashSignals) {
        if (known.number == number) {
            crash->name = known.name;
            crash->description = known.description;
        }
    }
}

void deliverCrashReport(PlatformCrash* crash) {
    crash->on_main_thread = onMainThread();
    crash->thread_id = static_cast<uint64_t>(syscall(SYS_gettid));
    g_reporter(*crash);
    // The process ends here: a file half written by another thread does not stay behind. Only
    // after the report, which lets a save under way on another thread finish first.
    platformRemoveUnfinishedFile();
}

bool inSameModule(uintptr_t first, uintptr_t second) {
    const char* first_name = nullptr;
    const char* second_name = nullptr;
    uintptr_t first_base = 0;
    uintptr_t second_base = 0;
    return platformModuleOfAddress(first, &first_name, &first_base) &&
           platformModuleOfAddress(second, &second_name, &second_base) &&
           first_name == second_name && first_base == second_base;
}

void platformHandleCrashes(PlatformCrashReporter reporter) {
    g_reporter = reporter;
    prepareThreadStacks();
    stack_t alternate = {};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof g_alternate_stack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one is handled, the others wait: a fault inside the handler ends the process at once.
    sigemptyset(&action.sa_mask);
    for (const CrashSignal& known : kCrashSignals) {
        sigaddset(&action.sa_mask, known.number);
    }
    g_crash_action = action;
    for (int i = 0; i < kCrashSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(kCrashSignals[i].number, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            g_installed[i] = sigaction(kCrashSignals[i].number, &action, nullptr) == 0;
        }
    }
    reportUncaughtCxxExceptions();
}

void platformReportFaultsInLoad(bool under_way) {
    g_load_under_way.store(under_way);
}

int platformKeepCrashHandlers(bool on_main_thread, TakenBack* taken, int max) {
    int count = 0;
    const auto note = [&](std::atomic<bool>& named, const char* what, HandlerChange change,
                          uintptr_t replacement) {
        if (!named.exchange(true) && count < max) {
            taken[count++] = {what, change, replacement};
        }
    };
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int i = 0; i < kCrashSignalCount; ++i) {
        if (!g_installed[i]) {
            continue;
        }
        const CrashSignal& known = kCrashSignals[i];
        struct sigaction current;
        if (sigaction(known.number, nullptr, &current) == 0 &&
            ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != onCrashSignal ||
             (current.sa_flags & SA_ONSTACK) == 0)) {
            sigaction(known.number, &g_crash_action, nullptr);
            const bool own =
                (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onCrashSignal;
            if (own) {  // set again without the alternate stack
                note(g_named_stack, "the crash handlers' alternate signal stack",
                     HandlerChange::stack_turned_off, 0);
            } else {
                const HandlerChange change =
                    (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL
                        ? HandlerChange::default_action
                    : (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN
                        ? HandlerChange::ignored
                        : HandlerChange::replaced;
                const uintptr_t replacement =
                    (current.sa_flags & SA_SIGINFO) != 0
                        ? reinterpret_cast<uintptr_t>(current.sa_sigaction)
                        : reinterpret_cast<uintptr_t>(current.sa_handler);
                note(g_named_action[i], known.name, change, replacement);
            }
        }
        if (sigismember(&blocked, known.number) == 1) {
            sigaddset(&unblock, known.number);
            note(g_named_mask[i], known.name, HandlerChange::blocked, 0);
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    stack_t current = {};
    if (on_main_thread && sigaltstack(nullptr, &current) == 0 &&
        ((current.ss_flags & SS_DISABLE) != 0 || current.ss_sp != g_alternate_stack)) {
        // Not while a handler runs on it: SS_ONSTACK then, and nothing to change.
        if ((current.ss_flags & SS_ONSTACK) == 0) {
            stack_t alternate = {};
            alternate.ss_sp = g_alternate_stack;
            alternate.ss_size = sizeof g_alternate_stack;
            sigaltstack(&alternate, nullptr);
            note(g_named_stack, "the main thread's alternate signal stack",
                 HandlerChange::stack_turned_off, 0);
        }
    }
    return count;
}

bool platformRecordLoadedModules(void* library, uintptr_t* start, uintptr_t* end) {
    g_module_count.store(0, std::memory_order_release);
    g_module_names_used = 0;
    g_page_size = sysconf(_SC_PAGESIZE);
    int recorded = 0;
    dl_iterate_phdr(recordModule, &recorded);
    g_module_count.store(recorded, std::memory_order_release);
    struct link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return false;
    }
    const char* name = baseName(map->l_name);
    for (int i = 0; i < recorded; ++i) {
        if (g_modules[i].load_address == map->l_addr && strcmp(g_modules[i].name, name) == 0) {
            *start = g_modules[i].start;
            *end = g_modules[i].end;
            return true;
        }
    }
    return false;
}

bool platformModuleOfAddress(uintptr_t address, const char** name, uintptr_t* base) {
    const int count = g_module_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (address >= g_modules[i].start && address < g_modules[i].end) {
            if (!mappedNow(address)) {
                return false;  // the module was unloaded since it was recorded
            }
            *name = g_modules[i].name;
            *base = g_modules[i].load_address;
            return true;
        }
    }
    if (g_load_under_way.load()) {
        ModuleSearch search = {address, 0, false};
        dl_iterate_phdr(findModule, &search);
        if (search.found) {
            *name = g_loading_module_name;
            *base = search.load_address;
            return true;
        }
    }
    return false;
}

void platformWriteStderrInCrash(const char* text, size_t length) {
    if (consoleSpillStderr(text, length)) {
        return;
    }
    while (length > 0) {
        const ssize_t written = write(consoleStderrDescriptor(), text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

CrashDump platformWriteCrashDump(const char*, char*, size_t, char*, size_t) {
    return CrashDump::not_made_here;
}

CrashDump platformWriteHangDump(const char*, char*, size_t, char*, size_t) {
    return CrashDump::not_made_here;
}
