// Where each thread of the process waits, as the system tells it: what the line of a hung run
// shows of the threads, so that the library's vendor sees where each stood.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ThreadState {
    in_system_call,       // asleep or at work inside `system_call`
    outside_system_call,  // stopped in the kernel with no system call (a page fault, a stop)
    running,              // on a processor, in its own code
    unknown,              // the system gave an answer the harness cannot read
};
struct ThreadWait {
    uint32_t thread_id;
    bool main_thread;
    ThreadState state;
    long system_call_number;
    const char* system_call;  // its name, or null when the harness does not know the number
    char wait_channel[64];    // the kernel function it sleeps in; empty when none is shown
};
enum class ThreadWaitsTold {
    told,           // `waits` holds them (the calling thread left out)
    not_told_here,  // the platform tells none (Windows: a minidump shows them instead)
    refused,        // the system refuses to show them; `reason` says what it answered
};
// The threads of the process but the calling one, up to `max` of them; `*count` is how many
// there are, which may be more than `max`. Locks nothing the library may hold and allocates
// nothing.
ThreadWaitsTold platformThreadWaits(ThreadWait* waits, int max, int* count, char* reason,
                                    size_t reason_size);
