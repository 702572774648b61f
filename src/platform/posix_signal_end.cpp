/*
 * Ends the process by a signal's default action: the action reset, the signal unblocked in this
 * thread and raised again, with _exit behind it should the process survive.
 */
#include "platform/posix_signal_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

void restoreDefaultAction(int number) {
    // Zero-initialised, so no flags of the replaced handler stay set.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
}

void endByDefaultAction(int number) {
    restoreDefaultAction(number);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, number);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(number);
    _exit(kShellSignalStatusBase + number);  // only if the default action did not end it
}
