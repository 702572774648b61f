// The guardian and the worker: the process the user starts (the guardian) runs the run in a
// second process of the same program (the worker), which shares the console, the start folder,
// the standard streams and one block of memory with it, and outlives it. The guardian waits,
// passes interruptions on, and speaks only once the worker has ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crash.h"

// Whether this process is a worker a guardian started; if so, the memory it shares with the
// guardian, `bytes` long, in `*shared`. (POSIX: never; a worker goes on from
// platformStartWorker.) Windows: only when the command line names an inherited section that
// carries the guardian's mark and process id; any other argument is ignored, as ever.
bool platformIsWorker(uint64_t bytes, void** shared);

// Memory of `bytes`, zeroed, that the worker will share: null when the system refuses it.
void* platformMakeSharedMemory(uint64_t bytes);

enum class WorkerStart { guardian, worker, failed };
// Starts the worker with `shared` (from platformMakeSharedMemory), before any thread exists.
// Windows: a minidump the worker asks the guardian for is written into `dump_name` in this
// process's current folder, named now, whatever the worker says. The worker inherits the section
// and the standard streams, nothing else.
// POSIX forks: the worker goes on from here (`worker`), and dies with the guardian. Windows
// starts this program again, in a job that ends it with the guardian. `failed`, with the reason,
// when no worker runs: this process runs the run itself.
WorkerStart platformStartWorker(void* shared, const char* dump_name, char* reason,
                                size_t reason_size);

// How the worker ended.
struct WorkerEnd {
    bool by_signal;  // POSIX: a signal ended it (`code` is its number)
    uint32_t code;   // the exit status, or the signal
};
// The worker's process id, as the system gave it to the guardian.
unsigned long platformWorkerProcessId();
// Waits at most `limit_ms` for the worker to end: true, with how, once it has.
bool platformAwaitWorker(uint32_t limit_ms, WorkerEnd* end);
// Ends the worker at once, before its time (it ends with `status` where the system lets the
// guardian choose: Windows).
void platformEndWorker(uint32_t status);

// From now on every interruption that reaches the guardian (POSIX: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT; Windows: Ctrl+C, Ctrl+Break, the console closing) is passed on to the worker, once,
// through a channel of the guardian's own.
void platformPassInterruptionsOn();
// Whether an interruption was passed on.
bool platformInterruptionPassedOn();
// The interruption passed on, as platformDescribeInterruption (platform/interrupt.h) takes it (a
// signal's number, a console control event), or -1 for none.
int32_t platformInterruptionPassedOnCode();
// Whether a second interruption reached the guardian after the one passed on: the user wants the
// run ended at once.
bool platformSecondInterruption();

// Whether the worker is stopped as the guardian last waited for it: POSIX, stopped by a signal
// (SIGSTOP, SIGTSTP ...), with `words` ("was stopped by SIGSTOP"); Windows never tells a
// suspended worker from a busy one (false).
bool platformWorkerStopped(char* words, size_t words_size);
// How many of the worker's requests (a minidump, a crash's frames named) the guardian has
// answered: while one is under way, the worker waits.
uint32_t platformRequestsServedForWorker();

// The worker waits at most this long for the guardian to name a crash's frames.
constexpr uint32_t kFrameNamesWaitMs = 10000;
// In the worker, inside its crash handler (safe in a crash: it writes and polls shared memory,
// and sleeps): has the guardian name the crash's frames from the modules' own symbols, and waits
// for the answer, kFrameNamesWaitMs at most. POSIX: the guardian unwinds the crashing thread
// `thread_id` from outside, from the faulting instruction `addresses[0]` on (the rest are not
// needed); Windows: it names the `count` addresses the worker's own walk found. False when
// there is no answer, `named->why_not` saying why ("" when there is no guardian).
bool platformGuardianNamesFrames(uint64_t thread_id, const uintptr_t* addresses, int count,
                                 NamedFrames* named);

// In the worker: whether the guardian has ended, before it, as the guardian never does itself
// (something else ended it, most likely the library). POSIX: the parent-death signal, a handled
// one, or a parent that is no longer the guardian; Windows: a wait on the guardian's process,
// opened at the start. False without a guardian.
bool platformGuardianEnded();

// How the worker ended, in words: how (`was killed by SIGKILL`, `ended with status 0xC0000409
// (a fail-fast, which no crash handler sees)`) and how this process ends after it (`as SIGKILL
// ends a process (status 137 in a shell)`, `with status 0xC0000409`).
void platformDescribeWorkerEnd(const WorkerEnd& end, char* how, size_t how_size, char* ending,
                               size_t ending_size);
// Ends this process as the worker ended: the same status; POSIX, the same signal, with no core
// file of the guardian's own.
[[noreturn]] void platformEndAsWorkerEnded(const WorkerEnd& end);
// The worker's lines of standard output (`stream` 0) or error (1) that the user's stream did not
// take (nobody read it) and that were given up: POSIX, where the guardian passes them on.
uint32_t platformWorkerLinesGivenUp(int stream);
// The library's clean-up at exit, as the guardian names it when it did not return.
const char* platformTeardownWords();
// How long after the worker's own limit for its exit after `done` (teardownLimitMs()) the
// guardian ends it: POSIX, the worker's own watch speaks first; Windows ends that watch before
// the library's clean-up, and the guardian's is the only one.
uint32_t platformTeardownMarginMs();
