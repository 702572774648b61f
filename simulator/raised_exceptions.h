// Exceptions the simulated camera raises out of Start, as libraries built with other compilers
// do (raised_exceptions.cpp).
#pragma once

// A std::runtime_error thrown by this library's own C++ runtime, never caught.
[[noreturn]] void simThrowCppException();
// A Visual C++ std::runtime_error, raised by hand as Visual C++'s throw raises it, with its
// records laid out byte by byte; with `unreadable_throw_info`, the record's ThrowInfo pointer
// leads to memory no one may read. Windows only: elsewhere it says so and returns.
void simRaiseVisualCppException(bool unreadable_throw_info);
