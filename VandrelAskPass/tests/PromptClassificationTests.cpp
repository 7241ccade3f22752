/*
 * Checks the decisions made from plain values, without a window or a QApplication: classifying the
 * prompt, picking it from the arguments, forming the answer and looking for a display. Each
 * decision is a free function whose result depends on its arguments, so most tests are tables of
 * inputs and expected results run through one loop. SCOPED_TRACE names the failing row. The tests
 * share no state and can run in any order.
 */
#include "VandrelAskPass/PromptClassification.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace prompt_classification_tests {

// toStdString encodes as UTF-8, which lets the results be compared with byte literals and printed
// readably when a check fails.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// The rows with two matching rules are the ones that pin the order of the tests in presentPrompt.
// Reordering those rules would leave the rows with a single keyword passing.
TEST(PromptClassification, TellsConfirmationSecretAndPlainPromptsApart) {
    struct Case {
        const char* prompt;
        PromptKind kind;
        bool isSecret;
        std::string messageText;
        std::string placeholder;
    };
    // Matching works on a lowercased copy, which the rows in capitals cover. "Client secret:" is
    // hidden but has no placeholder word of its own, so it falls back to "Password"; "Verification
    // code:" matches nothing and gets "Response" in a visible field.
    const std::vector<Case> cases = {
        // SSH's unknown-host question offers a third choice after "yes/no".
        {"The authenticity of host 'example.org (192.0.2.1)' can't be established.\n"
         "ED25519 key fingerprint is SHA256:0b9J1pQ6tX0m9k3bH8Yc2o3Q4rS5tU6vW7xY8zA9bC0.\n"
         "Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
         PromptKind::confirmation, false, "Confirm Git Connection", ""},
        // The confirmation test comes before the secret words.
        {"Store this password? Answer yes or no", PromptKind::confirmation, false, "Confirm Git Connection",
         ""},
        {"Continue? (YES/NO)", PromptKind::confirmation, false, "Confirm Git Connection", ""},
        {"Password for 'https://alice@example.org': ", PromptKind::credential, true, "Git Authentication",
         "Password"},
        {"Username for 'https://example.org': ", PromptKind::credential, false, "Git Credential", "Username"},
        {"Enter passphrase for key '/home/alice/.ssh/id_ed25519': ", PromptKind::credential, true,
         "Git Authentication", "Passphrase"},
        // The user-name rule decides the placeholder, the secret word decides the field.
        {"Username and password for example.org", PromptKind::credential, true, "Git Authentication",
         "Username"},
        {"Client secret:", PromptKind::credential, true, "Git Authentication", "Password"},
        {"Personal access token:", PromptKind::credential, true, "Git Authentication", "Token"},
        {"PASSWORD FOR HOST", PromptKind::credential, true, "Git Authentication", "Password"},
        {"Git requires authentication.", PromptKind::credential, false, "Git Credential", "Response"},
        {"Verification code:", PromptKind::credential, false, "Git Credential", "Response"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.prompt);
        const QString prompt = QString::fromUtf8(testCase.prompt);
        const PromptPresentation presentation = presentPrompt(prompt);
        // The prompt must come back with its original case and line breaks, although the matching
        // used the lowercased copy.
        EXPECT_EQ(presentation.prompt, prompt);
        EXPECT_EQ(presentation.kind, testCase.kind);
        EXPECT_EQ(presentation.isSecret, testCase.isSecret);
        EXPECT_EQ(utf8(presentation.messageText), testCase.messageText);
        EXPECT_EQ(utf8(presentation.placeholder), testCase.placeholder);
    }
}

TEST(PromptClassification, TakesOnlyTheFirstArgumentAndDefaultsWithoutOne) {
    // With a count of 1 there is no argv[1] to read as a prompt, so the default text is returned.
    const char* none[] = {"VandrelAskPass", nullptr};
    EXPECT_EQ(utf8(promptFromArguments(1, none)), "Git requires authentication.");

    // The extra "yes/no" is a trap: if the arguments were joined, the prompt would turn into a
    // confirmation. The bytes C3 A9 check that the argument is decoded as UTF-8.
    const char* two[] = {"VandrelAskPass", "Password for 'https://h\xC3\xA9.example': ", "yes/no", nullptr};
    const QString prompt = promptFromArguments(3, two);
    EXPECT_EQ(utf8(prompt), "Password for 'https://h\xC3\xA9.example': ");
    EXPECT_EQ(presentPrompt(prompt).kind, PromptKind::credential);
}

TEST(PromptClassification, AnswersConfirmationAlwaysAndCredentialOnlyWhenTyped) {
    const PromptPresentation confirmation = presentPrompt(QStringLiteral("Continue connecting (yes/no)? "));
    const PromptPresentation secret = presentPrompt(QStringLiteral("Password: "));
    struct Case {
        const char* name;
        // A reference to one of the two locals above, which outlive the table.
        const PromptPresentation& presentation;
        bool accepted;
        QString fieldText;
        std::optional<QByteArray> output;
        int exitStatus;
    };
    // A confirmation ignores the field text and exits with 0 either way. A credential needs both
    // acceptance and text: "empty" is accepted without text, "cancelled" has text without
    // acceptance, and both give no output and status 1.
    const std::vector<Case> cases = {
        {"yes", confirmation, true, {}, QByteArray("yes\n"), 0},
        {"no", confirmation, false, {}, QByteArray("no\n"), 0},
        {"typed", secret, true, QStringLiteral("hunter2"), QByteArray("hunter2\n"), 0},
        // Blanks are part of a password; non-ASCII text goes out as UTF-8.
        {"blanks and UTF-8", secret, true, QString::fromUtf8("  p\xC3\xA4ss w\xE2\x82\xAC "),
         QByteArray("  p\xC3\xA4ss w\xE2\x82\xAC \n"), 0},
        {"empty", secret, true, {}, std::nullopt, 1},
        {"cancelled", secret, false, QStringLiteral("hunter2"), std::nullopt, 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const PromptAnswer answer =
            answerPrompt(testCase.presentation, testCase.accepted, testCase.fieldText);
        EXPECT_EQ(answer.output, testCase.output);
        EXPECT_EQ(answer.exitStatus, testCase.exitStatus);
    }
}

// The arguments stand for DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, passed as values so that
// the test need not change its own environment.
TEST(PromptClassification, FindsADisplayOrAPlatformThatNeedsNone) {
    struct Case {
        const char* display;
        const char* waylandDisplay;
        const char* qtPlatform;
        bool hasDisplay;
    };
    // Null and "" both count as unset. The platform list is split at ";" and each entry cut at
    // ":", so "offscreen:size=800x600" is judged as "offscreen". "wayland;xcb" fails because both
    // entries need a display, while in "xcb;offscreen" the second entry is enough.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, false},       {"", "", "", false},
        {":0", nullptr, nullptr, true},           {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true},    {nullptr, nullptr, "offscreen:size=800x600", true},
        {nullptr, nullptr, "xcb", false},         {nullptr, nullptr, "wayland;xcb", false},
        {nullptr, nullptr, "wayland-egl", false}, {nullptr, nullptr, "xcb;offscreen", true},
    };
    for (const Case& testCase : cases) {
        // Building a std::string from a null pointer is undefined, so unset values are replaced by
        // a readable word.
        SCOPED_TRACE(std::string(testCase.display ? testCase.display : "(unset)") + " " +
                     (testCase.waylandDisplay ? testCase.waylandDisplay : "(unset)") + " " +
                     (testCase.qtPlatform ? testCase.qtPlatform : "(unset)"));
        EXPECT_EQ(hasDisplay(testCase.display, testCase.waylandDisplay, testCase.qtPlatform),
                  testCase.hasDisplay);
    }
}

} // namespace prompt_classification_tests
} // namespace vandrel
