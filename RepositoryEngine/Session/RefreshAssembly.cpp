/*
 * Reads the components of a repository that a refresh asks for, in parallel on the shared worker
 * pool, and folds the answers into a new snapshot. A component's read ends as a success or a
 * failure part, so one failed read leaves the other answers usable and the old value of its own
 * component standing. The first pass's parts decide which further components have to be read, and
 * the merged working copy then takes late parts and a history fallback before it is built into the
 * snapshot to publish. State passes through arguments and results; only an index glance is shared
 * between running reads, under its own mutex.
 */
#include "RepositoryEngine/Session/RefreshAssembly.hpp"

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vandrel {

namespace {

// Said when something that is no std::exception was thrown and there is no description to pass on.
constexpr std::string_view unknownReadFailureMessage = "Git could not read this part of the repository.";

// Maps a component to the one Git request that reads it. `historyScope` and `historyLimit` matter
// to history alone, and `referenceRead` to references alone.
GitRequest refreshRequest(RepositoryRefreshComponent component, const HistoryScope& historyScope,
                          std::int64_t historyLimit, ReferenceRead referenceRead) {
    using enum RepositoryRefreshComponent;
    switch (component) {
    case status:
        return GitRequest::status(false);
    case references:
        // Both ways of reading references have to be answered with the same response case, since
        // expectedResponseCase knows one case for this component.
        return referenceRead == ReferenceRead::listing ? GitRequest::referenceListing()
                                                       : GitRequest::references();
    case history:
        return GitRequest::history(HistoryRequest::make(historyScope, historyLimit, 0));
    case stashes:
        return GitRequest::stashes();
    case remotes:
        return GitRequest::remotes();
    case lfs:
        return GitRequest::lfsFiles();
    case submodules:
        return GitRequest::submodules();
    case operation:
        return GitRequest::operationContext();
    case configuration:
        break;
    }
    // readRefreshPart turns configuration away before it gets here, so this throw marks a caller
    // that broke that rule. With no default label in the switch, a compiler can warn about a
    // component added later without a request.
    throw std::logic_error("Configuration is never read by a refresh.");
}

// Has to be kept in step with refreshRequest: a component whose request yields another case than
// the one named here would be reported as a failure on each read, even though Git answered.
GitResponse::Case expectedResponseCase(RepositoryRefreshComponent component) {
    using enum RepositoryRefreshComponent;
    switch (component) {
    case status:
        return GitResponse::Case::status;
    case references:
        return GitResponse::Case::references;
    case history:
        return GitResponse::Case::history;
    case stashes:
        return GitResponse::Case::stashes;
    case remotes:
        return GitResponse::Case::remotes;
    case lfs:
        return GitResponse::Case::lfsFiles;
    case submodules:
        return GitResponse::Case::submodules;
    case operation:
        return GitResponse::Case::operationContext;
    case configuration:
        break;
    }
    throw std::logic_error("Configuration is never read by a refresh.");
}

// Removes every history failure, not just the first, because the first pass and a late part can
// both have left one.
void removeHistoryFailures(std::vector<RepositoryRefreshFailure>& failures) {
    std::erase_if(failures, [](const RepositoryRefreshFailure& failure) {
        return failure.component == RepositoryRefreshComponent::history;
    });
}

} // namespace

// Works for success and failure alike because both alternatives carry a `component` field; a
// further alternative would need one too.
RepositoryRefreshComponent RefreshPart::component() const {
    return std::visit([](const auto& part) { return part.component; }, value);
}

// With the component's raw name put in, the message tells which read got an answer of the wrong
// kind; it is not passed through the redactor, as it holds nothing taken from Git's output.
std::string unexpectedLocalResponseMessage(RepositoryRefreshComponent component) {
    std::string message = "Git returned an unexpected local ";
    message += rawValue(component);
    message += " response.";
    return message;
}

// Rethrows the error to get at its type, so it needs a non-null pointer, such as the one
// std::current_exception() gives inside a handler. An exception's text can quote what Git or a
// command line contained, which is why it goes through the redactor before it reaches a failure
// that is shown or recorded.
std::string redactedDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& exception) {
        return SensitiveDataRedactor::redact(exception.what());
    } catch (...) {
        return std::string(unknownReadFailureMessage);
    }
}

namespace {

// Remotes as a snapshot carries them: only the addresses' display forms, so that nothing that shows,
// saves or logs a snapshot holds a password written into an address.
std::vector<GitRemote> displayedRemotes(std::vector<GitRemote> remotes) {
    for (GitRemote& remote : remotes) {
        // The loop runs over pointers so that the addresses are rewritten in place in both lists;
        // running over the vectors themselves in an initializer list would change copies.
        for (std::vector<std::string>* addresses : {&remote.fetchURLs, &remote.pushURLs}) {
            for (std::string& address : *addresses) {
                address = RemoteAddressDisplay::displayText(address);
            }
        }
    }
    return remotes;
}

// `top` anchors the match at the root of the work tree whatever folder Git runs in, and `attr`
// selects by the filter attribute rather than by name, so files of any extension count.
constexpr std::string_view lfsPathspec = ":(top,attr:filter=lfs)";
// `literal` switches off wildcards, and `top` limits the match to the file at the root, where Git
// looks for it; a .gitmodules in a subfolder does not count.
constexpr std::string_view gitmodulesPathspec = ":(top,literal).gitmodules";

// Asks Git whether at least one tracked path matches any of `pathspecs`. Several pathspecs are
// joined by "or", so false rules out all of them while true does not say which one matched. An
// exception from the executor passes through to the caller.
bool anyTrackedPath(GitCommandExecuting& executor, const FileURL& repositoryURL,
                    const GitBackendDescriptor& backend, std::vector<std::string> pathspecs,
                    std::stop_token stop) {
    const GitResponse response =
        executor.execute(GitRequest::anyTrackedPath(std::move(pathspecs)), repositoryURL, backend, stop);
    const auto* answer = std::get_if<GitResponse::Boolean>(&response.value());
    // An answer of another kind is no proof of absence: the full read runs and reports it.
    return answer == nullptr || answer->value;
}

// Whether the full read of a component can find anything. Listing LFS files reads every small blob
// of HEAD's tree and the submodule status runs Git's submodule script, each costing far more than a
// glance at the index on a large repository: without a path carrying the LFS filter there are no LFS
// files, and without a .gitmodules file Git knows no submodule.
bool mayHoldEntries(GitCommandExecuting& executor, const FileURL& repositoryURL,
                    const GitBackendDescriptor& backend, RepositoryRefreshComponent component,
                    std::stop_token stop, IndexGlance* glance) {
    using enum RepositoryRefreshComponent;
    // The other components have no cheap test that could spare them, so their full read runs
    // without a question to the index first.
    if (component != lfs && component != submodules) {
        return true;
    }
    const bool worktreeGitmodules = hasWorktreeGitmodules(repositoryURL);
    if (component == submodules && worktreeGitmodules) {
        return true;
    }
    // With a .gitmodules file in the work tree the submodule read asks nothing of the index, so a
    // shared look would only add one for the LFS read.
    if (glance != nullptr && !worktreeGitmodules &&
        !glance->mayHoldLFSFilesOrSubmodules(executor, repositoryURL, backend, stop)) {
        // A false answer to the joint question settles both components at once: when neither LFS
        // files nor a .gitmodules file are tracked, the two reads together cost one query instead
        // of two.
        return false;
    }
    // Reached without a glance, with a .gitmodules file in the work tree, or after a glance that
    // said yes. A yes may be due to the other component: in a repository with LFS files and no
    // submodules, the submodule read still has to ask for .gitmodules alone to learn that it can
    // be skipped.
    return anyTrackedPath(executor, repositoryURL, backend,
                          {std::string(component == lfs ? lfsPathspec : gitmodulesPathspec)}, stop);
}

} // namespace

// Looks at the entry itself without following a link, so a .gitmodules that is a dangling symbolic
// link still counts as present. An entry that cannot be examined counts as absent, without an
// exception; the submodule check then goes on to ask the index.
bool hasWorktreeGitmodules(const FileURL& repositoryURL) {
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(repositoryURL.path()) / ".gitmodules", error));
}

// Gives the LFS read and the submodule read one shared answer about the index. The lock is held
// while Git runs, so the later caller blocks for as long as that query takes, and the query ends
// by the stop token of the caller that started it.
bool IndexGlance::mayHoldLFSFilesOrSubmodules(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                              const GitBackendDescriptor& backend, std::stop_token stop) {
    // The second read waits for the first one's answer instead of asking Git again; a look that failed
    // is tried again by the next read.
    const std::lock_guard lock(mutex_);
    // If anyTrackedPath throws, the assignment does not happen and `answer_` stays empty; that is
    // what lets the next caller ask again instead of taking over an error.
    if (!answer_) {
        answer_ = anyTrackedPath(executor, repositoryURL, backend,
                                 {std::string(lfsPathspec), std::string(gitmodulesPathspec)}, stop);
    }
    return *answer_;
}

// Reads one component and reports errors of the read as a failure part instead of throwing, so
// that a pool job running it can still hand in its result. `glance` may be null, in which case the
// component asks its own question of the index.
RefreshPart readRefreshPart(GitCommandExecuting& executor, const FileURL& repositoryURL,
                            const GitBackendDescriptor& backend, RepositoryRefreshComponent component,
                            const HistoryScope& historyScope, std::int64_t historyLimit, std::stop_token stop,
                            IndexGlance* glance, ReferenceRead referenceRead) {
    using enum RepositoryRefreshComponent;
    if (component == configuration) {
        return RefreshPart::failure(configuration, std::string(unexpectedConfigurationRefreshMessage));
    }
    // Without LFS support in the backend the list is empty by definition. Returning a success
    // rather than a failure clears an older list from the snapshot and shows the user no error.
    if (component == lfs && !backend.capabilities.contains(GitCapability::lfs)) {
        return RefreshPart::success(lfs, GitResponse::lfsFiles({}));
    }
    try {
        // Inside the try block because this check runs Git too: a failed look at the index becomes
        // this component's failure. Only LFS and submodules can get false here, so the choice
        // between two empty answers below covers all cases.
        if (!mayHoldEntries(executor, repositoryURL, backend, component, stop, glance)) {
            return RefreshPart::success(component, component == lfs ? GitResponse::lfsFiles({})
                                                                    : GitResponse::submodules({}));
        }
        GitResponse response =
            executor.execute(refreshRequest(component, historyScope, historyLimit, referenceRead),
                             repositoryURL, backend, stop);
        // The case is checked here because mergeRefreshParts stores an answer by its own type and
        // counts it under the part's component; a mismatch let through would overwrite one
        // component and mark another as read.
        if (response.responseCase() == expectedResponseCase(component)) {
            return RefreshPart::success(component, std::move(response));
        }
        return RefreshPart::failure(component, component == operation
                                                   ? std::string(incompleteOperationMetadataMessage)
                                                   : unexpectedLocalResponseMessage(component));
    } catch (...) {
        return RefreshPart::failure(component, redactedDescription(std::current_exception()));
    }
}

// Starts one job per component, waits for all of them and returns one part for each component
// except configuration, which is left out without a failure. The call blocks until the last job
// has ended, and the order of the result is not that of `components`.
std::vector<RefreshPart> readRefreshParts(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                          const GitBackendDescriptor& backend,
                                          const RefreshComponents& components,
                                          const HistoryScope& historyScope, std::int64_t historyLimit,
                                          std::stop_token stop, ReferenceRead referenceRead) {
    // Each read appends its part as it ends, so the list is in completion order.
    struct Collected {
        std::mutex mutex;
        std::vector<RefreshPart> parts;
    };
    // Held by shared pointer and captured by value, so the list and its mutex live as long as any
    // job that may still append to them.
    auto collected = std::make_shared<Collected>();
    struct Read {
        RepositoryRefreshComponent component;
        Task<void> task;
    };
    std::vector<Read> reads;
    // Kept apart from `collected` so that this thread can add to it without the mutex while jobs
    // are already running.
    std::vector<RefreshPart> unstarted;
    // Only where both reads would look at the index: without the capability LFS asks nothing of Git.
    std::shared_ptr<IndexGlance> glance;
    if (components.contains(RepositoryRefreshComponent::lfs) &&
        components.contains(RepositoryRefreshComponent::submodules) &&
        backend.capabilities.contains(GitCapability::lfs)) {
        glance = std::make_shared<IndexGlance>();
    }
    for (const RepositoryRefreshComponent component : components) {
        if (component == RepositoryRefreshComponent::configuration) {
            continue;
        }
        try {
            // The job borrows the caller's arguments: every task is waited for below before they go.
            reads.push_back(Read{.component = component,
                                 .task = startTask(
                                     WorkerPool::shared(),
                                     [&, component, collected, glance](std::stop_token token) {
                                         // The read runs before the lock is taken, so the jobs
                                         // hold the mutex just for the append and do not wait on
                                         // each other's Git commands.
                                         RefreshPart part = readRefreshPart(
                                             executor, repositoryURL, backend, component, historyScope,
                                             historyLimit, token, glance.get(), referenceRead);
                                         const std::lock_guard lock(collected->mutex);
                                         collected->parts.push_back(std::move(part));
                                     },
                                     stop)});
        } catch (...) {
            // A job that cannot be started costs its own component alone: it is reported as failed
            // and the loop goes on to start the rest.
            unstarted.push_back(
                RefreshPart::failure(component, redactedDescription(std::current_exception())));
        }
    }
    std::vector<RefreshPart> stopped;
    for (Read& read : reads) {
        // Waits for each task in turn, and the catch below keeps the loop going when one has
        // failed. Leaving early would return while other jobs still use references to this
        // function's arguments.
        read.task.wait();
        try {
            read.task.get();
        } catch (...) {
            // A task stopped before its job began ends without a part of its own.
            stopped.push_back(
                RefreshPart::failure(read.component, redactedDescription(std::current_exception())));
        }
    }
    // Taken without the mutex, which holds only because every task has ended by now; moving this
    // above the loop would race with the jobs.
    std::vector<RefreshPart> parts = std::move(collected->parts);
    std::move(stopped.begin(), stopped.end(), std::back_inserter(parts));
    std::move(unstarted.begin(), unstarted.end(), std::back_inserter(parts));
    return parts;
}

// Asks for at least as many commits as the snapshot already shows, so that a refresh does not
// shorten a history the user has extended. With a minimum of 200, say, a snapshot of 50 commits
// gives 200 and one of 750 gives 750.
std::int64_t refreshHistoryLimit(const RepositorySnapshot& current) {
    return std::max(minimumRefreshHistoryLimit, static_cast<std::int64_t>(current.history.size()));
}

// Keeps the four components a library sync session reads and drops the rest. It filters, never
// adds: a request for history alone gives an empty set.
RefreshComponents librarySyncComponents(const RefreshComponents& components) {
    using enum RepositoryRefreshComponent;
    RefreshComponents kept;
    for (const RepositoryRefreshComponent component : components) {
        if (component == status || component == references || component == remotes ||
            component == operation) {
            kept.insert(component);
        }
    }
    return kept;
}

RefreshComponents refreshComponentsFor(const RefreshComponents& requested, bool isLibrarySyncSession) {
    return isLibrarySyncSession ? librarySyncComponents(requested) : requested;
}

// Configuration can be part of what a refresh covers but has no read of its own, so it is taken
// out before the set is handed to the reads.
RefreshComponents refreshReadSet(const RefreshComponents& refreshComponents) {
    RefreshComponents readSet = refreshComponents;
    readSet.erase(RepositoryRefreshComponent::configuration);
    return readSet;
}

// True after a commit on the same branch (the object ID differs), after a switch to another branch
// at the same commit (the name differs), and when HEAD becomes detached or attached.
bool headIdentityChanged(const BranchState& previous, const BranchState& current) {
    return previous.headName != current.headName || previous.objectID != current.objectID ||
           previous.isDetached() != current.isDetached();
}

namespace {

// The branches named as the checked-out branch's upstream, with their tips: what the status's counts
// against the upstream compare HEAD with.
std::map<std::string_view, GitObjectID> upstreamTips(const std::vector<GitReference>& references,
                                                     const std::optional<std::string>& upstreamName) {
    std::map<std::string_view, GitObjectID> tips;
    if (!upstreamName) {
        return tips;
    }
    for (const GitReference& reference : references) {
        if ((reference.kind == GitReferenceKind::localBranch ||
             reference.kind == GitReferenceKind::remoteBranch) &&
            reference.shortName == *upstreamName) {
            // The keys are views into `references`, so the map must not outlive that vector. A
            // local and a remote branch can share a short name; keyed by full name, both are kept
            // and a move of either one shows in a comparison.
            tips.emplace(reference.fullName, reference.objectID);
        }
    }
    return tips;
}

} // namespace

// Compares what the first pass read with the snapshot from before it, and names the components
// that are out of date as a result. For example, if the first pass read only the status and HEAD
// has moved, the result is references, history and operation; had it read references as well,
// history and operation would be left.
RefreshFollowUp decideRefreshFollowUp(const std::vector<RefreshPart>& firstPass,
                                      const RepositorySnapshot& current, const RefreshComponents& readSet,
                                      bool isLibrarySyncSession) {
    const RepositoryStatus* readStatus = nullptr;
    const std::vector<GitReference>* readReferences = nullptr;
    for (const RefreshPart& part : firstPass) {
        const auto* success = std::get_if<RefreshPart::Success>(&part.value);
        if (!success) {
            // Failed parts prove no change, so they cause no follow-up read.
            continue;
        }
        if (const auto* status = std::get_if<GitResponse::Status>(&success->response.value());
            status && !readStatus) {
            readStatus = &status->status;
        } else if (const auto* references = std::get_if<GitResponse::References>(&success->response.value());
                   references && !readReferences) {
            readReferences = &references->references;
        }
    }

    using enum RepositoryRefreshComponent;
    RefreshFollowUp followUp;
    // Without a status in the first pass nothing is known about HEAD, and it counts as unchanged.
    followUp.headIdentityChanged =
        readStatus && headIdentityChanged(current.status.branch, readStatus->branch);
    if (followUp.headIdentityChanged) {
        // Status is not in this set because this branch is reached only when the first pass has
        // just read it.
        followUp.components = {references, history, operation};
    } else if (readReferences && *readReferences != current.references) {
        // References that changed under an unmoved HEAD, after a fetch for instance, can alter
        // which commits and labels the history shows, but they call for no new read of the
        // operation.
        followUp.components = {history};
        // A status left out of the first pass counts against an upstream that may have moved.
        const std::optional<std::string>& upstream = current.status.branch.upstreamName;
        if (upstreamTips(*readReferences, upstream) != upstreamTips(current.references, upstream)) {
            // Ahead and behind counts belong to the status. If the upstream's tip moved from one
            // commit to another, the old counts are wrong even though HEAD stayed; a changed tag
            // or unrelated branch leaves the two maps equal and spares this read.
            followUp.components.insert(status);
        }
    }
    if (isLibrarySyncSession) {
        followUp.components = librarySyncComponents(followUp.components);
    }
    for (const RepositoryRefreshComponent component : readSet) {
        // What the first pass already tried is not read again, whether it succeeded or failed, so
        // a follow-up cannot repeat a failing read.
        followUp.components.erase(component);
    }
    return followUp;
}

// Starts from a copy of `current` and replaces only what a successful part brings, so components
// that were not read or that failed keep their previous values. `capturedScope` is the scope the
// history was read for, and `historyScopeIsCurrent` tells whether that is still the one wanted. If
// two parts carry the same kind of answer, the later one stands.
RefreshWorkingCopy mergeRefreshParts(const RepositorySnapshot& current, const std::vector<RefreshPart>& parts,
                                     const HistoryScope& capturedScope, bool historyScopeIsCurrent) {
    RefreshWorkingCopy copy{.snapshot = current, .successfulComponents = {}, .failures = {}};
    copy.snapshot.hasLoadedStatus = current.isStatusLoaded();
    RepositorySnapshot& snapshot = copy.snapshot;
    for (const RefreshPart& part : parts) {
        if (const auto* failure = std::get_if<RefreshPart::Failure>(&part.value)) {
            // A history failure of a scope the user has left is nobody's concern any more.
            if (failure->component != RepositoryRefreshComponent::history || historyScopeIsCurrent) {
                copy.failures.push_back({.component = failure->component, .message = failure->message});
            }
            continue;
        }
        const auto& success = std::get<RefreshPart::Success>(part.value);
        bool counted = true;
        std::visit(
            [&](const auto& response) {
                using Response = std::decay_t<decltype(response)>;
                if constexpr (std::is_same_v<Response, GitResponse::Status>) {
                    snapshot.status = response.status;
                    snapshot.hasLoadedStatus = true;
                } else if constexpr (std::is_same_v<Response, GitResponse::References>) {
                    snapshot.references = response.references;
                    // Recorded apart from the component set because needsHistoryFallback may judge
                    // a branch as gone only by a list that was really read in this refresh.
                    copy.referencesMerged = true;
                } else if constexpr (std::is_same_v<Response, GitResponse::Stashes>) {
                    snapshot.stashes = response.stashes;
                } else if constexpr (std::is_same_v<Response, GitResponse::Remotes>) {
                    snapshot.remotes = displayedRemotes(response.remotes);
                } else if constexpr (std::is_same_v<Response, GitResponse::LFSFiles>) {
                    snapshot.lfsFiles = response.files;
                } else if constexpr (std::is_same_v<Response, GitResponse::Submodules>) {
                    snapshot.submodules = response.submodules;
                } else if constexpr (std::is_same_v<Response, GitResponse::History>) {
                    if (historyScopeIsCurrent) {
                        // Scope and commits are replaced together, so the snapshot never names one
                        // scope while listing the commits of another.
                        snapshot.historyScope = capturedScope;
                        snapshot.history = response.commits;
                    } else {
                        // An answer for a scope that has been left is dropped without being
                        // counted, so history is not recorded as freshly read when the snapshot
                        // still holds the older commits.
                        counted = false;
                    }
                } else if constexpr (std::is_same_v<Response, GitResponse::OperationContext>) {
                    snapshot.operationContext = response.context;
                }
            },
            success.response.value());
        if (counted) {
            copy.successfulComponents.insert(success.component);
        }
    }
    return copy;
}

// Merges a part read after the first merge, using the working copy's snapshot as the base so that
// earlier results are kept. The scope passed is the one the snapshot already has, so a late
// history part replaces the commits and leaves the scope alone.
void mergeLateRefreshPart(RefreshWorkingCopy& workingCopy, const RefreshPart& part) {
    RefreshWorkingCopy late =
        mergeRefreshParts(workingCopy.snapshot, {part}, workingCopy.snapshot.historyScope, true);
    workingCopy.snapshot = std::move(late.snapshot);
    // The inner merge begins with empty successes and failures, so its results are added to those
    // already collected; assigning them would lose the first pass's.
    workingCopy.successfulComponents.insert(late.successfulComponents.begin(),
                                            late.successfulComponents.end());
    workingCopy.failures.insert(workingCopy.failures.end(), late.failures.begin(), late.failures.end());
    workingCopy.referencesMerged = workingCopy.referencesMerged || late.referencesMerged;
}

// True when the history shown is that of a single reference which the newly read list no longer
// has, such as a branch deleted in a terminal. It needs three things besides: the references were
// read in this refresh, the scope has not been changed in the meantime, and the scope is a
// reference at all.
bool needsHistoryFallback(const RefreshWorkingCopy& workingCopy, const HistoryScope& capturedScope,
                          bool historyScopeGenerationUnchanged) {
    const auto* reference = std::get_if<HistoryScope::Reference>(&capturedScope.value);
    if (!workingCopy.referencesMerged || !historyScopeGenerationUnchanged || !reference) {
        return false;
    }
    return std::none_of(
        workingCopy.snapshot.references.begin(), workingCopy.snapshot.references.end(),
        [&](const GitReference& merged) { return merged.fullName == reference->name.text(); });
}

// Reads the history of all references in place of a scope that has vanished. It returns either the
// commits or a redacted message and lets no error of the read escape.
HistoryFallbackResult readHistoryFallback(GitCommandExecuting& executor, const FileURL& repositoryURL,
                                          const GitBackendDescriptor& backend, std::int64_t historyLimit,
                                          std::stop_token stop) {
    const GitRequest request =
        GitRequest::history(HistoryRequest::make(HistoryScope::allHistory(), historyLimit, 0));
    try {
        const GitResponse response = executor.execute(request, repositoryURL, backend, stop);
        if (const auto* history = std::get_if<GitResponse::History>(&response.value())) {
            return {history->commits};
        }
        // Thrown only to land in the handler below, so that an answer of the wrong kind takes the
        // same path to a redacted message as a failed command.
        throw GitCommandFailure(request, std::nullopt, std::string(unexpectedHistoryFallbackMessage));
    } catch (...) {
        return {redactedDescription(std::current_exception())};
    }
}

// Puts the fallback's outcome in place of the first history read's. Returns true when the snapshot
// now shows all history; on false its scope and commits are as they were.
bool applyHistoryFallback(RefreshWorkingCopy& workingCopy, HistoryFallbackResult result) {
    // Done before either outcome is recorded: the earlier failure concerned the vanished
    // reference, and keeping it would report an error beside a good history, or two errors for one
    // component.
    removeHistoryFailures(workingCopy.failures);
    if (auto* commits = std::get_if<std::vector<CommitSummary>>(&result.value)) {
        workingCopy.snapshot.historyScope = HistoryScope::allHistory();
        workingCopy.snapshot.history = std::move(*commits);
        workingCopy.successfulComponents.insert(RepositoryRefreshComponent::history);
        return true;
    }
    // The first pass may have counted history as read; without this the same component would be
    // listed as both successful and failed.
    workingCopy.successfulComponents.erase(RepositoryRefreshComponent::history);
    workingCopy.failures.push_back({.component = RepositoryRefreshComponent::history,
                                    .message = std::move(std::get<std::string>(result.value))});
    return false;
}

// A missing context alone is not enough, since it also results from an operation read that failed
// or never ran. Only a read that succeeded and found none shows that no operation is in progress.
bool operationReadClearsMergeActivity(const RefreshWorkingCopy& workingCopy) {
    return !workingCopy.snapshot.operationContext &&
           workingCopy.successfulComponents.contains(RepositoryRefreshComponent::operation);
}

RepositoryOperationContext
stampOperationContext(const RepositoryOperationContext& context,
                      const std::optional<GitReferenceName>& vandrelTargetReference) {
    // The origin follows from the target reference alone: with one given the operation counts as
    // Vandrel's own, without one as started elsewhere.
    return context.updated(std::nullopt,
                           vandrelTargetReference ? RepositoryOperationOrigin::vandrel
                                                  : RepositoryOperationOrigin::external,
                           vandrelTargetReference);
}

// Parts arrive in the order their reads ended, which varies from run to run; sorting by raw name
// gives the same failures the same order each time. The stable sort leaves several failures of one
// component in the order they came.
void sortRefreshFailures(std::vector<RepositoryRefreshFailure>& failures) {
    std::stable_sort(failures.begin(), failures.end(),
                     [](const RepositoryRefreshFailure& first, const RepositoryRefreshFailure& second) {
                         return rawValue(first.component) < rawValue(second.component);
                     });
}

// Updates the time of the components just read and leaves the others' entries alone, so a
// component that failed keeps the time of its last good read.
void recordSuccessfulReads(std::map<RepositoryRefreshComponent, Date>& lastSuccessfulRead,
                           const RefreshComponents& successfulComponents, Date refreshedAt) {
    for (const RepositoryRefreshComponent component : successfulComponents) {
        lastSuccessfulRead.insert_or_assign(component, refreshedAt);
    }
}

RepositoryRefreshImpact EffectiveRefreshImpact::impact() const {
    return RepositoryRefreshImpact{.components = components,
                                   .worktreePaths = worktreePaths,
                                   .indexChanged = indexChanged,
                                   .headChanged = headChanged};
}

// Takes the merged content from `workingCopy`, which stays unchanged, and the identity, revision,
// time and metadata from `publication`. The failures are copied in the order they have, so they
// need to be sorted before this call.
RepositorySnapshot buildRefreshedSnapshot(const RefreshWorkingCopy& workingCopy,
                                          RefreshPublication publication) {
    RepositorySnapshot snapshot = workingCopy.snapshot;
    snapshot.repositoryURL = std::move(publication.repositoryURL);
    snapshot.generation = publication.generation;
    snapshot.publicationRevision = publication.publicationRevision;
    snapshot.refreshedAt = publication.refreshedAt;
    snapshot.refreshMetadata = RepositoryRefreshMetadata{
        .impact = publication.effectiveImpact.impact(),
        .reasons = std::move(publication.reasons),
        .successfulComponents = workingCopy.successfulComponents,
        .failures = workingCopy.failures,
        .lastSuccessfulRead = std::move(publication.lastSuccessfulRead),
    };
    return snapshot;
}

// Turns failures into events, and the amount depends on who asked. An automatic refresh reports
// each failure; a requested one gives at most two events, one for history and one for the first
// other component. With history, lfs and remotes failed in that order, the latter yields a history
// event and lfs's message, and remotes stays in the snapshot's metadata alone.
std::vector<RepositoryEvent> refreshFailureEvents(const std::vector<RepositoryRefreshFailure>& sortedFailures,
                                                  bool automatic, const HistoryScope& capturedScope,
                                                  std::uint64_t publicationRevision) {
    std::vector<RepositoryEvent> events;
    if (automatic) {
        for (const RepositoryRefreshFailure& failure : sortedFailures) {
            events.push_back(RepositoryEvent::automaticRefreshFailed(failure));
        }
        return events;
    }
    const auto isHistory = [](const RepositoryRefreshFailure& failure) {
        return failure.component == RepositoryRefreshComponent::history;
    };
    if (const auto history = std::find_if(sortedFailures.begin(), sortedFailures.end(), isHistory);
        history != sortedFailures.end()) {
        // History has its own event because it carries the scope and the publication revision,
        // which tell the receiver which history view the message belongs to.
        events.push_back(
            RepositoryEvent::historyReadFailed(capturedScope, publicationRevision, history->message));
    }
    // The first other failure is picked by position, so `sortedFailures` has to be sorted already
    // for the same failures to give the same message each time.
    if (const auto other = std::find_if_not(sortedFailures.begin(), sortedFailures.end(), isHistory);
        other != sortedFailures.end()) {
        events.push_back(RepositoryEvent::failure(other->message));
    }
    return events;
}

} // namespace vandrel
