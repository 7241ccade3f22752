#include "VandrelPlatform/OutputLineSplitter.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace output_line_splitter_tests {

struct SplitCase {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

TEST(OutputLineSplitterTests, SplitsAtEveryLineEndAcrossPiecesAndCutsLongLines) {
    const std::vector<SplitCase> cases = {
        {{"a\nbb\r\nccc\rdddd"}, {"a", "bb", "ccc", "dddd"}},
        {{"\n\n"}, {"", ""}},
        {{"a\r\r\nb\n"}, {"a", "", "b"}},
        // A CRLF split between two reads is one line end, a CR followed by another line is not.
        {{"a\r", "\nb\n"}, {"a", "b"}},
        {{"a\r", "b\r", "", "\n"}, {"a", "b"}},
        {{"ab", "", "c\n", "d"}, {"abc", "d"}},
        // Lines longer than 4 bytes keep their first 4, wherever the read boundaries fall.
        {{"abcdefgh\nxy"}, {"abcd", "xy"}},
        {{"abc", "def", "gh\r\n", "ijklm"}, {"abcd", "ijkl"}},
        {{}, {}},
    };
    for (const SplitCase& splitCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(splitCase.pieces));
        OutputLineSplitter splitter(4);
        std::vector<std::string> lines;
        const auto collect = [&lines](std::string_view line) { lines.emplace_back(line); };
        for (const std::string& piece : splitCase.pieces) {
            splitter.feed(piece, collect);
        }
        splitter.finish(collect);
        EXPECT_EQ(lines, splitCase.lines);
    }
}

} // namespace output_line_splitter_tests
} // namespace vandrel
