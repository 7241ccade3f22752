#include "GitCLI/Requests/GitArgumentSafety.hpp"

#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel {

namespace {

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char expected, char actual) {
               return std::tolower(static_cast<unsigned char>(actual)) == expected;
           });
}

} // namespace

bool isSafeArgumentText(std::string_view text) noexcept {
    return !text.empty() && text.front() != '-' && !containsControlCharacter(text);
}

bool remoteAddressCarriesCredentials(std::string_view address) noexcept {
    std::string_view rest;
    if (startsWithCaseless(address, "https://")) {
        rest = address.substr(8);
    } else if (startsWithCaseless(address, "http://")) {
        rest = address.substr(7);
    } else {
        return false;
    }
    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    return authority.find('@') != std::string_view::npos;
}

const std::string& safeArgumentText(const std::string& text) {
    if (!isSafeArgumentText(text)) {
        throw UnsafeGitArgument(unsafeGitArgumentMessage);
    }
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
