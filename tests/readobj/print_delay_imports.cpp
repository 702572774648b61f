// Prints what the harness's PE reader reads of a file's delay-import directory, one fact a line,
// for delay_imports_readobj.py to compare with llvm-readobj:
//   not-opened <why>          the file is no PE image the reader opens
//   other-damage <why>        its import or export directory is damaged (the lines go on)
//   dll <name> [old-form]     a delay-loaded DLL (old-form: its descriptor holds addresses)
//   function <name> <hint>    a function delay-imported by name
//   ordinal <n>               a function delay-imported by ordinal
//   damaged <why>             the directory is damaged here; nothing follows
#include <cstdio>
#include <fstream>
#include <string>

#include "pe/pe_delay_imports.h"
#include "pe/pe_image.h"

namespace {

bool readFile(void* context, uint64_t offset, void* out, size_t size) {
    std::ifstream& file = *static_cast<std::ifstream*>(context);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

std::string nameText(const PeImage& image, const PeName& name) {
    std::string text(name.length, '\0');
    PeError error;
    if (name.length > 0 && !peNamePiece(image, name, 0, &text[0], name.length, &error)) {
        return std::string("<") + error.text + ">";
    }
    return text;
}

void printDelayImports(const PeImage& image) {
    PeError error;
    for (uint32_t d = 0;; ++d) {
        PeDelayImportedDll dll;
        PeStep step = peDelayImportedDll(image, d, &dll, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            std::printf("damaged %s\n", error.text);
            return;
        }
        std::printf("dll %s%s\n", nameText(image, dll.name).c_str(),
                    dll.origin != 0 ? " old-form" : "");
        for (uint32_t f = 0;; ++f) {
            PeImportedFunction function;
            step = peDelayImportedFunction(image, dll, f, &function, &error);
            if (step == PeStep::end) {
                break;
            }
            if (step == PeStep::damaged) {
                std::printf("damaged %s\n", error.text);
                return;
            }
            if (function.by_ordinal) {
                std::printf("ordinal %u\n", function.ordinal);
            } else {
                std::printf("function %s %u\n", nameText(image, function.name).c_str(),
                            function.hint);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 2;
    }
    const uint64_t size = static_cast<uint64_t>(file.tellg());
    PeImage image;
    PeError error;
    if (!peOpen(PeSource{readFile, &file, size}, &image, &error)) {
        std::printf("not-opened %s\n", error.text);
    } else {
        if (image.import_state == PeDirectoryState::damaged) {
            std::printf("other-damage %s\n", image.import_error.text);
        }
        if (image.export_state == PeDirectoryState::damaged) {
            std::printf("other-damage %s\n", image.export_error.text);
        }
        printDelayImports(image);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
