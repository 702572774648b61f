// The run's last line on standard error, which sums it up (frames, rate, files, how it ended)
// below whatever the library printed, and before it the files in the start folder that this run
// did not write.
#pragma once

#include <cstddef>

// How the run ended, as the summary tells it.
enum class SummaryEnding {
    done,           // `done`, status 0
    given_up,       // the harness ended the run itself (a call or a stage that never finished)
    teardown_hung,  // after `done`, the library's clean-up at exit never returned: status 4
    interrupted,    // Ctrl+C and its kin
    library_exit,   // the library ended the process
    // Told in the caller's words (`ending_words`), as the guardian tells how the run's process
    // ended. Which files were saved is this process's own knowledge: the guardian's summary
    // needs the run's record to say which files the run's process saved before it ended.
    in_words,
};

// The files of the snapshot's names (and the minidump) in the start folder that this process
// did not write: an earlier run's, kept as they are. One line each.
void tellEarlierFiles();
// This run wrote its minidump (Windows: of a hung run's threads): it is not an earlier run's.
void noteMinidumpWritten();

// The summary's line into `line` (cut to fit): "summary: ...". `status` is the exit status,
// `status_known` whether it can be told; `interruption` names what interrupted the run and
// `interruption_ending` how that ends a process (interrupted only; null otherwise).
void formatRunSummary(char* line, size_t line_size, SummaryEnding ending, int status,
                      bool status_known, const char* interruption, const char* interruption_ending);

// tellEarlierFiles, then the summary's line.
void sayRunSummary(SummaryEnding ending, int status, bool status_known,
                   const char* interruption = nullptr, const char* ending_words = nullptr);
