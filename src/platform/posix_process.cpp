// POSIX backend: the process, its threads and its end.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace {

void (*g_exit_handler)(int status, bool status_known) = nullptr;

void* runThreadEntry(void* entry) {
    reinterpret_cast<void (*)()>(entry)();
    return nullptr;
}

void callExitHandler(int status, void*) {
    g_exit_handler(status, true);
}

}  // namespace

void platformPrepareProcess() {
    // Writes into a closed pipe fail with EPIPE instead of killing the process (each write
    // also blocks the signal itself, in case a library restores its default action).
    signal(SIGPIPE, SIG_IGN);
    platformRememberStartFolder();
}

uint32_t platformProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool platformStartThread(void (*entry)()) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result =
        pthread_create(&thread, &attributes, runThreadEntry, reinterpret_cast<void*>(entry));
    pthread_attr_destroy(&attributes);
    return result == 0;
}

void platformEndProcessNow(int status) {
    _exit(status);
}

void platformOnProcessExit(void (*handler)(int status, bool status_known)) {
    g_exit_handler = handler;
    // glibc's on_exit, unlike atexit, hands over the status given to exit.
    on_exit(callExitHandler, nullptr);
}
