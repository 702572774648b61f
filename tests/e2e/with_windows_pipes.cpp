// Runs a program with its standard input, output and error on pipes of Windows' own (CreatePipe),
// as a Windows shell or a service's host gives them, and passes what comes through them on to
// this program's own streams. Under Wine the end-to-end runner's pipes are Unix ones, whose wait
// mode no Windows call can change or read; these are named pipes, whose mode a library can set
// to PIPE_NOWAIT. Once the program has ended, this says on standard error which of the three it
// left in that mode, and ends with the program's status.
//
//   with_windows_pipes.exe PROGRAM [ARGUMENTS...]
//
// Standard input is a pipe with nothing to read, its writing end closed, as the runner's is.
// A slow reader, for a run whose pipes fill: WITH_WINDOWS_PIPES_BYTES sets the output pipes' size,
// WITH_WINDOWS_PIPES_READ_AFTER_MS how long they are left unread at first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

struct Relay {
    HANDLE from;
    HANDLE to;
};

DWORD g_read_after_ms = 0;
DWORD g_pipe_bytes = 0;

DWORD numberFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<DWORD>(std::strtoul(value, nullptr, 10)) : 0;
}

DWORD WINAPI relay(void* parameter) {
    const Relay& pipe = *static_cast<Relay*>(parameter);
    Sleep(g_read_after_ms);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe.from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD done = 0, written = 0; done < got; done += written) {
            if (!WriteFile(pipe.to, buffer + done, got - done, &written, nullptr) || written == 0) {
                return 1;
            }
        }
    }
    return 0;
}

// The command line past this program's own name, as it was given.
const wchar_t* programsCommandLine() {
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        line = line != nullptr ? line + 1 : L"";
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') {
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

void fail(const char* what) {
    std::fprintf(stderr, "with_windows_pipes: %s: error %lu\n", what, GetLastError());
    std::exit(125);
}

// A pipe whose `child_end` (0: reading, 1: writing) the program inherits.
void makePipe(HANDLE ends[2], int child_end) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &inherited, child_end == 1 ? g_pipe_bytes : 0) ||
        !SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0)) {
        fail("no pipe");
    }
}

}  // namespace

int main() {
    static wchar_t command_line[32768];
    std::wcsncpy(command_line, programsCommandLine(), 32767);
    if (command_line[0] == L'\0') {
        std::fprintf(stderr, "usage: with_windows_pipes.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    g_read_after_ms = numberFromEnvironment("WITH_WINDOWS_PIPES_READ_AFTER_MS");
    g_pipe_bytes = numberFromEnvironment("WITH_WINDOWS_PIPES_BYTES");
    HANDLE input[2];
    HANDLE output[2];
    HANDLE error[2];
    makePipe(input, 0);
    makePipe(output, 1);
    makePipe(error, 1);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input[0];
    startup.hStdOutput = output[1];
    startup.hStdError = error[1];
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        fail("the program did not start");
    }
    CloseHandle(started.hThread);
    CloseHandle(input[1]);
    Relay relays[2] = {{output[0], GetStdHandle(STD_OUTPUT_HANDLE)},
                       {error[0], GetStdHandle(STD_ERROR_HANDLE)}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = CreateThread(nullptr, 0, relay, &relays[i], 0, nullptr);
        if (threads[i] == nullptr) {
            fail("no relay");
        }
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    // The ends the program had are the same pipe ends as these: their mode is theirs.
    const HANDLE program_ends[3] = {input[0], output[1], error[1]};
    const char* const names[3] = {"standard input", "standard output", "standard error"};
    char said[256] = "";
    for (int i = 0; i < 3; ++i) {
        DWORD state = 0;
        if (!GetNamedPipeHandleStateW(program_ends[i], &state, nullptr, nullptr, nullptr, nullptr,
                                      0)) {
            fail("the pipe's state cannot be read");
        }
        if ((state & PIPE_NOWAIT) != 0) {
            std::snprintf(said + std::strlen(said), sizeof said - std::strlen(said),
                          "with_windows_pipes: %s was left in no-wait mode\n", names[i]);
        }
        CloseHandle(program_ends[i]);
    }
    // Whatever the program left running that holds the pipes keeps the relays going: they are
    // waited for, as a capture of the program's output waits.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    std::fputs(said, stderr);
    std::fflush(stderr);
    return static_cast<int>(status);
}
