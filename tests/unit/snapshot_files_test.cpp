// The bitmap header and the all-or-nothing file write.
#include "results/snapshot_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

bool fileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        std::fclose(file);
    }
    return file != nullptr;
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
    EXPECT_FALSE(fileExists(name + ".partial"));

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
    EXPECT_FALSE(fileExists(name + ".partial"));
    EXPECT_EQ(removeDirectory(name.c_str()), 0) << "the directory must still be there";
}

TEST(WriteFileWhole, MissingFolderFails) {
    const uint8_t bytes[] = {1};
    EXPECT_FALSE(writeFileWhole("no_such_folder_here/file.bin", bytes, 1, nullptr, 0));
}

}  // namespace
