// Console lines are never cut silently: a long one is written whole in pieces where no other
// thread prints, and elsewhere ends with a visible mark and its line end.
#include "console.h"

#include <gtest/gtest.h>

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
