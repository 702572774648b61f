// The user's streams put back as the run found them (POSIX): standard input is made a
// pseudo-terminal here, so that a terminal's settings and its flags can be changed as a library
// would and looked at afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/user_streams.h"

namespace {

// Standard input replaced by a pseudo-terminal's other end for one test, then given back.
class TerminalAsStandardInput : public ::testing::Test {
protected:
    void SetUp() override {
        controller_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller_, 0);
        ASSERT_EQ(grantpt(controller_), 0);
        ASSERT_EQ(unlockpt(controller_), 0);
        const int terminal = open(ptsname(controller_), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        saved_stdin_ = dup(STDIN_FILENO);
        ASSERT_GE(saved_stdin_, 0);
        ASSERT_EQ(dup2(terminal, STDIN_FILENO), STDIN_FILENO);
        close(terminal);
    }
    void TearDown() override {
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
        }
        if (controller_ >= 0) {
            close(controller_);
        }
    }
    int controller_ = -1;
    int saved_stdin_ = -1;
};

TEST_F(TerminalAsStandardInput, NothingChangedNothingPutBack) {
    platformNoteUserStreams();
    const UserStreamChanges changes = platformPutUserStreamsBack();
    EXPECT_FALSE(changes.made_non_blocking[0]);
    EXPECT_FALSE(changes.flags_changed[0]);
    EXPECT_FALSE(changes.terminal_settings);
}

// What a library does to the shell's terminal, and what is found put back after it.
struct StreamChange {
    const char* name;
    int added_flags;         // F_SETFL on standard input
    tcflag_t cleared_lflag;  // cleared in the terminal's local modes
    bool non_blocking;
    bool flags;
    bool settings;
};

const StreamChange kStreamChanges[] = {
    {"non-blocking", O_NONBLOCK, 0, true, false, false},
    {"append", O_APPEND, 0, false, true, false},
    {"raw mode, no echo", 0, ICANON | ECHO, false, false, true},
    {"all at once", O_NONBLOCK | O_APPEND, ECHO, true, true, true},
};

TEST_F(TerminalAsStandardInput, WhatTheLibraryChangedIsPutBack) {
    for (const StreamChange& change : kStreamChanges) {
        SCOPED_TRACE(change.name);
        const int flags_before = fcntl(STDIN_FILENO, F_GETFL);
        struct termios before;
        ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
        platformNoteUserStreams();

        ASSERT_EQ(fcntl(STDIN_FILENO, F_SETFL, flags_before | change.added_flags), 0);
        struct termios changed = before;
        changed.c_lflag &= ~change.cleared_lflag;
        ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &changed), 0);

        // The terminal is no controlling terminal of this process: no foreground to mind.
        const UserStreamChanges changes = platformPutUserStreamsBack();
        EXPECT_EQ(changes.made_non_blocking[0], change.non_blocking);
        EXPECT_EQ(changes.flags_changed[0], change.flags);
        EXPECT_EQ(changes.terminal_settings, change.settings);
        EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL), flags_before);
        struct termios after;
        ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
    }
}

}  // namespace
