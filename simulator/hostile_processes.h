// Faults of the simulated camera that reach beyond its own code into the process: a child it
// forks that crashes or exits, a timer's signal it arranges, and its own unloading. POSIX only;
// on Windows each does nothing. Then the process itself stopped, and its parent ended: both
// systems.
#pragma once

// Forks a child that writes through a null pointer (`crash`) or calls exit(0), and waits for it
// to end before going on: whatever the child says has been said by then.
void forkChildThatEnds(bool crash);

// alarm(1): SIGALRM comes in a second, and no code of the library handles it.
void arrangeAlarm();

// Ends the process at once, as no handler of the process sees: Windows' __fastfail (int 0x29,
// STATUS_STACK_BUFFER_OVERRUN), SIGKILL on POSIX. (Unlike the others, POSIX too.)
[[noreturn]] void failFast();

// Windows: puts a vectored exception handler first, as a vendor's crash reporter might, that
// ends the process with TerminateProcess(3) on any fault, before any handler of the harness's.
void addHandlerThatEndsTheProcess();

// Stops the whole process, as a debugger or a library that waits for one does: raise(SIGSTOP)
// (POSIX); NtSuspendProcess on its own process (Windows). Returns only once something resumes it.
void stopOwnProcess();

// Ends the process that started this one, as a kill from outside ends it: SIGKILL (POSIX);
// TerminateProcess with status 9 (Windows), the parent found in the system's list of processes.
void endParentProcess();
