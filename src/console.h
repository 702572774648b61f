// Console output: every print is formatted into one buffer and written at once, unbuffered, so
// each line reaches standard output when it is printed and is never split by another print. A
// print too long for the buffer is cut, and ends with a visible mark and its line end.
#pragma once

#include <cstdarg>

void consolePrint(const char* format, ...);
void consolePrintError(const char* format, ...);

// For when no other thread can print (before capture starts): standard error, written in as many
// pieces as it takes, so a line of any length arrives whole. A "%s" argument is written as it
// is; every other conversion is formatted alone.
void consolePrintErrorInPieces(const char* format, ...);
void consolePrintErrorInPiecesV(const char* format, va_list arguments);
