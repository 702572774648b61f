// POSIX backend of the guardian and the worker: shared anonymous memory, fork before any thread,
// the worker told by a signal it handles should the guardian end (PR_SET_PDEATHSIG), interruptions
// passed on by kill, a worker stopped by a signal seen by waitpid, and a keeper that passes on
// the worker's last words should the guardian be ended first.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/linux_frame_names.h"
#include "platform/posix_signal_end.h"
#include "platform/posix_stream_relay.h"
#include "platform/worker_process.h"

namespace {

// Asked by the worker, then taken by the guardian (and answered or failed) or withdrawn by the
// worker, never both.
enum NamesState : int32_t { kNoNames, kNamesAsked, kNamesTaken, kNamesAnswered, kNamesWithdrawn };
// The shared memory's first bytes, before the run's record: the worker's request that the
// guardian name a crash's frames, and the answer. The guardian takes only two numbers from it.
struct SharedHead {
    std::atomic<int32_t> names_state;
    int32_t names_thread;  // the crashing thread's id: checked as one of the worker's threads
    uint64_t names_fault;  // the faulting instruction's address: only a number to match
    NamedFrames names;     // the guardian's answer
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "shared between processes");
constexpr size_t kHeadBytes = 16384;
static_assert(sizeof(SharedHead) <= kHeadBytes, "the record starts after the head");
SharedHead* g_head = nullptr;
constexpr uint32_t kNamesPollMs = 10;
// How long the worker waits for the guardian to take its request up (the guardian looks every
// 10 ms while it waits for the worker).
constexpr uint32_t kNamesTakeUpMs = 2000;

pid_t g_worker = -1;
// The shared memory's length (platformMakeSharedMemory), the head's with the record's.
size_t g_shared_bytes = 0;
// The guardian's: the worker's requests it answered.
uint32_t g_requests_served = 0;
// The interruption passed on (its number), 0 before any: each is passed on once. A second one
// that reaches the guardian after it is noted.
std::atomic<int> g_passed_on{0};
std::atomic<bool> g_second_interruption{false};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");
// The signal that stopped the worker, as waitpid last told it; 0 while it runs.
int g_stopped_by = 0;

// The worker's: the guardian's process id, and whether the parent-death signal came from it.
pid_t g_guardian = -1;
std::atomic<bool> g_guardian_ended{false};
// The parent-death signal: one whose default action is to be ignored, so that a library that
// resets its handler ends nothing; the watchdog also looks at the parent itself.
constexpr int kGuardianEndedSignal = SIGURG;

const int kPassedOnSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

constexpr uint32_t kAwaitStepMs = 10;
constexpr int kWorkerWithoutGuardianStatus = 4;
// How long the keeper passes on what the worker writes after the guardian was ended: the worker
// ends its run at once then (an interruption's ending); this only bounds a library's leftover
// process that holds the pipes.
constexpr uint32_t kKeeperLimitMs = 60000;
// The worker's own watch of its exit after `done` ends it first; this is the backstop's margin.
constexpr uint32_t kWorkerWatchesItsTeardownMs = 10000;

void onGuardianInterrupt(int number) {
    int none = 0;
    if (g_passed_on.compare_exchange_strong(none, number)) {
        kill(g_worker, number);
        return;
    }
    g_second_interruption.store(true);
}

// In the worker, from the kernel as the guardian ends: the parent-death signal carries the
// ending parent's id, which no process but the guardian can send.
void onGuardianEnded(int, siginfo_t* info, void*) {
    if (info != nullptr && info->si_pid == g_guardian) {
        g_guardian_ended.store(true);
    }
}

// The guardian: the worker asked for its crash's frames to be named. The thread must be one of
// the worker's own (its entry under /proc/<worker>/task); the faulting address is only matched.
void nameFramesAsked() {
    NamedFrames* named = &g_head->names;
    named->count = 0;
    named->why_not[0] = '\0';
    const int32_t thread = g_head->names_thread;
    char task[64];
    snprintf(task, sizeof task, "/proc/%d/task/%d", static_cast<int>(g_worker),
             static_cast<int>(thread));
    struct stat seen = {};
    if (thread <= 0 || stat(task, &seen) != 0) {
        snprintf(named->why_not, sizeof named->why_not,
                 "the thread the run's process named is none of its own");
    } else {
        linuxNameThreadFrames(g_worker, thread, static_cast<uintptr_t>(g_head->names_fault), named);
    }
    ++g_requests_served;
    g_head->names_state.store(kNamesAnswered);
}

// The guardian, while it waits: a request of the worker's taken up. Once: a process crashes once,
// and a library that sets the request again and again gets no more walks.
void serveWorkerRequests() {
    static bool served = false;
    int32_t asked = kNamesAsked;
    if (!served && g_head != nullptr &&
        g_head->names_state.compare_exchange_strong(asked, kNamesTaken)) {
        served = true;
        nameFramesAsked();
    }
}

// Safe in a crash: no snprintf.
void copyWords(char* to, size_t size, const char* words) {
    const size_t length = strnlen(words, size - 1);
    memcpy(to, words, length);
    to[length] = '\0';
}

void sleepMs(uint32_t milliseconds) {
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool platformIsWorker(uint64_t, void**) {
    return false;
}

void* platformMakeSharedMemory(uint64_t bytes) {
    const size_t total = kHeadBytes + static_cast<size_t>(bytes);
    void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    g_shared_bytes = total;
    g_head = static_cast<SharedHead*>(memory);  // zeroed: no request
    return static_cast<char*>(memory) + kHeadBytes;
}

WorkerStart platformStartWorker(void*, const char*, char* reason, size_t reason_size) {
    const pid_t guardian = getpid();
    // Without the pipes the worker writes to the user's streams itself, as a run without a
    // guardian does.
    char no_relay[128];
    if (relayPrepare(no_relay, sizeof no_relay)) {
        relayStartKeeper(kKeeperLimitMs);  // without one, the guardian's end ends the relay
    }
    const pid_t worker = fork();
    if (worker < 0) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        relayDismissKeeper();
        relayAbandon();  // this process runs the run itself, on the user's streams
        return WorkerStart::failed;
    }
    if (worker == 0) {
        relayBecomeWorker();
        // Should the guardian end, the worker is told, and ends the run as an interruption ends
        // it; if it ended already, the worker ends at once.
        g_guardian = guardian;
        struct sigaction action = {};
        action.sa_sigaction = onGuardianEnded;
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(kGuardianEndedSignal, &action, nullptr);
        prctl(PR_SET_PDEATHSIG, kGuardianEndedSignal);
        if (getppid() != guardian) {
            _exit(kWorkerWithoutGuardianStatus);
        }
        // The library's own children (a fork without exec) never share the run's record. Refused
        // only for memory not mapped here: the run goes on either way.
        if (madvise(reinterpret_cast<char*>(g_head), g_shared_bytes, MADV_DONTFORK) != 0) {
            g_shared_bytes = 0;
        }
        return WorkerStart::worker;
    }
    g_worker = worker;
    relayBecomeGuardian();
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
        const pid_t ended = waitpid(g_worker, &status, WNOHANG | WUNTRACED | WCONTINUED);
        if (ended == g_worker && WIFSTOPPED(status)) {
            g_stopped_by = WSTOPSIG(status);
            continue;
        }
        if (ended == g_worker && WIFCONTINUED(status)) {
            g_stopped_by = 0;
            continue;
        }
        if (ended == g_worker) {
            end->by_signal = WIFSIGNALED(status);
            end->code =
                static_cast<uint32_t>(end->by_signal ? WTERMSIG(status) : WEXITSTATUS(status));
            relayRest();
            relayDismissKeeper();
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            relayDismissKeeper();
            // Nothing left to wait for: taken as a silent end.
            end->by_signal = false;
            end->code = kWorkerWithoutGuardianStatus;
            return true;
        }
        if (waited_ms >= limit_ms) {
            return false;
        }
        serveWorkerRequests();
        relayFor(kAwaitStepMs);
        waited_ms += kAwaitStepMs;
    }
}

void platformEndWorker(uint32_t) {
    relayDismissKeeper();  // the guardian passes on what the worker wrote, and speaks for it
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

int32_t platformInterruptionPassedOnCode() {
    const int number = g_passed_on.load();
    return number != 0 ? number : -1;
}

bool platformSecondInterruption() {
    return g_second_interruption.load();
}

namespace {

// "SIGSTOP", from the C library's own names; "signal 40" for one it has none for.
void nameSignal(int number, char* name, size_t name_size) {
    const char* abbreviation = sigabbrev_np(number);
    if (abbreviation != nullptr) {
        snprintf(name, name_size, "SIG%s", abbreviation);
    } else {
        snprintf(name, name_size, "signal %d", number);
    }
}

}  // namespace

bool platformWorkerStopped(char* words, size_t words_size) {
    if (g_stopped_by == 0) {
        return false;
    }
    char name[24];
    nameSignal(g_stopped_by, name, sizeof name);
    snprintf(words, words_size, "was stopped by %s", name);
    return true;
}

uint32_t platformRequestsServedForWorker() {
    return g_requests_served;
}

bool platformGuardianNamesFrames(uint64_t thread_id, const uintptr_t* addresses, int count,
                                 NamedFrames* named) {
    named->count = 0;
    named->why_not[0] = '\0';
    if (g_head == nullptr || g_guardian <= 0 || count < 1) {
        return false;
    }
    int32_t none = kNoNames;
    g_head->names_thread = static_cast<int32_t>(thread_id);
    g_head->names_fault = static_cast<uint64_t>(addresses[0]);
    if (!g_head->names_state.compare_exchange_strong(none, kNamesAsked)) {
        return false;  // asked once already
    }
    for (uint32_t waited_ms = 0;; waited_ms += kNamesPollMs) {
        const int32_t state = g_head->names_state.load();
        if (state == kNamesAnswered) {
            return takeNamedFrames(g_head->names, named);
        }
        if (state == kNamesAsked && waited_ms >= kNamesTakeUpMs) {
            int32_t untaken = kNamesAsked;
            if (g_head->names_state.compare_exchange_strong(untaken, kNamesWithdrawn)) {
                copyWords(named->why_not, sizeof named->why_not, kNamesNotTakenUp);
                return false;
            }
            continue;  // taken just now
        }
        if (waited_ms >= kFrameNamesWaitMs) {
            copyWords(named->why_not, sizeof named->why_not,
                      "the run's guardian did not name them in time");
            return false;
        }
        sleepMs(kNamesPollMs);
    }
}

bool platformGuardianEnded() {
    return g_guardian > 0 && (g_guardian_ended.load() || getppid() != g_guardian);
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
    char name[24];
    nameSignal(number, name, sizeof name);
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

uint32_t platformWorkerLinesGivenUp(int stream) {
    return relayLinesGivenUp(stream);
}

uint32_t platformTeardownMarginMs() {
    return kWorkerWatchesItsTeardownMs;
}
