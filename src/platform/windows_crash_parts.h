// Windows backend: what its crash files share (windows_crash.cpp, the handlers;
// windows_crash_memory.cpp, windows_crash_exception_details.cpp, windows_crash_stack.cpp).
// Everything here is safe in a crash: no allocation, no lock, none of the library's code.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include "platform/crash.h"

// Exception codes whose records the report reads further.
constexpr DWORD kDelayLoadDllMissing = 0xC06D007E;       // a delay-loaded DLL not found
constexpr DWORD kDelayLoadFunctionMissing = 0xC06D007F;  // a function it lacks
constexpr DWORD kVisualCppException = 0xE06D7363;        // a Visual C++ throw

// Whether [address, address + size) is committed and readable, as VirtualQuery tells.
bool readableMemory(uintptr_t address, size_t size);
// Copies `size` bytes when all of them are readable.
bool readMemory(uintptr_t address, void* out, size_t size);
// Copies the null-terminated text at `address`, cut to fit `out`: false when a byte before its
// end (or the cut) cannot be read.
bool readText(uintptr_t address, char* out, size_t out_size);

// What the exception's record says beyond its code: the delay-loaded DLL and function, or the
// C++ exception's type and message (windows_crash_exception_details.cpp).
void describeExceptionDetails(const EXCEPTION_RECORD& record, PlatformCrash* crash);
// The thread that crashed, and its stack's bounds [stack_low, stack_high): the report may be
// written on another thread (windows_crash_stack.cpp).
struct CrashingThread {
    DWORD id;
    uintptr_t stack_low;
    uintptr_t stack_high;
};
CrashingThread currentCrashingThread();
// The return addresses from `context`, of `thread`, outwards, innermost first, by the x64 unwind
// data (windows_crash_stack.cpp).
int walkCallStack(CONTEXT context, const CrashingThread& thread, uintptr_t* frames, int max_frames);
