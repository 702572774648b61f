/*
 * Builds and prints the run's summary line on standard error: the frames counted and their rate,
 * which of the two snapshot files this run saved and where, and how the run ended. Before the
 * summary, sayRunSummary tells of each snapshot or minidump file found in the start folder that
 * this run did not write. It relies on the saved flags and on the minidump flag that
 * noteMinidumpWritten sets. Every piece is appended into one fixed buffer and cut when it would
 * overflow.
 */
#include "results/run_summary.h"

#include <atomic>
#include <cstdio>

#include "capture/frame_intake.h"
#include "console.h"
#include "crash/crash_report.h"
#include "platform/files.h"
#include "results/snapshot_files.h"

namespace {

// Whether a file of the start folder can be opened: only opened to look, so a failed close loses
// nothing, and the file is there all the same.
bool fileThere(const char* name) {
    uint64_t size = 0;
    const PlatformFile file = platformOpenFileForReading(name, &size);
    if (file == kNoPlatformFile) {
        return false;
    }
    char reason[128];
    static_cast<void>(platformCloseFile(file, reason, sizeof reason));
    return true;
}

constexpr double kMillisecondsPerSecond = 1000.0;
// Room for three paths plus fixed text; anything longer is cut by append.
constexpr size_t kSummaryBytes = 3 * kPlatformPathBytes + 512;

char g_folder[kPlatformPathBytes];
std::atomic<bool> g_minidump_written{false};

const char* startFolder() {
    // Each call fills the one shared g_folder again; when the path cannot be had, words for the
    // folder are printed instead.
    if (!platformStartFolderPath(g_folder, sizeof g_folder)) {
        return "the folder the run started in";
    }
    return g_folder;
}

// Appends to `line` at `*used`, cut where it would not fit.
template <typename... Arguments>
void append(char* line, size_t line_size, size_t* used, const char* format,
            Arguments... arguments) {
    if (*used >= line_size) {
        return;
    }
    // snprintf returns the length it would have written, so on a cut used passes line_size and is
    // pulled back to line_size - 1, where the terminator lies. With line_size 16, used 10 and 9
    // wanted, used ends at 15, and each later append leaves the line as it is.
    const int written = std::snprintf(line + *used, line_size - *used, format, arguments...);
    if (written > 0) {
        *used += static_cast<size_t>(written);
    }
    if (*used >= line_size) {
        *used = line_size - 1;
    }
}

// The frames received and, when two or more came apart in time, their rate.
void appendFrames(char* line, size_t line_size, size_t* used) {
    const int32_t received = g_frame_count.load();
    if (received == 0) {
        append(line, line_size, used, "%s", "no frame received");
        return;
    }
    append(line, line_size, used, "%d %s received", static_cast<int>(received),
           received == 1 ? "frame" : "frames");
    FrameArrivals arrivals;
    // Its arrival times are read without the frame store's lock; only the gaps need it.
    if (!frameArrivals(0, &arrivals) || arrivals.first_number == 0 ||
        arrivals.latest_number <= arrivals.first_number ||
        static_cast<int32_t>(arrivals.latest_ms - arrivals.first_ms) <= 0) {
        return;
    }
    char rate[32];
    consoleFormatFixed(
        rate, sizeof rate,
        static_cast<double>(static_cast<int64_t>(arrivals.latest_number) - arrivals.first_number) *
            kMillisecondsPerSecond / static_cast<double>(arrivals.latest_ms - arrivals.first_ms),
        1);
    append(line, line_size, used, " at %s frames a second", rate);
}

void appendFiles(char* line, size_t line_size, size_t* used) {
    const bool bitmap = bitmapSaved();
    const bool raw = rawSaved();
    if (!bitmap && !raw) {
        append(line, line_size, used, "%s", "no file saved");
        return;
    }
    if (bitmap && raw) {
        append(line, line_size, used, "saved %s and %s in %s", kBitmapFileName, kRawFileName,
               startFolder());
        return;
    }
    // Only one file was saved: it is named, with the other in parentheses as the one not saved.
    append(line, line_size, used, "saved %s in %s (not %s)",
           bitmap ? kBitmapFileName : kRawFileName, startFolder(),
           bitmap ? kRawFileName : kBitmapFileName);
}

void appendEnding(char* line, size_t line_size, size_t* used, SummaryEnding ending, int status,
                  bool status_known, const char* interruption, const char* ending_words) {
    switch (ending) {
        case SummaryEnding::done:
            append(line, line_size, used, "done, status %d", status);
            return;
        case SummaryEnding::given_up:
            append(line, line_size, used, "given up by the harness, status %d", status);
            return;
        case SummaryEnding::teardown_hung:
            append(line, line_size, used,
                   "done, but the library's clean-up at exit never returned, status %d", status);
            return;
        case SummaryEnding::interrupted:
            // A null interruption or null words give a generic phrase and an empty string, so no
            // null pointer reaches the format.
            append(line, line_size, used, "interrupted by %s, %s",
                   interruption != nullptr ? interruption : "an interruption",
                   ending_words != nullptr ? ending_words : "");
            return;
        case SummaryEnding::in_words:
            append(line, line_size, used, "%s", ending_words != nullptr ? ending_words : "");
            return;
        case SummaryEnding::library_exit:
            if (status_known) {
                append(line, line_size, used, "ended by the library, status %d", status);
            } else {
                append(line, line_size, used, "%s", "ended by the library, its status not seen");
            }
            return;
    }
}

// One file of an earlier run, when this process did not write it and it is there.
void tellIfEarlier(const char* name, bool written_now, const char* what) {
    if (written_now || !fileThere(name)) {
        return;
    }
    consoleBeginErrorLine();
    consoleWrite(name);
    consoleWrite(" in ");
    consoleWrite(startFolder());
    consoleWrite(" is an earlier run's, kept as it was: ");
    consoleWrite(what);
    consoleEndLine();
}

}  // namespace

void tellEarlierFiles() {
    tellIfEarlier(kBitmapFileName, bitmapSaved(), "this run did not write it");
    tellIfEarlier(kRawFileName, rawSaved(), "this run did not write it");
    tellIfEarlier(kCrashDumpName, g_minidump_written.load(), "this run wrote no minidump");
}

void noteMinidumpWritten() {
    g_minidump_written.store(true);
}

void formatRunSummary(char* line, size_t line_size, SummaryEnding ending, int status,
                      bool status_known, const char* interruption, const char* ending_words) {
    // A zero size returns with the line untouched, since append's clamp to line_size - 1 needs at
    // least one byte.
    if (line_size == 0) {
        return;
    }
    line[0] = '\0';
    size_t used = 0;
    append(line, line_size, &used, "%s", "summary: ");
    appendFrames(line, line_size, &used);
    append(line, line_size, &used, "%s", "; ");
    appendFiles(line, line_size, &used);
    append(line, line_size, &used, "%s", "; ");
    appendEnding(line, line_size, &used, ending, status, status_known, interruption, ending_words);
}

void sayRunSummary(SummaryEnding ending, int status, bool status_known, const char* interruption,
                   const char* ending_words) {
    // The earlier-run lines go out before the summary line, each as its own error line.
    tellEarlierFiles();
    static char line[kSummaryBytes];
    formatRunSummary(line, sizeof line, ending, status, status_known, interruption, ending_words);
    consoleBeginErrorLine();
    consoleWrite(line);
    consoleEndLine();
}
