// Windows backend: the console's modes and code pages, and a pipe's wait mode, noted and put
// back.
#include <windows.h>

#include "platform/user_streams.h"

namespace {

// The order matches g_noted_streams and the made_non_blocking flags: 0 input, 1 output, 2 error.
const DWORD kStandardHandles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// console and pipe exclude each other; a handle that is neither, such as a file, is noted but
// never put back.
struct NotedStream {
    HANDLE handle;
    bool console;
    DWORD console_mode;
    bool pipe;
    DWORD pipe_state;
};

NotedStream g_noted_streams[3];
bool g_code_pages_noted = false;
UINT g_input_code_page = 0;
UINT g_output_code_page = 0;

}  // namespace

// Must run before platformPutUserStreamsBack; until then every noted stream is zero and the code
// pages are not noted, so that call changes nothing.
void platformNoteUserStreams() {
    for (int stream = 0; stream < 3; ++stream) {
        NotedStream& noted = g_noted_streams[stream];
        noted.handle = GetStdHandle(kStandardHandles[stream]);
        noted.console = GetConsoleMode(noted.handle, &noted.console_mode) != 0;
        noted.pipe = !noted.console && GetFileType(noted.handle) == FILE_TYPE_PIPE &&
                     GetNamedPipeHandleStateW(noted.handle, &noted.pipe_state, nullptr, nullptr,
                                              nullptr, nullptr, 0) != 0;
    }
    g_input_code_page = GetConsoleCP();
    g_output_code_page = GetConsoleOutputCP();
    // GetConsoleCP gives 0 when the process has no console; then the code pages are left alone.
    g_code_pages_noted = g_input_code_page != 0 && g_output_code_page != 0;
}

UserStreamChanges platformPutUserStreamsBack() {
    UserStreamChanges changes = {};
    for (int stream = 0; stream < 3; ++stream) {
        const NotedStream& noted = g_noted_streams[stream];
        DWORD now = 0;
        // Set only when the mode differs, so terminal_settings reports a change undone, not merely
        // a call made.
        if (noted.console && GetConsoleMode(noted.handle, &now) && now != noted.console_mode &&
            SetConsoleMode(noted.handle, noted.console_mode)) {
            changes.terminal_settings = true;
        }
        if (noted.pipe &&
            GetNamedPipeHandleStateW(noted.handle, &now, nullptr, nullptr, nullptr, nullptr, 0) &&
            (now & PIPE_NOWAIT) != (noted.pipe_state & PIPE_NOWAIT)) {
            // Only the wait bit decides; the mode put back keeps the noted wait and read-mode
            // bits, the two this call takes.
            DWORD mode = noted.pipe_state & (PIPE_NOWAIT | PIPE_READMODE_MESSAGE);
            if (SetNamedPipeHandleState(noted.handle, &mode, nullptr, nullptr)) {
                // Set whichever way the wait mode had moved.
                changes.made_non_blocking[stream] = true;
            }
        }
    }
    if (g_code_pages_noted) {
        if (GetConsoleCP() != g_input_code_page && SetConsoleCP(g_input_code_page)) {
            changes.code_pages = true;
        }
        if (GetConsoleOutputCP() != g_output_code_page && SetConsoleOutputCP(g_output_code_page)) {
            changes.code_pages = true;
        }
    }
    return changes;
}
