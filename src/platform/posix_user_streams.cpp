// POSIX backend: the standard streams' file status flags and a terminal's settings, noted and
// put back.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/user_streams.h"

namespace {

struct NotedStream {
    bool noted;
    int flags;
    bool terminal;
    struct termios settings;
};

NotedStream g_noted_streams[3];

// The flags F_SETFL can change; the access mode and the creation flags are the file's.
constexpr int kSettableFlags = O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME | O_NONBLOCK;

bool sameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A background job that sets its controlling terminal is stopped by SIGTTOU, and the settings are
// not the run's to put back while another job has that terminal. Another terminal has no
// foreground of this process's to mind.
bool mayPutSettingsBack(int descriptor) {
    const pid_t foreground = tcgetpgrp(descriptor);
    return foreground < 0 || foreground == getpgrp();
}

}  // namespace

void platformNoteUserStreams() {
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        NotedStream& noted = g_noted_streams[descriptor];
        noted.flags = fcntl(descriptor, F_GETFL);
        noted.noted = noted.flags >= 0;
        noted.terminal = noted.noted && tcgetattr(descriptor, &noted.settings) == 0;
    }
}

UserStreamChanges platformPutUserStreamsBack() {
    UserStreamChanges changes = {};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        const NotedStream& noted = g_noted_streams[descriptor];
        if (!noted.noted) {
            continue;
        }
        const int flags = fcntl(descriptor, F_GETFL);
        const int changed = flags < 0 ? 0 : (flags ^ noted.flags) & kSettableFlags;
        if (changed != 0 && fcntl(descriptor, F_SETFL, noted.flags) == 0) {
            changes.made_non_blocking[descriptor] = (changed & O_NONBLOCK) != 0;
            changes.flags_changed[descriptor] = (changed & ~O_NONBLOCK) != 0;
        }
        struct termios settings;
        if (noted.terminal && tcgetattr(descriptor, &settings) == 0 &&
            !sameSettings(settings, noted.settings) && mayPutSettingsBack(descriptor) &&
            tcsetattr(descriptor, TCSANOW, &noted.settings) == 0) {
            changes.terminal_settings = true;
        }
    }
    return changes;
}
