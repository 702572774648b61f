/*
 * Turns the exports' arguments into text and appends one line per call to the file named in the
 * settings. A failed open, write or close is reported on standard error and otherwise ignored, so
 * the camera carries on.
 */
#include "call_log.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "settings.h"

std::string simArgument(int32_t value) {
    return std::to_string(value);
}

std::string simArgument(double value) {
    char text[32];
    // With no format given, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. It writes no terminating null, so the string ends at written.ptr.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string simHandlerArgument(bool set) {
    return set ? "set" : "null";
}

void simLogCall(const char* call, std::initializer_list<std::string> arguments) {
    const std::string& path = simSettings().call_log;
    // An empty path means the log is off, so returning here skips building the line.
    if (path.empty()) {
        return;
    }
    std::string line = call;
    for (const std::string& argument : arguments) {
        line += ' ';
        line += argument;
    }
    line += '\n';
    // Opened and closed for each line, so that a crash or an exit loses none of them; binary,
    // so that Windows' C runtime writes the same bytes.
    static std::mutex log_lock;
    // Held across open, write and close, so that lines from the delivery threads and the exports
    // never interleave within this process.
    std::lock_guard<std::mutex> hold(log_lock);
    const char* failed = nullptr;
    int error = 0;
    std::FILE* log = std::fopen(path.c_str(), "ab");
    if (log == nullptr) {
        failed = "open";
        error = errno;
    } else {
        if (std::fwrite(line.data(), 1, line.size(), log) != line.size()) {
            failed = "write";
            error = errno;
        }
        // A failed close is reported only when the write has not already failed, so the first
        // failure is the one shown. errno is read right after the call that failed.
        if (std::fclose(log) != 0 && failed == nullptr) {
            failed = "close";
            error = errno;
        }
    }
    if (failed != nullptr) {
        std::fprintf(stderr, "simulated camera: could not %s the call log %s: %s\n", failed,
                     path.c_str(), std::strerror(error));
    }
}
