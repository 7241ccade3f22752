#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/History/GitReferenceList.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"
#include "VandrelDomain/WorkingTree/LFSFile.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelDomain/WorkingTree/StashEntry.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace vandrel {

// Everything a repository window shows about one repository at one moment. A changed state is always a
// new value; equality covers every field, so two snapshots made at different moments differ.
struct RepositorySnapshot {
    // The session's standardized repository folder.
    FileURL repositoryURL;
    // The session generation the state was read under; 0 before anything was read.
    std::uint64_t generation = 0;
    // The session's publication counter when the snapshot was built; absent before the session published.
    std::optional<std::uint64_t> publicationRevision;
    RepositoryStatus status;
    // Whether `status` was really read; absent when the producer did not say. Read `isStatusLoaded()`.
    std::optional<bool> hasLoadedStatus;
    // Copies of a snapshot share the list.
    GitReferenceList references;
    std::vector<StashEntry> stashes;
    std::vector<GitRemote> remotes;
    std::vector<LFSFile> lfsFiles;
    std::vector<SubmoduleStatus> submodules;
    // Which history `history` shows.
    HistoryScope historyScope;
    // The loaded history rows of that scope, in the order read. Copies of a snapshot share the rows.
    CommitHistoryList history;
    // The merge, rebase, cherry-pick, revert or bisect that is running or stopped.
    std::optional<RepositoryOperationContext> operationContext;
    Date refreshedAt;
    // Absent before the first refresh.
    std::optional<RepositoryRefreshMetadata> refreshMetadata;
    // Whether `history` is a provisional first page: the commits Git's walk met first, not yet in
    // date order (a parent may stand before its child). A later snapshot of the same generation brings
    // the ordered page.
    bool isHistoryProvisional = false;
    // Whether this is a session's first state shown from its status alone, while the rest of its first
    // reads go on: `status` and `operationContext` are read; the references, stashes, remotes, LFS files,
    // submodules and history are not yet (they stand empty, never as read). A later snapshot of the same
    // generation brings them.
    bool awaitsFirstReads = false;
    // Whether `references` hold their listing alone: names, objects, symbolic targets, upstreams (gone
    // or not) and push destinations, but no tracking counts against the upstreams (but for the checked-out
    // branch's, taken from the status) and no tips' subjects or dates. A later snapshot of the same
    // generation brings them.
    bool referencesAwaitDetails = false;
    // Whether the submodule status is still being read: `submodules` stand as before that read (empty
    // in a session's first state), never as its answer. A later snapshot of the same generation brings
    // them.
    bool awaitsSubmodules = false;

    // Every field as given, with no computation; the arguments come in the order callers name them,
    // which differs from the field order.
    static RepositorySnapshot make(FileURL repositoryURL, std::uint64_t generation, RepositoryStatus status,
                                   std::vector<GitReference> references, std::vector<StashEntry> stashes,
                                   std::vector<GitRemote> remotes, std::vector<LFSFile> lfsFiles,
                                   std::vector<SubmoduleStatus> submodules, HistoryScope historyScope,
                                   CommitHistoryList history,
                                   std::optional<RepositoryOperationContext> operationContext,
                                   Date refreshedAt,
                                   std::optional<std::uint64_t> publicationRevision = std::nullopt,
                                   std::optional<bool> hasLoadedStatus = std::nullopt,
                                   std::optional<RepositoryRefreshMetadata> refreshMetadata = std::nullopt);

    // The snapshot a session or a window holds before anything is read: generation 0, nothing optional,
    // an empty status and empty lists, all history.
    static RepositorySnapshot starting(FileURL repositoryURL, Date refreshedAt);

    // `hasLoadedStatus` when stated; otherwise a snapshot read under any generation but 0 has its status.
    bool isStatusLoaded() const noexcept { return hasLoadedStatus.value_or(generation != 0); }

    // The operation in progress in its short form, from `operationContext` alone: `idle` without one.
    RepositoryOperationState operationState() const;

    // A copy in which only the operation context is replaced; generation, publication revision and
    // the moment of the snapshot stay as they are.
    RepositorySnapshot replacingOperationContext(std::optional<RepositoryOperationContext> context) const;

    // Whether this snapshot is older than `held`: a lower generation, or, with an equal or higher
    // generation, a lower publication revision when both carry one. Generations and revisions are
    // counters of one session, so a holder that switches to another session must start over rather than
    // compare across sessions.
    bool isOlderThan(const RepositorySnapshot& held) const noexcept;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositorySnapshot&, const RepositorySnapshot&) = default;
};

extern template struct JSONForm<RepositorySnapshot>;

} // namespace vandrel
