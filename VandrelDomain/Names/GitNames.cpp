/*
 * Checks text against naming rules and wraps it in a name type only when it passes, otherwise
 * giving no value. Short branch and tag names are tested as full references by putting their
 * prefix in front, then against stricter rules of their own. Reading from JSON goes through the
 * same make functions, so a decoded name has met the same rules.
 */
#include "VandrelDomain/Names/GitNames.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

namespace {

constexpr std::string_view localBranchPrefix = "refs/heads/";
constexpr std::string_view tagPrefix = "refs/tags/";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool passesReferenceRules(std::string_view text) {
    const bool knownNamespace = text.starts_with("refs/heads/") || text.starts_with("refs/remotes/") ||
                                text.starts_with("refs/tags/");
    // The length is given because a plain "\0" literal would become an empty view, which is found
    // in every text and would refuse them all.
    return knownNamespace && !contains(text, std::string_view("\0", 1)) && !contains(text, "\n") &&
           !contains(text, "\r") && !contains(text, "..") && !contains(text, "@{") && !contains(text, "//") &&
           !text.ends_with('/') && !text.ends_with('.') && !contains(text, "/.");
}

// No "/"-separated piece (empty pieces ignored) may end with ".lock".
bool hasLockComponent(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (text.substr(start, end - start).ends_with(".lock")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool containsForbiddenShortNameCharacter(std::string_view text) {
    return text.find_first_of("~^:?*[\\") != std::string_view::npos;
}

bool passesShortNameRules(std::string_view text, std::string_view prefix) {
    // The prefix ends in a slash, so a short name such as ".a" meets the "/." rule as well.
    return !text.empty() && !text.starts_with('-') &&
           passesReferenceRules(std::string(prefix) + std::string(text)) &&
           !containsSpaceOrControlCharacter(text) && !containsForbiddenShortNameCharacter(text) &&
           !hasLockComponent(text);
}

} // namespace

std::optional<GitReferenceName> GitReferenceName::make(std::string_view text) {
    if (!passesReferenceRules(text)) {
        return std::nullopt;
    }
    return GitReferenceName(std::string(text));
}

std::optional<std::string> GitReferenceName::localBranchName() const {
    if (!rawValue_.starts_with(localBranchPrefix)) {
        return std::nullopt;
    }
    // The rest is not tested as a branch name: "refs/heads/HEAD" gives "HEAD", which
    // GitBranchName::make refuses.
    return rawValue_.substr(localBranchPrefix.size());
}

std::optional<GitRemoteName> GitRemoteName::make(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    // Outer white space refuses the name instead of being trimmed off; inner spaces are accepted.
    if (trimmed.empty() || trimmed != text || text.starts_with('-') ||
        contains(text, std::string_view("\0", 1)) || contains(text, "\n") || contains(text, "\r")) {
        return std::nullopt;
    }
    return GitRemoteName(std::string(text));
}

std::optional<GitBranchName> GitBranchName::make(std::string_view text) {
    // Only the exact text "HEAD" is reserved; "x/HEAD" passes, and a tag may be named "HEAD".
    if (text == "HEAD" || !passesShortNameRules(text, localBranchPrefix)) {
        return std::nullopt;
    }
    return GitBranchName(std::string(text));
}

std::optional<GitTagName> GitTagName::make(std::string_view text) {
    if (!passesShortNameRules(text, tagPrefix)) {
        return std::nullopt;
    }
    return GitTagName(std::string(text));
}

template <class Name>
JSON ValidatedNameJSONCoding<Name>::encode(const Name& name, const JSONEncoder& encoder) {
    return encoder.encodeText(name.rawValue());
}

template <class Name>
Name ValidatedNameJSONCoding<Name>::decode(const JSON& json, JSONDecoder& decoder) {
    const std::string text = decoder.decodeText(json);
    if (auto name = Name::make(text)) {
        return std::move(*name);
    }
    // This call must not return, since there is no name to give back.
    decoder.failDataCorrupted("Invalid name \"" + text + "\".");
}

// The member definitions are visible in this file alone, so another name with a JSON form needs
// its own line here.
template struct ValidatedNameJSONCoding<GitReferenceName>;
template struct ValidatedNameJSONCoding<GitRemoteName>;
template struct ValidatedNameJSONCoding<GitBranchName>;

} // namespace vandrel
