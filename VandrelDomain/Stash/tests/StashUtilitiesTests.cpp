/*
 * Checks the stash helpers that accept or refuse index entries and that pick paths and changes out
 * of lists. Small builders turn literals into domain values, and the list tests compare whole
 * results, so order and repeats count as much as membership. No repository is involved.
 */
#include "VandrelDomain/Stash/StashUtilities.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace stash_utilities_tests {

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

std::vector<RepositoryPath> paths(std::initializer_list<std::string_view> list) {
    std::vector<RepositoryPath> result;
    for (const auto bytes : list) {
        result.push_back(path(bytes));
    }
    return result;
}

// The path is the same for every entry, so only mode, object ID and stage can decide the outcome;
// stage 0 is Git's stage for a merged entry.
StashIndexEntry entry(std::string mode, std::string objectID, std::int64_t stage = 0) {
    return StashIndexEntry{
        .path = path("file"), .mode = std::move(mode), .objectID = GitObjectID{objectID}, .stage = stage};
}

TEST(StashUtilitiesTests, AcceptsOnlyMergedRegularFilesWithFullObjectIDs) {
    const std::string sha1(40, 'a');
    const std::string sha256(64, 'B');
    EXPECT_TRUE(allStashIndexEntriesSupported({}));
    // Object IDs of 40 and 64 digits may stand in one list, and upper-case digits pass.
    EXPECT_TRUE(allStashIndexEntriesSupported(std::vector{entry("100644", sha1), entry("100755", sha256)}));
    struct Case {
        const char* name;
        StashIndexEntry entry;
    };
    // Each refused entry follows a valid one, so a check that looked only at the first entry would
    // fail here.
    for (const Case& refused :
         {Case{"symbolic link", entry("120000", sha1)}, Case{"submodule", entry("160000", sha1)},
          Case{"mode with a blank", entry("100644 ", sha1)}, Case{"conflict stage", entry("100644", sha1, 2)},
          Case{"abbreviated object", entry("100644", std::string(12, 'a'))},
          Case{"not hexadecimal", entry("100644", std::string(40, 'g'))}}) {
        EXPECT_FALSE(allStashIndexEntriesSupported(std::vector{entry("100644", sha1), refused.entry}))
            << refused.name;
    }
}

TEST(StashUtilitiesTests, FindsAttributeFilesByTheirLastComponent) {
    // "x.gitattributes" merely ends in the name and ".gitattributes/inner" has it as a folder, so
    // both drop out; the second list removes "lib/.gitattributes", and the repeated
    // ".gitattributes" stays.
    EXPECT_EQ(attributeFilePaths(paths({".gitattributes", "src/.gitattributes", "x.gitattributes",
                                        ".gitattributes/inner", "lib/.gitattributes", ".gitattributes"}),
                                 paths({"lib/.gitattributes"})),
              paths({".gitattributes", "src/.gitattributes", ".gitattributes"}));
}

TEST(StashUtilitiesTests, FiltersPathsAndChangesInTheirOrder) {
    // "b" stands twice and "A" differs from "a" only in case; "z" in the filter matches nothing
    // and adds nothing.
    const auto list = paths({"b", "a", "b", "A"});
    EXPECT_EQ(pathsInsideSet(list, paths({"b", "z"})), paths({"b", "b"}));
    EXPECT_EQ(pathsOutsideSet(list, paths({"b", "z"})), paths({"a", "A"}));

    const std::vector<WorktreeChange> changes{WorktreeChange{.path = path("u1"),
                                                             .originalPath = std::nullopt,
                                                             .indexStatus = GitDeltaStatus::untracked,
                                                             .worktreeStatus = GitDeltaStatus::untracked},
                                              WorktreeChange{.path = path("m"),
                                                             .originalPath = std::nullopt,
                                                             .indexStatus = GitDeltaStatus::modified,
                                                             .worktreeStatus = GitDeltaStatus::unmodified},
                                              WorktreeChange{.path = path("u0"),
                                                             .originalPath = std::nullopt,
                                                             .indexStatus = GitDeltaStatus::untracked,
                                                             .worktreeStatus = GitDeltaStatus::untracked}};
    // "u1" stays ahead of "u0" because input order is kept; sorting by path would swap them.
    EXPECT_EQ(untrackedChanges(changes), (std::vector{changes[0], changes[2]}));
}

} // namespace stash_utilities_tests
} // namespace vandrel
