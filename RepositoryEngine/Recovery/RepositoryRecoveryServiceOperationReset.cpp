// Puts back what a skip or abort of a stopped operation discarded: each path's staged index entry and
// its working entry byte for byte, wherever the path is still as the action left it; a path changed
// since is left as it is and named. A restore either finishes or writes nothing, and one that fails
// after its first write names what it wrote.

#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"
#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "RepositoryEngine/Recovery/OperationResetRecord.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoverySteps.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositoryGitLayout.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"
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

using recovery_steps::changeUnstoppable;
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

// One path of the record with what its restore writes, as the repository stands now.
struct PlannedPath {
    const OperationResetPath* kept = nullptr;
    // The kind of working entry it puts back; only when `writesWorking`.
    WorkingEntry::Kind workingKind = WorkingEntry::Kind::absent;
    bool writesWorking = false;
    bool writesIndex = false;
};

struct Plan {
    std::vector<PlannedPath> written;
    std::vector<RepositoryPath> changed;
};

// Whether the entry standing now is the kept one: its kind, its permission bits and the digest of its
// bytes. Only the digest of the kept bytes is needed, so the artifact's file is not read here.
bool isKeptEntry(const WorkingEntry& now, WorkingEntry::Kind kind, const OperationResetWorkingEntry& kept) {
    if (now.kind != kind || now.permissions != kept.permissions) {
        return false;
    }
    return kind == WorkingEntry::Kind::absent || sha256Hex(now.bytes) == kept.checksum;
}

// What the record's restore would do in the repository as it is now; `left` is what the action left at
// the untracked and ignored paths it kept, where the artifact records that.
Plan planRestore(const RecoveryRestoreContext& context, const OperationResetRecord& record,
                 const std::optional<OperationResetLeftRecord>& left, WorkerPool& pool) {
    ConcurrentGitRead stagedRead(pool, context.executor, context.repositoryURL, context.backend,
                                 GitRequest::recoveryStagedEntries(), context.stop);
    const bool keepsSubmodulePointer =
        std::any_of(record.paths.begin(), record.paths.end(),
                    [](const OperationResetPath& kept) { return kept.submoduleHEAD.has_value(); });
    std::optional<ConcurrentGitRead> submoduleRead;
    if (keepsSubmodulePointer) {
        submoduleRead.emplace(pool, context.executor, context.repositoryURL, context.backend,
                              GitRequest::submodules(), context.stop);
    }
    // Ignored files too: one standing at a path now would be written over.
    const GitResponse statusAnswer = read(context, GitRequest::status(true));
    const GitResponse stagedAnswer = stagedRead.get(context.stop);
    const auto* status = std::get_if<GitResponse::Status>(&statusAnswer.value());
    const auto* staged = std::get_if<GitResponse::IndexEntries>(&stagedAnswer.value());
    if (!status || !staged) {
        refuseUnreadable();
    }
    std::unordered_map<std::string, GitObjectID> submoduleCheckouts;
    if (submoduleRead) {
        const GitResponse submoduleAnswer = submoduleRead->get(context.stop);
        const auto* submodules = std::get_if<GitResponse::Submodules>(&submoduleAnswer.value());
        if (!submodules) {
            refuseUnreadable();
        }
        submoduleCheckouts = checkedOutSubmoduleCommits(submodules->submodules);
    }
    std::unordered_map<std::string_view, const RecoveryIndexEntry*> stagedByPath;
    for (const RecoveryIndexEntry& entry : staged->index.entries) {
        stagedByPath.emplace(entry.path.bytes, &entry);
    }
    std::unordered_set<std::string_view> intentToAdd;
    for (const WorktreeChange& worktreeChange : status->status.changes) {
        if (worktreeChange.isIntentToAdd()) {
            intentToAdd.insert(worktreeChange.path.bytes);
        }
    }
    // Every change Git reports at a path, inside it or around it.
    const auto changesAround = [&](std::string_view path) {
        std::vector<const WorktreeChange*> found;
        for (const WorktreeChange& worktreeChange : status->status.changes) {
            for (const std::optional<RepositoryPath>& each :
                 {std::optional(worktreeChange.path), worktreeChange.originalPath}) {
                if (each) {
                    const std::string_view reported = withoutTrailingSlash(each->bytes);
                    if (isAtOrInside(path, reported) || isAtOrInside(reported, path)) {
                        found.push_back(&worktreeChange);
                        break;
                    }
                }
            }
        }
        return found;
    };
    // The index side of a path is as the action left it, HEAD's, when Git reports no staged change
    // there. A restore that wrote the working entry and stopped before the index step leaves exactly
    // that, so its path is still restorable.
    const auto indexChangedSince = [&](std::string_view path) {
        for (const WorktreeChange* worktreeChange : changesAround(path)) {
            if (worktreeChange->originalPath || (worktreeChange->indexStatus != GitDeltaStatus::unmodified &&
                                                 worktreeChange->indexStatus != GitDeltaStatus::untracked &&
                                                 worktreeChange->indexStatus != GitDeltaStatus::ignored)) {
                return true;
            }
        }
        return false;
    };

    std::unordered_map<std::string_view, const OperationResetWorkingEntry*> leftByPath;
    if (left) {
        for (const OperationResetLeftPath& each : left->paths) {
            leftByPath.emplace(each.path.bytes, &each.working);
        }
    }

    WorkingFileDescriptor root = WorkingFileAccess::openRoot(context.repositoryURL);
    if (!root.isOpen()) {
        refuseUnreadable();
    }
    Plan plan;
    for (const OperationResetPath& kept : record.paths) {
        PlannedPath planned{.kept = &kept};
        // Whether the file or link the action left, where that is recorded, is gone: Git's status reports
        // nothing for an untracked or ignored file deleted since. Every other change of it Git reports.
        bool deletedSinceLeft = false;
        if (kept.working) {
            const std::optional<WorkingEntry::Kind> kind = OperationResetRecord::kind(kept.working->kind);
            if (!kind) {
                refuseUnreadable();
            }
            if (*kind != WorkingEntry::Kind::absent &&
                !namedComponent(context.manifest, kept.working->component)) {
                refuseUnreadable();
            }
            const std::optional<WorkingEntry> now = WorkingEntryAccess::read(root.get(), kept.path);
            planned.workingKind = *kind;
            planned.writesWorking = !now || !isKeptEntry(*now, *kind, *kept.working);
            if (const auto leftHere = leftByPath.find(kept.path.bytes); leftHere != leftByPath.end()) {
                const std::string& leftKind = leftHere->second->kind;
                deletedSinceLeft = now && now->kind == WorkingEntry::Kind::absent &&
                                   (leftKind == OperationResetRecord::kindText(WorkingEntry::Kind::file) ||
                                    leftKind == OperationResetRecord::kindText(WorkingEntry::Kind::link));
            }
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
        bool changedSince = false;
        if (kept.submoduleHEAD) {
            // Git reports the submodule changed from the moment the action ends, since the action left
            // its checkout where the user had moved it.
            const auto checkout = submoduleCheckouts.find(kept.path.bytes);
            changedSince = checkout == submoduleCheckouts.end() || checkout->second != *kept.submoduleHEAD ||
                           indexChangedSince(kept.path.bytes);
        } else if (kept.working && !planned.writesWorking) {
            changedSince = indexChangedSince(kept.path.bytes);
        } else {
            changedSince = deletedSinceLeft || !changesAround(kept.path.bytes).empty();
        }
        if (changedSince) {
            plan.changed.push_back(kept.path);
        } else {
            plan.written.push_back(planned);
        }
    }
    return plan;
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

// The artifact's component `Record::componentFileName`, decoded; nothing where the artifact has none.
template <class Record>
std::optional<Record> decodedComponent(const RecoveryRestoreContext& context,
                                       const RecoveryArtifactCatalog& catalog) {
    const RecoveryArtifactComponent* component = namedComponent(context.manifest, Record::componentFileName);
    if (!component) {
        return std::nullopt;
    }
    std::optional<Record> record = Record::decoded(catalog.readComponent(*component));
    if (!record) {
        refuseUnreadable();
    }
    return record;
}

std::optional<OperationResetRecord> recordOf(const RecoveryRestoreContext& context,
                                             const RecoveryArtifactCatalog& catalog) {
    return decodedComponent<OperationResetRecord>(context, catalog);
}

// What the action left at the paths it kept; nothing for an artifact made before that was recorded.
std::optional<OperationResetLeftRecord> leftRecordOf(const RecoveryRestoreContext& context,
                                                     const RecoveryArtifactCatalog& catalog) {
    return decodedComponent<OperationResetLeftRecord>(context, catalog);
}

// Puts the kept working entry of `planned` at its path, the file's bytes read from the artifact now and
// checked against the record. Where the action wrote a folder in place of the user's file or link, the
// folder goes first: the plan found nothing in it changed since, so all in it is Git's. False where the
// entry cannot be written.
bool writeWorkingEntry(const RecoveryRestoreContext& context, const RecoveryArtifactCatalog& catalog,
                       int root, const PlannedPath& planned) {
    const OperationResetWorkingEntry& kept = *planned.kept->working;
    WorkingEntry entry{.kind = planned.workingKind, .permissions = kept.permissions, .bytes = {}};
    if (entry.kind != WorkingEntry::Kind::absent) {
        const RecoveryArtifactComponent* component = namedComponent(context.manifest, kept.component);
        if (!component) {
            refuseUnreadable();
        }
        entry.bytes = catalog.readComponent(*component);
        if (sha256Hex(entry.bytes) != kept.checksum) {
            refuseUnreadable();
        }
    }
    return (entry.kind == WorkingEntry::Kind::absent ||
            WorkingEntryAccess::removeFolder(root, planned.kept->path)) &&
           WorkingEntryAccess::write(root, planned.kept->path, entry);
}

// Whether the path's staged entry names an object of this repository, which only the artifact's hidden
// reference keeps: a submodule's pointer names a commit of the submodule.
bool writesKeptObject(const PlannedPath& planned) {
    return planned.writesIndex && planned.kept->index && planned.kept->index->isPresent() &&
           planned.kept->index->mode != OperationResetRecord::submoduleMode;
}

// The index step comes after every working write; what would make it fail is looked for before the
// first one: another Git holding the index refuses the restore. Returns whether the staged objects are
// still kept: once the hidden reference no longer holds them (an earlier restore used the artifact up,
// or something else deleted it), Git may have dropped them, and only the working entries come back.
bool requireIndexStepCanRun(const RecoveryRestoreContext& context, const OperationResetRecord& record,
                            const Plan& plan) {
    const bool writesIndex = std::any_of(plan.written.begin(), plan.written.end(),
                                         [](const PlannedPath& planned) { return planned.writesIndex; });
    if (!writesIndex) {
        return true;
    }
    try {
        const std::filesystem::path lock =
            std::filesystem::path(
                RepositoryGitLayout::resolve(context.repositoryURL).gitDirectoryURL.path()) /
            "index.lock";
        std::error_code error;
        if (std::filesystem::symlink_status(lock, error).type() != std::filesystem::file_type::not_found) {
            throw RepositoryRecoveryError::preflight(RepositoryRecoveryService::indexLockedMessage);
        }
    } catch (const RepositoryGitLayout::Invalid&) {
        refuseUnreadable();
    } catch (const std::filesystem::filesystem_error&) {
        refuseUnreadable();
    }
    const bool writesObject = std::any_of(plan.written.begin(), plan.written.end(), writesKeptObject);
    if (!writesObject || !record.tree) {
        return true;
    }
    const std::optional<GitObjectID> kept = [&]() -> std::optional<GitObjectID> {
        try {
            const GitResponse answer =
                read(context, GitRequest::recoveryObjectID(RecoveryObjectIDRequest::hidden(
                                  context.record.id, std::string(OperationResetRecord::treeComponent))));
            if (const auto* objectID = std::get_if<GitResponse::ObjectID>(&answer.value())) {
                return objectID->objectID;
            }
        } catch (const GitCommandFailure&) {
        }
        return std::nullopt;
    }();
    return kept == record.tree;
}

} // namespace

RepositoryRecoveryReceipt
RepositoryRecoveryService::restoreOperationReset(const RecoveryRestoreContext& context) const {
    requireNoActiveOperation(context.repositoryURL, context.backend, *context.executor, context.stop);
    const std::optional<OperationResetRecord> record = recordOf(context, *catalog_);
    if (!record) {
        refuseUnreadable();
    }
    Plan plan = planRestore(context, *record, leftRecordOf(context, *catalog_), pool());
    if (plan.written.empty() && !plan.changed.empty()) {
        throw RepositoryRecoveryError::preflight(std::string(nothingRestorableMessage) +
                                                 joinedNames(plan.changed));
    }
    const bool objectsKept = requireIndexStepCanRun(context, *record, plan);
    if (context.stop.stop_requested()) {
        throw CancellationError();
    }
    // The working entries first: "git add -N" marks a path only where its file stands. From the first
    // write on the restore runs to its end, since one stopped between the two steps would leave files
    // whose staged side nobody puts back; each file is read from the artifact just before it is written,
    // so no more than one is held at a time.
    WorkingFileDescriptor root = WorkingFileAccess::openRoot(context.repositoryURL);
    if (!root.isOpen()) {
        refuseUnreadable();
    }
    RecoveryIndexRestore index;
    std::vector<RepositoryPath> writtenPaths;
    // The paths whose staged objects are gone.
    std::vector<RepositoryPath> stagedLost;
    std::size_t restored = 0;
    try {
        for (const PlannedPath& planned : plan.written) {
            const bool losesStaged = !objectsKept && writesKeptObject(planned);
            if (planned.writesWorking && !writeWorkingEntry(context, *catalog_, root.get(), planned)) {
                plan.changed.push_back(planned.kept->path);
                continue;
            }
            if (losesStaged) {
                stagedLost.push_back(planned.kept->path);
            }
            if (planned.writesWorking) {
                writtenPaths.push_back(planned.kept->path);
            } else if (losesStaged) {
                continue;
            }
            ++restored;
            if (planned.writesIndex && planned.kept->index && !losesStaged) {
                index.entries.push_back(*planned.kept->index);
            }
            if (planned.writesIndex && planned.kept->intentToAdd) {
                index.entries.push_back(RecoveryIndexEntry{
                    .path = planned.kept->path, .mode = std::nullopt, .objectID = std::nullopt});
                index.intentToAddPaths.push_back(planned.kept->path);
            }
        }
        if (!index.entries.empty() || !index.intentToAddPaths.empty()) {
            changeUnstoppable(context, RepositoryCommand::restoreRecoveryIndex(std::move(index)));
        }
    } catch (...) {
        if (writtenPaths.empty()) {
            throw;
        }
        throw RepositoryRecoveryError::rollbackRequired(std::string(operationResetIncompletePrefix) +
                                                        joinedNames(writtenPaths));
    }
    std::string summary = restored == 0 ? std::string("Nothing was left to restore.")
                                        : std::string(trackedChangesRestoredSummary);
    if (!stagedLost.empty()) {
        summary += std::string(stagedLostPrefix) + joinedNames(stagedLost);
    }
    if (!plan.changed.empty()) {
        summary += std::string(changedSincePrefix) + joinedNames(plan.changed);
    } else if (record->tree && stagedLost.empty()) {
        // Everything is back, so the artifact is used up: the staged objects need no hidden reference
        // any more. A failure leaves the reference to the artifact's expiry.
        try {
            changeUnstoppable(
                context,
                RepositoryCommand::updateRecoveryReference(RecoveryReferenceUpdate::releasing(
                    context.record.id, std::string(OperationResetRecord::treeComponent), *record->tree)));
        } catch (const std::exception&) {
        }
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
    const Plan plan = planRestore(context, *kept, leftRecordOf(context, *catalog_), pool());
    RestorePlan result;
    // A folder that comes back with its entries is named by them, not as the file removed in its place.
    const auto isFolderOfAnEntry = [&](const PlannedPath& planned) {
        return planned.writesWorking && planned.workingKind == WorkingEntry::Kind::absent &&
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
