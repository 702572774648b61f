// Windows backend: what the worker's other backends learn of the guardian.
#pragma once

#include <dbghelp.h>
#include <windows.h>

#include <cstdint>

// dbghelp's MiniDumpWriteDump, looked up at run time in the system's own dbghelp.dll, never in a
// vendor's copy beside its library.
typedef BOOL(WINAPI* MiniDumpWriteDumpFunction)(HANDLE process, DWORD process_id, HANDLE file,
                                                MINIDUMP_TYPE type,
                                                PMINIDUMP_EXCEPTION_INFORMATION exception,
                                                PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                                                PMINIDUMP_CALLBACK_INFORMATION callback);

// An interruption the guardian passed on (a console control event), or -1: none, or no guardian.
// It passes them through the memory both share, since a control event cannot be sent to a
// process without a console of its own (GenerateConsoleCtrlEvent fails under Wine without one).
int32_t windowsInterruptionPassedOn();

// Has the guardian write a minidump of this process into `path`: with the exception of
// `pointers` (this process's own, null for none) on thread `thread_id`, or, for none, every
// thread where it stands. Waits for it `wait_limit_ms` at most; false, with nothing asked or
// nothing written, when there is no guardian or it did not write it in time (the caller then
// writes it itself). The guardian writes it from outside, where no lock of this process's can
// hold it.
bool windowsGuardianWritesDump(const wchar_t* path, DWORD thread_id, EXCEPTION_POINTERS* pointers,
                               uint32_t wait_limit_ms, DWORD* error);
