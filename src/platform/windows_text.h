// Windows backend: the one place where the harness's UTF-8 texts meet the system's UTF-16, and
// where the system's words for an error are fetched. Conversions fail on any character that has
// no exact counterpart: no best-fit, no '?'.
#pragma once

#include <stddef.h>
#include <windows.h>

// Converts the UTF-8 `text` into `out` (room for `out_chars` wide characters, the terminating
// null included). False when it is not valid UTF-8 or does not fit.
bool utf8ToWide(const char* text, wchar_t* out, size_t out_chars);
// Converts the `length` wide characters of `text` into UTF-8 in `out`, null-terminated. False
// when it holds an unpaired surrogate or does not fit.
bool wideToUtf8(const wchar_t* text, size_t length, char* out, size_t out_size);
// The system's own words for `error` (FormatMessageW's), in UTF-8 and without their line end;
// false, with `text` empty, when the system has none. Safe in a crash: no allocation, no lock.
bool systemErrorText(DWORD error, char* text, size_t text_size);
// The system's words for `error`, or "error N" when it has none.
void describeSystemError(DWORD error, char* reason, size_t reason_size);
