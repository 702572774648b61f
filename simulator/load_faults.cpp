// Faults of the library's start-up and clean-up code, which run inside its load and at the
// process's exit: constructors and destructors on Linux, DllMain on Windows.
//   THERMAL_SIM_LOAD_FAULT      never_returns: the start-up code blocks for good;
//                               crash: it writes through a null pointer;
//                               exit: it calls exit(7);
//                               block_interruptions (POSIX): it blocks SIGINT and SIGTERM on the
//                               loading thread
//                               thread_attach_blocks (Windows): every thread started after the
//                               load blocks for good in DLL_THREAD_ATTACH
//   THERMAL_SIM_TEARDOWN_FAULT  never_returns: the clean-up at exit blocks for good (Linux)
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

bool faultIs(const char* variable, const char* fault) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, fault) == 0;
}

[[noreturn]] void blockForGood() {
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

void startUp() {
    if (faultIs("THERMAL_SIM_LOAD_FAULT", "never_returns")) {
        blockForGood();
    }
    if (faultIs("THERMAL_SIM_LOAD_FAULT", "crash")) {
        // The compiler cannot see the pointer is null: the write is made, and faults.
        volatile int* volatile target = nullptr;
        *target = 1;
    }
    if (faultIs("THERMAL_SIM_LOAD_FAULT", "exit")) {
        std::exit(7);
    }
#ifndef _WIN32
    if (faultIs("THERMAL_SIM_LOAD_FAULT", "block_interruptions")) {
        // As a library that keeps its threads from being interrupted; every thread the loading
        // thread makes from now on inherits the mask.
        sigset_t interruptions;
        sigemptyset(&interruptions);
        sigaddset(&interruptions, SIGINT);
        sigaddset(&interruptions, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &interruptions, nullptr);
    }
#endif
}

void cleanUp() {
    if (faultIs("THERMAL_SIM_TEARDOWN_FAULT", "never_returns")) {
        blockForGood();
    }
}

#ifndef _WIN32
__attribute__((constructor)) void simulatorStartUp() {
    startUp();
}

__attribute__((destructor)) void simulatorCleanUp() {
    cleanUp();
}
#endif

}  // namespace

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        startUp();
    } else if (reason == DLL_THREAD_ATTACH &&
               faultIs("THERMAL_SIM_LOAD_FAULT", "thread_attach_blocks")) {
        blockForGood();
    } else if (reason == DLL_PROCESS_DETACH) {
        cleanUp();
    }
    return TRUE;
}
#endif
