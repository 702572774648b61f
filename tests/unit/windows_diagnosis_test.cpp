// The load diagnosis with Windows' own loader answering where each DLL is (under Wine here), on
// a DLL the library needs that lacks a function. Wine's loader, unlike Windows', loads such a
// library with a stub in the missing function's place, so under Wine no load fails with 127
// and no end-to-end case can show it: the diagnosis is run here as after that failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "capture_output.h"
#include "diagnosis/load_diagnosis.h"
#include "platform/library_loader.h"

namespace {

std::string g_folder;

std::string fixture(const char* relative_path) {
    std::string path = std::string(THERMAL_LIBRARY_FIXTURES_DIR) + "/" + relative_path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// Windows' loader names files in the letter case it likes: lines are compared without it.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs `action` with standard error captured; returns what it wrote.
template <typename Action>
std::string standardErrorOf(Action action) {
    beginCapture(2);
    action();
    return endCapture();
}

class LoadDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!THERMAL_PE_FIXTURES_BUILT) {
            GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
        }
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        g_folder = std::string(temp) + "thermal_diagnosis_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(g_folder.c_str(), nullptr);
    }
    void TearDown() override {
        for (const char* name : {"FixtureSDK.dll", "vendor_core.dll", "camera_io.dll"}) {
            DeleteFileA((g_folder + "\\" + name).c_str());
        }
        RemoveDirectoryA(g_folder.c_str());
    }
    void place(const char* fixture_path, const char* name) {
        ASSERT_TRUE(
            CopyFileA(fixture(fixture_path).c_str(), (g_folder + "\\" + name).c_str(), FALSE))
            << fixture(fixture_path);
    }
};

TEST_F(LoadDiagnosisTest, NamesTheFunctionANeededDllLacksAndWhoImportsIt) {
    // Under a name of its own: a ThermalSDK.dll beside the test program would be found first.
    place("x64/ThermalSDK.dll", "FixtureSDK.dll");
    place("old_core/vendor_core.dll", "vendor_core.dll");
    place("x64/camera_io.dll", "camera_io.dll");
    platformSetLibraryDirectory(g_folder.c_str());
    const std::string said = standardErrorOf(
        [] { diagnoseLoadFailure("FixtureSDK.dll", g_folder.c_str(), ERROR_PROC_NOT_FOUND); });
    EXPECT_NE(
        lower(said).find(lower("\nfound FixtureSDK.dll at " + g_folder + "\\FixtureSDK.dll\n")),
        std::string::npos)
        << said;
    // The helper by its path: an older one elsewhere on the search path would show as such.
    EXPECT_NE(lower(said).find(lower("\n" + g_folder +
                                     "\\vendor_core.dll lacks the function vendor_init, which "
                                     "FixtureSDK.dll imports\n")),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("folders searched"), std::string::npos) << said;
    EXPECT_EQ(said.find(": not found in"), std::string::npos) << said;
    EXPECT_EQ(said.find("lacks the function camera_open"), std::string::npos) << said;
}

TEST_F(LoadDiagnosisTest, NamesTheMachineOfANeededDll) {
    // Windows' own loader refuses a 32-bit DLL: the file is then found in the folders searched.
    place("x64/ThermalSDK.dll", "FixtureSDK.dll");
    place("x86/ThermalSDK.dll", "vendor_core.dll");
    place("x64/camera_io.dll", "camera_io.dll");
    platformSetLibraryDirectory(g_folder.c_str());
    const std::string said = standardErrorOf(
        [] { diagnoseLoadFailure("FixtureSDK.dll", g_folder.c_str(), ERROR_BAD_EXE_FORMAT); });
    EXPECT_NE(lower(said).find(lower("\nFixtureSDK.dll needs " + g_folder +
                                     "\\vendor_core.dll, which is a 32-bit x86 DLL; the harness "
                                     "is 64-bit x64\n")),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("camera_io"), std::string::npos) << said;
}

TEST_F(LoadDiagnosisTest, SaysWhenItFindsNothingMissing) {
    place("x64/camera_io.dll", "camera_io.dll");
    platformSetLibraryDirectory(g_folder.c_str());
    const std::string said = standardErrorOf(
        [] { diagnoseLoadFailure("camera_io.dll", g_folder.c_str(), ERROR_DLL_INIT_FAILED); });
    // The system's own words first (FormatMessageW, in UTF-8), then the harness's.
    EXPECT_EQ(said.find("load error 1114: "), 0u) << said;
    EXPECT_NE(said.find("\nload error 1114: the DLL's initialisation routine (DllMain) failed"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\nfound no DLL or function missing for camera_io.dll: the cause is the "
                        "one load error 1114 names\n"),
              std::string::npos)
        << said;
}

}  // namespace
