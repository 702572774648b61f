// Standard output and standard error, written without a buffer between.
#pragma once

#include <cstddef>

// Writes all of `text` to standard output (or error) at once, unbuffered. A reader that has
// gone fails the write; it never ends the process, on any thread.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);

// From now on every line, the crash report's too, goes through private copies of standard
// output and error as they are now: a library that closes descriptor 1 or 2 (a handle, on
// Windows) never gets a line into whatever file takes that number next. Called again, it takes
// new copies in place of the old.
void platformKeepConsoleStreams();
// Writes to the standard streams as they are again, the copies closed (tests).
void platformForgetConsoleStreams();
