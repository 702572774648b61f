#include "results/snapshot_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "console.h"
#include "platform/files.h"
#include "platform/process.h"

const char kBitmapFileName[] = "official_render.bmp";
const char kRawFileName[] = "official_render.rgb";

namespace {

constexpr char kTemporarySuffix[] = ".partial";

// The saved files, in the order of their unfinished files' numbers.
const char* const kSavedFileNames[] = {kBitmapFileName, kRawFileName};
constexpr int32_t kSavedFiles =
    static_cast<int32_t>(sizeof kSavedFileNames / sizeof kSavedFileNames[0]);
std::atomic<bool> g_bitmap_saved{false};
std::atomic<bool> g_raw_saved{false};
char g_failure_folder[kPlatformPathBytes];

void storeLittleEndian16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void storeLittleEndian32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// Names the folder too: the name alone does not say where the run started.
void reportFailure(const char* file_name, const char* what, const char* reason) {
    consoleBeginErrorLine();
    consoleWrite("could not write ");
    consoleWrite(file_name);
    if (platformStartFolderPath(g_failure_folder, sizeof g_failure_folder)) {
        consoleWrite(" in ");
        consoleWrite(g_failure_folder);
    }
    consoleWrite(": ");
    consoleWrite(what);
    consoleWrite(": ");
    consoleWrite(reason);
    consoleEndLine();
}

}  // namespace

void buildBmpHeader(uint8_t* header) {
    std::memset(header, 0, kBmpHeaderBytes);
    header[0] = 'B';
    header[1] = 'M';
    storeLittleEndian32(header + 2, static_cast<uint32_t>(kBmpHeaderBytes + kFrameBytes));
    storeLittleEndian32(header + 10, static_cast<uint32_t>(kBmpHeaderBytes));
    storeLittleEndian32(header + 14, 40);  // information header size
    storeLittleEndian32(header + 18, static_cast<uint32_t>(kFrameWidth));
    storeLittleEndian32(header + 22, static_cast<uint32_t>(kFrameHeight));  // bottom-up rows
    storeLittleEndian16(header + 26, 1);                                    // planes
    storeLittleEndian16(header + 28, 24);                                   // bits per pixel
}

bool buildTemporaryName(char* name, size_t name_size, const char* file_name,
                        unsigned long process_id, int attempt) {
    const char* separator = std::strrchr(file_name, '/');
    const char* backslash = std::strrchr(file_name, '\\');
    if (backslash != nullptr && (separator == nullptr || backslash > separator)) {
        separator = backslash;
    }
    const int folder_length =
        separator != nullptr ? static_cast<int>(separator + 1 - file_name) : 0;
    // In the target's folder: at most 19 characters after it, no longer than the final names,
    // so it fits wherever they do (a start folder near Windows' path limit).
    const int name_length = std::snprintf(name, name_size, "%.*s%lx.%d%s", folder_length, file_name,
                                          process_id, attempt, kTemporarySuffix);
    return name_length > 0 && static_cast<size_t>(name_length) < name_size;
}

int32_t unfinishedFileNumber(const char* file_name, int attempt) {
    for (int32_t index = 0; index < kSavedFiles; ++index) {
        if (std::strcmp(file_name, kSavedFileNames[index]) == 0 && attempt >= 0 &&
            attempt < kTemporaryNameTries) {
            return 1 + index * kTemporaryNameTries + attempt;
        }
    }
    return kNoUnfinishedFile;
}

bool isUnfinishedFileNumber(int32_t number) {
    return number >= kNoUnfinishedFile && number <= kSavedFiles * kTemporaryNameTries;
}

bool unfinishedFileName(int32_t number, unsigned long process_id, char* name, size_t name_size) {
    if (number == kNoUnfinishedFile || !isUnfinishedFileNumber(number)) {
        return false;
    }
    const int32_t index = (number - 1) / kTemporaryNameTries;
    const int attempt = static_cast<int>((number - 1) % kTemporaryNameTries);
    return buildTemporaryName(name, name_size, kSavedFileNames[index], process_id, attempt);
}

bool writeFileWhole(const char* file_name, const uint8_t* first, size_t first_size,
                    const uint8_t* second, size_t second_size) {
    // A name of this run's own beside the target, created new: never a file or link that is
    // there already (a stale temporary file, another run's), which only costs the next number.
    char temporary_name[256];
    char reason[256] = "";
    PlatformFile file = kNoPlatformFile;
    const unsigned long process_id = platformProcessId();
    for (int attempt = 0; attempt < kTemporaryNameTries && file == kNoPlatformFile; ++attempt) {
        if (!buildTemporaryName(temporary_name, sizeof temporary_name, file_name, process_id,
                                attempt)) {
            reportFailure(file_name, "temporary name", "too long");
            return false;
        }
        bool name_taken = false;
        // Told before the file exists: whoever outlives this process removes it.
        g_run_record->unfinished_file.store(unfinishedFileNumber(file_name, attempt));
        file = platformCreateNewFile(temporary_name, &name_taken, reason, sizeof reason);
        if (file == kNoPlatformFile && !name_taken) {
            break;
        }
    }
    if (file == kNoPlatformFile) {
        g_run_record->unfinished_file.store(kNoUnfinishedFile);
        reportFailure(file_name, "create", reason);
        return false;
    }

    const bool written =
        platformWriteFile(file, first, first_size, reason, sizeof reason) &&
        (second_size == 0 || platformWriteFile(file, second, second_size, reason, sizeof reason));
    if (!written) {
        reportFailure(file_name, "write", reason);
        platformDiscardNewFile(file, temporary_name);
        g_run_record->unfinished_file.store(kNoUnfinishedFile);
        return false;
    }
    // Placed while still open: a file without a name is linked through its descriptor.
    if (!platformPlaceNewFile(file, temporary_name, file_name, reason, sizeof reason)) {
        reportFailure(file_name, "rename", reason);
        platformDiscardNewFile(file, temporary_name);
        g_run_record->unfinished_file.store(kNoUnfinishedFile);
        return false;
    }
    g_run_record->unfinished_file.store(kNoUnfinishedFile);
    if (!platformCloseFile(file, reason, sizeof reason)) {
        // The system may have lost what it had not written yet: no file is better than a
        // truncated one.
        reportFailure(file_name, "close", reason);
        platformRemoveFile(file_name);
        return false;
    }
    return true;
}

bool saveSnapshotFiles(const uint8_t* frame) {
    uint8_t header[kBmpHeaderBytes];
    buildBmpHeader(header);
    const bool bitmap = writeFileWhole(kBitmapFileName, header, sizeof header, frame, kFrameBytes);
    // Once for the run: a save the guardian makes again, after the run's process ended in the
    // middle of its own, does not say it twice.
    if (bitmap && !g_run_record->saved_line_out.load()) {
        consolePrint("saved %s\n", kBitmapFileName);
        g_run_record->saved_line_out.store(true);
    }
    const bool raw = writeFileWhole(kRawFileName, frame, kFrameBytes, nullptr, 0);
    g_bitmap_saved.store(bitmap);
    g_raw_saved.store(raw);
    const bool written = raw && bitmap;
    if (!written) {
        consolePrintError(
            "start the harness in a folder where it may write, on a disk with room (and no file "
            "size limit), and run again\n");
    }
    return written;
}

bool bitmapSaved() {
    return g_bitmap_saved.load();
}

bool rawSaved() {
    return g_raw_saved.load();
}

void forgetSavedFiles() {
    g_bitmap_saved.store(false);
    g_raw_saved.store(false);
}
