// POSIX backend: a signal's default action, taken when the harness's own handler of it steps
// aside, so that the process ends as it would have without that handler. Async-signal-safe:
// called from signal handlers.
#pragma once

// A shell's status for a process a signal ended: this plus the signal's number.
constexpr int kShellSignalStatusBase = 128;

// Restores the default action of signal `number`.
void restoreDefaultAction(int number);
// Restores it, unblocks the signal in the calling thread (inside its own handler it is blocked)
// and raises it; should that not end the process, exits with kShellSignalStatusBase + number.
[[noreturn]] void endByDefaultAction(int number);
