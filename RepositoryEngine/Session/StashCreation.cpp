// The parts of a stash creation that depend on the review alone.

#include "RepositoryEngine/Session/StashCreation.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>

namespace vandrel {

std::vector<RepositoryPath> stashTokenPaths(const StashCreatePreview& preview) {
    std::vector<RepositoryPath> paths;
    paths.reserve(preview.token.paths.size());
    for (const StashPathToken& token : preview.token.paths) {
        paths.push_back(token.path);
    }
    return paths;
}

// Each token path is tested twice, independently of the other test, so it can land in both lists
// when the changes hold an untracked entry and another one for the same path, or in neither. Its
// index entries are carried over in either case.
StashCreationPlan stashCreationPlan(const StashCreatePreview& preview,
                                    const std::optional<std::string>& message) {
    StashCreationPlan plan;
    const auto& changes = preview.token.status.changes;
    for (const StashPathToken& token : preview.token.paths) {
        // A rename is found from either end: for a change with path b and original path a, a token
        // for a and a token for b both count as tracked. An absent original path simply fails this
        // half of the test.
        const bool tracked = std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& change) {
            return change.worktreeStatus != GitDeltaStatus::untracked &&
                   (change.path == token.path || (change.originalPath && *change.originalPath == token.path));
        });
        // With untracked files left out, the test ends here without looking at the changes. Only
        // the change's own path is compared, not its original path.
        const bool untracked =
            preview.includeUntracked &&
            std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& change) {
                return change.worktreeStatus == GitDeltaStatus::untracked && change.path == token.path;
            });
        if (tracked) {
            plan.trackedPaths.push_back(token.path);
        }
        if (untracked) {
            plan.untrackedPaths.push_back(token.path);
        }
        // Entries are appended without removing duplicates, so a path with several index entries
        // keeps them all, side by side.
        plan.indexEntries.insert(plan.indexEntries.end(), token.indexEntries.begin(),
                                 token.indexEntries.end());
    }
    plan.message = stashMessage(message);
    return plan;
}

std::string stashMessage(const std::optional<std::string>& message) {
    // A missing message and one made of white space alone end in the same default, while white
    // space inside the text stays: "  two  words \n" becomes "two  words".
    if (!message) {
        return std::string(StashCreation::defaultMessage);
    }
    // Every space separator and line break counts, a no-break or ideographic space as well as ASCII's.
    const std::string_view trimmed = trimWhitespaceAndNewlines(*message);
    if (trimmed.empty()) {
        return std::string(StashCreation::defaultMessage);
    }
    return std::string(trimmed);
}

// The preview must carry a head, because it is dereferenced below without a check. Component
// numbers are positions in the token's path list, so that list and the backups must be in the same
// order.
std::vector<RecoveryArtifactInput>
stashCreationComponents(const GitObjectID& stashObject, const StashCreatePreview& preview,
                        const std::vector<std::optional<std::string>>& backups) {
    std::vector<RecoveryArtifactInput> inputs;
    inputs.push_back(RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::retainedReference,
                                           .fileName = std::string(StashCreation::retainedReferenceFileName),
                                           .bytes = "detached\n" + stashObject.text() + "\n"});
    for (std::size_t number = 0; number < preview.token.paths.size(); ++number) {
        const std::string suffix = std::to_string(number);
        // A backup list shorter than the path list counts as having no copy for the rest. With two
        // paths and bytes for the second alone, the files are path-0.json, original-1 and
        // path-1.json, so a number keeps pointing at its path. An empty but present backup still
        // gets its file, which tells an empty original from one without a copy.
        if (number < backups.size() && backups[number]) {
            inputs.push_back(RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::worktreeFile,
                                                   .fileName = "original-" + suffix,
                                                   .bytes = *backups[number]});
        }
        inputs.push_back(RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::manifest,
                                               .fileName = "path-" + suffix + ".json",
                                               .bytes = encodeJSONText(preview.token.paths[number])});
    }
    // This checkpoint names every token path and the phase in which the objects are retained.
    const auto first = StashRecoveryCheckpoint::make(stashObject, *preview.head, stashTokenPaths(preview),
                                                     StashRecoveryPhase::objectsRetained);
    inputs.push_back(RecoveryArtifactInput{.kind = RecoveryArtifactComponentKind::manifest,
                                           .fileName = "stash-checkpoint-0.json",
                                           .bytes = encodeJSONText(first)});
    return inputs;
}

bool isExactPublication(const std::vector<StashEntry>& before, const std::vector<StashEntry>& after,
                        const GitObjectID& objectID) {
    // The size test also keeps before[index - 1] in range in the loop below. From [B, A], only [C,
    // B, A] can pass when C is the expected object; a second entry added meanwhile makes the size
    // differ by two and is refused. An empty earlier list passes with the new entry alone.
    if (after.empty() || after.front().objectID != objectID || after.size() != before.size() + 1) {
        return false;
    }
    for (std::size_t index = 1; index < after.size(); ++index) {
        const StashEntry& moved = after[index];
        const StashEntry& earlier = before[index - 1];
        // Equal length does not prove the older entries survived: one could have been dropped and
        // another added, so each is compared by object, subject and creation time.
        if (moved.objectID != earlier.objectID || moved.subject != earlier.subject ||
            moved.createdAt != earlier.createdAt) {
            return false;
        }
    }
    return true;
}

// The text comes from the caller, so it goes through the redactor, unlike the fixed messages of
// the other three outcomes. Nothing was published, hence no refresh is asked for.
StashCreationStop StashCreationStop::failure(std::string message) {
    return StashCreationStop{.disposition = StashCreateDisposition::notPublished,
                             .message = SensitiveDataRedactor::redact(message),
                             .refresh = false,
                             .failurePhase = StashRecoveryPhase::unknown};
}

// The disposition stays unknown because the stash may or may not be in the list, and a refresh is
// requested for the same reason.
StashCreationStop StashCreationStop::publicationUnconfirmed() {
    return StashCreationStop{.disposition = StashCreateDisposition::unknown,
                             .message = std::string(StashCreation::publicationUnconfirmedMessage),
                             .refresh = true,
                             .failurePhase = StashRecoveryPhase::unknown};
}

StashCreationStop StashCreationStop::cleanupIncomplete() {
    return StashCreationStop{.disposition = StashCreateDisposition::savedCleanupIncomplete,
                             .message = std::string(StashCreation::cleanupIncompleteMessage),
                             .refresh = true,
                             .failurePhase = StashRecoveryPhase::cleanupIncomplete};
}

StashCreationStop StashCreationStop::savedAndCleaned() {
    return StashCreationStop{.disposition = StashCreateDisposition::savedAndCleaned,
                             .message = std::string(StashCreation::savedAndCleanedMessage),
                             .refresh = true,
                             .failurePhase = std::nullopt};
}

} // namespace vandrel
