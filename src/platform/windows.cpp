// Windows backend: console and file primitives.
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// A static initialiser and nothing to destroy: no exit-time teardown can invalidate it while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
SRWLOCK g_frame_store_lock = SRWLOCK_INIT;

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

void platformPrepareProcess() {
    // Nothing to do: a write into a closed pipe fails with an error and no signal.
}

void platformLockFrameStore() {
    AcquireSRWLockExclusive(&g_frame_store_lock);
}

void platformUnlockFrameStore() {
    ReleaseSRWLockExclusive(&g_frame_store_lock);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeAll(1, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAll(2, text, length);
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DWORD error = GetLastError();
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, reason, static_cast<DWORD>(reason_size), nullptr);
    // System messages end in "\r\n"; the caller adds its own line end.
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                          reason[length - 1] == ' ')) {
        reason[--length] = '\0';
    }
    if (length == 0) {
        snprintf(reason, reason_size, "error %lu", static_cast<unsigned long>(error));
    }
    return false;
}
