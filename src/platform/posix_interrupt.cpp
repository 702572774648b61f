// POSIX backend: SIGINT, SIGTERM, SIGHUP (a closed terminal, a dropped ssh session), SIGQUIT,
// and SIGALRM, which nothing in the harness arranges. The handler only records the signal
// (async-signal-safe); a second one, and the end of an interrupted run, restore the signal's
// default action and raise it again, so that a shell sees the status it expects (128 + the
// signal's number).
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
// How the process ends after each, in words, filled in before any can come.
char g_endings[kInterruptSignalCount][64];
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
        endByDefaultAction(number);
    }
}

}  // namespace

void platformHandleInterruptions() {
    for (int i = 0; i < kInterruptSignalCount; ++i) {
        // The signal's bare name, up to the words some add.
        const char* name = kInterruptSignals[i].name;
        const int name_length = static_cast<int>(strcspn(name, ","));
        snprintf(g_endings[i], sizeof g_endings[i], "as %.*s ends a process (status %d in a shell)",
                 name_length, name, kShellSignalStatusBase + kInterruptSignals[i].number);
    }
    struct sigaction action = {};
    action.sa_sigaction = onInterruptSignal;
    // The library's own waits go on as if nothing had come.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const InterruptSignal& known : kInterruptSignals) {
        sigaction(known.number, &action, nullptr);
    }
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
