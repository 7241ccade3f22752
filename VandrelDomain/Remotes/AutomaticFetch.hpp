#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// The target of one automatic fetch: one remote of one repository, with the exact configuration it was
// resolved from. Neither building nor decoding a context applies the safety rules: whoever is about to
// fetch applies `AutomaticFetchSafety` itself.
struct AutomaticFetchContext {
    // The working copy whose remote is fetched.
    FileURL repositoryURL;
    // Shared by every worktree of the repository.
    FileURL commonGitDirectoryURL;
    // The remote of the current branch's configured upstream.
    GitRemoteName remote;
    // The local branch whose upstream is fetched, and that upstream's remote-tracking reference.
    std::optional<GitReferenceName> localReference;
    std::optional<GitReferenceName> upstreamReference;
    // The remote's one effective fetch URL, handed to Git in place of the remote's name.
    std::string endpoint;
    // The remote's fetch refspecs in configuration order, handed to Git explicitly.
    std::vector<std::string> fetchRefspecs;
    // False when the remote's tag option is "--no-tags".
    bool automaticallyFollowTags = true;
    // A digest of the remote's effective fetch configuration, computed by the engine.
    std::string configurationFingerprint;

    // Stores both URLs standardized ("." and ".." resolved, symbolic links not) and everything else as
    // given.
    static AutomaticFetchContext make(FileURL repositoryURL, FileURL commonGitDirectoryURL,
                                      GitRemoteName remote, std::optional<GitReferenceName> localReference,
                                      std::optional<GitReferenceName> upstreamReference, std::string endpoint,
                                      std::vector<std::string> fetchRefspecs,
                                      std::string configurationFingerprint, bool automaticallyFollowTags);

    // The key under which automatic-fetch state is kept: the common Git directory's path, NUL, the
    // remote's name, NUL, the fingerprint. Every worktree and window fetching the same remote with the
    // same configuration shares it; a changed configuration gets a new one. Paths compare as bytes.
    std::string coordinationKey() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const AutomaticFetchContext&, const AutomaticFetchContext&) = default;
};

extern template struct JSONForm<AutomaticFetchContext>;

// The refusal of an automatic fetch. `reason` is the whole sentence shown to the user; it names the
// next step, as a rule a manual Fetch.
class AutomaticFetchUnavailable : public std::exception {
public:
    explicit AutomaticFetchUnavailable(std::string reason) : reason(std::move(reason)) {}

    std::string reason;

    std::string_view errorDescription() const noexcept { return reason; }
    const char* what() const noexcept override { return reason.c_str(); }

    friend bool operator==(const AutomaticFetchUnavailable& a, const AutomaticFetchUnavailable& b) {
        return a.reason == b.reason;
    }
};

// The two rules that decide whether a remote may be fetched without the user watching: only the
// remote's own branches, mapped into its own remote-tracking references, over an ordinary transport.
// Both are pure; they throw AutomaticFetchUnavailable with one of the fixed sentences, which never
// quote the refused input.
struct AutomaticFetchSafety {
    AutomaticFetchSafety() = delete;

    static constexpr std::string_view missingMappingReason =
        "Automatic fetch requires an explicit remote-tracking branch mapping. Use Fetch to review this "
        "remote.";
    static constexpr std::string_view unsupportedMappingReason =
        "Automatic fetch supports only branch mappings into this remote's tracking refs. Local branches, "
        "tags and private refs require manual Fetch.";
    static constexpr std::string_view unsupportedTransportReason =
        "This remote transport cannot be fetched automatically. Use Fetch to review it.";
    static constexpr std::string_view passwordEndpointReason =
        "The remote address holds a password, which Git would show to other users of this computer. Move "
        "the password to a credential helper.";
    static constexpr std::string_view inexactEndpointReason =
        "The automatic fetch endpoint must be exact. Use Fetch to review this remote.";

    // Accepts refspecs that map branches under refs/heads/ into refs/remotes/<remote>/, optionally
    // forced, and negative refspecs under refs/heads/, with at least one mapping. Stops at the first
    // refspec that fails.
    static void validateRefspecs(std::span<const std::string> refspecs, const GitRemoteName& remote);

    // Accepts https, http, ssh and git URLs with a host, file URLs, absolute local paths and scp-like
    // addresses; refuses everything that would make Git run a transport program of its own choosing.
    static void validateEndpoint(std::string_view endpoint);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::AutomaticFetchUnavailable> {
    std::size_t operator()(const vandrel::AutomaticFetchUnavailable& error) const noexcept {
        return std::hash<std::string>{}(error.reason);
    }
};
