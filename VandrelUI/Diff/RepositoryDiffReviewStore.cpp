/*
 * Runs the review of one file as a cycle: choosing a file or changing a reading option leads to
 * load(), which reads the diff on a worker and posts the answer back to the main thread. There the
 * answer is checked against the current generation before it replaces the document, trims the
 * selection and is announced to observers. The worker gets copies of what it needs and leaves the
 * store's fields alone, so they need no lock. A draw measurement may run alongside, from the
 * choice of a file to the report that its document was painted.
 */
#include "VandrelUI/Diff/RepositoryDiffReviewStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// Untracked wins over staged: with both flags set the result is still UntrackedFile.
DiffComparison comparisonOf(bool staged, bool untracked) {
    if (untracked) {
        return DiffComparison{DiffComparison::UntrackedFile{}};
    }
    if (staged) {
        return DiffComparison{DiffComparison::IndexToHEAD{}};
    }
    return DiffComparison{DiffComparison::WorktreeToIndex{}};
}

// Whether a line of that id is still in the file.
bool holdsLine(const FileDiff& file, std::int64_t lineID) {
    for (const DiffHunk& hunk : file.hunks) {
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            if (hunk.lineID(index) == lineID) {
                return true;
            }
        }
    }
    return false;
}

QUuid toQUuid(const UUID& uuid) {
    // RFC 4122 fixes the byte order, so this and fromQUuid() undo each other. noteVisibleDraw()
    // relies on that when it hands a revision back to the measurement.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(uuid.bytes.data()),
                                             static_cast<qsizetype>(uuid.bytes.size())));
}

UUID fromQUuid(const QUuid& uuid) {
    UUID converted;
    const QByteArray bytes = uuid.toRfc4122();
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(converted.bytes.data()));
    return converted;
}

// Counts the lines of all files in the document, not just the first: hunks of 10 and 5 lines in
// one file and 3 in another give 18.
std::int64_t lineCountOf(const DiffDocument& document) {
    std::int64_t count = 0;
    for (const FileDiff& file : document.files) {
        for (const DiffHunk& hunk : file.hunks) {
            count += static_cast<std::int64_t>(hunk.lines.size());
        }
    }
    return count;
}

} // namespace

RepositoryDiffReviewStore::RepositoryDiffReviewStore(std::shared_ptr<RepositorySession> session,
                                                     WorkerPool* pool, PerformanceProbe probe)
    : session_(std::move(session)), pool_(pool != nullptr ? pool : &WorkerPool::shared()),
      probe_(std::move(probe)) {}

void RepositoryDiffReviewStore::restoreOptions(const Options& options,
                                               std::function<void(const Options&)> persist) {
    // The context is not among the kept options, so it stays as it was. No read starts here
    // either: a diff already loaded keeps its old whitespace policy until the next load().
    presentationMode_ = options.usesSplit ? DiffPresentationMode::split : DiffPresentationMode::unified;
    wrapsLines_ = options.wrapsLines;
    whitespace_ = options.ignoresWhitespace ? DiffWhitespacePolicy::ignoreAll : DiffWhitespacePolicy::visible;
    persist_ = std::move(persist);
    announceChange();
}

// Hands over all three choices at once, whichever one changed. Nothing is kept until
// restoreOptions() has supplied a callback.
void RepositoryDiffReviewStore::persistOptions() const {
    if (persist_) {
        persist_(Options{.usesSplit = presentationMode_ == DiffPresentationMode::split,
                         .wrapsLines = wrapsLines_,
                         .ignoresWhitespace = whitespace_ == DiffWhitespacePolicy::ignoreAll});
    }
}

// Harmless to call when nothing is being measured. Callers end the old measurement here before
// starting another, so that it gets an outcome instead of just being replaced.
void RepositoryDiffReviewStore::endDrawMeasurement(PerformanceOutcome outcome) {
    if (drawMeasurement_) {
        drawMeasurement_->finish(outcome);
        drawMeasurement_.reset();
    }
}

void RepositoryDiffReviewStore::close() {
    endDrawMeasurement(PerformanceOutcome::cancelled);
    // A read still running now carries an old generation, so its answer is dropped.
    ++generation_;
    loading_ = false;
    RepositoryDiffStoreInterface::close();
    announceChange();
}

void RepositoryDiffReviewStore::reset() {
    if (isClosed()) {
        return;
    }
    // Without this step a read still under way would put its document back into the emptied
    // review. The presentation choices, the context and anchorRevision_ survive a reset, so the
    // next anchor still gets a new revision.
    ++generation_;
    reviewed_.reset();
    comparison_.reset();
    selectedPath_.reset();
    pendingPath_.reset();
    document_.reset();
    errorMessage_.reset();
    loading_ = false;
    selectedLineIDs_.clear();
    selectionHunkID_.reset();
    anchor_.reset();
    visibleDrawRevision_.reset();
    endDrawMeasurement(PerformanceOutcome::superseded);
    announceChange();
}

void RepositoryDiffReviewStore::reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                                                      const std::optional<RepositoryPath>& originalPath) {
    if (isClosed()) {
        return;
    }
    reviewed_ =
        Reviewed{.path = path, .staged = staged, .untracked = untracked, .originalPath = originalPath};
    // reviewed_ and comparison_ are set together here and cleared together in reset(). load()
    // dereferences both, so neither may be changed alone.
    comparison_ = comparisonOf(staged, untracked);
    selectedLineIDs_.clear();
    selectionHunkID_.reset();
    anchor_.reset();
    endDrawMeasurement(PerformanceOutcome::superseded);
    // Measuring starts at the choice, before the read, so the time spent reading is included. A
    // file chosen while the surface is hidden is not measured, even if the surface appears before
    // the diff arrives.
    if (surfaceVisible_) {
        drawMeasurement_ = NativePresentationMeasurement::begin(
            probe_, PerformanceOperation::fileSelection, PerformanceStage::inputToVisibleDraw, std::nullopt);
    }
    load(false);
}

void RepositoryDiffReviewStore::restoreSelection(const RepositoryPath& path, bool staged, bool untracked,
                                                 const std::optional<RepositoryPath>& originalPath) {
    // The side counts as well as the path: a file reviewed as unstaged and restored as staged is
    // not equal, so it starts afresh with no selection and no anchor.
    const Reviewed again{
        .path = path, .staged = staged, .untracked = untracked, .originalPath = originalPath};
    if (reviewed_ == again && !isClosed()) {
        // The same file on the same side: its selection and reading position stay.
        load(true);
        return;
    }
    reviewWorkingCopyFile(path, staged, untracked, originalPath);
}

void RepositoryDiffReviewStore::reloadIfAffected(const std::optional<RepositoryRefreshImpact>& impact) {
    // No read starts while a partial apply runs; finishPartialApply() reads the file once it is
    // done.
    if (isClosed() || !reviewed_ || partialApplyState().isApplying()) {
        return;
    }
    // Skips the read only when the impact proves that this file is untouched. Reviewing b.txt, an
    // impact with just a.txt in worktreePaths is skipped, but the same impact with indexChanged
    // set causes a read, and so does a missing impact or a missing path set.
    if (impact && !impact->indexChanged && !impact->headChanged && impact->worktreePaths &&
        !impact->worktreePaths->contains(reviewed_->path)) {
        return;
    }
    load(true);
}

void RepositoryDiffReviewStore::reload() {
    if (isClosed() || !reviewed_) {
        return;
    }
    load(true);
}

// Needs a reviewed file, which the callers check first. With keepsSelection the old document stays
// up during the read and the selection is trimmed afterwards; without it the surface is emptied at
// once.
void RepositoryDiffReviewStore::load(bool keepsSelection) {
    // If two files are chosen quickly, their reads might carry 5 and 6. The answer for 5 is
    // dropped whether it arrives before or after the other, because generation_ is already 6.
    const std::uint64_t generation = ++generation_;
    const RepositoryPath path = reviewed_->path;
    pendingPath_ = path;
    loading_ = true;
    errorMessage_.reset();
    if (!keepsSelection) {
        // The previous file leaves at once; its diff must not stand under the new path.
        selectedPath_.reset();
        document_.reset();
    }
    announceChange();
    // A full copy of the request, so options changed during the read do not reach the worker. They
    // start a read of their own.
    const DiffRequest request{.comparison = *comparison_,
                              .path = path,
                              .context = context_,
                              .whitespace = whitespace_,
                              .originalPath = reviewed_->originalPath};
    // The shared session pointer keeps the session alive for this read even if the store is
    // destroyed. The QPointer does not keep the store alive; it turns null instead, and is looked
    // at only on the main thread.
    pool_->submit(
        [owner = QPointer<QObject>(this), session = session_, request, generation, keepsSelection]() {
            std::optional<DiffDocument> document;
            std::exception_ptr error;
            try {
                document = session->readDiff(request);
            } catch (...) {
                // The exception is carried to the main thread as a pointer and turned into text
                // there, next to the state it changes.
                error = std::current_exception();
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            // The application is the receiver, not the store, because the store may be destroyed
            // on the main thread while the worker is posting.
            QMetaObject::invokeMethod(
                application,
                [owner, document = std::move(document), error, generation, keepsSelection,
                 path = request.path]() mutable {
                    auto* store = qobject_cast<RepositoryDiffReviewStore*>(owner.data());
                    // The null test must come first. It covers a destroyed store, the second test
                    // a closed one, and the third an answer that a later load() or reset() has
                    // overtaken.
                    if (store == nullptr || store->isClosed() || generation != store->generation_) {
                        return;
                    }
                    store->loading_ = false;
                    store->pendingPath_.reset();
                    // Failed reads count too; dropped answers do not.
                    ++store->loadCount_;
                    if (error) {
                        store->endDrawMeasurement(PerformanceOutcome::failed);
                        // The document is left alone: after a reload the previous diff remains
                        // beside the message, while after a new choice there is none, since load()
                        // removed it.
                        store->errorMessage_ = describeException(error, "");
                        store->announceChange();
                        return;
                    }
                    store->selectedPath_ = path;
                    // The surface shows the first file: when Git did not pair a rename's two paths,
                    // the reviewed path's own file goes first.
                    std::stable_partition(document->files.begin(), document->files.end(),
                                          [&](const FileDiff& file) { return file.path() == *path; });
                    // The document is const from here on, so the reordering has to come before.
                    // For the path new.txt, files listed as old.txt, new.txt become new.txt,
                    // old.txt.
                    store->document_ = std::make_shared<const DiffDocument>(std::move(*document));
                    // A measured document takes its revision from the measurement, so that the
                    // paint report can be matched to it. Otherwise a fresh id serves, and
                    // noteVisibleDraw() works the same way in both cases.
                    if (const auto& measurement = store->drawMeasurement_) {
                        measurement->accept(NativePresentationIdentity{.generation = 0,
                                                                       .publication = generation,
                                                                       .scope = std::nullopt},
                                            lineCountOf(*store->document_));
                        store->visibleDrawRevision_ = toQUuid(*measurement->acceptedRevision());
                    } else {
                        store->visibleDrawRevision_ = QUuid::createUuid();
                    }
                    // Lines that left the file leave the selection.
                    const FileDiff* file =
                        store->document_->files.empty() ? nullptr : &store->document_->files.front();
                    if (!keepsSelection || file == nullptr) {
                        store->selectedLineIDs_.clear();
                    } else {
                        std::erase_if(store->selectedLineIDs_,
                                      [file](std::int64_t id) { return !holdsLine(*file, id); });
                    }
                    // A hunk id is not kept without selected lines; selectLines() holds to the
                    // same rule.
                    if (store->selectedLineIDs_.empty()) {
                        store->selectionHunkID_.reset();
                    }
                    store->announceChange();
                },
                Qt::QueuedConnection);
        });
}

std::optional<DiffPartialApplyTarget>
RepositoryDiffReviewStore::makeWorkingCopySelection(const FileDiff& file, const DiffHunk& hunk,
                                                    const std::unordered_set<std::int64_t>& lineIDs) const {
    // Gives a target only when the shown diff is settled and belongs to the given file. During a
    // reload the old document is still visible, so the loading_ test is what refuses its line ids.
    // An unset selectedPath_ equals no path and so refuses as well.
    if (isClosed() || loading_ || errorMessage_ || partialApplyState().isApplying() || !reviewed_ ||
        !comparison_ || comparison_->isCommit() || !partialCapability().isAvailable() ||
        selectedPath_ != file.path()) {
        return std::nullopt;
    }
    return DiffPartialApplyTarget{.path = file.path(), .hunkID = hunk.id, .lineIDs = lineIDs};
}

void RepositoryDiffReviewStore::clearErrorMessage() {
    if (errorMessage_) {
        errorMessage_.reset();
        announceChange();
    }
}

void RepositoryDiffReviewStore::finishPartialApply() {
    selectedLineIDs_.clear();
    selectionHunkID_.reset();
    // Calls the base setter directly to avoid an announcement of its own: load() announces the
    // cleared state and selection together with the start of the read.
    RepositoryDiffStoreInterface::setPartialApplyState(DiffPartialApplyState{});
    reload();
}

void RepositoryDiffReviewStore::dismissApplyError() {
    // Leaves any state but a failure as it is, so a running apply cannot be dismissed.
    if (std::holds_alternative<DiffPartialApplyState::Failed>(partialApplyState().value)) {
        setPartialApplyState(DiffPartialApplyState{});
    }
}

std::string RepositoryDiffReviewStore::scopeTitle() const {
    if (!comparison_) {
        return {};
    }
    return std::visit(
        [](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, DiffComparison::UntrackedFile>) {
                return std::string(untrackedScope);
            } else if constexpr (std::is_same_v<Value, DiffComparison::IndexToHEAD>) {
                return std::string(stagedScope);
            } else if constexpr (std::is_same_v<Value, DiffComparison::WorktreeToIndex>) {
                return std::string(unstagedScope);
            } else {
                // The remaining case must have a commit member. Another kind of comparison without
                // one would fail to compile here instead of getting a wrong title.
                return "COMMIT " + value.commit.abbreviated();
            }
        },
        comparison_->value);
}

DiffPartialCapability RepositoryDiffReviewStore::partialCapability() const {
    // Binary is tested first, so a binary file without hunks gets its own reason and not the
    // whole-file one. With no document, or one without files, the answer is available;
    // makeWorkingCopySelection() has further tests for what is loaded.
    if (document_ && !document_->files.empty() && document_->files.front().isBinary) {
        return DiffPartialCapability::unavailable(std::string(binaryReason));
    }
    if (document_ && !document_->rawText().empty() && !document_->files.empty() &&
        document_->files.front().hunks.empty()) {
        return DiffPartialCapability::unavailable(std::string(wholeFileReason));
    }
    return DiffPartialCapability::available();
}

void RepositoryDiffReviewStore::setPresentationMode(DiffPresentationMode mode) {
    if (isClosed() || mode == presentationMode_) {
        return;
    }
    presentationMode_ = mode;
    persistOptions();
    announceChange();
}

void RepositoryDiffReviewStore::setViewportWidth(double width) {
    // NaN never equals itself, so without the last test a repeated NaN width would count as a
    // change and be announced each time.
    if (isClosed() || width == viewportWidth_ || (std::isnan(width) && std::isnan(viewportWidth_))) {
        return;
    }
    viewportWidth_ = width;
    announceChange();
}

void RepositoryDiffReviewStore::setLineWrappingEnabled(bool enabled) {
    if (isClosed() || enabled == wrapsLines_) {
        return;
    }
    wrapsLines_ = enabled;
    persistOptions();
    announceChange();
}

void RepositoryDiffReviewStore::setWhitespacePolicy(DiffWhitespacePolicy policy) {
    if (isClosed() || policy == whitespace_) {
        return;
    }
    whitespace_ = policy;
    persistOptions();
    // load() announces by itself, so a direct announcement is needed only when there is no file to
    // read again.
    if (reviewed_) {
        load(true);
    } else {
        announceChange();
    }
}

void RepositoryDiffReviewStore::setReviewContext(DiffContext context) {
    if (isClosed() || context == context_) {
        return;
    }
    // Unlike the whitespace policy, the context is not handed to persistOptions().
    context_ = std::move(context);
    if (reviewed_) {
        load(true);
    } else {
        announceChange();
    }
}

void RepositoryDiffReviewStore::selectLines(const std::unordered_set<std::int64_t>& lineIDs,
                                            std::optional<std::int64_t> hunkID) {
    if (isClosed() || (lineIDs == selectedLineIDs_ && hunkID == selectionHunkID_)) {
        return;
    }
    selectedLineIDs_ = lineIDs;
    // An empty selection drops the hunk id even when the caller passes one.
    selectionHunkID_ = lineIDs.empty() ? std::nullopt : hunkID;
    announceChange();
}

void RepositoryDiffReviewStore::setAnchor(DiffAnchor anchor) {
    if (isClosed()) {
        return;
    }
    anchor_ = std::move(anchor);
    // Rises even when the anchor is the same line as before, which is how the surface can tell a
    // repeated request from an old one.
    ++anchorRevision_;
    announceChange();
}

void RepositoryDiffReviewStore::noteVisibleDraw(const QUuid& revision) {
    // Once a revision has been reported it is cleared below, so later paints of the same document
    // end here. A report for an earlier document does not match either.
    if (visibleDrawRevision_ != revision) {
        return;
    }
    // After a new file is chosen, the old document's revision can still be awaited while the new
    // measurement has accepted nothing. That measurement must stay open until its own diff is
    // drawn.
    if (drawMeasurement_ && drawMeasurement_->acceptedIdentity()) {
        const NativePresentationIdentity identity = *drawMeasurement_->acceptedIdentity();
        if (drawMeasurement_->finishIfCurrent(fromQUuid(revision), identity,
                                              drawMeasurement_->acceptedItems())) {
            drawMeasurement_.reset();
        }
    }
    visibleDrawRevision_.reset();
    // Reported from inside the surface's paint: its observers hear of it on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The store may have closed between the paint and this turn. If it was destroyed, Qt
            // drops the call, because the store is its context object.
            if (!isClosed()) {
                announceChange();
            }
        },
        Qt::QueuedConnection);
}

void RepositoryDiffReviewStore::setSurfaceVisible(bool visible) {
    // A closed store cannot become visible again. Showing the surface starts no measurement; that
    // waits for the next call of reviewWorkingCopyFile().
    surfaceVisible_ = visible && !isClosed();
    if (!surfaceVisible_) {
        endDrawMeasurement(PerformanceOutcome::hidden);
    }
}

} // namespace vandrel

#include "moc_RepositoryDiffReviewStore.cpp"
