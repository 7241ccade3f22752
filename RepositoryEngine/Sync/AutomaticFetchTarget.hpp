#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Names/GitNames.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel {

// What an automatic fetch targets, decided from the checked-out branch and the effective configuration
// before any URL is read: the branch's configured remote and its single merge reference. Pure.
struct AutomaticFetchTarget {
    static constexpr std::string_view upstreamSettingsReason =
        "Automatic fetch needs one exact configured upstream. Review the branch's upstream settings.";
    static constexpr std::string_view configurationUnverifiedReason =
        "The effective fetch configuration could not be verified. Use Fetch to review this remote.";
    static constexpr std::string_view changedWhileWaitingReason =
        "The upstream or fetch configuration changed while waiting. Automatic fetch will review the "
        "current target again.";
    static constexpr std::string_view otherRemoteReason =
        "Automatic fetch is limited to the exact configured upstream remote.";

    GitRemoteName remote;
    GitReferenceName upstreamReference;

    // The target of `branch`: nothing when the branch has no remote setting, or a local (".") or empty
    // one; the last remote setting decides. Throws AutomaticFetchUnavailable (upstreamSettingsReason)
    // when the remote is no valid name, or the branch has not exactly one merge setting naming a branch
    // under "refs/heads/".
    static std::optional<AutomaticFetchTarget> select(std::span<const GitConfigurationEntry> entries,
                                                      const GitBranchName& branch);

    // The digest that changes with any entry (key, value, scope, origin or order) or the endpoint: the
    // entry list's JSON with keys in byte order, one NUL byte, the endpoint; SHA-256 in lower-case hex.
    static std::string configurationFingerprint(std::span<const GitConfigurationEntry> entries,
                                                std::string_view endpoint);

    friend bool operator==(const AutomaticFetchTarget&, const AutomaticFetchTarget&) = default;
};

} // namespace vandrel
