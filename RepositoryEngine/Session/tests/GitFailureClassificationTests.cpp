#include "RepositoryEngine/Session/GitFailureClassification.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_failure_classification_tests {

using enum RepositoryOperationFailureKind;

struct ClassificationCase {
    std::string message;
    RepositoryOperationFailureKind expected;
};

TEST(GitFailureClassificationTest, EachPhraseGivesItsKindInAnyLetterCase) {
    const std::vector<ClassificationCase> phrases{
        {"authentication", authenticationRequired},
        {"could not read username", authenticationRequired},
        {"permission denied", authenticationRequired},
        {"publickey", authenticationRequired},
        {"terminal prompts disabled", authenticationRequired},
        {"could not resolve host", network},
        {"network", network},
        {"connection", network},
        {"timed out", network},
        {"rejected", rejected},
        {"non-fast-forward", rejected},
    };
    for (const auto& [phrase, expected] : phrases) {
        std::string upper = phrase;
        std::string mixed = phrase;
        for (std::size_t index = 0; index < phrase.size(); ++index) {
            upper[index] = static_cast<char>(std::toupper(static_cast<unsigned char>(phrase[index])));
            if (index % 2 == 0) {
                mixed[index] = upper[index];
            }
        }
        for (const std::string& message : {phrase, upper, mixed, "fatal: " + phrase + " here"}) {
            EXPECT_EQ(classifyGitFailureMessage(message), expected) << message;
        }
    }
}

TEST(GitFailureClassificationTest, EarlierGroupWinsAndPhrasesMatchInsideWords) {
    const std::vector<ClassificationCase> cases{
        {"git@host: Permission denied (publickey).", authenticationRequired},
        {"fatal: could not read Username for 'https://host': terminal prompts disabled",
         authenticationRequired},
        {"remote: Authentication failed; then the operation timed out", authenticationRequired},
        {"fatal: unable to access: Could not resolve hostname example", network},
        {"Connections reset; updates were rejected", network},
        {"networking unavailable", network},
        {" ! [rejected]        main -> main (fetch first)", rejected},
        {"error: failed to push (non-fast-forward)", rejected},
        // Lower-casing is Unicode's, not ASCII's: the Kelvin sign becomes "k".
        {"Server refused PUBLIC\u212AEY", authenticationRequired},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(classifyGitFailureMessage(message), expected) << message;
    }
}

TEST(GitFailureClassificationTest, TextsWithoutPhrasesAreUnknown) {
    for (const std::string& message :
         {std::string(), std::string(gitCommandFailedMessage), std::string("fatal: not a git repository"),
          std::string("reject"), std::string("connect"), std::string("\xFF\xFE invalid bytes")}) {
        EXPECT_EQ(classifyGitFailureMessage(message), unknown) << message;
    }
}

} // namespace git_failure_classification_tests
} // namespace vandrel
