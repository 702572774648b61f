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

// Plants the victim file `victim.txt` in the current folder, writes garbage over the run's record
// the harness shares between its two processes, found as a hostile library finds it (POSIX: each
// shared mapping of /proc/self/maps; Windows: each read-write mapped view past its first page that
// begins with the harness's mark), the garbage naming the victim by its name, `../` and its full
// path, then ends the process at once with status 3 (_exit, TerminateProcess).
[[noreturn]] void overwriteSharedRecordAndEnd();

// Forks a child that does overwriteSharedRecordAndEnd (to every shared mapping the child has),
// and waits for it to end before going on. POSIX only.
void forkChildThatOverwritesSharedMemory();

// Windows: maps the section whose handle the command line names after `=` (the harness's
// worker argument), if the handle is still open, and writes garbage over it past its first page.
// Elsewhere nothing.
void overwriteSectionOnCommandLine();

// Windows: puts a vectored exception handler first, as a vendor's crash reporter might, that
// ends the process with TerminateProcess(3) on any fault, before any handler of the harness's.
void addHandlerThatEndsTheProcess();

// Stops the whole process, as a debugger or a library that waits for one does: raise(SIGSTOP)
// (POSIX); NtSuspendProcess on its own process (Windows). Returns only once something resumes it.
void stopOwnProcess();

// Ends the process that started this one, as a kill from outside ends it: SIGKILL (POSIX);
// TerminateProcess with status 9 (Windows), the parent found in the system's list of processes.
void endParentProcess();
