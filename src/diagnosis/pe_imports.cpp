// The PE reader's import directory: the DLLs an image names and the functions it takes from
// each.
#include <cstdint>

#include "diagnosis/pe_image.h"
#include "diagnosis/pe_reading.h"

using pe_reading::fail;
using pe_reading::findName;
using pe_reading::load16;
using pe_reading::load32;
using pe_reading::load64;
using pe_reading::readEntry;
using pe_reading::readRva;

namespace {

constexpr uint32_t kImportDescriptorBytes = 20;

}  // namespace

// The descriptors run until one without a name or address table: how many there may be is
// known only by reading them, so the opening checks where they start and how many fit there.
void pe_reading::checkImportDirectory(PeImage* image) {
    // Returns with import_state untouched when there is no import directory.
    if (image->imports.rva == 0 || image->imports.size == 0) {
        return;
    }
    // Marked damaged first, so each early return leaves that state with import_error set; only the
    // end marks it valid.
    image->import_state = PeDirectoryState::damaged;
    uint64_t available = 0;
    uint8_t none[1];
    // A 0-byte read learns how much of the region lies from the directory's start on.
    if (!readRva(*image, image->imports.rva, none, 0, &image->import_error, &available)) {
        fail(&image->import_error, "the import directory (RVA 0x%x) lies in no section",
             image->imports.rva);
        return;
    }
    // Example: 100 bytes of room hold 5 whole descriptors; a trailing partial one is not counted.
    const uint64_t room = available / kImportDescriptorBytes;
    // Capped one above the DLL limit, so index kPeMaxImportedDlls passes the room test and gets
    // the over-limit message rather than a missing closing entry.
    image->import_descriptor_room =
        room < kPeMaxImportedDlls + 1 ? static_cast<uint32_t>(room) : kPeMaxImportedDlls + 1;
    image->import_state = PeDirectoryState::valid;
}

// Reads the state checkImportDirectory stored in image; index runs from 0 until a result other
// than item.
PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error) {
    if (image.import_state == PeDirectoryState::absent) {
        return PeStep::end;
    }
    if (image.import_state == PeDirectoryState::damaged) {
        *error = image.import_error;
        return PeStep::damaged;
    }
    // Indexes beyond the descriptors that fit the region mean the closing entry was never reached.
    if (index >= image.import_descriptor_room) {
        fail(error, "the import directory ends without its closing entry");
        return PeStep::damaged;
    }
    if (index >= kPeMaxImportedDlls) {
        fail(error, "the import directory names more than %u DLLs", kPeMaxImportedDlls);
        return PeStep::damaged;
    }
    uint8_t descriptor[kImportDescriptorBytes];
    if (!readEntry(image, image.imports.rva, index, kImportDescriptorBytes, descriptor, error)) {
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
    if (!findName(image, name_rva, "the import directory's DLL name", &dll->name, error)) {
        return PeStep::damaged;
    }
    // Falls back to the address table when no separate lookup table is named.
    dll->lookup_table_rva = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    return PeStep::item;
}

// The same walk as readLookupEntry, without its delay-import addressing; index runs from 0 until
// end.
PeStep peImportedFunction(const PeImage& image, const PeImportedDll& dll, uint32_t index,
                          PeImportedFunction* function, PeError* error) {
    if (index >= kPeMaxImportedFunctions) {
        fail(error, "more than %u functions imported from the DLL named at RVA 0x%x",
             kPeMaxImportedFunctions, dll.name.rva);
        return PeStep::damaged;
    }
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
    const uint64_t ordinal_flag = image.is_64_bit ? 0x8000000000000000ull : 0x80000000ull;
    function->name = PeName{0, 0};
    function->hint = 0;
    function->ordinal = 0;
    function->by_ordinal = (value & ordinal_flag) != 0;
    if (function->by_ordinal) {
        function->ordinal = static_cast<uint16_t>(value & 0xffff);
        return PeStep::item;
    }
    // The low 31 bits give the RVA of a 2-byte hint that directly precedes the name.
    const uint32_t hint_rva = static_cast<uint32_t>(value & 0x7fffffff);
    uint8_t hint[2];
    if (!readRva(image, hint_rva, hint, sizeof hint, error)) {
        // Replaces readRva's message with one naming what was being read.
        fail(error, "an imported function's hint at RVA 0x%x cannot be read", hint_rva);
        return PeStep::damaged;
    }
    if (!findName(image, hint_rva + 2, "an imported function's name", &function->name, error)) {
        return PeStep::damaged;
    }
    function->hint = load16(hint);
    return PeStep::item;
}
