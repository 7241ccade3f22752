// Puts back what a skip or abort of a stopped operation discarded: each path's staged index entry and
// its working entry byte for byte, wherever the path is still as the action left it; a path changed
// since is left as it is and named.

#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Recovery/OperationResetRecord.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoverySteps.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

using recovery_steps::change;
using recovery_steps::isAtOrInside;
using recovery_steps::read;
using recovery_steps::receipt;
using recovery_steps::withoutTrailingSlash;

[[noreturn]] void refuseUnreadable() {
    throw RepositoryRecoveryError::unavailable(RepositoryRecoveryService::operationResetUnreadableMessage);
}

// The component whose file is `name` in the artifact's folder.
const RecoveryArtifactComponent* namedComponent(const RecoveryArtifactManifest& manifest,
                                                std::string_view name) {
    for (const RecoveryArtifactComponent& component : manifest.components) {
        const std::string_view path = component.relativePath;
        if (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') {
            return &component;
        }
    }
    return nullptr;
}

// One path of the record with the entry it puts back, as the repository stands now.
struct PlannedPath {
    const OperationResetPath* kept = nullptr;
    std::optional<WorkingEntry> working;
    bool writesWorking = false;
    bool writesIndex = false;
};

struct Plan {
    std::vector<PlannedPath> written;
    std::vector<RepositoryPath> changed;
};

// What the record's restore would do in the repository as it is now.
Plan planRestore(const RecoveryRestoreContext& context, const RecoveryArtifactCatalog& catalog,
                 const OperationResetRecord& record, WorkerPool& pool) {
    ConcurrentGitRead stagedRead(pool, context.executor, context.repositoryURL, context.backend,
                                 GitRequest::recoveryStagedEntries(), context.stop);
    // Ignored files too: one standing at a path now would be written over.
    const GitResponse statusAnswer = read(context, GitRequest::status(true));
    const GitResponse stagedAnswer = stagedRead.get(context.stop);
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer.value());
    const auto* staged = std::get_if<GitResponse::IndexEntries>(&stagedAnswer.value());
    if (!status || !staged) {
        refuseUnreadable();
    }
    std::unordered_map<std::string_view, const RecoveryIndexEntry*> stagedByPath;
    for (const RecoveryIndexEntry& entry : staged->index.entries) {
        stagedByPath.emplace(entry.path.bytes, &entry);
    }
    std::unordered_set<std::string_view> intentToAdd;
    for (const WorktreeChange& change : status->status.changes) {
        if (change.isIntentToAdd()) {
            intentToAdd.insert(change.path.bytes);
        }
    }
    // A path is as the action left it when Git reports nothing at it, inside it or around it.
    const auto changedNow = [&](std::string_view path) {
        for (const WorktreeChange& change : status->status.changes) {
            for (const std::optional<RepositoryPath>& each :
                 {std::optional(change.path), change.originalPath}) {
                if (each) {
                    const std::string_view reported = withoutTrailingSlash(each->bytes);
                    if (isAtOrInside(path, reported) || isAtOrInside(reported, path)) {
                        return true;
                    }
                }
            }
        }
        return false;
    };

    WorkingFileDescriptor root = WorkingFileAccess::openRoot(context.repositoryURL);
    if (!root.isOpen()) {
        refuseUnreadable();
    }
    Plan plan;
    for (const OperationResetPath& kept : record.paths) {
        PlannedPath planned{.kept = &kept};
        if (kept.working) {
            const std::optional<WorkingEntry::Kind> kind = OperationResetRecord::kind(kept.working->kind);
            if (!kind) {
                refuseUnreadable();
            }
            WorkingEntry entry{.kind = *kind, .permissions = kept.working->permissions, .bytes = {}};
            if (*kind != WorkingEntry::Kind::absent) {
                const RecoveryArtifactComponent* component =
                    namedComponent(context.manifest, kept.working->component);
                if (!component) {
                    refuseUnreadable();
                }
                entry.bytes = catalog.readComponent(*component);
                if (sha256Hex(entry.bytes) != kept.working->checksum) {
                    refuseUnreadable();
                }
            }
            const std::optional<WorkingEntry> now = WorkingEntryAccess::read(root.get(), kept.path);
            planned.writesWorking = !now || *now != entry;
            planned.working = std::move(entry);
        }
        if (kept.index) {
            const auto now = stagedByPath.find(kept.path.bytes);
            const bool same = now != stagedByPath.end() && !intentToAdd.contains(kept.path.bytes) &&
                              now->second->mode == kept.index->mode &&
                              (!kept.index->isPresent() || now->second->objectID == kept.index->objectID);
            planned.writesIndex = !same;
        }
        if (kept.intentToAdd) {
            planned.writesIndex = !intentToAdd.contains(kept.path.bytes);
        }
        if (!planned.writesWorking && !planned.writesIndex) {
            continue;
        }
        if (changedNow(kept.path.bytes)) {
            plan.changed.push_back(kept.path);
        } else {
            plan.written.push_back(std::move(planned));
        }
    }
    return plan;
}

// Puts a kept working entry back. Where the action wrote a folder in place of the user's file or link,
// the folder goes first: the plan found nothing in it changed since, so all in it is Git's.
bool writeWorkingEntry(int root, const RepositoryPath& path, const WorkingEntry& entry) {
    return (entry.kind == WorkingEntry::Kind::absent || WorkingEntryAccess::removeFolder(root, path)) &&
           WorkingEntryAccess::write(root, path, entry);
}

std::string joinedNames(const std::vector<RepositoryPath>& paths) {
    std::string names;
    for (const RepositoryPath& path : paths) {
        if (!names.empty()) {
            names += ", ";
        }
        names += path.text();
    }
    return names + ".";
}

std::optional<OperationResetRecord> recordOf(const RecoveryRestoreContext& context,
                                             const RecoveryArtifactCatalog& catalog) {
    for (const RecoveryArtifactComponent& component : context.manifest.components) {
        if (component.kind == RecoveryArtifactComponentKind::manifest) {
            std::optional<OperationResetRecord> record =
                OperationResetRecord::decoded(catalog.readComponent(component));
            if (!record) {
                refuseUnreadable();
            }
            return record;
        }
    }
    return std::nullopt;
}

} // namespace

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreOperationReset(const RecoveryRestoreContext& context) const {
    requireNoActiveOperation(context.repositoryURL, context.backend, *context.executor, context.stop);
    const std::optional<OperationResetRecord> record = recordOf(context, *catalog_);
    if (!record) {
        refuseUnreadable();
    }
    Plan plan = planRestore(context, *catalog_, *record, pool());
    if (plan.written.empty() && !plan.changed.empty()) {
        throw RepositoryRecoveryError::preflight(std::string(nothingRestorableMessage) +
                                                 joinedNames(plan.changed));
    }
    if (context.stop.stop_requested()) {
        throw CancellationError();
    }
    // The working entries first: "git add -N" marks a path only where its file stands.
    WorkingFileDescriptor root = WorkingFileAccess::openRoot(context.repositoryURL);
    if (!root.isOpen()) {
        refuseUnreadable();
    }
    RecoveryIndexRestore index;
    std::size_t restored = 0;
    for (const PlannedPath& planned : plan.written) {
        if (planned.writesWorking && !writeWorkingEntry(root.get(), planned.kept->path, *planned.working)) {
            plan.changed.push_back(planned.kept->path);
            continue;
        }
        ++restored;
        if (planned.writesIndex && planned.kept->index) {
            index.entries.push_back(*planned.kept->index);
        }
        if (planned.writesIndex && planned.kept->intentToAdd) {
            index.entries.push_back(RecoveryIndexEntry{
                .path = planned.kept->path, .mode = std::nullopt, .objectID = std::nullopt});
            index.intentToAddPaths.push_back(planned.kept->path);
        }
    }
    if (!index.entries.empty() || !index.intentToAddPaths.empty()) {
        change(context, RepositoryCommand::restoreRecoveryIndex(std::move(index)));
    }
    std::string summary = restored == 0 ? std::string("Nothing was left to restore.")
                                        : std::string(trackedChangesRestoredSummary);
    if (!plan.changed.empty()) {
        summary += std::string(changedSincePrefix) + joinedNames(plan.changed);
    }
    return receipt(context, std::move(summary),
                   {RecoveryArtifactComponentKind::manifest, RecoveryArtifactComponentKind::worktreeFile});
}

RepositoryRecoveryService::RestorePlan RepositoryRecoveryService::restorePlan(
    const RepositoryActivityRecord& record, const GitBackendDescriptor& backend,
    const std::shared_ptr<GitCommandExecuting>& executor, std::stop_token stop) const {
    if (!record.recovery || record.recovery->kind != RecoveryArtifactKind::trackedDiscard) {
        return {};
    }
    const RecoveryArtifactManifest manifest =
        catalog_->evaluateAvailability(*record.recovery, clock_.get().now());
    if (manifest.availability != RecoveryArtifactAvailability::available) {
        return {};
    }
    const std::optional<FileURL> repositoryURL =
        recovery_steps::existingRepositoryFolder(record.repository.canonicalPath);
    if (!repositoryURL) {
        return {};
    }
    const RecoveryRestoreContext context{.record = record,
                                         .manifest = manifest,
                                         .repositoryURL = *repositoryURL,
                                         .backend = backend,
                                         .executor = executor,
                                         .stop = stop};
    const std::optional<OperationResetRecord> kept = recordOf(context, *catalog_);
    if (!kept) {
        return {};
    }
    const Plan plan = planRestore(context, *catalog_, *kept, pool());
    RestorePlan result;
    // A folder that comes back with its entries is named by them, not as the file removed in its place.
    const auto isFolderOfAnEntry = [&](const PlannedPath& planned) {
        return planned.working && planned.working->kind == WorkingEntry::Kind::absent &&
               !planned.writesIndex &&
               std::any_of(plan.written.begin(), plan.written.end(), [&](const PlannedPath& other) {
                   return other.kept->path.bytes != planned.kept->path.bytes &&
                          isAtOrInside(other.kept->path.bytes, planned.kept->path.bytes);
               });
    };
    for (const PlannedPath& planned : plan.written) {
        if (!isFolderOfAnEntry(planned)) {
            result.writtenPaths.push_back(planned.kept->path);
        }
    }
    result.changedPaths = plan.changed;
    return result;
}

} // namespace vandrel
