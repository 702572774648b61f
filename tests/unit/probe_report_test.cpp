// The probe's dump of the result block.
#include "results/probe_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Thirty-two zero bytes, the most the dump ever shows, so every case that leaves bytes 0 to 31
// alone expects this same first line.
const char kZeroDump[] =
    "center temp result bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 \n";

struct ProbeCase {
    const char* name;
    // Offsets run past the 64-byte block, up to kProbeAreaBytes - 1, so the overrun warning can be
    // exercised.
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value written by the "library"
    std::string expected;
};

// The overrun count runs to the end of the last nonzero byte past 64. A byte at 255 gives 256 - 64
// = 192, though only two bytes were written. The byte at kProbeAreaBytes - 1 gives 4032, so
// kProbeAreaBytes is 4096.
const ProbeCase kProbeCases[] = {
    {"nothing_written", {}, std::string(kZeroDump) + "  raw=0.0000 arm=0.0000 (guessed layout)\n"},
    {"raw_37",
     {{13, 0x80}, {14, 0x42}, {15, 0x40}},
     "center temp result bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 80 42 40 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 \n"
     "  raw=37.0000 arm=0.0000 (guessed layout)\n"},
    {"arm_negative_and_hex_lower_case",
     {{0, 0xab}, {31, 0xcd}, {22, 0xf0}, {23, 0xbf}},  // -1.0
     "center temp result bytes: ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 f0 bf 00 00 00 00 00 00 00 cd \n"
     "  raw=0.0000 arm=-1.0000 (guessed layout)\n"},
    {"bytes_32_to_63_never_shown",
     {{32, 0xff}, {40, 0xff}, {63, 0xff}},
     std::string(kZeroDump) + "  raw=0.0000 arm=0.0000 (guessed layout)\n"},
    {"one_byte_past_block_reported",
     {{64, 0x01}},
     std::string(kZeroDump) + "  raw=0.0000 arm=0.0000 (guessed layout)\n" +
         "  warning: ReadTemperatureAtPoint wrote 1 bytes past its 64-byte result block\n"},
    {"overrun_to_256_reported",
     {{100, 0xee}, {255, 0xee}},
     std::string(kZeroDump) + "  raw=0.0000 arm=0.0000 (guessed layout)\n" +
         "  warning: ReadTemperatureAtPoint wrote 192 bytes past its 64-byte result block\n"},
    {"overrun_to_end_of_area_reported",
     {{kProbeAreaBytes - 1, 0x01}},
     std::string(kZeroDump) + "  raw=0.0000 arm=0.0000 (guessed layout)\n" +
         "  warning: ReadTemperatureAtPoint wrote 4032 bytes past its 64-byte result block\n"},
};

class ProbeReportTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeReportTest, FormatsTheBlock) {
    // The area is zero-filled, which these cases treat as untouched: with no nonzero byte past 64,
    // no warning is expected.
    std::vector<uint8_t> area(kProbeAreaBytes, 0);
    for (const auto& byte : GetParam().bytes) {
        area[byte.first] = byte.second;
    }
    char out[2048];
    size_t length = formatProbeReport(area.data(), out, sizeof out);
    EXPECT_EQ(std::string(out, length), GetParam().expected);
    // The returned length must equal the terminated text's length, so the formatter ends with a
    // NUL and counts nothing after it.
    EXPECT_EQ(std::strlen(out), length);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeReportTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             return std::string(info.param.name);
                         });

// Puts the most negative finite double in both 8-byte slots, at 8 and 16, so each needs over 300
// characters in fixed-point text. The line still ending in the layout note and a newline shows
// nothing is cut within 2048 bytes.
TEST(ProbeReport, HugeValuesAreNotCut) {
    std::vector<uint8_t> area(kProbeAreaBytes, 0);
    const double huge = -1.7976931348623157e308;  // 309 digits before the point
    std::memcpy(area.data() + 8, &huge, 8);
    std::memcpy(area.data() + 16, &huge, 8);
    char out[2048];
    size_t length = formatProbeReport(area.data(), out, sizeof out);
    std::string text(out, length);
    EXPECT_NE(text.find(" (guessed layout)\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ProbeReport, SmallOutputBufferStaysTerminated) {
    std::vector<uint8_t> area(kProbeAreaBytes, 0);
    char out[40];
    // Filled with 'x' so a missing terminator or a write past the reported length would show.
    std::memset(out, 'x', sizeof out);
    size_t length = formatProbeReport(area.data(), out, sizeof out);
    // Cut output keeps room for the NUL: the length stays below 40, and the text is a prefix of
    // the zero dump.
    EXPECT_LT(length, sizeof out);
    EXPECT_EQ(out[length], '\0');
    EXPECT_EQ(std::string(out), std::string(kZeroDump).substr(0, length));
}

}  // namespace
