/*
 * Tests the value type that holds everything read from one repository, from its starting state
 * through replacement, copying, ordering and JSON. Most tests begin with one of two sources:
 * fullSnapshot, which has its lists and optionals filled, or RepositorySnapshot::starting, which
 * has nothing read yet. They then change single fields on a copy, so that a failure points to one
 * field. The helpers above the tests unwrap validated names and URLs and build operation contexts.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vandrel {
namespace repository_snapshot_tests {

// The result of make is unwrapped without a check, so callers must pass text that it accepts as a
// full reference name.
GitReferenceName referenceName(std::string_view text) {
    return GitReferenceName::make(text).value();
}

// As with referenceName, the path must be one that fromPath accepts. The tests pass absolute
// paths, both with and without a trailing slash.
FileURL folder(std::string_view path) {
    return FileURL::fromPath(path).value();
}

// Bundling the two numbers lets callers name them at the call, which prevents a silent swap of two
// arguments of the same type. Both are absent by default, as for a merge that reports no progress.
struct Progress {
    std::optional<std::int64_t> step;
    std::optional<std::int64_t> total;
};

RepositoryOperationContext operationContext(RepositoryOperationKind kind,
                                            RepositoryOperationContextPhase phase, Progress progress = {}) {
    // Value initialization gives the fields not set below a defined starting value. The origin is
    // fixed to external, which lets the replacement test switch it to vandrel and get a context
    // that differs in just that field.
    RepositoryOperationContext context{};
    context.kind = kind;
    context.phase = phase;
    context.origin = RepositoryOperationOrigin::external;
    context.step = progress.step;
    context.total = progress.total;
    return context;
}

// Every field holds a value that differs from its starting value and from every other field's.
RepositorySnapshot fullSnapshot() {
    RepositoryRefreshMetadata metadata{
        .impact = RepositoryRefreshImpact::indexChange(),
        .reasons = {RepositoryRefreshReason{RepositoryRefreshReason::ConfigurationChanged{}}},
        .successfulComponents = {RepositoryRefreshComponent::status, RepositoryRefreshComponent::references},
        .failures = {RepositoryRefreshFailure{RepositoryRefreshComponent::lfs, "git-lfs is not installed"}},
        .lastSuccessfulRead = {{RepositoryRefreshComponent::status, Date{700}},
                               {RepositoryRefreshComponent::history, Date{650}}}};
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to be inserted at its own place. The flags isHistoryProvisional, awaitsFirstReads,
    // referencesAwaitDetails and awaitsSubmodules aren't named here and keep their defaults; the
    // equality test sets each to true to get a different snapshot.
    return RepositorySnapshot{
        .repositoryURL = folder("/home/ada/widgets/"),
        .generation = 12,
        .publicationRevision = 41,
        .status =
            RepositoryStatus{.branch = BranchState{.headName = "main",
                                                   .objectID = GitObjectID{"a1"},
                                                   .upstreamName = "origin/main",
                                                   .aheadCount = 2,
                                                   .behindCount = 3,
                                                   .upstreamComparison = UpstreamComparisonState::known},
                             .changes = {WorktreeChange{.path = RepositoryPath::fromText("README.md"),
                                                        .originalPath = std::nullopt,
                                                        .indexStatus = GitDeltaStatus::modified,
                                                        .worktreeStatus = GitDeltaStatus::unmodified,
                                                        .isConflict = false,
                                                        .isSubmodule = false}}},
        .hasLoadedStatus = true,
        .references = {GitReference{.fullName = "refs/heads/main",
                                    .shortName = "main",
                                    .objectID = GitObjectID{"a1"},
                                    .upstream = "origin/main",
                                    .symbolicTarget = std::nullopt,
                                    .kind = GitReferenceKind::localBranch,
                                    .sync = BranchSyncMetadata{.upstreamState = BranchUpstreamState::tracked(
                                                                   referenceName("refs/remotes/origin/main")),
                                                               .pushReference = std::nullopt,
                                                               .aheadCount = 2,
                                                               .behindCount = 3,
                                                               .tipSubject = "Add parser",
                                                               .tipDate = Date{600}}}},
        .stashes = {StashEntry{.index = 0,
                               .referenceName = "stash@{0}",
                               .objectID = GitObjectID{"b2"},
                               .subject = "WIP on main",
                               .createdAt = Date{500}}},
        .remotes = {GitRemote{.name = "origin",
                              .fetchURLs = {"https://example.com/widgets.git"},
                              .pushURLs = {"ssh://example.com/widgets.git"}}},
        .lfsFiles = {LFSFile{RepositoryPath::fromText("art/logo.psd"), "4d7a", true}},
        .submodules = {SubmoduleStatus{.path = RepositoryPath::fromText("vendor/lib"),
                                       .objectID = GitObjectID{"c3"},
                                       .state = SubmoduleState::current,
                                       .description = "v1.2"}},
        .historyScope = HistoryScope::reference(referenceName("refs/heads/main")),
        .history = {CommitSummary{.objectID = GitObjectID{"a1"},
                                  .parentIDs = {GitObjectID{"d4"}},
                                  .authorName = "Ada",
                                  .authorEmail = "ada@example.com",
                                  .authoredAt = Date{400},
                                  .committedAt = Date{410},
                                  .decorations = {"HEAD -> refs/heads/main"},
                                  .subject = "Add parser",
                                  .signatureStatus = SignatureStatus::good}},
        .operationContext =
            operationContext(RepositoryOperationKind::rebase, RepositoryOperationContextPhase::paused,
                             {.step = 2, .total = 5}),
        .refreshedAt = Date{800.25},
        .refreshMetadata = metadata};
}

TEST(RepositorySnapshotTests, StartingSnapshotHoldsNothingRead) {
    const auto snapshot = RepositorySnapshot::starting(folder("/repo/"), Date{1234.5});

    EXPECT_EQ(snapshot.repositoryURL, folder("/repo/"));
    EXPECT_EQ(snapshot.generation, 0u);
    // Absent differs from zero or false here: the revision is not known yet, and no one has stated
    // whether the status was loaded.
    EXPECT_EQ(snapshot.publicationRevision, std::nullopt);
    EXPECT_EQ(snapshot.hasLoadedStatus, std::nullopt);
    // The expected status is spelled out field by field, so a starting snapshot has to show no
    // branch, no commit and zero counts, and an absent comparison state.
    EXPECT_EQ(snapshot.status, (RepositoryStatus{BranchState{.headName = std::nullopt,
                                                             .objectID = std::nullopt,
                                                             .upstreamName = std::nullopt,
                                                             .aheadCount = 0,
                                                             .behindCount = 0,
                                                             .upstreamComparison = std::nullopt},
                                                 {}}));
    EXPECT_TRUE(snapshot.references.empty() && snapshot.stashes.empty() && snapshot.remotes.empty() &&
                snapshot.lfsFiles.empty() && snapshot.submodules.empty() && snapshot.history.empty());
    EXPECT_EQ(snapshot.historyScope, HistoryScope::allHistory());
    EXPECT_EQ(snapshot.operationContext, std::nullopt);
    EXPECT_EQ(snapshot.refreshedAt, Date{1234.5});
    EXPECT_EQ(snapshot.refreshMetadata, std::nullopt);
    EXPECT_FALSE(snapshot.isStatusLoaded());
    // With no operation context the state falls back to idle.
    EXPECT_EQ(snapshot.operationState(), RepositoryOperationState{RepositoryOperationState::Idle{}});
}

TEST(RepositorySnapshotTests, MakeTakesItsArgumentsInCallerOrderAndStoresThemUnchanged) {
    const auto full = fullSnapshot();
    // The argument order of make differs from the field order: publicationRevision and
    // hasLoadedStatus move behind refreshedAt, where they can be left out together with
    // refreshMetadata. Because the source snapshot is filled with distinct values, an argument
    // stored in the wrong field would break the equality.
    const auto made = RepositorySnapshot::make(
        full.repositoryURL, full.generation, full.status, full.references, full.stashes, full.remotes,
        full.lfsFiles, full.submodules, full.historyScope, full.history, full.operationContext,
        full.refreshedAt, full.publicationRevision, full.hasLoadedStatus, full.refreshMetadata);
    EXPECT_EQ(made, full);

    // The last three arguments are omitted and must come out as std::nullopt, not as zero or
    // false. In particular, a default of false for hasLoadedStatus would make isStatusLoaded
    // ignore the generation of 3.
    const auto withoutTrailingOptionals =
        RepositorySnapshot::make(full.repositoryURL, 3, full.status, {}, {}, {}, {}, {}, HistoryScope::head(),
                                 {}, std::nullopt, Date{9});
    EXPECT_EQ(withoutTrailingOptionals.publicationRevision, std::nullopt);
    EXPECT_EQ(withoutTrailingOptionals.hasLoadedStatus, std::nullopt);
    EXPECT_EQ(withoutTrailingOptionals.refreshMetadata, std::nullopt);
}

TEST(RepositorySnapshotTests, IsStatusLoadedPrefersTheStatedFlagOverTheGeneration) {
    // A stated flag decides by itself, and the generation counts only when the flag is absent,
    // where anything above zero means loaded. So generation 7 with a flag of false is not loaded,
    // generation 0 with true is, and generation 1 without a flag is.
    const struct {
        std::uint64_t generation;
        std::optional<bool> hasLoadedStatus;
        bool expected;
    } cases[] = {
        {0, std::nullopt, false}, {1, std::nullopt, true}, {7, false, false},
        {0, true, true},          {5, true, true},
    };
    for (const auto& testCase : cases) {
        auto snapshot = RepositorySnapshot::starting(folder("/repo"), Date{});
        snapshot.generation = testCase.generation;
        snapshot.hasLoadedStatus = testCase.hasLoadedStatus;
        EXPECT_EQ(snapshot.isStatusLoaded(), testCase.expected) << testCase.generation;
    }
}

TEST(RepositorySnapshotTests, OperationStateFollowsTheContextKindAlone) {
    using State = RepositoryOperationState;
    using Kind = RepositoryOperationKind;
    using Phase = RepositoryOperationContextPhase;
    // The phase never changes the result, and progress reaches the state for a rebase alone. A
    // merge at step 1 of 4 is still a plain Merging, whereas a rebase at step 2 of 5 becomes
    // Rebasing{2, 5}, or holds two absent values when no progress is known.
    const struct {
        std::optional<RepositoryOperationContext> context;
        State expected;
    } cases[] = {
        {std::nullopt, State{State::Idle{}}},
        {operationContext(Kind::merge, Phase::paused), State{State::Merging{}}},
        {operationContext(Kind::merge, Phase::active, {.step = 1, .total = 4}), State{State::Merging{}}},
        {operationContext(Kind::rebase, Phase::paused, {.step = 2, .total = 5}),
         State{State::Rebasing{2, 5}}},
        {operationContext(Kind::rebase, Phase::active), State{State::Rebasing{std::nullopt, std::nullopt}}},
        {operationContext(Kind::cherryPick, Phase::paused), State{State::CherryPicking{}}},
        {operationContext(Kind::revert, Phase::active), State{State::Reverting{}}},
        {operationContext(Kind::bisectUnsupported, Phase::paused), State{State::BisectingUnsupported{}}},
    };
    for (const auto& testCase : cases) {
        // The full snapshot brings its own paused rebase, so the assignment below has to overwrite
        // it even in the case without a context.
        auto snapshot = fullSnapshot();
        snapshot.operationContext = testCase.context;
        EXPECT_EQ(snapshot.operationState(), testCase.expected)
            << (testCase.context ? rawValue(testCase.context->kind) : "none");
    }
}

TEST(RepositorySnapshotTests, ReplacingOperationContextChangesOnlyTheContext) {
    const auto original = fullSnapshot();

    // The method returns a new snapshot and leaves the const original as it was. Comparing the
    // result with a copy whose context was cleared by hand shows that no other field moved.
    const auto cleared = original.replacingOperationContext(std::nullopt);
    EXPECT_EQ(cleared.operationContext, std::nullopt);
    auto expected = original;
    expected.operationContext = std::nullopt;
    EXPECT_EQ(cleared, expected);

    auto amended = *original.operationContext;
    amended.origin = RepositoryOperationOrigin::vandrel;
    const auto replaced = original.replacingOperationContext(amended);
    EXPECT_EQ(replaced.operationContext, amended);
    EXPECT_EQ(replaced.generation, original.generation);
    EXPECT_EQ(replaced.publicationRevision, original.publicationRevision);
    EXPECT_EQ(replaced.refreshedAt, original.refreshedAt);
    // Putting the first context back must restore full equality, which would fail if the
    // replacement had touched the generation, the revision or the time.
    EXPECT_EQ(replaced.replacingOperationContext(original.operationContext), original);
}

TEST(RepositorySnapshotTests, EqualityAndHashCoverEveryFieldIncludingTheMomentAndRefreshMetadata) {
    const auto base = fullSnapshot();
    // Each entry alters one field of a fresh copy. A field added to the snapshot needs an entry
    // here, or nothing in this test would notice its absence from equality or hash. Refresh
    // metadata appears twice, once with a nested list cleared and once removed as a whole, so
    // comparing mere presence is not enough.
    const std::function<void(RepositorySnapshot&)> changes[] = {
        [](auto& s) { s.repositoryURL = folder("/home/ada/other/"); },
        [](auto& s) { s.generation += 1; },
        [](auto& s) { s.publicationRevision.reset(); },
        [](auto& s) { s.status.changes.clear(); },
        [](auto& s) { s.hasLoadedStatus = false; },
        [](auto& s) { s.references.clear(); },
        [](auto& s) { s.stashes.clear(); },
        [](auto& s) { s.remotes.clear(); },
        [](auto& s) { s.lfsFiles.clear(); },
        [](auto& s) { s.submodules.clear(); },
        [](auto& s) { s.historyScope = HistoryScope::head(); },
        [](auto& s) { s.history = {}; },
        [](auto& s) { s.operationContext.reset(); },
        [](auto& s) { s.refreshedAt = Date{800.5}; },
        [](auto& s) { s.refreshMetadata->failures.clear(); },
        [](auto& s) { s.refreshMetadata.reset(); },
        [](auto& s) { s.isHistoryProvisional = true; },
        [](auto& s) { s.awaitsFirstReads = true; },
        [](auto& s) { s.referencesAwaitDetails = true; },
        [](auto& s) { s.awaitsSubmodules = true; },
    };
    const std::hash<RepositorySnapshot> hash;
    // The second snapshot is built separately, so the hash has to depend on content and not on
    // addresses, such as those of shared history pages.
    EXPECT_EQ(hash(base), hash(fullSnapshot()));
    for (std::size_t index = 0; index < std::size(changes); ++index) {
        auto changed = base;
        changes[index](changed);
        // The index identifies the failing entry, since the lambdas have no names to print.
        EXPECT_NE(changed, base) << index;
        // Hashes may collide in general, so this asks more than the hash contract does. It holds
        // for these fixed values as long as every changed field feeds the hash.
        EXPECT_NE(hash(changed), hash(base)) << index;
    }
}

TEST(RepositorySnapshotTests, CopiesShareTheHistoryRowsAndAnAppendedPageLeavesTheCopyAlone) {
    const auto commit = [](const char* objectID) {
        CommitSummary summary;
        summary.objectID = GitObjectID{objectID};
        return summary;
    };
    auto snapshot = fullSnapshot();
    // The full snapshot starts with one commit, so this makes two rows before the copy is taken.
    snapshot.history.append({commit("d4")});
    const RepositorySnapshot copy = snapshot;
    // The same pages in memory, not equal rows copied.
    EXPECT_EQ(copy.history.sharedLeadingRows(snapshot.history), 2U);

    // Appending after the copy must not reach the rows the copy can see. The snapshot grows to
    // three rows, the copy stays at two, and the two leading rows are still shared, so the append
    // didn't duplicate them.
    snapshot.history.append({commit("e5")});
    EXPECT_EQ(copy.history.size(), 2U);
    EXPECT_EQ(snapshot.history.size(), 3U);
    EXPECT_EQ(snapshot.history.sharedLeadingRows(copy.history), 2U);
    EXPECT_EQ(snapshot.history.back().objectID, GitObjectID{"e5"});
}

TEST(RepositorySnapshotTests, JSONRoundTripKeepsEveryField) {
    const auto snapshot = fullSnapshot();
    const auto json = JSONEncoder().encode(snapshot);
    // These spot checks fix the stored form, which a round trip alone could not do, because an
    // encoder and decoder that changed together would still agree.
    EXPECT_EQ(json.at("repositoryURL"), "file:///home/ada/widgets/");
    EXPECT_EQ(json.at("generation"), 12);
    EXPECT_EQ(json.at("publicationRevision"), 41);
    EXPECT_EQ(json.at("historyScope"), JSON::parse(R"({"reference":{"_0":"refs/heads/main"}})"));
    // The history is written as the plain array of its rows, however it is held.
    EXPECT_EQ(json.at("history"), JSONEncoder().encode(snapshot.history.toVector()));
    EXPECT_EQ(decodeJSONText<RepositorySnapshot>(encodeJSONText(snapshot)), snapshot);
    // The date form has to be given on both sides, since the decoder is told which form to expect.
    // This check compares the URL alone.
    EXPECT_EQ(decodeJSONText<RepositorySnapshot>(encodeJSONText(snapshot, JSONDateForm::iso8601),
                                                 JSONDateForm::iso8601)
                  .repositoryURL,
              snapshot.repositoryURL);
}

TEST(RepositorySnapshotTests, JSONLeavesOutAbsentOptionalsAndRequiresEveryOtherKey) {
    auto snapshot = RepositorySnapshot::starting(folder("/repo"), Date{5});
    // This is the largest 64-bit value, 2^64 - 1. A double is exact for all integers only up to
    // 2^53, so a decoder that went through floating point would lose it and fail the round trip
    // below.
    snapshot.generation = 0xFFFFFFFFFFFFFFFFull;
    const auto json = JSONEncoder().encode(snapshot);
    // Absent optionals must leave no key behind, not even one holding null.
    for (const char* key :
         {"publicationRevision", "hasLoadedStatus", "operationContext", "refreshMetadata"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    // The flags of a snapshot still on its way are written only while they are set, so a finished
    // snapshot holds exactly the eleven required keys, and a snapshot written without them reads.
    EXPECT_EQ(json.size(), 11u);
    EXPECT_EQ(decodeJSONText<RepositorySnapshot>(jsonText(json)), snapshot);
    // Two of the four flags are set, to show that they are written independently of one another:
    // awaitsFirstReads stays out while isHistoryProvisional goes in.
    auto provisional = snapshot;
    provisional.isHistoryProvisional = true;
    provisional.awaitsSubmodules = true;
    const auto provisionalJSON = JSONEncoder().encode(provisional);
    EXPECT_EQ(provisionalJSON.at("isHistoryProvisional"), true);
    EXPECT_FALSE(provisionalJSON.contains("awaitsFirstReads"));
    EXPECT_EQ(decodeJSONText<RepositorySnapshot>(jsonText(provisionalJSON)), provisional);

    // Each pass removes one key from a complete encoding, and the error must be keyNotFound, so a
    // missing list is not read as an empty one. ADD_FAILURE doesn't end the test, so the remaining
    // keys are still tried.
    for (const char* key : {"repositoryURL", "generation", "status", "references", "stashes", "remotes",
                            "lfsFiles", "submodules", "historyScope", "history", "refreshedAt"}) {
        auto missing = json;
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<RepositorySnapshot>(missing);
            ADD_FAILURE() << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }

    // The revision is unsigned, so -1 must be refused and not wrap round to a huge value that
    // would make the snapshot look newest.
    auto negative = json;
    negative["publicationRevision"] = -1;
    EXPECT_THROW((void)JSONDecoder().decode<RepositorySnapshot>(negative), DecodingError);
    // The key is present but holds a string where an array of rows is expected.
    auto mistyped = json;
    mistyped["history"] = "none";
    EXPECT_THROW((void)JSONDecoder().decode<RepositorySnapshot>(mistyped), DecodingError);
}

TEST(RepositorySnapshotTests, IsOlderThanComparesGenerationThenPublicationRevision) {
    const auto snapshot = [](std::uint64_t generation, std::optional<std::uint64_t> revision) {
        auto value = RepositorySnapshot::starting(folder("/repo"), Date{});
        value.generation = generation;
        value.publicationRevision = revision;
        return value;
    };
    // A snapshot is older if its generation is lower, or if both revisions are present and its own
    // is lower. The second rule applies across generations too: 5/9 is older than 4/10 despite the
    // higher generation. If either revision is absent, the generation decides alone, so 4 without
    // a revision and 4/10 are not older than each other in either direction. Equal snapshots are
    // never older, which makes the comparison strict.
    const struct {
        RepositorySnapshot candidate;
        RepositorySnapshot held;
        bool isOlder;
    } cases[] = {
        {snapshot(3, 10), snapshot(4, std::nullopt), true},
        {snapshot(3, std::nullopt), snapshot(4, 1), true},
        {snapshot(4, 9), snapshot(4, 10), true},
        {snapshot(5, 9), snapshot(4, 10), true},
        {snapshot(4, std::nullopt), snapshot(4, 10), false},
        {snapshot(4, 10), snapshot(4, std::nullopt), false},
        {snapshot(4, 10), snapshot(4, 10), false},
        {snapshot(4, std::nullopt), snapshot(4, std::nullopt), false},
        {snapshot(5, 10), snapshot(4, 10), false},
        {snapshot(4, 11), snapshot(4, 10), false},
    };
    for (const auto& testCase : cases) {
        // In the message an absent revision prints as 0.
        EXPECT_EQ(testCase.candidate.isOlderThan(testCase.held), testCase.isOlder)
            << testCase.candidate.generation << "/" << testCase.candidate.publicationRevision.value_or(0)
            << " vs " << testCase.held.generation << "/" << testCase.held.publicationRevision.value_or(0);
    }
}

} // namespace repository_snapshot_tests
} // namespace vandrel
