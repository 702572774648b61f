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

// The last resort's bound on its console output (0: none, the thread waits as long as it takes),
// and whether this thread holds the console's lock for the line it writes in pieces.
thread_local uint32_t t_bound_ms = 0;
thread_local bool t_holds_lock = false;

enum class Stream { output, error };

// The console's lock, or, for a bounded thread that could not have it in time, none: the line
// is then written without it, as a last resort's must be.
void lockConsole() {
    if (t_bound_ms == 0) {
        platformLockConsole();
        t_holds_lock = true;
    } else {
        t_holds_lock = platformLockConsoleWithin(t_bound_ms);
    }
}

void unlockConsole() {
    if (t_holds_lock) {
        t_holds_lock = false;
        platformUnlockConsole();
    }
}

// A stream that took nothing within the bound once is tried only once more a piece: an ending's
// lines are not each given the whole bound again.
thread_local bool t_stalled[2] = {false, false};

bool writeTo(Stream stream, const char* text, size_t length) {
    if (t_bound_ms != 0) {
        bool& stalled = t_stalled[static_cast<int>(stream)];
        const uint32_t limit_ms = stalled ? 0 : t_bound_ms;
        const bool written = stream == Stream::output
                                 ? platformWriteStdoutWithin(text, length, limit_ms)
                                 : platformWriteStderrWithin(text, length, limit_ms);
        stalled = stalled || !written;
        return written;
    }
    return stream == Stream::output ? platformWriteStdout(text, length)
                                    : platformWriteStderr(text, length);
}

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

void printLine(Stream stream, const char* format, va_list arguments) {
    char buffer[kFormatBufferBytes];
    const int length = formatCut(buffer, "\n", format, arguments);
    if (length < 0) {
        return;
    }
    lockConsole();
    // A reader that has gone fails the write; the run goes on without it.
    writeTo(stream, buffer, static_cast<size_t>(length));
    unlockConsole();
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
    printLine(Stream::output, format, arguments);
    va_end(arguments);
}

void consolePrintError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printLine(Stream::error, format, arguments);
    va_end(arguments);
}

void consoleBoundThisThread(uint32_t limit_ms) {
    t_bound_ms = limit_ms;
}

void consoleBeginErrorLine() {
    lockConsole();
}

void consolePassOn(bool to_error, const char* bytes, size_t length) {
    lockConsole();
    writeTo(to_error ? Stream::error : Stream::output, bytes, length);
    unlockConsole();
}

void consoleWrite(const char* text) {
    writeTo(Stream::error, text, std::strlen(text));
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
    writeTo(Stream::error, piece, static_cast<size_t>(length));
}

void consoleEndLine() {
    writeTo(Stream::error, "\n", 1);
    unlockConsole();
}
