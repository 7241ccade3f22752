/*
 * Keeps a window's tag list and drives the work on it: reading a tag's details, resolving and
 * checking a push destination, and creating, moving and pushing tags through the repository
 * session. State lives in plain fields, and most writes go through assign(), which announces a
 * change when the value differs. Session calls run on the pool through submit(); each read that
 * can be superseded pairs a Task with a generation counter, so a late answer is dropped instead of
 * overwriting newer state. Create, move and push share one operation slot, guarded by
 * isPerforming_ and released by finishOperation(). Snapshots come in through applySnapshot(),
 * which may invalidate details, a move review or the destination, but holds a remote change back
 * while an operation or its outcome still depends on the old one.
 */
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/NaturalNameOrder.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace vandrel {

namespace {

// Full names such as "refs/tags/v1" identify a tag in the list and in GitReferenceName, while the
// editor works with "v1"; this prefix converts between the two.
constexpr std::string_view tagPrefix = "refs/tags/";

// Returns a view into the argument, so the text passed in must outlive the result. For " v1 \n"
// the first non-blank is at 1 and the last at 2, which gives substr(1, 2), "v1".
std::string_view tagTrimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The second search can't come back empty here, because the first one has already found a
    // non-blank character.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isBlankTagText(std::string_view text) {
    return tagTrimmed(text).empty();
}

// Applied both to the stored names and to the query, so that a search for "rc" also finds "RC";
// folding one side alone would miss matches.
QString foldedTagName(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded();
}

// The destination's remote as a sentence names it.
std::string tagRemoteText(const TagPushDestination& destination) {
    return isolatedNameText(destination.remote.text());
}

} // namespace

// ---- tasks ----

void RepositoryTagStore::Task::cancel() {
    // Tokens handed out earlier keep their stop state after the source is gone, so a callback
    // still sees stop_requested() even though the source is reset here.
    if (source) {
        source->request_stop();
        source.reset();
    }
}

// The previous run is stopped before the new source replaces it; the returned token belongs to the
// new run alone and must be captured by its callback.
std::stop_token RepositoryTagStore::Task::restart() {
    cancel();
    source.emplace();
    return source->get_token();
}

// Callers name Result explicitly because it can't be deduced from a lambda through std::function.
// The token reaches the work but not done, so each callback that has to ignore a cancelled run
// captures the token itself. The works passed in hold their own session pointer and copies of
// their input and read no field of the store.
template <class Result>
void RepositoryTagStore::submit(std::stop_token token, std::function<Result(std::stop_token)> work,
                                std::function<void(std::optional<Result>, std::exception_ptr)> done) {
    // Counts requests as they are submitted, including those cancelled afterwards.
    ++sessionCallCount_;
    runOnPool<Result>(
        *pool_, this, [work = std::move(work), token] { return work(token); }, std::move(done));
}

// ---- construction ----

RepositoryTagStore::RepositoryTagStore(std::shared_ptr<RepositorySession> session,
                                       const RepositorySnapshot& snapshot, WorkerPool* pool)
    : session_(std::move(session)), pool_(pool != nullptr ? pool : &WorkerPool::shared()) {
    // May start work at once: a snapshot with exactly one remote selects that remote and goes on
    // to loadDestination(), so session_ and pool_ have to be set by now.
    applySnapshot(snapshot);
}

// Asks for a stop on every task without touching the observed fields, so unlike close() it
// announces nothing.
RepositoryTagStore::~RepositoryTagStore() {
    for (Task* task : {&detailTask_, &destinationTask_, &statusTask_, &previewTask_, &pushDetailsTask_,
                       &operationTask_, &collisionTask_}) {
        task->cancel();
    }
}

// Any of the handlers may be empty; each one is tested before it is called.
void RepositoryTagStore::configureCallbacks(ShowHistory onShowHistory, Delete onDelete,
                                            ManageRemotes onManageRemotes) {
    onShowHistory_ = std::move(onShowHistory);
    onDelete_ = std::move(onDelete);
    onManageRemotes_ = std::move(onManageRemotes);
}

// moveTag() calls this handler with the original exception when a move fails on stale Git locks.
void RepositoryTagStore::setOnStaleGitLocks(std::function<void(const std::exception_ptr&)> onStaleGitLocks) {
    onStaleGitLocks_ = std::move(onStaleGitLocks);
}

// Both parameters deduce the same T, so the value must have exactly the field's type; this is why
// callers spell out std::optional<std::string>() instead of passing std::nullopt. An equal value
// is dropped without an announcement, and the announcement comes after the write.
template <class T>
void RepositoryTagStore::assign(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    announce();
}

// Hands the signal to changeNotice_ instead of emitting it here. Code that changes an unobserved
// member directly, such as collisionName_, has to call this itself if the editor depends on it.
void RepositoryTagStore::announce() {
    changeNotice_.mark(this, [this] { emit changed(); });
}

// A cancelled operation gets a fixed text; any other exception is described and then redacted
// before the text reaches an error field.
std::string RepositoryTagStore::tagOperationMessage(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return std::string(TagStoreText::interrupted);
    }
    return SensitiveDataRedactor::redact(describeException(error));
}

// ---- list and selection ----

std::optional<GitReference> RepositoryTagStore::listedTag(std::string_view fullName) const {
    // Compares the full name, "refs/tags/v1" and not "v1", and returns a copy, which stays valid
    // when a later snapshot replaces references_.
    const auto found = std::ranges::find(references_, fullName, &GitReference::fullName);
    return found == references_.end() ? std::nullopt : std::optional(*found);
}

// Looked up again on each call, so the result follows the newest list and is empty once the
// selected tag has left it.
std::optional<GitReference> RepositoryTagStore::selectedReference() const {
    return selectedID_ ? listedTag(*selectedID_) : std::nullopt;
}

void RepositoryTagStore::setSearchText(const std::string& text) {
    assign(searchText_, text);
}

void RepositoryTagStore::setSortAscending(bool ascending) {
    assign(sortAscending_, ascending);
}

// Returns positions in references_, not in the snapshot's list. With three tags and matched = {1,
// 0, 1} the result is {0, 2}, or {2, 0} when sorting is descending. A query of blanks alone counts
// as no query and shows the whole list.
std::vector<std::size_t> RepositoryTagStore::visibleIndexes() const {
    const std::string_view query = tagTrimmed(searchText_);
    std::vector<std::size_t> indexes;
    indexes.reserve(references_.size());
    if (query.empty()) {
        indexes.resize(references_.size());
        std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    } else {
        // Both searches mark the same array, so a tag found by its name and by its object ID still
        // appears once.
        std::vector<char> matched(references_.size(), 0);
        const QString foldedQuery = foldedTagName(query);
        markEntriesHolding(QStringView(foldedNames_.text), foldedNames_.ends, QStringView(foldedQuery),
                           matched);
        // The object ID search gets the query trimmed but not case-folded, unlike the name search
        // above.
        markEntriesHolding(std::string_view(objectIDs_.text), objectIDs_.ends, query, matched);
        for (std::size_t index = 0; index < matched.size(); ++index) {
            if (matched[index] != 0) {
                indexes.push_back(index);
            }
        }
    }
    // Reversing is enough because applySnapshot() has already put references_ in ascending order
    // and the indexes were collected in that order.
    if (!sortAscending_) {
        std::reverse(indexes.begin(), indexes.end());
    }
    return indexes;
}

std::vector<GitReference> RepositoryTagStore::visibleReferences() const {
    std::vector<GitReference> visible;
    for (const std::size_t index : visibleIndexes()) {
        visible.push_back(references_[index]);
    }
    return visible;
}

// Handles tags and remotes separately, so a change in one doesn't reload what depends on the
// other. The constructor and afterLocalChange() use it too; a closed store ignores it.
void RepositoryTagStore::applySnapshot(const RepositorySnapshot& snapshot) {
    if (isClosed_) {
        return;
    }
    // This compares all references, branches included. A change to a branch alone gets past this
    // test, but then listChanged below is false and nothing about tags is announced or reread.
    if (snapshot.references != lastSnapshotReferences_) {
        lastSnapshotReferences_ = snapshot.references;
        // Taken before references_ is replaced, because the comparison further down needs the
        // selected tag as it was under the old list.
        const std::optional<GitReference> remembered = selectedReference();
        // Indexes into the snapshot's own list, which the store keeps instead of a copy of every tag.
        std::vector<std::uint32_t> tags;
        std::vector<QString> names;
        for (std::size_t index = 0; index < snapshot.references.size(); ++index) {
            if (snapshot.references[index].kind == GitReferenceKind::tag) {
                // With references [main, v10, v2] this gives tags = {1, 2}. If
                // precedesInNaturalOrder() puts v2 before v10, order becomes {1, 0} and sorted
                // becomes {2, 1}, positions in the snapshot's list again.
                tags.push_back(static_cast<std::uint32_t>(index));
            }
        }
        // Converted once up front, so the comparison below doesn't have to build QStrings for each
        // pair it looks at.
        names.reserve(tags.size());
        for (const std::uint32_t tag : tags) {
            const std::string& fullName = snapshot.references[tag].fullName;
            names.push_back(QString::fromUtf8(fullName.data(), static_cast<qsizetype>(fullName.size())));
        }
        // Holds positions in tags and names, not in the snapshot, so the loop below needs the
        // two-step lookup tags[index].
        std::vector<std::size_t> order(tags.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
            return precedesInNaturalOrder(names[left], names[right]);
        });
        std::vector<std::uint32_t> sorted;
        sorted.reserve(order.size());
        // The short names, folded names and object IDs are filled in the same order as sorted,
        // with one entry per tag. visibleIndexes() relies on entry i of each search text
        // describing references_[i].
        std::vector<std::string> shortNames;
        shortNames.reserve(order.size());
        JoinedSearchText<QString> foldedNames;
        JoinedSearchText<std::string> objectIDs;
        foldedNames.ends.reserve(order.size());
        objectIDs.ends.reserve(order.size());
        for (const std::size_t index : order) {
            const GitReference& tag = snapshot.references[tags[index]];
            sorted.push_back(tags[index]);
            shortNames.push_back(tag.shortName);
            foldedNames.addPart(foldedTagName(tag.shortName));
            foldedNames.endEntry();
            objectIDs.addPart(tag.objectID.text().view());
            objectIDs.endEntry();
        }
        GitReferenceSelection listed(snapshot.references, std::move(sorted));
        // Has to be worked out while references_ still holds the old list and before listed is
        // moved away.
        const bool listChanged = listed != references_;
        shortNames_ = std::move(shortNames);
        foldedNames_ = std::move(foldedNames);
        objectIDs_ = std::move(objectIDs);
        if (listChanged) {
            // Makes the cached proposal in nameProposal() stale, since its duplicate and prefix
            // checks were made against the old short names.
            ++referencesRevision_;
        }
        // Kept even when equal, so that the store holds the new snapshot's list rather than the old one.
        references_ = std::move(listed);
        if (listChanged) {
            announce();
        }

        // The open editor is checked against the new list. During an operation, or once a tag has
        // been created, this is skipped so that the store's own new or moved tag isn't taken for a
        // conflict.
        if (listChanged && isCreatePresented_ && !isPerforming_ && !createdTag_) {
            if (moveReview_) {
                const TagDetails& existing = moveReview_->existing;
                // The reviewed tag must still have both its name and its object. If v1 was
                // reviewed at object A and now points to B, or is gone, the review no longer
                // describes what would be replaced and is dropped.
                const bool kept = std::ranges::any_of(references_, [&](const GitReference& reference) {
                    const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
                    return name && *name == existing.reference && reference.objectID == existing.objectID;
                });
                if (!kept) {
                    assign(moveReview_, std::optional<TagMoveRequest>());
                    assign(creationError_, std::optional(std::string(TagStoreText::existingTagChanged)));
                }
            }
            // Needs the new shortNames_ and the raised revision from above; any earlier and it
            // would still judge the name by the old list.
            checkCollision();
        }
        // Differs when the tag was moved as well as when it was deleted. In the second case
        // loadDetails() finds no reference and clears the selection.
        if (selectedID_ && selectedReference() != remembered) {
            loadDetails();
            resetRemoteStatus();
        }
    }

    // Sorted before the comparison below, so remotes are compared in display order and not in the
    // order the snapshot happens to list them.
    std::vector<GitRemote> remotes = snapshot.remotes;
    std::stable_sort(remotes.begin(), remotes.end(), [](const GitRemote& left, const GitRemote& right) {
        return precedesInNaturalOrder(QString::fromStdString(left.name), QString::fromStdString(right.name));
    });
    if (remotes != remotes_) {
        assign(remotes_, std::move(remotes));
        // A running or just finished operation refers to a fixed destination, so the selection
        // isn't touched now. The flag lets dismissCreate() or dismissPush() catch up later.
        if (isDestinationLocked()) {
            destinationChangedWhileLocked_ = true;
        } else {
            reconcileRemoteSelection();
        }
    }
}

void RepositoryTagStore::select(const std::optional<std::string>& id) {
    if (isClosed_) {
        return;
    }
    // Raised even when the same tag is chosen again: that is still a choice made by the user, and
    // afterLocalChange() compares this number before it selects a newly created tag.
    ++selectionRevision_;
    if (id == selectedID_) {
        return;
    }
    assign(selectedID_, id);
    resetRemoteStatus();
    // An id that isn't in the list ends as no selection, because loadDetails() finds no reference
    // for it and resets selectedID_.
    loadDetails();
}

void RepositoryTagStore::refresh() {
    if (isClosed_) {
        return;
    }
    loadDetails();
    // Resolving the destination again would clear it, so a locked one is left alone and the
    // details alone are reread.
    if (!isDestinationLocked()) {
        reconcileRemoteSelection();
    }
}

void RepositoryTagStore::showHistory(const GitReference& reference) {
    if (onShowHistory_) {
        onShowHistory_(reference);
    }
}

void RepositoryTagStore::requestDelete(const GitReference& reference) {
    // Keeps a deletion from being requested in the middle of a create, move or push.
    if (isPerforming_) {
        return;
    }
    if (onDelete_) {
        onDelete_(reference);
    }
}

void RepositoryTagStore::manageRemotes() {
    // Both dismissals below refuse to act during an operation, so without this guard the handler
    // could run with a sheet still open.
    if (isPerforming_) {
        return;
    }
    dismissCreate();
    dismissPush();
    if (onManageRemotes_) {
        onManageRemotes_();
    }
}

void RepositoryTagStore::close() {
    // Set first, so that whatever reacts to the changes below already finds the store closed and
    // its entry points refusing.
    isClosed_ = true;
    assign(isCreatePresented_, false);
    assign(isPushPresented_, false);
    // Raising the counters drops read results that are already on their way back. The callbacks of
    // create, move and push have no generation; they still run to finishOperation(), and several
    // of them test isClosed_ on the way.
    ++detailGeneration_;
    ++destinationGeneration_;
    ++statusGeneration_;
    ++previewGeneration_;
    ++pushGeneration_;
    for (Task* task : {&detailTask_, &destinationTask_, &statusTask_, &previewTask_, &pushDetailsTask_,
                       &operationTask_}) {
        task->cancel();
    }
    ++collisionGeneration_;
    collisionTask_.cancel();
}

// ---- details, remotes and remote status ----

void RepositoryTagStore::loadDetails() {
    if (isClosed_) {
        return;
    }
    // Numbers this load. If two selections in a row get 5 and 6, the answer to 5 finds
    // detailGeneration_ at 6 and is dropped, whichever arrives first.
    const std::uint64_t generation = ++detailGeneration_;
    detailTask_.cancel();
    // Cleared before the read starts, so the old tag's details aren't shown for the new one and
    // checkRemoteStatus() refuses until the new details are in.
    assign(details_, std::optional<TagDetails>());
    assign(detailError_, std::optional<std::string>());
    const std::optional<GitReference> selected = selectedReference();
    const std::optional<GitReferenceName> name =
        selected ? GitReferenceName::make(selected->fullName) : std::nullopt;
    // Covers three cases alike: nothing selected, a selected tag that has left the list, and a
    // full name GitReferenceName doesn't accept.
    if (!name) {
        assign(selectedID_, std::optional<std::string>());
        assign(isLoadingDetails_, false);
        return;
    }
    assign(isLoadingDetails_, true);
    const std::stop_token token = detailTask_.restart();
    submit<TagDetails>(
        token,
        [session = session_, name = *name](std::stop_token stop) {
            return session->readExactTagDetails(name, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation](std::optional<TagDetails> details, std::exception_ptr error) {
            // A superseded load must leave isLoadingDetails_ alone as well, since the flag now
            // belongs to the load that replaced it.
            if (token.stop_requested() || generation != detailGeneration_) {
                return;
            }
            assign(isLoadingDetails_, false);
            if (error) {
                assign(detailError_, std::optional(tagOperationMessage(error)));
                return;
            }
            // The tag may have moved between the snapshot and this read. Details are shown only if
            // they describe the object the list currently has; otherwise the user is told that the
            // tag changed.
            const std::optional<GitReference> current = selectedReference();
            if (current && current->objectID == details->objectID) {
                assign(details_, std::move(details));
            } else {
                assign(detailError_, std::optional(std::string(TagStoreText::detailsChanged)));
            }
        });
}

void RepositoryTagStore::resetRemoteStatus() {
    // A remote status holds for one tag object at one destination. Callers reset it when either
    // changes, and the raised counter keeps a check still under way from filling it in again.
    ++statusGeneration_;
    statusTask_.cancel();
    assign(remoteState_, std::optional<TagRemoteState>());
    assign(checkedAt_, std::optional<Date>());
    assign(statusError_, std::optional<std::string>());
    assign(isCheckingStatus_, false);
}

bool RepositoryTagStore::isDestinationLocked() const {
    // The remote stays fixed while an operation runs, while a created or moved tag is still shown,
    // after a push target has been confirmed so that a retry goes to the same place, and while the
    // outcome of a creation is unknown.
    return isPerforming_ || createdTag_.has_value() || confirmedPushTarget_.has_value() ||
           creationOutcomeUncertain_;
}

// First drops a selection whose remote is gone, then picks the remote if exactly one is left. With
// "fork" selected and the remotes reduced to origin, both steps apply and origin is chosen; with
// two others left, nothing is selected and the user has to choose.
void RepositoryTagStore::reconcileRemoteSelection() {
    destinationChangedWhileLocked_ = false;
    if (selectedRemoteName_ && std::ranges::find(remotes_, *selectedRemoteName_, &GitRemote::name) == remotes_.end()) {
        assign(selectedRemoteName_, std::optional<std::string>());
    }
    if (!selectedRemoteName_ && remotes_.size() == 1) {
        assign(selectedRemoteName_, std::optional(remotes_.front().name));
    }
    // Runs even when the selected name stayed the same, so that its destination is resolved again.
    loadDestination();
}

void RepositoryTagStore::selectRemote(const std::optional<std::string>& name) {
    if (isClosed_ || isDestinationLocked()) {
        return;
    }
    // A name that isn't among the current remotes is treated like no choice instead of being kept.
    const bool known = name && std::ranges::find(remotes_, *name, &GitRemote::name) != remotes_.end();
    assign(selectedRemoteName_, known ? name : std::nullopt);
    loadDestination();
}

void RepositoryTagStore::loadDestination() {
    if (isClosed_) {
        return;
    }
    // Same scheme as loadDetails(): the raised counter makes an earlier lookup's answer void.
    const std::uint64_t generation = ++destinationGeneration_;
    destinationTask_.cancel();
    // With the destination empty, canPush(), checkRemoteStatus() and a creation with push are all
    // refused until the new one is resolved.
    assign(destination_, std::optional<TagPushDestination>());
    assign(destinationError_, std::optional<std::string>());
    resetRemoteStatus();
    const std::optional<GitRemoteName> remote =
        selectedRemoteName_ ? GitRemoteName::make(*selectedRemoteName_) : std::nullopt;
    // No remote chosen is an ordinary state, not an error, so the loading flag is cleared and
    // destinationError_ stays empty.
    if (!remote) {
        assign(isLoadingDestination_, false);
        return;
    }
    assign(isLoadingDestination_, true);
    const std::stop_token token = destinationTask_.restart();
    submit<TagPushDestination>(
        token,
        [session = session_, remote = *remote](std::stop_token stop) {
            return session->resolveTagPushEndpoint(remote, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation](std::optional<TagPushDestination> destination, std::exception_ptr error) {
            if (token.stop_requested() || generation != destinationGeneration_) {
                return;
            }
            assign(isLoadingDestination_, false);
            if (error) {
                assign(destinationError_, std::optional(tagOperationMessage(error)));
                return;
            }
            assign(destination_, std::move(destination));
        });
}

void RepositoryTagStore::checkRemoteStatus() {
    // The question to the remote needs an exact object and a resolved destination; without either
    // there is nothing to compare.
    if (isClosed_ || isPerforming_ || !details_ || !destination_) {
        return;
    }
    resetRemoteStatus();
    // Read after resetRemoteStatus(), which raises the counter. Taken before that call, the number
    // would be out of date and the callback would discard its own answer.
    const std::uint64_t generation = statusGeneration_;
    assign(isCheckingStatus_, true);
    // Copies the tag and the destination together, so the answer refers to this pair even if the
    // fields change while the check runs.
    const TagPushTarget target{.reference = details_->reference,
                               .objectID = details_->objectID,
                               .destination = *destination_};
    const std::stop_token token = statusTask_.restart();
    submit<TagRemoteState>(
        token,
        [session = session_, target](std::stop_token stop) {
            return session->readRemoteTagState(target, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation](std::optional<TagRemoteState> state, std::exception_ptr error) {
            if (token.stop_requested() || generation != statusGeneration_) {
                return;
            }
            assign(isCheckingStatus_, false);
            if (error) {
                assign(statusError_, std::optional(tagOperationMessage(error)));
                return;
            }
            assign(remoteState_, std::move(state));
            // The time the answer arrived, not the time the check was started.
            assign(checkedAt_, std::optional(SystemClock::shared().now()));
        });
}

// Records a successful push without asking the remote again, but only if the pushed tag, its
// object and its destination are the ones currently selected. If v1 was pushed while v2 is
// selected, nothing is recorded, because the status fields describe v2.
void RepositoryTagStore::recordPublished(const TagPushTarget& target) {
    const std::optional<GitReference> selected = selectedReference();
    if (!selected) {
        return;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(selected->fullName);
    if (!name || *name != target.reference || selected->objectID != target.objectID) {
        return;
    }
    if (!destination_ || *destination_ != target.destination) {
        return;
    }
    // Also cancels a check that is still running, whose older answer could otherwise replace the
    // published state set below.
    resetRemoteStatus();
    assign(remoteState_, std::optional(TagRemoteState::matching()));
    assign(checkedAt_, std::optional(SystemClock::shared().now()));
}

std::string RepositoryTagStore::remoteStatusText() const {
    // The tests run from the least to the most that is known: no remote, check running, check
    // failed, not checked, and then the result itself. A running check therefore hides any earlier
    // outcome.
    if (!selectedRemoteName_) {
        return std::string(remotes_.empty() ? TagStoreText::noPushDestination : TagStoreText::chooseRemote);
    }
    const std::string remote = isolatedNameText(*selectedRemoteName_);
    if (isCheckingStatus_) {
        return "Checking " + remote + "\u2026";
    }
    if (statusError_) {
        return "Couldn\u2019t check " + remote;
    }
    if (!remoteState_) {
        return "Not checked on " + remote;
    }
    if (std::holds_alternative<TagRemoteState::Matching>(remoteState_->value)) {
        return "Published on " + remote;
    }
    if (std::holds_alternative<TagRemoteState::Different>(remoteState_->value)) {
        return "Different tag on " + remote;
    }
    // Reached for any checked state that is neither matching nor different.
    return "Not on " + remote;
}

// ---- the editor ----

void RepositoryTagStore::setCreationName(const std::string& name) {
    // Setting the same text again must not clear an error or drop a move review, so it ends here.
    if (name == creationName_) {
        return;
    }
    assign(creationName_, name);
    assign(creationError_, std::optional<std::string>());
    // The review holds a copy of the name, so once the name changes it describes a different move.
    assign(moveReview_, std::optional<TagMoveRequest>());
    // Must follow the assignment of creationName_, which the name proposal is computed from.
    checkCollision();
}

void RepositoryTagStore::setCreationTarget(const std::string& target) {
    if (target == creationTarget_) {
        return;
    }
    assign(creationTarget_, target);
    // presentCreate() sets the target while the editor still counts as closed and starts the load
    // itself afterwards, so opening the editor resolves the target once and not twice.
    if (isCreatePresented_) {
        loadCreationPreview();
    }
}

void RepositoryTagStore::setCreationMessage(const std::string& message) {
    assign(creationMessage_, message);
    assign(creationError_, std::optional<std::string>());
    // The review carries its own copy of the annotation, so an edited message requires a new
    // review.
    assign(moveReview_, std::optional<TagMoveRequest>());
}

void RepositoryTagStore::setPushAfterCreating(bool push) {
    // Leaves moveReview_ alone, unlike the name and message setters: a review contains no
    // destination and a move doesn't push.
    assign(pushAfterCreating_, push);
    assign(creationError_, std::optional<std::string>());
}

void RepositoryTagStore::presentCreate(const TagDraft& draft, bool selectCreatedTag) {
    if (isClosed_ || isPerforming_ || isCreatePresented_ || isPushPresented_) {
        return;
    }
    // These setters run before isCreatePresented_ is set, so they store the draft without starting
    // a repository read.
    setCreationName(draft.name);
    setCreationTarget(draft.target);
    setCreationMessage(draft.message);
    assign(fixesCreationTarget_, draft.fixesTarget);
    setPushAfterCreating(false);
    assign(createdTag_, std::optional<TagDetails>());
    createdPushTarget_.reset();
    assign(moveReview_, std::optional<TagMoveRequest>());
    assign(collision_, std::optional<TagDetails>());
    // Also forgets a name that was refused in an earlier use of the editor; checkCollision() would
    // otherwise carry it over if the same name were proposed again.
    collisionName_.reset();
    assign(creationResultMessage_, std::optional<std::string>());
    assign(creationError_, std::optional<std::string>());
    assign(createdTagWasPublished_, false);
    assign(didMoveTag_, false);
    assign(creationOutcomeUncertain_, false);
    selectCreatedTag_ = selectCreatedTag;
    // Remembers where the selection stood. If the user selects something in the meantime the
    // numbers differ, and afterLocalChange() leaves that selection in place.
    creationSelectionRevision_ = selectionRevision_;
    // Has to come before the calls below, because loadCreationPreview() and checkCollision() start
    // no read while the editor isn't presented.
    assign(isCreatePresented_, true);
    reconcileRemoteSelection();
    loadCreationPreview();
    checkCollision();
}

TagNameProposal RepositoryTagStore::nameProposal() const {
    // The proposal depends on the typed text and the tag list, so the cached one is reused while
    // neither has changed. Several gates ask for it, some of them more than once per call.
    if (!proposal_ || proposal_->rawInput != creationName_ || proposalRevision_ != referencesRevision_) {
        proposal_ = TagNameProposal::propose(creationName_, shortNames_);
        proposalRevision_ = referencesRevision_;
    }
    return *proposal_;
}

std::optional<std::string> RepositoryTagStore::nameMessage() const {
    // An empty field gets no complaint in the editor. canCreate() tests tagName separately and
    // doesn't rely on this message alone.
    if (creationName_.empty()) {
        return std::nullopt;
    }
    const TagNameProposal proposal = nameProposal();
    if (!proposal.tagName) {
        return std::string(TagStoreText::invalidName);
    }
    if (proposal.prefixConflict) {
        return std::string(TagStoreText::hierarchyConflict);
    }
    return std::nullopt;
}

bool RepositoryTagStore::hasNameCollision() const {
    const TagNameProposal proposal = nameProposal();
    // A collision can be known from the tag list, from details already read, or from the name
    // remembered in collisionName_. The last covers a tag the repository reported before any
    // snapshot listed it.
    return proposal.duplicate.has_value() || collision_.has_value() ||
           (collisionName_ && *collisionName_ == proposal.proposedName);
}

bool RepositoryTagStore::canCreate() const {
    // createdTag_ and creationOutcomeUncertain_ stay set until the editor is dismissed or
    // presented anew, so one opening of the editor can't create a second tag or repeat a creation
    // whose result is unknown.
    if (!isCreatePresented_ || isClosed_ || isPerforming_ || creationOutcomeUncertain_ || createdTag_) {
        return false;
    }
    if (!nameProposal().tagName || nameMessage() || hasNameCollision()) {
        return false;
    }
    // A move under review and an unresolved target both block creation: the first is a different
    // operation on the same name, the second leaves nothing to point the tag at.
    if (moveReview_ || !creationPreview_ || isLoadingPreview_) {
        return false;
    }
    // createTag() turns a blank message into no annotation, and a Git tag without an annotation
    // object can't hold a signature.
    if (creationPreview_->signingRequired && isBlankTagText(creationMessage_)) {
        return false;
    }
    // The destination matters only when a push was asked for; a purely local creation works
    // without any remote.
    if (pushAfterCreating_ && (!destination_ || isLoadingDestination_ || destinationError_)) {
        return false;
    }
    return true;
}

void RepositoryTagStore::checkCollision() {
    // Kept aside because the branches below decide whether the remembered name still applies.
    const std::optional<std::string> remembered = collisionName_;
    const std::uint64_t generation = ++collisionGeneration_;
    collisionTask_.cancel();
    assign(collision_, std::optional<TagDetails>());
    assign(collisionError_, std::optional<std::string>());
    assign(isLoadingCollision_, false);
    const TagNameProposal proposal = nameProposal();
    // A duplicate in the list wins. Otherwise a remembered name survives as long as it is still
    // the proposed one: after the repository refused "v1", it stays a collision until the user
    // types, say, "v2".
    if (proposal.duplicate) {
        collisionName_ = proposal.duplicate;
    } else if (remembered && *remembered == proposal.proposedName) {
        collisionName_ = remembered;
    } else {
        collisionName_.reset();
    }
    // The collision fields changed what the editor derives even where no observed field did.
    announce();
    // The fields above are brought up to date in any case; reading the existing tag is worthwhile
    // only while the editor can still act on it.
    if (!isCreatePresented_ || isClosed_ || isPerforming_ || createdTag_ || creationOutcomeUncertain_) {
        return;
    }
    if (!collisionName_) {
        return;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(std::string(tagPrefix) + *collisionName_);
    if (!name) {
        return;
    }
    assign(isLoadingCollision_, true);
    const std::stop_token token = collisionTask_.restart();
    submit<TagDetails>(
        token,
        [session = session_, name = *name](std::stop_token stop) {
            return session->readExactTagDetails(name, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation](std::optional<TagDetails> details, std::exception_ptr error) {
            // An answer that arrives after the editor was closed is dropped as well, since there
            // is nothing left to show it in.
            if (token.stop_requested() || generation != collisionGeneration_ || !isCreatePresented_) {
                return;
            }
            assign(isLoadingCollision_, false);
            if (error) {
                assign(collisionError_, std::optional(tagOperationMessage(error)));
                return;
            }
            // Must be stored before followCopiedAnnotation(), which compares the copied message
            // with collision_.
            assign(collision_, std::move(details));
            followCopiedAnnotation();
        });
}

void RepositoryTagStore::loadCreationPreview() {
    if (!isCreatePresented_ || isClosed_ || isPerforming_ || creationOutcomeUncertain_ || createdTag_) {
        return;
    }
    const std::uint64_t generation = ++previewGeneration_;
    previewTask_.cancel();
    // Until the new target is resolved, canCreate() and canReviewMove() find no preview and
    // refuse. The review is dropped too, because it contains a copy of the old preview.
    assign(creationPreview_, std::optional<TagCreationPreview>());
    assign(creationError_, std::optional<std::string>());
    assign(moveReview_, std::optional<TagMoveRequest>());
    assign(isLoadingPreview_, true);
    const std::stop_token token = previewTask_.restart();
    submit<TagCreationPreview>(
        token,
        [session = session_, target = creationTarget_](std::stop_token stop) {
            return session->resolveTagTarget(target, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation](std::optional<TagCreationPreview> preview, std::exception_ptr error) {
            if (token.stop_requested() || generation != previewGeneration_ || !isCreatePresented_) {
                return;
            }
            assign(isLoadingPreview_, false);
            if (error) {
                // The error goes to creationError_, the same field the operations use, and the
                // empty preview keeps creation disabled.
                assign(creationError_, std::optional(tagOperationMessage(error)));
                return;
            }
            assign(creationPreview_, std::move(preview));
        });
}

void RepositoryTagStore::finishOperation() {
    // Each path that ends a create, move or push must come through here. While isPerforming_ is
    // set, both sheets refuse to close and no new operation starts.
    assign(isPerforming_, false);
    assign(progressMessage_, std::optional<std::string>());
}

void RepositoryTagStore::handOverExistingTag(const TagDetails& details) {
    // The refused creation has delivered the existing tag's details, so a collision read still
    // under way is no longer wanted and its answer must not replace them.
    ++collisionGeneration_;
    collisionTask_.cancel();
    assign(isLoadingCollision_, false);
    assign(collision_, std::optional(details));
    followCopiedAnnotation();
    assign(collisionError_, std::optional<std::string>());
    std::string name = details.reference.text();
    // collisionName_ is compared with the proposed short name, so "refs/tags/v1" is stored as
    // "v1".
    if (name.starts_with(tagPrefix)) {
        name.erase(0, tagPrefix.size());
    }
    collisionName_ = std::move(name);
    // Set last, so this text is what remains even if followCopiedAnnotation() has just reported a
    // cleared message.
    assign(creationError_, std::optional(std::string(TagStoreText::localTagExists)));
}

void RepositoryTagStore::createTag() {
    if (!canCreate()) {
        return;
    }
    // Takes the proposed name, which may differ from the typed text, and copies of the preview,
    // message and destination, so edits made during the operation don't alter what is created.
    std::string name = nameProposal().proposedName;
    TagCreationPreview preview = *creationPreview_;
    // The message is tested for blanks but passed on untrimmed; a blank one means a tag without
    // annotation.
    std::optional<std::string> annotation =
        isBlankTagText(creationMessage_) ? std::nullopt : std::optional(creationMessage_);
    std::optional<TagPushDestination> destination = pushAfterCreating_ ? destination_ : std::nullopt;
    assign(isPerforming_, true);
    assign(creationError_, std::optional<std::string>());
    assign(progressMessage_, std::optional(std::string(destination ? TagStoreText::checkingDestination
                                                                    : TagStoreText::creatingLocalTag)));
    // canCreate() has ensured that no operation is running, so a new source is set without
    // stopping an old one. The remote check, the creation and the push after it all take their
    // tokens from this source.
    operationTask_.source.emplace();
    runCreation(std::move(name), std::move(preview), std::move(annotation), std::move(destination));
}

void RepositoryTagStore::runCreation(std::string name, TagCreationPreview preview,
                                     std::optional<std::string> annotation,
                                     std::optional<TagPushDestination> destination) {
    // Without a push the remote has no say, so its state isn't read and the tag is created
    // directly.
    if (!destination) {
        createLocally(std::move(name), std::move(preview), std::move(annotation), std::nullopt);
        return;
    }
    const std::stop_token token = operationTask_.source->get_token();
    // The tag object doesn't exist yet, so the ID of its target is used for this question. That
    // does no harm, because only an absent remote tag lets the creation continue; matching or
    // different makes no distinction here. value() relies on canCreate() having required a valid
    // tag name.
    const TagPushTarget target{.reference = GitReferenceName::make(std::string(tagPrefix) + name).value(),
                               .objectID = preview.targetObjectID,
                               .destination = *destination};
    submit<TagRemoteState>(
        token,
        [session = session_, target](std::stop_token stop) {
            return session->readRemoteTagState(target, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, name, preview, annotation, destination](std::optional<TagRemoteState> state,
                                                               std::exception_ptr error) mutable {
            if (error) {
                failCreation(error);
                return;
            }
            // Stops before anything exists locally, so the user can still change the name or
            // switch the push off.
            if (!std::holds_alternative<TagRemoteState::Absent>(state->value)) {
                assign(creationError_, std::optional("A tag with this name already exists on " +
                                                     tagRemoteText(*destination) +
                                                     ". Choose another name, or create locally without pushing."));
                finishOperation();
                return;
            }
            // The stop may have been requested after the remote answered. Going through
            // failCreation() reports the interruption and also clears isPerforming_, and nothing
            // local has been created yet.
            if (token.stop_requested()) {
                failCreation(std::make_exception_ptr(CancellationError()));
                return;
            }
            assign(progressMessage_, std::optional(std::string(TagStoreText::creatingLocalTag)));
            createLocally(std::move(name), std::move(preview), std::move(annotation), std::move(destination));
        });
}

void RepositoryTagStore::createLocally(std::string name, TagCreationPreview preview,
                                       std::optional<std::string> annotation,
                                       std::optional<TagPushDestination> destination) {
    const std::stop_token token =
        operationTask_.source ? operationTask_.source->get_token() : std::stop_token();
    TagCreationRequest request{.name = name, .preview = std::move(preview), .annotation = std::move(annotation)};
    submit<TagDetails>(
        token,
        [session = session_, request = std::move(request)](std::stop_token stop) {
            return session->createVerifiedTag(request, TaskContext{}.withStop(std::move(stop)));
        },
        [this, name, destination](std::optional<TagDetails> created, std::exception_ptr error) {
            // No token is tested here: a creation that has finished counts even if a stop was
            // requested meanwhile, and the operation still has to be ended.
            if (error) {
                failCreation(error);
                return;
            }
            // The tag exists by now, but a closed store neither records it nor goes on to the
            // push.
            if (isClosed_) {
                finishOperation();
                return;
            }
            // Set before the snapshot is read. Together with isPerforming_ it keeps
            // applySnapshot() from running checkCollision() against the tag just created, and it
            // locks the destination.
            assign(createdTag_, created);
            assign(creationResultMessage_,
                   std::optional("Tag \u201C" + isolatedNameText(name) + "\u201D was created locally."));
            afterLocalChange(*created, [this, created = *created, destination] {
                if (!destination) {
                    finishOperation();
                    return;
                }
                // Uses the ID of the created tag itself, which for an annotated tag differs from
                // the commit ID used in the check before creation.
                const TagPushTarget target{
                    .reference = created.reference, .objectID = created.objectID, .destination = *destination};
                // Recorded before the push starts, so that after a failed or unconfirmed push
                // publishCreatedTag() can repeat it with the same object and destination.
                createdPushTarget_ = target;
                assign(progressMessage_, std::optional(std::string(TagStoreText::pushingTag)));
                const std::stop_token pushToken =
                    operationTask_.source ? operationTask_.source->get_token() : std::stop_token();
                submit<TagPushResult>(
                    pushToken,
                    [session = session_, target](std::stop_token stop) {
                        return session->pushVerifiedTag(target, TaskContext{}.withStop(std::move(stop)));
                    },
                    [this, target](std::optional<TagPushResult> result, std::exception_ptr pushError) {
                        if (pushError) {
                            if (!isClosed_) {
                                // Only the push failed: createdTag_ and the message that the tag
                                // was created locally stay as they are.
                                assign(creationError_, std::optional(tagOperationMessage(pushError)));
                            }
                        } else {
                            applyCreatedPublication(target, *result);
                        }
                        finishOperation();
                    });
            });
        });
}

void RepositoryTagStore::afterLocalChange(const TagDetails& details, std::function<void()> then) {
    // Uses an empty token, so this read isn't stopped along with the operation. The change has
    // already been made in the repository, and the list should catch up with it.
    submit<RepositorySnapshot>(
        std::stop_token(), [session = session_](std::stop_token) { return session->currentSnapshot(); },
        [this, reference = details.reference.text(), then = std::move(then)](
            std::optional<RepositorySnapshot> snapshot, std::exception_ptr) {
            // A failed snapshot read is not reported; the list then waits for the next snapshot
            // from elsewhere, and the operation goes on.
            if (snapshot) {
                applySnapshot(*snapshot);
            }
            // Comes after applySnapshot(), since select() drops an id that isn't listed yet. It is
            // skipped if the user has selected anything since the editor opened.
            if (selectCreatedTag_ && creationSelectionRevision_ == selectionRevision_) {
                select(reference);
            }
            // Runs even if the snapshot failed, because the continuation is what pushes the tag or
            // ends the operation.
            then();
        });
}

void RepositoryTagStore::applyCreatedPublication(const TagPushTarget& target, const TagPushResult& result) {
    // An unconfirmed push leaves createdTagWasPublished_ false, so canPublishCreatedTag() still
    // allows another attempt, and no published state is recorded.
    if (const auto* unconfirmed = std::get_if<TagPushResult::Unconfirmed>(&result.value)) {
        assign(creationError_, std::optional(unconfirmed->message));
        assign(creationResultMessage_, std::optional("Tag created locally. Publication on " +
                                                     tagRemoteText(target.destination) + " is unconfirmed."));
        return;
    }
    assign(createdTagWasPublished_, true);
    assign(creationResultMessage_,
           std::optional("Tag created and published on " + tagRemoteText(target.destination) + "."));
    recordPublished(target);
}

void RepositoryTagStore::failCreation(const std::exception_ptr& error) {
    // Rethrown so that the type can be told apart: an existing tag becomes a collision the user
    // can act on, a TagCreationFailure leaves the result unknown, and anything else is a plain
    // error after which creation can be tried again.
    try {
        std::rethrow_exception(error);
    } catch (const TagAlreadyExists& exists) {
        if (!isClosed_) {
            handOverExistingTag(exists.details);
        }
    } catch (const TagCreationFailure&) {
        if (!isClosed_) {
            // From here creation, move and their reads are refused until the editor is dismissed
            // or presented anew, because it isn't known whether the tag exists.
            assign(creationOutcomeUncertain_, true);
            assign(creationError_, std::optional(tagOperationMessage(error)));
            assign(creationResultMessage_, std::optional(std::string(TagStoreText::creationUnconfirmed)));
        }
    } catch (...) {
        if (!isClosed_) {
            assign(creationError_, std::optional(tagOperationMessage(error)));
        }
    }
    // Outside the handlers, so the operation also ends when the store is closed and nothing is
    // shown.
    finishOperation();
}

bool RepositoryTagStore::canPublishCreatedTag() const {
    // createdPushTarget_ is set only by a creation that included a push, so a tag created or moved
    // locally isn't offered for publishing here.
    return isCreatePresented_ && !isClosed_ && !isPerforming_ && createdPushTarget_ && !createdTagWasPublished_;
}

void RepositoryTagStore::publishCreatedTag() {
    if (!canPublishCreatedTag()) {
        return;
    }
    // Uses the recorded target and not the currently selected remote, so a retry can't end up at
    // another destination.
    const TagPushTarget target = *createdPushTarget_;
    assign(isPerforming_, true);
    assign(creationError_, std::optional<std::string>());
    assign(progressMessage_, std::optional(std::string(TagStoreText::checkingAndPushing)));
    const std::stop_token token = operationTask_.restart();
    submit<TagPushResult>(
        token,
        [session = session_, target](std::stop_token stop) {
            return session->pushVerifiedTag(target, TaskContext{}.withStop(std::move(stop)));
        },
        [this, target](std::optional<TagPushResult> result, std::exception_ptr error) {
            if (error) {
                assign(creationError_, std::optional(tagOperationMessage(error)));
            } else {
                applyCreatedPublication(target, *result);
            }
            finishOperation();
        });
}

void RepositoryTagStore::dismissCreate() {
    if (isPerforming_) {
        // The callbacks of a running operation still write to the editor's fields, so the editor
        // stays open until finishOperation().
        return;
    }
    assign(isCreatePresented_, false);
    ++previewGeneration_;
    previewTask_.cancel();
    assign(isLoadingPreview_, false);
    // Clearing the created tag and the uncertain outcome releases the destination lock; the remote
    // change held back meanwhile is applied below.
    assign(createdTag_, std::optional<TagDetails>());
    createdPushTarget_.reset();
    assign(creationOutcomeUncertain_, false);
    ++collisionGeneration_;
    collisionTask_.cancel();
    assign(collision_, std::optional<TagDetails>());
    assign(moveReview_, std::optional<TagMoveRequest>());
    if (destinationChangedWhileLocked_) {
        reconcileRemoteSelection();
    }
}

// ---- moving an existing tag ----

bool RepositoryTagStore::existingTagIsSigned() const {
    // Judged from the existing tag alone: whether its target resolved says nothing about its signature,
    // and a signed annotation must never be offered for reuse while the preview loads or has failed.
    return collision_ && collision_->hasSignedAnnotation();
}

bool RepositoryTagStore::canReviewMove() const {
    if (!isCreatePresented_ || isClosed_ || isPerforming_ || creationOutcomeUncertain_ || createdTag_) {
        return false;
    }
    if (nameMessage() || !nameProposal().tagName) {
        return false;
    }
    // The move replaces a specific existing tag, so its details must have been read completely and
    // without error.
    if (!collision_ || collisionError_ || isLoadingCollision_) {
        return false;
    }
    if (!creationPreview_ || isLoadingPreview_) {
        return false;
    }
    // Nothing would move: if v1 already points to commit A and the target resolves to A too, the
    // review is refused.
    if (collision_->targetType == TagObjectType::commit &&
        collision_->targetObjectID == creationPreview_->targetObjectID) {
        return false;
    }
    // An object type of tag means the existing one is annotated. Requiring a message keeps the
    // move from silently turning it into a tag without annotation; signing needs a message for the
    // same reason as in canCreate().
    if ((collision_->objectType == TagObjectType::tag || creationPreview_->signingRequired) &&
        isBlankTagText(creationMessage_)) {
        return false;
    }
    return true;
}

void RepositoryTagStore::reviewMove() {
    if (!canReviewMove() || !collision_ || !creationPreview_) {
        return;
    }
    assign(creationError_, std::optional<std::string>());
    // A move stays local, so a push option left on from an attempted creation is switched off.
    assign(pushAfterCreating_, false);
    std::optional<std::string> annotation =
        isBlankTagText(creationMessage_) ? std::nullopt : std::optional(creationMessage_);
    // Freezes the tag to be replaced and its replacement as the user sees them. Changing the name,
    // target or message clears the review, so what is confirmed is what was shown.
    assign(moveReview_, std::optional(TagMoveRequest{
                            .existing = *collision_,
                            .replacement = TagCreationRequest{.name = nameProposal().proposedName,
                                                              .preview = *creationPreview_,
                                                              .annotation = std::move(annotation)}}));
}

void RepositoryTagStore::cancelMoveReview() {
    if (isPerforming_) {
        return;
    }
    assign(moveReview_, std::optional<TagMoveRequest>());
    assign(creationError_, std::optional<std::string>());
    // Reads the existing tag again, so the next review starts from its current state.
    checkCollision();
}

void RepositoryTagStore::useExistingAnnotation() {
    if (isPerforming_ || existingTagIsSigned()) {
        return;
    }
    if (!collision_ || !collision_->annotation) {
        return;
    }
    // Also clears the error and any review, since the message is part of both decisions.
    setCreationMessage(*collision_->annotation);
    // Remembers which tag the text came from; followCopiedAnnotation() uses the pair to tell a
    // copied message from one the user has written.
    copiedAnnotation_.emplace(collision_->reference, *collision_->annotation);
}

// An annotation copied from the existing tag follows that tag when it is read again changed: the
// message takes its new annotation, or, with none left to reuse, is cleared with a word why. A message
// edited since, or a collision with another tag, is the user's own text and stays.
void RepositoryTagStore::followCopiedAnnotation() {
    if (!copiedAnnotation_ || !collision_) {
        return;
    }
    // These names refer into copiedAnnotation_ itself, so they must not be used after it is reset;
    // both branches that reset it return without reading them again.
    const auto& [reference, copied] = *copiedAnnotation_;
    if (creationMessage_ != copied || collision_->reference != reference) {
        copiedAnnotation_.reset();
        return;
    }
    if (collision_->annotation == copied) {
        return;
    }
    // If "Release 1" was copied and the tag now says "Release 2", an unedited message becomes
    // "Release 2", and the remembered text changes with it so that the next reread compares
    // against the new one.
    if (collision_->annotation && !collision_->hasSignedAnnotation()) {
        // Written directly and not through setCreationMessage(), which would also clear the
        // current error and the review.
        assign(creationMessage_, *collision_->annotation);
        copiedAnnotation_->second = *collision_->annotation;
        return;
    }
    assign(creationMessage_, std::string());
    copiedAnnotation_.reset();
    assign(creationError_, std::optional(std::string(TagStoreText::copiedAnnotationCleared)));
}

void RepositoryTagStore::moveTag() {
    // Tested again at the moment of the move, because a snapshot or a new collision read may have
    // changed the conditions since the review.
    if (!canReviewMove() || !moveReview_) {
        return;
    }
    // A copy, because the callback clears moveReview_ but still needs the replacement's name for
    // its message.
    const TagMoveRequest request = *moveReview_;
    assign(isPerforming_, true);
    assign(creationError_, std::optional<std::string>());
    assign(progressMessage_, std::optional(std::string(TagStoreText::movingLocalTag)));
    operationTask_.source.emplace();
    const std::stop_token token = operationTask_.source->get_token();
    submit<TagDetails>(
        token,
        [session = session_, request](std::stop_token stop) {
            return session->moveVerifiedTag(request, TaskContext{}.withStop(std::move(stop)));
        },
        [this, request](std::optional<TagDetails> moved, std::exception_ptr error) {
            if (isClosed_) {
                finishOperation();
                return;
            }
            if (error) {
                bool reread = true;
                try {
                    std::rethrow_exception(error);
                } catch (const TagMoveFailure& failure) {
                    // This failure keeps the review and reads nothing again. If the outcome is
                    // uncertain, the flag set below blocks further attempts until the editor is
                    // dismissed.
                    reread = false;
                    assign(creationOutcomeUncertain_, failure.outcomeUncertain);
                    assign(creationError_, std::optional(tagOperationMessage(error)));
                } catch (const StaleGitLockFailure&) {
                    // The tag was read back unmoved: the move is reviewed again once the locks are gone.
                    assign(moveReview_, std::optional<TagMoveRequest>());
                    assign(creationError_, std::optional(tagOperationMessage(error)));
                    if (onStaleGitLocks_) {
                        onStaleGitLocks_(error);
                    }
                } catch (...) {
                    // For any other error the review is dropped and the existing tag is read
                    // again, so a second attempt needs a new review.
                    assign(moveReview_, std::optional<TagMoveRequest>());
                    assign(creationError_, std::optional(tagOperationMessage(error)));
                }
                // Must come before checkCollision(), which starts no read while isPerforming_ is
                // still set.
                finishOperation();
                if (reread) {
                    checkCollision();
                }
                return;
            }
            // The moved tag takes the same field as a created one, which ends the editor's work
            // and locks the destination; didMoveTag_ tells the two apart.
            assign(createdTag_, moved);
            assign(didMoveTag_, true);
            assign(creationResultMessage_,
                   std::optional("Tag \u201C" + isolatedNameText(request.replacement.name) +
                                 "\u201D was moved locally. Its previous object is retained in Activity & "
                                 "Recovery. Nothing was pushed."));
            assign(moveReview_, std::optional<TagMoveRequest>());
            // The operation counts as running until the list has been given the chance to catch up
            // with the move.
            afterLocalChange(*moved, [this] { finishOperation(); });
        });
}

// ---- the push sheet ----

void RepositoryTagStore::presentPush(const GitReference& reference) {
    // Only one sheet can be open at a time, since both share the destination and the operation
    // slot.
    if (isClosed_ || isPerforming_ || isCreatePresented_ || isPushPresented_ ||
        reference.kind != GitReferenceKind::tag) {
        return;
    }
    const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
    if (!name) {
        return;
    }
    const std::uint64_t generation = ++pushGeneration_;
    pushDetailsTask_.cancel();
    assign(pushDetails_, std::optional<TagDetails>());
    assign(pushError_, std::optional<std::string>());
    assign(pushResultMessage_, std::optional<std::string>());
    // A target confirmed in an earlier use of the sheet must not be reused for this tag; pushTag()
    // prefers a confirmed target over the current fields.
    confirmedPushTarget_.reset();
    assign(pushReference_, std::optional(reference));
    assign(pushWasPublished_, false);
    assign(isPushPresented_, true);
    // Resolves the destination afresh for this sheet, even if one was already known.
    reconcileRemoteSelection();
    const std::stop_token token = pushDetailsTask_.restart();
    submit<TagDetails>(
        token,
        [session = session_, name = *name](std::stop_token stop) {
            return session->readExactTagDetails(name, TaskContext{}.withStop(std::move(stop)));
        },
        [this, token, generation, objectID = reference.objectID](std::optional<TagDetails> details,
                                                                 std::exception_ptr error) {
            if (token.stop_requested() || generation != pushGeneration_ || !isPushPresented_) {
                return;
            }
            // The tag is read again and compared with the object it had when the sheet was opened.
            // If it now points elsewhere, pushDetails_ stays empty and canPush() refuses.
            if (error) {
                assign(pushError_, std::optional(tagOperationMessage(error)));
            } else if (details->objectID == objectID) {
                assign(pushDetails_, std::move(details));
            } else {
                assign(pushError_, std::optional(std::string(TagStoreText::pushTagChanged)));
            }
        });
}

bool RepositoryTagStore::canPush() const {
    if (!isPushPresented_ || isClosed_ || isPerforming_ || pushWasPublished_ || !pushDetails_) {
        return false;
    }
    if (!destination_ || isLoadingDestination_ || destinationError_) {
        return false;
    }
    // The details were read once, while snapshots may arrive as long as the sheet is open. If the
    // tag has since been moved or deleted, no entry has both the name and the object, and the push
    // is refused.
    return std::ranges::any_of(references_, [&](const GitReference& reference) {
        const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
        return name && *name == pushDetails_->reference && reference.objectID == pushDetails_->objectID;
    });
}

void RepositoryTagStore::pushTag() {
    if (!canPush() || !pushDetails_ || !destination_) {
        return;
    }
    // The first confirmation fixes the target and a retry takes the same one. The fallback is
    // evaluated either way, which is why the guard above also tests both optionals.
    const TagPushTarget target = confirmedPushTarget_.value_or(TagPushTarget{
        .reference = pushDetails_->reference, .objectID = pushDetails_->objectID, .destination = *destination_});
    // From now on isDestinationLocked() holds even after the push has ended, until dismissPush()
    // drops the target.
    confirmedPushTarget_ = target;
    assign(isPerforming_, true);
    assign(pushError_, std::optional<std::string>());
    assign(progressMessage_, std::optional(std::string(TagStoreText::checkingAndPushing)));
    operationTask_.source.emplace();
    submit<TagPushResult>(
        operationTask_.source->get_token(),
        [session = session_, target](std::stop_token stop) {
            return session->pushVerifiedTag(target, TaskContext{}.withStop(std::move(stop)));
        },
        [this, target](std::optional<TagPushResult> result, std::exception_ptr error) {
            if (error) {
                assign(pushError_, std::optional(tagOperationMessage(error)));
            } else if (const auto* unconfirmed = std::get_if<TagPushResult::Unconfirmed>(&result->value)) {
                assign(pushError_, std::optional(unconfirmed->message));
                assign(pushResultMessage_, std::optional(std::string(TagStoreText::pushUnconfirmed)));
            } else {
                // Blocks a second push from this sheet, since canPush() tests it.
                assign(pushWasPublished_, true);
                assign(pushResultMessage_,
                       std::optional("Published on " + tagRemoteText(target.destination) + "."));
                recordPublished(target);
            }
            finishOperation();
        });
}

void RepositoryTagStore::dismissPush() {
    if (isPerforming_) {
        return;
    }
    assign(isPushPresented_, false);
    // Drops the details read if it is still under way; its callback would otherwise fill in a
    // sheet that has been closed.
    ++pushGeneration_;
    pushDetailsTask_.cancel();
    // Releases the destination lock, so a change of remotes held back during the push can be
    // applied below.
    confirmedPushTarget_.reset();
    assign(pushReference_, std::optional<GitReference>());
    if (destinationChangedWhileLocked_) {
        reconcileRemoteSelection();
    }
}

} // namespace vandrel

#include "moc_RepositoryTagStore.cpp"
