#pragma once

#include "VandrelDomain/Names/GitObjectID.hpp"

#include <exception>
#include <string>
#include <string_view>

// The one seam where values from requests become Git arguments. Git reads any argument that begins
// with "-" as an option wherever it parses options, so a reset target of "--hard" or a revision of
// "--output=/path" would change what Git does; abbreviated object IDs resolve through reference names
// first, so "abc1234" may name a branch of that name rather than the commit a review saw.
namespace vandrel {

inline constexpr std::string_view unsafeGitArgumentMessage =
    "A name or revision for Git is empty, begins with \"-\" or holds a control character. Nothing was run.";
inline constexpr std::string_view abbreviatedObjectIDMessage =
    "Git needs a full object ID (40 or 64 hexadecimal digits) here. Nothing was run.";
inline constexpr std::string_view credentialRemoteAddressMessage =
    "The remote address holds a user name or password. Git is never given such an address on its command "
    "line, where other users of this computer could read it. Remove the credentials from the address and "
    "let the credential helper supply them.";

// Thrown by the argument builders; the public builders turn it into a GitCommandFailure for the request.
class UnsafeGitArgument : public std::exception {
public:
    explicit UnsafeGitArgument(std::string_view message) : message(message) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// Not empty, not beginning with "-", no control byte.
bool isSafeArgumentText(std::string_view text) noexcept;

// An http or https address whose authority carries user information ("user@" or "user:secret@").
bool remoteAddressCarriesCredentials(std::string_view address) noexcept;

// The text unchanged, or UnsafeGitArgument.
const std::string& safeArgumentText(const std::string& text);
// The object ID's text when it is a full object ID, or UnsafeGitArgument.
std::string fullObjectIDText(const GitObjectID& objectID);
// The address unchanged when it carries no credentials, or UnsafeGitArgument.
const std::string& credentialFreeRemoteAddress(const std::string& address);

} // namespace vandrel
