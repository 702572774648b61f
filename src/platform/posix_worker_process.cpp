// POSIX backend of the guardian and the worker: shared anonymous memory, fork before any thread,
// the worker ended by SIGKILL should the guardian end (PR_SET_PDEATHSIG), interruptions passed on
// by kill.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix_signal_end.h"
#include "platform/worker_process.h"

namespace {

pid_t g_worker = -1;
// The shared memory's length (platformMakeSharedMemory).
size_t g_shared_bytes = 0;
// The interruption passed on (its number), 0 before any: each is passed on once.
std::atomic<int> g_passed_on{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

const int kPassedOnSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr uint32_t kAwaitStepMs = 10;
constexpr int kWorkerWithoutGuardianStatus = 4;
// The worker's own watch of its exit after `done` ends it first; this is the backstop's margin.
constexpr uint32_t kWorkerWatchesItsTeardownMs = 10000;

void onGuardianInterrupt(int number) {
    int none = 0;
    if (g_passed_on.compare_exchange_strong(none, number)) {
        kill(g_worker, number);
    }
}

}  // namespace

bool platformIsWorker(uint64_t, void**) {
    return false;
}

void* platformMakeSharedMemory(uint64_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    g_shared_bytes = static_cast<size_t>(bytes);
    return memory;
}

WorkerStart platformStartWorker(void* shared, const char*, char* reason, size_t reason_size) {
    const pid_t guardian = getpid();
    const pid_t worker = fork();
    if (worker < 0) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        return WorkerStart::failed;
    }
    if (worker == 0) {
        // Should the guardian end, the worker ends with it; if it ended already, at once.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != guardian) {
            _exit(kWorkerWithoutGuardianStatus);
        }
        // The library's own children (a fork without exec) never share the run's record. Refused
        // only for memory not mapped here: the run goes on either way.
        if (madvise(shared, g_shared_bytes, MADV_DONTFORK) != 0) {
            g_shared_bytes = 0;
        }
        return WorkerStart::worker;
    }
    g_worker = worker;
    // The guardian outlives the worker, whatever its streams do.
    signal(SIGPIPE, SIG_IGN);
    return WorkerStart::guardian;
}

unsigned long platformWorkerProcessId() {
    return static_cast<unsigned long>(g_worker);
}

bool platformAwaitWorker(uint32_t limit_ms, WorkerEnd* end) {
    uint32_t waited_ms = 0;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(g_worker, &status, WNOHANG);
        if (ended == g_worker) {
            end->by_signal = WIFSIGNALED(status);
            end->code =
                static_cast<uint32_t>(end->by_signal ? WTERMSIG(status) : WEXITSTATUS(status));
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            // Nothing left to wait for: taken as a silent end.
            end->by_signal = false;
            end->code = kWorkerWithoutGuardianStatus;
            return true;
        }
        if (waited_ms >= limit_ms) {
            return false;
        }
        const struct timespec step = {0,
                                      static_cast<long>(kAwaitStepMs) * kNanosecondsPerMillisecond};
        nanosleep(&step, nullptr);
        waited_ms += kAwaitStepMs;
    }
}

void platformEndWorker(uint32_t) {
    kill(g_worker, SIGKILL);
}

void platformPassInterruptionsOn() {
    struct sigaction action = {};
    action.sa_handler = onGuardianInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : kPassedOnSignals) {
        sigaction(number, &action, nullptr);
    }
}

bool platformInterruptionPassedOn() {
    return g_passed_on.load() != 0;
}

void platformDescribeWorkerEnd(const WorkerEnd& end, char* how, size_t how_size, char* ending,
                               size_t ending_size) {
    if (!end.by_signal) {
        snprintf(how, how_size, "exited with status %u (0x%X)", end.code, end.code);
        snprintf(ending, ending_size, "with status %u", end.code);
        return;
    }
    const int number = static_cast<int>(end.code);
    // The C library's own names ("SEGV" for SIGSEGV), not a table of the harness's.
    const char* abbreviation = sigabbrev_np(number);
    char name[24];
    if (abbreviation != nullptr) {
        snprintf(name, sizeof name, "SIG%s", abbreviation);
    } else {
        snprintf(name, sizeof name, "signal %d", number);
    }
    snprintf(how, how_size, "was killed by %s", name);
    snprintf(ending, ending_size, "as %s ends a process (status %d in a shell)", name,
             kShellSignalStatusBase + number);
}

void platformEndAsWorkerEnded(const WorkerEnd& end) {
    if (!end.by_signal) {
        _exit(static_cast<int>(end.code));
    }
    // Only the worker's core file, if any, is written: none of the guardian's own.
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    endByDefaultAction(static_cast<int>(end.code));
}

const char* platformTeardownWords() {
    return "the library's clean-up at exit (its static destructors)";
}

uint32_t platformTeardownMarginMs() {
    return kWorkerWatchesItsTeardownMs;
}
