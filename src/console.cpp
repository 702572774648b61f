#include "console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Longer than any line the tool prints.
constexpr int kLineBufferBytes = 1024;

void printTo(bool (*write)(const char*, size_t), const char* format, va_list arguments) {
    char buffer[kLineBufferBytes];
    int length = std::vsnprintf(buffer, kLineBufferBytes, format, arguments);
    if (length < 0) {
        return;
    }
    write(buffer, static_cast<size_t>(length < kLineBufferBytes ? length : kLineBufferBytes - 1));
}

}  // namespace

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
