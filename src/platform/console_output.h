// Standard output and standard error, written without a buffer between.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Writes all of `text` to standard output (or error) at once, unbuffered. A reader that has
// gone fails the write; it never ends the process, on any thread.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);

// The same, given up after about `limit_ms` when the stream takes nothing: POSIX, a pipe that
// nobody reads is written through a non-blocking description of its own (the stream's own stays
// as it is). Windows: a thread of the console's own, started by platformKeepConsoleStreams,
// writes it; the caller waits for that at most the limit (before then: unbounded).
bool platformWriteStdoutWithin(const char* text, size_t length, uint32_t limit_ms);
bool platformWriteStderrWithin(const char* text, size_t length, uint32_t limit_ms);

// From now on every line, the crash report's too, goes through private copies of standard
// output and error as they are now: a library that closes descriptor 1 or 2 (a handle, on
// Windows) never gets a line into whatever file takes that number next. POSIX: before each write
// a copy is checked against the stream it was taken of (device and inode); when a library closed
// it and gave its number to a file, it is taken again from descriptor 1 or 2 if that is still the
// stream, or else dropped, and its loss said once on the other stream. Called again, it takes new
// copies in place of the old.
void platformKeepConsoleStreams();
// Writes to the standard streams as they are again, the copies closed (tests).
void platformForgetConsoleStreams();

// Lines the run's process could not write because the library took its standard output or error
// (closed it, or gave its number or handle to something else), kept in memory the guardian
// shares, which the guardian writes out once the process has ended. `claimed` counts the bytes
// claimed, and passes kSpilledLineBytes when some were lost.
constexpr uint32_t kSpilledLineBytes = 16384;
struct SpilledLines {
    std::atomic<uint32_t> claimed;
    char bytes[kSpilledLineBytes];
};
// From now on the lines of a stream the library took go to `spills` (output, then error) rather
// than being lost. Null: lost, and said once on the other stream, as without a guardian.
void platformSpillConsoleInto(SpilledLines* spills);
