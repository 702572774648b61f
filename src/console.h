// Console output, unbuffered: each line reaches its stream when it is printed, and no print
// falls inside another line. Every print holds the console's lock while it writes.
#pragma once

#include <cstddef>
#include <cstdint>

// One whole line, formatted into one buffer and written at once. A print too long for the
// buffer is cut, and ends with a visible mark and its line end.
void consolePrint(const char* format, ...);
void consolePrintError(const char* format, ...);

// The calling thread is the process's last resort (the watchdog), which must end the process
// whatever the console does: from now on it waits at most `limit_ms` for the console's lock (and
// writes without it after that), and at most about as long for each write a reader does not take
// (POSIX: a pipe nobody reads), giving the line up then.
void consoleBoundThisThread(uint32_t limit_ms);

// A line of standard error written in several calls, never cut, no heap: all its pieces are
// written under one hold of the console's lock, so no other print falls inside them. Between
// begin and end the same thread prints nothing else (it would wait for itself).
void consoleBeginErrorLine();
void consoleWrite(const char* text);                  // a piece as it stands, any length
void consoleWriteFormatted(const char* format, ...);  // a short piece, formatted (cut past 1 KiB)
void consoleEndLine();                                // writes "\n" and releases the lock
// Bytes that another process wrote, passed on as they stand, under the console's lock: to
// standard output, or to standard error.
void consolePassOn(bool to_error, const char* bytes, size_t length);
// A formatted piece with a floating-point conversion (%f and the like) has its number's decimal
// separator made '.', whatever the C locale: such a number takes a piece with no other digits.

// Numbers read the same whatever C locale the process has (a library may switch it, from any
// thread, at any time): formats `value` as "%.<precision>f" does, then puts '.' for whatever
// stands between the integer and the fraction digits. Non-finite values keep printf's spelling.
// Returns the length written, as snprintf does.
int consoleFormatFixed(char* out, size_t out_size, double value, int precision);
// Puts '.' for the decimal separator of the first formatted number in `text` (null-terminated),
// if it has one; returns the new length.
size_t consoleNormaliseDecimalPoint(char* text, size_t length);
