/*
 * Tests how typed text becomes a proposed tag name and how that name is compared with existing
 * ones. The two table tests call TagNameProposal::propose, first with an empty list to look at the
 * name alone, then with lists holding duplicates and hierarchy conflicts. Two more cover equality
 * and hashing, including accents spelled in two ways. The last hands proposed names to git, so
 * that they are measured by git's own rules as well.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Tags/TagNameProposal.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace tag_name_proposal_tests {

using Names = std::vector<std::string>;

// In this table a run of refused characters becomes one dash, so the colon and space in "fix:
// crash?" give a single dash. A typed dash is kept and parts the runs, so "a - b" becomes "a---b".
// Leading dots and dashes, a trailing dot and .lock endings are removed instead of replaced, and
// empty path components disappear. When nothing remains, as with "///", there is no tag name.
TEST(TagNameProposalTests, KeepsValidNamesAndNormalisesTheRest) {
    const struct {
        std::string typed;
        std::string proposed;
        bool valid;
    } cases[] = {
        {"v1.0", "v1.0", true},
        {"release/2024.1", "release/2024.1", true},
        // A tag, unlike a branch, may be called HEAD.
        {"HEAD", "HEAD", true},
        {"", "", false},
        {" 1.0 ", "1.0", true},
        {"a b", "a-b", true},
        {"a - b", "a---b", true},
        {"feature//x", "feature/x", true},
        {"a..b", "a-b", true},
        {"a...b", "a-b", true},
        {"fix: crash?", "fix-crash-", true},
        {"-wip", "wip", true},
        {"..wip", "wip", true},
        {"///", "", false},
        {"a@{1}", "a-1}", true},
        {"release/1.0.", "release/1.0", true},
        {"topic.lock", "topic", true},
        {"x.lock/y", "x/y", true},
        {"a.lock.lock", "a", true},
        {"a./b", "a./b", true},
        {"x/.lock", "x", true},
        {".hidden", "hidden", true},
        {"tab\there", "tab-here", true},
        {"ctl\x01\x7F"
         "byte",
         "ctl-byte", true},
        // Valid as a tag name but holding a no-break space, so it is normalised as well.
        {"v1\u00A02", "v1-2", true},
        {"caf\u00e9", "caf\u00e9", true},
    };
    for (const auto& testCase : cases) {
        const TagNameProposal proposal = TagNameProposal::propose(testCase.typed, Names{});
        EXPECT_EQ(proposal.rawInput, testCase.typed);
        EXPECT_EQ(proposal.proposedName, testCase.proposed) << testCase.typed;
        EXPECT_EQ(proposal.tagName.has_value(), testCase.valid) << testCase.typed;
        if (proposal.tagName) {
            EXPECT_EQ(proposal.tagName->rawValue(), proposal.proposedName);
        }
        // An empty list offers nothing to match, so both results must be absent whatever was
        // typed, even for the empty input.
        EXPECT_EQ(proposal.duplicate, std::nullopt);
        EXPECT_EQ(proposal.prefixConflict, std::nullopt);
    }
}

TEST(TagNameProposalTests, FindsDuplicatesAndHierarchyConflictsIndependentlyInListOrder) {
    const struct {
        std::string typed;
        Names existing;
        std::optional<std::string> duplicate;
        std::optional<std::string> prefixConflict;
    } cases[] = {
        {"1.0", {"1.0", "2.0"}, "1.0", std::nullopt},
        {"release", {"release/1.0"}, std::nullopt, "release/1.0"},
        {"release/1.0", {"release"}, std::nullopt, "release"},
        {"a", {"a", "a/b"}, "a", "a/b"},
        {"a", {"a/b", "a"}, "a", "a/b"},
        {"a", {"x/y", "a/b"}, std::nullopt, "a/b"},
        {"a", {"a/c", "a/b"}, std::nullopt, "a/c"},
        {"a/b/c", {"x", "a/b", "a"}, std::nullopt, "a/b"},
        {"rel", {"release/1.0"}, std::nullopt, std::nullopt},
        {"release/1.0", {"rel"}, std::nullopt, std::nullopt},
        // Bytes, not letters: no case folding and no canonical equivalence.
        {"release", {"Release", "RELEASE/x"}, std::nullopt, std::nullopt},
        {"caf\u00e9", {"cafe\u0301", "cafe\u0301/x"}, std::nullopt, std::nullopt},
        // The existing name is reported as listed, and normalised input is what is compared.
        {" a b ", {"a-b", "a-b/c"}, "a-b", "a-b/c"},
        // Empty names never conflict in the hierarchy, but an empty name is still compared as a duplicate,
        // even though it cannot be a tag name.
        {"", {"", "x"}, "", std::nullopt},
        {"///", {"x", ""}, "", std::nullopt},
        {"x", {"", "x/y"}, std::nullopt, "x/y"},
    };
    for (const auto& testCase : cases) {
        const TagNameProposal proposal = TagNameProposal::propose(testCase.typed, testCase.existing);
        EXPECT_EQ(proposal.duplicate, testCase.duplicate) << testCase.typed;
        EXPECT_EQ(proposal.prefixConflict, testCase.prefixConflict) << testCase.typed;
    }
}

TEST(TagNameProposalTests, EqualityAndHashCoverEveryField) {
    const Names existing{"v1", "v2/x"};
    // The listed v2/x lies below v2, so this proposal carries a prefix conflict, the field that
    // sets it apart from the one made with an empty list.
    const TagNameProposal proposal = TagNameProposal::propose("v2", existing);
    EXPECT_EQ(proposal, TagNameProposal::propose("v2", existing));
    EXPECT_NE(proposal, TagNameProposal::propose(" v2", existing)); // same name, other input
    EXPECT_NE(proposal, TagNameProposal::propose("v2", Names{}));
    // Four proposals go in and the second equals the first, so three remain, provided that equal
    // proposals also hash alike.
    const std::unordered_set<TagNameProposal> proposals{proposal, TagNameProposal::propose("v2", existing),
                                                        TagNameProposal::propose(" v2", existing),
                                                        TagNameProposal::propose("v2", Names{})};
    EXPECT_EQ(proposals.size(), 3U);
}

// Proposals compare their texts as text: a composed and a decomposed accent make equal proposals that
// hash alike, while the duplicate search still tells them apart byte for byte.
TEST(TagNameProposalTests, CanonicallyEquivalentProposalsAreEqual) {
    const Names composed{"caf\u00e9"};
    const Names decomposed{"cafe\u0301"};
    const TagNameProposal typedComposed = TagNameProposal::propose("caf\u00e9", composed);
    const TagNameProposal typedDecomposed = TagNameProposal::propose("cafe\u0301", decomposed);
    // std::string compares bytes, so these two checks show which spelling was reported; the
    // equality check after them cannot tell the spellings apart.
    EXPECT_EQ(typedComposed.duplicate, "caf\u00e9");
    EXPECT_EQ(typedDecomposed.duplicate, "cafe\u0301");
    EXPECT_EQ(typedComposed, typedDecomposed);
    EXPECT_EQ(std::hash<TagNameProposal>{}(typedComposed), std::hash<TagNameProposal>{}(typedDecomposed));
    // The decomposed input finds no duplicate in the composed list, and that absent field makes
    // the proposals differ.
    EXPECT_NE(typedComposed, TagNameProposal::propose("cafe\u0301", composed));
}

TEST(TagNameProposalTests, EveryProposedTagNameIsOneGitAccepts) {
    const testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    // In some inputs, mending one problem exposes another: without its last dot, "x/y.lock." ends
    // in .lock, which git refuses too.
    const std::string inputs[] = {
        "v1.0",
        " 1.0 ",
        "a b",
        "feature//x",
        "a..b",
        "fix: crash?",
        "-wip",
        ".hidden/x.",
        "a@{1}",
        "x.lock/y.lock",
        "a/.b/..c/",
        "~^:?*[\\",
        "name\x01\x1F",
        "tab\tand\nnl",
        "v1\u00A02",
        "caf\u00e9",
        "@",
        "a/@{/b",
        "trailing.",
        "..",
        "x/y.lock.",
        "HEAD",
        "refs/tags/x",
        "/lead/trail/",
        "a.lock.lock.b",
        "sp ace/.lock",
        "\u3000wide\u3000",
        "x..lock",
        "y..lock/z",
        "x@{.lock",
    };
    for (const std::string& input : inputs) {
        const TagNameProposal proposal = TagNameProposal::propose(input, Names{});
        if (!proposal.tagName) {
            continue;
        }
        // The refs/tags/ prefix is needed because check-ref-format, without further options,
        // rejects a name that has no slash, such as v1.0.
        const auto result = repository.tryGit({"check-ref-format", "refs/tags/" + proposal.proposedName});
        EXPECT_TRUE(result.succeeded())
            << "\"" << input << "\" proposed as \"" << proposal.proposedName << "\"";
    }
}

} // namespace tag_name_proposal_tests
} // namespace vandrel
