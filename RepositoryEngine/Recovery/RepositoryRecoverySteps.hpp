#pragma once

// What the restore paths of RepositoryRecoveryService share; included only by its source files.

#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

struct RepositoryCommand;

// What every restore path gets once the entry has checked the artifact and taken the repository lease.
struct RecoveryRestoreContext {
    const RepositoryActivityRecord& record;
    // Availability evaluated just now.
    const RecoveryArtifactManifest& manifest;
    // The repository folder, as a directory URL.
    const FileURL& repositoryURL;
    const GitBackendDescriptor& backend;
    const std::shared_ptr<GitCommandExecuting>& executor;
    std::stop_token stop;
};

namespace recovery_steps {

// A status path without the "/" Git puts after a folder it reports as a whole.
inline std::string_view withoutTrailingSlash(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return path;
}

// Whether `first` is `second` or lies inside it.
inline bool isAtOrInside(std::string_view first, std::string_view second) {
    return first == second ||
           (first.size() > second.size() && first.starts_with(second) && first[second.size()] == '/');
}

// The repository folder as a directory URL; nothing when the recorded path cannot name one or nothing
// exists there any more.
std::optional<FileURL> existingRepositoryFolder(const std::string& canonicalPath);

// Runs a request that changes nothing; the caller's stop ends it.
GitResponse read(const RecoveryRestoreContext& context, const GitRequest& request);
// The same, with a stop that never comes: for reads that verify a change already made.
GitResponse readUnstoppable(const RecoveryRestoreContext& context, const GitRequest& request);
// Runs one change of the repository. The caller's stop is honoured only before it starts (as a
// CancellationError): a change stopped half-way would leave a state nobody recorded.
void change(const RecoveryRestoreContext& context, RepositoryCommand command);
// The same for a change that must run even when the caller has stopped, because the restore has
// already begun to write.
void changeUnstoppable(const RecoveryRestoreContext& context, RepositoryCommand command);

RepositoryRecoveryReceipt receipt(const RecoveryRestoreContext& context, std::string summary,
                                  std::vector<RecoveryArtifactComponentKind> components,
                                  std::optional<GitObjectID> resultingHEAD = std::nullopt);

// The patch bytes as a command's patch, for the given destination, only checked or applied.
RecoveryPatchApplication patchApplication(const std::string& bytes, RecoveryPatchDestination destination,
                                          bool checksOnly);

} // namespace recovery_steps

} // namespace vandrel
