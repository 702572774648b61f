// Console lines are never cut silently and never split: a line of standard error written in
// pieces arrives whole, whatever its length and whatever another thread prints meanwhile; a
// whole-line print too long for its buffer ends with a visible mark and its line end.
#include "console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "capture_output.h"

namespace {

TEST(Console, LineOfTwoThousandCharactersArrivesWholeInPieces) {
    const std::string folder(2000, 'f');
    beginCapture(2);
    consoleBeginErrorLine();
    consoleWrite("not found in ");
    consoleWrite(folder.c_str());
    consoleWriteFormatted("; %s (error %lu, %d%%)", "next", 126ul, -1);
    consoleEndLine();
    EXPECT_EQ(endCapture(), "not found in " + folder + "; next (error 126, -1%)\n");
}

struct PieceCase {
    const char* name;
    void (*write)();
    std::string expected;
};

const PieceCase kPieceCases[] = {
    {"formatted_as_printf_would",
     [] {
         consoleWriteFormatted("%u|%02x|%5s|%c|%zu|%lld", 4000000000u, 7u, "ab", 'z',
                               static_cast<size_t>(12), -5ll);
         consoleWriteFormatted(" in %.1fs", 1.25);
     },
     "4000000000|07|   ab|z|12|-5 in 1.2s\n"},
    // Only a floating-point number's separator is a decimal point: integers keep their comma.
    {"integers_keep_their_comma", [] { consoleWriteFormatted("%d,%d", 1, 5); }, "1,5\n"},
    // A formatted piece too long is cut with the mark, and the line goes on after it.
    {"overlong_formatted_piece_cut_and_the_line_goes_on",
     [] {
         consoleWriteFormatted("%s", std::string(3000, 'x').c_str());
         consoleWrite(" then more");
     },
     std::string(1023 - 8, 'x') + "...[cut] then more\n"},
};

class PiecesTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PiecesTest, MakeOneLine) {
    beginCapture(2);
    consoleBeginErrorLine();
    GetParam().write();
    consoleEndLine();
    EXPECT_EQ(endCapture(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PiecesTest, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                             return std::string(info.param.name);
                         });

// Long enough for an unlocked print to be written: a correct console never lets it in, however
// long the wait, so a slow machine can only hide the fault, never fail a sound console.
constexpr auto kChanceToCutIn = std::chrono::seconds(1);

TEST(Console, FrameLineFromAnotherThreadNeverFallsInsideALineOfPieces) {
    // Both streams into one file, as on a console.
    beginCapture(2);
    const int saved_stdout = redirectDescriptor(1, 2);
    ASSERT_GE(saved_stdout, 0);

    consoleBeginErrorLine();
    consoleWrite("loaded ");
    std::promise<void> printed;
    std::future<void> frame_line_written = printed.get_future();
    std::thread library_thread([&printed] {
        consolePrint("  IR frame 1: first px RGB=48,0,14\n");
        printed.set_value();
    });
    const bool written_inside =
        frame_line_written.wait_for(kChanceToCutIn) == std::future_status::ready;
    consoleWrite("/opt/sdk/libThermalSDK.so");
    consoleEndLine();
    library_thread.join();

    restoreDescriptor(1, saved_stdout);
    const std::string output = endCapture();
    EXPECT_FALSE(written_inside);
    EXPECT_EQ(output, "loaded /opt/sdk/libThermalSDK.so\n  IR frame 1: first px RGB=48,0,14\n");
}

TEST(Console, OverlongPrintEndsWithAMarkAndItsLineEnd) {
    const std::string text(3000, 'x');
    beginCapture(2);
    consolePrintError("%s\n", text.c_str());
    consolePrintError("next\n");
    const std::string output = endCapture();
    const std::string mark = "...[cut]\n";
    ASSERT_GT(output.size(), mark.size() + 5);
    EXPECT_EQ(output.substr(output.size() - 5), "next\n");
    const std::string first = output.substr(0, output.size() - 5);
    EXPECT_EQ(first.substr(first.size() - mark.size()), mark);
    EXPECT_EQ(first.substr(0, first.size() - mark.size()),
              text.substr(0, first.size() - mark.size()));
}

}  // namespace

namespace {

// Whatever stands between the integer and the fraction digits becomes '.'; nothing else moves.
struct DecimalCase {
    const char* formatted;
    const char* expected;
};

const DecimalCase kDecimalCases[] = {
    {"37,0000", "37.0000"},
    {"-0,9800", "-0.9800"},
    {"1\xd9\xab"
     "2",
     "1.2"},
    {"37.0000", "37.0000"},
    {"nan", "nan"},
    {"-inf", "-inf"},

    {"12", "12"},
    {"1e+05", "1e+05"},
    {"  3,5", "  3.5"},
};

TEST(Console, DecimalSeparatorBecomesAPoint) {
    for (const DecimalCase& c : kDecimalCases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.formatted);
        const size_t length = consoleNormaliseDecimalPoint(text, std::strlen(text));
        EXPECT_EQ(std::string(text, length), c.expected) << c.formatted;
        EXPECT_EQ(std::strlen(text), length) << c.formatted;
    }
}

// A C locale with a decimal comma, when the system has one.
const char* const kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "German", "de_DE"};

TEST(Console, NumbersKeepTheirPointInALocaleWithADecimalComma) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* switched = nullptr;
    for (const char* name : kCommaLocales) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            switched = name;
            break;
        }
    }
    if (switched == nullptr) {
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma here (de_DE.UTF-8, German); the "
                        "end-to-end case library_switches_to_a_decimal_comma covers it";
    }
    char text[64];
    consoleFormatFixed(text, sizeof text, 0.6, 1);
    const std::string seconds = text;
    consoleFormatFixed(text, sizeof text, -37.0, 4);
    const std::string raw = text;
    beginCapture(2);
    consoleBeginErrorLine();
    consoleWriteFormatted("%.2f", 2.5);
    consoleWriteFormatted(" in %.1fs", 0.5);
    consoleEndLine();
    const std::string pieces = endCapture();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(seconds, "0.6") << switched;
    EXPECT_EQ(raw, "-37.0000") << switched;
    EXPECT_EQ(pieces, "2.50 in 0.5s\n") << switched;
}

}  // namespace
