// Which call into the library the main thread is in, if any: what a report of a crash, a hang or
// an early end of the process names. Safe to read from a signal handler or another thread.
#pragma once

#include <cstdint>

enum class LibraryCall : int32_t {
    none,
    GetSDKVersion,
    SetUnitMode,
    SetTempBoundary,
    SetEmissivity,
    SetNewDistanceDelegate,
    SetDistanceError,
    SetNewIRFrameDelegate,
    Start,
    ReadTemperatureAtPoint,
    Stop,
};

// Around each call into the library: `started_ms` is the tick counter's value at entry. Should
// the watchdog have taken the run over meanwhile, leaveLibraryCall never returns: the process is
// being ended, and the main thread must add nothing to its output.
void enterLibraryCall(LibraryCall call, uint32_t started_ms);
void leaveLibraryCall();
// The watchdog's claim on `call`, still in progress: true when it now owns the end of the run,
// false when the call has returned meanwhile. Either the call returns or the claim succeeds.
bool takeOverLibraryCall(LibraryCall call);

LibraryCall currentLibraryCall();
// The tick at which the current call began.
uint32_t currentLibraryCallStartMs();
// The export's name ("Start"), or "none".
const char* libraryCallName(LibraryCall call);
