// The PE reader's import directory: the DLLs an image names and the functions it takes from
// each.
#include <cstdint>

#include "pe/pe_image.h"
#include "pe/pe_lookup_table.h"
#include "pe/pe_reading.h"

using pe_reading::fail;
using pe_reading::findName;
using pe_reading::load32;
using pe_reading::readEntry;
using pe_reading::readRva;

namespace {

constexpr uint32_t kImportDescriptorBytes = 20;

}  // namespace

// The descriptors run until one without a name or address table: how many there may be is
// known only by reading them, so the opening checks where they start and how many fit there.
void pe_reading::checkImportDirectory(PeImage* image) {
    if (image->imports.rva == 0 || image->imports.size == 0) {
        return;
    }
    image->import_state = PeDirectoryState::damaged;
    uint64_t available = 0;
    uint8_t none[1];
    if (!readRva(*image, image->imports.rva, none, 0, &image->import_error, &available)) {
        fail(&image->import_error, "the import directory (RVA 0x%x) lies in no section",
             image->imports.rva);
        return;
    }
    const uint64_t room = available / kImportDescriptorBytes;
    image->import_descriptor_room =
        room < kPeMaxImportedDlls + 1 ? static_cast<uint32_t>(room) : kPeMaxImportedDlls + 1;
    image->import_state = PeDirectoryState::valid;
}

PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error) {
    if (image.import_state == PeDirectoryState::absent) {
        return PeStep::end;
    }
    if (image.import_state == PeDirectoryState::damaged) {
        *error = image.import_error;
        return PeStep::damaged;
    }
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
    dll->lookup_table_rva = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    return PeStep::item;
}

PeStep peImportedFunction(const PeImage& image, const PeImportedDll& dll, uint32_t index,
                          PeImportedFunction* function, PeError* error) {
    const pe_reading::LookupTable table = {dll.lookup_table_rva, dll.name.rva, 0, "imported",
                                           "an imported function's"};
    return pe_reading::readLookupEntry(image, table, index, function, error);
}
