// The bitmap header and the all-or-nothing file write.
#include "results/snapshot_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"

#ifdef _WIN32
#include <direct.h>
#define makeDirectory(path) _mkdir(path)
#define removeDirectory(path) _rmdir(path)
#else
#include <sys/stat.h>
#include <unistd.h>
#define makeDirectory(path) mkdir(path, 0700)
#define removeDirectory(path) rmdir(path)
#endif

namespace {

// Checked by hand against the BMP format: "BM", 57,654 bytes, pixels at 54, a 40-byte info
// header, 160 x 120 (bottom-up), 1 plane, 24 bits, no compression, everything else zero.
const uint8_t kExpectedHeader[54] = {
    0x42, 0x4D, 0x36, 0xE1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Temporary files left in the current folder, but for those in `planted`.
std::vector<std::string> temporaryFiles(const std::vector<std::string>& planted = {}) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 8 && file.compare(file.size() - 8, 8, ".partial") == 0 &&
            std::find(planted.begin(), planted.end(), file) == planted.end()) {
            left.push_back(file);
        }
    }
    return left;
}

// The temporary name of `file_name` that this process tries first, second ...
std::string temporaryName(const char* file_name, int attempt,
                          unsigned long process_id = platformProcessId()) {
    char name[256];
    EXPECT_TRUE(buildTemporaryName(name, sizeof name, file_name, process_id, attempt));
    return name;
}

TEST(BmpHeader, MatchesHandCheckedBytes) {
    uint8_t header[kBmpHeaderBytes];
    std::memset(header, 0xAA, sizeof header);
    buildBmpHeader(header);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 54),
              std::vector<uint8_t>(kExpectedHeader, kExpectedHeader + 54));
}

TEST(WriteFileWhole, WritesBothPartsAndLeavesNoTemporary) {
    const std::string name = "write_file_whole_test.bin";
    std::remove(name.c_str());
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    ASSERT_TRUE(writeFileWhole(name.c_str(), first, 3, second, 2));
    EXPECT_EQ(readFile(name), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>());

    // Replaces an earlier file whole.
    ASSERT_TRUE(writeFileWhole(name.c_str(), second, 2, nullptr, 0));
    EXPECT_EQ(readFile(name), (std::vector<uint8_t>{4, 5}));
    std::remove(name.c_str());
}

TEST(WriteFileWhole, DirectoryInTheWayFailsAndCleansUp) {
    const std::string name = "write_file_whole_dir.bin";
    makeDirectory(name.c_str());
    const uint8_t bytes[] = {1};
    EXPECT_FALSE(writeFileWhole(name.c_str(), bytes, 1, nullptr, 0));
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>());
    EXPECT_EQ(removeDirectory(name.c_str()), 0) << "the directory must still be there";
}

TEST(WriteFileWhole, TakenTemporaryNamesAreNeitherUsedNorFollowed) {
    // A stale temporary file of a crashed run that had this process's id, and (where links are
    // made freely) a link to a file of the user's under the next name: both stay as they are.
    const std::string name = "write_file_whole_taken.bin";
    std::vector<std::string> planted = {temporaryName(name.c_str(), 0)};
    writeFile(planted[0], "stale");
#ifndef _WIN32
    writeFile("write_file_whole_victim.txt", "the user's");
    planted.push_back(temporaryName(name.c_str(), 1));
    std::filesystem::create_symlink("write_file_whole_victim.txt", planted[1]);
#endif
    const uint8_t bytes[] = {9, 8, 7};
    ASSERT_TRUE(writeFileWhole(name.c_str(), bytes, 3, nullptr, 0));
    EXPECT_EQ(readFile(name), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(temporaryFiles(planted), std::vector<std::string>());
    EXPECT_EQ(readFile(planted[0]), (std::vector<uint8_t>{'s', 't', 'a', 'l', 'e'}));
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_symlink(planted[1]));
    EXPECT_EQ(readFile("write_file_whole_victim.txt"),
              (std::vector<uint8_t>{'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'}));
    std::remove("write_file_whole_victim.txt");
#endif
    for (const std::string& file : planted) {
        std::remove(file.c_str());
    }
    std::remove(name.c_str());
}

TEST(WriteFileWhole, TemporaryNameNoLongerThanTheFinalNames) {
    // The longest process id (Windows' are 32 bits, Linux's fewer) and the last attempt: a path
    // that fits for either file fits for its temporary file too.
    for (const char* file_name : {kBitmapFileName, kRawFileName}) {
        EXPECT_LE(temporaryName(file_name, kTemporaryNameTries - 1, 0xffffffffUL).size(),
                  std::strlen(file_name))
            << file_name;
    }
}

TEST(WriteFileWhole, TemporaryNameInTheTargetsFolder) {
    // The rename that ends a write stays within one folder, whichever separator names it: the
    // name is the folder's, then the one a file of the current folder would get.
    const char* const kFolders[] = {"out/", "out\\", "a\\b/", "a/b\\", "a.b/"};
    const std::string own = temporaryName("official_render.bmp", 7, 0x1a2bUL);
    EXPECT_EQ(own.find_first_of("/\\"), std::string::npos) << own;
    for (const std::string folder : kFolders) {
        EXPECT_EQ(temporaryName((folder + "official_render.bmp").c_str(), 7, 0x1a2bUL),
                  folder + own);
    }
}

TEST(WriteFileWhole, TemporaryNameTooLongForItsBufferFails) {
    char name[8];
    EXPECT_FALSE(buildTemporaryName(name, sizeof name, "official_render.bmp", 0x1a2bUL, 0));
}

TEST(WriteFileWhole, MissingFolderFails) {
    const uint8_t bytes[] = {1};
    EXPECT_FALSE(writeFileWhole("no_such_folder_here/file.bin", bytes, 1, nullptr, 0));
}

}  // namespace
