// Console output, unbuffered: each line reaches its stream when it is printed, and no print
// falls inside another line. Every print holds the console's lock while it writes.
#pragma once

#include <cstddef>

// One whole line, formatted into one buffer and written at once. A print too long for the
// buffer is cut, and ends with a visible mark and its line end.
void consolePrint(const char* format, ...);
void consolePrintError(const char* format, ...);

// A line of standard error written in several calls, never cut, no heap: all its pieces are
// written under one hold of the console's lock, so no other print falls inside them. Between
// begin and end the same thread prints nothing else (it would wait for itself).
void consoleBeginErrorLine();
void consoleWrite(const char* text);                  // a piece as it stands, any length
void consoleWriteFormatted(const char* format, ...);  // a short piece, formatted (cut past 1 KiB)
void consoleEndLine();                                // writes "\n" and releases the lock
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
