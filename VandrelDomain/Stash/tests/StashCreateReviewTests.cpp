/*
 * Tests the records of a stash creation and the division of a repository's changes into saved and
 * remaining paths. Small builders make statuses, tokens and previews, often with names that are
 * not valid UTF-8, so that a lossy conversion anywhere in the coding shows up as a mismatch. The
 * path set tests go from a status, a scope and the untracked option through `stashCreatePathSets`
 * to the expected lists. The other tests change single fields of a valid sample and check
 * confirmation, equality, hashing or JSON.
 */
#include "VandrelDomain/Stash/StashCreateReview.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace stash_create_review_tests {

using enum GitDeltaStatus;

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// Keeps the order and the duplicates of the list, so an expected value built with it also fixes
// the order of the result.
std::vector<RepositoryPath> paths(std::initializer_list<std::string_view> list) {
    std::vector<RepositoryPath> result;
    for (const auto bytes : list) {
        result.push_back(path(bytes));
    }
    return result;
}

// `original` is given for renames only and holds the path before the rename.
WorktreeChange change(std::string_view bytes, GitDeltaStatus index, GitDeltaStatus worktree,
                      std::optional<std::string_view> original = std::nullopt) {
    return WorktreeChange{.path = path(bytes),
                          .originalPath = original ? std::optional(path(*original)) : std::nullopt,
                          .indexStatus = index,
                          .worktreeStatus = worktree};
}

WorktreeChange untrackedFile(std::string_view bytes) {
    // An untracked file carries the untracked status on both sides, index and worktree.
    return change(bytes, GitDeltaStatus::untracked, GitDeltaStatus::untracked);
}

RepositoryStatus status(std::vector<WorktreeChange> changes) {
    return RepositoryStatus{.branch = BranchState{.headName = "main",
                                                  .objectID = GitObjectID{std::string(40, 'a')},
                                                  .upstreamName = std::nullopt,
                                                  .upstreamComparison = std::nullopt},
                            .changes = std::move(changes)};
}

// A token with one pinned path and one path outside the stash. The index holds an entry for
// "caf\xe9" alone, so the outside token for "notes\xff" gets an empty entry list. Neither name is
// valid UTF-8: 0xE9 starts a sequence that never continues, and 0xFF can't occur at all.
StashCreateToken sampleToken() {
    const std::vector<StashIndexEntry> index{StashIndexEntry{
        .path = path("caf\xe9"), .mode = "100644", .objectID = GitObjectID{std::string(40, 'b')}}};
    return StashCreateToken{.canonicalRepositoryPath = "/home/ada/widgets",
                            .status =
                                status({change("caf\xe9", modified, unmodified), untrackedFile("notes\xff")}),
                            .operation = std::nullopt,
                            .paths = {makeStashPathToken(path("caf\xe9"), index, std::nullopt)},
                            .indexEntries = index,
                            .outsidePaths = {makeStashPathToken(path("notes\xff"), index, std::nullopt)},
                            .configurationDigest = std::string(64, '1'),
                            .attributesDigest = std::string(64, '2')};
}

// A preview that can be confirmed: it has a head, one file to save and no blocking reason. The
// remaining count of 1 matches the untracked "notes\xff" that the token keeps outside.
StashCreatePreview samplePreview() {
    return StashCreatePreview{
        .scope = StashCreateScope::selectedFiles(paths({"caf\xe9"})),
        .head = GitObjectID{std::string(40, 'a')},
        .currentBranch = "main",
        .includeUntracked = false,
        .files = {StashPreviewFile{.path = path("caf\xe9"), .originalPath = std::nullopt, .isStaged = true}},
        .remainingPathCount = 1,
        .blockingReason = std::nullopt,
        .token = sampleToken()};
}

TEST(StashCreateScopeTests, EncodesEachCaseUnderItsOwnKey) {
    EXPECT_EQ(encodeJSONText(StashCreateScope::workingCopy()), R"({"workingCopy":{}})");
    const auto selected = StashCreateScope::selectedFiles(paths({"a", "\xff"}));
    const std::string text = encodeJSONText(selected);
    // Paths are written as arrays of byte values, 97 for "a" and 255 for "\xff", so a name that is
    // not text survives. The payload of the case sits under "_0".
    EXPECT_EQ(text, R"({"selectedFiles":{"_0":[{"bytes":[97]},{"bytes":[255]}]}})");
    EXPECT_EQ(decodeJSONText<StashCreateScope>(text), selected);
}

TEST(StashCreateScopeTests, DecodingCountsOnlyTheKeysThatNameACase) {
    // An unknown key is ignored beside a valid case, but does not count as one.
    EXPECT_EQ(decodeJSONText<StashCreateScope>(R"({"workingCopy":{},"note":1})"),
              StashCreateScope::workingCopy());
    // Two case keys, no keys, and one unknown key: the count of known cases is 2, 0 and 0, and
    // each fails with the same message.
    for (const auto* text : {R"({"workingCopy":{},"selectedFiles":{"_0":[]}})", R"({})", R"({"note":{}})"}) {
        expectDecodingFails<StashCreateScope>(text, DecodingError::Kind::typeMismatch,
                                              "Invalid number of keys found, expected one.");
    }
    // Here the number of case keys is right and the payload key "_0" is missing, so the error is
    // of another kind.
    expectDecodingFails<StashCreateScope>(R"({"selectedFiles":{}})", DecodingError::Kind::keyNotFound);
}

TEST(StashCreatePreviewTests, CanConfirmNeedsNoBlockingReasonAHeadAndSomethingToSave) {
    EXPECT_TRUE(samplePreview().canConfirm());

    auto withoutFiles = samplePreview();
    // The scope still selects a file; it is the empty list of files to save that blocks
    // confirmation.
    withoutFiles.files.clear();
    auto unborn = samplePreview();
    unborn.head.reset();
    auto blocked = samplePreview();
    blocked.blockingReason = "A merge is in progress.";
    auto detached = samplePreview();
    // A missing branch name alone does not block: a detached HEAD still gives the stash a commit
    // to be based on.
    detached.currentBranch.reset();

    EXPECT_FALSE(withoutFiles.canConfirm());
    EXPECT_FALSE(unborn.canConfirm());
    EXPECT_FALSE(blocked.canConfirm());
    EXPECT_TRUE(detached.canConfirm());
}

TEST(StashCreatePreviewTests, JSONRoundTripKeepsPathsThatAreNotUTF8) {
    const auto preview = samplePreview();
    const std::string text = encodeJSONText(preview);
    // Absent optionals must leave out their keys; a round trip alone would also accept null.
    EXPECT_EQ(text.find("blockingReason"), std::string::npos);
    EXPECT_EQ(text.find("originalPath"), std::string::npos);
    const auto decoded = decodeJSONText<StashCreatePreview>(text);
    EXPECT_EQ(decoded, preview);
    // Checked byte by byte as well, so a failure shows which name was altered.
    EXPECT_EQ(decoded.token.outsidePaths.at(0).path.bytes, "notes\xff");
    EXPECT_EQ(decoded.files.at(0).path.bytes, "caf\xe9");
}

TEST(StashCreateTokenTests, EqualityAndHashFollowEveryFieldAndTheOrderOfPathTokens) {
    const auto token = sampleToken();
    // Built to hold the same three path tokens as `sorted` in another order: a, caf\xe9, b here
    // against a, b, caf\xe9 there. A comparison that ignored order would take them for equal.
    auto reordered = token;
    reordered.paths.push_back(makeStashPathToken(path("b"), {}, std::nullopt));
    reordered.paths.insert(reordered.paths.begin(), makeStashPathToken(path("a"), {}, std::nullopt));
    auto sorted = token;
    sorted.paths.insert(sorted.paths.begin(), makeStashPathToken(path("b"), {}, std::nullopt));
    sorted.paths.insert(sorted.paths.begin(), makeStashPathToken(path("a"), {}, std::nullopt));
    EXPECT_NE(reordered, sorted);

    auto otherDigest = token;
    otherDigest.attributesDigest = std::string(64, '3');
    auto otherVersion = token;
    // A default version is still a version, so it must differ from the sample's absent one. The
    // operation below is tested in the same way.
    otherVersion.paths[0].worktreeVersion = ConflictFileVersion{};
    auto otherOperation = token;
    otherOperation.operation = RepositoryOperationContext{};

    // Seven tokens go in and six remain, because the last `sampleToken()` equals `token`. That
    // needs equal tokens to have equal hashes, and the six others to be unequal to each other.
    const std::unordered_set<StashCreateToken> tokens{token,        reordered,      sorted,       otherDigest,
                                                      otherVersion, otherOperation, sampleToken()};
    EXPECT_EQ(tokens.size(), 6u);
}

TEST(StashCreatePathSetsTests, DerivesSavedAndOutsidePathsFilesAndTheRemainingCount) {
    struct Case {
        std::string name;
        RepositoryStatus status;
        StashCreateScope scope;
        bool includeUntracked;
        std::vector<RepositoryPath> saved;
        std::vector<RepositoryPath> outside;
        // One path per changed file, the new one for a rename: renaming "old" to "new" saves both
        // paths but lists only "new".
        std::vector<RepositoryPath> files;
        // Stated apart from `outside` because the two can differ. When the deletion of "d" is
        // saved but an untracked "d" stays, `outside` is empty, as "d" is already a saved path,
        // yet one path remains.
        std::int64_t remaining;
    };
    // In the raw byte order case, selecting "a" brings in "b", the old path of its rename, and
    // with it the separate modification of "b", so "b" is listed as a file too. "missing" matches
    // no change and adds nothing. "Z" (0x5A) and "a0" stay outside, which gives a remaining count
    // of 2.
    const std::vector<Case> cases{
        {"untracked files left out of the whole working copy",
         status({change("m", unmodified, modified), untrackedFile("u")}), StashCreateScope::workingCopy(),
         false, paths({"m"}), paths({"u"}), paths({"m"}), 1},
        {"untracked files included",
         status({change("m", unmodified, modified), untrackedFile("u")}),
         StashCreateScope::workingCopy(),
         true,
         paths({"m", "u"}),
         {},
         paths({"m", "u"}),
         0},
        {"the whole working copy saves both paths of a rename",
         status({change("new", renamed, unmodified, "old"), untrackedFile("u")}),
         StashCreateScope::workingCopy(),
         true,
         paths({"new", "old", "u"}),
         {},
         paths({"new", "u"}),
         0},
        {"the whole working copy without untracked files saves both paths of a rename",
         status({change("new", renamed, unmodified, "old"), untrackedFile("u")}),
         StashCreateScope::workingCopy(), false, paths({"new", "old"}), paths({"u"}), paths({"new"}), 1},
        {"a rename saves both of its paths",
         status({change("new", renamed, unmodified, "old"), change("z", modified, unmodified)}),
         StashCreateScope::selectedFiles(paths({"new"})), false, paths({"new", "old"}), paths({"z"}),
         paths({"new"}), 1},
        {"selecting the old path of a rename brings the new one",
         status({change("new", renamed, unmodified, "old"), change("z", modified, unmodified)}),
         StashCreateScope::selectedFiles(paths({"old"})), false, paths({"new", "old"}), paths({"z"}),
         paths({"new"}), 1},
        {"a path in two changes outside the scope counts once",
         status({change("a", modified, unmodified), change("d", deleted, unmodified), untrackedFile("d")}),
         StashCreateScope::selectedFiles(paths({"a"})), true, paths({"a"}), paths({"d"}), paths({"a"}), 1},
        {"a saved deletion whose untracked file stays counts that path",
         status({change("d", deleted, unmodified), untrackedFile("d")}),
         StashCreateScope::workingCopy(),
         false,
         paths({"d"}),
         {},
         paths({"d"}),
         1},
        {"a selected untracked file without untracked files is left",
         status({untrackedFile("u")}),
         StashCreateScope::selectedFiles(paths({"u"})),
         false,
         {},
         paths({"u"}),
         {},
         1},
        {"paths in raw byte order, each once",
         status({change("\xc3\xa9", modified, modified), change("b", unmodified, modified),
                 change("a/b", added, unmodified), change("a0", modified, unmodified),
                 change("Z", unmodified, deleted), change("a", renamed, unmodified, "b")}),
         StashCreateScope::selectedFiles(paths({"\xc3\xa9", "a/b", "a", "missing"})), false,
         paths({"a", "a/b", "b", "\xc3\xa9"}), paths({"Z", "a0"}), paths({"a", "a/b", "b", "\xc3\xa9"}), 2},
        {"nothing changed", status({}), StashCreateScope::workingCopy(), true, {}, {}, {}, 0},
    };
    for (const auto& testCase : cases) {
        // Vectors are compared whole, so order and duplicates count as well as membership. The
        // case name is printed on failure to tell which row it was.
        const auto sets = stashCreatePathSets(testCase.status, testCase.scope, testCase.includeUntracked);
        EXPECT_EQ(sets.savedPaths, testCase.saved) << testCase.name;
        EXPECT_EQ(sets.outsidePaths, testCase.outside) << testCase.name;
        // Only the paths are compared here; the flags and original paths of the files are left to
        // the next test.
        std::vector<RepositoryPath> filePaths;
        for (const auto& file : sets.files) {
            filePaths.push_back(file.path);
        }
        EXPECT_EQ(filePaths, testCase.files) << testCase.name;
        EXPECT_EQ(sets.remainingPathCount, testCase.remaining) << testCase.name;
    }
}

TEST(StashCreatePathSetsTests, PreviewFilesTellStagedUnstagedAndUntrackedApart) {
    // The changes are passed out of byte order, with "staged" before "moved" and "worktree" before
    // "new", while the expected files are sorted by path.
    const auto sets =
        stashCreatePathSets(status({change("both", modified, modified), change("staged", added, unmodified),
                                    change("moved", renamed, unmodified, "was"),
                                    change("worktree", unmodified, deleted), untrackedFile("new")}),
                            StashCreateScope::workingCopy(), true);
    // A file changed on both sides is one entry with both flags set, not two entries. A rename in
    // the index counts as staged and keeps its old path, and an untracked file is neither staged
    // nor unstaged.
    const std::vector<StashPreviewFile> expected{
        {.path = path("both"), .originalPath = std::nullopt, .isStaged = true, .isUnstaged = true},
        {.path = path("moved"), .originalPath = path("was"), .isStaged = true},
        {.path = path("new"), .originalPath = std::nullopt, .isUntracked = true},
        {.path = path("staged"), .originalPath = std::nullopt, .isStaged = true},
        {.path = path("worktree"), .originalPath = std::nullopt, .isUnstaged = true},
    };
    EXPECT_EQ(sets.files, expected);
}

TEST(StashCreateDispositionTests, RawValuesAreTheCaseNames) {
    using enum StashCreateDisposition;
    // "saved" begins two of the real raw values but is none itself.
    expectRawValues<StashCreateDisposition>({{savedAndCleaned, "savedAndCleaned"},
                                             {savedCleanupIncomplete, "savedCleanupIncomplete"},
                                             {notPublished, "notPublished"},
                                             {unknown, "unknown"}},
                                            {"saved"});
}

TEST(StashCreateOutcomeTests, OutcomeWithoutObjectAndArtifactLeavesOutTheirKeys) {
    // An outcome with neither optional set, the base for the fuller copy below.
    const StashCreateOutcome outcome{
        .disposition = StashCreateDisposition::notPublished,
        .objectID = std::nullopt,
        .message = "The stash was not saved.",
        .recoveryArtifact = std::nullopt,
        .snapshot = RepositorySnapshot::starting(FileURL::fromPath("/home/ada/widgets/").value(), Date{800})};
    const JSON json = JSONEncoder().encode(outcome);
    EXPECT_FALSE(json.contains("objectID"));
    EXPECT_FALSE(json.contains("recoveryArtifact"));
    EXPECT_EQ(json.at("disposition"), "notPublished");
    // Decodes the same JSON whose keys were just shown to be missing, so the absent keys must come
    // back as empty optionals.
    EXPECT_EQ(decodeJSONText<StashCreateOutcome>(jsonText(json)), outcome);

    // The copy changes the disposition and fills both optionals; message and snapshot stay as they
    // were, so the hash check below depends on these three fields.
    auto saved = outcome;
    saved.disposition = StashCreateDisposition::savedAndCleaned;
    saved.objectID = GitObjectID{std::string(40, 'c')};
    saved.recoveryArtifact = RecoveryArtifactManifest::make(
        uuid("6F1D2A4B-0C3E-4F5A-8B7C-9D0E1F2A3B4C"), RecoveryArtifactManifest::currentVersion,
        RecoveryArtifactKind::stashCreation, {}, std::nullopt, 0, Date{800}, Date{800 + 30 * 86400},
        RecoveryArtifactAvailability::available);
    EXPECT_EQ(decodeJSONText<StashCreateOutcome>(encodeJSONText(saved)), saved);
    // Unequal values may share a hash in principle, so this checks one chosen pair and not a
    // general rule.
    EXPECT_NE(std::hash<StashCreateOutcome>{}(saved), std::hash<StashCreateOutcome>{}(outcome));
}

} // namespace stash_create_review_tests
} // namespace vandrel
