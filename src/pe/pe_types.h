// The PE reader's types: an image as opened, with its sections and its directories as checked,
// the names in it and the errors it gives.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads `size` bytes at `offset` of the file into `out`; false when they cannot all be read.
typedef bool (*PeReadAt)(void* context, uint64_t offset, void* out, size_t size);

struct PeSource {
    PeReadAt read_at;
    void* context;
    uint64_t file_size;
};

constexpr int kPeMaxSections = 96;  // as many as Windows itself accepts
constexpr size_t kPeErrorBytes = 160;
constexpr uint32_t kPeMaxImportedDlls = 4096;
constexpr uint32_t kPeMaxImportedFunctions = 65536;
constexpr uint32_t kPeMaxExports = 65536;

constexpr uint16_t kPeMachineX86 = 0x014c;
constexpr uint16_t kPeMachineX64 = 0x8664;
constexpr uint16_t kPeMachineArm64 = 0xaa64;

// What went wrong, for "not a valid PE image: <text>".
struct PeError {
    char text[kPeErrorBytes];
};

struct PeSection {
    uint32_t virtual_address;
    uint32_t extent;  // bytes the section spans in memory
    uint32_t raw_offset;
    uint32_t raw_size;  // bytes of it in the file; the rest of its extent reads as zeros
};

struct PeDataDirectory {
    uint32_t rva;
    uint32_t size;
};

// What one step through a table gives: an item, the table's end, or damage.
enum class PeStep { item, end, damaged };

// What the opening of the image found of a directory: none, one whose bounds and counts hold,
// or a damaged one (why in its error). A damaged directory fails only the calls that read it,
// as Windows' loader meets a damaged table only when it reads that table.
enum class PeDirectoryState { absent, valid, damaged };

// The export directory's tables, each checked to lie within one region of the image.
struct PeExportTables {
    uint32_t base;  // the first ordinal
    uint32_t function_count;
    uint32_t name_count;
    uint32_t functions_rva;      // function_count addresses
    uint32_t names_rva;          // name_count name RVAs, sorted by name
    uint32_t name_ordinals_rva;  // name_count indexes into the function table
};

struct PeImage {
    PeSource source;
    uint16_t machine;
    bool is_64_bit;  // PE32+: 8-byte import lookup entries
    uint32_t size_of_headers;
    int section_count;
    PeSection sections[kPeMaxSections];
    PeDataDirectory exports;
    PeDataDirectory imports;
    PeDataDirectory delay_imports;
    uint64_t image_base;  // where the image prefers to lie: the old delay-import form's origin
    PeDirectoryState export_state;
    PeDirectoryState import_state;
    PeDirectoryState delay_import_state;
    PeExportTables export_tables;     // when export_state is valid
    uint32_t import_descriptor_room;  // descriptors that fit in the import directory's region
    PeError export_error;             // when export_state is damaged
    PeError import_error;             // when import_state is damaged
    uint32_t delay_descriptor_room;   // delay-import descriptors that fit in its region
    PeError delay_import_error;       // when delay_import_state is damaged
};

// A name in the image, of any length: checked to end, with its NUL, within the headers or the
// section it starts in. Read and compared in pieces, never copied whole.
struct PeName {
    uint32_t rva;
    uint32_t length;  // without the NUL
};
