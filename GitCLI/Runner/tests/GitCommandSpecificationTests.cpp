#include "GitCLI/Runner/GitCommandSpecification.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using Arguments = std::vector<std::string>;

TEST(GitCommandSpecificationTests, LocalReadTurnsTheMonitorOffOnlyForALeadingStatusWord) {
    struct Case {
        GitCommandSpecification specification;
        Arguments expected;
    };
    const std::vector<Case> cases = {
        {GitCommandSpecification::localRead({"status", "--porcelain=v2"}),
         {"-c", "core.fsmonitor=false", "status", "--porcelain=v2"}},
        {GitCommandSpecification::localRead({"config", "--list"}), {"config", "--list"}},
        {GitCommandSpecification::localRead({"Status"}), {"Status"}},
        {GitCommandSpecification::localRead({" status"}), {" status"}},
        {GitCommandSpecification::localRead({"-C", "x", "status"}), {"-C", "x", "status"}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.specification.arguments, testCase.expected);
        EXPECT_TRUE(testCase.specification.disablesOptionalLocks);
        EXPECT_EQ(testCase.specification.credentialInteractionPolicy, CredentialInteractionPolicy::silent);
        EXPECT_EQ(testCase.specification.editorPolicy, GitEditorPolicy::inherit);
        EXPECT_TRUE(testCase.specification.isLocalOnly);
        EXPECT_FALSE(testCase.specification.standardInput.has_value());
        EXPECT_FALSE(testCase.specification.messageFileContents.has_value());
    }
}

TEST(GitCommandSpecificationTests, MutationKeepsRawArgumentsByteForByteAfterTheWords) {
    const std::string notUTF8 = std::string("caf\xe9\xff.txt", 9);
    const GitCommandSpecification specification = GitCommandSpecification::mutation({"add", "--"}, {notUTF8});
    EXPECT_EQ(specification.arguments, (Arguments{"add", "--", notUTF8}));
    EXPECT_FALSE(specification.disablesOptionalLocks);
    EXPECT_EQ(specification.credentialInteractionPolicy, CredentialInteractionPolicy::interactive);
    EXPECT_FALSE(specification.isLocalOnly);

    // A "status" mutation is not a read: no monitor prefix.
    EXPECT_EQ(GitCommandSpecification::mutation({"status"}).arguments, Arguments{"status"});

    GitCommandSpecification other = specification;
    EXPECT_EQ(other, specification);
    other.isLocalOnly = true;
    EXPECT_NE(other, specification);
}

} // namespace
} // namespace vandrel
