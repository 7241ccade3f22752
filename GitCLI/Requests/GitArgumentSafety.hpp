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

inline constexpr std::string_view refspecArgumentMessage =
    "Fetch, pull, push and Git LFS take the name of one of this repository's remotes and of a branch, never "
    "an address or a refspec (a \":\" or a leading \"+\"). Use the reviewed Force Push or branch deletion "
    "workflow to change a remote's other branches. Nothing was run.";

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

// An http or https address whose authority carries a password ("user:secret@").
bool remoteAddressCarriesPassword(std::string_view address) noexcept;

// A remote's name as Git's own rule for new remotes allows it, and not an option: Git never reads it
// as an address, a path or a refspec.
bool isPlainRemoteName(std::string_view text);
// A short branch name that Git cannot read as a refspec: a valid branch name with no leading "+".
bool isPlainBranchName(std::string_view text);
// What Git LFS may push from: "HEAD", a plain branch name, or a full reference name with no ":".
bool isPlainLFSPushReference(std::string_view text);

// The text unchanged, or UnsafeGitArgument.
const std::string& safeArgumentText(const std::string& text);
// The object ID's text when it is a full object ID, or UnsafeGitArgument.
std::string fullObjectIDText(const GitObjectID& objectID);
// The address unchanged when it carries no credentials, or UnsafeGitArgument.
const std::string& credentialFreeRemoteAddress(const std::string& address);

} // namespace vandrel
