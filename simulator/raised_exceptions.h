// Exceptions the simulated camera raises out of Start, as libraries built with other compilers
// or Windows' heap raise them, and a crash filter of its own, as a library with a crash reporter
// installs one (raised_exceptions.cpp).
#pragma once

// A std::runtime_error thrown by this library's own C++ runtime, never caught.
[[noreturn]] void simThrowCppException();
// A Visual C++ std::runtime_error, raised by hand as Visual C++'s throw raises it, with its
// records laid out byte by byte; with `unreadable_throw_info`, the record's ThrowInfo pointer
// leads to memory no one may read. Windows only: elsewhere it says so and returns.
void simRaiseVisualCppException(bool unreadable_throw_info);
// STATUS_HEAP_CORRUPTION, raised as Windows' heap raises it on finding its records damaged, on
// the calling thread. Windows only: elsewhere it says so and returns.
void simRaiseHeapCorruption();
// Makes the process's unhandled-exception filter the library's own (one that says on standard
// error that it was called), or null. Windows only: elsewhere it says so and returns.
void simInstallCrashFilter(bool null_filter);
