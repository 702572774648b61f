// What a successful load brought in, through the fake loader: the library's version line, the
// modules taken from elsewhere, and delay-loaded DLLs found or not. The library is the PE
// builder's image, which delay-loads codec.dll (codec_open, ordinal 5).
#include "diagnosis/what_loaded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture_output.h"
#include "fake_loader.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;

// Holds the four folders of one case. library() is the library's path in the program folder: the
// path the test passes to tellWhatLoaded and the one the expected lines name.
struct Folders {
    std::string program, system, path, elsewhere;
    std::string library() const {
        return (fs::path(program) / "ThermalSDK.dll").string();
    }
};

// Creates the folder and its parents first, so a row can put a file in a folder the test has not
// made, such as the PATH folder.
void writeFile(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(fs::path(folder) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// lay_out runs once the fake loader is reset and its folders are set. lines is the whole expected
// standard error, one newline after each line, so an empty vector means nothing may be said.
struct Row {
    const char* name;
    std::function<void(const Folders&)> lay_out;
    std::function<std::vector<std::string>(const Folders&)> lines;  // all of standard error
};

const std::string kMisbehave =
    ": a copy of another program or another version may make the library misbehave";

// Lists the folders as program, PATH and system, the order g_fake_folders gives them. The sdk
// entry, whose folder is empty, appears nowhere in the line.
std::string delayLine(const Folders& f) {
    return f.library() + " delay-loads codec.dll, which is not found in " + f.program + "; " +
           f.path + "; " + f.system +
           ": the first call of one of its functions (codec_open, the function with ordinal 5) "
           "will fail with exception 0xC06D007E, perhaps inside Start; put codec.dll beside "
           "ThermalSDK.dll";
}

const Row kRows[] = {
    {"delay_loaded_dll_nowhere", [](const Folders&) {},
     [](const Folders& f) { return std::vector<std::string>{delayLine(f)}; }},
    {"delay_loaded_dll_on_path",
     [](const Folders& f) {
         // A two-byte file with the 'MZ' start, found in the PATH folder, is enough to silence the
         // delay-load line.
         writeFile(f.path, "codec.dll", {'M', 'Z'});
     },
     [](const Folders&) { return std::vector<std::string>{}; }},
    {"delay_loaded_dll_built_into_the_system",
     [](const Folders&) { g_fake_builtin_dlls.push_back("CODEC.DLL"); },
     [](const Folders&) { return std::vector<std::string>{}; }},
    {"version_of_the_library",
     [](const Folders& f) {
         // Marks codec.dll as built in, so the version line is left as the only line. The row
         // above writes the name in capitals and also gets no line.
         g_fake_builtin_dlls.push_back("codec.dll");
         // The record holds the path, file version and product; the expected line quotes the
         // product.
         g_fake_versions.push_back({f.library(), "2.7.1.40", "Thermal SDK (x64)"});
     },
     [](const Folders& f) {
         return std::vector<std::string>{f.library() +
                                         ": file version 2.7.1.40, product \"Thermal SDK (x64)\""};
     }},
    // Beside the library, in the system's folders, or there before the load: not told.
    {"helpers_from_elsewhere_only",
     [](const Folders& f) {
         g_fake_builtin_dlls.push_back("codec.dll");
         g_fake_modules.push_back(f.system + "/kernel32.dll");
         // Noting again here counts kernel32.dll as there before the load. Only the modules added
         // after it count as brought in.
         noteModulesBeforeLoad();
         g_fake_modules.push_back(f.library());
         g_fake_modules.push_back(f.program + "/vendor_core.dll");
         g_fake_modules.push_back(f.path + "/imaging.dll");
         g_fake_modules.push_back(f.system + "/user32.dll");
         g_fake_modules.push_back(f.elsewhere + "/injected.dll");
         // Only imaging.dll gets a version record, so injected.dll is told with "(no file
         // version)". Each module told gives two lines.
         g_fake_versions.push_back({f.path + "/imaging.dll", "1.0.0.3", ""});
     },
     [](const Folders& f) {
         return std::vector<std::string>{
             f.path +
                 "/imaging.dll was loaded from the PATH folder, outside the library's folder "
                 "and the system's (file version 1.0.0.3)" +
                 kMisbehave,
             "put the SDK's own imaging.dll beside ThermalSDK.dll",
             f.elsewhere +
                 "/injected.dll was loaded from a folder, outside the library's folder "
                 "and the system's (no file version)" +
                 kMisbehave,
             "put the SDK's own injected.dll beside ThermalSDK.dll"};
     }},
    // Another copy of the library in a folder searched later: named, with the copy loaded.
    {"copy_on_path_not_loaded",
     [](const Folders& f) {
         g_fake_builtin_dlls.push_back("codec.dll");
         // The second copy sits in the PATH folder, which comes after the program folder. The
         // expected line names it as not loaded.
         writeFile(f.path, "ThermalSDK.dll", pe_builder::minimalImage());
     },
     [](const Folders& f) {
         return std::vector<std::string>{
             "another copy, " + (fs::path(f.path) / "ThermalSDK.dll").string() +
                 " (in the PATH folder), was not loaded: the copy loaded, " + f.library() +
                 " (in the harness's folder), comes first in the search",
             "to run another copy, move the loaded one out of the search (or start a harness "
             "beside the copy you want): the first copy found is the one loaded"};
     }},
    // A helper from a folder below the library's (an SDK's bin\deps on PATH) is the SDK's own.
    {"helper_from_a_folder_below_the_library",
     [](const Folders& f) {
         g_fake_builtin_dlls.push_back("codec.dll");
         // Adds the deps folder below the library's folder as a PATH folder. vendor_core.dll from
         // there then counts as the SDK's own and gives no line.
         g_fake_folders.push_back({LibraryFolderKind::path, f.program + "/deps"});
         g_fake_modules.push_back(f.library());
         g_fake_modules.push_back(f.program + "/deps/vendor_core.dll");
     },
     [](const Folders&) { return std::vector<std::string>{}; }},
};

class WhatLoadedTest : public ::testing::TestWithParam<Row> {};

TEST_P(WhatLoadedTest, TellsWhatLoaded) {
    const Row& row = GetParam();
    // Each row gets its own folder under the temporary directory, named after the row.
    const fs::path root =
        fs::temp_directory_path() / ("thermal_what_loaded_" + std::string(row.name));
    // Clears anything an earlier run left, so files from it cannot change what is found.
    fs::remove_all(root);
    const Folders folders{(root / "program").string(), (root / "system").string(),
                          (root / "path").string(), (root / "elsewhere").string()};
    writeFile(folders.program, "ThermalSDK.dll", pe_builder::minimalImage());
    fs::create_directories(folders.system);
    // Reset before the globals are filled, so entries that earlier rows pushed do not carry over.
    resetFakeLoader();
    g_fake_folders = {{LibraryFolderKind::program, folders.program},
                      {LibraryFolderKind::sdk, ""},
                      {LibraryFolderKind::path, folders.path},
                      {LibraryFolderKind::system, folders.system}};
    g_fake_system_library_folders = {folders.system};
    // Notes the modules before the row's lay_out runs. Rows that add modules before the load note
    // them again themselves.
    noteModulesBeforeLoad();
    row.lay_out(folders);
    // Captures descriptor 2, so every line written to standard error during the call is in text.
    beginCapture(2);
    tellWhatLoaded(folders.library().c_str(), "ThermalSDK.dll", "");
    const std::string text = endCapture();
    std::string expected;
    for (const std::string& line : row.lines(folders))
        expected += line + "\n";
    // Compares the whole text, so an extra or reordered line fails as surely as a missing one.
    EXPECT_EQ(text, expected);
    // Uses the error_code overload, so a failed cleanup is ignored instead of throwing at the end
    // of a passing test.
    std::error_code error;
    fs::remove_all(root, error);
}

// Names each instance after Row::name, so a failure shows the case's own name.
INSTANTIATE_TEST_SUITE_P(Rows, WhatLoadedTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
