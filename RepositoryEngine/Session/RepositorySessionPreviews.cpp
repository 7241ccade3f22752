// The reads a window makes before it offers a guarded change: the conflict document of a conflicted
// file, the rebase preview and the commit checkout preview.

#include "RepositoryEngine/Session/ConcurrentGitRead.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace vandrel {

namespace {

// The answer of work run as a tracked read, handed to the caller that waits for it.
template <class T>
class TrackedOutcome {
public:
    // The first call decides the outcome and later calls are ignored. The guard's destructor
    // depends on this: it reports a cancellation every time it runs, and that must not replace an
    // answer already given. Pass either a value or an error, because take() reads the value
    // whenever there is no error.
    void finish(std::optional<T> value, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return;
            }
            value_ = std::move(value);
            error_ = std::move(error);
            finished_ = true;
        }
        // Notified after the mutex is released, so a woken waiter does not at once block on a lock
        // still held here.
        changed_.notify_all();
    }

    // Blocks until finish() has run, with no timeout and no stop token of its own, so each path
    // through the work must end in finish(). The value is moved out, so it can be taken only once.
    T take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Travels with the work into the tracked read. A read cancelled before it started never calls the work;
// the guard is then released unused and tells the waiting caller so.
template <class T>
class TrackedOutcomeGuard {
public:
    explicit TrackedOutcomeGuard(std::shared_ptr<TrackedOutcome<T>> outcome) : outcome(std::move(outcome)) {}
    // A copy would run the destructor a second time and could report a cancellation while the work
    // is still going. Share the guard through a pointer instead.
    TrackedOutcomeGuard(const TrackedOutcomeGuard&) = delete;
    TrackedOutcomeGuard& operator=(const TrackedOutcomeGuard&) = delete;
    ~TrackedOutcomeGuard() { outcome->finish(std::nullopt, std::make_exception_ptr(CancellationError())); }

    // Shared between the waiting caller and the work, so the outcome stays alive for whichever of
    // the two lets go last.
    const std::shared_ptr<TrackedOutcome<T>> outcome;
};

// Copies of a std::stop_source share one stop state, so a request made on this copy reaches each
// token taken from the source it was copied from.
struct StopSignal {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
};

// What Git answered for one rebase preview; no merge base means unrelated histories.
struct RebasePreviewAnswers {
    std::optional<GitObjectID> mergeBase;
    // The three responses below are filled only after a merge base was found, so check mergeBase
    // before dereferencing them.
    std::optional<GitResponse> replayCount;
    std::optional<GitResponse> mergeCommitCount;
    std::optional<GitResponse> commits;
};

// Maps a Git index stage to its side: 1 is the base, 2 is ours and any other value is taken as
// theirs. The reference points into the document, which must outlive it.
const std::vector<std::uint8_t>& sideOf(const ConflictDocument& document, std::int64_t stage) {
    switch (stage) {
    case 1:
        return document.base;
    case 2:
        return document.ours;
    default:
        return document.theirs;
    }
}

// Builds the failure for a checkout that is turned down before any Git command runs; the caller
// throws it.
GitCommandFailure checkoutRefusal(const GitObjectID& objectID, std::string_view message) {
    return GitCommandFailure(
        GitRequest::command(RepositoryCommand::checkout(std::string(objectID.text().view()))), std::nullopt,
        std::string(message));
}

} // namespace

// A side as the working file would hold it, so that a whole version taken into the Result is what Git
// writes for it (line endings, working-tree encoding, smudged LFS content). Where Git cannot convert it
// (a smudge whose object is missing, say) the repository's bytes stand in; a whole-version save then
// converts again and refuses.
std::vector<std::uint8_t> RepositorySession::readConflictSide(const RepositoryPath& path,
                                                              const ConflictIndexEntry& entry,
                                                              const TaskContext& context) {
    // Gives nullopt when Git answered with something other than a blob. A failed command still
    // throws, which the first call below catches and the second lets through.
    const auto blobOf = [&](const GitRequest& request) -> std::optional<std::vector<std::uint8_t>> {
        const GitResponse response = executor_->executeWithin(request, repositoryURL_, backend_, context);
        if (const auto* blob = std::get_if<GitResponse::Blob>(&response.value())) {
            return blob->bytes;
        }
        return std::nullopt;
    };
    std::optional<std::vector<std::uint8_t>> side;
    try {
        side = blobOf(GitRequest::conflictWorkingTreeObject(entry.objectID, path));
    } catch (const GitCommandFailure&) {
        // A failure may be the result of a requested stop. Checking here keeps a stopped read from
        // going on to the fallback.
        throwIfStopRequested(context.stop);
    }
    // Reached both when the conversion failed and when it answered without a blob.
    if (!side) {
        side = blobOf(GitRequest::conflictObject(entry.objectID));
    }
    if (!side) {
        throw GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt,
                                std::string(conflictSourceBlobUnreadableMessage));
    }
    return std::move(*side);
}

// Reads the conflict state, then the sides, then the state again, and accepts the document only if
// both states carry the same token. The sides come from separate Git reads made without the lock,
// so this comparison is what ties them to one state of the index.
ConflictDocument RepositorySession::readConflictDocument(const RepositoryPath& path,
                                                         const std::optional<ConflictDocument>& earlier,
                                                         const TaskContext& context) {
    std::uint64_t generation = 0;
    {
        // The lock covers only the check and the copy of the generation. It is released before Git
        // runs, and the generation is compared again at the end.
        Lock lock(actor_);
        if (isClosed_ || isMutationExecuting_) {
            throw CancellationError();
        }
        generation = generation_;
    }

    ConflictResolutionState first = readConflictResolutionState(path, context);
    // Refers into first, so first.token must stay in place until the last comparison; it is moved
    // out only in the return statement.
    const ConflictResolutionToken& token = first.token;

    // An earlier document is usable only if it has a token and belongs to the same path in the
    // same repository. Otherwise the pointer is null and each side is read afresh.
    const ConflictResolutionToken* earlierToken =
        earlier && earlier->path.bytes == path.bytes && earlier->resolutionToken &&
                earlier->resolutionToken->canonicalRepositoryPath == token.canonicalRepositoryPath
            ? &*earlier->resolutionToken
            : nullptr;
    std::map<std::int64_t, std::vector<std::uint8_t>> sides;
    for (const ConflictIndexEntry& entry : token.indexEntries) {
        // Reuse is decided entry by entry. If only the stage 3 entry differs from the earlier
        // token, base and ours are copied from the earlier document and only theirs is read from
        // Git.
        if (earlierToken != nullptr &&
            std::find(earlierToken->indexEntries.begin(), earlierToken->indexEntries.end(), entry) !=
                earlierToken->indexEntries.end()) {
            sides[entry.stage] = sideOf(*earlier, entry.stage);
            continue;
        }
        sides[entry.stage] = readConflictSide(path, entry, context);
    }

    const ConflictResolutionState second = readConflictResolutionState(path, context);
    throwIfStopRequested(context.stop);
    {
        Lock lock(actor_);
        // Any change of the generation or the token since the start discards the sides already
        // read, since they could mix two states of the conflict.
        if (isClosed_ || generation_ != generation || second.token != token) {
            throw GitCommandFailure(GitRequest::conflictIndex(path), std::nullopt,
                                    std::string(conflictChangedWhileLoadingMessage));
        }
    }
    // Indexing the map creates an empty vector for a stage the index lacks. A file added on both
    // sides has no stage 1, so its base comes out empty.
    return ConflictDocument{.path = path,
                            .base = std::move(sides[1]),
                            .ours = std::move(sides[2]),
                            .theirs = std::move(sides[3]),
                            .workingTree = std::move(first.workingFile.bytes),
                            .resolutionToken = std::move(first.token)};
}

// Checks the target against the snapshot, runs the Git reads as one tracked read, waits for them
// on the calling thread, and then accepts the answers only if neither the repository nor the
// newest preview has changed meanwhile.
RebasePreview RepositorySession::readRebasePreview(const RebaseTarget& target, std::int64_t limit,
                                                   std::int64_t skip, const TaskContext& context) {
    // Out-of-range paging is clamped, not refused: a skip of -5 becomes 0 and a limit of 0 becomes
    // 1.
    const std::int64_t pageSkip = std::max<std::int64_t>(0, skip);
    const RebaseRangeRequest range{.sourceObjectID = target.expectedSourceObjectID,
                                   .targetObjectID = target.targetObjectID};
    const GitRequest commitPageRequest = GitRequest::rebaseCommits(
        RebaseCommitRequest::make(range, std::max<std::int64_t>(1, limit), pageSkip));

    std::uint64_t previewGeneration = 0;
    std::uint64_t generation = 0;
    {
        Lock lock(actor_);
        if (isClosed_ || snapshot_.operationContext) {
            throw CancellationError();
        }
        // Comes before the counter is raised, so a target rejected here by an exception does not
        // make a preview already running outdated.
        revalidateRebasePreview(target, snapshot_.status.branch, snapshot_.references);
        // Marks this preview as the newest. If one preview takes number 5 and another then takes
        // 6, the first finds 6 at its final check and is cancelled.
        previewGeneration = ++rebasePreviewGeneration_;
        generation = generation_;
    }

    // The Git work runs as a tracked read, so that close(), a change of the repository and a newer preview
    // stop its processes; the caller's own stop reaches it as well.
    auto outcome = std::make_shared<TrackedOutcome<RebasePreviewAnswers>>();
    // The work captures what it needs by value, except the pool, which is held by reference and
    // must outlive the read. The guard sits in a shared_ptr, so the closure can be copied while
    // the guard is destroyed only with the last copy.
    const UUID readID = startTrackedRead(
        [guard = std::make_shared<TrackedOutcomeGuard<RebasePreviewAnswers>>(outcome), executor = executor_,
         repositoryURL = repositoryURL_, backend = backend_, &pool = pool_, range, commitPageRequest,
         caller = context.stop](std::stop_token trackedStop) {
            std::stop_source combined;
            // Joins two stop tokens into one: a request on either runs its callback, which stops
            // the combined source. A token already stopped at this point runs the callback during
            // construction.
            std::stop_callback fromTracked(trackedStop, StopSignal{combined});
            std::stop_callback fromCaller(caller, StopSignal{combined});
            const std::stop_token stop = combined.get_token();
            try {
                RebasePreviewAnswers answers;
                GitResponse mergeBase = GitResponse::completed();
                try {
                    // Runs alone and first, because the other three reads are of use only when the
                    // histories share a commit.
                    mergeBase = executor->execute(GitRequest::mergeBase(range), repositoryURL, backend, stop);
                } catch (const GitCommandFailure& failure) {
                    // Only exit code 1 means that there is no common ancestor. Any other failure,
                    // such as Git's 128 for a fatal error, goes to the outer catch and reaches the
                    // caller as an error.
                    if (failure.exitCode != 1) {
                        throw;
                    }
                    // Git found no common ancestor.
                    guard->outcome->finish(std::move(answers), nullptr);
                    return;
                }
                const auto* objectID = std::get_if<GitResponse::ObjectID>(&mergeBase.value());
                if (objectID == nullptr) {
                    throw GitCommandFailure(GitRequest::mergeBase(range), std::nullopt,
                                            std::string(unexpectedMergeBaseMessage));
                }
                answers.mergeBase = objectID->objectID;
                // All three reads are created before the first get(), so they can overlap instead
                // of running one after the other.
                ConcurrentGitRead replayCount(pool, executor, repositoryURL, backend,
                                              GitRequest::rebaseReplayCount(range), stop);
                ConcurrentGitRead mergeCommitCount(pool, executor, repositoryURL, backend,
                                                   GitRequest::rebaseMergeCommitCount(range), stop);
                ConcurrentGitRead commits(pool, executor, repositoryURL, backend, commitPageRequest, stop);
                answers.replayCount.emplace(replayCount.get(stop));
                answers.mergeCommitCount.emplace(mergeCommitCount.get(stop));
                answers.commits.emplace(commits.get(stop));
                guard->outcome->finish(std::move(answers), nullptr);
            } catch (...) {
                // Hands the original exception to the waiting caller. Without this the guard would
                // finish the outcome with a CancellationError and hide the real cause.
                guard->outcome->finish(std::nullopt, std::current_exception());
            }
        });
    std::optional<UUID> superseded;
    {
        Lock lock(actor_);
        // A newer preview may have started since the counter was raised. If this one is still the
        // newest, it stores its own read ID and gets back the previous one to end; if not, its own
        // read is the one to end. With number 5 held here and the counter at 6, readID itself is
        // chosen and the newer preview's stored ID is left alone.
        superseded = rebasePreviewGeneration_ == previewGeneration
                         ? std::exchange(rebasePreviewReadID_, readID)
                         : readID;
    }
    if (superseded) {
        finishTrackedRead(*superseded);
    }

    // Rethrows here whatever the work failed with, including a cancellation.
    RebasePreviewAnswers answers = outcome->take();
    if (!answers.mergeBase) {
        // Unrelated histories are answered without the newest-read check: nothing was read that could
        // belong to another request.
        return RebasePreview::make(target, std::nullopt, RebaseDisposition::unrelatedHistories, 0, 0, {},
                                   pageSkip);
    }

    throwIfStopRequested(context.stop);
    {
        Lock lock(actor_);
        // Answers for an older repository state or an older preview are dropped as cancelled, even
        // though Git delivered them in full.
        if (isClosed_ || generation_ != generation || rebasePreviewGeneration_ != previewGeneration) {
            throw CancellationError();
        }
        // Forgets the completed read, so the next preview does not try to end it again.
        if (rebasePreviewReadID_ == readID) {
            rebasePreviewReadID_.reset();
        }
    }
    // The optionals can be dereferenced because a merge base is present, and the work fills all
    // three before it delivers such an answer.
    const auto* replayCount = std::get_if<GitResponse::Count>(&answers.replayCount->value());
    const auto* mergeCommitCount = std::get_if<GitResponse::Count>(&answers.mergeCommitCount->value());
    auto* commits = std::get_if<GitResponse::RebaseCommits>(&answers.commits->value());
    if (replayCount == nullptr || mergeCommitCount == nullptr || commits == nullptr) {
        // The failure names the commit page request whichever of the three answers had the wrong
        // type.
        throw GitCommandFailure(commitPageRequest, std::nullopt, std::string(incompleteRebasePreviewMessage));
    }
    return RebasePreview::make(
        target, answers.mergeBase,
        rebaseDisposition(answers.mergeBase, target.expectedSourceObjectID, target.targetObjectID),
        replayCount->count, mergeCommitCount->count, commits->commits, pageSkip);
}

// Built entirely from the current snapshot under one lock, without running Git, so all its parts
// describe the same state.
CommitCheckoutPreview RepositorySession::makeCommitCheckoutPreview(const GitObjectID& objectID) const {
    Lock lock(actor_);
    if (isClosed_) {
        throw CancellationError();
    }
    const RepositorySnapshot& snapshot = snapshot_;

    const std::optional<std::size_t> inHistory = snapshot.history.rowOf(objectID);
    const bool isReferenced =
        std::any_of(snapshot.references.begin(), snapshot.references.end(),
                    [&](const GitReference& reference) { return reference.objectID == objectID; });
    // The target must be in the loaded history or be pointed to by a reference; a commit known in
    // neither way is refused.
    if (!inHistory && !isReferenced) {
        throw checkoutRefusal(objectID, checkoutCommitUnavailableMessage);
    }
    const BranchState& branch = snapshot.status.branch;
    // A branch without a commit has no HEAD to expect, and the preview below dereferences this
    // value.
    if (!branch.objectID) {
        throw checkoutRefusal(objectID, checkoutNeedsFirstCommitMessage);
    }

    // The subject is empty when the commit is known only through a reference, since subjects come
    // from the loaded history. The current branch is empty when HEAD is detached. The lists and
    // counts start empty and are filled below.
    CommitCheckoutPreview preview{
        .target = CommitCheckoutTarget{.objectID = objectID, .expectedCurrentHEAD = *branch.objectID},
        .targetSubject = inHistory ? std::optional(snapshot.history[*inHistory].subject) : std::nullopt,
        .currentBranch = branch.headName && !branch.isDetached()
                             ? GitReferenceName::make("refs/heads/" + *branch.headName)
                             : std::nullopt,
        .matchingLocalBranches = {},
        .matchingRemoteBranches = {},
        .existingLocalBranches = {},
        .changedPathCount = 0,
        .conflictCount = 0,
        .activeOperation =
            snapshot.operationContext ? std::optional(snapshot.operationContext->kind) : std::nullopt};

    for (const GitReference& reference : snapshot.references) {
        if (reference.kind == GitReferenceKind::localBranch) {
            std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
            // A local branch whose name does not parse appears in neither list.
            if (!name) {
                continue;
            }
            if (reference.objectID == objectID) {
                preview.matchingLocalBranches.push_back(*name);
            }
            // The name is moved here, so the copy into the matching list has to come first.
            preview.existingLocalBranches.push_back(std::move(*name));
        } else if (reference.kind == GitReferenceKind::remoteBranch && !reference.symbolicTarget &&
                   reference.objectID == objectID && GitReferenceName::make(reference.fullName)) {
            // Symbolic remote references, such as origin/HEAD, are already excluded by the
            // condition above. A name that cannot be parsed against the known remotes is left out.
            if (std::optional<RemoteBranchTarget> remoteBranch =
                    RemoteBranchTarget::parse(reference.fullName, snapshot.remotes)) {
                preview.matchingRemoteBranches.push_back(std::move(*remoteBranch));
            }
        }
    }

    // Local branch names are ordered by code point (byte order of UTF-8), so "Feature" comes before
    // "a10"; remote branches as a file browser orders names, so "origin/a9" comes before "origin/a10".
    const auto branchName = [](const GitReferenceName& reference) {
        return reference.localBranchName().value_or(reference.text());
    };
    // Only the two matching lists are sorted; existingLocalBranches keeps the order of the
    // snapshot's references.
    std::stable_sort(
        preview.matchingLocalBranches.begin(), preview.matchingLocalBranches.end(),
        [&](const GitReferenceName& a, const GitReferenceName& b) { return branchName(a) < branchName(b); });
    std::stable_sort(preview.matchingRemoteBranches.begin(), preview.matchingRemoteBranches.end(),
                     [](const RemoteBranchTarget& a, const RemoteBranchTarget& b) {
                         return localizedStandardCompare(a.id(), b.id()) < 0;
                     });

    // Paths are counted once however many changes name them, while conflicts are counted per
    // change. Changes for a, a and b, with only b in conflict, give 2 changed paths and 1
    // conflict.
    std::set<std::string> changedPaths;
    for (const WorktreeChange& change : snapshot.status.changes) {
        changedPaths.insert(change.path.bytes);
        if (change.isConflict) {
            ++preview.conflictCount;
        }
    }
    preview.changedPathCount = static_cast<std::int64_t>(changedPaths.size());
    return preview;
}

} // namespace vandrel
