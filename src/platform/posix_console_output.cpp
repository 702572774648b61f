// POSIX backend: standard output and standard error.
#include <unistd.h>

#include "platform/console_output.h"
#include "platform/posix_write.h"

bool platformWriteStdout(const char* text, size_t length) {
    return writeAllWithoutSignals(STDOUT_FILENO, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAllWithoutSignals(STDERR_FILENO, text, length);
}
