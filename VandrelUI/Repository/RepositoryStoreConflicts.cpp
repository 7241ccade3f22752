/*
 * Drives the conflict resolver: it reads a conflicted file, keeps the edited Result with drafts
 * for other files, and saves a resolution through the session. The document, its decoded texts,
 * the Result and the unsaved flag move together through setConflictDocument and then
 * setConflictResult, in that order. Reads and saves run on a worker, and their completions check a
 * revision or an operation ID before they change the store. New snapshots trigger another read
 * that leaves an edited Result alone and merely notes that the file changed. A save passes
 * conflictSaveBlocker first, and once it ends the selection may move to the next conflict.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <algorithm>

namespace vandrel {
namespace {

// Only the first is looked up as a localizable sentence; the others are fixed.
constexpr std::string_view filterHidesSelection =
    "Clear the file filter or select a matching file before saving this resolution.";
constexpr std::string_view changedOnDisk =
    "File changed on disk. Your Result draft is kept; reload before saving.";
constexpr std::string_view checkingWorkingFile = "Checking the working file for external changes\u2026";
constexpr std::string_view reloadBeforeSaving = "Reload the working file before saving a resolution.";
constexpr std::string_view earlierGitState = "This draft belongs to an earlier Git state. Copy your edits or "
                                             "reload the working file before continuing.";
constexpr std::string_view noLongerUnresolved =
    "This file is no longer unresolved. Reload before continuing.";
constexpr std::string_view workingFileMissing =
    "The working file is missing. Enter a result, or resolve the deletion outside Vandrel and refresh.";
// Ends in a blank: the failure's description follows.
constexpr std::string_view refreshFailedPrefix = "Could not refresh the working file. Reload before saving. ";

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool isConflicted(const RepositoryStatus& status, const RepositoryPath& path) {
    const auto& changes = status.changes;
    return std::any_of(changes.begin(), changes.end(), [&](const WorktreeChange& change) {
        return change.isConflict && change.path == path;
    });
}

// Takes the first conflict in the order of the status, so that order decides which file is offered
// next.
std::optional<RepositoryPath> firstConflict(const RepositoryStatus& status) {
    for (const WorktreeChange& change : status.changes) {
        if (change.isConflict) {
            return change.path;
        }
    }
    return std::nullopt;
}

// The Git state a token was read in, against the snapshot's: HEAD, and the operation's kind, original
// HEAD, current commit and merge heads.
bool belongsToEarlierGitState(const ConflictResolutionToken& token, const RepositorySnapshot& snapshot) {
    // A snapshot without a HEAD commit counts as a different state, since the token always names
    // one to compare with.
    const std::optional<GitObjectID>& head = snapshot.status.branch.objectID;
    if (!head || *head != token.expectedHEAD) {
        return true;
    }
    const std::optional<RepositoryOperationContext>& read = token.operation;
    const std::optional<RepositoryOperationContext>& now = snapshot.operationContext;
    if (read.has_value() != now.has_value()) {
        return true;
    }
    // Both sides have a value or neither has, so after this check both can be dereferenced.
    if (!read) {
        return false;
    }
    // Gives nothing for an operation without a merge part, so a context that gained or lost that
    // part compares as different, and not just one whose heads changed.
    const auto mergeHeads = [](const RepositoryOperationContext& context) {
        return context.merge ? std::optional(context.merge->headObjectIDs) : std::nullopt;
    };
    return read->kind != now->kind || read->originalHEAD != now->originalHEAD ||
           read->currentCommitObjectID != now->currentCommitObjectID || mergeHeads(*read) != mergeHeads(*now);
}

} // namespace

// ---- the Result and its drafts ----

void RepositoryStore::setConflictDocument(std::optional<ConflictDocument> document,
                                          std::shared_ptr<const ConflictDocumentTexts> texts) {
    // True as well when a document appears or disappears. The notes about changes on disk belong
    // to one file and must not carry over to the next; a new reading of the same path keeps them.
    const bool otherFile = conflictDocument_.has_value() != document.has_value() ||
                           (document && conflictDocument_->path != document->path);
    if (otherFile) {
        assign(conflictChangedOnDisk_, false, Change::activity);
        assign(conflictWasUpdatedFromDisk_, false, Change::activity);
        assign(conflictRefreshError_, std::optional<std::string>(), Change::activity);
        assign(isRefreshingConflict_, false, Change::activity);
    }
    // An equal document keeps its texts, its revision and a recorded choice of side.
    if (conflictDocument_ == document) {
        return;
    }
    // Must come before the document is moved into the member below, because the texts may have to
    // be made from it. Passing texts that a worker has already decoded saves doing that here.
    conflictDocumentTexts_ = !document ? nullptr
                             : texts   ? std::move(texts)
                                       : ConflictDocumentTexts::make(*document);
    // Outdates a choice of side made for the previous document.
    ++conflictDocumentRevision_;
    conflictWholeChoice_.reset();
    assign(conflictDocument_, std::move(document), Change::activity);
    // The Result is still the previous one here. The flag is settled now because setConflictResult
    // skips this step when the new text happens to equal the old.
    followUnsavedConflictResult();
}

void RepositoryStore::setConflictResult(std::string result) {
    if (conflictResult_ != result) {
        // Counts changes, not contents: typing a character and deleting it again raises the
        // revision twice, so a choice recorded before that no longer matches.
        ++conflictResultRevision_;
        conflictResult_ = std::move(result);
        announce(Change::activity);
        followUnsavedConflictResult();
    }
    // Runs even for an unchanged text, since a new document alone can change whether the Result
    // counts as unsaved.
    publishUnsavedResolutionDrafts();
}

void RepositoryStore::followUnsavedConflictResult() {
    // Kept rather than compared at each ask: the views ask at every turn, and a long Result's
    // comparison is a pass over it.
    isConflictResultUnsaved_ = conflictDocument_ && conflictResult_ != conflictDocumentTexts_->workingText;
}

void RepositoryStore::publishUnsavedResolutionDrafts() {
    subStores_.operations->setHasUnsavedResolutionDrafts(hasUnsavedConflictWork());
}

bool RepositoryStore::hasUnsavedConflictResult() const {
    return isConflictResultUnsaved_;
}

bool RepositoryStore::hasUnsavedConflictWork() const {
    return hasUnsavedConflictResult() || !conflictDrafts_.entries.empty();
}

// The Result on screen may not be among the drafts yet, so its path is added at the end unless it
// is already listed. The unsaved flag implies a document, which makes the dereference valid.
std::vector<RepositoryPath> RepositoryStore::unsavedConflictResultPaths() const {
    std::vector<RepositoryPath> paths = conflictDrafts_.sortedPaths();
    if (hasUnsavedConflictResult() &&
        std::find(paths.begin(), paths.end(), conflictDocument_->path) == paths.end()) {
        paths.push_back(conflictDocument_->path);
    }
    return paths;
}

void RepositoryStore::saveCurrentConflictDraft() {
    // Edited as a copy and handed over whole, so assign receives the old and the new state as
    // complete values.
    ConflictDrafts drafts = conflictDrafts_;
    drafts.update(conflictDocument_, conflictResult_);
    assign(conflictDrafts_, std::move(drafts), Change::activity);
    publishUnsavedResolutionDrafts();
}

void RepositoryStore::clearConflictDocument() {
    // The draft has to be saved first: the calls below remove the document and the text it is made
    // from.
    saveCurrentConflictDraft();
    conflictRead_.cancel();
    setConflictDocument(std::nullopt);
    setConflictResult(std::string());
}

// ---- reading ----

void RepositoryStore::loadConflictDocument(const RepositoryPath& path, bool keepsCurrent) {
    if (!keepsCurrent) {
        // Shows a kept draft at once, before the file is read. The document goes in ahead of the
        // worker's capture of it, so the read starts from what is on screen.
        if (const auto draft = conflictDrafts_.entries.find(path); draft != conflictDrafts_.entries.end()) {
            ConflictDrafts::Draft shown = draft->second;
            setConflictDocument(std::move(shown.document));
            setConflictResult(std::move(shown.text));
        }
    }
    // The newest read wins. If a second load starts while the first is running, the revision goes
    // from 7 to 8 and the completion that carries 7 neither applies its result nor ends the
    // loading state.
    const std::uint64_t revision = ++conflictReadRevision_;
    assign(isRefreshingConflict_, true, Change::activity);
    // The document with its versions decoded and the Result it starts with, all made on the worker.
    struct Reading {
        std::optional<ConflictDocument> document;
        std::shared_ptr<const ConflictDocumentTexts> texts;
        std::string result;
    };
    auto read = std::make_shared<Reading>();
    const std::stop_token stop = conflictRead_.renew();
    launch(
        stop,
        [session = session_, path, shown = conflictDocument_, read](std::stop_token token) {
            read->document = session->readConflictDocument(path, shown, TaskContext{}.withStop(token));
            // Skips decoding once a stop is requested, as the completion would drop the texts
            // anyway.
            if (read->document && !token.stop_requested()) {
                read->texts = ConflictDocumentTexts::make(*read->document);
                read->result = read->texts->workingText;
            }
        },
        [revision, path, keepsCurrent, read, stop](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr) {
                return;
            }
            // The user may have moved on during the read, so the path must still be the selected
            // one, in addition to the read being the newest and not stopped.
            const bool applies = !stop.stop_requested() && store->conflictReadRevision_ == revision &&
                                 store->selectedChange_ && store->selectedChange_->path == path;
            if (applies && !error && read->document) {
                store->assign(store->conflictRefreshError_, std::optional<std::string>(), Change::activity);
                // Without edits the new reading replaces what is shown. With edits nothing is
                // replaced, and the branch below just records whether the file moved on.
                if (!store->hasUnsavedConflictResult()) {
                    if (store->conflictDocument_ != read->document) {
                        // Worked out before setConflictDocument, which overwrites the path it is
                        // compared with. It tells an update of the file on screen from a first
                        // load.
                        const bool replacesSameFile = store->conflictDocument_ &&
                                                      store->conflictDocument_->path == read->document->path;
                        store->setConflictDocument(std::move(read->document), std::move(read->texts));
                        store->setConflictResult(std::move(read->result));
                        ConflictDrafts drafts = store->conflictDrafts_;
                        // The Result now comes from the working file, so an old draft for this
                        // path would bring back outdated text at the next load.
                        drafts.entries.erase(path);
                        store->assign(store->conflictDrafts_, std::move(drafts), Change::activity);
                        store->publishUnsavedResolutionDrafts();
                        store->assign(store->conflictChangedOnDisk_, false, Change::activity);
                        store->assign(store->conflictWasUpdatedFromDisk_, replacesSameFile, Change::activity);
                    }
                } else {
                    // Compares tokens rather than texts. A draft read under one token, with the
                    // file now giving another, sets the flag, and conflictSaveBlocker then refuses
                    // the save. A later read with the draft's token clears it again.
                    store->assign(store->conflictChangedOnDisk_,
                                  store->conflictDocument_->resolutionToken !=
                                      read->document->resolutionToken,
                                  Change::activity);
                }
            } else if (applies && error && !isCancellation(error)) {
                // With nothing on screen the failure is a general error. With a document or draft
                // in view it becomes a refresh error, which keeps the Result visible but blocks
                // saving.
                if (!store->conflictDocument_ && !keepsCurrent) {
                    store->conflictReadError_ = describeException(error, "");
                    store->assign(store->errorMessage_, store->conflictReadError_, Change::activity);
                } else {
                    store->assign(
                        store->conflictRefreshError_,
                        std::optional(std::string(refreshFailedPrefix) + describeException(error, "")),
                        Change::activity);
                }
            }
            // Compares just the revision, so a newest read that was stopped, or whose file is no
            // longer selected, still ends the loading state.
            if (store->conflictReadRevision_ == revision) {
                store->assign(store->isRefreshingConflict_, false, Change::activity);
                store->conflictRead_.running = false;
            }
        });
}

void RepositoryStore::followConflictsOfSnapshot(bool generationChanged) {
    // A save in flight reads and selects for itself once it ends.
    if (isResolvingConflict_) {
        return;
    }
    // An unsaved Result keeps its document on screen even when the conflict is gone, so the user
    // can still copy the text.
    if (conflictDocument_ && !isConflicted(snapshot_.status, conflictDocument_->path) &&
        !hasUnsavedConflictResult()) {
        // Resolved elsewhere: the resolver gives way to the file as it is now.
        selectChange(selectedChange_);
    }
    const bool showsFiles = selectedSection_ == RepositorySection::operation ||
                            selectedSection_ == RepositorySection::workingCopy;
    if (generationChanged && showsFiles && selectedChange_ &&
        isConflicted(snapshot_.status, selectedChange_->path)) {
        // Keeps what is on screen while the working file is read again, so an edited Result stays and
        // only learns whether the file changed underneath it.
        loadConflictDocument(selectedChange_->path, true);
    }
}

void RepositoryStore::showConflictDraft(const RepositoryPath& path) {
    // The wanted path may be the file on screen, whose edits may not be in the drafts yet; saving
    // first lets the lookup below find them.
    saveCurrentConflictDraft();
    const auto draft = conflictDrafts_.entries.find(path);
    if (draft == conflictDrafts_.entries.end()) {
        return;
    }
    // A copy, because the calls below may change the drafts and leave the iterator invalid.
    ConflictDrafts::Draft shown = draft->second;
    if (selectedSection_ != RepositorySection::operation) {
        selectSection(RepositorySection::operation);
    }
    // Tells a save in flight that the selection has moved, so that finishConflictSave doesn't
    // select another file over this draft.
    ++fileSelectionRevision_;
    conflictRead_.cancel();
    // The selection moves without what selecting a change does besides.
    assign(selectedChange_, std::optional(ChangeSelection{.path = path, .staged = false}), Change::selection);
    syncSelectionWithSelectedChange();
    assign(selectedCommitID_, std::optional<GitObjectID>(), Change::selection);
    // The diff of the file shown before is not the draft's.
    subStores_.diffReview->reset();
    setConflictDocument(std::move(shown.document));
    setConflictResult(std::move(shown.text));
    if (isConflicted(snapshot_.status, path)) {
        loadConflictDocument(path, true);
    }
}

void RepositoryStore::openActiveOperation() {
    // A merge has its own section. Otherwise the first file with unsaved work is opened, and
    // without any the call does nothing.
    if (snapshot_.operationContext && snapshot_.operationContext->kind == RepositoryOperationKind::merge) {
        selectSection(RepositorySection::operation);
        return;
    }
    if (const std::vector<RepositoryPath> paths = unsavedConflictResultPaths(); !paths.empty()) {
        showConflictDraft(paths.front());
    }
}

void RepositoryStore::discardConflictDraft() {
    if (!conflictDocument_) {
        return;
    }
    const RepositoryPath path = conflictDocument_->path;
    ConflictDrafts drafts = conflictDrafts_;
    // The draft must be gone before the load at the end, which would otherwise show it again.
    // Clearing the document as well leaves no unsaved Result, so the reading can fill the
    // resolver.
    drafts.entries.erase(path);
    assign(conflictDrafts_, std::move(drafts), Change::activity);
    conflictRead_.cancel();
    setConflictDocument(std::nullopt);
    setConflictResult(std::string());
    loadConflictDocument(path, false);
}

void RepositoryStore::discardConflictDraftForPath(const RepositoryPath& path) {
    ConflictDrafts drafts = conflictDrafts_;
    drafts.entries.erase(path);
    assign(conflictDrafts_, std::move(drafts), Change::activity);
    // The document is cleared before the selection, so code reached from selectChange doesn't find
    // the discarded Result on screen. A draft of another file goes without touching what is shown.
    if (conflictDocument_ && conflictDocument_->path == path) {
        setConflictDocument(std::nullopt);
        setConflictResult(std::string());
        selectChange(std::nullopt);
    }
    publishUnsavedResolutionDrafts();
}

// ---- saving ----

std::optional<std::string> RepositoryStore::conflictSaveBlocker() const {
    const auto text = [](std::string_view sentence) { return std::optional(std::string(sentence)); };
    if (!isWorkingCopySelectionVisible()) {
        return text(filterHidesSelection);
    }
    if (conflictChangedOnDisk_) {
        return text(changedOnDisk);
    }
    if (isRefreshingConflict_) {
        return text(checkingWorkingFile);
    }
    if (conflictRefreshError_) {
        return conflictRefreshError_;
    }
    if (!conflictDocument_ || !conflictDocument_->resolutionToken) {
        return text(reloadBeforeSaving);
    }
    if (belongsToEarlierGitState(*conflictDocument_->resolutionToken, snapshot_)) {
        return text(earlierGitState);
    }
    if (!isConflicted(snapshot_.status, conflictDocument_->path)) {
        return text(noLongerUnresolved);
    }
    // Concerns a text file that is missing from the working tree. An empty Result can't be told
    // from one never entered, so it is refused; with text in it the file can be saved.
    if (!conflictDocument_->workingTree && conflictResult_.empty() && !isConflictDocumentBinary()) {
        return text(workingFileMissing);
    }
    return std::nullopt;
}

void RepositoryStore::resolveConflict(std::vector<std::uint8_t> result) {
    std::optional<std::int64_t> wholeStage;
    // Both revisions must still be those takeSide recorded. Loading another document or changing
    // the Result raises one of them, and the choice no longer counts.
    if (conflictWholeChoice_ && conflictWholeChoice_->documentRevision == conflictDocumentRevision_ &&
        conflictWholeChoice_->resultRevision == conflictResultRevision_ &&
        std::equal(result.begin(), result.end(), conflictResult_.begin(), conflictResult_.end())) {
        wholeStage = conflictWholeChoice_->stage;
    }
    startConflictSave(std::move(result), wholeStage);
}

void RepositoryStore::startConflictSave(std::vector<std::uint8_t> result,
                                        std::optional<std::int64_t> wholeStage) {
    // Checked here and not just in the callers, because takeSide comes straight to this method for
    // binary files. A refused save changes nothing.
    if (isUIOwnerClosed_ || pendingCommitSubmission_ || !conflictDocument_ || conflictSaveBlocker() ||
        isResolvingConflict_ || isChangingFileStaging_ || subStores_.operations->isPerforming()) {
        return;
    }
    std::optional<WorkingCopyActionScope> scope;
    if (selectedSection_ == RepositorySection::workingCopy) {
        scope = workingCopyActionScope();
    }
    const std::uint64_t selectionRevision = fileSelectionRevision_;
    const RepositorySection section = selectedSection_;
    // Keeps the Result as a draft before the work starts, so a failed save doesn't cost the user's
    // edits.
    saveCurrentConflictDraft();
    assign(isResolvingConflict_, true, Change::activity);
    assign(isLoading_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    const UUID operationID = beginOperation();
    // The save works on its own copies, since the document and the Result on screen may change
    // while it runs.
    auto saved = std::make_shared<const ConflictDocument>(*conflictDocument_);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(result));
    auto returned = std::make_shared<std::optional<RepositorySnapshot>>();
    const std::stop_token stop = operation_.renew();
    launch(
        stop,
        [session = session_, saved, bytes, returned, wholeStage,
         scope = std::move(scope)](std::stop_token token) {
            // With a stage, the session is asked for that whole version and the bytes aren't
            // passed; they still serve finishConflictSave afterwards.
            const TaskContext context = TaskContext{}.withStop(std::move(token));
            *returned = wholeStage ? session->saveConflictWholeVersion(*saved, *wholeStage, scope, context)
                                   : session->saveConflictResolution(*saved, *bytes, scope, context);
        },
        [operationID, saved, bytes, returned, stop, selectionRevision, section](RepositoryStore* store,
                                                                                std::exception_ptr error) {
            if (store == nullptr || !store->isOperationCurrent(operationID)) {
                return;
            }
            if (!error && *returned) {
                // The session's events may bring the save's own refresh only after this; the selection
                // below reads the store's snapshot, which must not still show the saved file as
                // conflicted. Applied while the save is still in flight, as its events usually are.
                store->handle(RepositoryEvent::snapshot(**returned));
            }
            // Lowered before finishConflictSave, whose selection of the next file would otherwise
            // run while the store still counts as saving.
            store->assign(store->isResolvingConflict_, false, Change::activity);
            store->assign(store->isLoading_, false, Change::activity);
            if (error) {
                if (!isCancellation(error)) {
                    store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                                  Change::activity);
                }
                return;
            }
            // Reached without an exception but with a stop or no snapshot: the document stays open
            // and the selection doesn't move.
            if (stop.stop_requested() || !*returned) {
                return;
            }
            store->finishConflictSave(*saved, *bytes, selectionRevision, section);
        });
}

void RepositoryStore::finishConflictSave(const ConflictDocument& saved,
                                         const std::vector<std::uint8_t>& result,
                                         std::uint64_t selectionRevision, RepositorySection section) {
    ConflictDrafts drafts = conflictDrafts_;
    drafts.discardSavedDraft(saved, result);
    assign(conflictDrafts_, std::move(drafts), Change::activity);
    const bool clears = conflictDocument_ && conflictDocument_->path == saved.path &&
                        conflictDocument_->resolutionToken == saved.resolutionToken &&
                        (isConflictDocumentBinary() || std::equal(result.begin(), result.end(),
                                                                  conflictResult_.begin(), conflictResult_.end()));
    if (clears) {
        setConflictDocument(std::nullopt);
        setConflictResult(std::string());
    }
    publishUnsavedResolutionDrafts();
    // Moves the selection just when the user hasn't changed file or section since the save began.
    if (fileSelectionRevision_ == selectionRevision && selectedSection_ == section) {
        // When the document wasn't cleared it stays on screen, and its Result is kept as a draft
        // instead of giving way to the next file.
        if (!clears) {
            saveCurrentConflictDraft();
            return;
        }
        // The snapshot holds what the save returned, or a newer state.
        if (const std::optional<RepositoryPath> next = firstConflict(snapshot_.status)) {
            selectChange(ChangeSelection{.path = *next, .staged = false});
        } else {
            // No conflict is left, so the saved file itself is shown on its staged side.
            selectChange(ChangeSelection{.path = saved.path, .staged = true});
        }
        // The saving button is gone or disabled now: the keyboard follows the selection.
        assign(conflictFileFocusRequest_, conflictFileFocusRequest_ + 1, Change::selection);
    } else if (clears && selectedChange_ && selectedChange_->path == saved.path) {
        // The selection moved during the save but still names the saved file, whose row may have changed
        // side.
        reconcileWorkingCopySelection();
        // Asked again because reconciling may have emptied the selection.
        if (selectedChange_) {
            subStores_.diffReview->reviewWorkingCopyFile(selectedChange_->path, selectedChange_->staged,
                                                         false, std::nullopt);
        }
    }
}

void RepositoryStore::saveConflictResult() {
    // Goes through resolveConflict rather than straight to startConflictSave, so that a recorded
    // choice of side can still be taken into account.
    resolveConflict(bytesOf(conflictResult_));
}

// For text this just fills the Result, which still has to be saved; for a binary file, which can't
// be edited here, it starts the save at once.
void RepositoryStore::takeSide(std::int64_t stage) {
    if (!conflictDocument_ || isResolvingConflict_ || !conflictDocument_->resolutionToken) {
        return;
    }
    const auto& entries = conflictDocument_->resolutionToken->indexEntries;
    // A side that deleted the file has no index entry. With stages 1 and 2 present, asking for 3
    // ends here, so the missing side isn't taken as an empty file.
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const ConflictIndexEntry& entry) { return entry.stage == stage; })) {
        return;
    }
    const bool ours = stage == 2;
    const std::vector<std::uint8_t>& side = ours ? conflictDocument_->ours : conflictDocument_->theirs;
    if (isConflictDocumentBinary()) {
        // The side lies inside the document, but the parameter is taken by value, so the save has
        // its own copy of the bytes.
        startConflictSave(side, stage);
        return;
    }
    // A text document's sides are valid UTF-8: the bytes are the text, with nothing to repair.
    setConflictResult(std::string(side.begin(), side.end()));
    // Recorded after the Result is set, because that call may raise the revision: from 4 it goes
    // to 5, and 5 is stored. The next keystroke makes it 6 and the choice lapses.
    conflictWholeChoice_ = ConflictWholeChoice{
        .documentRevision = conflictDocumentRevision_, .stage = stage, .resultRevision = conflictResultRevision_};
}

void RepositoryStore::takeOurs() {
    // In Git's index, stage 2 holds our version and stage 3 theirs.
    takeSide(2);
}

void RepositoryStore::takeTheirs() {
    takeSide(3);
}

void RepositoryStore::showStashConflicts() {
    // The section comes first, so the file is then selected within the working copy. Without a
    // conflict the section change is all that happens.
    selectSection(RepositorySection::workingCopy);
    if (const std::optional<RepositoryPath> first = firstConflict(snapshot_.status)) {
        selectChange(ChangeSelection{.path = *first, .staged = false});
    }
}

} // namespace vandrel
