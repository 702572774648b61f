// libFuzzer target: the PE reader on any bytes at all. Reads everything the load diagnosis reads
// (headers, each imported DLL and function, each function looked up in the image's own exports,
// each exported name as the decorated names are searched for, a piece of each, each delay-loaded
// DLL and its functions with their names);
// AddressSanitizer and UndefinedBehaviorSanitizer catch any read past the input or undefined
// arithmetic, the fuzzer's timeout any loop without end, and the input's reader any request past
// its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pe/pe_delay_imports.h"
#include "pe/pe_image.h"

namespace {

constexpr int kMaxLookups = 4096;  // as the diagnosis bounds its own work

// The first and last bytes of `name`, as the report writes a name piece by piece.
void readNameEnds(const PeImage& image, const PeName& name, PeError* error) {
    char piece[16];
    const uint32_t size = name.length < sizeof piece ? name.length : sizeof piece;
    peNamePiece(image, name, 0, piece, size, error);
    peNamePiece(image, name, name.length - size, piece, size, error);
}

// Each delay-loaded DLL and its functions, with as many functions in all as the imports get.
void readDelayImports(const PeImage& image) {
    PeError error;
    int functions_read = 0;
    PeDelayImportedDll dll;
    for (uint32_t d = 0; peDelayImportedDll(image, d, &dll, &error) == PeStep::item; ++d) {
        readNameEnds(image, dll.name, &error);
        PeImportedFunction function;
        for (uint32_t f = 0;
             peDelayImportedFunction(image, dll, f, &function, &error) == PeStep::item; ++f) {
            if (++functions_read > kMaxLookups) {
                return;
            }
            if (!function.by_ordinal) {
                readNameEnds(image, function.name, &error);
            }
        }
    }
}

struct Input {
    const uint8_t* data;
    size_t size;
};

bool readInput(void* context, uint64_t offset, void* out, size_t size) {
    const Input* input = static_cast<const Input*>(context);
    if (offset > input->size || size > input->size - offset) {
        std::abort();  // the reader must check before it asks
    }
    if (size > 0) {
        std::memcpy(out, input->data + offset, size);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    PeImage image;
    PeError error;
    if (!peOpen(PeSource{readInput, &input, size}, &image, &error)) {
        return 0;
    }
    peMachineName(image.machine);
    readDelayImports(image);
    PeName name;
    for (uint32_t n = 0; peExportedName(image, n, &name, &error) == PeStep::item; ++n) {
        char piece[16];
        const uint32_t size = name.length < sizeof piece ? name.length : sizeof piece;
        peNamePiece(image, name, 0, piece, size, &error);
    }
    int lookups = 0;
    PeImportedDll dll;
    for (uint32_t d = 0; peImportedDll(image, d, &dll, &error) == PeStep::item; ++d) {
        PeImportedFunction function;
        for (uint32_t f = 0; peImportedFunction(image, dll, f, &function, &error) == PeStep::item;
             ++f) {
            if (++lookups > kMaxLookups) {
                return 0;
            }
            PeName forwarder;
            uint32_t names_compared = 0;
            if (peFindExport(image, image, function, &forwarder, &names_compared, &error) ==
                PeExportLookup::forwarded) {
                char piece[16];
                const uint32_t size = forwarder.length < sizeof piece ? forwarder.length : 16;
                peNamePiece(image, forwarder, forwarder.length - size, piece, size, &error);
            }
        }
    }
    return 0;
}
