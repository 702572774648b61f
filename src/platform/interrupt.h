// Interruptions: Ctrl+C and its kin (POSIX: SIGINT, SIGTERM; Windows: Ctrl+C, Ctrl+Break, the
// console window closing). The platform's handler only records the first one, and no code of the
// library runs on its path; a thread of the harness's acts on it. A second one ends the process
// at once, as it would have ended without the handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handler_changes.h"

// Installs the handler; once, when there is a thread to act on what it records.
void platformHandleInterruptions();
// What interrupted the run, in words ("SIGINT", "Ctrl+C"), or null while nothing has.
const char* platformInterruption();
// How the process ends after it, as the last line of standard error says it: "as SIGINT ends a
// process (status 130 in a shell)".
const char* platformInterruptedEnding();
// Ends the process as the interruption would have ended it without the handler.
[[noreturn]] void platformEndInterrupted();
// The interruption `code` (POSIX: a signal's number; Windows: a console control event) in the
// words platformInterruption and platformInterruptedEnding give, for the guardian, which handles
// none itself: "" for a code that is none of the interruptions.
void platformDescribeInterruption(int32_t code, char* name, size_t name_size, char* ending,
                                  size_t ending_size);
// Ends the process as the interruption `code` would have ended it without a handler.
[[noreturn]] void platformEndAsInterruptedBy(int32_t code);
// Takes back what a library changed of the interruptions' handlers, and of their mask on the
// calling thread: as platformKeepCrashHandlers.
int platformKeepInterruptionHandlers(TakenBack* taken, int max);
