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
constexpr uint32_t kMaxDataDirectories = 16;
constexpr uint64_t kImportDescriptorBytes = 20;
constexpr uint64_t kExportDirectoryBytes = 40;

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

// Reads `size` bytes at a relative virtual address. They must lie within the headers or within
// one section; the part of a section beyond its file data reads as zeros, as in memory.
// `available` (optional) receives how many bytes the containing region holds from `rva` on.
bool readRva(const PeImage& image, uint32_t rva, void* out, size_t size, PeError* error,
             uint64_t* available = nullptr) {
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

// Reads a NUL-terminated name at `rva` into `out`.
bool readName(const PeImage& image, uint32_t rva, char* out, size_t out_size, PeError* error) {
    uint64_t available = 0;
    if (!readRva(image, rva, out, 0, error, &available)) {
        return false;
    }
    const size_t size = available < out_size ? static_cast<size_t>(available) : out_size;
    if (size == 0 || !readRva(image, rva, out, size, error)) {
        return fail(error, "the name at RVA 0x%x cannot be read", rva);
    }
    if (std::memchr(out, '\0', size) == nullptr) {
        out[0] = '\0';
        return fail(error, "the name at RVA 0x%x is unterminated or longer than %u bytes", rva,
                    static_cast<unsigned>(out_size - 1));
    }
    return true;
}

// Only the export and import directories are of interest.
bool readDirectories(uint64_t directories_offset, uint32_t count, PeImage* out, PeError* error) {
    for (uint32_t index = 0; index < count && index <= kImportDirectoryIndex; ++index) {
        uint8_t entry[8];
        if (!readFile(out->source, directories_offset + 8 * index, entry, sizeof entry)) {
            return fail(error, "truncated data directories");
        }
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

bool peOpen(const PeSource& source, PeImage* image, PeError* error) {
    image->source = source;
    image->machine = 0;
    image->is_64_bit = false;
    image->size_of_headers = 0;
    image->section_count = 0;
    image->exports = PeDataDirectory{0, 0};
    image->imports = PeDataDirectory{0, 0};

    uint8_t dos[kDosHeaderBytes];
    const size_t start_bytes =
        source.file_size < kDosHeaderBytes ? static_cast<size_t>(source.file_size) : sizeof dos;
    if (start_bytes == 0) {
        return fail(error, "the file is empty");
    }
    if (!readFile(source, 0, dos, start_bytes)) {
        return fail(error, "cannot read its start");
    }
    if (start_bytes < 2 || dos[0] != 'M' || dos[1] != 'Z') {
        return fail(error, "no MZ signature at its start");
    }
    if (start_bytes < kDosHeaderBytes) {
        return fail(error, "shorter than a DOS header (%u bytes)",
                    static_cast<unsigned>(start_bytes));
    }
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
    image->machine = load16(file_header);
    const uint16_t section_count = load16(file_header + 2);
    const uint16_t optional_size = load16(file_header + 16);

    const uint64_t optional_offset = pe_offset + sizeof headers;
    uint8_t magic_bytes[2];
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
    uint8_t fixed[112];
    if (optional_size < directories_field ||
        !readFile(source, optional_offset, fixed, static_cast<size_t>(directories_field))) {
        return fail(error, "truncated optional header");
    }
    image->size_of_headers = load32(fixed + 60);
    if (image->size_of_headers > source.file_size) {
        return fail(error, "its headers claim %u bytes, more than the file holds",
                    image->size_of_headers);
    }
    uint32_t directory_count = load32(fixed + count_field);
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

    if (section_count > kPeMaxSections) {
        return fail(error, "%u sections, more than Windows accepts (%d)", section_count,
                    kPeMaxSections);
    }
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
        section.extent = virtual_size != 0 ? virtual_size : section.raw_size;
        if (section.raw_size > section.extent) {
            section.raw_size = section.extent;  // the loader maps no more than the extent
        }
        if (static_cast<uint64_t>(section.raw_offset) + section.raw_size > source.file_size) {
            return fail(error, "section %d's data lies past the end of the file", i + 1);
        }
        if (static_cast<uint64_t>(section.virtual_address) + section.extent > 0xffffffffu) {
            return fail(error, "section %d lies past the 4 GB an image can span", i + 1);
        }
        image->section_count = i + 1;
    }
    return true;
}

PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error) {
    if (image.imports.rva == 0 || image.imports.size == 0) {
        return PeStep::end;
    }
    if (index >= kPeMaxImportedDlls) {
        fail(error, "more than %u imported DLLs", kPeMaxImportedDlls);
        return PeStep::damaged;
    }
    const uint64_t rva = image.imports.rva + kImportDescriptorBytes * index;
    uint8_t descriptor[kImportDescriptorBytes];
    if (rva > 0xffffffffu ||
        !readRva(image, static_cast<uint32_t>(rva), descriptor, sizeof descriptor, error)) {
        fail(error, "the import directory ends without its closing entry");
        return PeStep::damaged;
    }
    const uint32_t original_first_thunk = load32(descriptor);
    const uint32_t name_rva = load32(descriptor + 12);
    const uint32_t first_thunk = load32(descriptor + 16);
    // The loader stops at the first entry without a name or without an address table.
    if (name_rva == 0 || first_thunk == 0) {
        return PeStep::end;
    }
    if (!readName(image, name_rva, dll->name, sizeof dll->name, error)) {
        return PeStep::damaged;
    }
    dll->lookup_table_rva = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    return PeStep::item;
}

PeStep peImportedFunction(const PeImage& image, const PeImportedDll& dll, uint32_t index,
                          PeImportedFunction* function, PeError* error) {
    if (index >= kPeMaxImportedFunctions) {
        fail(error, "more than %u functions imported from %s", kPeMaxImportedFunctions, dll.name);
        return PeStep::damaged;
    }
    const uint64_t entry_bytes = image.is_64_bit ? 8 : 4;
    const uint64_t rva = dll.lookup_table_rva + entry_bytes * index;
    uint8_t entry[8];
    if (rva > 0xffffffffu ||
        !readRva(image, static_cast<uint32_t>(rva), entry, entry_bytes, error)) {
        fail(error, "the functions imported from %s end without their closing entry", dll.name);
        return PeStep::damaged;
    }
    const uint64_t value = image.is_64_bit ? load64(entry) : load32(entry);
    if (value == 0) {
        return PeStep::end;
    }
    const uint64_t ordinal_flag = image.is_64_bit ? 0x8000000000000000ull : 0x80000000ull;
    function->name[0] = '\0';
    function->hint = 0;
    function->ordinal = 0;
    function->by_ordinal = (value & ordinal_flag) != 0;
    if (function->by_ordinal) {
        function->ordinal = static_cast<uint16_t>(value & 0xffff);
        return PeStep::item;
    }
    const uint32_t hint_rva = static_cast<uint32_t>(value & 0x7fffffff);
    uint8_t hint[2];
    if (!readRva(image, hint_rva, hint, sizeof hint, error) ||
        !readName(image, hint_rva + 2, function->name, sizeof function->name, error)) {
        return PeStep::damaged;
    }
    function->hint = load16(hint);
    return PeStep::item;
}

namespace {

struct ExportDirectory {
    uint32_t base;
    uint32_t function_count;
    uint32_t name_count;
    uint32_t functions_rva;
    uint32_t names_rva;
    uint32_t name_ordinals_rva;
};

// Whether function table entry `index` holds an address (a forwarder's counts too).
PeExportLookup functionAt(const PeImage& image, const ExportDirectory& directory, uint32_t index,
                          PeError* error) {
    if (index >= directory.function_count) {
        return PeExportLookup::absent;
    }
    uint8_t address[4];
    if (!readRva(image, directory.functions_rva + 4 * index, address, 4, error)) {
        return PeExportLookup::damaged;
    }
    return load32(address) != 0 ? PeExportLookup::present : PeExportLookup::absent;
}

// Compares `wanted` with the `index`-th exported name: <0, 0, >0 as strcmp; false when damaged.
bool compareName(const PeImage& image, const ExportDirectory& directory, uint32_t index,
                 const char* wanted, int* order, PeError* error) {
    uint8_t name_rva[4];
    char name[kPeNameBytes];
    if (!readRva(image, directory.names_rva + 4 * index, name_rva, 4, error) ||
        !readName(image, load32(name_rva), name, sizeof name, error)) {
        return false;
    }
    *order = std::strcmp(wanted, name);
    return true;
}

PeExportLookup functionForName(const PeImage& image, const ExportDirectory& directory,
                               uint32_t index, PeError* error) {
    uint8_t ordinal[2];
    if (!readRva(image, directory.name_ordinals_rva + 2 * index, ordinal, 2, error)) {
        return PeExportLookup::damaged;
    }
    return functionAt(image, directory, load16(ordinal), error);
}

}  // namespace

PeExportLookup peFindExport(const PeImage& image, const PeImportedFunction& function,
                            PeError* error) {
    if (image.exports.rva == 0 || image.exports.size == 0) {
        return PeExportLookup::absent;
    }
    uint8_t bytes[kExportDirectoryBytes];
    if (!readRva(image, image.exports.rva, bytes, sizeof bytes, error)) {
        return PeExportLookup::damaged;
    }
    ExportDirectory directory;
    directory.base = load32(bytes + 16);
    directory.function_count = load32(bytes + 20);
    directory.name_count = load32(bytes + 24);
    directory.functions_rva = load32(bytes + 28);
    directory.names_rva = load32(bytes + 32);
    directory.name_ordinals_rva = load32(bytes + 36);
    if (directory.function_count > kPeMaxExports || directory.name_count > kPeMaxExports) {
        fail(error, "absurd export counts (%u functions, %u names)", directory.function_count,
             directory.name_count);
        return PeExportLookup::damaged;
    }

    if (function.by_ordinal) {
        if (function.ordinal < directory.base) {
            return PeExportLookup::absent;
        }
        return functionAt(image, directory, function.ordinal - directory.base, error);
    }

    int order = 0;
    if (function.hint < directory.name_count) {
        if (!compareName(image, directory, function.hint, function.name, &order, error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(image, directory, function.hint, error);
        }
    }
    // Binary search: at most 17 steps for 65,536 names.
    uint32_t low = 0;
    uint32_t high = directory.name_count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (!compareName(image, directory, middle, function.name, &order, error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(image, directory, middle, error);
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return PeExportLookup::absent;
}
