/*
 * Pins down what callers of RegularExpression can rely on: how patterns and templates are read,
 * what matching and replacing return, and when RegularExpressionError is thrown. Most tests
 * compile a pattern and compare one result with a literal, so they depend on no shared state or
 * order. The later ones cover very long input, use from several threads at once, and copies and
 * moves.
 */
#include "VandrelPlatform/RegularExpression.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace regular_expression_tests {

TEST(RegularExpressionTests, InvalidPatternThrowsRegularExpressionError) {
    // Each pattern breaks differently: an open group, an open set, a repeat whose maximum is below
    // its minimum, an unfinished group name, and a quantifier with nothing to repeat.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "(?<name", "*"}) {
        EXPECT_THROW(RegularExpression{pattern}, RegularExpressionError) << pattern;
    }
}

TEST(RegularExpressionTests, KeepsThePatternText) {
    EXPECT_EQ(RegularExpression(R"(a\b)").pattern(), R"(a\b)");
}

TEST(RegularExpressionTests, MatchesWholeTextOnlyWhenTheWholeTextMatches) {
    const RegularExpression digits("[0-9]+");
    EXPECT_TRUE(digits.matchesWholeText("2039"));
    EXPECT_FALSE(digits.matchesWholeText("v2039"));
    // "+" needs at least one digit, so empty text is no match.
    EXPECT_FALSE(digits.matchesWholeText(""));
    EXPECT_TRUE(digits.isFoundIn("v2039"));
    EXPECT_FALSE(digits.isFoundIn("none"));
}

TEST(RegularExpressionTests, InlineFlagsApplyToTheWholePattern) {
    EXPECT_TRUE(RegularExpression("(?i)^token$").isFoundIn("ToKeN"));
    EXPECT_FALSE(RegularExpression("^token$").isFoundIn("ToKeN"));
    // Without "m", "^" and "$" match only at the ends of the whole text.
    EXPECT_FALSE(RegularExpression("^b$").isFoundIn("a\nb\nc"));
    EXPECT_TRUE(RegularExpression("(?m)^b$").isFoundIn("a\nb\nc"));
    // "\r\n" counts as one line end: "$" matches before the "\r" and "^" after the "\n".
    EXPECT_TRUE(RegularExpression("(?m)^b$").isFoundIn("a\r\nb\r\nc"));
}

TEST(RegularExpressionTests, FollowsICUCharacterClasses) {
    // "\s" includes line breaks; "." does not match one; "\b" sits between word and non-word characters.
    EXPECT_EQ(RegularExpression(R"(a\s+b)").replacingAllMatches("a \r\n\tb", "X"), "X");
    EXPECT_EQ(RegularExpression("a.b").replacingAllMatches("a\nb a-b", "X"), "a\nb X");
    // "_" is a word character, so "my_id" has no boundary before "id"; "-" is not one, so the "id"
    // in "id-x" is replaced.
    EXPECT_EQ(RegularExpression(R"(\bid\b)").replacingAllMatches("id my_id id-x", "X"), "X my_id X-x");
    // Word characters include letters of every script.
    EXPECT_EQ(RegularExpression(R"(\bx)").replacingAllMatches("éx x", "Y"), "éx Y");
}

TEST(RegularExpressionTests, FirstMatchGivesEveryGroupAndMarksThoseThatTookNoPart) {
    const RegularExpression pattern(R"((\w+)@(\w+)(:(\d+))?)");
    const auto match = pattern.firstMatch("mail alice@example and bob@host:22");
    ASSERT_TRUE(match.has_value());
    // Entry 0 is the whole match, and the four groups follow in the order of their opening
    // parentheses. The optional port group is 3 and the digits nested in it are 4, so both are
    // unset without a port.
    ASSERT_EQ(match->size(), 5U);
    EXPECT_EQ((*match)[0], "alice@example");
    EXPECT_EQ((*match)[1], "alice");
    EXPECT_EQ((*match)[2], "example");
    EXPECT_EQ((*match)[3], std::nullopt);
    EXPECT_EQ((*match)[4], std::nullopt);
    EXPECT_FALSE(pattern.firstMatch("nobody").has_value());
    const auto empty = RegularExpression("(x?)").firstMatch("");
    ASSERT_TRUE(empty.has_value());
    // The group took part and matched nothing, which gives an empty string and not nullopt.
    EXPECT_EQ((*empty)[1], std::string());
}

TEST(RegularExpressionTests, ReplacesEveryMatchWithTheTemplate) {
    const RegularExpression pattern(R"((?i)(token)=([^&\s]+))");
    // "$1" inserts the text the group matched, so "TOKEN" keeps its capitals. The value stops at
    // "&" or white space, which leaves the separators in place.
    EXPECT_EQ(pattern.replacingAllMatches("a?TOKEN=1&token=2 token=3", "$1=<x>"),
              "a?TOKEN=<x>&token=<x> token=<x>");
    // "\" makes the next template character literal.
    EXPECT_EQ(pattern.replacingAllMatches("token=1", R"(\$1)"), "$1");
}

TEST(RegularExpressionTests, ReplacementDoesNotSearchInsertedTextAgain) {
    // Each "a" becomes "aa"; a search of the inserted text would never end.
    EXPECT_EQ(RegularExpression("a").replacingAllMatches("banana", "aa"), "baanaanaa");
    // Matches never overlap: the search goes on behind each match.
    EXPECT_EQ(RegularExpression("aa").replacingAllMatches("aaaaa", "b"), "bba");
}

TEST(RegularExpressionTests, KeepsNonASCIITextAndGivesBackUnmatchedBytesUnchanged) {
    EXPECT_EQ(RegularExpression("ü").replacingAllMatches("Grüße 🎉 ü", "ue"), "Grueße 🎉 ue");
    // 0xE9 opens a three-byte UTF-8 sequence that the space cuts short, and 0xFF and 0xFE never
    // occur in UTF-8, so a conversion yields three replacement characters.
    const std::string illFormed = "caf\xE9 \xFF\xFE";
    EXPECT_EQ(RegularExpression("x").replacingAllMatches(illFormed, "y"), illFormed);
    // With a match, ill-formed bytes are read as U+FFFD.
    EXPECT_EQ(RegularExpression("caf").replacingAllMatches(illFormed, "CAF"),
              "CAF\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RegularExpressionTests, InvalidTemplateThrowsRegularExpressionError) {
    // The pattern has a single group, so "$2" refers to none. The pattern itself compiles; the
    // error comes from the replacement.
    EXPECT_THROW((void)RegularExpression("(a)").replacingAllMatches("a", "$2"), RegularExpressionError);
}

TEST(RegularExpressionTests, SearchesMegabytesWithoutExhaustingTheStack) {
    // Greedy loops over a whole two-megabyte line: the backtracking state lives on the heap.
    const std::string longLine = "Authorization: " + std::string(2'000'000, 'x');
    const RegularExpression header(R"((?im)^(\s*(?:authorization|x-api-key)\s*:\s*).*$)");
    EXPECT_EQ(header.replacingAllMatches(longLine, "$1<redacted>"), "Authorization: <redacted>");
    const RegularExpression userInformation(R"(\b(https://)[^/@\s]+@)");
    const std::string longUser = "https://" + std::string(2'000'000, 'u') + "@host/x";
    EXPECT_EQ(userInformation.replacingAllMatches(longUser, "$1<redacted>@"), "https://<redacted>@host/x");
    // Here a group is repeated, not a single character set, so the loop goes through the
    // alternation a million times before it reaches the "c".
    const RegularExpression alternation(R"((?:a|b)+c)");
    EXPECT_TRUE(alternation.isFoundIn(std::string(1'000'000, 'a') + "c"));
}

TEST(RegularExpressionTests, OneCompiledPatternServesManyThreadsAtOnce) {
    const RegularExpression pattern(R"((?i)\b(password)\s*[:=]\s*[^\s]+)");
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts: no two threads write the same
    // element and the vector never reallocates, so no lock is needed.
    std::vector<int> failures(8, 0);
    for (std::size_t thread = 0; thread < failures.size(); ++thread) {
        // The index is captured by value because the loop goes on changing it. The references stay
        // valid since every thread is joined before the locals go out of scope.
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 200; ++round) {
                // Text differs by round and thread, so a mix-up of match state between threads
                // shows: round 7 of thread 3 turns "user 7 password=3" into "user 7 password:
                // <r>".
                const std::string text =
                    "user " + std::to_string(round) + " password=" + std::to_string(thread);
                const std::string expected = "user " + std::to_string(round) + " password: <r>";
                if (pattern.replacingAllMatches(text, "$1: <r>") != expected) {
                    ++failures[thread];
                }
            }
        });
    }
    // The counters may be read only after the joins, and destroying a thread that is still
    // joinable would terminate the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

TEST(RegularExpressionTests, CopiesShareTheCompiledPattern) {
    const RegularExpression original("b+");
    RegularExpression copy = original;
    RegularExpression moved = std::move(copy);
    EXPECT_EQ(moved.replacingAllMatches("abbbc", "B"), "aBc");
    // The original must still work after its copy was moved from.
    EXPECT_EQ(original.replacingAllMatches("abbbc", "B"), "aBc");
}

} // namespace regular_expression_tests
} // namespace vandrel
