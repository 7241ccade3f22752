#pragma once

#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/Stash/StashApplyReview.hpp"
#include "VandrelDomain/Stash/StashCreateReview.hpp"
#include "VandrelDomain/Stash/StashGitOperation.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelDomain/WorkingTree/StashEntry.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of a reviewed stash creation shared by its two source files and its tests.
namespace vandrel {

namespace StashCreation {

inline constexpr std::string_view defaultMessage = "Work in progress";
inline constexpr std::string_view retainedReferenceFileName = "retained-reference.txt";
inline constexpr std::string_view createTitle = "Create Stash";
inline constexpr std::string_view applyTitle = "Apply Stash";

inline constexpr std::string_view recoveryStorageRequiredMessage =
    "Recovery storage is required before creating a stash.";
inline constexpr std::string_view graphNotPreparedMessage =
    "The stash graph could not be prepared. No working file was cleaned.";
inline constexpr std::string_view preparedMismatchMessage =
    "The prepared stash did not match the confirmed paths. No working file was cleaned.";
inline constexpr std::string_view nothingToSaveMessage = "Nothing to save.";
inline constexpr std::string_view changedBeforeBackupMessage =
    "A file changed before its required backup. No working file was cleaned.";
inline constexpr std::string_view reviewChangedMessage =
    "The selected files or checkout changed. Review the stash again; nothing was changed.";
inline constexpr std::string_view notRetainedMessage =
    "Could not retain the exact stash object before changing files.";
inline constexpr std::string_view conversionSettingsMessage =
    "Git conversion settings could not be verified.";
inline constexpr std::string_view untrackedDisappearedMessage =
    "An included untracked file disappeared before its saved content was verified.";
inline constexpr std::string_view pathNotConfirmedMessage = "The selected graph path was not confirmed.";
inline constexpr std::string_view changedWhileCheckingMessage =
    "A file changed while checking saved content.";
inline constexpr std::string_view convertedContentMessage =
    "The saved Git-converted content could not be verified.";
inline constexpr std::string_view savedVersionsMismatchMessage =
    "The exact saved index/worktree/untracked versions did not match the review. No working file was "
    "cleaned.";

inline constexpr std::string_view publicationUnconfirmedMessage =
    "Stash publication is unconfirmed. No cleanup was started. The exact saved object and backups are "
    "retained; inspect Stashes before trying again.";
inline constexpr std::string_view cleanupIncompleteMessage =
    "Stash saved, but cleanup is incomplete. The exact stash and original-file backups are retained. "
    "Inspect Working Copy before creating another stash.";
inline constexpr std::string_view savedAndCleanedMessage =
    "Stash created. The confirmed changes were saved and cleaned; the stash is retained.";
inline constexpr std::string_view checkpointNotRecordedMessage =
    "The saved object and earlier backups are retained, but the latest cleanup checkpoint could not be "
    "recorded. Inspect Stashes and Working Copy before retrying.";
inline constexpr std::string_view activityDiagnostics =
    "The stash operation was not fully confirmed. Private recovery data is retained.";

} // namespace StashCreation

// What goes into the stash, derived from the review alone, each list in the token's path order.
struct StashCreationPlan {
    // Token paths with a change (by path or original path) that is not untracked.
    std::vector<RepositoryPath> trackedPaths;
    // Token paths with an untracked change; empty unless untracked files are included.
    std::vector<RepositoryPath> untrackedPaths;
    // The index entries of every token path, concatenated.
    std::vector<StashIndexEntry> indexEntries;
    std::string message;
};

// The path of every token entry, in token order.
std::vector<RepositoryPath> stashTokenPaths(const StashCreatePreview& preview);

StashCreationPlan stashCreationPlan(const StashCreatePreview& preview,
                                    const std::optional<std::string>& message);

// The message trimmed of white space and line breaks at both ends; "Work in progress" when nothing is
// left or none was given.
std::string stashMessage(const std::optional<std::string>& message);

// The Git-converted working-tree content of the saved files, as blobs already in the object database.
struct StashSavedContent {
    std::vector<StashIndexEntry> worktreeEntries;
    std::vector<StashIndexEntry> untrackedEntries;
};

// The artifact's components in their fixed order: the retained reference, then per token path n its
// byte copy "original-n" (only when `backups[n]` holds bytes) and its token "path-n.json", then the
// first checkpoint.
std::vector<RecoveryArtifactInput>
stashCreationComponents(const GitObjectID& stashObject, const StashCreatePreview& preview,
                        const std::vector<std::optional<std::string>>& backups);

// Whether `after` is `before` with exactly `objectID` put on top, every older entry shifted by one.
bool isExactPublication(const std::vector<StashEntry>& before, const std::vector<StashEntry>& after,
                        const GitObjectID& objectID);

// What one run of a creation holds until its tail.
struct StashCreationRun {
    StashCreatePreview preview;
    UUID activityID;
    std::optional<StashPreparedObjects> objects;
    // The stash commit, once prepared.
    std::optional<GitObjectID> objectID;
    // The newest manifest of the artifact, once it exists.
    std::optional<RecoveryArtifactManifest> manifest;
    // Paths whose cleanup is confirmed, in the order confirmed.
    std::vector<RepositoryPath> completedPaths;
};

// How a run ends, as handed to the tail.
struct StashCreationStop {
    StashCreateDisposition disposition = StashCreateDisposition::unknown;
    std::string message;
    bool refresh = false;
    // The phase of the checkpoint the tail appends; none for a success.
    std::optional<StashRecoveryPhase> failurePhase;

    static StashCreationStop failure(std::string message);
    static StashCreationStop publicationUnconfirmed();
    static StashCreationStop cleanupIncomplete();
    static StashCreationStop savedAndCleaned();
};

} // namespace vandrel
