#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositorySnapshot::jsonFields() {
    using S = RepositorySnapshot;
    return std::tuple{jsonField("repositoryURL", &S::repositoryURL),
                      jsonField("generation", &S::generation),
                      jsonField("publicationRevision", &S::publicationRevision),
                      jsonField("status", &S::status),
                      jsonField("hasLoadedStatus", &S::hasLoadedStatus),
                      jsonField("references", &S::references),
                      jsonField("stashes", &S::stashes),
                      jsonField("remotes", &S::remotes),
                      jsonField("lfsFiles", &S::lfsFiles),
                      jsonField("submodules", &S::submodules),
                      jsonField("historyScope", &S::historyScope),
                      jsonField("history", &S::history),
                      jsonField("operationContext", &S::operationContext),
                      jsonField("refreshedAt", &S::refreshedAt),
                      jsonField("refreshMetadata", &S::refreshMetadata),
                      jsonDefaultedField("isHistoryProvisional", &S::isHistoryProvisional, false),
                      jsonDefaultedField("awaitsFirstReads", &S::awaitsFirstReads, false),
                      jsonDefaultedField("referencesAwaitDetails", &S::referencesAwaitDetails, false),
                      jsonDefaultedField("awaitsSubmodules", &S::awaitsSubmodules, false)};
}

RepositorySnapshot RepositorySnapshot::make(
    FileURL repositoryURL, std::uint64_t generation, RepositoryStatus status,
    std::vector<GitReference> references, std::vector<StashEntry> stashes, std::vector<GitRemote> remotes,
    std::vector<LFSFile> lfsFiles, std::vector<SubmoduleStatus> submodules, HistoryScope historyScope,
    CommitHistoryList history, std::optional<RepositoryOperationContext> operationContext, Date refreshedAt,
    std::optional<std::uint64_t> publicationRevision, std::optional<bool> hasLoadedStatus,
    std::optional<RepositoryRefreshMetadata> refreshMetadata) {
    return RepositorySnapshot{std::move(repositoryURL),
                              generation,
                              publicationRevision,
                              std::move(status),
                              hasLoadedStatus,
                              std::move(references),
                              std::move(stashes),
                              std::move(remotes),
                              std::move(lfsFiles),
                              std::move(submodules),
                              std::move(historyScope),
                              std::move(history),
                              std::move(operationContext),
                              refreshedAt,
                              std::move(refreshMetadata),
                              false};
}

RepositorySnapshot RepositorySnapshot::starting(FileURL repositoryURL, Date refreshedAt) {
    return make(std::move(repositoryURL), 0, RepositoryStatus{}, {}, {}, {}, {}, {},
                HistoryScope::allHistory(), {}, std::nullopt, refreshedAt);
}

RepositoryOperationState RepositorySnapshot::operationState() const {
    if (!operationContext) {
        return RepositoryOperationState{RepositoryOperationState::Idle{}};
    }
    return operationContext->state();
}

RepositorySnapshot
RepositorySnapshot::replacingOperationContext(std::optional<RepositoryOperationContext> context) const {
    RepositorySnapshot copy = *this;
    copy.operationContext = std::move(context);
    return copy;
}

bool RepositorySnapshot::isOlderThan(const RepositorySnapshot& held) const noexcept {
    if (generation < held.generation) {
        return true;
    }
    return publicationRevision && held.publicationRevision &&
           *publicationRevision < *held.publicationRevision;
}

template struct JSONForm<RepositorySnapshot>;

} // namespace vandrel
