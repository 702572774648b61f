// Windows backend: standard output and standard error, through the copies kept of them.
#include <atomic>

#include "platform/console_output.h"
#include "platform/windows_console.h"

namespace {

// Read by any thread and by the crash filter; null: the standard handle itself.
std::atomic<HANDLE> g_stdout_copy{nullptr};
std::atomic<HANDLE> g_stderr_copy{nullptr};

HANDLE keptOr(const std::atomic<HANDLE>& copy, DWORD standard) {
    const HANDLE handle = copy.load();
    return handle != nullptr ? handle : GetStdHandle(standard);
}

HANDLE copyOf(DWORD standard) {
    const HANDLE original = GetStdHandle(standard);
    HANDLE copy = nullptr;
    if (original == nullptr || original == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;  // none to copy: the standard handle, as it is, serves
    }
    return copy;
}

void replaceCopy(std::atomic<HANDLE>& copy, HANDLE handle) {
    const HANDLE previous = copy.exchange(handle);
    if (previous != nullptr) {
        CloseHandle(previous);
    }
}

bool writeWhole(HANDLE handle, const char* bytes, size_t length) {
    while (length > 0) {
        const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

// Line ends as Windows has them, "\r\n" for each "\n", as the C runtime's text mode writes them;
// a line of the tool's fits one buffer, so one print stays one write.
bool writeWithLineEnds(HANDLE handle, const char* text, size_t length) {
    constexpr size_t kChunkBytes = 2048;
    char buffer[kChunkBytes + 1];
    while (length > 0) {
        size_t used = 0;
        while (length > 0 && used < kChunkBytes) {
            if (*text == '\n') {
                buffer[used++] = '\r';
            }
            buffer[used++] = *text++;
            --length;
        }
        if (!writeWhole(handle, buffer, used)) {
            return false;
        }
    }
    return true;
}

// Text for a console goes through its wide output, so that it shows every character whatever
// the console's code page; a file or a pipe gets the UTF-8 bytes.
bool writeConsoleUtf8(HANDLE console, const char* text, size_t length) {
    constexpr size_t kChunkBytes = 1024;
    wchar_t wide[kChunkBytes];
    while (length > 0) {
        size_t chunk = length < kChunkBytes ? length : kChunkBytes;
        // Never split a character: back up to the start of the one that would be cut.
        while (chunk < length && chunk > 0 &&
               (static_cast<unsigned char>(text[chunk]) & 0xC0) == 0x80) {
            --chunk;
        }
        if (chunk == 0) {
            chunk = length < kChunkBytes ? length : kChunkBytes;
        }
        // Bytes that are no UTF-8 show as U+FFFD: this is for the eye, not a path.
        const int count = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(chunk), wide,
                                              static_cast<int>(kChunkBytes));
        const wchar_t* next = wide;
        DWORD left = count > 0 ? static_cast<DWORD>(count) : 0;
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) {
                return false;
            }
            next += written;
            left -= written;
        }
        text += chunk;
        length -= chunk;
    }
    return true;
}

}  // namespace

HANDLE consoleStdoutHandle() {
    return keptOr(g_stdout_copy, STD_OUTPUT_HANDLE);
}

HANDLE consoleStderrHandle() {
    return keptOr(g_stderr_copy, STD_ERROR_HANDLE);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeWithLineEnds(consoleStdoutHandle(), text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    const HANDLE handle = consoleStderrHandle();
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        return writeConsoleUtf8(handle, text, length);
    }
    return writeWithLineEnds(handle, text, length);
}

bool platformWriteStdoutWithin(const char* text, size_t length, uint32_t) {
    return platformWriteStdout(text, length);
}

bool platformWriteStderrWithin(const char* text, size_t length, uint32_t) {
    return platformWriteStderr(text, length);
}

void platformKeepConsoleStreams() {
    replaceCopy(g_stdout_copy, copyOf(STD_OUTPUT_HANDLE));
    replaceCopy(g_stderr_copy, copyOf(STD_ERROR_HANDLE));
}

void platformForgetConsoleStreams() {
    replaceCopy(g_stdout_copy, nullptr);
    replaceCopy(g_stderr_copy, nullptr);
}
