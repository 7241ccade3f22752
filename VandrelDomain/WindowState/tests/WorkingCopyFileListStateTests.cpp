/*
 * Checks the byte order of paths, the rules for collapsed folders, and the coding and hashing of
 * the file list state. normalized() first drops unsafe folders, then uses the byte order to decide
 * which ones stay when there are more than 4096. Decoding the list by itself is strict and throws
 * on a bad entry, unlike decoding it as part of a window state.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace working_copy_file_list_state_tests {

// Takes a std::string so that a path can hold a 0 byte. Such cases pass an explicit length,
// because a plain literal would end at the 0.
WorkingCopyDirectoryID folder(std::string bytes, bool staged) {
    return WorkingCopyDirectoryID{RepositoryPath::fromBytes(bytes), staged};
}

// "a\x7F" before "a\x80" fails if bytes are compared as signed char, where 0x80 is negative. "a/b"
// comes before "a0" because "/" is 0x2F and "0" is 0x30.
TEST(WorkingCopyFileListStateTests, PathsAreOrderedByUnsignedBytes) {
    const struct {
        std::string lhs;
        std::string rhs;
        bool expected;
    } cases[] = {
        {"a", "ab", true}, {"ab", "a", false}, {"a", "a", false},        {"Z", "a", true},
        {"B", "a", true},  {"/", "0", true},   {"a\x7F", "a\x80", true}, {"\xFF", "a", false},
        {"", "a", true},   {"", "", false},    {"a/b", "a0", true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            isOrderedBefore(RepositoryPath::fromBytes(testCase.lhs), RepositoryPath::fromBytes(testCase.rhs)),
            testCase.expected)
            << testCase.lhs << " / " << testCase.rhs;
    }
}

// Only a whole component equal to ".." is refused, so "..a" and "..." pass. Doubled and trailing
// slashes do not hide one: "src//..//" is still refused. The length limit is inclusive at 4096
// bytes.
TEST(WorkingCopyFileListStateTests, CollapsedFolderMustBeARelativePathWithoutParentComponents) {
    const struct {
        std::string bytes;
        bool safe;
    } cases[] = {
        {"src", true},
        {"src/..a/b", true},
        {"./src", true},
        {"src/.../x", true},
        {"src//lib/", true},
        {std::string(4096, 'a'), true},
        {std::string(4097, 'a'), false},
        {"", false},
        {"/src", false},
        {std::string("sr\0c", 4), false},
        {"..", false},
        {"../src", false},
        {"src/../lib", false},
        {"src/..", false},
        {"src//..//", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(folder(testCase.bytes, true).isSafeCollapsedFolder(), testCase.safe) << testCase.bytes;
        // The staged flag has no influence on safety.
        EXPECT_EQ(folder(testCase.bytes, false).isSafeCollapsedFolder(), testCase.safe) << testCase.bytes;
    }
}

TEST(WorkingCopyFileListStateTests, NormalizationDropsUnsafeFoldersAndKeepsMode) {
    const WorkingCopyFileListState state{WorkingCopyFileListMode::tree,
                                         {folder("", true), folder("/etc", false), folder("a/../b", true),
                                          folder(std::string("a\0b", 3), false), folder("src/lib", false)}};
    const WorkingCopyFileListState expected{WorkingCopyFileListMode::tree, {folder("src/lib", false)}};
    EXPECT_EQ(state.normalized(), expected);
    EXPECT_EQ(state.normalized().normalized(), expected);
}

// There are 5000 folders for 4096 places. All 3000 staged ones stay, which leaves 1096 for the
// unstaged: dir00000 through dir01095.
TEST(WorkingCopyFileListStateTests, NormalizationKeepsStagedThenSmallestPathsUpToTheLimit) {
    WorkingCopyFileListState state;
    // Zero padding makes byte order match number order; without it "dir10" would come before
    // "dir2". The eight characters and the final 0 fit the buffer.
    const auto name = [](int index) {
        char text[16];
        std::snprintf(text, sizeof text, "dir%05d", index);
        return std::string(text);
    };
    for (int index = 0; index < 3000; ++index) {
        state.collapsedDirectories.insert(folder(name(index), true));
    }
    for (int index = 0; index < 2000; ++index) {
        state.collapsedDirectories.insert(folder(name(index), false));
    }
    const auto normalized = state.normalized();
    ASSERT_EQ(normalized.collapsedDirectories.size(), 4096u);
    for (int index = 0; index < 3000; ++index) {
        EXPECT_TRUE(normalized.collapsedDirectories.contains(folder(name(index), true))) << index;
    }
    for (int index = 0; index < 2000; ++index) {
        // Both groups use the same names, so this also shows that a staged folder does not stand
        // in for the unstaged one.
        EXPECT_EQ(normalized.collapsedDirectories.contains(folder(name(index), false)), index < 1096)
            << index;
    }
    EXPECT_EQ(normalized.normalized(), normalized);
}

TEST(WorkingCopyFileListStateTests, ModeRawValues) {
    expectRawValues<WorkingCopyFileListMode>(
        {{WorkingCopyFileListMode::list, "list"}, {WorkingCopyFileListMode::tree, "tree"}}, {"grid"});
}

TEST(WorkingCopyFileListStateTests, JSONRoundTripAndRequiredKeys) {
    const WorkingCopyFileListState state{
        WorkingCopyFileListMode::tree,
        {folder("src", true), folder("src", false), folder("docs/api", false)}};
    const auto text = encodeJSONText(state);
    // A set has no fixed order, so the text of several folders is checked only by decoding it
    // again. The literal below uses a single folder.
    EXPECT_EQ(decodeJSONText<WorkingCopyFileListState>(text), state);
    EXPECT_EQ(encodeJSONText(folder("ab", true)), R"({"path":{"bytes":[97,98]},"staged":true})");

    // Order is free and repeated entries collapse.
    EXPECT_EQ(decodeJSONText<WorkingCopyFileListState>(
                  R"({"mode":"list","collapsedDirectories":[{"path":{"bytes":[97]},"staged":false},)"
                  R"({"staged":false,"path":{"bytes":[97]}}]})"),
              (WorkingCopyFileListState{WorkingCopyFileListMode::list, {folder("a", false)}}));

    // An unknown mode, a missing mode or list, and an entry lacking either of its members each
    // fail the whole decode.
    const char* failures[] = {
        R"({"mode":"grid","collapsedDirectories":[]})",
        R"({"mode":"list"})",
        R"({"collapsedDirectories":[]})",
        R"({"mode":"list","collapsedDirectories":[{"path":{"bytes":[97]}}]})",
        R"({"mode":"list","collapsedDirectories":[{"staged":true}]})",
    };
    for (const char* json : failures) {
        EXPECT_THROW((void)decodeJSONText<WorkingCopyFileListState>(json), DecodingError) << json;
    }
}

// The sets are filled in opposite orders and may iterate differently, so the hash must combine
// entries in a way that does not depend on order.
TEST(WorkingCopyFileListStateTests, EqualityAndHashIgnoreSetOrderButNotStagedFlag) {
    WorkingCopyFileListState first{WorkingCopyFileListMode::tree, {}};
    WorkingCopyFileListState second{WorkingCopyFileListMode::tree, {}};
    for (const char* path : {"a", "b", "c", "d"}) {
        first.collapsedDirectories.insert(folder(path, true));
    }
    for (const char* path : {"d", "c", "b", "a"}) {
        second.collapsedDirectories.insert(folder(path, true));
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<WorkingCopyFileListState>{}(first), std::hash<WorkingCopyFileListState>{}(second));
    EXPECT_NE(folder("a", true), folder("a", false));
    EXPECT_NE(first, (WorkingCopyFileListState{WorkingCopyFileListMode::list, first.collapsedDirectories}));
}

} // namespace working_copy_file_list_state_tests
} // namespace vandrel
