#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console_output.h"

namespace {

constexpr int kLineBufferBytes = 1024;
// Ends a print that did not fit, so a cut line never passes for a whole one.
constexpr char kCutMark[] = "...[cut]\n";

void printTo(bool (*write)(const char*, size_t), const char* format, va_list arguments) {
    char buffer[kLineBufferBytes];
    int length = std::vsnprintf(buffer, kLineBufferBytes, format, arguments);
    if (length < 0) {
        return;
    }
    if (length >= kLineBufferBytes) {
        std::memcpy(buffer + kLineBufferBytes - sizeof kCutMark, kCutMark, sizeof kCutMark);
        length = kLineBufferBytes - 1;
    }
    write(buffer, static_cast<size_t>(length));
}

bool isLengthModifier(char c) {
    return c == 'h' || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'L';
}

// Formats one conversion, `directive` ("%lu", "%.4f" ...), with the next argument.
void writeConversion(const char* directive, size_t directive_length, va_list* arguments) {
    char piece[64];
    char directive_text[32];
    if (directive_length >= sizeof directive_text) {
        return;
    }
    std::memcpy(directive_text, directive, directive_length);
    directive_text[directive_length] = '\0';
    const char conversion = directive[directive_length - 1];
    const bool long_long = directive_length >= 3 && directive[directive_length - 2] == 'l' &&
                           directive[directive_length - 3] == 'l';
    const bool is_long =
        !long_long && directive_length >= 2 && directive[directive_length - 2] == 'l';
    const bool is_size = directive_length >= 2 && directive[directive_length - 2] == 'z';
    int length = 0;
    switch (conversion) {
        case 'd':
        case 'i':
            if (long_long) {
                length = std::snprintf(piece, sizeof piece, directive_text,
                                       va_arg(*arguments, long long));
            } else if (is_long) {
                length =
                    std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, long));
            } else {
                length =
                    std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, int));
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (long_long) {
                length = std::snprintf(piece, sizeof piece, directive_text,
                                       va_arg(*arguments, unsigned long long));
            } else if (is_long) {
                length = std::snprintf(piece, sizeof piece, directive_text,
                                       va_arg(*arguments, unsigned long));
            } else if (is_size) {
                length =
                    std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, size_t));
            } else {
                length = std::snprintf(piece, sizeof piece, directive_text,
                                       va_arg(*arguments, unsigned int));
            }
            break;
        case 'c':
            length = std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, int));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            length = std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, double));
            if (length > 0 && static_cast<size_t>(length) < sizeof piece) {
                length = static_cast<int>(
                    consoleNormaliseDecimalPoint(piece, static_cast<size_t>(length)));
            }
            break;
        case 'p':
            length = std::snprintf(piece, sizeof piece, directive_text, va_arg(*arguments, void*));
            break;
        case 's': {
            const char* text = va_arg(*arguments, const char*);
            if (directive_length == 2) {
                platformWriteStderr(text, std::strlen(text));
                return;
            }
            length = std::snprintf(piece, sizeof piece, directive_text, text);
            break;
        }
        default:
            return;  // not one the tool uses
    }
    if (length > 0) {
        platformWriteStderr(piece, static_cast<size_t>(length) < sizeof piece
                                       ? static_cast<size_t>(length)
                                       : sizeof piece - 1);
    }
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
    printTo(platformWriteStdout, format, arguments);
    va_end(arguments);
}

void consolePrintError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(platformWriteStderr, format, arguments);
    va_end(arguments);
}

void consolePrintErrorInPieces(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    consolePrintErrorInPiecesV(format, arguments);
    va_end(arguments);
}

void consolePrintErrorInPiecesV(const char* format, va_list given) {
    // A local copy, since a va_list parameter cannot be handed on by address everywhere.
    va_list arguments;
    va_copy(arguments, given);
    const char* text = format;
    while (*text != '\0') {
        const char* percent = std::strchr(text, '%');
        if (percent == nullptr) {
            platformWriteStderr(text, std::strlen(text));
            break;
        }
        if (percent > text) {
            platformWriteStderr(text, static_cast<size_t>(percent - text));
        }
        if (percent[1] == '%') {
            platformWriteStderr("%", 1);
            text = percent + 2;
            continue;
        }
        // Flags, width, precision and length, then the conversion itself.
        const char* end = percent + 1;
        while (*end != '\0' &&
               (std::strchr("-+ #0123456789.", *end) != nullptr || isLengthModifier(*end))) {
            ++end;
        }
        if (*end == '\0') {
            break;
        }
        writeConversion(percent, static_cast<size_t>(end - percent) + 1, &arguments);
        text = end + 1;
    }
    va_end(arguments);
}
