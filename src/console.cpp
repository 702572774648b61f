#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console_output.h"
#include "platform/locks.h"

namespace {

constexpr int kFormatBufferBytes = 1024;
// Ends a line or piece that did not fit, so a cut one never passes for a whole one.
constexpr char kCutMark[] = "...[cut]";

// Formats into `buffer`; when it does not fit, it ends in the cut mark followed by `line_end`.
// Returns the length, or -1 when the format failed.
int formatCut(char (&buffer)[kFormatBufferBytes], const char* line_end, const char* format,
              va_list arguments) {
    const int length = std::vsnprintf(buffer, kFormatBufferBytes, format, arguments);
    if (length < kFormatBufferBytes) {
        return length;
    }
    const size_t tail_length = std::strlen(kCutMark) + std::strlen(line_end);
    char* tail = buffer + kFormatBufferBytes - 1 - tail_length;
    std::snprintf(tail, tail_length + 1, "%s%s", kCutMark, line_end);
    return kFormatBufferBytes - 1;
}

void printLine(bool (*write)(const char*, size_t), const char* format, va_list arguments) {
    char buffer[kFormatBufferBytes];
    const int length = formatCut(buffer, "\n", format, arguments);
    if (length < 0) {
        return;
    }
    platformLockConsole();
    // A reader that has gone fails the write; the run goes on without it.
    write(buffer, static_cast<size_t>(length));
    platformUnlockConsole();
}

// Whether `format` holds a floating-point conversion ("%.4f", "%g" ...).
bool hasFloatingConversion(const char* format) {
    for (const char* percent = std::strchr(format, '%'); percent != nullptr;
         percent = std::strchr(percent, '%')) {
        const char* conversion = percent + 1 + std::strspn(percent + 1, "-+ #0123456789.*hljztL");
        if (*conversion != '\0' && std::strchr("fFeEgGaA", *conversion) != nullptr) {
            return true;
        }
        percent = *conversion == '\0' ? conversion : conversion + 1;
    }
    return false;
}

}  // namespace

size_t consoleNormaliseDecimalPoint(char* text, size_t length) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // A separator is neither a digit nor a letter, sign or blank ("1e+05", "inf" have none).
    auto is_separator = [&](char c) {
        return !is_digit(c) && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && c != '+' &&
               c != '-' && c != ' ' && c != '\0';
    };
    size_t start = 0;
    while (start < length && !is_digit(text[start])) {
        ++start;
    }
    while (start < length && is_digit(text[start])) {
        ++start;
    }
    size_t end = start;
    while (end < length && is_separator(text[end])) {
        ++end;
    }
    if (end == start || end >= length || !is_digit(text[end])) {
        return length;  // no fraction digits, or not a number at all
    }
    text[start] = '.';
    std::memmove(text + start + 1, text + end, length - end + 1);  // with the null
    return length - (end - start - 1);
}

int consoleFormatFixed(char* out, size_t out_size, double value, int precision) {
    const int length = std::snprintf(out, out_size, "%.*f", precision, value);
    if (length < 0 || static_cast<size_t>(length) >= out_size) {
        return length;
    }
    return static_cast<int>(consoleNormaliseDecimalPoint(out, static_cast<size_t>(length)));
}

void consolePrint(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printLine(platformWriteStdout, format, arguments);
    va_end(arguments);
}

void consolePrintError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printLine(platformWriteStderr, format, arguments);
    va_end(arguments);
}

void consoleBeginErrorLine() {
    platformLockConsole();
}

void consoleWrite(const char* text) {
    platformWriteStderr(text, std::strlen(text));
}

void consoleWriteFormatted(const char* format, ...) {
    char piece[kFormatBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    int length = formatCut(piece, "", format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }
    if (hasFloatingConversion(format)) {
        length = static_cast<int>(consoleNormaliseDecimalPoint(piece, static_cast<size_t>(length)));
    }
    platformWriteStderr(piece, static_cast<size_t>(length));
}

void consoleEndLine() {
    platformWriteStderr("\n", 1);
    platformUnlockConsole();
}
