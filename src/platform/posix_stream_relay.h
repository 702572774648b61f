// POSIX backend of the guardian: the worker's standard output and error are pipes the guardian
// reads and passes on to the user's streams, so that no process the library leaves behind holds
// the user's streams open past the guardian's end, and no stream the user does not read holds
// the worker.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Before the fork: the pipes. False, with the reason, when the system refuses them: the worker
// then writes to the user's streams itself.
bool relayPrepare(char* reason, size_t reason_size);
// When no worker runs: the pipes closed, the streams left as they are.
void relayAbandon();
// Before the worker's fork, after the pipes: the keeper, a process of the guardian's own that
// holds the pipes' read ends beside the user's streams. Should the guardian end before the worker
// (the library killed it), the keeper passes on what the worker still writes (its line of what
// happened) until the pipes end, or `limit_ms` has passed; once the guardian dismisses it, it
// ends. False when the system refuses the process: the run goes on without it.
bool relayStartKeeper(uint32_t limit_ms);
// In the guardian, once the worker has ended or is being ended: the keeper ends, and holds the
// user's streams no longer.
void relayDismissKeeper();
// In the worker: its standard output and error become the pipes.
void relayBecomeWorker();
// In the guardian: it keeps the pipes' other ends and the user's streams.
void relayBecomeGuardian();
// Passes on what comes through the pipes for `wait_ms`.
void relayFor(uint32_t wait_ms);
// After the worker ended: passes on what the pipes hold now, without waiting for their end (a
// process the library started may hold them open).
void relayRest();
// The lines of each stream (0: output, 1: error) that the user's stream would not take and that
// were given up.
uint32_t relayLinesGivenUp(int stream);
