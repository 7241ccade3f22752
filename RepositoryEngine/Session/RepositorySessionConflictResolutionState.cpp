// The exact state of one conflicted path: its working file and the Git state around it, pinned in a
// ConflictResolutionToken.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace vandrel {

namespace {

GitCommandFailure conflictRefusal(const RepositoryPath& path, std::string_view message) {
    return GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt, std::string(message));
}

bool isSupportedEntryList(const std::vector<ConflictIndexEntry>& entries) {
    std::set<std::int64_t> stages;
    return !entries.empty() &&
           std::all_of(entries.begin(), entries.end(), [&](const ConflictIndexEntry& entry) {
               return entry.stage >= 1 && entry.stage <= 3 && stages.insert(entry.stage).second &&
                      (entry.mode == "100644" || entry.mode == "100755");
           });
}

} // namespace

RepositorySession::ConflictResolutionState
RepositorySession::readConflictResolutionState(const RepositoryPath& path, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    // A missing parent folder is a failure here, not a missing file.
    ConflictWorkingFile workingFile = ConflictFileAccess::snapshot(repositoryURL_, path, false);

    std::optional<GitResponse> statusAnswer;
    std::optional<GitResponse> operationAnswer;
    std::optional<GitResponse> indexAnswer;
    {
        ConcurrentGitRead status(pool_, executor_, repositoryURL_, backend_, GitRequest::status(false),
                                 context.stop);
        ConcurrentGitRead operation(pool_, executor_, repositoryURL_, backend_,
                                    GitRequest::operationContext(), context.stop);
        ConcurrentGitRead index(pool_, executor_, repositoryURL_, backend_, GitRequest::conflictIndex(path),
                                context.stop);
        statusAnswer.emplace(status.get(context.stop));
        operationAnswer.emplace(operation.get(context.stop));
        indexAnswer.emplace(index.get(context.stop));
    }
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer->value());
    const auto* operation = std::get_if<GitResponse::OperationContext>(&operationAnswer->value());
    const auto* index = std::get_if<GitResponse::ConflictIndex>(&indexAnswer->value());

    Lock lock(actor_);
    if (status != nullptr && operation != nullptr && index != nullptr) {
        stashConflictCorrelation(status->status, operation->context);
    }
    const bool supported =
        status != nullptr && status->status.branch.objectID && operation != nullptr &&
        (!operation->context || operation->context->kind != RepositoryOperationKind::bisectUnsupported) &&
        index != nullptr && isSupportedEntryList(index->entries) && [&] {
            const auto conflicts = status->status.conflicts();
            return std::any_of(conflicts.begin(), conflicts.end(),
                               [&](const WorktreeChange& change) { return change.path.bytes == path.bytes; });
        }();
    if (!supported) {
        throw conflictRefusal(path, unsupportedConflictMessage);
    }
    const GitObjectID& head = *status->status.branch.objectID;
    if (operation->context && operation->context->kind == RepositoryOperationKind::merge &&
        !operation->context->mergeToken(head)) {
        throw conflictRefusal(path, unsupportedMergeMetadataMessage);
    }
    if (isClosed_ || context.isCancelled()) {
        throw CancellationError();
    }
    lock.unlock();

    // Stash conflicts are not observed yet, so a token never names a stash application.
    std::string canonicalPath = repositoryURL_.path();
    if (char* resolved = ::realpath(canonicalPath.c_str(), nullptr)) {
        canonicalPath = resolved;
        std::free(resolved);
    }
    std::optional<ConflictFileVersion> version = workingFile.version;
    return {.workingFile = std::move(workingFile),
            .token = ConflictResolutionToken::make(std::move(canonicalPath), path, head, operation->context,
                                                   index->entries, std::move(version), std::nullopt)};
}

} // namespace vandrel
