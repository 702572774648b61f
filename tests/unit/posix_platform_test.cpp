// The POSIX backend's own choices: the library's file name and the Windows error codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

struct NameCase {
    const char* windows_name;
    const char* expected;
};

class LibraryFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LibraryFileNameTest, MapsToSharedObjectName) {
    char out[64];
    ASSERT_TRUE(platformLibraryFileName(GetParam().windows_name, out, sizeof out));
    EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryFileNameTest,
                         ::testing::Values(NameCase{"ThermalSDK.dll", "libThermalSDK.so"},
                                           NameCase{"ThermalSDK.DLL", "libThermalSDK.so"},
                                           NameCase{"ThermalSDK", "libThermalSDK.so"},
                                           NameCase{".dll", "lib.so"},
                                           NameCase{"a.dll.dll", "liba.dll.so"}));

TEST(LibraryFileName, TooSmallBufferFails) {
    // "libThermalSDK.so" is 16 characters: it needs 17 bytes with its terminator.
    char out[17];
    EXPECT_FALSE(platformLibraryFileName("ThermalSDK.dll", out, 16));
    EXPECT_TRUE(platformLibraryFileName("ThermalSDK.dll", out, sizeof out));
    EXPECT_STREQ(out, "libThermalSDK.so");
}

TEST(LoadLibrary, MissingLibraryIs126) {
    uint32_t error_code = 0;
    EXPECT_EQ(platformLoadLibrary("NoSuchLibraryAnywhere.dll", &error_code), nullptr);
    EXPECT_EQ(error_code, 126u);
}

TEST(LoadLibrary, FileThatIsNoLibraryIs193) {
    // A text file under the library's name in the folder set as library directory.
    std::FILE* file = std::fopen("libNotALibrary.so", "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a shared object\n", file);
    std::fclose(file);
    platformSetLibraryDirectory(".");
    uint32_t error_code = 0;
    EXPECT_EQ(platformLoadLibrary("NotALibrary.dll", &error_code), nullptr);
    EXPECT_EQ(error_code, 193u);
    std::remove("libNotALibrary.so");
}

}  // namespace
