// Console output: every print is formatted into one buffer and written at once, unbuffered, so
// each line reaches standard output when it is printed and is never split by another print.
#pragma once

void consolePrint(const char* format, ...);
void consolePrintError(const char* format, ...);
