/*
 * Parses a PE file read through a caller-supplied PeSource callback rather than mapped. peOpen
 * validates the DOS, PE and optional headers and keeps the export and import data directories and
 * a bounded section table. Later lookups translate RVAs through those sections with readRva.
 * Imports are walked by index: peImportedDll is called for descriptor 0, 1 and so on until
 * PeStep::end, then peImportedFunction is called the same way for each DLL. peFindExport resolves
 * one imported function against another opened image by ordinal, by hint or by binary search.
 * Names are not copied: a PeName holds an RVA and a length, read back in 256-byte pieces.
 */
#include "diagnosis/pe_image.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kDosHeaderBytes = 64;
constexpr uint64_t kNewHeaderOffsetField = 0x3c;
constexpr uint64_t kFileHeaderBytes = 20;
constexpr uint64_t kSectionHeaderBytes = 40;
constexpr uint16_t kOptionalMagicPe32 = 0x10b;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20b;
constexpr uint32_t kExportDirectoryIndex = 0;
constexpr uint32_t kImportDirectoryIndex = 1;
// Directory counts above this are clamped rather than rejected, once they are known to fit the
// optional header.
constexpr uint32_t kMaxDataDirectories = 16;
constexpr uint64_t kImportDescriptorBytes = 20;
constexpr uint64_t kExportDirectoryBytes = 40;

// Little-endian loads, the byte order of every PE field, independent of the host's byte order.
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

// Formats the message into the fixed buffer, truncating when it is too long, and always returns
// false so callers can write return fail(...).
bool fail(PeError* error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error->text, sizeof error->text, format, arguments);
    va_end(arguments);
    return false;
}

// Reads from the file itself, only within its size.
bool readFile(const PeSource& source, uint64_t offset, void* out, size_t size) {
    // Checked as two comparisons so offset + size cannot overflow; a 0-byte read at exactly the
    // file's end passes.
    if (offset > source.file_size || size > source.file_size - offset) {
        return false;
    }
    return source.read_at(source.context, offset, out, size);
}

// Reads `size` bytes at a relative virtual address. They must lie within the headers or within
// one section; the part of a section beyond its file data reads as zeros, as in memory.
// `available` (optional) receives how many bytes the containing region holds from `rva` on.
bool readRva(const PeImage& image, uint32_t rva, void* out, size_t size, PeError* error,
             uint64_t* available = nullptr) {
    // A header RVA is read from the file at the same offset, since the headers are laid out from
    // the start of the file.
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
    // Sections are tried in table order and the first that spans the RVA is used, so overlapping
    // sections resolve to the earlier one.
    for (int i = 0; i < image.section_count; ++i) {
        const PeSection& section = image.sections[i];
        // Written as a difference so the subtraction never wraps: the first test ensures rva is at
        // least virtual_address.
        if (rva < section.virtual_address || rva - section.virtual_address >= section.extent) {
            continue;
        }
        const uint64_t start = rva - section.virtual_address;
        const uint64_t room = section.extent - start;
        if (available != nullptr) {
            *available = room;
        }
        // available is set before this check, so a 0-byte probe learns the room without reading
        // anything.
        if (size > room) {
            return fail(error, "data at RVA 0x%x runs past the end of its section", rva);
        }
        uint8_t* bytes = static_cast<uint8_t*>(out);
        // Example: raw_size 0x200, extent 0x1000, start 0x1f0 and size 0x20 give 0x10 bytes from
        // the file and 0x10 zero-filled bytes after them.
        const uint64_t in_file = start < section.raw_size ? section.raw_size - start : 0;
        const size_t from_file = in_file < size ? static_cast<size_t>(in_file) : size;
        if (from_file > 0 &&
            !readFile(image.source, section.raw_offset + start, bytes, from_file)) {
            return fail(error, "cannot read the data at RVA 0x%x", rva);
        }
        std::memset(bytes + from_file, 0, size - from_file);
        return true;
    }
    // Also reached for an RVA in a gap between sections or past the last one.
    return fail(error, "RVA 0x%x lies in no section", rva);
}

constexpr size_t kNamePieceBytes = 256;  // a name is read this much at a time

// The RVA of entry `index` of the table at `table_rva`, of `entry_bytes` each: false when it
// would lie past the 4 GB an image spans (a table near the top must not wrap to the headers).
bool tableEntry(uint32_t table_rva, uint32_t index, uint32_t entry_bytes, uint32_t* rva) {
    // Computed in 64 bits: table_rva 0xfffffff0, index 1 and 20-byte entries give 0x100000004,
    // which is rejected.
    const uint64_t at = table_rva + static_cast<uint64_t>(index) * entry_bytes;
    if (at + entry_bytes - 1 > 0xffffffffu) {
        return false;
    }
    *rva = static_cast<uint32_t>(at);
    return true;
}

// Reads the entry as readRva does, through tableEntry.
bool readEntry(const PeImage& image, uint32_t table_rva, uint32_t index, uint32_t entry_bytes,
               void* out, PeError* error) {
    uint32_t rva = 0;
    if (!tableEntry(table_rva, index, entry_bytes, &rva)) {
        return fail(error, "entry %u of the table at RVA 0x%x lies past 4 GB", index, table_rva);
    }
    return readRva(image, rva, out, entry_bytes, error);
}

// Finds the end of the NUL-terminated name at `rva`, reading it a piece at a time: a name may
// be of any length, but must end within the region it starts in.
bool findName(const PeImage& image, uint32_t rva, PeName* name, PeError* error) {
    // A 0-byte read locates the region and its room from rva; that room bounds the search for the
    // NUL.
    uint64_t available = 0;
    char piece[kNamePieceBytes];
    if (!readRva(image, rva, piece, 0, error, &available)) {
        return fail(error, "the name at RVA 0x%x cannot be read", rva);
    }
    // Example: with 600 bytes of room and a 300-character name, the first 256-byte piece holds no
    // NUL and the second, at offset 256, finds it at index 44, giving length 300.
    for (uint64_t offset = 0; offset < available; offset += kNamePieceBytes) {
        const uint64_t left = available - offset;
        const size_t size = left < kNamePieceBytes ? static_cast<size_t>(left) : kNamePieceBytes;
        // The cast cannot wrap, because peOpen keeps the headers and each section below 4 GB.
        if (!readRva(image, static_cast<uint32_t>(rva + offset), piece, size, error)) {
            return fail(error, "the name at RVA 0x%x cannot be read", rva);
        }
        // Zero-filled bytes past a section's file data count as the terminator, as they would in
        // memory.
        const void* end = std::memchr(piece, '\0', size);
        if (end != nullptr) {
            name->rva = rva;
            // The length excludes the NUL.
            name->length = static_cast<uint32_t>(offset + (static_cast<const char*>(end) - piece));
            return true;
        }
    }
    return fail(error, "the name at RVA 0x%x is unterminated", rva);
}

// Only the export and import directories are of interest.
bool readDirectories(uint64_t directories_offset, uint32_t count, PeImage* out, PeError* error) {
    // Stops after the import entry (index 1) even when more directories are declared, and earlier
    // when fewer are.
    for (uint32_t index = 0; index < count && index <= kImportDirectoryIndex; ++index) {
        uint8_t entry[8];
        if (!readFile(out->source, directories_offset + 8 * index, entry, sizeof entry)) {
            return fail(error, "truncated data directories");
        }
        // Each entry is 8 bytes: an RVA, then a size.
        const PeDataDirectory directory{load32(entry), load32(entry + 4)};
        if (index == kExportDirectoryIndex) {
            out->exports = directory;
        } else {
            out->imports = directory;
        }
    }
    return true;
}

}  // namespace

// Every case returns a string literal, so the result can be printed without a null check.
const char* peMachineName(uint16_t machine) {
    switch (machine) {
        case kPeMachineX64:
            return "64-bit x64";
        case kPeMachineX86:
            return "32-bit x86";
        case kPeMachineArm64:
            return "ARM64";
        case 0xa641:
            return "ARM64EC";
        case 0x01c0:
        case 0x01c2:
        case 0x01c4:
            return "32-bit ARM";
        case 0x0200:
            return "Itanium";
        default:
            return "an unknown machine";
    }
}

// Resets the fields first so nothing from an earlier use of image survives; on failure they hold
// whatever was validated before the error.
bool peOpen(const PeSource& source, PeImage* image, PeError* error) {
    image->source = source;
    image->machine = 0;
    image->is_64_bit = false;
    image->size_of_headers = 0;
    image->section_count = 0;
    image->exports = PeDataDirectory{0, 0};
    image->imports = PeDataDirectory{0, 0};

    uint8_t dos[kDosHeaderBytes];
    // Reads at most the 64-byte DOS header but never past a shorter file, so a tiny file gets a
    // specific message rather than a failed read.
    const size_t start_bytes =
        source.file_size < kDosHeaderBytes ? static_cast<size_t>(source.file_size) : sizeof dos;
    if (start_bytes == 0) {
        return fail(error, "the file is empty");
    }
    if (!readFile(source, 0, dos, start_bytes)) {
        return fail(error, "cannot read its start");
    }
    // The signature is tested before the length, so a 1-byte file is reported as having no MZ
    // signature, not as a short header.
    if (start_bytes < 2 || dos[0] != 'M' || dos[1] != 'Z') {
        return fail(error, "no MZ signature at its start");
    }
    if (start_bytes < kDosHeaderBytes) {
        return fail(error, "shorter than a DOS header (%u bytes)",
                    static_cast<unsigned>(start_bytes));
    }
    // The 32-bit field at 0x3c holds the file offset of the PE signature, which the file header
    // follows directly.
    const uint64_t pe_offset = load32(dos + kNewHeaderOffsetField);
    uint8_t headers[4 + kFileHeaderBytes];
    if (!readFile(source, pe_offset, headers, sizeof headers)) {
        return fail(error, "the PE header offset 0x%llx lies past the end of the file",
                    static_cast<unsigned long long>(pe_offset));
    }
    if (std::memcmp(headers, "PE\0\0", 4) != 0) {
        return fail(error, "no PE signature at offset 0x%llx",
                    static_cast<unsigned long long>(pe_offset));
    }
    const uint8_t* file_header = headers + 4;
    // File header fields at 0, 2 and 16: machine, section count and optional header size.
    image->machine = load16(file_header);
    const uint16_t section_count = load16(file_header + 2);
    const uint16_t optional_size = load16(file_header + 16);

    const uint64_t optional_offset = pe_offset + sizeof headers;
    uint8_t magic_bytes[2];
    // The optional header must hold at least its 2-byte magic; the size it declares is checked
    // before any later field is read.
    if (optional_size < 2 || !readFile(source, optional_offset, magic_bytes, 2)) {
        return fail(error, "truncated optional header");
    }
    const uint16_t magic = load16(magic_bytes);
    if (magic != kOptionalMagicPe32 && magic != kOptionalMagicPe32Plus) {
        return fail(error, "unknown optional header magic 0x%x", magic);
    }
    image->is_64_bit = magic == kOptionalMagicPe32Plus;
    // Where the count of data directories and the directories themselves lie.
    const uint64_t count_field = image->is_64_bit ? 108 : 92;
    const uint64_t directories_field = count_field + 4;
    // Large enough for the PE32+ layout, whose directories start at 112; PE32 reads only the first
    // 96 bytes.
    uint8_t fixed[112];
    // Keeps the count field inside the declared optional header, not merely inside the file.
    if (optional_size < directories_field ||
        !readFile(source, optional_offset, fixed, static_cast<size_t>(directories_field))) {
        return fail(error, "truncated optional header");
    }
    // Offset 60 is the headers' size in both layouts; readRva uses it to tell header RVAs from
    // section RVAs, so it may not exceed the file.
    image->size_of_headers = load32(fixed + 60);
    if (image->size_of_headers > source.file_size) {
        return fail(error, "its headers claim %u bytes, more than the file holds",
                    image->size_of_headers);
    }
    uint32_t directory_count = load32(fixed + count_field);
    // Cannot underflow, because the check above ensured optional_size is at least
    // directories_field; a 240-byte PE32+ optional header leaves (240 - 112) / 8 = 16 directories.
    const uint32_t room = static_cast<uint32_t>((optional_size - directories_field) / 8);
    if (directory_count > room) {
        return fail(error, "%u data directories do not fit its optional header", directory_count);
    }
    if (directory_count > kMaxDataDirectories) {
        directory_count = kMaxDataDirectories;
    }
    if (!readDirectories(optional_offset + directories_field, directory_count, image, error)) {
        return false;
    }

    // Bounds the writes into image->sections below.
    if (section_count > kPeMaxSections) {
        return fail(error, "%u sections, more than Windows accepts (%d)", section_count,
                    kPeMaxSections);
    }
    // The section table follows the optional header at its declared size, which may exceed the
    // fields read above.
    const uint64_t sections_offset = optional_offset + optional_size;
    for (int i = 0; i < section_count; ++i) {
        uint8_t entry[kSectionHeaderBytes];
        if (!readFile(source, sections_offset + kSectionHeaderBytes * i, entry, sizeof entry)) {
            return fail(error, "truncated section table");
        }
        PeSection& section = image->sections[i];
        const uint32_t virtual_size = load32(entry + 8);
        section.virtual_address = load32(entry + 12);
        section.raw_size = load32(entry + 16);
        section.raw_offset = load32(entry + 20);
        // Example: virtual size 0x800 and raw size 0x1000 give extent 0x800, and raw_size is then
        // clamped to 0x800; virtual size 0 and raw size 0x600 give 0x600 for both.
        section.extent = virtual_size != 0 ? virtual_size : section.raw_size;
        if (section.raw_size > section.extent) {
            section.raw_size = section.extent;  // the loader maps no more than the extent
        }
        // Summed in 64 bits so a raw offset near 4 GB cannot wrap past the check.
        if (static_cast<uint64_t>(section.raw_offset) + section.raw_size > source.file_size) {
            return fail(error, "section %d's data lies past the end of the file", i + 1);
        }
        // This bound lets readRva and findName do their RVA arithmetic in 32 bits without
        // wrapping.
        if (static_cast<uint64_t>(section.virtual_address) + section.extent > 0xffffffffu) {
            return fail(error, "section %d lies past the 4 GB an image can span", i + 1);
        }
        // Counted as each section passes, so after a failure readRva sees only the sections
        // already checked.
        image->section_count = i + 1;
    }
    return true;
}

// Returns item for each descriptor in turn; returns end at the terminating descriptor or when
// there is no import directory, and damaged with error set otherwise.
PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error) {
    if (image.imports.rva == 0 || image.imports.size == 0) {
        return PeStep::end;
    }
    if (index >= kPeMaxImportedDlls) {
        fail(error, "more than %u imported DLLs", kPeMaxImportedDlls);
        return PeStep::damaged;
    }
    uint8_t descriptor[kImportDescriptorBytes];
    if (!readEntry(image, image.imports.rva, index, kImportDescriptorBytes, descriptor, error)) {
        // Replaces readEntry's message: running off the region or past 4 GB here means the closing
        // descriptor was never found.
        fail(error, "the import directory ends without its closing entry");
        return PeStep::damaged;
    }
    // Descriptor fields at 0, 12 and 16: the lookup table, name and address table RVAs.
    const uint32_t original_first_thunk = load32(descriptor);
    const uint32_t name_rva = load32(descriptor + 12);
    const uint32_t first_thunk = load32(descriptor + 16);
    // The loader stops at the first entry without a name or without an address table.
    if (name_rva == 0 || first_thunk == 0) {
        return PeStep::end;
    }
    if (!findName(image, name_rva, &dll->name, error)) {
        return PeStep::damaged;
    }
    // Uses the address table when the descriptor names no separate lookup table.
    dll->lookup_table_rva = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    return PeStep::item;
}

PeStep peImportedFunction(const PeImage& image, const PeImportedDll& dll, uint32_t index,
                          PeImportedFunction* function, PeError* error) {
    if (index >= kPeMaxImportedFunctions) {
        fail(error, "more than %u functions imported from the DLL named at RVA 0x%x",
             kPeMaxImportedFunctions, dll.name.rva);
        return PeStep::damaged;
    }
    // Entries are 8 bytes in PE32+ and 4 in PE32, so the same index lands at different RVAs in the
    // two layouts.
    const uint32_t entry_bytes = image.is_64_bit ? 8 : 4;
    uint8_t entry[8];
    if (!readEntry(image, dll.lookup_table_rva, index, entry_bytes, entry, error)) {
        fail(error,
             "the functions imported from the DLL named at RVA 0x%x end without their closing "
             "entry",
             dll.name.rva);
        return PeStep::damaged;
    }
    const uint64_t value = image.is_64_bit ? load64(entry) : load32(entry);
    if (value == 0) {
        return PeStep::end;
    }
    // The top bit of the entry marks an import by ordinal, whose number is the low 16 bits.
    const uint64_t ordinal_flag = image.is_64_bit ? 0x8000000000000000ull : 0x80000000ull;
    // Cleared first so an ordinal import carries no name or hint from a previous entry.
    function->name = PeName{0, 0};
    function->hint = 0;
    function->ordinal = 0;
    function->by_ordinal = (value & ordinal_flag) != 0;
    if (function->by_ordinal) {
        function->ordinal = static_cast<uint16_t>(value & 0xffff);
        return PeStep::item;
    }
    // Otherwise the low 31 bits give the RVA of a 2-byte hint followed directly by the
    // NUL-terminated name.
    const uint32_t hint_rva = static_cast<uint32_t>(value & 0x7fffffff);
    uint8_t hint[2];
    if (!readRva(image, hint_rva, hint, sizeof hint, error) ||
        !findName(image, hint_rva + 2, &function->name, error)) {
        return PeStep::damaged;
    }
    function->hint = load16(hint);
    return PeStep::item;
}

// Both checks avoid overflow; with a 10-byte name, offset 8 and size 2 pass, size 3 fails, and the
// terminating NUL never lies inside a piece.
bool peNamePiece(const PeImage& image, const PeName& name, uint32_t offset, char* out, size_t size,
                 PeError* error) {
    if (offset > name.length || size > name.length - offset) {
        return fail(error, "a piece past the end of the name at RVA 0x%x", name.rva);
    }
    return readRva(image, name.rva + offset, out, size, error);
}

// Orders names by unsigned bytes as strcmp does, reading both images a piece at a time; only the
// sign of order carries meaning.
bool peCompareNames(const PeImage& a, const PeName& a_name, const PeImage& b, const PeName& b_name,
                    int* order, PeError* error) {
    const uint32_t shorter = a_name.length < b_name.length ? a_name.length : b_name.length;
    char a_piece[kNamePieceBytes];
    char b_piece[kNamePieceBytes];
    // Only the common prefix is compared; names of lengths 3 and 4 that share 3 bytes leave the
    // loop equal and take -1 below.
    for (uint32_t offset = 0; offset < shorter; offset += kNamePieceBytes) {
        const uint32_t left = shorter - offset;
        const size_t size = left < kNamePieceBytes ? left : kNamePieceBytes;
        if (!peNamePiece(a, a_name, offset, a_piece, size, error) ||
            !peNamePiece(b, b_name, offset, b_piece, size, error)) {
            return false;
        }
        const int difference = std::memcmp(a_piece, b_piece, size);
        if (difference != 0) {
            *order = difference;
            return true;
        }
    }
    *order = a_name.length < b_name.length ? -1 : a_name.length > b_name.length ? 1 : 0;
    return true;
}

namespace {

// Fields of the 40-byte export directory, kept with the extent of the data directory that locates
// it, which forwarder detection needs.
struct ExportDirectory {
    PeDataDirectory extent;
    uint32_t base;
    uint32_t function_count;
    uint32_t name_count;
    uint32_t functions_rva;
    uint32_t names_rva;
    uint32_t name_ordinals_rva;
};

// What function table entry `index` holds: an address, a forwarder (an address within the
// export directory, where its text lies), or nothing.
PeExportLookup functionAt(const PeImage& image, const ExportDirectory& directory, uint32_t index,
                          PeName* forwarder, PeError* error) {
    // index is already unbiased: callers subtract the ordinal base or take it from the name
    // ordinal table.
    if (index >= directory.function_count) {
        return PeExportLookup::absent;
    }
    uint8_t bytes[4];
    if (!readEntry(image, directory.functions_rva, index, 4, bytes, error)) {
        return PeExportLookup::damaged;
    }
    const uint32_t address = load32(bytes);
    // A zero slot is a gap in the ordinal range and counts as not exported.
    if (address == 0) {
        return PeExportLookup::absent;
    }
    // An address inside the export directory's own range is a forwarder string, not code, so its
    // text is located instead.
    if (address >= directory.extent.rva && address - directory.extent.rva < directory.extent.size) {
        return findName(image, address, forwarder, error) ? PeExportLookup::forwarded
                                                          : PeExportLookup::damaged;
    }
    return PeExportLookup::present;
}

// Compares the imported name with the `index`-th exported name: <0, 0, >0 as strcmp.
bool compareName(const PeImage& exporter, const ExportDirectory& directory, uint32_t index,
                 const PeImage& importer, const PeName& wanted, int* order,
                 uint32_t* names_compared, PeError* error) {
    uint8_t name_rva[4];
    PeName name;
    // Counted before reading, so comparisons that fail on damaged data are included.
    ++*names_compared;
    // The imported name is the first operand, so a negative order means the wanted name sorts
    // before the exported one.
    return readEntry(exporter, directory.names_rva, index, 4, name_rva, error) &&
           findName(exporter, load32(name_rva), &name, error) &&
           peCompareNames(importer, wanted, exporter, name, order, error);
}

PeExportLookup functionForName(const PeImage& image, const ExportDirectory& directory,
                               uint32_t index, PeName* forwarder, PeError* error) {
    uint8_t ordinal[2];
    // The name ordinal table runs parallel to the name table: its entry index gives the function
    // table index for name index.
    if (!readEntry(image, directory.name_ordinals_rva, index, 2, ordinal, error)) {
        return PeExportLookup::damaged;
    }
    return functionAt(image, directory, load16(ordinal), forwarder, error);
}

// Reads the export directory; false, with `error` set, when it is damaged.
bool readExportDirectory(const PeImage& image, ExportDirectory* directory, PeError* error) {
    uint8_t bytes[kExportDirectoryBytes];
    if (!readRva(image, image.exports.rva, bytes, sizeof bytes, error)) {
        return false;
    }
    directory->extent = image.exports;
    // Offsets 16 to 36 hold the ordinal base, the two counts and the three table RVAs.
    directory->base = load32(bytes + 16);
    directory->function_count = load32(bytes + 20);
    directory->name_count = load32(bytes + 24);
    directory->functions_rva = load32(bytes + 28);
    directory->names_rva = load32(bytes + 32);
    directory->name_ordinals_rva = load32(bytes + 36);
    // Bounding both counts keeps binary search and name iteration to a known number of reads.
    if (directory->function_count > kPeMaxExports || directory->name_count > kPeMaxExports) {
        return fail(error, "absurd export counts (%u functions, %u names)",
                    directory->function_count, directory->name_count);
    }
    return true;
}

}  // namespace

// Each call rereads the export directory, so iterating all names costs one directory read per
// name; index runs from 0 until end.
PeStep peExportedName(const PeImage& image, uint32_t index, PeName* name, PeError* error) {
    if (image.exports.rva == 0 || image.exports.size == 0) {
        return PeStep::end;
    }
    ExportDirectory directory;
    if (!readExportDirectory(image, &directory, error)) {
        return PeStep::damaged;
    }
    // An image that exports only by ordinal has no names, so name_count may be 0 while functions
    // exist.
    if (index >= directory.name_count) {
        return PeStep::end;
    }
    uint8_t name_rva[4];
    if (!readEntry(image, directory.names_rva, index, 4, name_rva, error) ||
        !findName(image, load32(name_rva), name, error)) {
        return PeStep::damaged;
    }
    return PeStep::item;
}

// Resolves function, imported by importer, in exporter's exports: by ordinal directly, else by the
// hint and then a binary search that needs the name table in ascending byte order.
PeExportLookup peFindExport(const PeImage& exporter, const PeImage& importer,
                            const PeImportedFunction& function, PeName* forwarder,
                            uint32_t* names_compared, PeError* error) {
    const PeImage& image = exporter;
    if (image.exports.rva == 0 || image.exports.size == 0) {
        return PeExportLookup::absent;
    }
    ExportDirectory directory;
    if (!readExportDirectory(image, &directory, error)) {
        return PeExportLookup::damaged;
    }

    if (function.by_ordinal) {
        // Ordinals below the base name nothing; base 1 and ordinal 5 select function table index
        // 4.
        if (function.ordinal < directory.base) {
            return PeExportLookup::absent;
        }
        return functionAt(image, directory, function.ordinal - directory.base, forwarder, error);
    }

    int order = 0;
    // The hint is a guess at the name's index; a hint past the table is ignored, and a mismatch
    // falls through to the search.
    if (function.hint < directory.name_count) {
        if (!compareName(image, directory, function.hint, importer, function.name, &order,
                         names_compared, error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(image, directory, function.hint, forwarder, error);
        }
    }
    // Binary search: at most 17 steps for 65,536 names.
    uint32_t low = 0;
    uint32_t high = directory.name_count;
    // high is exclusive; each miss halves [low, high), and middle is computed without summing low
    // and high.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (!compareName(image, directory, middle, importer, function.name, &order, names_compared,
                         error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(image, directory, middle, forwarder, error);
        }
        // A negative order puts the wanted name before the middle name, so the search continues in
        // the lower half.
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // Reached when the range empties without an equal name.
    return PeExportLookup::absent;
}
