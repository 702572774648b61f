// The user's standard streams as the harness found them: a library that makes them
// non-blocking, or changes the terminal's (the console's) settings, leaves the shell that
// started the run broken for the next program. The process the user started notes them first
// and puts them back before it ends.
#pragma once

// What had changed since the streams were noted, and was put back.
struct UserStreamChanges {
    // Standard input, output and error, in that order: made non-blocking (POSIX O_NONBLOCK;
    // Windows, a pipe's PIPE_NOWAIT), or other flags of the open file changed (POSIX).
    bool made_non_blocking[3];
    bool flags_changed[3];
    // The terminal's settings (POSIX), the console's modes (Windows).
    bool terminal_settings;
    // The console's input or output code page (Windows).
    bool code_pages;
};

// Notes the standard streams' flags and the terminal's (the console's) settings as they are now.
void platformNoteUserStreams();
// Puts back what changed since platformNoteUserStreams, and says what that was. The settings of
// this process's controlling terminal are put back only while it is in that terminal's
// foreground.
UserStreamChanges platformPutUserStreamsBack();
