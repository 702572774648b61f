/*
 * Reads the delay-import directory through the shared descriptor and lookup-table readers of
 * pe_reading, set up for this directory by one DescriptorDirectory value that names the image's
 * fields holding its location, state, descriptor room and error. checkDelayImportDirectory records
 * that state once when the image is opened. peDelayImportedDll then reads one 32-byte descriptor
 * by index and turns old-form addresses into RVAs. peDelayImportedFunction walks the chosen DLL's
 * import name table with the same entry reader that the import directory uses.
 */
#include "pe/pe_delay_imports.h"

#include "pe/pe_lookup_table.h"
#include "pe/pe_reading.h"

using pe_reading::fail;
using pe_reading::findName;
using pe_reading::load32;

namespace {

constexpr uint32_t kDelayDescriptorBytes = 32;
constexpr uint32_t kRvaBasedAttribute = 1;
constexpr pe_reading::DescriptorDirectory kDelayImportDirectory = {
    "the delay-import directory", kDelayDescriptorBytes,           &PeImage::delay_imports,
    &PeImage::delay_import_state, &PeImage::delay_descriptor_room, &PeImage::delay_import_error,
};

// An address of the old form as an RVA: it must lie within the 4 GB above the image base.
bool toRva(uint64_t address, uint64_t origin, const char* what, uint32_t* rva, PeError* error) {
    // The first test catches an address below the image base. The second rejects a difference that
    // would not fit 32 bits. With base 0x400000, address 0x401000 gives RVA 0x1000, while 0x3ff000
    // fails.
    if (address < origin || address - origin > 0xffffffffu) {
        return fail(error, "the delay-import directory's %s 0x%llx lies outside the image", what,
                    static_cast<unsigned long long>(address));
    }
    *rva = static_cast<uint32_t>(address - origin);
    return true;
}

}  // namespace

// As for the import directory: the descriptors run until one without a name.
void pe_reading::checkDelayImportDirectory(PeImage* image) {
    checkDescriptors(image, kDelayImportDirectory);
}

PeStep peDelayImportedDll(const PeImage& image, uint32_t index, PeDelayImportedDll* dll,
                          PeError* error) {
    uint8_t descriptor[kDelayDescriptorBytes];
    const PeStep step =
        pe_reading::readDescriptor(image, kDelayImportDirectory, index, descriptor, error);
    if (step != PeStep::item) {
        return step;
    }
    // Within a descriptor, the attributes are at offset 0, the DLL name at 4 and the import name
    // table at 16.
    const uint32_t attributes = load32(descriptor);
    const uint32_t name_field = load32(descriptor + 4);
    const uint32_t name_table_field = load32(descriptor + 16);
    // A zero name ends the list, the same rule that checkDescriptors applies when it counts the
    // descriptors.
    if (name_field == 0) {
        return PeStep::end;
    }
    // With bit 0 set, the fields are already RVAs, so an origin of 0 makes toRva return them
    // unchanged.
    dll->origin = (attributes & kRvaBasedAttribute) != 0 ? 0 : image.image_base;
    uint32_t name_rva = 0;
    if (!toRva(name_field, dll->origin, "DLL name", &name_rva, error)) {
        return PeStep::damaged;
    }
    if (name_table_field == 0) {
        fail(error, "the delay-loaded DLL named at RVA 0x%x has no import name table", name_rva);
        return PeStep::damaged;
    }
    if (!toRva(name_table_field, dll->origin, "import name table", &dll->name_table_rva, error)) {
        return PeStep::damaged;
    }
    if (!findName(image, name_rva, "the delay-import directory's DLL name", &dll->name, error)) {
        return PeStep::damaged;
    }
    return PeStep::item;
}

PeStep peDelayImportedFunction(const PeImage& image, const PeDelayImportedDll& dll, uint32_t index,
                               PeImportedFunction* function, PeError* error) {
    // The origin is handed on with the table, so the entries of an old-form table are read against
    // the same base as the descriptor.
    const pe_reading::LookupTable table = {dll.name_table_rva, dll.name.rva, dll.origin,
                                           "delay-imported", "a delay-imported function's"};
    return pe_reading::readLookupEntry(image, table, index, function, error);
}
