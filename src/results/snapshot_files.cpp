#include "results/snapshot_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/frame_intake.h"
#include "console.h"
#include "platform/platform.h"

const char kBitmapFileName[] = "official_render.bmp";
const char kRawFileName[] = "official_render.rgb";

namespace {

constexpr char kTemporarySuffix[] = ".partial";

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

void reportFailure(const char* file_name, const char* what, const char* reason) {
    consolePrintError("could not write %s: %s: %s\n", file_name, what, reason);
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

bool writeFileWhole(const char* file_name, const uint8_t* first, size_t first_size,
                    const uint8_t* second, size_t second_size) {
    char temporary_name[256];
    int name_length =
        std::snprintf(temporary_name, sizeof temporary_name, "%s%s", file_name, kTemporarySuffix);
    if (name_length <= 0 || static_cast<size_t>(name_length) >= sizeof temporary_name) {
        reportFailure(file_name, "temporary name", "too long");
        return false;
    }

    std::FILE* file = std::fopen(temporary_name, "wb");
    if (file == nullptr) {
        reportFailure(file_name, "create", std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(first, 1, first_size, file) == first_size &&
                   (second_size == 0 || std::fwrite(second, 1, second_size, file) == second_size);
    int write_error = errno;
    if (!written) {
        std::fclose(file);
        reportFailure(file_name, "write", std::strerror(write_error));
        std::remove(temporary_name);
        return false;
    }
    // fclose flushes the last buffered bytes: its failure is a failed write too.
    if (std::fclose(file) != 0) {
        reportFailure(file_name, "close", std::strerror(errno));
        std::remove(temporary_name);
        return false;
    }
    char reason[256];
    if (!platformReplaceFile(temporary_name, file_name, reason, sizeof reason)) {
        reportFailure(file_name, "rename", reason);
        std::remove(temporary_name);
        return false;
    }
    return true;
}

void saveSnapshotFiles() {
    // One copy serves both files, so they hold the same, whole frame; the frame handler never
    // waits for it, nor for the file writes.
    static uint8_t frame[kFrameBytes];
    copyLatestFrame(frame);

    uint8_t header[kBmpHeaderBytes];
    buildBmpHeader(header);
    if (writeFileWhole(kBitmapFileName, header, sizeof header, frame, sizeof frame)) {
        consolePrint("saved %s\n", kBitmapFileName);
    }
    writeFileWhole(kRawFileName, frame, sizeof frame, nullptr, 0);
}
