/*
 * Checks how typed text becomes a proposed branch name, when that name is blocked, and whether Git
 * agrees with the outcome. A shared table of awkward inputs drives the normalisation test and is
 * used again by the Git test, which adds more inputs and runs `git check-ref-format` on the
 * results. The remaining tests cover blocking against existing names, the byte-wise text helpers,
 * and equality with hashing.
 */
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace branch_name_proposal_tests {

using BlockingReason = BranchNameProposal::BlockingReason;

BranchNameProposal propose(std::string_view input, const std::vector<std::string>& existing = {}) {
    return BranchNameProposal::make(input, existing);
}

// Makes control and non-ASCII bytes visible in failure messages. Byte 0xC3 has high half 12 and
// low half 3, so it is written as "\xc3".
std::string printable(std::string_view text) {
    std::string result;
    for (const char character : text) {
        // Must be unsigned before the shift below: as a signed `char`, 0xC3 is -61, and shifting
        // it by 4 would give the index -4.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0xF];
        } else {
            result += character;
        }
    }
    return result;
}

// Awkward text a user might type or paste, each with the name it must become.
struct NormalizationCase {
    std::string input;
    std::string expected;
};

// A run of replaced characters becomes one dash, while typed dashes are kept: "a  b" gives "a-b",
// but "a - b" gives "a---b". Leading dashes are dropped only at the start of the whole name, so
// "a/-b" stays. The NUL case passes its length of 8, since a plain literal would end at the NUL.
// Some literals are split because a hex escape would otherwise swallow following letters such as
// the "e" of "end".
const std::vector<NormalizationCase> normalizationCases = {
    {"feature/payment", "feature/payment"},
    {"  New Feature  ", "New-Feature"},
    {"fix: crash?", "fix-crash-"},
    {"a - b", "a---b"},
    {"a  b", "a-b"},
    {"a\t \nb", "a-b"},
    {"a..b", "a-b"},
    {"a...b", "a-b"},
    {"release/1.0.", "release/1.0"},
    {"topic.lock", "topic"},
    {"a.lock.lock", "a"},
    {"a.lock.", "a"},
    {"x.lock/y", "x/y"},
    {"a./b", "a./b"},
    {"a. /b", "a.-/b"},
    {".hidden", "hidden"},
    {"a/.hidden", "a/hidden"},
    {"-wip", "wip"},
    {"..wip", "wip"},
    {"-.-wip", "wip"},
    {"a/-b", "a/-b"},
    {"a//b/", "a/b"},
    {"/a/", "a"},
    {"a@{1}", "a-1}"},
    {"a@@{{", "a@-{"},
    {"~^:?*[\\", ""},
    {"x~1^2", "x-1-2"},
    {"tab\there", "tab-here"},
    {std::string("nul\0byte", 8), "nul-byte"},
    {std::string("bell\a\x7F"
                 "end"),
     "bell-end"},
    // The last component vanishes, so the one before it becomes last and loses its trailing dots.
    {"a./.lock", "a"},
    {"a.lock./..", "a"},
    {"keep./.lock/", "keep"},
    // Non-ASCII letters stay; every kind of Unicode white space is replaced, zero-width ones are not.
    {"caf\xC3\xA9", "caf\xC3\xA9"},
    {"\xE6\x96\xB0\xE6\xA9\x9F\xE8\x83\xBD", "\xE6\x96\xB0\xE6\xA9\x9F\xE8\x83\xBD"},
    {"no\xC2\xA0"
     "break",
     "no-break"},
    {"ideo\xE3\x80\x80space", "ideo-space"},
    {"line\xE2\x80\xA8sep", "line-sep"},
    {"next\xC2\x85line", "next-line"},
    {"\xE2\x80\x83"
     "em\xE2\x80\x83",
     "em"},
    {"zero\xE2\x80\x8Bwidth", "zero\xE2\x80\x8Bwidth"},
    {"@", "@"},
    {"head", "head"},
};

TEST(BranchNameProposalTests, NormalizesAwkwardText) {
    for (const auto& [input, expected] : normalizationCases) {
        EXPECT_EQ(BranchNameProposal::normalize(input), expected) << printable(input);
        const auto proposal = propose(input);
        // The typed text is kept untouched, since `isChanged` is expected to tell whether the name
        // differs from it.
        EXPECT_EQ(proposal.rawInput, input);
        EXPECT_EQ(proposal.isChanged(), input != expected) << printable(input);
    }
}

TEST(BranchNameProposalTests, NormalizeComponentTreatsOnlyTheLastComponentsTrailingDots) {
    struct Case {
        std::string_view component;
        bool isLast;
        std::string_view expected;
    };
    // Order matters in these cases. In "a.lock." the final dot hides the suffix: as the last
    // component it loses the dot, then ".lock", and leaves "a"; elsewhere it stays whole. "..lock"
    // becomes empty only if the suffix goes before the leading dots, as the other order would
    // leave "lock". The suffix is matched in lower case only.
    const Case cases[] = {
        {"a.lock.lock", false, "a"}, {"a.lock.", true, "a"}, {"a.lock.", false, "a.lock."},
        {"a.", false, "a."},         {"a.", true, "a"},      {".hidden", false, "hidden"},
        {"..lock", false, ""},       {"...", true, ""},      {"a.LOCK", true, "a.LOCK"},
    };
    for (const auto& [component, isLast, expected] : cases) {
        EXPECT_EQ(BranchNameProposal::normalizeComponent(component, isLast), expected)
            << component << (isLast ? " (last)" : "");
    }
}

TEST(BranchNameProposalTests, BlocksWithTheFirstMatchingReason) {
    struct Case {
        std::string input;
        std::vector<std::string> existing;
        BlockingReason reason;
    };
    // Git cannot hold both "feature" and "feature/x" as branches, so a conflict counts in either
    // direction. When several names conflict, the first in the list is reported: "feature" comes
    // before "feature/x/y". "HEAD.lock" is reserved only once its suffix has gone, which shows
    // that the test is made on the normalised name.
    const std::vector<Case> cases = {
        {"", {}, {BlockingReason::Empty{}}},
        {"///", {}, {BlockingReason::Empty{}}},
        {" \t-..", {}, {BlockingReason::Empty{}}},
        {".lock", {}, {BlockingReason::Empty{}}},
        {"HEAD", {}, {BlockingReason::ReservedName{}}},
        {"  HEAD ", {}, {BlockingReason::ReservedName{}}},
        {"HEAD.lock", {}, {BlockingReason::ReservedName{}}},
        {"main", {"other", "main"}, {BlockingReason::Duplicate{"main"}}},
        {"feature/x", {"feature"}, {BlockingReason::PrefixConflict{"feature"}}},
        {"feature", {"feature/x"}, {BlockingReason::PrefixConflict{"feature/x"}}},
        // A prefix conflict earlier in the list loses against a duplicate later in it.
        {"a/b", {"a", "a/b"}, {BlockingReason::Duplicate{"a/b"}}},
        {"a/b", {"a/b/c", "", "a/b"}, {BlockingReason::Duplicate{"a/b"}}},
        // The proposed name, not the typed text, is what is compared.
        {"new work", {"new-work"}, {BlockingReason::Duplicate{"new-work"}}},
        {"feature/x", {"a", "feature", "feature/x/y"}, {BlockingReason::PrefixConflict{"feature"}}},
    };
    for (const auto& [input, existing, reason] : cases) {
        const auto proposal = propose(input, existing);
        EXPECT_EQ(proposal.blockingReason, reason) << printable(input);
        // A blocked proposal must offer no branch name, even when its proposed text is well
        // formed.
        EXPECT_EQ(proposal.branchName, std::nullopt) << printable(input);
    }
}

TEST(BranchNameProposalTests, ComparesExistingNamesByteForByte) {
    const std::string precomposed = "caf\xC3\xA9";
    // The same visible word as above, with the accent as a separate combining character, so the
    // bytes differ.
    const std::string decomposed = "cafe\xCC\x81";
    struct Case {
        std::string input;
        std::vector<std::string> existing;
    };
    // Sharing leading letters is no conflict: the longer name must continue with "/" right after
    // the shorter one. So "feat" does not clash with "feature/x", nor "feature-x" with "feature".
    // Empty existing names block nothing.
    const std::vector<Case> unblocked = {
        {"Main", {"main"}},
        {"head", {}},
        {precomposed, {decomposed}},
        {precomposed + "/x", {decomposed}},
        {"feat", {"feature/x"}},
        {"feature-x", {"feature"}},
        {"featurex", {"feature/x", ""}},
        {"anything", {"", ""}},
    };
    for (const auto& [input, existing] : unblocked) {
        const auto proposal = propose(input, existing);
        EXPECT_EQ(proposal.blockingReason, std::nullopt) << printable(input);
        // An assertion that stops the test, because the next line dereferences the optional.
        ASSERT_TRUE(proposal.branchName.has_value()) << printable(input);
        EXPECT_EQ(proposal.branchName->rawValue(), proposal.proposedName);
    }
}

TEST(BranchNameProposalTests, TextTestsWorkOnBytes) {
    EXPECT_TRUE(utf8BytesEqual("caf\xC3\xA9", "caf\xC3\xA9"));
    EXPECT_FALSE(utf8BytesEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(utf8BytesEqual("Main", "main"));
    EXPECT_TRUE(utf8HasPrefix("", ""));
    // The prefix is the first argument, and an empty one matches any text.
    EXPECT_TRUE(utf8HasPrefix("", "main"));
    EXPECT_TRUE(utf8HasPrefix("fea", "feature"));
    EXPECT_FALSE(utf8HasPrefix("feature/", "feature"));
    EXPECT_FALSE(utf8HasPrefix("cafe", "caf\xC3\xA9"));

    // ASCII white space and multi-byte Unicode spaces. The last sample has its space between two
    // letters, so looking only at the ends of the text would miss it.
    for (const std::string_view text :
         {" ", "\t", "\n", "\r", "\v", "\f", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x8A",
          "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80", "x\xE2\x81\x9Fy"}) {
        EXPECT_TRUE(containsWhitespace(text)) << printable(text);
    }
    // Zero-width space, the byte order mark, a control character and an ill-formed byte do not
    // count as white space.
    for (const std::string_view text : {"", "name", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\x01", "\xFF"}) {
        EXPECT_FALSE(containsWhitespace(text)) << printable(text);
    }
}

TEST(BranchNameProposalTests, EqualityAndHashCoverEveryField) {
    const auto base = propose("new work", {});
    auto otherInput = base;
    otherInput.rawInput = "new  work";
    auto otherName = base;
    otherName.proposedName = "new-work2";
    auto withoutBranch = base;
    withoutBranch.branchName.reset();
    // Built from `withoutBranch`, so the two differ only in the blocking reason. The next two
    // copies then change only the name inside the reason, or only its kind.
    auto blocked = withoutBranch;
    blocked.blockingReason = BlockingReason{BlockingReason::Duplicate{"new-work"}};
    auto otherExisting = blocked;
    otherExisting.blockingReason = BlockingReason{BlockingReason::Duplicate{"new-work/"}};
    auto prefix = blocked;
    prefix.blockingReason = BlockingReason{BlockingReason::PrefixConflict{"new-work"}};

    const std::unordered_set<BranchNameProposal> proposals{
        base, propose("new work", {}), otherInput, otherName, withoutBranch, blocked, otherExisting, prefix};
    // Eight values go in and the first two are equal, which leaves seven. The count falls if
    // equality overlooks a changed field, and rises if two equal proposals compare or hash
    // differently.
    EXPECT_EQ(proposals.size(), 7U);
}

// Git itself judges every proposal: an unblocked one is a branch name `git check-ref-format --branch`
// accepts unchanged, and a name Git accepts as typed is never rewritten.
class BranchNameProposalGitTests : public ::testing::Test {
protected:
    BranchNameProposalGitTests() { testing::prepareGitSandbox(sandbox_); }

    // Outside any repository, so that "@" and the like are not read as revisions of one.
    testing::ProcessResult checkBranchName(const std::string& name) const {
        // A refusal by Git comes back in the result for the caller to inspect, as the check on raw
        // input below expects some refusals.
        return testing::tryGit(sandbox_, folder_.path(), {"check-ref-format", "--branch", name});
    }

private:
    // Declared before `sandbox_`, which is built from its path: members are constructed in
    // declaration order and destroyed in reverse.
    testing::TemporaryFolder folder_{"vandrel-branch-name"};
    testing::GitSandbox sandbox_{folder_.path()};
};

TEST_F(BranchNameProposalGitTests, UnblockedProposalsAreBranchNamesGitAccepts) {
    std::vector<std::string> inputs;
    for (const auto& testCase : normalizationCases) {
        inputs.push_back(testCase.input);
    }
    const std::vector<std::string> moreInputs = {
        "x.",
        "x/.",
        "x/..",
        ".x./",
        "a/./b",
        "a/../b",
        "..",
        "a@{",
        "@{-1}",
        "a@b",
        "{@",
        "x@{u}.lock",
        "-",
        "--x",
        "-/x",
        "./x",
        "a\x01\x02b",
        "a\x1F/b",
        "end\x7F",
        "lock.lock/lock.lock",
        "x.lock.lock.",
        "y.lock/z.lock",
        "a/\xC2\xA0/b",
        "\xC2\xA0x",
        "tr\xC3\xA4"
        "ume/\xE2\x80\x82"
        "neu",
        "a:b/c?d/e*f",
        "[x]",
        "back\\slash",
        "\xF0\x9F\x8C\xB3 tree",
        "a b/c d/e f",
        "  leading/trailing  ",
        "@{",
        "@@",
        "a/@{/b",
        "HEAD/x",
        "x/HEAD",
        "refs/heads/x",
        ".lock/x",
        "a.lock/",
        "a..lock",
    };
    inputs.insert(inputs.end(), moreInputs.begin(), moreInputs.end());

    for (const auto& input : inputs) {
        const auto proposal = propose(input);
        // No existing names are passed here, so duplicates and prefix conflicts cannot arise, and
        // only an empty or reserved name can block.
        if (proposal.blockingReason) {
            // Normalisation never leaves an invalid name behind: what it cannot mend is empty or HEAD.
            EXPECT_TRUE(proposal.proposedName.empty() || proposal.proposedName == "HEAD")
                << printable(input) << " -> " << printable(proposal.proposedName);
            continue;
        }
        const auto result = checkBranchName(proposal.proposedName);
        EXPECT_TRUE(result.succeeded())
            << printable(input) << " -> " << printable(proposal.proposedName) << ": " << result.standardError;
        // With `--branch` Git prints the name after expanding forms such as "@{-1}", so equal
        // output shows that it took the name literally.
        EXPECT_EQ(testing::trimmedLine(result.standardOutput), proposal.proposedName) << printable(input);

        // Text with a NUL is left out because a command-line argument ends there: Git would be
        // asked about "nul" instead of "nul\0byte". Text with white space is left out because Git
        // accepts some Unicode spaces, such as the no-break space, that normalisation replaces on
        // purpose. Git is run last, only for input that passes both tests.
        if (input.find('\0') == std::string::npos && !containsWhitespace(input) &&
            checkBranchName(input).succeeded()) {
            EXPECT_FALSE(proposal.isChanged()) << printable(input) << " is valid but was rewritten";
        }
    }
}

} // namespace branch_name_proposal_tests
} // namespace vandrel
