#include "hostile_processes.h"

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32

void forkChildThatEnds(bool) {}

void arrangeAlarm() {}

#else

void forkChildThatEnds(bool crash) {
    const pid_t child = fork();
    if (child == 0) {
        if (crash) {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
        std::exit(0);  // its static destructors and exit handlers run, as a real exit's do
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void arrangeAlarm() {
    alarm(1);
}

#endif
