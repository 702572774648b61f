// POSIX backend: standard output and standard error, through the copies kept of them.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/console_output.h"
#include "platform/posix_write.h"

namespace {

// Read by any thread and by a crash handler; -1: the standard descriptor itself.
std::atomic<int> g_stdout_copy{-1};
std::atomic<int> g_stderr_copy{-1};
// Above the standard three, so that a copy never takes the place of one that was closed.
constexpr int kLowestCopy = 3;

int keptOr(const std::atomic<int>& copy, int standard) {
    const int descriptor = copy.load();
    return descriptor >= 0 ? descriptor : standard;
}

void replaceCopy(std::atomic<int>& copy, int descriptor) {
    const int previous = copy.exchange(descriptor);
    if (previous >= 0) {
        close(previous);
    }
}

}  // namespace

int consoleStdoutDescriptor() {
    return keptOr(g_stdout_copy, STDOUT_FILENO);
}

int consoleStderrDescriptor() {
    return keptOr(g_stderr_copy, STDERR_FILENO);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeAllWithoutSignals(consoleStdoutDescriptor(), text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAllWithoutSignals(consoleStderrDescriptor(), text, length);
}

void platformKeepConsoleStreams() {
    // A stream closed at start stays closed: its writes fail, as they would have.
    replaceCopy(g_stdout_copy, fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kLowestCopy));
    replaceCopy(g_stderr_copy, fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kLowestCopy));
}

void platformForgetConsoleStreams() {
    replaceCopy(g_stdout_copy, -1);
    replaceCopy(g_stderr_copy, -1);
}
