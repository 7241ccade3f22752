/*
 * Pins down how Git references and their branch sync data are classified, compared, hashed, built
 * and coded as JSON. Most tests start from one fully tracked branch or a table of cases and change
 * one thing at a time, so that a failure points at a single field or rule. Building through `make`
 * and decoding are tested apart, because only the former raises negative counts. The last test
 * runs real Git commands in a temporary repository and feeds the listed names back through the
 * name type and the classifier.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace vandrel {
namespace git_reference_tests {

// Every optional but `symbolicTarget` has a value, and ahead and behind differ (2 and 1), so
// swapped counts or a dropped field show up. Tests below derive variants by changing these values;
// a new value here must still differ from theirs.
GitReference trackedMain() {
    return GitReference{
        .fullName = "refs/heads/main",
        .shortName = "main",
        .objectID = GitObjectID{"1111111111111111111111111111111111111111"},
        .upstream = "origin/main",
        .symbolicTarget = std::nullopt,
        .kind = GitReferenceKind::localBranch,
        .sync = BranchSyncMetadata::make(BranchUpstreamState::tracked(reference("refs/remotes/origin/main")),
                                         reference("refs/remotes/origin/main"), 2, 1, "Add parser",
                                         Date::fromUnixSeconds(1'700'000'000)),
    };
}

TEST(GitReferenceTests, KindRawValuesAreTheCaseNames) {
    // The strings in the last list miss a real name by letter case or by being cut short.
    expectRawValues<GitReferenceKind>({{GitReferenceKind::localBranch, "localBranch"},
                                       {GitReferenceKind::remoteBranch, "remoteBranch"},
                                       {GitReferenceKind::tag, "tag"},
                                       {GitReferenceKind::stash, "stash"},
                                       {GitReferenceKind::other, "other"}},
                                      {"TAG", "localbranch", "remote"});
}

TEST(GitReferenceTests, KindOfAFullNameTakesTheFirstMatchingRow) {
    // The rows fix where each match ends. `refs/heads/` counts as a local branch even with nothing
    // after the slash, while `refs/heads` without it is `other`. The stash is matched whole:
    // `refs/stash/x` and `refs/stashes` are both `other`. Case matters, and an empty name is
    // `other` too.
    const std::vector<std::pair<std::string_view, GitReferenceKind>> cases = {
        {"refs/heads/main", GitReferenceKind::localBranch},
        {"refs/heads/feature/x", GitReferenceKind::localBranch},
        {"refs/heads/", GitReferenceKind::localBranch},
        {"refs/remotes/origin/main", GitReferenceKind::remoteBranch},
        {"refs/remotes/origin/HEAD", GitReferenceKind::remoteBranch},
        {"refs/tags/v1.0", GitReferenceKind::tag},
        {"refs/stash", GitReferenceKind::stash},
        {"refs/stash/x", GitReferenceKind::other},
        {"refs/stashes", GitReferenceKind::other},
        {"refs/notes/commits", GitReferenceKind::other},
        {"refs/heads", GitReferenceKind::other},
        {"HEAD", GitReferenceKind::other},
        {"Refs/heads/main", GitReferenceKind::other},
        {"", GitReferenceKind::other},
    };
    for (const auto& [fullName, kind] : cases) {
        EXPECT_EQ(gitReferenceKindOf(fullName), kind) << fullName;
    }
}

TEST(GitReferenceTests, UpstreamStatesEqualOnlyWithinTheirCase) {
    const auto name = reference("refs/remotes/origin/main");
    const std::vector<BranchUpstreamState> states = {
        BranchUpstreamState::none(),
        BranchUpstreamState::tracked(name),
        BranchUpstreamState::tracked(reference("refs/remotes/origin/other")),
        BranchUpstreamState::gone(),
        BranchUpstreamState::gone(name),
    };
    // Compares all 25 ordered pairs, so equality is checked in both directions. `tracked(name)`
    // and `gone(name)` carry the same name yet must differ, as must `gone()` and `gone(name)`.
    for (std::size_t left = 0; left < states.size(); ++left) {
        for (std::size_t right = 0; right < states.size(); ++right) {
            EXPECT_EQ(states[left] == states[right], left == right) << left << " " << right;
        }
    }
    // A default-made state is the `none` case.
    EXPECT_EQ(BranchUpstreamState::none(), BranchUpstreamState{});
    EXPECT_EQ(BranchUpstreamState::gone(std::nullopt), BranchUpstreamState::gone());
    EXPECT_EQ(BranchUpstreamState::tracked(name),
              BranchUpstreamState::tracked(reference("refs/remotes/origin/main")));
    const std::unordered_set<BranchUpstreamState> set(states.begin(), states.end());
    // The set drops equal entries, so a size of 5 shows that none of the states were merged.
    EXPECT_EQ(set.size(), states.size());
    EXPECT_EQ(
        std::hash<BranchUpstreamState>{}(BranchUpstreamState::gone(name)),
        std::hash<BranchUpstreamState>{}(BranchUpstreamState::gone(reference("refs/remotes/origin/main"))));
}

TEST(GitReferenceTests, UpstreamStateJSONWrapsEveryCase) {
    const auto name = reference("refs/remotes/origin/main");
    // A name sits under `_0` inside its case. When `gone` has no name the key is left out, not
    // written as null, so `gone()` becomes `{"gone":{}}`.
    const std::vector<std::pair<BranchUpstreamState, std::string_view>> cases = {
        {BranchUpstreamState::none(), R"({"none":{}})"},
        {BranchUpstreamState::tracked(name), R"({"tracked":{"_0":"refs/remotes/origin/main"}})"},
        {BranchUpstreamState::gone(), R"({"gone":{}})"},
        {BranchUpstreamState::gone(name), R"({"gone":{"_0":"refs/remotes/origin/main"}})"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(encodeJSONText(state), text);
        EXPECT_EQ(decodeJSONText<BranchUpstreamState>(text), state) << text;
    }
    // Null is accepted on reading though it isn't written: it decodes to the same value as a
    // missing `_0`.
    EXPECT_EQ(decodeJSONText<BranchUpstreamState>(R"({"gone":{"_0":null}})"), BranchUpstreamState::gone());
    // Unknown keys are passed over at both levels, inside the case and beside it.
    EXPECT_EQ(decodeJSONText<BranchUpstreamState>(R"({"none":{"extra":1},"unknownCase":{}})"),
              BranchUpstreamState::none());

    using Kind = DecodingError::Kind;
    // Exactly one known case key is required. The texts hold zero, two and again zero, since
    // `Tracked` with a capital is not a known key. An unknown key is not counted, which is why
    // `unknownCase` beside `none` decodes above.
    for (const std::string_view text :
         {R"({})", R"({"none":{},"gone":{}})", R"({"Tracked":{"_0":"refs/heads/x"}})"}) {
        expectDecodingFails<BranchUpstreamState>(text, Kind::typeMismatch, invalidNumberOfKeysDescription);
    }
    // `tracked` can't do without its name, whereas `gone` can.
    expectDecodingFails<BranchUpstreamState>(R"({"tracked":{}})", Kind::keyNotFound);
    expectDecodingFails<BranchUpstreamState>(R"({"tracked":{"_0":"origin/main"}})", Kind::dataCorrupted);
    // The name is optional for `gone`, but one that is present still has to be a valid reference
    // name; it is not quietly dropped.
    expectDecodingFails<BranchUpstreamState>(R"({"gone":{"_0":"refs/notes/x"}})", Kind::dataCorrupted);
    // Even `none`, which carries nothing, needs an object as its value. Null and a string fail
    // with different kinds.
    expectDecodingFails<BranchUpstreamState>(R"({"none":null})", Kind::valueNotFound);
    expectDecodingFails<BranchUpstreamState>(R"({"none":"x"})", Kind::typeMismatch);
}

// Each count is raised on its own: a behind count of -1 becomes 0 and leaves ahead alone. The last
// row takes both ends of the 64-bit range: the minimum, which cannot be negated without overflow,
// becomes 0, and the maximum passes unchanged.
TEST(GitReferenceTests, SyncMetadataFactoryRaisesNegativeCountsToZero) {
    const struct {
        std::int64_t ahead;
        std::int64_t behind;
        std::int64_t storedAhead;
        std::int64_t storedBehind;
    } cases[] = {
        {-3, 0, 0, 0},
        {5, 2, 5, 2},
        {0, -1, 0, 0},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& testCase : cases) {
        const auto metadata =
            BranchSyncMetadata::make(BranchUpstreamState::gone(), std::nullopt, testCase.ahead,
                                     testCase.behind, "subject", std::nullopt);
        EXPECT_EQ(metadata.aheadCount, testCase.storedAhead);
        EXPECT_EQ(metadata.behindCount, testCase.storedBehind);
        EXPECT_EQ(metadata.upstreamState, BranchUpstreamState::gone());
        EXPECT_EQ(metadata.tipSubject, "subject");
    }
    const auto full = BranchSyncMetadata::make(BranchUpstreamState::tracked(reference("refs/remotes/o/m")),
                                               reference("refs/remotes/o/m"), 1, 2, std::nullopt,
                                               Date::fromUnixSeconds(12));
    // Compares with a value filled in field by field, which shows that `make` puts each argument
    // in its own field. The counts 1 and 2 differ so that a swap would fail.
    EXPECT_EQ(full, (BranchSyncMetadata{.upstreamState =
                                            BranchUpstreamState::tracked(reference("refs/remotes/o/m")),
                                        .pushReference = reference("refs/remotes/o/m"),
                                        .aheadCount = 1,
                                        .behindCount = 2,
                                        .tipSubject = std::nullopt,
                                        .tipDate = Date::fromUnixSeconds(12)}));
}

// Decoding fills the fields without going through `make`, so -3 and -7 survive, and encoding
// writes back the very text that was read. Code that reads decoded counts therefore can't assume
// they are at least 0.
TEST(GitReferenceTests, DecodingKeepsStoredNegativeCounts) {
    const auto metadata = decodeJSONText<BranchSyncMetadata>(
        R"({"aheadCount":-3,"behindCount":-7,"upstreamState":{"none":{}}})");
    EXPECT_EQ(metadata.aheadCount, -3);
    EXPECT_EQ(metadata.behindCount, -7);
    EXPECT_EQ(encodeJSONText(metadata), R"({"aheadCount":-3,"behindCount":-7,"upstreamState":{"none":{}}})");
}

TEST(GitReferenceTests, SyncMetadataEqualityCoversEveryField) {
    const auto base = trackedMain().sync;
    // Seven copies for six fields: the date is varied twice, once removed and once shifted. A
    // field added to the struct needs a variant of its own here.
    std::vector<BranchSyncMetadata> variants(7, base);
    // Keeps the name of the base and changes only the case.
    variants[0].upstreamState = BranchUpstreamState::gone(reference("refs/remotes/origin/main"));
    variants[1].pushReference.reset();
    variants[2].aheadCount = 3;
    variants[3].behindCount = 0;
    variants[4].tipSubject.reset();
    variants[5].tipDate.reset();
    // Half a second is enough to make two values differ, so dates are not compared by whole
    // seconds.
    variants[6].tipDate = Date{base.tipDate->secondsSince2001 + 0.5};
    std::unordered_set<BranchSyncMetadata> set{base};
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], base) << index;
        set.insert(variants[index]);
    }
    // The base plus seven variants make 8 entries, which holds only if the variants also differ
    // from one another and not just from the base.
    EXPECT_EQ(set.size(), variants.size() + 1);
    EXPECT_EQ(BranchSyncMetadata{}, BranchSyncMetadata::make(BranchUpstreamState::none(), std::nullopt, 0, 0,
                                                             std::nullopt, std::nullopt));
}

// The identifier follows the full name, so a branch keeps it when its tip moves, while equality
// sees the new object ID. Code that asks whether a reference changed has to compare the values,
// not the identifiers.
TEST(GitReferenceTests, SameFullNameSharesIdentifierButNotEquality) {
    const auto reference = trackedMain();
    auto moved = reference;
    moved.objectID = GitObjectID{"2222222222222222222222222222222222222222"};
    EXPECT_EQ(moved.id(), reference.id());
    EXPECT_NE(moved, reference);
    const std::unordered_set<GitReference> set{reference, moved};
    EXPECT_EQ(set.size(), 2U);

    // One variant for each of the seven fields.
    std::vector<GitReference> variants(7, reference);
    variants[0].fullName = "refs/heads/other";
    variants[1].shortName = "heads/main";
    variants[2].objectID = GitObjectID{"abc"};
    variants[3].upstream.reset();
    variants[4].symbolicTarget = "refs/heads/main";
    variants[5].kind = GitReferenceKind::other;
    variants[6].sync = BranchSyncMetadata{};
    for (std::size_t index = 0; index < variants.size(); ++index) {
        EXPECT_NE(variants[index], reference) << index;
        // Only variant 0 changes the full name, so it alone gets another identifier. The short
        // name, changed in variant 1, has no part in it.
        EXPECT_EQ(variants[index].id() == reference.id(), index != 0) << index;
    }
    const auto copy = reference;
    EXPECT_EQ(copy, reference);
    EXPECT_EQ(std::hash<GitReference>{}(copy), std::hash<GitReference>{}(reference));
}

TEST(GitReferenceTests, JSONRoundTripKeepsAbsentFieldsAbsent) {
    const auto reference = trackedMain();
    // Covers the case where nearly all optionals are present; the tag below covers the one where
    // they are all absent.
    EXPECT_EQ(decodeJSONText<GitReference>(encodeJSONText(reference)), reference);

    const GitReference tag{.fullName = "refs/tags/v1",
                           .shortName = "v1",
                           .objectID = GitObjectID{"3333"},
                           .upstream = std::nullopt,
                           .symbolicTarget = std::nullopt,
                           .kind = GitReferenceKind::tag,
                           .sync = BranchSyncMetadata{}};
    const std::string text = encodeJSONText(tag);
    // The exact text is compared, so this fixes the alphabetical order of the keys and the
    // omission of absent optionals. Zero counts and the `none` state are still written, because
    // decoding requires them.
    EXPECT_EQ(text, R"({"fullName":"refs/tags/v1","kind":"tag","objectID":"3333","shortName":"v1",)"
                    R"("sync":{"aheadCount":0,"behindCount":0,"upstreamState":{"none":{}}}})");
    const auto decoded = decodeJSONText<GitReference>(text);
    EXPECT_EQ(decoded, tag);
    // The tag comparison alone would pass if both sides wrongly held the same value; these look at
    // the decoded fields directly.
    EXPECT_FALSE(decoded.upstream.has_value());
    EXPECT_FALSE(decoded.symbolicTarget.has_value());
    EXPECT_FALSE(decoded.sync.pushReference.has_value());
    EXPECT_FALSE(decoded.sync.tipSubject.has_value());
    EXPECT_FALSE(decoded.sync.tipDate.has_value());

    // `upstream` is free text: a string that is no reference name comes back unchanged.
    // `pushReference` in the sync data is stricter and refuses `origin/main`.
    const GitReference symbolic{.fullName = "refs/remotes/origin/HEAD",
                                .shortName = "origin",
                                .objectID = GitObjectID{"4444"},
                                .upstream = "not a ref name",
                                .symbolicTarget = "refs/remotes/origin/main",
                                .kind = GitReferenceKind::remoteBranch,
                                .sync = BranchSyncMetadata{}};
    EXPECT_EQ(decodeJSONText<GitReference>(encodeJSONText(symbolic)), symbolic);
    // Writer and reader are given the same date form. The tip date is a whole second, so the
    // equality does not depend on how fractions are written.
    EXPECT_EQ(
        decodeJSONText<GitReference>(encodeJSONText(reference, JSONDateForm::iso8601), JSONDateForm::iso8601),
        reference);
}

TEST(GitReferenceTests, DecodingFailsWithoutDefaults) {
    using Kind = DecodingError::Kind;
    // The smallest sync object that decodes; its optional fields are left out.
    const std::string sync = R"({"aheadCount":0,"behindCount":0,"upstreamState":{"none":{}}})";
    const std::string valid =
        R"({"fullName":"refs/heads/a","kind":"localBranch","objectID":"1","shortName":"a","sync":)" + sync +
        "}";
    // Proves the base text good first, so each failure below is due to the one thing changed in
    // it.
    EXPECT_NO_THROW((void)decodeJSONText<GitReference>(valid));
    // A missing `sync` is an error and does not become an empty `BranchSyncMetadata`.
    expectDecodingFails<GitReference>(
        R"({"fullName":"refs/heads/a","kind":"localBranch","objectID":"1","shortName":"a"})",
        Kind::keyNotFound);
    // An unknown kind has the right JSON type but no matching case, hence `dataCorrupted`. The
    // next case gives a number where a string belongs, hence `typeMismatch`.
    expectDecodingFails<GitReference>(
        R"({"fullName":"refs/heads/a","kind":"branch","objectID":"1","shortName":"a","sync":)" + sync + "}",
        Kind::dataCorrupted);
    expectDecodingFails<GitReference>(
        R"({"fullName":"refs/heads/a","kind":"localBranch","objectID":1,"shortName":"a","sync":)" + sync +
            "}",
        Kind::typeMismatch);
    // A missing count does not fall back to 0.
    expectDecodingFails<BranchSyncMetadata>(R"({"aheadCount":0,"upstreamState":{"none":{}}})",
                                            Kind::keyNotFound);
    // 0.5 is a number, so the type matches, but it fits no integer: it is refused and not rounded.
    expectDecodingFails<BranchSyncMetadata>(
        R"({"aheadCount":0.5,"behindCount":0,"upstreamState":{"none":{}}})", Kind::dataCorrupted);
    expectDecodingFails<BranchSyncMetadata>(
        R"({"aheadCount":0,"behindCount":0,"pushReference":"origin/main","upstreamState":{"none":{}}})",
        Kind::dataCorrupted);
}

// Every name that a real repository lists is a valid `GitReferenceName`, and classifies as its
// namespace says: branches with slashes, a lightweight and an annotated tag and a remote-tracking branch.
TEST(GitReferenceTests, ForEachRefNamesOfARealRepositoryBuildAsReferenceNames) {
    auto repository = testing::TemporaryRepository::create();
    // The commit has to come first, since a branch or tag needs a commit to point at.
    repository.commitFile("README", "hello\n", "Initial commit");
    repository.createBranch("feature/x");
    repository.createBranch("feature/deep/nested-y");
    repository.createBranch("release-2.0");
    // Branch and tag share the short name `release-2.0`; only their full names tell them apart.
    repository.createTag("release-2.0");
    repository.createTag("v1.0", "HEAD", "Annotated release");
    const auto remote = repository.makeBareRemote("origin");
    repository.git({"push", "--quiet", "origin", "feature/x"});
    repository.git({"fetch", "--quiet", "origin"});

    // Git sorts this output by full name unless told otherwise, so the list below can be compared
    // in order. It depends neither on the order of creation nor on whether a tag is annotated.
    const std::string output = repository.git({"for-each-ref", "--format=%(refname)"});
    std::vector<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    // `origin/main` is expected although only `feature/x` is pushed above, so the test relies on
    // `makeBareRemote` to bring `main` to the remote.
    const std::vector<std::string> expected = {
        "refs/heads/feature/deep/nested-y",
        "refs/heads/feature/x",
        "refs/heads/main",
        "refs/heads/release-2.0",
        "refs/remotes/origin/feature/x",
        "refs/remotes/origin/main",
        "refs/tags/release-2.0",
        "refs/tags/v1.0",
    };
    EXPECT_EQ(names, expected);
    for (const auto& name : names) {
        const auto referenceName = GitReferenceName::make(name);
        // Stops the test at a refused name, because the lines after it dereference the optional.
        ASSERT_TRUE(referenceName.has_value()) << name;
        EXPECT_EQ(referenceName->rawValue(), name);
        EXPECT_EQ(decodeJSONText<GitReferenceName>(encodeJSONText(*referenceName)), *referenceName);
    }
    EXPECT_EQ(gitReferenceKindOf("refs/heads/feature/x"), GitReferenceKind::localBranch);
    EXPECT_EQ(gitReferenceKindOf("refs/remotes/origin/main"), GitReferenceKind::remoteBranch);
    EXPECT_EQ(gitReferenceKindOf("refs/tags/v1.0"), GitReferenceKind::tag);
}

} // namespace git_reference_tests
} // namespace vandrel
