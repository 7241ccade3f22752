#include "VandrelDomain/Backend/GitInstallationIssue.hpp"

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/Text.hpp"

#include <utility>

namespace vandrel {
namespace {

std::optional<std::string> safeDiagnostic(std::optional<std::string_view> raw) {
    if (!raw) {
        return std::nullopt;
    }
    // Redaction first, so a credential beyond the cut is removed as well.
    const std::string redacted = SensitiveDataRedactor::redact(*raw);
    const std::string_view trimmed = trimWhitespaceAndNewlines(redacted);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Not trimmed again: the cut may end just after a blank.
    return graphemePrefix(trimmed, GitInstallationIssue::maximumDiagnosticLength);
}

} // namespace

GitInstallationIssue::GitInstallationIssue(Kind kind, std::vector<std::string> searchedPaths,
                                           std::optional<std::string_view> diagnostic)
    : kind_(kind), searchedPaths_(std::move(searchedPaths)), diagnostic_(safeDiagnostic(diagnostic)) {}

std::string_view GitInstallationIssue::message(Kind kind) noexcept {
    switch (kind) {
    case Kind::systemNotFound:
        return systemNotFoundMessage;
    case Kind::systemUnusable:
        return systemUnusableMessage;
    case Kind::bundledUnavailable:
        return bundledUnavailableMessage;
    }
    return bundledUnavailableMessage;
}

} // namespace vandrel
