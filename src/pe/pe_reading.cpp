/*
 * Shared, checked reading for the PE reader: little-endian loads, error text, reads bounded by the
 * file's size, and reads by RVA confined to the headers or the one section the RVA falls in, with
 * the part past a section's file data read as zeros. Tables, descriptors and names are all read
 * through readRva. checkDescriptors runs on opening and records a directory's state, room and
 * error in PeImage through member pointers; readDescriptor then answers each index from those
 * fields.
 */
#include "pe/pe_reading.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pe_reading {

// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t load16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t load32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint64_t load64(const uint8_t* bytes) {
    return static_cast<uint64_t>(load32(bytes)) | (static_cast<uint64_t>(load32(bytes + 4)) << 32);
}

// The text is cut to fit kPeErrorBytes, and a later call replaces it, so callers can follow a
// failed readRva with a message of their own.
bool fail(PeError* error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error->text, sizeof error->text, format, arguments);
    va_end(arguments);
    return false;
}

// Reads from the file itself, only within its size.
bool readFile(const PeSource& source, uint64_t offset, void* out, size_t size) {
    // Compared by subtraction, once offset is known not to exceed file_size, so offset + size
    // never overflows: in a 100-byte file, offset 90 with size 20 fails as 20 > 10.
    if (offset > source.file_size || size > source.file_size - offset) {
        return false;
    }
    return source.read_at(source.context, offset, out, size);
}
bool readRva(const PeImage& image, uint32_t rva, void* out, size_t size, PeError* error,
             uint64_t* available) {
    // Headers are read at a file offset equal to their RVA.
    if (rva < image.size_of_headers) {
        const uint64_t room = image.size_of_headers - rva;
        if (available != nullptr) {
            *available = room;
        }
        // `available` is set before the size check, so a zero-size call can just measure the
        // region.
        if (size > room || !readFile(image.source, rva, out, size)) {
            return fail(error, "data at RVA 0x%x runs past the headers", rva);
        }
        return true;
    }
    // The first section that holds the RVA is the one used.
    for (int i = 0; i < image.section_count; ++i) {
        const PeSection& section = image.sections[i];
        // Subtraction avoids overflowing virtual_address + extent.
        if (rva < section.virtual_address || rva - section.virtual_address >= section.extent) {
            continue;
        }
        const uint64_t start = rva - section.virtual_address;
        const uint64_t room = section.extent - start;
        if (available != nullptr) {
            *available = room;
        }
        if (size > room) {
            return fail(error, "data at RVA 0x%x runs past the end of its section", rva);
        }
        uint8_t* bytes = static_cast<uint8_t*>(out);
        // With raw_size 0x200, start 0x1f0 and size 0x20, 0x10 bytes come from the file and the
        // last 0x10 are zeroed.
        const uint64_t in_file = start < section.raw_size ? section.raw_size - start : 0;
        const size_t from_file = in_file < size ? static_cast<size_t>(in_file) : size;
        if (from_file > 0 &&
            !readFile(image.source, section.raw_offset + start, bytes, from_file)) {
            return fail(error, "cannot read the data at RVA 0x%x", rva);
        }
        std::memset(bytes + from_file, 0, size - from_file);
        return true;
    }
    return fail(error, "RVA 0x%x lies in no section", rva);
}

bool checkTable(const PeImage& image, const char* table, uint32_t rva, uint64_t count,
                uint32_t entry_bytes, PeError* error) {
    // An empty table holds wherever its RVA points.
    if (count == 0) {
        return true;
    }
    const uint64_t bytes = count * entry_bytes;
    // The table's last byte must lie below 4 GB: RVA 0xfffffff0 with 0x20 bytes ends at
    // 0x10000000f and fails.
    if (rva + bytes - 1 > 0xffffffffu) {
        return fail(error, "%s (RVA 0x%x) runs past the 4 GB an image can span", table, rva);
    }
    uint64_t available = 0;
    uint8_t none[1];
    // A zero-byte read only finds the region and its room from rva on.
    if (!readRva(image, rva, none, 0, error, &available)) {
        return fail(error, "%s (RVA 0x%x) lies in no section", table, rva);
    }
    if (bytes > available) {
        return fail(error, "%s (RVA 0x%x, %llu bytes) runs past the end of its section", table, rva,
                    static_cast<unsigned long long>(bytes));
    }
    return true;
}

bool readEntry(const PeImage& image, uint32_t table_rva, uint32_t index, uint32_t entry_bytes,
               void* out, PeError* error) {
    // Computed in 64 bits so that a large index cannot wrap round to a low RVA.
    const uint64_t at = table_rva + static_cast<uint64_t>(index) * entry_bytes;
    if (at + entry_bytes - 1 > 0xffffffffu) {
        return fail(error, "entry %u of the table at RVA 0x%x lies past 4 GB", index, table_rva);
    }
    return readRva(image, static_cast<uint32_t>(at), out, entry_bytes, error);
}

void checkDescriptors(PeImage* image, const DescriptorDirectory& directory) {
    const PeDataDirectory range = image->*directory.range;
    // A directory with no RVA or size leaves its state as it was.
    if (range.rva == 0 || range.size == 0) {
        return;
    }
    PeError* error = &(image->*directory.error);
    // Marked damaged first, so each early return leaves the state damaged with its error set.
    image->*directory.state = PeDirectoryState::damaged;
    uint64_t available = 0;
    uint8_t none[1];
    if (!readRva(*image, range.rva, none, 0, error, &available)) {
        fail(error, "%s (RVA 0x%x) lies in no section", directory.name, range.rva);
        return;
    }
    const uint64_t room = available / directory.entry_bytes;
    // Capped at one past the limit, so index kPeMaxImportedDlls passes the room check in
    // readDescriptor and then fails as too many DLLs. With 100 bytes of room and 20-byte
    // descriptors, room is 5 and index 5 ends without its closing entry.
    image->*directory.room =
        room < kPeMaxImportedDlls + 1 ? static_cast<uint32_t>(room) : kPeMaxImportedDlls + 1;
    image->*directory.state = PeDirectoryState::valid;
}

PeStep readDescriptor(const PeImage& image, const DescriptorDirectory& directory, uint32_t index,
                      uint8_t* out, PeError* error) {
    const PeDirectoryState state = image.*directory.state;
    if (state == PeDirectoryState::absent) {
        return PeStep::end;
    }
    if (state == PeDirectoryState::damaged) {
        *error = image.*directory.error;
        return PeStep::damaged;
    }
    if (index >= image.*directory.room) {
        fail(error, "%s ends without its closing entry", directory.name);
        return PeStep::damaged;
    }
    if (index >= kPeMaxImportedDlls) {
        fail(error, "%s names more than %u DLLs", directory.name, kPeMaxImportedDlls);
        return PeStep::damaged;
    }
    if (!readEntry(image, (image.*directory.range).rva, index, directory.entry_bytes, out, error)) {
        fail(error, "%s ends without its closing entry", directory.name);
        return PeStep::damaged;
    }
    return PeStep::item;
}

bool findName(const PeImage& image, uint32_t rva, const char* what, PeName* name, PeError* error) {
    uint64_t available = 0;
    char piece[kNamePieceBytes];
    if (!readRva(image, rva, piece, 0, error, &available)) {
        return fail(error, "%s at RVA 0x%x cannot be read", what, rva);
    }
    // Bounded by the region's room, so a name never runs past its section or the headers.
    for (uint64_t offset = 0; offset < available; offset += kNamePieceBytes) {
        const uint64_t left = available - offset;
        const size_t size = left < kNamePieceBytes ? static_cast<size_t>(left) : kNamePieceBytes;
        if (!readRva(image, static_cast<uint32_t>(rva + offset), piece, size, error)) {
            return fail(error, "%s at RVA 0x%x cannot be read", what, rva);
        }
        const void* end = std::memchr(piece, '\0', size);
        if (end != nullptr) {
            name->rva = rva;
            // The piece's start plus the NUL's position: a NUL at byte 10 of the second piece
            // gives a length of 266.
            name->length = static_cast<uint32_t>(offset + (static_cast<const char*>(end) - piece));
            return true;
        }
    }
    return fail(error, "%s at RVA 0x%x is unterminated", what, rva);
}

}  // namespace pe_reading
