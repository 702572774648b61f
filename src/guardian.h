// The guardian: the process the user starts runs the run in a second process (the worker) and
// outlives it, so that whatever ends the worker (a kill, a fail-fast no handler sees, a library
// that ends the process itself), the run still ends with a true last line, its status and the
// files of what arrived. The two share the run's record (capture/run_record.h).
#pragma once

#include <cstdint>

// How often the guardian looks at the worker while it waits for its end.
constexpr uint32_t kGuardianPollMs = 100;

// The entry point's one call: starts the worker and guards it, or, in the worker (or when no
// worker could be started), runs the run. Returns the process's exit status.
int runGuarded();
