/*
 * Parses a PE file's headers from a PeSource. peOpen checks the MZ and PE signatures, reads the
 * machine, the image base, the header size, the data directories and the section table, and then
 * lets the import, export and delay-import checks record each directory's state. Every field is
 * reset first, so a failed open keeps nothing from an image opened before. Names are held as an
 * RVA and a length and are read in pieces of kNamePieceBytes, so comparing two names never copies
 * either one whole.
 */
#include "pe/pe_image.h"

#include <cstdio>
#include <cstring>

#include "pe/pe_reading.h"

using pe_reading::checkDelayImportDirectory;
using pe_reading::checkExportDirectory;
using pe_reading::checkImportDirectory;
using pe_reading::fail;
using pe_reading::kNamePieceBytes;
using pe_reading::load16;
using pe_reading::load32;
using pe_reading::load64;
using pe_reading::readFile;
using pe_reading::readRva;

namespace {

constexpr uint64_t kDosHeaderBytes = 64;
constexpr uint64_t kNewHeaderOffsetField = 0x3c;
constexpr uint64_t kFileHeaderBytes = 20;
constexpr uint64_t kSectionHeaderBytes = 40;
constexpr uint16_t kOptionalMagicPe32 = 0x10b;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20b;
constexpr uint32_t kExportDirectoryIndex = 0;
constexpr uint32_t kImportDirectoryIndex = 1;
constexpr uint32_t kDelayImportDirectoryIndex = 13;
constexpr uint32_t kMaxDataDirectories = 16;

// Only the export, import and delay-import directories are of interest.
bool readDirectories(uint64_t directories_offset, uint32_t count, PeImage* out, PeError* error) {
    // Only entries 0, 1 and 13 are read. Skipped entries are never touched, so a truncation that
    // lies only in them goes unnoticed.
    for (uint32_t index = 0; index < count; ++index) {
        if (index > kImportDirectoryIndex && index != kDelayImportDirectoryIndex) {
            continue;
        }
        uint8_t entry[8];
        if (!readFile(out->source, directories_offset + 8 * index, entry, sizeof entry)) {
            return fail(error, "truncated data directories");
        }
        // Each directory entry is 8 bytes: an RVA, then a size.
        const PeDataDirectory directory{load32(entry), load32(entry + 4)};
        if (index == kExportDirectoryIndex) {
            out->exports = directory;
        } else if (index == kImportDirectoryIndex) {
            out->imports = directory;
        } else {
            out->delay_imports = directory;
        }
    }
    return true;
}

bool readSections(const PeSource& source, uint64_t sections_offset, uint16_t section_count,
                  PeImage* image, PeError* error) {
    // The count is rejected before any section header is read or stored.
    if (section_count > kPeMaxSections) {
        return fail(error, "%u sections, more than Windows accepts (%d)", section_count,
                    kPeMaxSections);
    }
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
        // The extent is the virtual size, or the raw size when the virtual size is 0.
        section.extent = virtual_size != 0 ? virtual_size : section.raw_size;
        if (section.raw_size > section.extent) {
            section.raw_size = section.extent;  // the loader maps no more than the extent
        }
        // Widening to 64 bits keeps offset + size from wrapping past 4 GB.
        if (static_cast<uint64_t>(section.raw_offset) + section.raw_size > source.file_size) {
            return fail(error, "section %d's data lies past the end of the file", i + 1);
        }
        // For example, virtual address 0xfffff000 with extent 0x2000 ends at 0x100001000 and
        // fails.
        if (static_cast<uint64_t>(section.virtual_address) + section.extent > 0xffffffffu) {
            return fail(error, "section %d lies past the 4 GB an image can span", i + 1);
        }
        // The count grows one section at a time, so after a failure it covers only the sections
        // that passed.
        image->section_count = i + 1;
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
    image->delay_imports = PeDataDirectory{0, 0};
    image->image_base = 0;
    image->export_state = PeDirectoryState::absent;
    image->import_state = PeDirectoryState::absent;
    image->delay_import_state = PeDirectoryState::absent;
    image->import_descriptor_room = 0;
    image->delay_descriptor_room = 0;

    uint8_t dos[kDosHeaderBytes];
    // A file shorter than 64 bytes is read as far as it goes, so the MZ test can run before the
    // length test. A 10-byte file that starts with MZ is reported as 10 bytes short of a header.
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
    // The offset of the PE header is stored at 0x3c in the DOS header.
    const uint64_t pe_offset = load32(dos + kNewHeaderOffsetField);
    // The 4-byte signature and the 20-byte file header are read together.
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
    // In the file header, the machine is at offset 0, the section count at 2 and the optional
    // header's size at 16.
    image->machine = load16(file_header);
    const uint16_t section_count = load16(file_header + 2);
    const uint16_t optional_size = load16(file_header + 16);

    const uint64_t optional_offset = pe_offset + sizeof headers;
    uint8_t magic_bytes[2];
    // The declared size must cover the magic before the magic is read.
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
    // The image base is 8 bytes at offset 24 in PE32+ and 4 bytes at offset 28 in PE32. The header
    // size sits at 60 in both.
    image->image_base = image->is_64_bit ? load64(fixed + 24) : load32(fixed + 28);
    if (image->size_of_headers > source.file_size) {
        return fail(error, "its headers claim %u bytes, more than the file holds",
                    image->size_of_headers);
    }
    uint32_t directory_count = load32(fixed + count_field);
    // The check above ensures optional_size is at least directories_field, so this cannot
    // underflow. For example, PE32+ with an optional header of 240 bytes has room for (240 - 112)
    // / 8 = 16 entries.
    const uint32_t room = static_cast<uint32_t>((optional_size - directories_field) / 8);
    if (directory_count > room) {
        return fail(error, "%u data directories do not fit its optional header", directory_count);
    }
    // A count within the header's room but above 16 is cut down to 16 rather than rejected.
    if (directory_count > kMaxDataDirectories) {
        directory_count = kMaxDataDirectories;
    }
    if (!readDirectories(optional_offset + directories_field, directory_count, image, error) ||
        !readSections(source, optional_offset + optional_size, section_count, image, error)) {
        return false;
    }
    // Each check stores its own state and error, so a damaged directory leaves peOpen succeeding;
    // the error comes out later from that directory's readers.
    checkImportDirectory(image);
    checkExportDirectory(image);
    checkDelayImportDirectory(image);
    return true;
}

bool peNamePiece(const PeImage& image, const PeName& name, uint32_t offset, char* out, size_t size,
                 PeError* error) {
    // The offset is tested first, so length - offset cannot underflow.
    if (offset > name.length || size > name.length - offset) {
        return fail(error, "a piece past the end of the name at RVA 0x%x", name.rva);
    }
    return readRva(image, name.rva + offset, out, size, error);
}

bool peCompareNames(const PeImage& a, const PeName& a_name, const PeImage& b, const PeName& b_name,
                    int* order, PeError* error) {
    const uint32_t shorter = a_name.length < b_name.length ? a_name.length : b_name.length;
    char a_piece[kNamePieceBytes];
    char b_piece[kNamePieceBytes];
    // Only the common prefix is compared, one piece at a time, and the loop stops at the first
    // piece that differs.
    for (uint32_t offset = 0; offset < shorter; offset += kNamePieceBytes) {
        const uint32_t left = shorter - offset;
        const size_t size = left < kNamePieceBytes ? left : kNamePieceBytes;
        if (!peNamePiece(a, a_name, offset, a_piece, size, error) ||
            !peNamePiece(b, b_name, offset, b_piece, size, error)) {
            return false;
        }
        // Only the sign of memcmp's result matters to callers; its size means nothing.
        const int difference = std::memcmp(a_piece, b_piece, size);
        if (difference != 0) {
            *order = difference;
            return true;
        }
    }
    *order = a_name.length < b_name.length ? -1 : a_name.length > b_name.length ? 1 : 0;
    return true;
}
