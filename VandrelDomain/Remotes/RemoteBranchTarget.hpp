#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

namespace vandrel {

// A branch on a remote, converted to and from Git's remote-tracking reference names.
struct RemoteBranchTarget {
    GitRemoteName remote;
    GitBranchName branch;

    // "remote/branch", such as "origin/main".
    std::string id() const;
    // refs/remotes/<remote>/<branch>; no value when the remote's name makes that an invalid reference
    // (a valid remote name may contain ".." or end with "/").
    std::optional<GitReferenceName> remoteReferenceName() const;
    // refs/heads/<branch>; always a valid reference name because the branch name is.
    std::string localReferenceName() const;

    // Reads a remote-tracking reference name, using the configured remotes to find where the remote's
    // name ends, since remote names may themselves contain "/". The longest matching remote name wins
    // (the first listed among equally long ones); when that name or the rest is not a valid name there
    // is no value, and no shorter remote is tried.
    static std::optional<RemoteBranchTarget> parse(std::string_view reference,
                                                   std::span<const GitRemote> remotes);

    friend bool operator==(const RemoteBranchTarget&, const RemoteBranchTarget&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<RemoteBranchTarget>;

} // namespace vandrel
