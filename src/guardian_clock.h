// The guardian's own clock: how long each step of the run may take, measured by the guardian from
// when it saw the step begin, and how long the whole run may take. Both come from the program's
// own limits: nothing the run's process writes (the library can write there too) makes them
// longer, whatever that process does or fails to do.
#pragma once

#include <cstdint>

// How long the worker may take to end a run itself once one of its own limits has passed (its
// ending of a stuck call or stage, with the save; a crash report): the guardian leaves it that
// long before it ends the worker itself.
uint32_t workerEndingLimitMs();

// How long the step the guardian saw may take, from when it saw it begin, before the guardian
// ends the worker: the limit the worker's own watchdog keeps for it, then (unless the worker is
// `stopped`, when its watchdog cannot act) workerEndingLimitMs(). `call` and `stage` are values as
// read from the run's record, checked here: a value no call or stage has counts as the harness's
// own code between two calls.
uint32_t guardianStepLimitMs(int32_t call, int32_t stage, bool stopped);

// How long the whole run may take, from the worker's start: every step's limit once (the load,
// each call, the wait, each stage of the harness's own, the code between them, the exit after
// `done`), and one ending.
uint32_t guardianRunLimitMs();
