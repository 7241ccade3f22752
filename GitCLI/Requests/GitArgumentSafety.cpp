/*
 * Checks text before it becomes a Git argument. The predicates answer yes or no, and the functions
 * that return text build on them: they hand the text back when it passes and throw
 * UnsafeGitArgument otherwise, so a caller can wrap a value in the call at the point where it adds
 * it to a command line.
 */
#include "GitCLI/Requests/GitArgumentSafety.hpp"

#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vandrel {

namespace {

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    // The size test must come first, because std::equal reads as many characters of text as prefix
    // has. Only text is lowercased, so prefix has to be given in lower case.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char expected, char actual) {
               return std::tolower(static_cast<unsigned char>(actual)) == expected;
           });
}

// The user information ("user" or "user:secret") before the "@" of an http or https address's
// authority; nothing for an address of another scheme or without it.
std::optional<std::string_view> httpUserInformation(std::string_view address) {
    std::string_view rest;
    if (startsWithCaseless(address, "https://")) {
        rest = address.substr(8);
    } else if (startsWithCaseless(address, "http://")) {
        rest = address.substr(7);
    } else {
        return std::nullopt;
    }
    // The cut at the first "/", "?" or "#" keeps an "@" in a path or query from counting. For
    // "u:p@host/x@y" the authority is "u:p@host" and the result "u:p". Without a separator,
    // find_first_of gives npos and the whole rest is the authority.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return authority.substr(0, at);
}

} // namespace

bool isSafeArgumentText(std::string_view text) noexcept {
    return !text.empty() && text.front() != '-' && !containsControlCharacter(text);
}

bool remoteAddressCarriesCredentials(std::string_view address) noexcept {
    return httpUserInformation(address).has_value();
}

bool remoteAddressCarriesPassword(std::string_view address) noexcept {
    const std::optional<std::string_view> user = httpUserInformation(address);
    return user && user->find(':') != std::string_view::npos;
}

bool isPlainRemoteName(std::string_view text) {
    // Git's rule for a remote's name is that of a reference name beneath refs/remotes/, which is the
    // rule of a branch name beneath refs/heads/.
    return isSafeArgumentText(text) && text.front() != '+' && GitBranchName::make(text).has_value();
}

bool isPlainBranchName(std::string_view text) {
    return !text.empty() && text.front() != '+' && GitBranchName::make(text).has_value();
}

bool isPlainLFSPushReference(std::string_view text) {
    return text == "HEAD" || isPlainBranchName(text) ||
           (GitReferenceName::make(text) && text.find(':') == std::string_view::npos);
}

const std::string& safeArgumentText(const std::string& text) {
    if (!isSafeArgumentText(text)) {
        throw UnsafeGitArgument(unsafeGitArgumentMessage);
    }
    // This is the caller's own string and not a copy, so it lives no longer than the argument
    // does.
    return text;
}

std::string fullObjectIDText(const GitObjectID& objectID) {
    if (!isFullObjectID(objectID.rawValue)) {
        throw UnsafeGitArgument(abbreviatedObjectIDMessage);
    }
    return objectID.rawValue;
}

const std::string& credentialFreeRemoteAddress(const std::string& address) {
    if (remoteAddressCarriesCredentials(address)) {
        throw UnsafeGitArgument(credentialRemoteAddressMessage);
    }
    return address;
}

} // namespace vandrel
