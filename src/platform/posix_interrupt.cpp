// POSIX backend: SIGINT and SIGTERM. The handler only records the signal (async-signal-safe); a
// second one, and the end of an interrupted run, restore the signal's default action and raise
// it again, so that a shell sees the status it expects (128 + the signal's number).
#include <signal.h>
#include <stdio.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/posix_signal_end.h"

namespace {

struct InterruptSignal {
    int number;
    const char* name;
};

const InterruptSignal kInterruptSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

std::atomic<int> g_interruption{-1};  // the index of the signal that came first
// How the process ends after each, in words, filled in before any can come.
char g_endings[sizeof kInterruptSignals / sizeof kInterruptSignals[0]][64];
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void onInterruptSignal(int number) {
    int index = 0;
    while (kInterruptSignals[index].number != number) {
        ++index;
    }
    int none = -1;
    if (!g_interruption.compare_exchange_strong(none, index)) {
        endByDefaultAction(number);
    }
}

}  // namespace

void platformHandleInterruptions() {
    for (size_t i = 0; i < sizeof kInterruptSignals / sizeof kInterruptSignals[0]; ++i) {
        snprintf(g_endings[i], sizeof g_endings[i], "as %s ends a process (status %d in a shell)",
                 kInterruptSignals[i].name, kShellSignalStatusBase + kInterruptSignals[i].number);
    }
    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    // The library's own waits go on as if nothing had come.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const InterruptSignal& known : kInterruptSignals) {
        sigaction(known.number, &action, nullptr);
    }
}

const char* platformInterruption() {
    const int index = g_interruption.load();
    return index >= 0 ? kInterruptSignals[index].name : nullptr;
}

const char* platformInterruptedEnding() {
    const int index = g_interruption.load();
    return index >= 0 ? g_endings[index] : "";
}

void platformEndInterrupted() {
    const int index = g_interruption.load();
    endByDefaultAction(kInterruptSignals[index >= 0 ? index : 0].number);
}
