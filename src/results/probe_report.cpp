/*
 * Reads the library's temperature at the frame centre into a zeroed area larger than its result
 * block, then builds a dump. The dump shows the block's first bytes in hex, the doubles at offsets
 * 8 and 16 read under a guessed layout, and, when non-zero bytes lie past the block, how far the
 * library wrote beyond it. The whole text is built in one buffer and written to standard output in
 * a single write. The overrun is measured from the area itself, so the area must start zeroed.
 */
#include "results/probe_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "platform/console_output.h"
#include "vendor/library_call.h"
#include "vendor/thermal_sdk.h"

namespace {

double littleEndianDouble(const uint8_t* bytes) {
    uint64_t bits = 0;
    // Byte 0 becomes the lowest byte of the bits whatever the host's byte order; the bits are then
    // copied into a double as they stand.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | bytes[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Appends formatted text at `*length`; `out` stays terminated and never overflows.
void appendFormat(char* out, size_t out_size, size_t* length, const char* format, ...) {
    if (*length + 1 >= out_size) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(out + *length, out_size - *length, format, arguments);
    va_end(arguments);
    if (written > 0) {
        // Truncation keeps length on the terminator: with out_size 10, length 5 and 8 written,
        // room is 4 and length becomes 9.
        size_t room = out_size - *length - 1;
        *length += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
    }
}

}  // namespace

size_t probeOverrunBytes(const uint8_t* area) {
    // Scans backward from the area's end and stops just past the block: a last non-zero byte at
    // index block size + 5 gives 6; zero bytes written past the block cannot be told from none.
    for (size_t end = kProbeAreaBytes; end > kTemperatureResultBytes; --end) {
        if (area[end - 1] != 0) {
            return end - kTemperatureResultBytes;
        }
    }
    return 0;
}

size_t formatProbeReport(const uint8_t* area, char* out, size_t out_size) {
    size_t length = 0;
    out[0] = '\0';
    appendFormat(out, out_size, &length, "center temp result bytes: ");
    for (size_t i = 0; i < kProbeShownBytes; ++i) {
        appendFormat(out, out_size, &length, "%02x ", static_cast<unsigned>(area[i]));
    }
    appendFormat(out, out_size, &length, "\n");
    // Up to 309 integer digits, the point, four decimals and a sign.
    char raw[320];
    char arm[320];
    consoleFormatFixed(raw, sizeof raw, littleEndianDouble(area + 8), 4);
    consoleFormatFixed(arm, sizeof arm, littleEndianDouble(area + 16), 4);
    appendFormat(out, out_size, &length, "  raw=%s arm=%s (guessed layout)\n", raw, arm);
    const size_t overrun = probeOverrunBytes(area);
    if (overrun > 0) {
        appendFormat(
            out, out_size, &length, "  warning: %s wrote %lu bytes past its %d-byte result block\n",
            libraryCallName(LibraryCall::ReadTemperatureAtPoint),
            static_cast<unsigned long>(overrun), static_cast<int>(kTemperatureResultBytes));
    }
    return length;
}

void reportCentreTemperature() {
    uint8_t area[kProbeAreaBytes];
    // The zeroing is what lets probeOverrunBytes tell which bytes the library wrote.
    std::memset(area, 0, sizeof area);
    callLibrary<LibraryCall::ReadTemperatureAtPoint>(kProbeX, kProbeY, area);
    // Two doubles of up to 309 digits each still fit.
    char report[2048];
    const size_t length = formatProbeReport(area, report, sizeof report);
    // One write, so no frame line can land inside the dump line.
    platformWriteStdout(report, length);
    if (probeOverrunBytes(area) > 0) {
        consolePrintError(
            "tell the library's vendor that %s writes past the %d bytes its caller gives it: a "
            "program with a %d-byte block would be damaged\n",
            libraryCallName(LibraryCall::ReadTemperatureAtPoint),
            static_cast<int>(kTemperatureResultBytes), static_cast<int>(kTemperatureResultBytes));
    }
}
