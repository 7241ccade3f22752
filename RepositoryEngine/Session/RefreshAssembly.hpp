#pragma once

// The refresh pipeline's logic, as functions of explicit inputs: reading the components, deciding the
// follow-up pass, merging what was read into a working copy of the snapshot, the fall back to All
// History when a scope's reference vanished, and what is published at the end. The session supplies
// its state and does the waiting and the currency checks between these steps.

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {

class GitCommandExecuting;
struct GitBackendDescriptor;
struct RepositoryEvent;

using RefreshComponents = std::unordered_set<RepositoryRefreshComponent>;

// What reading one component gave: its response, or the sentence the user is shown for it.
struct RefreshPart {
    struct Success {
        RepositoryRefreshComponent component;
        // Always of the case the component's read calls for.
        GitResponse response;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Failure {
        RepositoryRefreshComponent component;
        std::string message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    using Value = std::variant<Success, Failure>;
    Value value;

    static RefreshPart success(RepositoryRefreshComponent component, GitResponse response) {
        return {Success{component, std::move(response)}};
    }
    static RefreshPart failure(RepositoryRefreshComponent component, std::string message) {
        return {Failure{component, std::move(message)}};
    }

    RepositoryRefreshComponent component() const;

    friend bool operator==(const RefreshPart&, const RefreshPart&) = default;
};

inline constexpr std::string_view unexpectedConfigurationRefreshMessage = "Unexpected configuration refresh.";
inline constexpr std::string_view incompleteOperationMetadataMessage =
    "Git returned incomplete active-operation metadata. Refresh before continuing.";
inline constexpr std::string_view unexpectedHistoryFallbackMessage =
    "Git returned an unexpected History response.";

// "Git returned an unexpected local <component> response." for a read answered with the wrong case.
std::string unexpectedLocalResponseMessage(RepositoryRefreshComponent component);

// The text a failed read leaves for the user: the error's description without credentials.
std::string redactedDescription(std::exception_ptr error);

// One look at the index shared by the LFS and submodule reads of a refresh pass: whether any tracked
// path carries the LFS filter or is a top-level .gitmodules. Most repositories have neither, and then
// one Git answers for both reads; where it finds something, each read looks for its own kind. Safe to
// share between the reads' threads.
class IndexGlance {
public:
    bool mayHoldLFSFilesOrSubmodules(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                     const GitBackendDescriptor& backend, std::stop_token stop);

private:
    std::mutex mutex_;
    std::optional<bool> answer_;
};

// Whether the work tree holds a .gitmodules file, with which the submodule read runs Git's submodule
// status, the slowest of a refresh's reads, rather than only a glance at the index.
bool hasWorktreeGitmodules(const FileURL& repositoryURL);

// How a refresh reads the references: whole, or the listing alone, whose details a later read brings
// (see GitRequest::References).
enum class ReferenceRead { whole, listing };

// Reads one component. Never throws: every error becomes a failure part. `lfs` runs no Git when the
// backend lacks the capability; `configuration` is never read. `glance`, when given, is consulted by
// the LFS and submodule reads before their own look at the index.
RefreshPart readRefreshPart(GitCommandExecuting& executor, const FileURL& repositoryURL,
                            const GitBackendDescriptor& backend, RepositoryRefreshComponent component,
                            const HistoryScope& historyScope, std::int64_t historyLimit, std::stop_token stop,
                            IndexGlance* glance = nullptr,
                            ReferenceRead referenceRead = ReferenceRead::whole);

// Reads every component but `configuration` at the same time, each on its own task of the shared worker
// pool, and returns their parts in the order the reads finished (search by component). Never throws;
// a stop is forwarded to every read, and the call still returns one part per component read.
std::vector<RefreshPart> readRefreshParts(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                          const GitBackendDescriptor& backend,
                                          const RefreshComponents& components,
                                          const HistoryScope& historyScope, std::int64_t historyLimit,
                                          std::stop_token stop,
                                          ReferenceRead referenceRead = ReferenceRead::whole);

// A refresh never loads fewer commits than the window shows already.
inline constexpr std::int64_t minimumRefreshHistoryLimit = 200;
std::int64_t refreshHistoryLimit(const RepositorySnapshot& current);

// A library-sync session keeps only what the library shows: status, references, remotes and operation.
RefreshComponents librarySyncComponents(const RefreshComponents& components);
// The components a refresh works on for a session of the given kind.
RefreshComponents refreshComponentsFor(const RefreshComponents& requested, bool isLibrarySyncSession);
// What is read through Git: configuration only ever invalidates caches.
RefreshComponents refreshReadSet(const RefreshComponents& refreshComponents);

// Whether HEAD names another branch or commit, or entered or left detached state.
bool headIdentityChanged(const BranchState& previous, const BranchState& current);

struct RefreshFollowUp {
    // When set, every path, the index and HEAD count as changed.
    bool headIdentityChanged = false;
    // What the second pass reads; never a component read already.
    RefreshComponents components;
};

// Compares the first pass with the snapshot the session holds: a moved HEAD re-reads references,
// history and operation; an unchanged HEAD with a changed reference list re-reads history, and the
// status too when the tip of the branch's upstream moved and the first pass did not read it.
RefreshFollowUp decideRefreshFollowUp(const std::vector<RefreshPart>& firstPass,
                                      const RepositorySnapshot& current, const RefreshComponents& readSet,
                                      bool isLibrarySyncSession);

// The snapshot being assembled, with what succeeded and failed so far.
struct RefreshWorkingCopy {
    // `hasLoadedStatus` is always present here.
    RepositorySnapshot snapshot;
    RefreshComponents successfulComponents;
    std::vector<RepositoryRefreshFailure> failures;
    bool referencesMerged = false;
};

// Merges the parts, in list order, into a copy of `current`. `historyScopeIsCurrent` says whether the
// session still shows the scope the history was read for (same scope, same scope generation); when it
// does not, history results and failures are dropped without trace.
RefreshWorkingCopy mergeRefreshParts(const RepositorySnapshot& current, const std::vector<RefreshPart>& parts,
                                     const HistoryScope& capturedScope, bool historyScopeIsCurrent);

// Merges a part read after the others into `workingCopy`, as it would have been merged among them.
void mergeLateRefreshPart(RefreshWorkingCopy& workingCopy, const RefreshPart& part);

// Whether the captured reference scope names a reference that the merged references no longer hold.
bool needsHistoryFallback(const RefreshWorkingCopy& workingCopy, const HistoryScope& capturedScope,
                          bool historyScopeGenerationUnchanged);

// The All History read of the fallback: its commits, or the failure text for the user.
struct HistoryFallbackResult {
    std::variant<std::vector<CommitSummary>, std::string> value;
};

// Runs the fallback read; never throws. A response of another case counts as a failure with the fixed
// sentence.
HistoryFallbackResult readHistoryFallback(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                          const GitBackendDescriptor& backend, std::int64_t historyLimit,
                                          std::stop_token stop);

// Applies the fallback's result to the working copy. Returns true when the session must move to All
// History (and advance its scope generation). Either way every earlier history failure goes.
bool applyHistoryFallback(RefreshWorkingCopy& workingCopy, HistoryFallbackResult result);

// Whether a read that found no operation clears the merge the session thought was in progress. A failed
// or absent operation read clears nothing.
bool operationReadClearsMergeActivity(const RefreshWorkingCopy& workingCopy);

// The context as published: started by this program when the session knows the target reference,
// external otherwise; a target reference already in the context is kept when the session knows none.
RepositoryOperationContext
stampOperationContext(const RepositoryOperationContext& context,
                      const std::optional<GitReferenceName>& vandrelTargetReference);

// Orders failures by the raw value of their component, stably.
void sortRefreshFailures(std::vector<RepositoryRefreshFailure>& failures);

// Sets the time of each successful component to `refreshedAt`, keeping the others.
void recordSuccessfulReads(std::map<RepositoryRefreshComponent, Date>& lastSuccessfulRead,
                           const RefreshComponents& successfulComponents, Date refreshedAt);

// What a refresh finally did: its components, paths and flags, after any follow-up widened them.
struct EffectiveRefreshImpact {
    RefreshComponents components;
    std::optional<std::unordered_set<RepositoryPath>> worktreePaths;
    bool indexChanged = false;
    bool headChanged = false;

    RepositoryRefreshImpact impact() const;
};

struct RefreshPublication {
    FileURL repositoryURL;
    std::uint64_t generation = 0;
    std::uint64_t publicationRevision = 0;
    Date refreshedAt;
    EffectiveRefreshImpact effectiveImpact;
    std::unordered_set<RepositoryRefreshReason> reasons;
    // The session's whole map, after this refresh's successes were recorded.
    std::map<RepositoryRefreshComponent, Date> lastSuccessfulRead;
};

// The snapshot to publish. The working copy's failures must be sorted already.
RepositorySnapshot buildRefreshedSnapshot(const RefreshWorkingCopy& workingCopy,
                                          RefreshPublication publication);

// The events that follow the snapshot event. An automatic refresh announces every failure; a refresh
// the user asked for announces a history failure with its scope, then only the first other failure.
std::vector<RepositoryEvent> refreshFailureEvents(const std::vector<RepositoryRefreshFailure>& sortedFailures,
                                                  bool automatic, const HistoryScope& capturedScope,
                                                  std::uint64_t publicationRevision);

} // namespace vandrel
