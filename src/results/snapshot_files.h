// Saves the latest frame as a 24-bit bitmap and as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBmpHeaderBytes = 54;
extern const char kBitmapFileName[];
extern const char kRawFileName[];

// The BMP file and information headers for the 160 x 120, 24-bit frame.
void buildBmpHeader(uint8_t* header);

// Temporary names a write tries before giving up: more than stale files of crashed runs leave.
constexpr int kTemporaryNameTries = 100;

// The temporary name of try `attempt` (0 to kTemporaryNameTries - 1) for `file_name`, into
// `name`: "<process id in hex>.<attempt>.partial" in the folder of `file_name`. False when it
// does not fit in `name_size` bytes.
bool buildTemporaryName(char* name, size_t name_size, const char* file_name,
                        unsigned long process_id, int attempt);

// Which of the run's own temporary files is unfinished, as the run's record keeps it for the
// guardian (RunRecord::unfinished_file): one small number, never a name, from which the guardian
// builds the name itself. kNoUnfinishedFile, or one for each try of each saved file.
constexpr int32_t kNoUnfinishedFile = 0;
// The number of try `attempt` of `file_name`'s temporary file: kNoUnfinishedFile when
// `file_name` is not one of the two saved files.
int32_t unfinishedFileNumber(const char* file_name, int attempt);
// Whether `number` is kNoUnfinishedFile or one unfinishedFileNumber gives.
bool isUnfinishedFileNumber(int32_t number);
// The temporary name of `number` (not kNoUnfinishedFile) for the process `process_id`: a plain
// name of the start folder. False when `number` is none of the run's own.
bool unfinishedFileName(int32_t number, unsigned long process_id, char* name, size_t name_size);

// Writes `first` then `second` (which may be empty) to a new temporary file beside `file_name`,
// under the first free name buildTemporaryName gives, and moves it over `file_name` only when
// every byte was written and the file closed cleanly; the temporary file is removed on failure
// and the reason goes to standard error. Names are relative to the folder the run started in.
bool writeFileWhole(const char* file_name, const uint8_t* first, size_t first_size,
                    const uint8_t* second, size_t second_size);

// Both files of `frame` (kFrameBytes), the bitmap first; `saved` on standard output for it.
// True when both were written whole.
bool saveSnapshotFiles(const uint8_t* frame);
// Whether this process wrote the bitmap, the raw file, whole (the run's summary tells them).
bool bitmapSaved();
bool rawSaved();
// Forgets which were written (tests).
void forgetSavedFiles();
