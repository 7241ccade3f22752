/*
 * Follows unsaved conflict results through their life, keyed by path: update() stores a result or
 * removes it again, discardSavedDraft() clears it after a matching save, and sortedPaths() lists
 * what is left. Drafts are compared with the working text of the document they belong to.
 */
#include "VandrelDomain/Diff/ConflictDrafts.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace conflict_drafts_tests {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A working text of nullopt leaves the file absent, which differs from an empty one. The token
// repeats the document's path, and changing expectedHEAD gives a different token for an otherwise
// equal document.
ConflictDocument document(std::string_view path, std::optional<std::string_view> working,
                          std::string_view expectedHEAD = "1111111111111111111111111111111111111111") {
    ConflictDocument document;
    document.path = RepositoryPath::fromBytes(path);
    if (working) {
        document.workingTree = bytes(*working);
    }
    ConflictResolutionToken token;
    token.path = document.path;
    token.expectedHEAD = GitObjectID{ObjectIDText(expectedHEAD)};
    document.resolutionToken = token;
    return document;
}

TEST(ConflictDraftsTests, KeepsOnlyResultsThatDifferFromTheWorkingText) {
    ConflictDrafts drafts;
    // Without a document there is no path to file the text under, so nothing is stored.
    drafts.update(std::nullopt, "ignored");
    EXPECT_TRUE(drafts.entries.empty());

    const ConflictDocument shown = document("a.txt", "working\n");
    drafts.update(shown, "edited\n");
    ASSERT_EQ(drafts.entries.size(), 1U);
    EXPECT_EQ(drafts.entries.at(shown.path).text, "edited\n");

    // Returning to the working text removes the older draft.
    drafts.update(shown, "working\n");
    EXPECT_TRUE(drafts.entries.empty());
}

TEST(ConflictDraftsTests, AMissingOrUndecodableWorkingFileReadsAsEmptyText) {
    const ConflictDocument missing = document("gone.txt", std::nullopt);
    // A lone E9 byte is not valid UTF-8, so this file exists but has no working text.
    const ConflictDocument invalid = document("latin.txt", std::string_view("caf\xe9\n"));
    ConflictDrafts drafts;
    // Both working texts read as empty, so an empty result is no change and leaves no draft, while
    // "typed" is one.
    drafts.update(missing, "");
    drafts.update(invalid, "");
    EXPECT_TRUE(drafts.entries.empty());
    drafts.update(missing, "typed");
    drafts.update(invalid, "typed");
    EXPECT_TRUE(drafts.entries.contains(missing.path));
    EXPECT_TRUE(drafts.entries.contains(invalid.path));
}

TEST(ConflictDraftsTests, ASaveDropsTheDraftOnlyForTheSameTokenAndTheSameBytes) {
    const ConflictDocument edited = document("a.txt", "working\n");
    struct Case {
        ConflictDocument saved;
        std::string result;
        bool dropped;
    };
    // The second case saves other bytes, as when typing went on during the save; the third has
    // another expected HEAD. In both the draft has to survive, or unsaved work would be lost.
    const std::vector<Case> cases{
        {edited, "draft\n", true},
        {edited, "other\n", false},
        {document("a.txt", "working\n", "2222222222222222222222222222222222222222"), "draft\n", false},
    };
    for (const Case& test : cases) {
        ConflictDrafts drafts;
        drafts.update(edited, "draft\n");
        drafts.discardSavedDraft(test.saved, bytes(test.result));
        EXPECT_EQ(drafts.entries.empty(), test.dropped) << test.result;
    }
}

TEST(ConflictDraftsTests, ListsPathsInTheOrderOfTheirText) {
    ConflictDrafts drafts;
    // Inserted out of order. The expected order follows byte values: "B" (42) precedes "a" (61),
    // and "é" (C3 A9) comes last.
    for (std::string_view path : {"b/z.txt", "B.txt", "a.txt", "\xc3\xa9.txt"}) {
        drafts.update(document(path, "w"), "x");
    }
    std::vector<std::string> order;
    for (const RepositoryPath& path : drafts.sortedPaths()) {
        order.push_back(path.text());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"B.txt", "a.txt", "b/z.txt", "\xc3\xa9.txt"}));
}

} // namespace conflict_drafts_tests
} // namespace vandrel
