// Standard output and standard error, written without a buffer between.
#pragma once

#include <cstddef>

// Writes all of `text` to standard output (or error) at once, unbuffered. A reader that has
// gone fails the write; it never ends the process, on any thread.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);
