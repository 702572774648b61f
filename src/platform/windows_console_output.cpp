// Windows backend: standard output and standard error, through the copies kept of them.
#include <atomic>

#include "platform/console_output.h"
#include "platform/console_spill.h"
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

// A pipe the library set to no-wait mode (PIPE_NOWAIT) takes nothing while it is full, and says
// so as a write of 0 bytes: the write waits for room, as in wait mode (a bounded write gives up
// by its own limit).
constexpr DWORD kNoWaitPipeRetryMs = 1;

bool writeWhole(HANDLE handle, const char* bytes, size_t length) {
    while (length > 0) {
        const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            Sleep(kNoWaitPipeRetryMs);
            continue;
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

// Bounded writes. Windows has no non-blocking write to a pipe opened for blocking writes, so a
// thread of each stream's own, started with the kept copies (before the library is loaded),
// makes each write, a piece at a time from a buffer of its own; the thread that asked waits for
// it at most its limit, then gives the rest up. A write nobody takes (a full pipe nobody reads)
// blocks that writer, never the thread that asked, and until it ends, later bounded writes to
// that stream wait for it their own limit at most. The hand-over is an exchange of one atomic:
// no lock, so a crash report may use it too.
enum BoundedWriteState : int {
    kWriterIdle,
    kWriterClaimed,   // an asker fills the piece
    kWriteRequested,  // the writer writes it
    kWriteDone,       // the asker reads the result
    kWriteAbandoned,  // the asker gave it up: the writer goes idle once it is written
};
constexpr size_t kBoundedPieceBytes = 4096;
constexpr uint32_t kBoundedWritePollMs = 10;

struct BoundedWriter {
    bool to_stderr;
    std::atomic<int> state;
    HANDLE thread;
    std::atomic<bool> running;  // its start-up (every DLL's DLL_THREAD_ATTACH) is over
    HANDLE requested;           // an auto-reset event
    HANDLE finished;            // an auto-reset event, set when a write asked for is done
    char piece[kBoundedPieceBytes];
    size_t piece_length;
    bool written;
};
BoundedWriter g_stdout_writer{false, {kWriterIdle}, nullptr, {false}, nullptr, nullptr, {},
                              0,     false};
BoundedWriter g_stderr_writer{true, {kWriterIdle}, nullptr, {false}, nullptr, nullptr, {},
                              0,    false};
// How long a writer's start-up may take; waited for before the library is loaded, whose DllMain
// may hold the loader's lock for good and so keep a thread not yet started from ever running.
constexpr ULONGLONG kWriterStartLimitMs = 10000;

bool writeUnbounded(bool to_stderr, const char* text, size_t length) {
    return to_stderr ? platformWriteStderr(text, length) : platformWriteStdout(text, length);
}

DWORD WINAPI runBoundedWriter(void* parameter) {
    BoundedWriter& writer = *static_cast<BoundedWriter*>(parameter);
    writer.running.store(true);
    while (WaitForSingleObject(writer.requested, INFINITE) == WAIT_OBJECT_0) {
        writer.written = writeUnbounded(writer.to_stderr, writer.piece, writer.piece_length);
        int expected = kWriteRequested;
        if (writer.state.compare_exchange_strong(expected, kWriteDone)) {
            SetEvent(writer.finished);
        } else {
            writer.state.store(kWriterIdle);  // abandoned: its asker has gone on
        }
    }
    return 0;
}

void startBoundedWriter(BoundedWriter& writer) {
    if (writer.thread != nullptr) {
        return;
    }
    writer.requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer.finished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (writer.requested == nullptr || writer.finished == nullptr) {
        return;
    }
    writer.thread = CreateThread(nullptr, 0, runBoundedWriter, &writer, 0, nullptr);
    const ULONGLONG began_ms = GetTickCount64();
    while (writer.thread != nullptr && !writer.running.load() &&
           GetTickCount64() - began_ms < kWriterStartLimitMs) {
        Sleep(1);
    }
}

// The first `length` bytes of `text`, or fewer, so that no UTF-8 character is cut.
size_t wholeCharacters(const char* text, size_t length, size_t most) {
    if (length <= most) {
        return length;
    }
    size_t piece = most;
    while (piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) {
        --piece;
    }
    return piece > 0 ? piece : most;
}

// One piece handed to the writer: false when it failed, or was given up at `deadline_ms`.
bool writePieceBy(BoundedWriter& writer, const char* text, size_t length, ULONGLONG deadline_ms) {
    int expected = kWriterIdle;
    while (!writer.state.compare_exchange_strong(expected, kWriterClaimed)) {
        if (GetTickCount64() >= deadline_ms) {
            return false;  // still in another write, one given up earlier say
        }
        expected = kWriterIdle;
        Sleep(kBoundedWritePollMs);
    }
    CopyMemory(writer.piece, text, length);
    writer.piece_length = length;
    writer.state.store(kWriteRequested);
    SetEvent(writer.requested);
    for (;;) {
        if (writer.state.load() == kWriteDone) {
            const bool written = writer.written;
            writer.state.store(kWriterIdle);
            return written;
        }
        const ULONGLONG now_ms = GetTickCount64();
        if (now_ms >= deadline_ms) {
            expected = kWriteRequested;
            if (writer.state.compare_exchange_strong(expected, kWriteAbandoned)) {
                return false;
            }
            continue;  // done just now
        }
        // Woken by the write's end; a set left over from a write seen done without it only
        // brings the state's next look sooner.
        WaitForSingleObject(writer.finished, static_cast<DWORD>(deadline_ms - now_ms));
    }
}

bool writeWithin(BoundedWriter& writer, const char* text, size_t length, uint32_t limit_ms) {
    if (writer.thread == nullptr) {
        return writeUnbounded(writer.to_stderr, text, length);  // no thread to bound it with
    }
    const ULONGLONG deadline_ms = GetTickCount64() + limit_ms;
    while (length > 0) {
        const size_t piece = wholeCharacters(text, length, kBoundedPieceBytes);
        if (!writePieceBy(writer, text, piece, deadline_ms)) {
            return false;
        }
        text += piece;
        length -= piece;
    }
    return true;
}

// A write that failed because the handle is gone (the library closed it, or every small handle
// value) is kept for the guardian; one whose reader has gone is not: it fails, as it would have.
bool spillAfterFailure(int stream, const char* text, size_t length) {
    const DWORD error = GetLastError();
    return error != ERROR_BROKEN_PIPE && error != ERROR_NO_DATA &&
           error != ERROR_PIPE_NOT_CONNECTED && spillConsoleLine(stream, text, length);
}

}  // namespace

HANDLE consoleStdoutHandle() {
    return keptOr(g_stdout_copy, STD_OUTPUT_HANDLE);
}

HANDLE consoleStderrHandle() {
    return keptOr(g_stderr_copy, STD_ERROR_HANDLE);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeWithLineEnds(consoleStdoutHandle(), text, length) ||
           spillAfterFailure(0, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    const HANDLE handle = consoleStderrHandle();
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        return writeConsoleUtf8(handle, text, length) || spillAfterFailure(1, text, length);
    }
    return writeWithLineEnds(handle, text, length) || spillAfterFailure(1, text, length);
}

bool platformWriteStdoutWithin(const char* text, size_t length, uint32_t limit_ms) {
    return writeWithin(g_stdout_writer, text, length, limit_ms);
}

bool platformWriteStderrWithin(const char* text, size_t length, uint32_t limit_ms) {
    return writeWithin(g_stderr_writer, text, length, limit_ms);
}

void platformKeepConsoleStreams() {
    replaceCopy(g_stdout_copy, copyOf(STD_OUTPUT_HANDLE));
    replaceCopy(g_stderr_copy, copyOf(STD_ERROR_HANDLE));
    startBoundedWriter(g_stdout_writer);
    startBoundedWriter(g_stderr_writer);
}

void platformForgetConsoleStreams() {
    replaceCopy(g_stdout_copy, nullptr);
    replaceCopy(g_stderr_copy, nullptr);
}
