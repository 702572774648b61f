// Asks the library for the temperature at the frame centre and shows the raw result block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kProbeX = 80;  // column
constexpr int32_t kProbeY = 60;  // row
constexpr size_t kProbeShownBytes = 32;
// The library gets the 64-byte block at the start of this larger zeroed area, so that a
// library writing past the block harms nothing and is caught.
constexpr size_t kProbeAreaBytes = 4096;

// Formats the dump line, the raw/arm line and, when any byte past the 64-byte block differs from
// zero, a line telling how far past it the library wrote. `area` holds kProbeAreaBytes bytes.
// Returns the length written into `out` (always terminated).
size_t formatProbeReport(const uint8_t* area, char* out, size_t out_size);

// Bytes written past the block: the distance from its end to the last non-zero byte of `area`.
size_t probeOverrunBytes(const uint8_t* area);

void reportCentreTemperature();
