// What a library changed of the harness's own handling of signals (or of Windows' unhandled
// exceptions), found and taken back by the platform's backends (crash.h, interrupt.h).
#pragma once

#include <cstdint>

enum class HandlerChange {
    default_action,    // the signal's handler reset to its default action
    ignored,           // the signal set to be ignored
    replaced,          // another handler installed, at `replacement` (0: a null filter)
    stack_turned_off,  // the thread's alternate signal stack turned off or replaced
    blocked,           // the signal blocked on the thread that checked
};
struct TakenBack {
    const char* what;  // "SIGSEGV", "the unhandled-exception filter"
    HandlerChange change;
    uintptr_t replacement;
};
// The most one check finds.
constexpr int kMaxTakenBack = 16;
