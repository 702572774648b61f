// Writes the fuzz target's seeds into the folder given: the small valid image, its delay-import
// descriptor's old form, and each damaged copy of it that the PE reader's tests use.
#include <cstdio>
#include <string>

#include "pe_builder.h"

namespace {

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder + "/minimal.dll", pe_builder::minimalImage());
    ok = write(folder + "/old_form_delay.dll", pe_builder::oldFormDelayImage()) && ok;
    for (const pe_builder::DamagedImage& image : pe_builder::damagedImages()) {
        ok = write(folder + "/" + image.name + ".dll", image.bytes) && ok;
    }
    // Names of any length, and the hostile DLL of thousands of descriptors naming one DLL.
    // Named lists rather than temporaries: GCC 12 at -O2 takes those for uninitialised.
    const std::string long_name = "?" + std::string(999, 'x');
    const std::vector<pe_builder::Import> long_imports = {{"long_import.dll", {long_name}}};
    const std::vector<pe_builder::Export> long_exports = {{long_name, ""},
                                                          {"Forwarded", "absent_target.Func"}};
    ok = write(folder + "/long_names.dll",
               pe_builder::buildDll("long.dll", long_imports, long_exports)) &&
         ok;
    const std::vector<std::string> sleep_only = {"Sleep"};
    ok = write(folder + "/many_descriptors.dll",
               pe_builder::manyDescriptorDll(4094, "kernel32.dll", sleep_only,
                                             "absent_helper.dll")) &&
         ok;
    return ok ? 0 : 1;
}
