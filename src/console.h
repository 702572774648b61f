// Console output: every print is formatted into one buffer and written at once, unbuffered, so
// each line reaches standard output when it is printed and is never split by another print. A
// print too long for the buffer is cut, and ends with a visible mark and its line end.
#pragma once

#include <cstdarg>
#include <cstddef>

void consolePrint(const char* format, ...);
void consolePrintError(const char* format, ...);

// For when no other thread can print (before capture starts): standard error, written in as many
// pieces as it takes, so a line of any length arrives whole. A "%s" argument is written as it
// is; every other conversion is formatted alone.
void consolePrintErrorInPieces(const char* format, ...);
void consolePrintErrorInPiecesV(const char* format, va_list arguments);

// Numbers read the same whatever C locale the process has (a library may switch it, from any
// thread, at any time): formats `value` as "%.<precision>f" does, then puts '.' for whatever
// stands between the integer and the fraction digits. Non-finite values keep printf's spelling.
// Returns the length written, as snprintf does.
int consoleFormatFixed(char* out, size_t out_size, double value, int precision);
// Puts '.' for the decimal separator of the formatted number in `text` (null-terminated), if it
// has one; returns the new length.
size_t consoleNormaliseDecimalPoint(char* text, size_t length);
