#pragma once

// What a library quick operation is reviewed and run against. Preparation reads the repository once and
// keeps the preview the user reviews together with the facts it was made from; the run reads the facts
// again and compares them before it changes anything, so a review never runs against a repository that
// moved on.

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// What the user reviews before a quick operation runs. Made only by the session that prepared it; the
// run accepts it only while it equals, in every field, the one that session keeps.
struct LibrarySyncPreview {
    // New for every preparation, so two previews of the same content differ.
    UUID id;
    // One command, or setting the upstream followed by Pull, exactly as preparation received them.
    std::vector<RepositoryCommand> commands;
    // The checked-out local branch ("refs/heads/...").
    std::optional<GitReferenceName> localReference;
    // The commit HEAD pointed to when the repository was read.
    std::optional<GitObjectID> localObjectID;
    GitRemoteName remote;
    // The branch as the remote names it ("refs/heads/..."); absent for Fetch.
    std::optional<GitReferenceName> remoteReference;
    // The remote's address as it may be shown; the configured address itself stays in the session.
    std::string redactedEndpoint;

    friend bool operator==(const LibrarySyncPreview&, const LibrarySyncPreview&) = default;
};

// The repository as a preparation read it. Never leaves the session: `endpoint` is the remote's address
// as configured, credentials and all.
struct LibrarySyncFacts {
    std::optional<std::string> headName;
    // The commit HEAD points to.
    std::optional<GitObjectID> head;
    std::optional<std::string> upstreamName;
    // The local branch whose short name is `headName`; it and the three fields after it are absent
    // together when there is none (a detached or unborn HEAD).
    std::optional<GitReferenceName> localReference;
    std::optional<GitObjectID> localTip;
    // Absent when no local branch was found, which is not the same as a branch without upstream.
    std::optional<BranchUpstreamState> upstream;
    std::optional<GitReferenceName> pushReference;
    // The merge, rebase, cherry-pick or revert in progress.
    std::optional<RepositoryOperationContext> operation;
    // Every entry, in Git's order.
    std::vector<GitConfigurationEntry> configuration;
    // The remote's one URL: its push URL for a push, its fetch URL otherwise.
    std::string endpoint;

    // Whether both describe the same branch about to receive a Pull: the same HEAD, the same local
    // branch at the same tip and the same operation in progress. Upstream, push and configuration
    // facts are left out, since setting an upstream changes them.
    bool sameReceivingBranch(const LibrarySyncFacts& other) const;

    friend bool operator==(const LibrarySyncFacts&, const LibrarySyncFacts&) = default;
};

// A preview and the facts it was made from, as the preparing session keeps them.
struct LibrarySyncFrozenState {
    LibrarySyncPreview preview;
    LibrarySyncFacts facts;
};

// What a quick operation's commands talk to.
struct LibrarySyncTarget {
    GitRemoteName remote;
    // "refs/heads/<branch>" as named on the remote; absent for Fetch.
    std::optional<GitReferenceName> remoteReference;
    bool isPush = false;

    friend bool operator==(const LibrarySyncTarget&, const LibrarySyncTarget&) = default;
};

// "branch.<branch>.remote" and "branch.<branch>.merge".
std::string upstreamRemoteKey(std::string_view branch);
std::string upstreamMergeKey(std::string_view branch);

// The entries without those whose key is exactly one of the two upstream keys of `branch`, the others
// in their order.
std::vector<GitConfigurationEntry>
configurationWithoutUpstreamKeys(const std::vector<GitConfigurationEntry>& entries, std::string_view branch);

} // namespace vandrel

template <>
struct std::hash<vandrel::LibrarySyncPreview> {
    std::size_t operator()(const vandrel::LibrarySyncPreview& preview) const;
};
