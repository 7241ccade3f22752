/*
 * Checks how a launcher summary is derived from a repository snapshot, how its factory functions
 * correct negative numbers, and how it is written to and read from JSON. Small builders at the top
 * make a snapshot with a chosen branch and changes, or a finished summary, and the tests alter one
 * aspect of it. Deriving and making a summary clamp counts to zero, while building the struct
 * directly or decoding it keeps the numbers as they are. Several tests depend on that difference.
 */
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_launcher_summary_tests {

using Head = RepositoryLauncherHead;
using Kind = DecodingError::Kind;

// Forty characters, the length of a SHA-1 object ID in hex. Other tests use one-letter IDs, which
// decode just as well.
const std::string tip(40, 'a');

// A branch without an upstream, for tests that only vary the head name and the object ID.
BranchState branchState(std::optional<std::string> headName, std::optional<GitObjectID> objectID) {
    return BranchState{.headName = std::move(headName),
                       .objectID = std::move(objectID),
                       .upstreamName = std::nullopt,
                       .aheadCount = 0,
                       .behindCount = 0,
                       .upstreamComparison = std::nullopt};
}

RepositorySnapshot snapshotWith(BranchState branch, std::vector<WorktreeChange> changes = {}) {
    // The 900 given here is what a summary reports as `observedAt` until a status read is
    // recorded, so the expectations of 900 below rest on it.
    auto snapshot = RepositorySnapshot::starting(FileURL::fromPath("/home/ada/widgets/").value(), Date{900});
    snapshot.status = RepositoryStatus{.branch = std::move(branch), .changes = std::move(changes)};
    return snapshot;
}

// Takes the path as raw bytes, so a test can pass names that are not valid UTF-8. The conflict
// flag is separate from the two statuses and has to be set by the caller.
WorktreeChange change(std::string_view path, GitDeltaStatus index, GitDeltaStatus worktree,
                      bool isConflict = false) {
    return WorktreeChange{.path = RepositoryPath::fromBytes(path),
                          .originalPath = std::nullopt,
                          .indexStatus = index,
                          .worktreeStatus = worktree,
                          .isConflict = isConflict,
                          .isSubmodule = false};
}

// A summary built field by field, bypassing the clamping of `make`. All its optionals are absent,
// and the half second in `observedAt` shows whether fractions survive coding.
RepositoryLauncherSummary sampleSummary() {
    return RepositoryLauncherSummary{.version = 2,
                                     .head = Head{Head::Named{.name = "main", .objectID = GitObjectID{tip}}},
                                     .upstream = std::nullopt,
                                     .aheadCount = 1,
                                     .behindCount = 0,
                                     .upstreamComparison = std::nullopt,
                                     .changedCount = 3,
                                     .stagedCount = 1,
                                     .unstagedCount = 2,
                                     .untrackedCount = 1,
                                     .conflictCount = 0,
                                     .operation = std::nullopt,
                                     .observedAt = Date{750.5}};
}

TEST(RepositoryLauncherSummaryTests, HeadFollowsHeadNameAndObjectID) {
    // The head name decides first: without one there is no summary, whether or not an object ID
    // exists. An ID then separates a named branch from an unborn one, while a detached HEAD
    // without an ID gives no summary at all.
    const struct {
        std::optional<std::string> headName;
        bool hasObjectID;
        std::optional<Head> expected;
    } cases[] = {
        {std::nullopt, true, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {"(detached)", true, Head{Head::Detached{.objectID = GitObjectID{tip}}}},
        {"(detached)", false, std::nullopt},
        // Only the exact text marks a detached HEAD.
        {"(Detached)", false, Head{Head::Unborn{.name = "(Detached)"}}},
        {"main", true, Head{Head::Named{.name = "main", .objectID = GitObjectID{tip}}}},
        {"main", false, Head{Head::Unborn{.name = "main"}}},
    };
    for (const auto& testCase : cases) {
        const auto snapshot = snapshotWith(branchState(
            testCase.headName, testCase.hasObjectID ? std::optional(GitObjectID{tip}) : std::nullopt));
        const auto summary = RepositoryLauncherSummary::fromSnapshot(snapshot);
        const auto label = testCase.headName.value_or("(none)") + (testCase.hasObjectID ? " with tip" : "");
        // An assertion that ends the test, because the comparison below dereferences `expected`,
        // which must not happen when only the summary has a value.
        ASSERT_EQ(summary.has_value(), testCase.expected.has_value()) << label;
        if (summary) {
            EXPECT_EQ(summary->head, *testCase.expected) << label;
        }
    }
}

TEST(RepositoryLauncherSummaryTests, FromSnapshotCountsChangesAndClampsUpstreamCounts) {
    using S = GitDeltaStatus;
    // A rename is one entry under its new path. The old path is not counted as a second changed
    // path.
    auto renamed = change("new.txt", S::renamed, S::unmodified);
    renamed.originalPath = RepositoryPath::fromBytes("old.txt");
    auto snapshot =
        snapshotWith(BranchState{.headName = "main",
                                 .objectID = GitObjectID{tip},
                                 .upstreamName = "origin/main",
                                 .aheadCount = -3,
                                 .behindCount = 4,
                                 .upstreamComparison = UpstreamComparisonState::gone},
                     {
                         change("both.txt", S::modified, S::modified),
                         // The same path twice counts once as a changed path.
                         change("both.txt", S::added, S::unmodified),
                         change("new-file", S::untracked, S::untracked),
                         change("build/", S::unmodified, S::ignored),
                         change("conflict.txt", S::updatedButUnmerged, S::updatedButUnmerged, true),
                         // Paths are bytes: not valid UTF-8, and distinct from each other.
                         change("caf\xe9", S::unmodified, S::modified),
                         change("caf\xc3\xa9", S::unmodified, S::modified),
                         renamed,
                     });
    // The context carries a negative step and sets no total. The summary's operation is expected
    // with step 0 and the total still absent, not zero.
    RepositoryOperationContext context{};
    context.kind = RepositoryOperationKind::rebase;
    context.phase = RepositoryOperationContextPhase::paused;
    context.origin = RepositoryOperationOrigin::external;
    context.step = -2;
    snapshot.operationContext = context;

    // Throws, and so fails the test, if the snapshot gives no summary.
    const auto summary = RepositoryLauncherSummary::fromSnapshot(snapshot).value();
    EXPECT_EQ(summary.version, RepositoryLauncherSummary::currentVersion);
    EXPECT_EQ(summary.version, 2);
    EXPECT_EQ(summary.upstream, "origin/main");
    // The snapshot says -3 ahead. The upstream name and the counts are kept even though the
    // upstream is gone.
    EXPECT_EQ(summary.aheadCount, 0);
    EXPECT_EQ(summary.behindCount, 4);
    EXPECT_EQ(summary.upstreamComparison, UpstreamComparisonState::gone);
    // Eight entries with seven distinct paths: both.txt appears twice, and the two spellings of
    // café differ as bytes. The ignored build/ counts as changed as well.
    EXPECT_EQ(summary.changedCount, 7);
    // Staged and unstaged count entries, not distinct paths, so their sum of 10 may exceed the
    // changed count. An untracked or ignored file counts as unstaged only.
    EXPECT_EQ(summary.stagedCount, 4);   // both.txt twice, conflict.txt, new.txt
    EXPECT_EQ(summary.unstagedCount, 6); // both.txt, new-file, build/, conflict.txt, the two café
    // Only new-file: the ignored build/ is not untracked.
    EXPECT_EQ(summary.untrackedCount, 1);
    EXPECT_EQ(summary.conflictCount, 1);
    // The extra parentheses are needed because braces do not keep the preprocessor from splitting
    // macro arguments at the commas.
    EXPECT_EQ(summary.operation,
              (RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::rebase,
                                                  .phase = RepositoryOperationContextPhase::paused,
                                                  .step = 0,
                                                  .total = std::nullopt}));
    EXPECT_EQ(summary.observedAt, Date{900});
}

TEST(RepositoryLauncherSummaryTests, ObservedAtIsTheLastStatusReadWhenOneIsRecorded) {
    auto snapshot = snapshotWith(branchState("main", GitObjectID{tip}));
    EXPECT_EQ(RepositoryLauncherSummary::fromSnapshot(snapshot)->observedAt, Date{900});

    // Metadata that records reads of other components, but none of the status, must not move the
    // time away from 900.
    snapshot.refreshMetadata = RepositoryRefreshMetadata{};
    snapshot.refreshMetadata->lastSuccessfulRead = {{RepositoryRefreshComponent::history, Date{100}},
                                                    {RepositoryRefreshComponent::operation, Date{200}}};
    EXPECT_EQ(RepositoryLauncherSummary::fromSnapshot(snapshot)->observedAt, Date{900});

    // The recorded status read wins although 850 is earlier than 900, so the rule is not to take
    // the later of the two.
    snapshot.refreshMetadata->lastSuccessfulRead[RepositoryRefreshComponent::status] = Date{850};
    EXPECT_EQ(RepositoryLauncherSummary::fromSnapshot(snapshot)->observedAt, Date{850});
}

TEST(RepositoryLauncherSummaryTests, MakeClampsNegativeCountsAndKeepsTheRest) {
    // An operation summary built directly is not corrected again by the summary.
    const RepositoryLauncherOperationSummary operation{.kind = RepositoryOperationKind::merge,
                                                       .phase = RepositoryOperationContextPhase::active,
                                                       .step = -4,
                                                       .total = 7};
    const Head head{Head::Unborn{.name = "main"}};
    // Every count is -1 and must come out as 0. The version stays 1 and is not raised to the
    // current one, and the operation keeps its step of -4.
    const auto clamped =
        RepositoryLauncherSummary::make(1, head, "origin/main", -1, -1, UpstreamComparisonState::unknown, -1,
                                        -1, -1, -1, -1, operation, Date{5});
    EXPECT_EQ(clamped, (RepositoryLauncherSummary{.version = 1,
                                                  .head = head,
                                                  .upstream = "origin/main",
                                                  .aheadCount = 0,
                                                  .behindCount = 0,
                                                  .upstreamComparison = UpstreamComparisonState::unknown,
                                                  .changedCount = 0,
                                                  .stagedCount = 0,
                                                  .unstagedCount = 0,
                                                  .untrackedCount = 0,
                                                  .conflictCount = 0,
                                                  .operation = operation,
                                                  .observedAt = Date{5}}));
    // The seven counts are the different numbers 0 to 6, so two arguments passed on in the wrong
    // order would show up in the tuple below.
    const auto kept = RepositoryLauncherSummary::make(2, head, std::nullopt, 0, 1, std::nullopt, 2, 3, 4, 5,
                                                      6, std::nullopt, Date{5});
    EXPECT_EQ(std::tuple(kept.aheadCount, kept.behindCount, kept.changedCount, kept.stagedCount,
                         kept.unstagedCount, kept.untrackedCount, kept.conflictCount),
              std::tuple(0, 1, 2, 3, 4, 5, 6));

    // The operation's own factory does clamp: a step of -2 becomes 0, an absent total stays
    // absent, and a total of -1 becomes a present 0.
    const auto madeOperation = RepositoryLauncherOperationSummary::make(
        RepositoryOperationKind::cherryPick, RepositoryOperationContextPhase::active, -2, std::nullopt);
    EXPECT_EQ(madeOperation.step, 0);
    EXPECT_EQ(madeOperation.total, std::nullopt);
    EXPECT_EQ(RepositoryLauncherOperationSummary::make(RepositoryOperationKind::revert,
                                                       RepositoryOperationContextPhase::paused, 3, -1)
                  .total,
              0);
}

TEST(RepositoryLauncherSummaryTests, EqualityCoversObservedAt) {
    auto later = sampleSummary();
    // Only the time differs, 750.5 against 751, so a later read that finds the same state still
    // makes an unequal summary.
    later.observedAt = Date{751};
    EXPECT_NE(sampleSummary(), later);
    // Equal summaries must hash alike. Unequal ones may share a hash, so nothing is asserted about
    // them.
    EXPECT_EQ(std::hash<RepositoryLauncherSummary>{}(sampleSummary()),
              std::hash<RepositoryLauncherSummary>{}(sampleSummary()));
}

TEST(RepositoryLauncherSummaryTests, StoredFormWritesOnlyPresentOptionalsAndDatesAsSeconds) {
    // Compares the exact text, which pins the alphabetical key order, the absence of null entries
    // for missing optionals and the fraction in the date.
    EXPECT_EQ(
        encodeJSONText(sampleSummary()),
        R"({"aheadCount":1,"behindCount":0,"changedCount":3,"conflictCount":0,)"
        R"("head":{"named":{"name":"main","objectID":")" +
            tip +
            R"("}},"observedAt":750.5,"stagedCount":1,"unstagedCount":2,"untrackedCount":1,"version":2})");

    // The counterpart with every optional present and a different head case.
    auto full = sampleSummary();
    full.head = Head{Head::Detached{.objectID = GitObjectID{tip}}};
    full.upstream = "origin/main";
    full.upstreamComparison = UpstreamComparisonState::known;
    full.operation = RepositoryLauncherOperationSummary{.kind = RepositoryOperationKind::bisectUnsupported,
                                                        .phase = RepositoryOperationContextPhase::paused,
                                                        .step = 3,
                                                        .total = 9};
    const auto json = JSONEncoder().encode(full);
    EXPECT_EQ(json["upstreamComparison"], "known");
    // Compared as parsed JSON rather than as text, so the order of the keys plays no part here.
    EXPECT_EQ(json["operation"],
              JSON::parse(R"({"kind":"bisectUnsupported","phase":"paused","step":3,"total":9})"));
    EXPECT_EQ(decodeJSONText<RepositoryLauncherSummary>(jsonText(json)), full);

    for (const auto& head :
         {Head{Head::Unborn{.name = "topic"}}, Head{Head::Detached{.objectID = GitObjectID{"x"}}}}) {
        // Replaces only the head, so each case makes the round trip along with all the optionals.
        full.head = head;
        EXPECT_EQ(decodeJSONText<RepositoryLauncherSummary>(encodeJSONText(full)), full);
    }
}

TEST(RepositoryLauncherSummaryTests, DecodingKeepsStoredValuesAndNeedsEveryRequiredKey) {
    auto json = JSONEncoder().encode(sampleSummary());
    // Decoding does not go through `make`, so a stored -5 comes back as -5 instead of 0.
    json["aheadCount"] = -5;
    // Unknown keys are ignored, both at the top level and inside the object of the head's case.
    json["futureField"] = "ignored";
    json["head"]["named"]["extra"] = 1;
    EXPECT_EQ(decodeJSONText<RepositoryLauncherSummary>(jsonText(json)).aheadCount, -5);

    // The ten keys that must be present. The three optionals, `upstream`, `upstreamComparison` and
    // `operation`, are not among them.
    for (const char* key : {"version", "head", "aheadCount", "behindCount", "changedCount", "stagedCount",
                            "unstagedCount", "untrackedCount", "conflictCount", "observedAt"}) {
        // Encodes afresh on each turn, so exactly one key is missing each time.
        auto missing = JSONEncoder().encode(sampleSummary());
        missing.erase(key);
        expectDecodingFails<RepositoryLauncherSummary>(jsonText(missing), Kind::keyNotFound);
    }

    const std::string named = R"("named":{"name":"main","objectID":"a"})";
    // An unknown case name next to a known one is passed over. What counts is the number of known
    // cases, which must be exactly one.
    EXPECT_EQ(decodeJSONText<Head>("{" + named + R"(,"other":{}})"),
              (Head{Head::Named{.name = "main", .objectID = GitObjectID{"a"}}}));
    // Two known cases and none at all fail in the same way, as a type mismatch with the same
    // description.
    expectDecodingFails<Head>("{" + named + R"(,"unborn":{"name":"main"}})", Kind::typeMismatch,
                              invalidNumberOfKeysDescription);
    expectDecodingFails<Head>("{}", Kind::typeMismatch, invalidNumberOfKeysDescription);
    // The kind is a string, as required, but its text names no known operation, so the error is
    // corrupted data and not a type mismatch.
    expectDecodingFails<RepositoryLauncherOperationSummary>(R"({"kind":"squash","phase":"active"})",
                                                            Kind::dataCorrupted);
}

} // namespace repository_launcher_summary_tests
} // namespace vandrel
