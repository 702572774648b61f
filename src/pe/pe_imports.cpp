// The PE reader's import directory: the DLLs an image names and the functions it takes from
// each.
#include <cstdint>

#include "pe/pe_image.h"
#include "pe/pe_lookup_table.h"
#include "pe/pe_reading.h"

using pe_reading::findName;
using pe_reading::load32;

namespace {

constexpr uint32_t kImportDescriptorBytes = 20;
constexpr pe_reading::DescriptorDirectory kImportDirectory = {
    "the import directory", kImportDescriptorBytes,           &PeImage::imports,
    &PeImage::import_state, &PeImage::import_descriptor_room, &PeImage::import_error,
};

}  // namespace

// The descriptors run until one without a name or address table.
void pe_reading::checkImportDirectory(PeImage* image) {
    checkDescriptors(image, kImportDirectory);
}

PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error) {
    uint8_t descriptor[kImportDescriptorBytes];
    const PeStep step =
        pe_reading::readDescriptor(image, kImportDirectory, index, descriptor, error);
    if (step != PeStep::item) {
        return step;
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
