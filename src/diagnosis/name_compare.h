// File and DLL names compared as Windows compares them: ASCII letters in either case.
#pragma once

#include <cstdint>

char lowerAscii(char c);
bool startsWithIgnoringCase(const char* text, const char* prefix);
bool equalIgnoringCase(const char* a, const char* b);
// FNV-1a of the name in lower case, for a table of names.
uint32_t hashIgnoringCase(const char* text);
