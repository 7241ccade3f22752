/*
 * Picks the remote and upstream branch for an automatic fetch from configuration entries alone,
 * and condenses the entries and endpoint into a digest that can be compared later. The selection
 * tells a branch that follows no remote, which gives nothing, from one whose settings are not
 * exact, which throws.
 */
#include "RepositoryEngine/Sync/AutomaticFetchTarget.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <vector>

namespace vandrel {

std::optional<AutomaticFetchTarget>
AutomaticFetchTarget::select(std::span<const GitConfigurationEntry> entries, const GitBranchName& branch) {
    const std::string remoteKey = "branch." + branch.rawValue() + ".remote";
    const std::string mergeKey = "branch." + branch.rawValue() + ".merge";
    // Searching from the back finds the last entry, which overrides earlier ones.
    const auto remoteEntry =
        std::find_if(entries.rbegin(), entries.rend(),
                     [&](const GitConfigurationEntry& entry) { return entry.key == remoteKey; });
    if (remoteEntry == entries.rend() || remoteEntry->value.empty() || remoteEntry->value == ".") {
        return std::nullopt;
    }
    // Unlike the remote, merge entries are all collected: a second one makes the upstream
    // ambiguous instead of replacing the first. The views point into `entries`.
    std::vector<std::string_view> merges;
    for (const GitConfigurationEntry& entry : entries) {
        if (entry.key == mergeKey) {
            merges.emplace_back(entry.value);
        }
    }
    const auto refuse = [] { return AutomaticFetchUnavailable(std::string(upstreamSettingsReason)); };
    std::optional<GitRemoteName> remote = GitRemoteName::make(remoteEntry->value);
    if (!remote || merges.size() != 1) {
        throw refuse();
    }
    std::optional<GitReferenceName> upstream = GitReferenceName::make(merges.front());
    constexpr std::string_view branchPrefix = "refs/heads/";
    // "refs/heads/main" passes with "main" as its branch name; "refs/tags/v1" is refused.
    if (!upstream || !upstream->rawValue().starts_with(branchPrefix) ||
        !GitBranchName::make(std::string_view(upstream->rawValue()).substr(branchPrefix.size()))) {
        throw refuse();
    }
    return AutomaticFetchTarget{.remote = std::move(*remote), .upstreamReference = std::move(*upstream)};
}

std::string AutomaticFetchTarget::configurationFingerprint(std::span<const GitConfigurationEntry> entries,
                                                           std::string_view endpoint) {
    std::string bytes = encodeJSONText(std::vector<GitConfigurationEntry>(entries.begin(), entries.end()));
    // JSON escapes control characters, so a raw NUL cannot occur in the text before it and marks
    // clearly where the endpoint begins.
    bytes.push_back('\0');
    bytes.append(endpoint);
    return sha256Hex(bytes);
}

} // namespace vandrel
