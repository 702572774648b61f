// What the console backends share: the lines of a stream the library took, kept aside in the
// memory platformSpillConsoleInto named (platform/console_output.h).
#pragma once

#include <cstddef>

// Safe in a crash: a claim, then a copy. False when nothing is kept aside (no guardian), or the
// stream's area (`stream` 0: output, 1: error) has no room left: the line is lost.
bool spillConsoleLine(int stream, const char* text, size_t length);
