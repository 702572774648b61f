// POSIX backend of the guardian: the worker's standard output and error, through pipes the
// guardian reads.
#include "platform/posix_stream_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix_write.h"

namespace {

// A user's stream that took nothing for this long is written from then on only as far as it
// takes at once: the rest is given up and counted, so that the pipe never fills and no write
// of the worker waits on a reader who is not reading.
constexpr uint32_t kStalledAfterMs = 2000;

struct Relayed {
    int standard;  // the user's stream, in the guardian
    int read_end;  // the pipe's, in the guardian; -1: none, or ended
    int write_end;
    int own;  // the user's stream through a non-blocking description of the guardian's own
    bool stalled;
    uint32_t lines_given_up;
};

Relayed g_relayed[2] = {{STDOUT_FILENO, -1, -1, -1, false, 0},
                        {STDERR_FILENO, -1, -1, -1, false, 0}};
// Output and error are one file (`> run.txt 2>&1`): one pipe keeps their lines' order.
bool g_one_pipe = false;
// The guardian's end of the pipe the keeper watches: a byte dismisses it; the pipe's end without
// one tells it the guardian has gone. -1: no keeper.
int g_keeper_dismissal = -1;

uint64_t monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool sameFile(int a, int b) {
    struct stat first;
    struct stat second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void closeIfOpen(int* descriptor) {
    if (*descriptor >= 0) {
        close(*descriptor);
        *descriptor = -1;
    }
}

uint32_t linesIn(const char* bytes, size_t length) {
    uint32_t lines = 0;
    for (size_t i = 0; i < length; ++i) {
        lines += bytes[i] == '\n' ? 1u : 0u;
    }
    return lines;
}

// A pipe or socket is written through a description of the guardian's own, non-blocking, so
// that a reader who stopped reading never holds the guardian; a file or a terminal takes what it
// is given, as it would from the run itself.
int ownDescriptionOf(int standard) {
    struct stat status;
    if (fstat(standard, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        return -1;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", standard);
    return open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

// Writes `bytes` to the user's stream: through the guardian's own description, waiting for room
// until the stream has taken nothing for kStalledAfterMs; once stalled, only what fits at once.
void passOn(Relayed& relayed, const char* bytes, size_t length) {
    if (relayed.own < 0) {
        if (!writeAllWithoutSignals(relayed.standard, bytes, length) && errno != EPIPE) {
            relayed.lines_given_up += linesIn(bytes, length);
        }
        return;
    }
    uint64_t last_progress_ms = monotonicMs();
    while (length > 0) {
        const ssize_t written = write(relayed.own, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<size_t>(written);
            last_progress_ms = monotonicMs();
            relayed.stalled = false;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EPIPE) {
            return;  // the reader has gone: the run's writes would have failed the same way
        }
        if (relayed.stalled || (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            monotonicMs() - last_progress_ms >= kStalledAfterMs) {
            relayed.stalled = true;
            relayed.lines_given_up += linesIn(bytes, length);
            return;
        }
        struct pollfd room = {relayed.own, POLLOUT, 0};
        poll(&room, 1, 10);
    }
}

// Reads what one pipe holds now and passes it on; false at the pipe's end.
bool relayOnce(Relayed& relayed) {
    char bytes[PIPE_BUF * 4];
    const ssize_t got = read(relayed.read_end, bytes, sizeof bytes);
    if (got > 0) {
        passOn(relayed, bytes, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
    }
    closeIfOpen(&relayed.read_end);
    return false;
}

}  // namespace

// A pseudo-terminal in raw mode, the size of the user's, for a stream that is a terminal: the
// library's C stdio buffers by lines on a terminal, so its prints come as they are made, as
// they would without the guardian. False when the system refuses one.
bool openTerminalPair(int standard, int ends[2]) {
    const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0) {
        return false;
    }
    const char* name =
        grantpt(controller) == 0 && unlockpt(controller) == 0 ? ptsname(controller) : nullptr;
    int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    struct termios settings;
    if (terminal < 0 || tcgetattr(terminal, &settings) != 0) {
        close(controller);
        closeIfOpen(&terminal);
        return false;
    }
    cfmakeraw(&settings);  // the bytes pass as written; the user's terminal ends the lines
    tcsetattr(terminal, TCSANOW, &settings);
    struct winsize size;
    if (ioctl(standard, TIOCGWINSZ, &size) == 0) {
        ioctl(terminal, TIOCSWINSZ, &size);
    }
    ends[0] = controller;
    ends[1] = terminal;
    return true;
}

bool relayPrepare(char* reason, size_t reason_size) {
    g_one_pipe = sameFile(STDOUT_FILENO, STDERR_FILENO);
    for (int stream = 0; stream < (g_one_pipe ? 1 : 2); ++stream) {
        int ends[2];
        if (isatty(g_relayed[stream].standard) &&
            openTerminalPair(g_relayed[stream].standard, ends)) {
            g_relayed[stream].read_end = ends[0];
            g_relayed[stream].write_end = ends[1];
            continue;
        }
        if (pipe2(ends, O_CLOEXEC) != 0) {
            snprintf(reason, reason_size, "%s", strerror(errno));
            relayAbandon();
            return false;
        }
        g_relayed[stream].read_end = ends[0];
        g_relayed[stream].write_end = ends[1];
    }
    return true;
}

void relayAbandon() {
    for (Relayed& relayed : g_relayed) {
        closeIfOpen(&relayed.read_end);
        closeIfOpen(&relayed.write_end);
    }
}

namespace {

// The keeper's life: it waits for the guardian's word; if the guardian goes without one, it
// relays until the pipes end, bounded.
[[noreturn]] void keepTheStreams(int dismissal, uint32_t limit_ms) {
    static const int kLeftToTheGuardian[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (const int number : kLeftToTheGuardian) {
        signal(number, SIG_IGN);
    }
    for (Relayed& relayed : g_relayed) {
        closeIfOpen(&relayed.write_end);  // else the pipes would never end
    }
    char word = 0;
    ssize_t got = 0;
    do {
        got = read(dismissal, &word, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        _exit(0);  // dismissed: the guardian has passed everything on
    }
    relayBecomeGuardian();
    const uint64_t began_ms = monotonicMs();
    while (monotonicMs() - began_ms < limit_ms &&
           (g_relayed[0].read_end >= 0 || g_relayed[1].read_end >= 0)) {
        relayFor(100);
    }
    _exit(0);
}

}  // namespace

bool relayStartKeeper(uint32_t limit_ms) {
    if (g_relayed[0].read_end < 0) {
        return false;  // nothing relayed, nothing to keep
    }
    int dismissal[2];
    if (pipe2(dismissal, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t keeper = fork();
    if (keeper == 0) {
        close(dismissal[1]);
        keepTheStreams(dismissal[0], limit_ms);
    }
    close(dismissal[0]);
    if (keeper < 0) {
        close(dismissal[1]);
        return false;
    }
    g_keeper_dismissal = dismissal[1];
    return true;
}

void relayDismissKeeper() {
    if (g_keeper_dismissal < 0) {
        return;
    }
    const char word = 'x';
    ssize_t written = 0;
    do {
        written = write(g_keeper_dismissal, &word, 1);
    } while (written < 0 && errno == EINTR);
    close(g_keeper_dismissal);
    g_keeper_dismissal = -1;
}

void relayBecomeWorker() {
    // Only the guardian may dismiss the keeper, or end it by its own end.
    if (g_keeper_dismissal >= 0) {
        close(g_keeper_dismissal);
        g_keeper_dismissal = -1;
    }
    if (g_relayed[0].write_end < 0) {
        return;
    }
    const int error_end = g_one_pipe ? g_relayed[0].write_end : g_relayed[1].write_end;
    dup2(g_relayed[0].write_end, STDOUT_FILENO);
    dup2(error_end, STDERR_FILENO);
    relayAbandon();
}

void relayBecomeGuardian() {
    for (Relayed& relayed : g_relayed) {
        closeIfOpen(&relayed.write_end);
        if (relayed.read_end >= 0) {
            fcntl(relayed.read_end, F_SETFL, O_NONBLOCK);
            relayed.own = ownDescriptionOf(relayed.standard);
        }
    }
}

void relayFor(uint32_t wait_ms) {
    struct pollfd pipes[2];
    Relayed* relayed[2];
    nfds_t count = 0;
    for (Relayed& each : g_relayed) {
        if (each.read_end >= 0) {
            pipes[count] = {each.read_end, POLLIN, 0};
            relayed[count++] = &each;
        }
    }
    if (count == 0) {
        const struct timespec step = {0, static_cast<long>(wait_ms) * 1000000L};
        nanosleep(&step, nullptr);
        return;
    }
    if (poll(pipes, count, static_cast<int>(wait_ms)) <= 0) {
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (pipes[i].revents != 0) {
            relayOnce(*relayed[i]);
        }
    }
}

void relayRest() {
    for (Relayed& relayed : g_relayed) {
        while (relayed.read_end >= 0) {
            char bytes[PIPE_BUF * 4];
            const ssize_t got = read(relayed.read_end, bytes, sizeof bytes);
            if (got > 0) {
                passOn(relayed, bytes, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Empty (a process the library left may hold the pipe: what it writes later is not
            // the run's), or ended.
            closeIfOpen(&relayed.read_end);
        }
    }
}

uint32_t relayLinesGivenUp(int stream) {
    return g_relayed[stream == 0 ? 0 : 1].lines_given_up;
}
