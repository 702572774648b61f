// Windows backend: standard output and standard error.
#include <io.h>
#include <windows.h>

#include "platform/console_output.h"

namespace {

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

bool writeAll(int descriptor, const char* text, size_t length) {
    // _write in text mode turns "\n" into "\r\n" as the console and redirected files expect;
    // a line of the tool's is far below its chunk size, so one print stays one write.
    while (length > 0) {
        unsigned int chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        int written = _write(descriptor, text, chunk);
        if (written <= 0) {
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool platformWriteStdout(const char* text, size_t length) {
    return writeAll(1, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        return writeConsoleUtf8(handle, text, length);
    }
    return writeAll(2, text, length);
}
