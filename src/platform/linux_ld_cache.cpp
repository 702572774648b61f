/*
 * Parses a loader cache image through the caller's `read_at` callback. It finds where the
 * current-format header starts: at 0, or after the old-format table when the old magic sits at 0.
 * It checks the current magic there, then reads each fixed-size entry in turn and hands its path
 * to `listed`. Nothing is kept between calls.
 */
#include "platform/linux_ld_cache.h"

#include <string.h>

namespace {

// The current format: a header of 48 bytes, then entries of 24 bytes whose value is the
// library's path, counted from the header's start.
const char kCacheMagic[] = "glibc-ld.so.cache1.1";
const char kOldCacheMagic[] = "ld.so-1.7.0";
constexpr size_t kCacheHeaderBytes = 48;
constexpr size_t kCacheEntryBytes = 24;
constexpr size_t kOldCacheHeaderBytes = 16;
constexpr size_t kOldCacheEntryBytes = 12;
constexpr uint32_t kMostCacheEntries = 65536;

// Assembles the four bytes little-endian, whatever the host's byte order.
uint32_t load32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A short read counts as failure, so no buffer is used half filled.
bool readWhole(LdCacheReadAt read_at, void* context, uint64_t offset, void* out, size_t size) {
    return read_at(context, offset, out, size) == size;
}

}  // namespace

void ldCacheLibraryPaths(LdCacheReadAt read_at, void* context,
                         void (*listed)(const char* path, void* data), void* data) {
    unsigned char header[kCacheHeaderBytes];
    uint64_t start = 0;
    if (readWhole(read_at, context, 0, header, sizeof header) &&
        memcmp(header, kOldCacheMagic, sizeof kOldCacheMagic - 1) == 0) {
        // The old format's entries first: the current header follows them, 8-byte aligned.
        const uint64_t old_count = load32(header + 12);
        // Rounds up to 8 bytes: with 3 old entries, 16 + 36 = 52 becomes 56.
        start = (kOldCacheHeaderBytes + old_count * kOldCacheEntryBytes + 7) / 8 * 8;
    }
    if (!readWhole(read_at, context, start, header, sizeof header) ||
        memcmp(header, kCacheMagic, sizeof kCacheMagic - 1) != 0) {
        return;
    }
    const uint32_t count = load32(header + 20);
    // The cap bounds the loop when a damaged header gives a huge count.
    for (uint32_t i = 0; i < count && i < kMostCacheEntries; ++i) {
        unsigned char entry[kCacheEntryBytes];
        if (!readWhole(read_at, context, start + kCacheHeaderBytes + i * kCacheEntryBytes, entry,
                       sizeof entry)) {
            return;
        }
        char path[kLdCachePathBytes];
        const size_t got = read_at(context, start + load32(entry + 8), path, sizeof path);
        // A path cut off by the cache's end or by the buffer has no NUL within `got`, so it is
        // skipped.
        if (memchr(path, '\0', got) != nullptr) {
            listed(path, data);
        }
    }
}
