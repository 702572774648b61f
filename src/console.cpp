#include "console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Longer than any line the tool prints.
constexpr int kLineBufferBytes = 1024;

int formatLine(char* buffer, const char* format, va_list arguments) {
    int length = std::vsnprintf(buffer, kLineBufferBytes, format, arguments);
    if (length < 0) {
        return 0;
    }
    return length < kLineBufferBytes ? length : kLineBufferBytes - 1;
}

}  // namespace

void consolePrint(const char* format, ...) {
    char buffer[kLineBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    int length = formatLine(buffer, format, arguments);
    va_end(arguments);
    platformWriteStdout(buffer, static_cast<size_t>(length));
}

void consolePrintError(const char* format, ...) {
    char buffer[kLineBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    int length = formatLine(buffer, format, arguments);
    va_end(arguments);
    platformWriteStderr(buffer, static_cast<size_t>(length));
}
