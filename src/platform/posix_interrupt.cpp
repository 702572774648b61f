// POSIX backend: SIGINT, SIGTERM, SIGHUP (a closed terminal, a dropped ssh session), SIGQUIT,
// and SIGALRM, which nothing in the harness arranges. The handler only records the signal
// (async-signal-safe); a second one, and the end of an interrupted run, restore the signal's
// default action and raise it again, so that a shell sees the status it expects (128 + the
// signal's number).
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/posix_signal_end.h"
#include "platform/process.h"

namespace {

struct InterruptSignal {
    int number;
    const char* name;
};

const InterruptSignal kInterruptSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},
    // The harness sets no timer: one that ran out is the library's (alarm, setitimer).
    {SIGALRM, "SIGALRM, from a timer the library arranged,"},
};
constexpr int kInterruptSignalCount = sizeof kInterruptSignals / sizeof kInterruptSignals[0];
// SIGALRM sent by a process (kill, raise), not by a timer: no timer need have run out.
constexpr char kAlarmSentByAProcess[] = "SIGALRM, sent by a process rather than a timer,";

std::atomic<int> g_interruption{-1};           // the index of the signal that came first
std::atomic<bool> g_sent_by_a_process{false};  // the first one came from kill, not a timer
// How the process ends after each, in words, and its bare name, filled in before any can come.
char g_endings[kInterruptSignalCount][64];
char g_names[kInterruptSignalCount][16];
// The harness's action for each, once set.
struct sigaction g_interrupt_action = {};
std::atomic<bool> g_handling{false};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void onInterruptSignal(int number, siginfo_t* info, void*) {
    // A child the library forked has no run to end: the signal ends it as it would have.
    if (!platformInHarnessProcess()) {
        endByDefaultAction(number);
    }
    int index = 0;
    while (kInterruptSignals[index].number != number) {
        ++index;
    }
    // Noted before the signal is, so that whoever reads the signal reads where it came from.
    if (g_interruption.load() < 0) {
        g_sent_by_a_process.store(
            info != nullptr &&
            (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL));
    }
    int none = -1;
    if (!g_interruption.compare_exchange_strong(none, index)) {
        // The guardian passes on what reached it, a Ctrl+C at a terminal too, which reached this
        // process already: from the parent, it is the same interruption, not a second one.
        if (none == index && info != nullptr && info->si_code == SI_USER &&
            info->si_pid == getppid()) {
            return;
        }
        endByDefaultAction(number);
    }
}

// The signal's bare name, up to the words some add, and how a process ends after it.
void describeSignal(int index, char* name, size_t name_size, char* ending, size_t ending_size) {
    const char* words = kInterruptSignals[index].name;
    const int name_length = static_cast<int>(strcspn(words, ","));
    snprintf(ending, ending_size, "as %.*s ends a process (status %d in a shell)", name_length,
             words, kShellSignalStatusBase + kInterruptSignals[index].number);
    snprintf(name, name_size, "%.*s", name_length, words);
}

}  // namespace

void platformHandleInterruptions() {
    for (int i = 0; i < kInterruptSignalCount; ++i) {
        describeSignal(i, g_names[i], sizeof g_names[i], g_endings[i], sizeof g_endings[i]);
    }
    struct sigaction action = {};
    action.sa_sigaction = onInterruptSignal;
    // The library's own waits go on as if nothing had come.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    g_interrupt_action = action;
    for (const InterruptSignal& known : kInterruptSignals) {
        sigaction(known.number, &action, nullptr);
    }
    g_handling.store(true);
}

int platformKeepInterruptionHandlers(TakenBack* taken, int max) {
    // Set by platformHandleInterruptions, once, before any check.
    static std::atomic<bool> named_action[kInterruptSignalCount];
    static std::atomic<bool> named_mask[kInterruptSignalCount];
    if (!g_handling.load()) {
        return 0;
    }
    int count = 0;
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int i = 0; i < kInterruptSignalCount; ++i) {
        const int number = kInterruptSignals[i].number;
        const char* name = g_names[i];
        struct sigaction current;
        if (sigaction(number, nullptr, &current) == 0 &&
            ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != onInterruptSignal)) {
            sigaction(number, &g_interrupt_action, nullptr);
            const bool plain = (current.sa_flags & SA_SIGINFO) == 0;
            const HandlerChange change =
                plain && current.sa_handler == SIG_DFL   ? HandlerChange::default_action
                : plain && current.sa_handler == SIG_IGN ? HandlerChange::ignored
                                                         : HandlerChange::replaced;
            const uintptr_t replacement = plain ? reinterpret_cast<uintptr_t>(current.sa_handler)
                                                : reinterpret_cast<uintptr_t>(current.sa_sigaction);
            if (!named_action[i].exchange(true) && count < max) {
                taken[count++] = {name, change, replacement};
            }
        }
        if (sigismember(&blocked, number) == 1) {
            sigaddset(&unblock, number);
            if (!named_mask[i].exchange(true) && count < max) {
                taken[count++] = {name, HandlerChange::blocked, 0};
            }
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    return count;
}

const char* platformInterruption() {
    const int index = g_interruption.load();
    if (index < 0) {
        return nullptr;
    }
    if (kInterruptSignals[index].number == SIGALRM && g_sent_by_a_process.load()) {
        return kAlarmSentByAProcess;
    }
    return kInterruptSignals[index].name;
}

const char* platformInterruptedEnding() {
    const int index = g_interruption.load();
    return index >= 0 ? g_endings[index] : "";
}

void platformEndInterrupted() {
    const int index = g_interruption.load();
    endByDefaultAction(kInterruptSignals[index >= 0 ? index : 0].number);
}

void platformDescribeInterruption(int32_t code, char* name, size_t name_size, char* ending,
                                  size_t ending_size) {
    name[0] = '\0';
    ending[0] = '\0';
    for (int i = 0; i < kInterruptSignalCount; ++i) {
        if (kInterruptSignals[i].number == code) {
            describeSignal(i, name, name_size, ending, ending_size);
        }
    }
}

void platformEndAsInterruptedBy(int32_t code) {
    endByDefaultAction(static_cast<int>(code));
}
