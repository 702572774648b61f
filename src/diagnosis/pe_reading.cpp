/*
 * Shared low-level reading for the PE reader: little-endian loads, error formatting, file reads
 * bounded by the file size, RVA translation through the headers and sections, table and entry
 * bounds checks, NUL-terminated name location, and the reading of one import lookup entry. Each
 * failing check writes its message through fail and returns false or PeStep::damaged, so callers
 * can pass error straight up, and several callers then overwrite it with a message naming their
 * own table. Names are located, not copied: findName records an RVA and a length.
 */
#include "diagnosis/pe_reading.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pe_reading {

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

// Truncates messages longer than the buffer and always returns false, for use in a return
// statement.
bool fail(PeError* error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error->text, sizeof error->text, format, arguments);
    va_end(arguments);
    return false;
}

// Reads from the file itself, only within its size.
bool readFile(const PeSource& source, uint64_t offset, void* out, size_t size) {
    if (offset > source.file_size || size > source.file_size - offset) {
        return false;
    }
    return source.read_at(source.context, offset, out, size);
}
// A header RVA is read from the file at the same offset; otherwise the first section spanning rva
// is used, and bytes past its file data read as zeros. available, when given, is set before the
// size check, so a 0-byte call measures the room.
bool readRva(const PeImage& image, uint32_t rva, void* out, size_t size, PeError* error,
             uint64_t* available) {
    if (rva < image.size_of_headers) {
        const uint64_t room = image.size_of_headers - rva;
        if (available != nullptr) {
            *available = room;
        }
        if (size > room || !readFile(image.source, rva, out, size)) {
            return fail(error, "data at RVA 0x%x runs past the headers", rva);
        }
        return true;
    }
    for (int i = 0; i < image.section_count; ++i) {
        const PeSection& section = image.sections[i];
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
    // An empty table passes whatever its RVA, even 0.
    if (count == 0) {
        return true;
    }
    // Example: with rva in a section that has 100 bytes of room, 30 entries of 4 bytes need 120
    // and fail, while 25 entries fit exactly.
    const uint64_t bytes = count * entry_bytes;
    // Evaluated in 64 bits because bytes is 64-bit, so a table that would wrap back to low RVAs is
    // rejected.
    if (rva + bytes - 1 > 0xffffffffu) {
        return fail(error, "%s (RVA 0x%x) runs past the 4 GB an image can span", table, rva);
    }
    uint64_t available = 0;
    uint8_t none[1];
    // A 0-byte read finds the region and its room without reading.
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
    // 64-bit arithmetic keeps a high index from wrapping to an RVA near 0.
    const uint64_t at = table_rva + static_cast<uint64_t>(index) * entry_bytes;
    if (at + entry_bytes - 1 > 0xffffffffu) {
        return fail(error, "entry %u of the table at RVA 0x%x lies past 4 GB", index, table_rva);
    }
    return readRva(image, static_cast<uint32_t>(at), out, entry_bytes, error);
}

// what names the caller's item in every message, since the read errors from readRva are replaced.
bool findName(const PeImage& image, uint32_t rva, const char* what, PeName* name, PeError* error) {
    uint64_t available = 0;
    char piece[kNamePieceBytes];
    if (!readRva(image, rva, piece, 0, error, &available)) {
        return fail(error, "%s at RVA 0x%x cannot be read", what, rva);
    }
    // Reads up to 256 bytes at a time within the region's room; the length stops before the NUL,
    // and a region with no NUL fails.
    for (uint64_t offset = 0; offset < available; offset += kNamePieceBytes) {
        const uint64_t left = available - offset;
        const size_t size = left < kNamePieceBytes ? static_cast<size_t>(left) : kNamePieceBytes;
        if (!readRva(image, static_cast<uint32_t>(rva + offset), piece, size, error)) {
            return fail(error, "%s at RVA 0x%x cannot be read", what, rva);
        }
        const void* end = std::memchr(piece, '\0', size);
        if (end != nullptr) {
            name->rva = rva;
            name->length = static_cast<uint32_t>(offset + (static_cast<const char*>(end) - piece));
            return true;
        }
    }
    return fail(error, "%s at RVA 0x%x is unterminated", what, rva);
}

// Reads entry index of a lookup table; table.imported and table.function are text spliced into
// messages, and a zero entry ends the list.
PeStep readLookupEntry(const PeImage& image, const LookupTable& table, uint32_t index,
                       PeImportedFunction* function, PeError* error) {
    if (index >= kPeMaxImportedFunctions) {
        fail(error, "more than %u functions %s from the DLL named at RVA 0x%x",
             kPeMaxImportedFunctions, table.imported, table.dll_name_rva);
        return PeStep::damaged;
    }
    const uint32_t entry_bytes = image.is_64_bit ? 8 : 4;
    uint8_t entry[8];
    if (!readEntry(image, table.rva, index, entry_bytes, entry, error)) {
        fail(error,
             "the functions %s from the DLL named at RVA 0x%x end without their closing entry",
             table.imported, table.dll_name_rva);
        return PeStep::damaged;
    }
    const uint64_t value = image.is_64_bit ? load64(entry) : load32(entry);
    if (value == 0) {
        return PeStep::end;
    }
    // The top bit flags an ordinal import, whose number is the low 16 bits.
    const uint64_t ordinal_flag = image.is_64_bit ? 0x8000000000000000ull : 0x80000000ull;
    function->name = PeName{0, 0};
    function->hint = 0;
    function->ordinal = 0;
    function->by_ordinal = (value & ordinal_flag) != 0;
    if (function->by_ordinal) {
        function->ordinal = static_cast<uint16_t>(value & 0xffff);
        return PeStep::item;
    }
    uint32_t hint_rva = static_cast<uint32_t>(value & 0x7fffffff);
    // With a nonzero name_origin the entry holds an address offset by that origin: the hint's RVA
    // is value minus origin, which must lie in [origin, origin + 0xffffffff]. Example: origin
    // 0x400000 and value 0x401000 give RVA 0x1000.
    if (table.name_origin != 0) {
        if (value < table.name_origin || value - table.name_origin > 0xffffffffu) {
            fail(error, "the delay-import directory's function name 0x%llx lies outside the image",
                 static_cast<unsigned long long>(value));
            return PeStep::damaged;
        }
        hint_rva = static_cast<uint32_t>(value - table.name_origin);
    }
    uint8_t hint[2];
    if (!readRva(image, hint_rva, hint, sizeof hint, error)) {
        fail(error, "%s hint at RVA 0x%x cannot be read", table.function, hint_rva);
        return PeStep::damaged;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s name", table.function);
    if (!findName(image, hint_rva + 2, what, &function->name, error)) {
        return PeStep::damaged;
    }
    function->hint = load16(hint);
    return PeStep::item;
}

}  // namespace pe_reading
