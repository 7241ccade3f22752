// The exact state of one conflicted path: its working file and the Git state around it, pinned in a
// ConflictResolutionToken; and what the session knows of the conflicts a stash application left.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Ties the refusal to the path's index request, although no process failed: the request only gives
// the failure a command to name.
GitCommandFailure conflictRefusal(const RepositoryPath& path, std::string_view message) {
    return GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt, std::string(message));
}

// Entries a resolution can be written for: at least one, stages 1 to 3 each at most once, and only
// regular files (a link, a submodule or any other mode is never written over).
bool isSupportedEntryList(const std::vector<ConflictIndexEntry>& entries) {
    // Stages seen so far. The insert below reports false for a repeat, so entries with stages 2,
    // 3, 2 fail at the third one.
    std::set<std::int64_t> stages;
    // The empty check has to be explicit, since all_of is true for an empty list.
    return !entries.empty() &&
           std::all_of(entries.begin(), entries.end(), [&](const ConflictIndexEntry& entry) {
               return entry.stage >= 1 && entry.stage <= 3 && stages.insert(entry.stage).second &&
                      (entry.mode == "100644" || entry.mode == "100755");
           });
}

// Raw path bytes in a set, so that two readings compare equal whatever order the status lists its
// conflicts in.
std::set<std::string> conflictedPathBytes(const RepositoryStatus& status) {
    std::set<std::string> paths;
    for (const WorktreeChange& change : status.conflicts()) {
        paths.insert(change.path.bytes);
    }
    return paths;
}

} // namespace

// Takes the working file first, then four Git answers, then updates the stash observation under
// the lock before it builds the token. performConflictResolutionSave calls this three times and
// compares tokens with the one the user resolved against, so a change shows up there only if it
// reaches the token.
RepositorySession::ConflictResolutionState
RepositorySession::readConflictResolutionState(const RepositoryPath& path, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // A missing parent folder is a failure here, not a missing file.
    ConflictWorkingFile workingFile = ConflictFileAccess::snapshot(repositoryURL_, path, false);

    // Declared outside the block because the get_if pointers taken further down point into these
    // answers and are used until the return.
    std::optional<GitResponse> statusAnswer;
    std::optional<GitResponse> operationAnswer;
    std::optional<GitResponse> indexAnswer;
    std::optional<GitResponse> markerSizeAnswer;
    {
        ConcurrentGitRead status(pool_, executor_, repositoryURL_, backend_, GitRequest::status(false),
                                 context.stop);
        ConcurrentGitRead operation(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
        ConcurrentGitRead index(pool_, executor_, repositoryURL_, backend_, GitRequest::conflictIndex(path),
                                context.stop);
        // The markers Git wrote are as long as the path's attribute says; the token pins it, so a save
        // checks the result against the length the document was read with.
        ConcurrentGitRead markerSize(pool_, executor_, repositoryURL_, backend_,
                                     GitRequest::conflictMarkerSize(path), context.stop);
        statusAnswer.emplace(status.get(context.stop));
        operationAnswer.emplace(operation.get(context.stop));
        indexAnswer.emplace(index.get(context.stop));
        markerSizeAnswer.emplace(markerSize.get(context.stop));
    }
    // A response of another kind gives null here. It is not an error yet: the observation update
    // skips it and the supported check refuses it.
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer->value());
    const auto* operation = std::get_if<GitResponse::OperationContext>(&operationAnswer->value());
    const auto* index = std::get_if<GitResponse::ConflictIndex>(&indexAnswer->value());
    const auto* markerSize = std::get_if<GitResponse::Count>(&markerSizeAnswer->value());

    // Taken only after the Git answers are in, so other users of the session do not wait for them.
    // It is held until the correlation is copied out, so the observation cannot change between its
    // update and its use.
    Lock lock(actor_);
    // The observation is brought up to date with what was just read even when the conflict is refused
    // below: the read is as good as a refresh's.
    if (status != nullptr && operation != nullptr && index != nullptr) {
        // This may reset the observation, which is why it is tested again on the next line.
        stashConflictCorrelation(status->status, operation->context);
        if (stashConflictObservation_) {
            auto& recorded = stashConflictObservation_->entries;
            const auto found = recorded.find(path);
            // The path is still conflicted, but with other index entries than those recorded, for
            // example stages 2 and 3 where 1, 2 and 3 were. It is then no longer the conflict the
            // stash left, and the record is dropped for good, even if the old entries come back.
            if (found != recorded.end() && found->second != index->entries) {
                recorded.erase(found);
                if (recorded.empty()) {
                    // The reset also destroys the map that recorded refers to, so nothing may use
                    // that reference after this.
                    stashConflictObservation_.reset();
                }
            }
        }
    }
    // The order matters: each null test stands before the first use of its pointer. Having no
    // operation in progress is fine; only the bisect kind is turned down.
    const bool supported =
        status != nullptr && status->status.branch.objectID && operation != nullptr &&
        (!operation->context || operation->context->kind != RepositoryOperationKind::bisectUnsupported) &&
        index != nullptr && isSupportedEntryList(index->entries) && markerSize != nullptr &&
        conflictedPathBytes(status->status).contains(path.bytes);
    if (!supported) {
        throw conflictRefusal(path, unsupportedConflictMessage);
    }
    // The supported check has already established that the branch has an object ID, so an unborn
    // HEAD does not get here.
    const GitObjectID& head = *status->status.branch.objectID;
    // A merge must yield a merge token for this HEAD; other operations pass without one.
    if (operation->context && operation->context->kind == RepositoryOperationKind::merge &&
        !operation->context->mergeToken(head)) {
        throw conflictRefusal(path, unsupportedMergeMetadataMessage);
    }
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
    std::optional<StashConflictCorrelation> stashCorrelation;
    // A correlation is attached only with no operation in progress, the recorded HEAD and
    // identical index entries. Otherwise it stays empty and the token is still made, as for a
    // conflict of any other origin.
    if (!operation->context && stashConflictObservation_ &&
        stashConflictObservation_->head.rawValue == head.rawValue) {
        const auto found = stashConflictObservation_->entries.find(path);
        if (found != stashConflictObservation_->entries.end() && found->second == index->entries) {
            stashCorrelation = stashConflictObservation_->correlation;
        }
    }
    // Resolving the path touches the file system, so it is done without the lock; from here on
    // only local values are used.
    lock.unlock();

    std::string canonicalPath = repositoryURL_.path();
    // Given a null buffer, realpath allocates the result with malloc, hence the free. If it fails,
    // the path stays as the session has it.
    if (char* resolved = ::realpath(canonicalPath.c_str(), nullptr)) {
        canonicalPath = resolved;
        std::free(resolved);
    }
    // Copied before the return, whose initialisers run in order: workingFile is moved from by the
    // time the token is built.
    std::optional<ConflictFileVersion> version = workingFile.version;
    return {.workingFile = std::move(workingFile),
            .token = ConflictResolutionToken::make(std::move(canonicalPath), path, head, operation->context,
                                                   index->entries, std::move(version),
                                                   std::move(stashCorrelation), markerSize->count)};
}

// Under the actor lock; the status and the operation come from one refresh or one state read.
void RepositorySession::stashConflictCorrelation(
    const RepositoryStatus& status, const std::optional<RepositoryOperationContext>& operationContext) {
    if (!stashConflictObservation_) {
        return;
    }
    // Once HEAD has moved or an operation has started, the conflicts can no longer be put down to
    // the stash, so the whole observation goes.
    if (operationContext || !status.branch.objectID ||
        status.branch.objectID->rawValue != stashConflictObservation_->head.rawValue) {
        stashConflictObservation_.reset();
        return;
    }
    const std::set<std::string> conflicted = conflictedPathBytes(status);
    // Only removes: with a and b recorded and b and c now conflicted, b remains and c is not
    // added.
    std::erase_if(stashConflictObservation_->entries,
                  [&](const auto& recorded) { return !conflicted.contains(recorded.first.bytes); });
    if (stashConflictObservation_->entries.empty()) {
        stashConflictObservation_.reset();
    }
}

// Reads the paths, then the entries of each, then the paths and operation again, because these are
// separate Git calls between which the repository may change. The result is all or nothing.
std::optional<RepositorySession::ConflictIndexEntriesByPath>
RepositorySession::readConflictIndexEntries(const GitObjectID& expectedHEAD, const TaskContext& context) {
    // Locks only for the check itself, so the lock is not held across the Git calls.
    const auto isOpen = [&] {
        Lock lock(actor_);
        return !isClosed_;
    };
    const auto read = [&](const GitRequest& request) {
        return executor_->executeWithin(request, repositoryURL_, backend_, context);
    };
    // The conflicted paths while HEAD is the expected one.
    const auto conflictedPaths = [&]() -> std::optional<std::vector<RepositoryPath>> {
        const GitResponse answer = read(GitRequest::status(false));
        const auto* status = std::get_if<GitResponse::Status>(&answer.value());
        if (status == nullptr || !status->status.branch.objectID ||
            status->status.branch.objectID->rawValue != expectedHEAD.rawValue) {
            // Distinct from an empty list, which means that HEAD matches but nothing is
            // conflicted.
            return std::nullopt;
        }
        std::vector<RepositoryPath> paths;
        for (const WorktreeChange& change : status->status.conflicts()) {
            paths.push_back(change.path);
        }
        return paths;
    };
    const auto noOperationInProgress = [&] {
        const GitResponse answer = read(GitRequest::operationContext());
        const auto* operation = std::get_if<GitResponse::OperationContext>(&answer.value());
        // An answer of the wrong kind counts as an operation in progress, so the observation is
        // given up rather than guessed.
        return operation != nullptr && !operation->context;
    };

    try {
        if (!isOpen()) {
            return std::nullopt;
        }
        const std::optional<std::vector<RepositoryPath>> paths = conflictedPaths();
        if (!paths || paths->empty() || !noOperationInProgress()) {
            return std::nullopt;
        }
        ConflictIndexEntriesByPath entries;
        for (const RepositoryPath& path : *paths) {
            const GitResponse answer = read(GitRequest::conflictIndex(path));
            const auto* index = std::get_if<GitResponse::ConflictIndex>(&answer.value());
            if (index == nullptr || !isSupportedEntryList(index->entries)) {
                // One unsupported path, such as a conflicted link, discards the entries of all the
                // others too.
                return std::nullopt;
            }
            entries.insert_or_assign(path, index->entries);
        }
        if (!isOpen()) {
            return std::nullopt;
        }
        const std::optional<std::vector<RepositoryPath>> pathsAfter = conflictedPaths();
        if (!pathsAfter) {
            return std::nullopt;
        }
        std::set<std::string> after;
        for (const RepositoryPath& path : *pathsAfter) {
            after.insert(path.bytes);
        }
        std::set<std::string> stored;
        for (const auto& [path, pathEntries] : entries) {
            stored.insert(path.bytes);
        }
        // Both sides are sets of bytes, so order is irrelevant, but one path resolved or added
        // meanwhile rejects the reading. Only paths are compared here; readConflictResolutionState
        // compares the entries before it attaches a correlation.
        if (after != stored || !noOperationInProgress()) {
            return std::nullopt;
        }
        return entries;
    } catch (...) {
        // Whatever went wrong, the caller records no observation; nothing is reported.
        return std::nullopt;
    }
}

// Replaces whatever was recorded before; passing nothing clears it.
void RepositorySession::recordStashConflictObservation(std::optional<StashConflictObservation> observation) {
    Lock lock(actor_);
    // Keeps the rule that a stored observation has at least one entry, as the other places that
    // remove entries do.
    if (observation && observation->entries.empty()) {
        observation.reset();
    }
    stashConflictObservation_ = std::move(observation);
}

std::optional<RepositorySession::StashConflictObservation>
RepositorySession::stashConflictObservation() const {
    // The return value is copied while the lock is held, so the caller's observation does not
    // follow later changes.
    Lock lock(actor_);
    return stashConflictObservation_;
}

} // namespace vandrel
