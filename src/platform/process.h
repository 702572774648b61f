// The process itself: its preparation, its id, its threads, and how it ends.
#pragma once

#include <cstdint>

// Called once, first thing: a closed standard output (a reader that went away) must not end
// the process before it has saved its files and stopped the camera; and the folder the run
// started in is remembered for the files of the run (platform/files.h).
void platformPrepareProcess();

uint32_t platformProcessId();

// Whether this is the harness's own process, which platformPrepareProcess notes, and not a child
// the library forked: a child inherits the harness's handlers, but only the harness speaks for
// the harness. True when nothing was noted yet. Safe in a signal handler.
bool platformInHarnessProcess();

// Runs `entry` on a detached thread of its own, which ends with the process. False when the
// thread could not be created.
bool platformStartThread(void (*entry)());

// Ends the process at once with `status`: no exit handlers, no static destructors and no
// library's teardown, any of which a library that hangs could hang again.
[[noreturn]] void platformEndProcessNow(int status);

// Calls `handler` when the process ends through the C runtime's exit (the return from main, or
// a library's call of exit), with the exit status when the platform tells it (`status_known`).
void platformOnProcessExit(void (*handler)(int status, bool status_known));
