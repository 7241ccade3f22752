#include "VandrelAskPass/PromptClassification.hpp"

#include <QStringList>

namespace vandrel {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

QString placeholderFor(const QString& lowercasedPrompt, bool isSecret) {
    // The user-name rule comes first: a prompt naming both a user name and a password asks for the
    // user name, even though its secret words make the field a hidden one.
    if (lowercasedPrompt.contains(u"username")) {
        return QStringLiteral("Username");
    }
    if (lowercasedPrompt.contains(u"passphrase")) {
        return QStringLiteral("Passphrase");
    }
    if (lowercasedPrompt.contains(u"token")) {
        return QStringLiteral("Token");
    }
    return isSecret ? QStringLiteral("Password") : QStringLiteral("Response");
}

} // namespace

QString promptFromArguments(int argc, const char* const* argv) {
    if (argc < 2 || argv[1] == nullptr) {
        return text(defaultAskPassPrompt);
    }
    return QString::fromUtf8(argv[1]);
}

PromptPresentation presentPrompt(const QString& prompt) {
    const QString lowercased = prompt.toLower();
    // The confirmation test comes first: a host-key question may also mention a secret word.
    if (lowercased.contains(u"yes/no") || lowercased.contains(u"yes or no")) {
        return PromptPresentation{
            .prompt = prompt,
            .kind = PromptKind::confirmation,
            .isSecret = false,
            .messageText = text(confirmationMessageText),
            .placeholder = {},
        };
    }
    const bool isSecret = lowercased.contains(u"password") || lowercased.contains(u"passphrase") ||
                          lowercased.contains(u"token") || lowercased.contains(u"secret");
    return PromptPresentation{
        .prompt = prompt,
        .kind = PromptKind::credential,
        .isSecret = isSecret,
        .messageText = text(isSecret ? secretMessageText : credentialMessageText),
        .placeholder = placeholderFor(lowercased, isSecret),
    };
}

PromptAnswer answerPrompt(const PromptPresentation& presentation, bool accepted, const QString& fieldText) {
    if (presentation.kind == PromptKind::confirmation) {
        return PromptAnswer{.output = QByteArray(accepted ? "yes\n" : "no\n"), .exitStatus = 0};
    }
    if (!accepted || fieldText.isEmpty()) {
        return PromptAnswer{.output = std::nullopt, .exitStatus = 1};
    }
    // Written exactly as typed: blanks around a password are part of it.
    return PromptAnswer{.output = fieldText.toUtf8() + '\n', .exitStatus = 0};
}

bool hasDisplay(const char* display, const char* waylandDisplay, const char* qtPlatform) {
    if (isSet(display) || isSet(waylandDisplay)) {
        return true;
    }
    if (!isSet(qtPlatform)) {
        return false;
    }
    // QT_QPA_PLATFORM may list fallbacks ("wayland;xcb") and options after a colon ("offscreen:size=…").
    // The window-system platforms need the display that is missing; any other one named works on its own.
    const QStringList platforms = QString::fromUtf8(qtPlatform).split(u';', Qt::SkipEmptyParts);
    for (const QString& entry : platforms) {
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (!name.isEmpty() && name != u"xcb" && !name.startsWith(u"wayland")) {
            return true;
        }
    }
    return false;
}

} // namespace vandrel
