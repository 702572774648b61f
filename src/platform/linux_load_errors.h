// Linux backend: why a library did not load, as the Windows load error code that means the same
// (linux_loader.cpp).
#pragma once

#include <cstdint>

// The code for an errno of opening the library's file: 4 for too many open files, 5 for access
// denied, 8 for memory, ...; 0 for an errno no code stands for.
uint32_t loadErrorOfErrno(int error);
// The code for dlopen's reason, when no errno of an open tells more: `opened` is the path given
// to dlopen, with which the reason starts, and which may hold any text.
uint32_t loadErrorOfReason(const char* opened, const char* reason);
