// POSIX backend: the one write loop behind console output and files, and the descriptors the
// console writes to.
#pragma once

#include <stddef.h>

// Writes every byte, with SIGPIPE and SIGXFSZ blocked in the calling thread: a closed pipe or a
// file size limit fails the write (errno EPIPE or EFBIG) instead of ending the process. A
// non-blocking description fails it with EAGAIN, unless `wait_for_room`: a console line the
// library made non-blocking then waits for room, as the write would have without it.
bool writeAllWithoutSignals(int descriptor, const void* bytes, size_t length,
                            bool wait_for_room = false);

// Safe in a crash: the descriptors standard output and error go to, the copies kept of them
// once platformKeepConsoleStreams was called (platform/console_output.h).
int consoleStdoutDescriptor();
int consoleStderrDescriptor();
// Safe in a crash: when standard error was taken from the harness, keeps `text` for the guardian
// (platformSpillConsoleInto); false when it was not, or there is no room.
bool consoleSpillStderr(const char* text, size_t length);
