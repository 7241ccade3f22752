#include "VandrelDomain/Remotes/RemoteBranchTarget.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RemoteBranchTarget::jsonFields() {
    return std::tuple{jsonField("remote", &RemoteBranchTarget::remote),
                      jsonField("branch", &RemoteBranchTarget::branch)};
}

namespace {

constexpr std::string_view remoteTrackingPrefix = "refs/remotes/";
constexpr std::string_view localBranchPrefix = "refs/heads/";

} // namespace

std::string RemoteBranchTarget::id() const {
    return remote.rawValue() + "/" + branch.rawValue();
}

std::optional<GitReferenceName> RemoteBranchTarget::remoteReferenceName() const {
    return GitReferenceName::make(std::string(remoteTrackingPrefix) + remote.rawValue() + "/" +
                                  branch.rawValue());
}

std::string RemoteBranchTarget::localReferenceName() const {
    return std::string(localBranchPrefix) + branch.rawValue();
}

std::optional<RemoteBranchTarget> RemoteBranchTarget::parse(std::string_view reference,
                                                            std::span<const GitRemote> remotes) {
    if (!reference.starts_with(remoteTrackingPrefix)) {
        return std::nullopt;
    }
    const std::string_view rest = reference.substr(remoteTrackingPrefix.size());

    // Length counts user-perceived characters; the strict comparison keeps the first of equals.
    const GitRemote* chosen = nullptr;
    std::size_t chosenLength = 0;
    for (const GitRemote& candidate : remotes) {
        const std::string_view name = candidate.name;
        if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != '/') {
            continue;
        }
        const std::size_t length = graphemeCount(name);
        if (chosen == nullptr || length > chosenLength) {
            chosen = &candidate;
            chosenLength = length;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }

    auto remote = GitRemoteName::make(chosen->name);
    if (!remote) {
        return std::nullopt;
    }
    // The branch is what follows the matched "name/" byte for byte. Counting characters here instead
    // could cut elsewhere when a character of the name joins with the "/" that follows it.
    auto branch = GitBranchName::make(rest.substr(chosen->name.size() + 1));
    if (!branch) {
        return std::nullopt;
    }
    return RemoteBranchTarget{std::move(*remote), std::move(*branch)};
}

template struct JSONForm<RemoteBranchTarget>;

} // namespace vandrel
