/*
 * Checks how index flag words are classified, how paths are sorted and made unique, and how a path
 * token gathers the index entries of one path. The flag masks are tested twice: against fixed bit
 * patterns, and against the words Git prints for an index set up by real commands in a temporary
 * repository. The remaining tests work on values in memory and cover the JSON forms, including
 * paths that are not valid UTF-8.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Stash/StashIndexEntry.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace stash_index_entry_tests {

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// The digit fills the whole object ID, so entries of one path at different stages can be told
// apart by content too.
StashIndexEntry entry(std::string_view bytes, std::int64_t stage, char digit = 'a') {
    return StashIndexEntry{.path = path(bytes),
                           .mode = "100644",
                           .objectID = GitObjectID{std::string(40, digit)},
                           .stage = stage};
}

TEST(StashIndexFlagsTests, OnlyAssumeUnchangedIntentToAddAndSkipWorktreeAreUnsupported) {
    struct Case {
        std::uint32_t flags;
        bool isIntentToAdd;
        bool hasUnsupportedFlags;
    };
    // The last two rows take nearly all bits at once. 0xFFFF'7FFF lacks only 0x8000 and is still
    // unsupported through the two higher masks, while 0x9FFF'7FFF lacks 0x8000, 0x2000'0000 and
    // 0x4000'0000, which proves that no other bit counts.
    const std::vector<Case> cases{
        {0x0000'0000, false, false}, {0x0000'8000, false, true},  {0x2000'0000, true, true},
        {0x4000'0000, false, true},  {0x0000'4000, false, false}, {0x8000'0000, false, false},
        {0x2000'4000, true, true},   {0xFFFF'7FFF, true, true},   {0x9FFF'7FFF, false, false},
    };
    for (const auto& testCase : cases) {
        const StashIndexFlags flags{.path = path("file"), .flags = testCase.flags};
        EXPECT_EQ(flags.isIntentToAdd(), testCase.isIntentToAdd) << std::hex << testCase.flags;
        EXPECT_EQ(flags.hasUnsupportedFlags(), testCase.hasUnsupportedFlags) << std::hex << testCase.flags;
    }
}

// The masks are Git's in-memory layout; the flags Git itself reports for a real index must classify as
// the commands that set them mean.
TEST(StashIndexFlagsTests, ClassifiesTheFlagsGitReportsForItsOwnIndex) {
    auto repository = testing::TemporaryRepository::create();
    for (const auto* name : {"plain", "assumed", "skipped"}) {
        repository.writeFile(name, name);
    }
    // The three files must be in the index before update-index can mark them.
    repository.stageAll();
    repository.commit("Files");
    repository.git({"update-index", "--assume-unchanged", "assumed"});
    repository.git({"update-index", "--skip-worktree", "skipped"});
    // Written after the commit, so that stageAll does not stage its content and the path enters
    // the index only as an intent to add.
    repository.writeFile("intended", "later");
    repository.git({"add", "--intent-to-add", "intended"});

    std::map<std::string, std::uint32_t> reported;
    std::istringstream lines(repository.git({"ls-files", "--debug"}));
    std::string line;
    std::string current;
    // Git prints each path at the start of a line and its details on indented lines below. A line
    // without a leading space therefore sets the current path, and the hexadecimal word after
    // "flags: ", which is 7 characters long, is stored under it: "flags: 20004000" gives
    // 0x20004000.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() != ' ') {
            current = line;
        } else if (const auto at = line.find("flags: "); at != std::string::npos) {
            reported[current] = static_cast<std::uint32_t>(std::stoul(line.substr(at + 7), nullptr, 16));
        }
    }
    // Stops the test if the output was not parsed into four paths, before the lookups below rely
    // on them.
    ASSERT_EQ(reported.size(), 4u);

    // The first bool is the expected isIntentToAdd, the second the expected hasUnsupportedFlags.
    const std::map<std::string, std::pair<bool, bool>> expected{
        {"plain", {false, false}},
        {"assumed", {false, true}},
        {"skipped", {false, true}},
        {"intended", {true, true}},
    };
    for (const auto& [name, classification] : expected) {
        const StashIndexFlags flags{.path = path(name), .flags = reported.at(name)};
        EXPECT_EQ(flags.isIntentToAdd(), classification.first) << name << std::hex << " " << flags.flags;
        EXPECT_EQ(flags.hasUnsupportedFlags(), classification.second)
            << name << std::hex << " " << flags.flags;
    }
}

TEST(StashIndexFlagsTests, JSONFormHoldsPathBytesAndTheUnsignedFlagWord) {
    // The top bit is set on purpose: 0xC000'8000 is 3221258240 and would come out negative if
    // written as a signed 32-bit number.
    const StashIndexFlags flags{.path = path("a\xff"), .flags = 0xC000'8000};
    const std::string text = encodeJSONText(flags);
    EXPECT_EQ(text, R"({"flags":3221258240,"path":{"bytes":[97,255]}})");
    EXPECT_EQ(decodeJSONText<StashIndexFlags>(text), flags);
    // 4294967296 is 2 to the power of 32, one past the largest flag word. It must be refused, not
    // wrapped round to 0.
    expectDecodingFails<StashIndexFlags>(R"({"flags":4294967296,"path":{"bytes":[]}})",
                                         DecodingError::Kind::dataCorrupted);
    expectDecodingFails<StashIndexFlags>(R"({"flags":-1,"path":{"bytes":[]}})",
                                         DecodingError::Kind::dataCorrupted);
}

TEST(StashPathOrderTests, SortsByUnsignedRawBytesAndKeepsEachPathOnce) {
    // Bytes compare as unsigned, so 0x80 sorts after b (0x62); as signed chars it would come
    // first. The byte after the a decides between a- (0x2D), a/b (0x2F) and a0 (0x30). Ten paths
    // go in and eight come out, as b and a/b occur twice.
    const auto sorted = sortedUniquePaths({path("b"), path("a0"), path("\xc3\xa9"), path("a/b"), path("a"),
                                           path("\x80"), path("a/b"), path("Z"), path("a-"), path("b")});
    const std::vector<RepositoryPath> expected{path("Z"),  path("a"), path("a-"),   path("a/b"),
                                               path("a0"), path("b"), path("\x80"), path("\xc3\xa9")};
    EXPECT_EQ(sorted, expected);
    // A path precedes a longer one that it begins, and never precedes itself, as a strict ordering
    // for sorting requires.
    EXPECT_TRUE(precedesInByteOrder(path("a"), path("a/")));
    EXPECT_FALSE(precedesInByteOrder(path("a"), path("a")));
}

TEST(StashPathTokenTests, TakesEveryStageOfItsOwnPathInIndexOrder) {
    // The entry conflict/x shares the prefix but is another path, and it splits the stages of
    // conflict. Matching by prefix would take one entry too many, and stopping at the first
    // mismatch would lose stages 2 and 3.
    const std::vector<StashIndexEntry> index{entry("a", 0),
                                             entry("conflict", 1, 'b'),
                                             entry("conflict/x", 0),
                                             entry("conflict", 2, 'c'),
                                             entry("conflict", 3, 'd'),
                                             entry("z", 0)};
    const auto token = makeStashPathToken(path("conflict"), index, std::nullopt);
    EXPECT_EQ(token.indexEntries, (std::vector{index[1], index[3], index[4]}));
    EXPECT_TRUE(makeStashPathToken(path("new"), index, std::nullopt).indexEntries.empty());
}

TEST(StashPathTokenTests, JSONRoundTripKeepsBytesThatAreNotUTF8AndLeavesOutAnAbsentVersion) {
    // The inode is larger than 32 bits can hold, so a narrower field would spoil the round trip.
    // The mode is an octal literal.
    const ConflictFileVersion version{.device = 7,
                                      .inode = 12'345'678'901ULL,
                                      .mode = 0100644,
                                      .modificationSeconds = 1'700'000'000,
                                      .modificationNanoseconds = 5,
                                      .changeSeconds = 1'700'000'001,
                                      .changeNanoseconds = 6,
                                      .checksum = std::string(64, 'f')};
    const std::vector<StashIndexEntry> index{entry("caf\xe9", 0), entry("caf\xe9", 2)};
    const auto present = makeStashPathToken(path("caf\xe9"), index, version);
    const auto absent = makeStashPathToken(path("caf\xe9"), index, std::nullopt);

    EXPECT_EQ(decodeJSONText<StashPathToken>(encodeJSONText(present)), present);
    const std::string text = encodeJSONText(absent);
    EXPECT_EQ(text.find("worktreeVersion"), std::string::npos);
    EXPECT_NE(text.find(R"("path":{"bytes":[99,97,102,233]})"), std::string::npos);
    const auto decoded = decodeJSONText<StashPathToken>(text);
    EXPECT_EQ(decoded, absent);
    EXPECT_EQ(decoded.path.bytes, "caf\xe9");

    // The decoded token equals absent and must hash alike, so three tokens leave two in the set.
    const std::unordered_set<StashPathToken> tokens{present, absent, decoded};
    EXPECT_EQ(tokens.size(), 2u);
}

} // namespace stash_index_entry_tests
} // namespace vandrel
