/*
 * Captures what is written to a file descriptor by pointing that descriptor at a temporary file
 * and reading the file back. beginCapture and endCapture share the three globals below, so each
 * beginCapture needs one endCapture before the next begins. endCapture restores the descriptor
 * before it reads, then drops every '\r'.
 */
#include "capture_output.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

namespace {
int g_captured_descriptor = 1;
int g_saved_descriptor = -1;
std::FILE* g_capture_file = nullptr;
}  // namespace

int redirectDescriptor(int descriptor, int target) {
    // Text still buffered in the C streams is flushed first, so it reaches the old target and not
    // the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved = dup(descriptor);
    if (saved < 0) {
        return -1;
    }
    if (dup2(target, descriptor) < 0) {  // _dup2 gives 0 on success, dup2 the descriptor
        close(saved);
        return -1;
    }
    return saved;
}

void restoreDescriptor(int descriptor, int saved) {
    dup2(saved, descriptor);
    close(saved);
}

void beginCapture(int descriptor) {
    g_captured_descriptor = descriptor;
    g_capture_file = std::tmpfile();
    g_saved_descriptor = redirectDescriptor(descriptor, fileno(g_capture_file));
}

std::string endCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    restoreDescriptor(g_captured_descriptor, g_saved_descriptor);
    std::string text;
    // The redirected writes left the file position at the end, so reading starts over from the
    // beginning.
    std::rewind(g_capture_file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, g_capture_file)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(g_capture_file);
    g_capture_file = nullptr;
    // Windows' text mode writes "\r\n"; the tests compare lines.
    std::string lines;
    for (char c : text) {
        if (c != '\r') {
            lines += c;
        }
    }
    return lines;
}
