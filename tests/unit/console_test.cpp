// Console lines are never cut silently: a long one is written whole in pieces where no other
// thread prints, and elsewhere ends with a visible mark and its line end.
#include "console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture_output.h"

namespace {

TEST(Console, LineOfTwoThousandCharactersArrivesWholeInPieces) {
    const std::string folder(2000, 'f');
    beginCapture(2);
    consolePrintErrorInPieces("not found in %s; %s (error %lu, %d%%)\n", folder.c_str(), "next",
                              126ul, -1);
    EXPECT_EQ(endCapture(), "not found in " + folder + "; next (error 126, -1%)\n");
}

struct PieceCase {
    const char* name;
    std::string (*print)();
    std::string expected;
};

const PieceCase kPieceCases[] = {
    {"numbers_formatted_alone",
     [] {
         consolePrintErrorInPieces("%u|%02x|%.1f|%5s|%c|%zu|%lld\n", 4000000000u, 7u, 1.25, "ab",
                                   'z', static_cast<size_t>(12), -5ll);
         return std::string();
     },
     "4000000000|07|1.2|   ab|z|12|-5\n"},
    {"no_conversion",
     [] {
         consolePrintErrorInPieces("plain\n");
         return std::string();
     },
     "plain\n"},
};

class PiecesTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PiecesTest, FormatsAsPrintfWould) {
    beginCapture(2);
    GetParam().print();
    EXPECT_EQ(endCapture(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PiecesTest, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                             return std::string(info.param.name);
                         });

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
    consolePrintErrorInPieces("%.2f\n", 2.5);
    const std::string piece = endCapture();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(seconds, "0.6") << switched;
    EXPECT_EQ(raw, "-37.0000") << switched;
    EXPECT_EQ(piece, "2.50\n") << switched;
}

}  // namespace
