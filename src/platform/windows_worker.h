// Windows backend: what the worker's other backends learn of the guardian.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <dbghelp.h>

#include <cstdint>

// dbghelp's MiniDumpWriteDump, looked up at run time in the system's own dbghelp.dll, never in a
// vendor's copy beside its library.
typedef BOOL(WINAPI* MiniDumpWriteDumpFunction)(HANDLE process, DWORD process_id, HANDLE file,
                                                MINIDUMP_TYPE type,
                                                PMINIDUMP_EXCEPTION_INFORMATION exception,
                                                PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                                                PMINIDUMP_CALLBACK_INFORMATION callback);

// The system's own dbghelp.dll's MiniDumpWriteDump, or null with `error` set: a vendor's older
// copy beside its library is never used.
MiniDumpWriteDumpFunction windowsFindMinidumpWriter(DWORD* error);

// Writes a minidump of `process` into `path`, with the exception of `pointers` on thread
// `thread_id` (null for none; `pointers_in_process` when they are `process`'s, not this one's).
// A part of a dump is deleted: it would only mislead. 0, or the error.
DWORD windowsWriteMinidump(MiniDumpWriteDumpFunction write_dump, HANDLE process,
                           const wchar_t* path, DWORD thread_id, EXCEPTION_POINTERS* pointers,
                           bool pointers_in_process);

// An interruption the guardian passed on (a console control event), or -1: none, or no guardian.
// It passes them through the memory both share, since a control event cannot be sent to a
// process without a console of its own (GenerateConsoleCtrlEvent fails under Wine without one).
int32_t windowsInterruptionPassedOn();

// Has the guardian write a minidump of this process into the dump file it names itself (the
// worker's dump name, platformStartWorker, in the guardian's start folder): with the exception of
// `pointers` (this process's own, null for none) on thread `thread_id`, or, for none, every
// thread where it stands. Waits `wait_limit_ms` at most for the guardian to take it up, then
// for the guardian's write (60 s at most). False with `error` 0 when there is no guardian or it
// did not take it up (the caller then writes it itself); with ERROR_TIMEOUT when the guardian
// took it up and is still writing the file (the caller must not write it too); with the
// guardian's error when its write failed. The guardian writes it from outside, where no lock of
// this process's can hold it.
bool windowsGuardianWritesDump(DWORD thread_id, EXCEPTION_POINTERS* pointers,
                               uint32_t wait_limit_ms, DWORD* error);
