/*
 * Checks how the localRead and mutation factories turn word lists into a GitCommandSpecification,
 * comparing the argument list and the policy fields without starting Git.
 */
#include "GitCLI/Runner/GitCommandSpecification.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_command_specification_tests {

using Arguments = std::vector<std::string>;

TEST(GitCommandSpecificationTests, LocalReadTurnsTheMonitorOffOnlyForALeadingStatusWord) {
    struct Case {
        GitCommandSpecification invocation;
        Arguments expected;
    };
    // The prefix depends on the first word being exactly "status". "Status", " status" and a
    // "status" that follows -C x come back unchanged, so the match is case-sensitive, trims
    // nothing and does not look past leading options.
    const std::vector<Case> cases = {
        {GitCommandSpecification::localRead({"status", "--porcelain=v2"}),
         {"-c", "core.fsmonitor=false", "status", "--porcelain=v2"}},
        {GitCommandSpecification::localRead({"config", "--list"}), {"config", "--list"}},
        {GitCommandSpecification::localRead({"Status"}), {"Status"}},
        {GitCommandSpecification::localRead({" status"}), {" status"}},
        {GitCommandSpecification::localRead({"-C", "x", "status"}), {"-C", "x", "status"}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.invocation.arguments, testCase.expected);
        EXPECT_TRUE(testCase.invocation.disablesOptionalLocks);
        EXPECT_EQ(testCase.invocation.credentialInteractionPolicy, CredentialInteractionPolicy::silent);
        EXPECT_EQ(testCase.invocation.editorPolicy, GitEditorPolicy::inherit);
        EXPECT_TRUE(testCase.invocation.isLocalOnly);
        EXPECT_FALSE(testCase.invocation.standardInput.has_value());
        EXPECT_FALSE(testCase.invocation.messageFileContents.has_value());
    }
}

TEST(GitCommandSpecificationTests, MutationKeepsRawArgumentsByteForByteAfterTheWords) {
    // The explicit length 9 covers the whole name, including the bytes 0xe9 and 0xff, which are
    // not valid UTF-8. A step that repaired or re-encoded text on the way would change them and
    // fail the comparison below.
    const std::string notUTF8 = std::string("caf\xe9\xff.txt", 9);
    const GitCommandSpecification invocation = GitCommandSpecification::mutation({"add", "--"}, {notUTF8});
    EXPECT_EQ(invocation.arguments, (Arguments{"add", "--", notUTF8}));
    EXPECT_FALSE(invocation.disablesOptionalLocks);
    EXPECT_EQ(invocation.credentialInteractionPolicy, CredentialInteractionPolicy::interactive);
    EXPECT_FALSE(invocation.isLocalOnly);

    // A "status" mutation is not a read: no monitor prefix.
    EXPECT_EQ(GitCommandSpecification::mutation({"status"}).arguments, Arguments{"status"});

    GitCommandSpecification other = invocation;
    EXPECT_EQ(other, invocation);
    // One field differs now, so equality has to take isLocalOnly into account and not just the
    // arguments.
    other.isLocalOnly = true;
    EXPECT_NE(other, invocation);
}

} // namespace git_command_specification_tests
} // namespace vandrel
