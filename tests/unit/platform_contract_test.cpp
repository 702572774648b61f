// What every backend promises: Windows' error codes for a library that is missing and for a file
// that is no library, found by its bare name in the library directory, whatever that directory
// is called; files read by a relative name from the start folder.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame_store_holder.h"
#include "platform/files.h"
#include "platform/library_loader.h"
#include "platform/locks.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// The file a backend looks for when asked for `windows_name`: the name itself on Windows;
// "lib<name without .dll, any case>.so" elsewhere.
std::string platformFileName(const std::string& windows_name) {
#ifdef _WIN32
    return windows_name;
#else
    std::string stem = windows_name;
    if (stem.size() >= 4) {
        std::string suffix = stem.substr(stem.size() - 4);
        for (char& c : suffix) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (suffix == ".dll") {
            stem.resize(stem.size() - 4);
        }
    }
    return "lib" + stem + ".so";
#endif
}

struct LoadCase {
    const char* name;
    const char* folder;        // made in the current directory, set as the library directory
    const char* file_on_disk;  // the Windows name of a text file put there; null for none
    const char* asked_for;
    uint32_t expected_code;
};

class LoadLibraryTest : public ::testing::TestWithParam<LoadCase> {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(fs::u8path(GetParam().folder), ignored);
    }
};

TEST_P(LoadLibraryTest, FailsWithWindowsCode) {
    const LoadCase& test_case = GetParam();
    const fs::path folder = fs::absolute(fs::u8path(test_case.folder));
    fs::create_directories(folder);
    if (test_case.file_on_disk != nullptr) {
        std::ofstream(folder / platformFileName(test_case.file_on_disk), std::ios::binary)
            << "not a library\n";
    }
    platformSetLibraryDirectory(folder.u8string().c_str());
    uint32_t error_code = 0;
    char reason[1024] = "";
    EXPECT_EQ(platformLoadLibrary(test_case.asked_for, &error_code, reason, sizeof reason),
              nullptr);
    EXPECT_EQ(error_code, test_case.expected_code) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadLibraryTest,
    ::testing::Values(
        LoadCase{"missing", "loader_missing", nullptr, "NoSuchLibraryAnywhere.dll", 126},
        LoadCase{"no_library", "loader_no_library", "NotALibrary.dll", "NotALibrary.dll", 193},
        LoadCase{"no_library_other_case", "loader_other_case", "NotALibrary.dll", "NotALibrary.DLL",
                 193},
        // The loader's own words for a missing file stand in the folder's name.
        LoadCase{"no_library_in_a_folder_named_like_an_error", "No such file or directory",
                 "NotALibrary.dll", "NotALibrary.dll", 193},
        LoadCase{"missing_from_a_folder_named_like_an_error", "invalid ELF header", nullptr,
                 "NoSuchLibraryAnywhere.dll", 126}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A library may change the current directory: a relative name still means the start folder, on
// every backend.
TEST(OpenFileForReading, RelativeNameIsReadFromTheStartFolder) {
    const fs::path start = fs::current_path();
    std::ofstream("start_folder_file.bin", std::ios::binary) << "12345";
    platformPrepareProcess();
    fs::create_directories("elsewhere");
    fs::current_path("elsewhere");
    uint64_t size = 0;
    const PlatformFile file = platformOpenFileForReading("start_folder_file.bin", &size);
    fs::current_path(start);
    fs::remove("elsewhere");
    fs::remove("start_folder_file.bin");
    ASSERT_NE(file, kNoPlatformFile);
    EXPECT_EQ(size, 5u);
    char first = 0;
    EXPECT_TRUE(platformReadFileAt(file, 1, &first, 1));
    EXPECT_EQ(first, '2');
    EXPECT_TRUE(platformCloseFile(file, nullptr, 0));
}

// The harness's own threads never wait for good for the frame store: held by another thread,
// it is given up after the limit (never before); free, it is taken at once.
TEST(FrameStoreLock, HeldElsewhereIsGivenUpAfterTheLimit) {
    constexpr uint32_t kLimitMs = 200;
    holdFrameStoreElsewhere();
    const auto began = std::chrono::steady_clock::now();
    const bool taken = platformLockFrameStoreWithin(kLimitMs);
    const auto waited = std::chrono::steady_clock::now() - began;
    releaseFrameStore();
    EXPECT_FALSE(taken);
    EXPECT_GE(waited, std::chrono::milliseconds(kLimitMs));

    ASSERT_TRUE(platformLockFrameStoreWithin(kLimitMs));
    platformUnlockFrameStore();
}

// What a process that ends in the middle of a save removes: the file being written, and only
// while it is unfinished.
struct UnfinishedCase {
    const char* name;
    bool closed;
    bool moved_into_place;
    bool removed_by_the_writer;
    bool expect_temporary_left;
    bool expect_final;
};

const UnfinishedCase kUnfinishedCases[] = {
    {"being_written", false, false, false, false, false},
    {"written_and_closed", true, false, false, false, false},
    {"moved_into_place", true, true, false, false, true},
    {"removed_by_its_writer", true, false, true, false, false},
};

class UnfinishedFile : public testing::TestWithParam<UnfinishedCase> {};

TEST_P(UnfinishedFile, IsRemovedOnlyWhileUnfinished) {
    const UnfinishedCase& test = GetParam();
    const char temporary[] = "unfinished_test.0.partial";
    const char final_name[] = "unfinished_test.bin";
    std::remove(temporary);
    std::remove(final_name);
    platformPrepareProcess();
    bool name_taken = false;
    char reason[256] = "";
    const PlatformFile file = platformCreateNewFile(temporary, &name_taken, reason, sizeof reason);
    ASSERT_NE(file, kNoPlatformFile) << reason;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(platformWriteFile(file, bytes, sizeof bytes, reason, sizeof reason)) << reason;
    // Put into place while still open, as the snapshot does: a file without a name (Linux's
    // O_TMPFILE) is linked through its descriptor.
    if (test.moved_into_place) {
        EXPECT_TRUE(platformPlaceNewFile(file, temporary, final_name, reason, sizeof reason))
            << reason;
    }
    if (test.closed) {
        EXPECT_TRUE(platformCloseFile(file, reason, sizeof reason)) << reason;
    }
    if (test.removed_by_the_writer) {
        platformRemoveFile(temporary);
    }
    platformRemoveUnfinishedFile();
    if (!test.closed) {
        EXPECT_TRUE(platformCloseFile(file, reason, sizeof reason)) << reason;
    }
    EXPECT_EQ(fs::exists(temporary), test.expect_temporary_left);
    EXPECT_EQ(fs::exists(final_name), test.expect_final);
    std::remove(temporary);
    std::remove(final_name);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfinishedFile, testing::ValuesIn(kUnfinishedCases),
                         [](const testing::TestParamInfo<UnfinishedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
