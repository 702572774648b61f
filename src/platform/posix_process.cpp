// POSIX backend: the process, its threads and its end.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace {

void (*g_exit_handler)(int status, bool status_known) = nullptr;
// The harness's process id, 0 until noted. Asked of the kernel itself: a C library that caches
// the id could answer a child the library made with a raw clone by its parent's.
long g_harness_process_id = 0;

long processIdFromKernel() {
    return syscall(SYS_getpid);
}

void* runThreadEntry(void* entry) {
    reinterpret_cast<void (*)()>(entry)();
    return nullptr;
}

void callExitHandler(int status, void*) {
    // A child the library forked ends as its exit says, without a word of the harness's.
    if (platformInHarnessProcess()) {
        g_exit_handler(status, true);
    }
}

}  // namespace

void platformPrepareProcess() {
    // Writes into a closed pipe fail with EPIPE instead of killing the process (each write
    // also blocks the signal itself, in case a library restores its default action).
    signal(SIGPIPE, SIG_IGN);
    g_harness_process_id = processIdFromKernel();
    platformRememberStartFolder();
}

uint32_t platformProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool platformInHarnessProcess() {
    return g_harness_process_id == 0 || processIdFromKernel() == g_harness_process_id;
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
