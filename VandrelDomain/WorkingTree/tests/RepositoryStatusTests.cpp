/*
 * Pins down how a working tree status is read from status characters, filtered, compared, hashed,
 * copied and written as JSON. The tests build entries through one helper that takes the two status
 * columns, and a second helper reduces a list of entries to path bytes, so that both membership
 * and order can be compared in one expectation. No test depends on another, since the values are
 * built afresh inside each. The raw characters come first because the filters and the JSON form
 * rest on them; sharing between copies is checked by address as well as by value.
 */
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace repository_status_tests {

// The two status columns of a change, named so that they cannot trade places.
struct StatusColumns {
    GitDeltaStatus index;
    GitDeltaStatus worktree;
    // Defaults to false, so only a test about conflicts has to name it; the two columns are
    // spelled out by the callers.
    bool conflict = false;
};

// Builds an entry that is neither a rename nor a submodule. A test that needs one of those sets
// the field afterwards or writes out the whole aggregate.
WorktreeChange change(std::string_view path, StatusColumns columns) {
    return WorktreeChange{.path = RepositoryPath::fromText(path),
                          .originalPath = std::nullopt,
                          .indexStatus = columns.index,
                          .worktreeStatus = columns.worktree,
                          .isConflict = columns.conflict,
                          .isSubmodule = false};
}

// Keeps the order and any duplicates of the input, so an expectation on the result also checks the
// order. The changes of a status can be passed directly as well as the vectors returned by the
// filters.
std::vector<std::string> pathsOf(const std::vector<WorktreeChange>& changes) {
    std::vector<std::string> paths;
    for (const auto& entry : changes) {
        paths.push_back(entry.path.bytes);
    }
    return paths;
}

TEST(RepositoryStatusTests, DeltaStatusRawValuesInDeclarationOrder) {
    using enum GitDeltaStatus;
    // The pairs stand in declaration order. The strings after them belong to no case: an unlisted
    // letter, a space, and two valid characters together, since a raw value is exactly one
    // character.
    expectRawValues<GitDeltaStatus>({{unmodified, "."},
                                     {added, "A"},
                                     {copied, "C"},
                                     {deleted, "D"},
                                     {modified, "M"},
                                     {renamed, "R"},
                                     {typeChanged, "T"},
                                     {updatedButUnmerged, "U"},
                                     {untracked, "?"},
                                     {ignored, "!"},
                                     {unknown, "X"}},
                                    {"Z", " ", "MM"});
}

// The byte lookup is total: a byte without a case gives `unknown` instead of an error. A space is
// such a byte, because an unmodified column is written as a dot.
TEST(RepositoryStatusTests, DeltaStatusFromStatusByteNeverFails) {
    EXPECT_EQ(gitDeltaStatusFromStatusByte('.'), GitDeltaStatus::unmodified);
    EXPECT_EQ(gitDeltaStatusFromStatusByte('M'), GitDeltaStatus::modified);
    EXPECT_EQ(gitDeltaStatusFromStatusByte('?'), GitDeltaStatus::untracked);
    EXPECT_EQ(gitDeltaStatusFromStatusByte('!'), GitDeltaStatus::ignored);
    EXPECT_EQ(gitDeltaStatusFromStatusByte('X'), GitDeltaStatus::unknown);
    EXPECT_EQ(gitDeltaStatusFromStatusByte('Z'), GitDeltaStatus::unknown);
    EXPECT_EQ(gitDeltaStatusFromStatusByte(' '), GitDeltaStatus::unknown);
    EXPECT_EQ(gitDeltaStatusFromStatusByte(0xC3), GitDeltaStatus::unknown);
    // Every byte gives the case whose raw value is that one character, or `unknown`.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would
        // never end. The cast then gives the lookup the byte it expects.
        const auto status = gitDeltaStatusFromStatusByte(static_cast<std::uint8_t>(byte));
        if (status != GitDeltaStatus::unknown) {
            // Round trip for the recognised bytes: 'M' gives `modified`, whose raw value is "M"
            // again.
            EXPECT_EQ(rawValue(status), std::string(1, static_cast<char>(byte)));
        } else if (byte != 'X') {
            // A byte that fell back to `unknown` must have no case of its own: 'Z' gives
            // `unknown`, and looking up "Z" gives nothing. 'X' is left out because it is the raw
            // value of `unknown` itself, so its lookup does succeed.
            EXPECT_EQ(enumerationFromRawValue<GitDeltaStatus>(std::string(1, static_cast<char>(byte))),
                      std::nullopt);
        }
    }
}

// Decoding is stricter than the byte lookup. "Z" becomes `unknown` there but is an error here, and
// `unknown` is reached only through its own raw value "X". Letter case matters, and a number is
// refused for its type before its value counts.
TEST(RepositoryStatusTests, DeltaStatusDecodingAcceptsOnlyRawValues) {
    EXPECT_EQ(decodeJSONText<GitDeltaStatus>(R"("X")"), GitDeltaStatus::unknown);
    expectDecodingFails<GitDeltaStatus>(R"("Z")", DecodingError::Kind::dataCorrupted);
    expectDecodingFails<GitDeltaStatus>(R"("m")", DecodingError::Kind::dataCorrupted);
    expectDecodingFails<GitDeltaStatus>("77", DecodingError::Kind::typeMismatch);
}

TEST(RepositoryStatusTests, EnumerationsHashConsistentlyWithEquality) {
    std::unordered_set<GitDeltaStatus> statuses;
    for (const auto status : allCases<GitDeltaStatus>()) {
        statuses.insert(status);
        statuses.insert(status);
        // The hash is that of the raw value text, so it agrees with hashing the same text as a
        // string view.
        EXPECT_EQ(std::hash<GitDeltaStatus>{}(status), std::hash<std::string_view>{}(rawValue(status)));
    }
    // Every case went in twice, so 11 means that equal values collapse and that no two of the 11
    // cases compare equal.
    EXPECT_EQ(statuses.size(), 11U);
    // Four values are given but `known` is there twice, which leaves three.
    std::unordered_set<UpstreamComparisonState> states(
        {UpstreamComparisonState::known, UpstreamComparisonState::gone, UpstreamComparisonState::unknown,
         UpstreamComparisonState::known});
    EXPECT_EQ(states.size(), 3U);
}

TEST(RepositoryStatusTests, UpstreamComparisonRawValuesAreTheCaseNames) {
    expectRawValues<UpstreamComparisonState>({{UpstreamComparisonState::known, "known"},
                                              {UpstreamComparisonState::gone, "gone"},
                                              {UpstreamComparisonState::unknown, "unknown"}},
                                             {"missing"});
}

// The table shows that the two columns are judged by different rules. An index column counts as
// staged unless it is `unmodified` or `untracked`, while a worktree column counts as unstaged
// unless it is `unmodified`. So an untracked pair is only unstaged, but an ignored pair is both.
TEST(RepositoryStatusTests, StagedAndUnstagedFollowTheirColumns) {
    using enum GitDeltaStatus;
    const struct {
        GitDeltaStatus index;
        GitDeltaStatus worktree;
        bool staged;
        bool unstaged;
    } cases[] = {
        {modified, modified, true, true},
        {unmodified, untracked, false, true},
        {untracked, untracked, false, true},
        {ignored, ignored, true, true},
        {unmodified, ignored, false, true},
        {unknown, unmodified, true, false},
        {updatedButUnmerged, updatedButUnmerged, true, true},
        {added, unmodified, true, false},
        {unmodified, deleted, false, true},
        {unmodified, unmodified, false, false},
        {renamed, typeChanged, true, true},
    };
    for (const auto& testCase : cases) {
        const auto entry = change("file", {.index = testCase.index, .worktree = testCase.worktree});
        // The two raw characters are printed on failure, for example "MM" for the first row,
        // because the path is the same in every row.
        EXPECT_EQ(entry.isStaged(), testCase.staged)
            << rawValue(testCase.index) << rawValue(testCase.worktree);
        EXPECT_EQ(entry.isUnstaged(), testCase.unstaged)
            << rawValue(testCase.index) << rawValue(testCase.worktree);
    }
}

// The three filters are independent views of one list, not a partition: "both" is staged and
// unstaged, "conflict" is in all three, and "clean" is in none.
TEST(RepositoryStatusTests, FiltersKeepStatusOrderAndMayShareEntries) {
    using enum GitDeltaStatus;
    const RepositoryStatus status{
        BranchState{},
        {
            change("both", {.index = modified, .worktree = modified}),
            change("untracked", {.index = unmodified, .worktree = untracked}),
            change("conflict",
                   {.index = updatedButUnmerged, .worktree = updatedButUnmerged, .conflict = true}),
            change("staged", {.index = added, .worktree = unmodified}),
            change("indexUntracked", {.index = untracked, .worktree = unmodified}),
            change("clean", {.index = unmodified, .worktree = unmodified}),
            change("deleted", {.index = unmodified, .worktree = deleted}),
        }};
    EXPECT_EQ(pathsOf(status.conflicts()), (std::vector<std::string>{"conflict"}));
    // "indexUntracked" is missing although its index column is not `unmodified`: `untracked` does
    // not count as staged. Its worktree column is `unmodified`, so the unstaged list leaves it out
    // too.
    EXPECT_EQ(pathsOf(status.stagedChanges()), (std::vector<std::string>{"both", "conflict", "staged"}));
    EXPECT_EQ(pathsOf(status.unstagedChanges()),
              (std::vector<std::string>{"both", "untracked", "conflict", "deleted"}));
    // Compares the whole entry with the third input, so a filter that kept the path but lost
    // another field would fail here.
    EXPECT_EQ(status.conflicts().front(), status.changes[2]);
}

TEST(RepositoryStatusTests, EmptyChangesGiveThreeEmptyLists) {
    const RepositoryStatus status{};
    EXPECT_TRUE(status.conflicts().empty());
    EXPECT_TRUE(status.stagedChanges().empty());
    EXPECT_TRUE(status.unstagedChanges().empty());
}

// Detachment is read from the head name alone and needs the exact text with its parentheses. A
// branch that is really called "detached" is therefore still a branch, and a state with no head
// name is not detached either.
TEST(RepositoryStatusTests, DetachedOnlyForTheParenthesisedName) {
    BranchState branch;
    EXPECT_FALSE(branch.isDetached());
    branch.headName = "detached";
    EXPECT_FALSE(branch.isDetached());
    branch.headName = "main";
    EXPECT_FALSE(branch.isDetached());
    branch.headName = "(detached)";
    EXPECT_TRUE(branch.isDetached());
}

// Each variant differs from the base in exactly one field, so a field left out of the comparison
// shows up as one failing index. The identifier is narrower: entries with the same path share it
// whatever their status.
TEST(RepositoryStatusTests, ChangeIdentifierIsThePathButEqualityCoversEveryField) {
    const auto base =
        change("a.txt", {.index = GitDeltaStatus::modified, .worktree = GitDeltaStatus::unmodified});
    std::vector<WorktreeChange> variants(6, base);
    variants[0].path = RepositoryPath::fromText("b.txt");
    variants[1].originalPath = RepositoryPath::fromText("old.txt");
    variants[2].indexStatus = GitDeltaStatus::added;
    variants[3].worktreeStatus = GitDeltaStatus::modified;
    variants[4].isConflict = true;
    variants[5].isSubmodule = true;
    std::unordered_set<WorktreeChange> set{base};
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], base) << index;
        // Only variant 0 has another path, so the identifiers must differ at index 0 and match at
        // indices 1 to 5.
        EXPECT_EQ(variants[index].id() == base.id(), index != 0) << index;
        set.insert(variants[index]);
    }
    // The base and its six variants are all distinct, which makes seven.
    EXPECT_EQ(set.size(), 7U);
    const auto copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<WorktreeChange>{}(copy), std::hash<WorktreeChange>{}(base));
}

// Same scheme as for a single change: one altered field per variant. Clearing an optional counts
// as a difference just as another value does.
TEST(RepositoryStatusTests, BranchAndStatusEqualityCoverEveryField) {
    const BranchState base{.headName = "main",
                           .objectID = GitObjectID{"abc"},
                           .upstreamName = "origin/main",
                           .aheadCount = 2,
                           .behindCount = 1,
                           .upstreamComparison = UpstreamComparisonState::known};
    std::vector<BranchState> variants(6, base);
    variants[0].headName.reset();
    variants[1].objectID.reset();
    variants[2].upstreamName = "origin/other";
    variants[3].aheadCount = 3;
    variants[4].behindCount = 0;
    variants[5].upstreamComparison = UpstreamComparisonState::gone;
    std::unordered_set<BranchState> set{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    EXPECT_EQ(set.size(), 7U);

    const RepositoryStatus status{
        base,
        {change("a", {.index = GitDeltaStatus::added, .worktree = GitDeltaStatus::unmodified}),
         change("b", {.index = GitDeltaStatus::unmodified, .worktree = GitDeltaStatus::untracked})}};
    // The order of the changes is part of equality: the same two entries swapped make a different
    // status. The swap writes to the copy only, so `status` stays usable as the reference below.
    RepositoryStatus reordered = status;
    std::swap(reordered.changes[0], reordered.changes[1]);
    EXPECT_NE(reordered, status);
    RepositoryStatus otherBranch = status;
    otherBranch.branch.headName = "(detached)";
    EXPECT_NE(otherBranch, status);
    // Hashes a temporary copy, since equal statuses must hash alike for use as keys in unordered
    // containers.
    EXPECT_EQ(std::hash<RepositoryStatus>{}(RepositoryStatus(status)), std::hash<RepositoryStatus>{}(status));
}

// Copies of a status share its changes, and a change through one copy never shows in another: the
// file set and every snapshot hold one array, read on any thread.
TEST(RepositoryStatusTests, CopiesShareTheChangesUntilOneIsChanged) {
    const RepositoryStatus status{
        BranchState{},
        {change("a", {.index = GitDeltaStatus::added, .worktree = GitDeltaStatus::unmodified}),
         change("b", {.index = GitDeltaStatus::unmodified, .worktree = GitDeltaStatus::modified})}};
    RepositoryStatus copy = status;
    // Reading the address through the non-const copy must not separate it from the original; only
    // a write does that.
    EXPECT_EQ(copy.changes.data(), status.changes.data());
    EXPECT_EQ(copy.changes.shared().get(), &status.changes.vector());

    // Taken before the writes below, to show that a holder of the array keeps seeing the old
    // contents.
    const std::shared_ptr<const std::vector<WorktreeChange>> held = status.changes.shared();
    // The first write through the copy has to give it an array of its own. Without that step this
    // assignment would also show in `status` and in `held`.
    copy.changes[1].worktreeStatus = GitDeltaStatus::deleted;
    copy.changes.push_back(
        change("c", {.index = GitDeltaStatus::unmodified, .worktree = GitDeltaStatus::untracked}));
    EXPECT_NE(copy.changes.data(), status.changes.data());
    EXPECT_EQ(pathsOf(copy.changes), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(pathsOf(status.changes), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(status.changes[1].worktreeStatus, GitDeltaStatus::modified);
    EXPECT_EQ(held->at(1).worktreeStatus, GitDeltaStatus::modified);
    // The original still uses the very array that was held before the writes, so it was the copy
    // that moved to new storage.
    EXPECT_EQ(held.get(), &status.changes.vector());

    // Equal and hashed as the same changes in a vector, whether the arrays are shared or not.
    const WorktreeChanges rebuilt(status.changes.vector());
    // Building from a vector makes separate storage, so the equality below compares contents and
    // not addresses.
    EXPECT_NE(rebuilt.data(), status.changes.data());
    EXPECT_EQ(rebuilt, status.changes);
    EXPECT_NE(copy.changes, status.changes);
    EXPECT_EQ(std::hash<WorktreeChanges>{}(rebuilt), hashValue(status.changes.vector()));
    // The agreement with the vector hash must hold for a default-constructed list too.
    EXPECT_EQ(std::hash<WorktreeChanges>{}(WorktreeChanges{}), hashValue(std::vector<WorktreeChange>{}));

    // Cleared, a copy reads as empty; the others keep theirs.
    copy.changes.clear();
    EXPECT_TRUE(copy.changes.empty());
    // A loop over a cleared list must run zero times, so the two ends have to be equal.
    EXPECT_EQ(copy.changes.begin(), copy.changes.end());
    EXPECT_EQ(status.changes.size(), 2U);
}

// Keys are written in alphabetical order and enumerations as their raw values. A path is an object
// with an array of byte values, so "old" becomes 111, 108, 100. The texts are compared literally,
// so a change in key order or spacing fails as well.
TEST(RepositoryStatusTests, JSONFormIsTheRecordForm) {
    const WorktreeChange renamed{.path = RepositoryPath::fromText("new"),
                                 .originalPath = RepositoryPath::fromText("old"),
                                 .indexStatus = GitDeltaStatus::renamed,
                                 .worktreeStatus = GitDeltaStatus::unmodified,
                                 .isConflict = false,
                                 .isSubmodule = false};
    EXPECT_EQ(
        encodeJSONText(renamed),
        R"({"indexStatus":"R","isConflict":false,"isSubmodule":false,"originalPath":{"bytes":[111,108,100]},)"
        R"("path":{"bytes":[110,101,119]},"worktreeStatus":"."})");
    const auto untracked =
        change("u", {.index = GitDeltaStatus::unmodified, .worktree = GitDeltaStatus::untracked});
    // Without an original path the key is left out altogether and not written as null.
    EXPECT_EQ(
        encodeJSONText(untracked),
        R"({"indexStatus":".","isConflict":false,"isSubmodule":false,"path":{"bytes":[117]},"worktreeStatus":"?"})");

    // The counts are plain numbers and are written even when zero, while the four optional members
    // disappear.
    EXPECT_EQ(encodeJSONText(BranchState{}), R"({"aheadCount":0,"behindCount":0})");
    const BranchState branch{.headName = "main",
                             .objectID = GitObjectID{"0123"},
                             .upstreamName = "origin/main",
                             .aheadCount = 4,
                             .behindCount = 0,
                             .upstreamComparison = UpstreamComparisonState::known};
    EXPECT_EQ(encodeJSONText(branch),
              R"({"aheadCount":4,"behindCount":0,"headName":"main","objectID":"0123",)"
              R"("upstreamComparison":"known","upstreamName":"origin/main"})");

    const RepositoryStatus status{branch, {renamed, untracked}};
    EXPECT_EQ(decodeJSONText<RepositoryStatus>(encodeJSONText(status)), status);
    // An explicit null for an optional member reads the same as a missing key, although the
    // encoder never produces it here.
    EXPECT_EQ(decodeJSONText<BranchState>(R"({"aheadCount":0,"behindCount":0,"headName":null})"),
              BranchState{});
    EXPECT_EQ(encodeJSONText(RepositoryStatus{}),
              R"({"branch":{"aheadCount":0,"behindCount":0},"changes":[]})");
}

// The error kind tells the faults apart: an absent key, a null where a value is required, a value
// of the wrong JSON type, and a value of the right type that matches no case.
TEST(RepositoryStatusTests, DecodingFailsOnMissingOrMistypedMembers) {
    using Kind = DecodingError::Kind;
    // The missing key is `isSubmodule`. `originalPath` is absent as well, but that one is optional
    // and causes no error.
    expectDecodingFails<WorktreeChange>(
        R"({"indexStatus":".","isConflict":false,"path":{"bytes":[117]},"worktreeStatus":"?"})",
        Kind::keyNotFound);
    // A number is not converted to a boolean, so 0 does not pass for false.
    expectDecodingFails<WorktreeChange>(
        R"({"indexStatus":".","isConflict":0,"isSubmodule":false,"path":{"bytes":[117]},"worktreeStatus":"?"})",
        Kind::typeMismatch);
    expectDecodingFails<WorktreeChange>(
        R"({"indexStatus":"Z","isConflict":false,"isSubmodule":false,"path":{"bytes":[117]},"worktreeStatus":"?"})",
        Kind::dataCorrupted);
    expectDecodingFails<BranchState>(R"({"aheadCount":0})", Kind::keyNotFound);
    // Null is an error here, unlike for `headName`, because the count is not optional.
    expectDecodingFails<BranchState>(R"({"aheadCount":0,"behindCount":null})", Kind::valueNotFound);
    // A missing list of changes is not read as an empty one; an empty status has to say
    // "changes":[].
    expectDecodingFails<RepositoryStatus>(R"({"branch":{"aheadCount":0,"behindCount":0}})",
                                          Kind::keyNotFound);
    expectDecodingFails<RepositoryStatus>("[]", Kind::typeMismatch);
}

} // namespace repository_status_tests
} // namespace vandrel
