// Windows backend: UTF-8 to and from UTF-16, and the system's words for an error.
#include "platform/windows_text.h"

#include <stdio.h>

bool utf8ToWide(const char* text, wchar_t* out, size_t out_chars) {
    if (out_chars == 0 || out_chars > 0x7fffffff) {
        return false;
    }
    if (text[0] == '\0') {
        out[0] = L'\0';
        return true;
    }
    // With the terminating null (length -1), so that the result is terminated.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out,
                               static_cast<int>(out_chars)) > 0;
}

// Counts are capped at 0x7fffffff since the API takes them as int. Only out_size - 1 bytes are
// offered, keeping one for the null written below: with out_size 8, at most 7 bytes of UTF-8 are
// converted, and the explicit length means the API adds no null itself.
bool wideToUtf8(const wchar_t* text, size_t length, char* out, size_t out_size) {
    if (out_size == 0 || length > 0x7fffffff || out_size > 0x7fffffff) {
        return false;
    }
    if (length == 0) {
        out[0] = '\0';
        return true;
    }
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out,
                            static_cast<int>(out_size - 1), nullptr, nullptr);
    // A failure, for room or for an invalid character, leaves out empty rather than partly
    // written.
    if (written <= 0) {
        out[0] = '\0';
        return false;
    }
    out[written] = '\0';
    return true;
}

bool systemErrorText(DWORD error, char* text, size_t text_size) {
    if (text == nullptr || text_size == 0) {
        return false;
    }
    text[0] = '\0';
    wchar_t wide[1024];
    // Language 0 lets the system choose; the size is counted in wide characters, so 1024.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // System messages end in "\r\n"; the caller ends its own line.
    while (length > 0 &&
           (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' || wide[length - 1] == L' ')) {
        --length;
    }
    return length > 0 && wideToUtf8(wide, length, text, text_size);
}

// When the system has no words, error 126 becomes "error 126".
void describeSystemError(DWORD error, char* reason, size_t reason_size) {
    if (!systemErrorText(error, reason, reason_size) && reason != nullptr && reason_size > 0) {
        snprintf(reason, reason_size, "error %lu", static_cast<unsigned long>(error));
    }
}
