// The stash reviews: what saving or applying a stash would do, bound to the exact repository state it
// was computed from. They only read, and they notice a concurrent change by reading the state twice
// and by checking every pinned working file afterwards, never by locking.

#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/StashSessionSupport.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Stash/StashReviewDigest.hpp"
#include "VandrelDomain/Stash/StashUtilities.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Blocking reasons of the create review, in the order of its checks.
constexpr std::string_view createNeedsCommitMessage = "Create an initial commit before saving a stash.";
constexpr std::string_view createNeedsNoOperationMessage =
    "Resolve conflicts and finish the active Git operation before creating a stash.";
constexpr std::string_view createSparseCheckoutMessage =
    "Creating stashes with sparse checkout is not supported. Nothing will be changed.";
constexpr std::string_view selectFilesMessage = "Select one or more changed files.";
constexpr std::string_view selectionNoLongerChangedMessage =
    "A selected file is no longer changed. Refresh the selection.";
constexpr std::string_view untrackedNameNotTrashableMessage =
    "An included untracked filename cannot be moved to Trash safely. The whole selection is blocked.";
constexpr std::string_view recreatedAttributeFileMessage =
    "A staged-deleted attribute file recreated as untracked cannot be cleaned safely in one stash. Exclude "
    "untracked files or separate this file before saving; nothing will be changed.";
constexpr std::string_view unsafeSelectedFileMessage =
    "The selection contains an unsupported or unsafe file. The whole selected set is blocked.";
constexpr std::string_view createIndexFlagsMessage =
    "Intent-to-add, assume-unchanged or skip-worktree index flags are not supported for selected files. "
    "Clear those flags before creating a stash.";
constexpr std::string_view createUnsupportedEntryMessage =
    "The selection contains a symlink, submodule or conflicted index entry. The whole selection is blocked.";
constexpr std::string_view duplicateIndexEntriesMessage =
    "The selected index contains duplicate or conflicting entries.";
constexpr std::string_view unreadableIncludedFileMessage =
    "The selection contains an unsupported, unreadable or unsafe file. Nothing will be changed.";
constexpr std::string_view unsupportedChangeMessage =
    "The selection contains an unsupported submodule, conflict or copy. The whole selection is blocked.";
constexpr std::string_view nothingToSaveMessage = "Nothing to save.";

// Blocking reasons of the apply review, in the order of its checks.
constexpr std::string_view applyNeedsCommitMessage = "Create an initial commit before applying a stash.";
constexpr std::string_view applyNeedsCleanWorkingCopyMessage =
    "Apply requires a clean working copy: no staged, unstaged, untracked or conflicting changes, and no "
    "active operation.";
constexpr std::string_view receivingIndexMismatchMessage =
    "The receiving index does not match the actual HEAD tree. Resolve staged changes or replacement-object "
    "state before Apply.";
constexpr std::string_view applySparseCheckoutMessage =
    "Applying stashes with sparse checkout is not supported.";
constexpr std::string_view applyUnsupportedEntryMessage =
    "A touched stash or receiving path contains an unsupported symlink, submodule or conflicted index entry.";
constexpr std::string_view applyIndexFlagsMessage =
    "A touched file has intent-to-add, assume-unchanged or skip-worktree flags. Clear those flags and verify "
    "a clean working copy before Apply.";
constexpr std::string_view savedPathCollidesWithFolderMessage =
    "A saved path collides with an existing directory, symlink or unsupported parent. Move it explicitly "
    "before applying.";
constexpr std::string_view savedFileCollidesMessage =
    "A saved file collides with an existing ignored or tracked path. Move that path explicitly before "
    "applying.";

// Each read a review makes, as its request and the reading of Git's answer, so that a review can run
// several at once.

// Whether sparse checkout is on; an answer of another kind refuses with `unverifiedMessage`.
bool sparseCheckoutEnabled(const GitResponse& answer, std::string_view unverifiedMessage) {
    const auto* sparse = std::get_if<GitResponse::Boolean>(&answer.value());
    if (!sparse) {
        throw stashRefusal(unverifiedMessage);
    }
    return sparse->value;
}

bool sparseCheckoutEnabled(GitCommandExecuting& executor, const FileURL& repositoryURL,
                           const GitBackendDescriptor& backend, std::string_view unverifiedMessage,
                           const TaskContext& context) {
    return sparseCheckoutEnabled(
        executor.executeWithin(GitRequest::sparseCheckoutEnabled(), repositoryURL, backend, context),
        unverifiedMessage);
}

GitRequest stashTreeRequest(const GitObjectID& objectID) {
    if (!isFullObjectID(objectID.text().view())) {
        throw stashRefusal(RepositorySession::stashTreeUnreadableMessage);
    }
    return GitRequest::stashOperation(StashGitOperation{StashGitOperation::TreeEntries{objectID}});
}

// The entries in an answer to stashTreeRequest, which must outlive them.
const std::vector<StashIndexEntry>& stashTreeIn(const GitResponse& answer) {
    const auto* entries = std::get_if<GitResponse::StashEntries>(&answer.value());
    if (!entries) {
        throw stashRefusal(RepositorySession::stashTreeUnreadableMessage);
    }
    return entries->entries;
}

const std::vector<StashIndexEntry> noEntries;

GitRequest indexFlagsRequest() {
    return GitRequest::stashOperation(StashGitOperation{StashGitOperation::IndexFlags{}});
}

bool haveSupportedIndexFlags(const GitResponse& answer, const std::vector<RepositoryPath>& paths) {
    const auto* flags = std::get_if<GitResponse::StashIndexFlags>(&answer.value());
    if (!flags) {
        throw stashRefusal(RepositorySession::stashIndexFlagsUnverifiedMessage);
    }
    std::set<std::string> flagged;
    for (const StashIndexFlags& record : flags->flags) {
        if ((record.flags & StashIndexFlags::unsupportedFlags) != 0) {
            flagged.insert(record.path.bytes);
        }
    }
    return std::none_of(paths.begin(), paths.end(),
                        [&](const RepositoryPath& path) { return flagged.contains(path.bytes); });
}

// None for no paths: their digest needs no read.
std::optional<GitRequest> attributesRequest(const std::vector<RepositoryPath>& paths) {
    if (paths.empty()) {
        return std::nullopt;
    }
    return GitRequest::stashOperation(StashGitOperation{StashGitOperation::BatchAttributes{paths}});
}

// The digest of `pathCount` paths' attributes from the answer to attributesRequest, none for no paths.
std::string attributesDigest(const std::optional<GitResponse>& answer, std::size_t pathCount) {
    // One check-attr run for every path: Git answers six values per path, in the order asked, exactly
    // as it does for one path at a time.
    constexpr std::size_t valuesPerPath = 6;
    std::vector<std::vector<FilePreviewAttributeValue>> attributes;
    if (pathCount > 0) {
        const auto* values =
            answer ? std::get_if<GitResponse::FilePreviewAttributes>(&answer->value()) : nullptr;
        if (!values || values->attributes.size() != valuesPerPath * pathCount) {
            throw stashRefusal(RepositorySession::stashConversionPolicyUnreadableMessage);
        }
        attributes.reserve(pathCount);
        for (auto first = values->attributes.begin(); first != values->attributes.end();
             first += valuesPerPath) {
            attributes.emplace_back(first, first + valuesPerPath);
        }
    }
    return canonicalJSONDigest(std::span<const std::vector<FilePreviewAttributeValue>>(attributes));
}

// The working files a create review reads: the selected paths after their closure over renames, the
// saved paths and the outside paths, which together are every path and original path of a change and
// every selected path; in path order, each once.
std::vector<RepositoryPath> workingFilePaths(const RepositoryStatus& status,
                                             const StashCreateScope::SelectedFiles* selection) {
    std::vector<std::string_view> views;
    views.reserve(status.changes.size() + (selection ? selection->paths.size() : 0));
    for (const WorktreeChange& change : status.changes) {
        views.push_back(change.path.bytes);
        if (change.originalPath) {
            views.push_back(change.originalPath->bytes);
        }
    }
    if (selection) {
        for (const RepositoryPath& path : selection->paths) {
            views.push_back(path.bytes);
        }
    }
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    std::vector<RepositoryPath> paths;
    paths.reserve(views.size());
    for (const std::string_view view : views) {
        paths.push_back(RepositoryPath::fromBytes(view));
    }
    return paths;
}

// The working-file version check over the tokens of `lists`, one list after the other, as if they
// were one list.
void verifyWorkingFileVersions(WorkerPool& pool, const FileURL& repositoryURL,
                               std::initializer_list<std::span<const StashPathToken>> lists,
                               const std::vector<RepositoryPath>& mustBeMissing) {
    std::set<std::string_view> missing;
    for (const RepositoryPath& path : mustBeMissing) {
        missing.insert(path.bytes);
    }
    std::vector<const StashPathToken*> tokens;
    std::vector<RepositoryPath> paths;
    for (const std::span<const StashPathToken> list : lists) {
        for (const StashPathToken& token : list) {
            tokens.push_back(&token);
            paths.push_back(token.path);
        }
    }
    const std::vector<StashWorkingFileRead> reads = readStashWorkingFiles(pool, repositoryURL, paths, false);
    // The first token in order that fails decides, as when they are read one after the other.
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        if (reads[index].error) {
            std::rethrow_exception(reads[index].error);
        }
        const StashPathToken& token = *tokens[index];
        const bool isMissing = missing.contains(token.path.bytes);
        if (isMissing ? reads[index].snapshot.version.has_value()
                      : reads[index].snapshot.version != token.worktreeVersion) {
            throw stashRefusal(RepositorySession::stashWorkingFileChangedMessage);
        }
    }
}

// The working file of `path`; a missing parent folder counts as a missing file.
ConflictFileAccess::Snapshot readWorkingFile(const FileURL& repositoryURL, const RepositoryPath& path) {
    return ConflictFileAccess::snapshot(repositoryURL, path, true);
}

// The last "/"-separated component, empty components dropped, is the attributes file's name.
bool namesAttributeFile(const RepositoryPath& path) {
    const std::vector<RepositoryPath> single{path};
    return !attributeFilePaths(single, {}).empty();
}

// An untracked ".gitattributes" whose path also has a tracked change: the staged deletion of the file
// meets a new file of the same name, which one cleanup cannot put back correctly.
bool isRecreatedAttributeFile(const WorktreeChange& change, const std::vector<WorktreeChange>& included) {
    return change.worktreeStatus == GitDeltaStatus::untracked && namesAttributeFile(change.path) &&
           std::any_of(included.begin(), included.end(), [&](const WorktreeChange& other) {
               return other.path == change.path && other.worktreeStatus != GitDeltaStatus::untracked;
           });
}

bool sameEntrySets(const std::vector<StashIndexEntry>& a, const std::vector<StashIndexEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto key = [](const StashIndexEntry& entry) {
        return std::tuple(entry.path.bytes, entry.mode, entry.objectID.text().str(), entry.stage);
    };
    std::set<std::tuple<std::string, std::string, std::string, std::int64_t>> first;
    std::set<std::tuple<std::string, std::string, std::string, std::int64_t>> second;
    for (const auto& entry : a) {
        first.insert(key(entry));
    }
    for (const auto& entry : b) {
        second.insert(key(entry));
    }
    return first == second;
}

// The four reads of a stash working-copy state, started at once. Their answers are taken in order; an
// error of one drops the others, whose destructors stop and await them.
struct StashStateReads {
    std::array<ConcurrentGitRead, 4> reads;
};

StashStateReads startStashStateReads(WorkerPool& pool, const std::shared_ptr<GitCommandExecuting>& executor,
                                     const FileURL& repositoryURL, const GitBackendDescriptor& backend,
                                     const TaskContext& context) {
    const auto read = [&](GitRequest request) {
        return ConcurrentGitRead(pool, executor, repositoryURL, backend, std::move(request), context.stop);
    };
    return StashStateReads{
        {read(GitRequest::status(false)), read(GitRequest::operationContext()),
         read(GitRequest::stashOperation(StashGitOperation{StashGitOperation::IndexEntries{}})),
         read(GitRequest::configuration())}};
}

RepositorySession::StashWorkingCopyState takeStashState(StashStateReads& pending,
                                                        const TaskContext& context) {
    const GitResponse status = pending.reads[0].get(context.stop);
    const GitResponse operation = pending.reads[1].get(context.stop);
    const GitResponse index = pending.reads[2].get(context.stop);
    const GitResponse configuration = pending.reads[3].get(context.stop);
    const auto* statusAnswer = std::get_if<GitResponse::Status>(&status.value());
    const auto* operationAnswer = std::get_if<GitResponse::OperationContext>(&operation.value());
    const auto* indexAnswer = std::get_if<GitResponse::StashEntries>(&index.value());
    const auto* configurationAnswer = std::get_if<GitResponse::Configuration>(&configuration.value());
    if (!statusAnswer || !operationAnswer || !indexAnswer || !configurationAnswer) {
        throw stashRefusal(RepositorySession::stashWorkingCopyUnverifiedMessage);
    }
    return RepositorySession::StashWorkingCopyState{.status = statusAnswer->status,
                                                    .operation = operationAnswer->context,
                                                    .indexEntries = indexAnswer->entries,
                                                    .configuration = configurationAnswer->entries};
}

} // namespace

// ---- shared reads ----

std::optional<GitResponse> RepositorySession::readStatusIfAvailable(const TaskContext& context) {
    try {
        return executor_->executeWithin(GitRequest::status(false), repositoryURL_, backend_, context);
    } catch (...) {
        return std::nullopt;
    }
}

RepositorySession::StashWorkingCopyState
RepositorySession::readStashWorkingCopyState(const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    StashStateReads reads = startStashStateReads(pool_, executor_, repositoryURL_, backend_, context);
    StashWorkingCopyState state = takeStashState(reads, context);
    throwIfClosedOrCancelled(context);
    return state;
}

std::vector<StashIndexEntry> RepositorySession::readExactStashTree(const GitObjectID& objectID,
                                                                   const TaskContext& context) {
    return stashTreeIn(
        executor_->executeWithin(stashTreeRequest(objectID), repositoryURL_, backend_, context));
}

bool RepositorySession::stashPathsHaveSupportedIndexFlags(const std::vector<RepositoryPath>& paths,
                                                          const TaskContext& context) {
    return haveSupportedIndexFlags(
        executor_->executeWithin(indexFlagsRequest(), repositoryURL_, backend_, context), paths);
}

std::string RepositorySession::stashAttributesDigest(const std::vector<RepositoryPath>& paths,
                                                     const TaskContext& context) {
    std::optional<GitResponse> answer;
    if (const std::optional<GitRequest> request = attributesRequest(paths)) {
        answer = executor_->executeWithin(*request, repositoryURL_, backend_, context);
    }
    return attributesDigest(answer, paths.size());
}

void RepositorySession::verifyStashWorkingFiles(const std::vector<StashPathToken>& tokens,
                                                const std::vector<RepositoryPath>& mustBeMissing,
                                                const TaskContext&) {
    verifyWorkingFileVersions(pool_, repositoryURL_, {tokens}, mustBeMissing);
}

// ---- creation review ----

StashCreatePreview RepositorySession::previewStashCreation(const StashCreateScope& scope,
                                                           bool includeUntracked,
                                                           const TaskContext& context) {
    // Its status and index entries move into the token once the checks have read them.
    StashWorkingCopyState first = readStashWorkingCopyState(context);
    const RepositoryStatus& status = first.status;
    // Every failing check replaces the reason of the one before: the preview names the last.
    std::optional<std::string> reason;
    const auto block = [&](std::string_view message) { reason = std::string(message); };

    const std::optional<GitObjectID>& head = status.branch.objectID;
    // The reads that need only the first state start at once, before the review works out its paths;
    // each answer is taken where the review comes to it, so the first failure in the review's order is
    // the one reported.
    const auto start = [&](GitRequest request) {
        return ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_, std::move(request),
                                 context.stop);
    };
    ConcurrentGitRead sparseRead = start(GitRequest::sparseCheckoutEnabled());
    std::optional<ConcurrentGitRead> headTreeRead;
    if (head && isFullObjectID(head->text().view())) {
        headTreeRead.emplace(pool_, executor_, repositoryURL_, backend_, stashTreeRequest(*head),
                             context.stop);
    }
    ConcurrentGitRead indexFlagsRead = start(indexFlagsRequest());
    const auto* selection = std::get_if<StashCreateScope::SelectedFiles>(&scope.value);
    StashCreatePathSets sets = stashCreatePathSets(status, scope, includeUntracked);
    // The conversion attributes of the saved paths need only those paths: they are read beside the
    // working files. Nothing the review reads changes another read's answer, and a file or attribute
    // changed meanwhile is caught by the second state read and the version check.
    std::optional<ConcurrentGitRead> attributesRead;
    if (std::optional<GitRequest> request = attributesRequest(sets.savedPaths)) {
        attributesRead.emplace(pool_, executor_, repositoryURL_, backend_, std::move(*request), context.stop);
    }
    // Each selected, saved or outside file is read once, all of them at once and while the Git reads
    // run: its version, or none when it cannot be read safely. A read never ends the review, so reading
    // ahead of the checks before it changes no outcome.
    const std::vector<RepositoryPath> readPaths = workingFilePaths(status, selection);
    std::vector<StashWorkingFileRead> reads = readStashWorkingFiles(pool_, repositoryURL_, readPaths, false);

    if (!head) {
        block(createNeedsCommitMessage);
    }
    if (first.operation || !status.conflicts().empty()) {
        block(createNeedsNoOperationMessage);
    }
    if (sparseCheckoutEnabled(sparseRead.get(context.stop), stashCreationSparseCheckoutUnverifiedMessage)) {
        block(createSparseCheckoutMessage);
    }
    if (selection) {
        if (selection->paths.empty()) {
            block(selectFilesMessage);
        }
        std::set<std::string_view> changed;
        for (const WorktreeChange& change : status.changes) {
            changed.insert(change.path.bytes);
            if (change.originalPath) {
                changed.insert(change.originalPath->bytes);
            }
        }
        const bool allChanged =
            std::all_of(selection->paths.begin(), selection->paths.end(),
                        [&](const RepositoryPath& path) { return changed.contains(path.bytes); });
        if (!allChanged) {
            block(selectionNoLongerChangedMessage);
        }
    }

    const auto& included = sets.includedChanges;
    if (std::any_of(included.begin(), included.end(), [](const WorktreeChange& change) {
            return change.worktreeStatus == GitDeltaStatus::untracked && !isValidUTF8(change.path.bytes);
        })) {
        block(untrackedNameNotTrashableMessage);
    }
    if (std::any_of(included.begin(), included.end(), [&](const WorktreeChange& change) {
            return isRecreatedAttributeFile(change, included);
        })) {
        block(recreatedAttributeFileMessage);
    }

    // The remaining reads' answers are taken in the review's order, so that the first read to fail in
    // it is the one reported; what the review works out of them waits until the second state read runs.
    std::optional<GitResponse> headTreeAnswer;
    if (head) {
        if (!headTreeRead) {
            throw stashRefusal(stashTreeUnreadableMessage);
        }
        headTreeAnswer = headTreeRead->get(context.stop);
        (void)stashTreeIn(*headTreeAnswer);
    }
    const bool flagsSupported = haveSupportedIndexFlags(indexFlagsRead.get(context.stop), sets.savedPaths);
    std::optional<GitResponse> attributesAnswer =
        attributesRead ? std::optional<GitResponse>(attributesRead->get(context.stop)) : std::nullopt;

    // Every read the token is made of has its answer: the second state read starts now, and the token
    // is put together while it runs. Only its verdict, taken after the token's own, compares the states.
    throwIfClosedOrCancelled(context);
    StashStateReads secondReads = startStashStateReads(pool_, executor_, repositoryURL_, backend_, context);

    std::vector<StashPathToken> pathTokens;
    std::vector<StashPathToken> outsideTokens;
    {
        const StashEntriesByPath indexEntriesOf(first.indexEntries);
        const StashEntriesByPath headEntriesOf(headTreeAnswer ? stashTreeIn(*headTreeAnswer) : noEntries);
        // One token for each saved path, and what the per-path checks find in its index and HEAD entries
        // (the path's index entries together with the HEAD tree's entries of the same path); their reasons
        // are set below, in the review's order, once the versions are known.
        struct SavedPathCheck {
            bool unsupportedEntry = false;
            bool duplicateEntries = false;
        };
        std::vector<SavedPathCheck> savedChecks;
        pathTokens.reserve(sets.savedPaths.size());
        savedChecks.reserve(sets.savedPaths.size());
        for (const RepositoryPath& path : sets.savedPaths) {
            savedChecks.push_back(SavedPathCheck{.unsupportedEntry = !indexEntriesOf.allSupported(path) ||
                                                                     !headEntriesOf.allSupported(path),
                                                 .duplicateEntries = indexEntriesOf.count(path) > 1});
            pathTokens.push_back(StashPathToken{
                .path = path, .indexEntries = indexEntriesOf(path), .worktreeVersion = std::nullopt});
        }
        outsideTokens.reserve(sets.outsidePaths.size());
        for (const RepositoryPath& path : sets.outsidePaths) {
            outsideTokens.push_back(StashPathToken{
                .path = path, .indexEntries = indexEntriesOf(path), .worktreeVersion = std::nullopt});
        }
        // The version each path read gave, or none when it could not be read safely. Only what a read
        // reports as a failure makes a file unreadable; anything else goes on.
        std::vector<std::optional<std::optional<ConflictFileVersion>>> versions(readPaths.size());
        for (std::size_t index = 0; index < readPaths.size(); ++index) {
            if (!reads[index].error) {
                versions[index] = std::move(reads[index].snapshot.version);
                continue;
            }
            try {
                std::rethrow_exception(reads[index].error);
            } catch (const std::exception&) {
            }
        }
        // `readPaths` holds every path the review asks for, each once and in byte order.
        const auto versionOf =
            [&](const RepositoryPath& path) -> const std::optional<std::optional<ConflictFileVersion>>& {
            const auto found =
                std::lower_bound(readPaths.begin(), readPaths.end(), path,
                                 [](const RepositoryPath& read, const RepositoryPath& wanted) {
                                     return std::string_view(read.bytes) < std::string_view(wanted.bytes);
                                 });
            if (found == readPaths.end() || found->bytes != path.bytes) {
                throw std::logic_error("a create review looked for a working file it did not read");
            }
            return versions[static_cast<std::size_t>(found - readPaths.begin())];
        };
        if (selection) {
            for (const RepositoryPath& path : sets.selectedPaths) {
                if (!versionOf(path)) {
                    block(unsafeSelectedFileMessage);
                }
            }
        }
        if (!flagsSupported) {
            block(createIndexFlagsMessage);
        }
        for (std::size_t index = 0; index < pathTokens.size(); ++index) {
            if (savedChecks[index].unsupportedEntry) {
                block(createUnsupportedEntryMessage);
            }
            if (savedChecks[index].duplicateEntries) {
                block(duplicateIndexEntriesMessage);
            }
            if (const auto& version = versionOf(pathTokens[index].path)) {
                pathTokens[index].worktreeVersion = *version;
            } else {
                block(unreadableIncludedFileMessage);
            }
        }
        if (std::any_of(sets.matchedChanges.begin(), sets.matchedChanges.end(),
                        [](const WorktreeChange& change) {
                            return change.isSubmodule || change.isConflict ||
                                   change.indexStatus == GitDeltaStatus::copied ||
                                   change.worktreeStatus == GitDeltaStatus::copied;
                        })) {
            block(unsupportedChangeMessage);
        }
        // An outside file that cannot be read safely is left alone and pinned by nothing.
        std::erase_if(outsideTokens, [&](StashPathToken& token) {
            const auto& version = versionOf(token.path);
            if (!version) {
                return true;
            }
            token.worktreeVersion = *version;
            return false;
        });
    }
    std::optional<std::string> currentBranch = status.branch.headName;
    if (status.branch.isDetached()) {
        currentBranch.reset();
    }
    const std::optional<GitObjectID> reviewedHead = head;
    StashCreateToken token{
        .canonicalRepositoryPath = canonicalRepositoryPath(repositoryURL_),
        .status = std::move(first.status),
        .operation = first.operation,
        .paths = std::move(pathTokens),
        .indexEntries = std::move(first.indexEntries),
        .outsidePaths = std::move(outsideTokens),
        .configurationDigest =
            canonicalJSONDigest(std::span<const GitConfigurationEntry>(first.configuration)),
        .attributesDigest = attributesDigest(attributesAnswer, sets.savedPaths.size()),
    };

    // The check of the pinned working files runs beside the second state read: both only follow the
    // reads above, and the state's verdict is taken first, as when the check comes after it.
    std::exception_ptr changedFile;
    if (!sets.files.empty() && !reason) {
        try {
            verifyWorkingFileVersions(pool_, repositoryURL_, {token.paths, token.outsidePaths}, {});
        } catch (...) {
            changedFile = std::current_exception();
        }
    }
    // What only the token was made of goes while the second state read runs, not after it.
    const auto release = [](auto& value) { [[maybe_unused]] const auto released = std::move(value); };
    release(reads);
    release(headTreeAnswer);
    release(attributesAnswer);
    release(sets.selectedPaths);
    release(sets.matchedChanges);
    release(sets.includedChanges);
    release(sets.savedPaths);
    release(sets.outsidePaths);
    const StashWorkingCopyState second = takeStashState(secondReads, context);
    throwIfClosedOrCancelled(context);
    if (second.status != token.status || second.operation != token.operation ||
        second.indexEntries != token.indexEntries ||
        canonicalJSONDigest(std::span<const GitConfigurationEntry>(second.configuration)) !=
            token.configurationDigest) {
        throw stashRefusal(stashCreationStateChangedMessage);
    }
    if (changedFile) {
        std::rethrow_exception(changedFile);
    }
    if (!reason && sets.files.empty()) {
        block(nothingToSaveMessage);
    }

    return StashCreatePreview{.scope = scope,
                              .head = reviewedHead,
                              .currentBranch = std::move(currentBranch),
                              .includeUntracked = includeUntracked,
                              .files = std::move(sets.files),
                              .remainingPathCount = sets.remainingPathCount,
                              .blockingReason = std::move(reason),
                              .token = std::move(token)};
}

// ---- graph verification ----

std::vector<GitObjectID> RepositorySession::readStashCommitParents(const GitObjectID& objectID,
                                                                   const TaskContext& context) {
    if (!isFullObjectID(objectID.text().view())) {
        throw stashRefusal(stashSourceUnavailableMessage);
    }
    const GitResponse answer = executor_->executeWithin(
        GitRequest::stashOperation(StashGitOperation{StashGitOperation::Parents{objectID}}), repositoryURL_,
        backend_, context);
    const auto* parents = std::get_if<GitResponse::ObjectIDs>(&answer.value());
    if (!parents) {
        throw stashRefusal(stashSourceUnavailableMessage);
    }
    return parents->objectIDs;
}

std::vector<DiffFileSummary>
RepositorySession::readStashContentsOverview(const std::optional<GitObjectID>& parent,
                                             const GitObjectID& commit, const TaskContext& context) {
    const DiffComparison comparison{DiffComparison::Commit{.parent = parent, .commit = commit}};
    const GitResponse answer = executor_->executeWithin(
        GitRequest::stashOperation(StashGitOperation{StashGitOperation::ContentsOverview{comparison}}),
        repositoryURL_, backend_, context);
    const auto* overview = std::get_if<GitResponse::DiffOverview>(&answer.value());
    if (!overview) {
        throw stashRefusal(stashFilesUnreadableMessage);
    }
    return overview->overview.files;
}

StashContents RepositorySession::verifyStashGraph(const GitObjectID& objectID, const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const std::vector<GitObjectID> parents = readStashCommitParents(objectID, context);
    if (parents.size() != 2 && parents.size() != 3) {
        throw stashRefusal(unsupportedStashGraphMessage);
    }
    const GitObjectID& base = parents[0];
    const GitObjectID& index = parents[1];
    std::optional<GitObjectID> untracked;
    if (parents.size() == 3) {
        untracked = parents[2];
    }
    for (const GitObjectID* parent :
         std::array<const GitObjectID*, 2>{&index, untracked ? &*untracked : nullptr}) {
        if (parent != nullptr && !isFullObjectID(parent->text().view())) {
            throw stashRefusal(stashSourceUnavailableMessage);
        }
    }
    // Once the stash's parents are known, the rest of the graph and the three file lists are read at
    // once; the answers are still taken in order, so the graph is checked before any list is used, and
    // an error of one drops the others, whose destructors stop and await them.
    const auto read = [&](StashGitOperation operation) {
        return ConcurrentGitRead(pool_, executor_, repositoryURL_, backend_,
                                 GitRequest::stashOperation(std::move(operation)), context.stop);
    };
    const auto overview = [&](const std::optional<GitObjectID>& parent, const GitObjectID& commit) {
        return read(StashGitOperation{StashGitOperation::ContentsOverview{
            DiffComparison{DiffComparison::Commit{.parent = parent, .commit = commit}}}});
    };
    ConcurrentGitRead indexParents = read(StashGitOperation{StashGitOperation::Parents{index}});
    std::optional<ConcurrentGitRead> untrackedParents;
    if (untracked) {
        untrackedParents.emplace(
            pool_, executor_, repositoryURL_, backend_,
            GitRequest::stashOperation(StashGitOperation{StashGitOperation::Parents{*untracked}}),
            context.stop);
    }
    ConcurrentGitRead stagedRead = overview(base, index);
    ConcurrentGitRead unstagedRead = overview(index, objectID);
    std::optional<ConcurrentGitRead> untrackedRead;
    if (untracked) {
        untrackedRead.emplace(
            pool_, executor_, repositoryURL_, backend_,
            GitRequest::stashOperation(StashGitOperation{StashGitOperation::ContentsOverview{
                DiffComparison{DiffComparison::Commit{.parent = std::nullopt, .commit = *untracked}}}}),
            context.stop);
    }
    const auto parentsIn = [&](ConcurrentGitRead& pending) {
        const GitResponse answer = pending.get(context.stop);
        const auto* ids = std::get_if<GitResponse::ObjectIDs>(&answer.value());
        if (!ids) {
            throw stashRefusal(stashSourceUnavailableMessage);
        }
        return ids->objectIDs;
    };
    const auto filesIn = [&](ConcurrentGitRead& pending) {
        const GitResponse answer = pending.get(context.stop);
        const auto* files = std::get_if<GitResponse::DiffOverview>(&answer.value());
        if (!files) {
            throw stashRefusal(stashFilesUnreadableMessage);
        }
        return files->overview.files;
    };
    const std::vector<GitObjectID> indexParentIDs = parentsIn(indexParents);
    if (indexParentIDs.size() != 1 || indexParentIDs[0] != base) {
        throw stashRefusal(unsupportedStashGraphMessage);
    }
    if (untrackedParents && !parentsIn(*untrackedParents).empty()) {
        throw stashRefusal(unsupportedUntrackedParentMessage);
    }
    std::vector<DiffFileSummary> staged = filesIn(stagedRead);
    std::vector<DiffFileSummary> unstaged = filesIn(unstagedRead);
    std::vector<DiffFileSummary> untrackedFiles =
        untrackedRead ? filesIn(*untrackedRead) : std::vector<DiffFileSummary>{};
    throwIfClosedOrCancelled(context);
    return StashContents::make(objectID, base, index, std::move(untracked), std::move(staged),
                               std::move(unstaged), std::move(untrackedFiles));
}

// ---- apply review ----

StashApplyPreview RepositorySession::previewStashApply(const GitObjectID& objectID, bool restoreIndex,
                                                       const TaskContext& context) {
    const StashContents contents = verifyStashGraph(objectID, context);
    const StashWorkingCopyState first = readStashWorkingCopyState(context);
    const RepositoryStatus& status = first.status;
    std::optional<std::string> reason;
    const auto block = [&](std::string_view message) { reason = std::string(message); };

    const std::optional<GitObjectID>& head = status.branch.objectID;
    if (!head) {
        block(applyNeedsCommitMessage);
    }
    if (first.operation || !status.changes.empty()) {
        block(applyNeedsCleanWorkingCopyMessage);
    }
    if (head && !sameEntrySets(first.indexEntries, readExactStashTree(*head, context))) {
        block(receivingIndexMismatchMessage);
    }
    if (sparseCheckoutEnabled(*executor_, repositoryURL_, backend_, stashApplySparseCheckoutUnverifiedMessage,
                              context)) {
        block(applySparseCheckoutMessage);
    }

    std::vector<std::vector<StashIndexEntry>> trees;
    trees.push_back(readExactStashTree(contents.worktreeObjectID, context));
    trees.push_back(readExactStashTree(contents.indexObjectID, context));
    trees.push_back(readExactStashTree(contents.baseObjectID, context));
    const std::vector<StashIndexEntry> savedUntracked =
        contents.untrackedObjectID ? readExactStashTree(*contents.untrackedObjectID, context)
                                   : std::vector<StashIndexEntry>{};
    trees.push_back(savedUntracked);
    trees.push_back(first.indexEntries);

    const std::vector<RepositoryPath> touched = stashTouchedPaths(contents);
    std::set<std::string> touchedBytes;
    for (const RepositoryPath& path : touched) {
        touchedBytes.insert(path.bytes);
    }
    std::vector<StashIndexEntry> checked;
    for (const auto& tree : trees) {
        std::copy_if(tree.begin(), tree.end(), std::back_inserter(checked),
                     [&](const StashIndexEntry& entry) { return touchedBytes.contains(entry.path.bytes); });
    }
    if (!allStashIndexEntriesSupported(checked)) {
        block(applyUnsupportedEntryMessage);
    }
    if (!stashPathsHaveSupportedIndexFlags(touched, context)) {
        block(applyIndexFlagsMessage);
    }

    std::set<std::string> indexedPaths;
    for (const StashIndexEntry& entry : first.indexEntries) {
        indexedPaths.insert(entry.path.bytes);
    }
    std::set<std::string> untrackedPaths;
    for (const StashIndexEntry& entry : savedUntracked) {
        untrackedPaths.insert(entry.path.bytes);
    }
    std::vector<StashPathToken> tokens;
    for (const RepositoryPath& path : touched) {
        ConflictFileAccess::Snapshot snapshot;
        try {
            snapshot = readWorkingFile(repositoryURL_, path);
        } catch (const std::exception&) {
            block(savedPathCollidesWithFolderMessage);
            continue;
        }
        if (snapshot.version && (!indexedPaths.contains(path.bytes) || untrackedPaths.contains(path.bytes))) {
            block(savedFileCollidesMessage);
        }
        tokens.push_back(makeStashPathToken(path, first.indexEntries, snapshot.version));
    }

    std::vector<RepositoryPath> tokenPaths;
    for (const StashPathToken& token : tokens) {
        tokenPaths.push_back(token.path);
    }
    StashApplyToken token{
        .canonicalRepositoryPath = canonicalRepositoryPath(repositoryURL_),
        .receivingBranch = status.branch,
        .indexEntries = first.indexEntries,
        .paths = std::move(tokens),
        .configurationDigest =
            canonicalJSONDigest(std::span<const GitConfigurationEntry>(first.configuration)),
        .attributesDigest = stashAttributesDigest(tokenPaths, context),
    };

    const StashWorkingCopyState second = readStashWorkingCopyState(context);
    if (second.status != first.status || second.operation != first.operation ||
        second.indexEntries != first.indexEntries ||
        canonicalJSONDigest(std::span<const GitConfigurationEntry>(second.configuration)) !=
            token.configurationDigest) {
        throw stashRefusal(stashApplyStateChangedMessage);
    }
    if (!reason) {
        verifyStashWorkingFiles(token.paths, {}, context);
    }

    std::optional<std::string> currentBranch = status.branch.headName;
    if (status.branch.isDetached()) {
        currentBranch.reset();
    }
    return StashApplyPreview{.objectID = objectID,
                             .receivingHEAD = head,
                             .currentBranch = std::move(currentBranch),
                             .restoreIndex = restoreIndex,
                             .blockingReason = std::move(reason),
                             .token = std::move(token)};
}

} // namespace vandrel
