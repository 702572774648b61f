// POSIX backend: the one write loop behind console output and files, and the descriptors the
// console writes to.
#pragma once

#include <stddef.h>

// Writes every byte, with SIGPIPE and SIGXFSZ blocked in the calling thread: a closed pipe or a
// file size limit fails the write (errno EPIPE or EFBIG) instead of ending the process.
bool writeAllWithoutSignals(int descriptor, const void* bytes, size_t length);

// Safe in a crash: the descriptors standard output and error go to, the copies kept of them
// once platformKeepConsoleStreams was called (platform/console_output.h).
int consoleStdoutDescriptor();
int consoleStderrDescriptor();
