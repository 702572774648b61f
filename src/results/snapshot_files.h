// Saves the latest frame as a 24-bit bitmap and as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBmpHeaderBytes = 54;
extern const char kBitmapFileName[];
extern const char kRawFileName[];

// The BMP file and information headers for the 160 x 120, 24-bit frame.
void buildBmpHeader(uint8_t* header);

// Writes `first` then `second` (which may be empty) to a new temporary file in `file_name`'s
// folder, `<process id in hex>.<n>.partial`, and moves it over `file_name` only when every byte
// was written and the file closed cleanly; the temporary file is removed on failure and the
// reason goes to standard error. Names are relative to the folder the run started in.
bool writeFileWhole(const char* file_name, const uint8_t* first, size_t first_size,
                    const uint8_t* second, size_t second_size);

void saveSnapshotFiles();
