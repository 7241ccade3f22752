#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace vandrel {

/// Shown when Git or SSH start the prompt program without a prompt.
inline constexpr std::string_view defaultAskPassPrompt = "Git requires authentication.";

inline constexpr std::string_view confirmationMessageText = "Confirm Git Connection";
inline constexpr std::string_view secretMessageText = "Git Authentication";
inline constexpr std::string_view credentialMessageText = "Git Credential";

enum class PromptKind {
    /// A yes/no question, such as whether to trust an unknown host key.
    confirmation,
    /// A text to type: a user name, password, passphrase or token.
    credential,
};

/// Everything the prompt program decides from the prompt text alone.
struct PromptPresentation {
    QString prompt;
    PromptKind kind = PromptKind::credential;
    /// Typed characters stay hidden; only meaningful for a credential.
    bool isSecret = false;
    QString messageText;
    /// Empty for a confirmation, which has no field.
    QString placeholder;
};

/// The prompt is the first argument; further arguments are ignored. The bytes are taken as UTF-8, as
/// Git and SSH write them.
QString promptFromArguments(int argc, const char* const* argv);

PromptPresentation presentPrompt(const QString& prompt);

/// What reaches Git or SSH: the bytes on standard output (none when absent) and the exit status.
struct PromptAnswer {
    std::optional<QByteArray> output;
    int exitStatus = 0;
};

/// `accepted` is whether the affirmative button ("Yes", "Continue") ended the dialog; `fieldText` is
/// what the field held then. A confirmation always answers; an empty credential counts as cancelled.
PromptAnswer answerPrompt(const PromptPresentation& presentation, bool accepted, const QString& fieldText);

/// Whether a window can be shown at all, from the values of DISPLAY, WAYLAND_DISPLAY and
/// QT_QPA_PLATFORM (null when unset): an X11 or Wayland display, or a Qt platform chosen explicitly that
/// needs neither (such as "offscreen").
bool hasDisplay(const char* display, const char* waylandDisplay, const char* qtPlatform);

} // namespace vandrel
