/*
 * Holds the state of one diff review and runs the background reads that fill it. A review entry
 * point sets the comparison and path, then loadPath or loadOverview takes a new generation and
 * stop token and queues a session read; the handlers apply the outcome while that generation is
 * current. State changes go through small setters that mark a change when the value differs. After
 * a file load, chosen lines and the anchor are restored, carried over or cleared. Partial applies
 * draw their target from the shown document and end in a new read, and performance measurements
 * carry the generation they began under.
 */
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"

#include "RepositoryEngine/Session/RepositoryReadInvalidated.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPersistence/Preferences.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

namespace vandrel {

namespace {

bool isWorkingCopy(const DiffComparison& comparison) {
    return !comparison.isCommit();
}

// A single static instance, so that valueOf can hand out a reference even when there is no
// document.
const DiffDocument& emptyDocument() {
    static const DiffDocument empty = DiffDocument::make({}, {});
    return empty;
}

// Null stands for the empty document, so callers need no null check. The reference is good while
// the shared pointer's document lives; a caller that replaces document_ must hold the old pointer
// itself.
const DiffDocument& valueOf(const std::shared_ptr<const DiffDocument>& document) {
    return document ? *document : emptyDocument();
}

// Documents come from Git's output and are parsed from it, so the same bytes are the same document.
bool sameRawText(const DiffDocument& first, const DiffDocument& second) {
    // Two documents sharing one buffer are equal without a look at the bytes; the full comparison
    // runs for separate buffers.
    return first.rawTextBytes == second.rawTextBytes || first.rawText() == second.rawText();
}

bool sameDocument(const std::shared_ptr<const DiffDocument>& first,
                  const std::shared_ptr<const DiffDocument>& second) {
    // The pointer test settles the common case cheaply. Null and an empty document compare equal
    // here, so going from one to the other counts as no change.
    return first == second || valueOf(first) == valueOf(second);
}

// Puts the header on one line so that partialCapability can search it for file modes at once. The
// space keeps the end of one header line from running into the start of the next.
std::string joinedHeader(const FileDiff& file) {
    std::string joined;
    for (const std::string& line : file.headerLines) {
        if (!joined.empty()) {
            joined.push_back(' ');
        }
        joined += line;
    }
    return joined;
}

// Context lines fail this test, which is what keeps them out of anchors, carried-over selections
// and partial applies.
bool isChange(const DiffLine& line) {
    return line.kind() == DiffLineKind::addition || line.kind() == DiffLineKind::deletion;
}

// Holds copied values rather than a pointer to the line, so a result stays good after the document
// it was found in is replaced.
struct ChangedLine {
    std::int64_t id = 0;
    std::optional<std::int64_t> oldLineNumber;
    std::optional<std::int64_t> newLineNumber;
};

// The changed line nearest to the anchor by the sum of the distances of its two numbers (a number the
// line lacks counts as the anchor's own); of equally near lines the earlier stays.
std::optional<ChangedLine> nearestChange(const std::vector<const FileDiff*>& files,
                                         const DiffAnchor& anchor) {
    // A number the anchor lacks counts as 0. For an anchor with no old number and new number 12,
    // an added line at new 14 lies at distance 2, while a deleted line at old 11 lies at |11 - 0|
    // + 0 = 11, so the added line wins although the deletion may look closer.
    const std::int64_t a = anchor.oldLineNumber.value_or(0);
    const std::int64_t b = anchor.newLineNumber.value_or(0);
    std::optional<ChangedLine> nearest;
    std::int64_t nearestDistance = 0;
    for (const FileDiff* file : files) {
        for (const DiffHunk& hunk : file->hunks) {
            for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
                const DiffLine& line = hunk.lines[index];
                if (!isChange(line)) {
                    continue;
                }
                const std::int64_t o = line.oldLineNumber().value_or(a);
                const std::int64_t n = line.newLineNumber().value_or(b);
                const std::int64_t distance = std::llabs(o - a) + std::llabs(n - b);
                // The strict comparison is what lets the earlier of two equally near lines stay;
                // `<=` would move the anchor down to the later one.
                if (!nearest || distance < nearestDistance) {
                    nearest = ChangedLine{.id = hunk.lineID(index),
                                          .oldLineNumber = line.oldLineNumber(),
                                          .newLineNumber = line.newLineNumber()};
                    nearestDistance = distance;
                }
            }
        }
    }
    return nearest;
}

// Which side of a file read again still holds the bytes it held: where its lines stand has not moved.
// Staging a line changes the index side and leaves the working tree's; an edit elsewhere changes the
// working tree's and leaves the index's.
enum class SteadySide { none, old, neu };

// The blob names of a file's two sides, from its "index " header line.
std::optional<std::pair<std::string_view, std::string_view>> sideBlobs(const FileDiff& file) {
    const std::optional<std::string_view> value = file.headerValue("index ");
    if (!value) {
        return std::nullopt;
    }
    // For a value such as "1a2b..3c4d 100644" this cuts off the mode and leaves "1a2b..3c4d".
    // Without a space, find gives npos and the whole value is kept.
    const std::string_view names = value->substr(0, value->find(' '));
    const std::size_t dots = names.find("..");
    if (dots == std::string_view::npos) {
        return std::nullopt;
    }
    // Skips the two dots, so "1a2b..3c4d" gives "1a2b" and "3c4d".
    return std::pair{names.substr(0, dots), names.substr(dots + 2)};
}

// Compares blob names instead of contents. If the header went from "aa..bb" to "cc..bb", the new
// side is steady; from "aa..bb" to "aa..dd", the old side is. When both match, old is taken, and
// either would do. A missing or unreadable index line gives none, which makes the caller drop the
// selection.
SteadySide steadySide(const FileDiff& before, const FileDiff& after) {
    const auto was = sideBlobs(before);
    const auto is = sideBlobs(after);
    if (!was || !is) {
        return SteadySide::none;
    }
    return was->first == is->first     ? SteadySide::old
           : was->second == is->second ? SteadySide::neu
                                       : SteadySide::none;
}

// A changed line placed in its file: its kind, its bytes, where it stands on the steady side (a line without
// a number there stands where that side's next line would), and how many lines of the same kind and bytes
// stand there before it. Every added line of a run stands at one old position, so the count tells equal
// neighbours apart.
struct PlacedChange {
    DiffLineKind kind = DiffLineKind::context;
    // A view of the hunk's text, meant for use during the visit; a visitor that keeps the line has
    // to copy it, as ChosenLine does.
    std::string_view text;
    std::int64_t position = 0;
    std::size_t ordinal = 0;
};

// A changed line as it was chosen.
struct ChosenLine {
    DiffLineKind kind = DiffLineKind::context;
    // An owned copy, so that a chosen line can be matched against another document without leaning
    // on the bytes it came from.
    std::string text;
    std::int64_t position = 0;
    std::size_t ordinal = 0;

    // The cheap fields are compared first and the text last. The ordinal is needed as well as the
    // position: two equal added lines placed on the old side share kind, text and position.
    bool isPlacedAs(const PlacedChange& placed) const {
        return kind == placed.kind && position == placed.position && ordinal == placed.ordinal &&
               text == placed.text;
    }
};

// Calls `visit(index, placed)` for each changed line of the hunk, placed on `side` (not none).
template <class Visit>
void forEachPlacedChange(const DiffHunk& hunk, SteadySide side, Visit&& visit) {
    // Starting at the hunk's own bounds gives a place to a changed line that comes before any
    // context line. On the old side, after a context line at old 10, two added lines both get
    // position 11, since neither has an old number to move nextOld on. If their bytes are equal,
    // their ordinals are 0 and 1.
    std::int64_t nextOld = hunk.oldRange.lowerBound;
    std::int64_t nextNew = hunk.newRange.lowerBound;
    // The lines standing at one position come one after another: counted until the position moves.
    std::optional<std::int64_t> runPosition;
    // One map for deletions (0) and one for additions (1), so a deleted line and an added line
    // with the same bytes do not count towards each other.
    std::array<std::unordered_map<std::string_view, std::size_t>, 2> runCounts;
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        const DiffLine& line = hunk.lines[index];
        // Taken before the two counters below move on, so a line without a number gets the place
        // after the lines already passed. Context lines go through here too: they produce no
        // visit, but they advance the counters.
        const std::int64_t position = side == SteadySide::old ? line.oldLineNumber().value_or(nextOld)
                                                              : line.newLineNumber().value_or(nextNew);
        nextOld = line.oldLineNumber() ? *line.oldLineNumber() + 1 : nextOld;
        nextNew = line.newLineNumber() ? *line.newLineNumber() + 1 : nextNew;
        if (!isChange(line)) {
            continue;
        }
        // An empty runPosition differs from every position, so the first changed line starts a run
        // as well.
        if (runPosition != position) {
            runPosition = position;
            for (auto& counts : runCounts) {
                counts.clear();
            }
        }
        const std::string_view text = hunk.text(line);
        // A text not yet seen in this run starts at 0. The count goes up after the visit, so the
        // ordinal is the number of equal lines before this one.
        std::size_t& seen = runCounts[line.kind() == DiffLineKind::addition ? 1 : 0][text];
        visit(index, PlacedChange{.kind = line.kind(), .text = text, .position = position, .ordinal = seen});
        ++seen;
    }
}

// The same line read again: of the same kind and bytes, at the same place on the side that did not move.
bool isChosen(const std::vector<ChosenLine>& chosen, const PlacedChange& placed) {
    // A plain search through the chosen lines for each placed line; there is no index because a
    // match needs four fields to agree.
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const ChosenLine& candidate) { return candidate.isPlacedAs(placed); });
}

// The path the overview's file at `path` was renamed from.
std::optional<RepositoryPath> renameSource(const DiffOverview& overview, const RepositoryPath& path) {
    // Files with another change kind, copies included, are skipped, so the request for them
    // carries no original path.
    for (const DiffFileSummary& file : overview.files) {
        if (file.changeKind == DiffFileChangeKind::renamed && file.path() == path) {
            return file.oldPath;
        }
    }
    return std::nullopt;
}

// Returns whether the field changed, which lets a setter notify only on a real change and lets a
// public setter stop early. An equal value leaves the field untouched.
template <class Value>
bool assignField(Value& field, Value value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

} // namespace

// ---- creation ----

RepositoryDiffStore::RepositoryDiffStore(Configuration configuration)
    : session_(std::move(configuration.session)), preferences_(std::move(configuration.preferences)),
      persistPresentation_(std::move(configuration.persistPresentation)),
      pool_(configuration.pool != nullptr ? configuration.pool : &WorkerPool::shared()),
      performanceProbe_(std::move(configuration.probe)) {
    // pool_ is already set by the initialiser list, with the shared pool standing in for a null
    // one, so images are decoded on the same pool the diffs are read on.
    imagePreview_ = std::make_unique<RepositoryImagePreviewStore>(ImagePreviewDecoder::shared(), pool_);
    // The context comes from the preferences, while mode, wrapping and whitespace come from the
    // window state. Both are written straight to the fields, so construction announces no change;
    // without either source the defaults stay.
    if (preferences_) {
        reviewContext_ = preferences_->context();
    }
    if (const std::optional<RepositoryWindowState>& state = configuration.windowState) {
        presentationMode_ =
            state->diffUsesSplit ? DiffPresentationMode::split : DiffPresentationMode::unified;
        lineWrappingEnabled_ = state->diffWrapsLines;
        whitespacePolicy_ =
            state->diffIgnoresWhitespace ? DiffWhitespacePolicy::ignoreAll : DiffWhitespacePolicy::visible;
    }
}

// A store made this way has no preferences, no window state and no persist callback, so its
// presentation choices are not saved.
RepositoryDiffStore::RepositoryDiffStore(std::shared_ptr<RepositorySession> session, PerformanceProbe probe)
    : RepositoryDiffStore(Configuration{.session = std::move(session), .probe = std::move(probe)}) {}

RepositoryDiffStore::~RepositoryDiffStore() {
    // Asks a running read to stop and does not wait for it. The job holds its own share of the
    // session, so the session outlives the store if the read is still busy.
    loadStop_.request_stop();
}

// ---- image files ----

void RepositoryDiffStore::setPreviewFamily(std::optional<FilePreviewFamily> family) {
    if (assignField(previewFamily_, family)) {
        markChanged();
    }
}

// Raster and SVG files each remember their own choice, so showing the raw text of an SVG does not
// change how the next raster picture opens. Files of neither family are raw.
FileReviewPresentation RepositoryDiffStore::filePresentation() const noexcept {
    if (!previewFamily_) {
        return FileReviewPresentation::raw;
    }
    return *previewFamily_ == FilePreviewFamily::raster ? rasterPresentation_ : svgPresentation_;
}

// When this is true no diff lines are on screen; line selection, partial apply and draw
// measurement all ask it before they act.
bool RepositoryDiffStore::showsImagePreview() const {
    return previewFamily_ && filePresentation() == FileReviewPresentation::preview;
}

void RepositoryDiffStore::setFilePresentation(FileReviewPresentation presentation) {
    if (isClosed_ || partialApplyState().isApplying() || !previewFamily_) {
        return;
    }
    // A reference to the field of the current family, so the assignment below changes that choice
    // and leaves the other family's alone.
    FileReviewPresentation& field =
        *previewFamily_ == FilePreviewFamily::raster ? rasterPresentation_ : svgPresentation_;
    if (assignField(field, presentation)) {
        markChanged();
    }
    // Line ids of the raw diff mean nothing on the picture, and the other way round.
    clearLineSelection();
    // This and the clearing above also run when the presentation was already the one asked for.
    measureVisibleDraw(PerformanceOperation::presentation);
}

// ---- change notification ----

void RepositoryDiffStore::markChanged() {
    // The setters come here instead of emitting themselves, so the Qt signal and announceChange go
    // out together and in this order.
    changeNotice_.mark(this, [this] {
        emit changed();
        announceChange();
    });
}

void RepositoryDiffStore::setComparison(DiffComparison comparison) {
    if (assignField(comparison_, std::move(comparison))) {
        markChanged();
    }
}

void RepositoryDiffStore::setOverview(DiffOverview overview) {
    if (assignField(overview_, std::move(overview))) {
        markChanged();
    }
}

void RepositoryDiffStore::setSelectedPath(std::optional<RepositoryPath> path) {
    if (assignField(selectedPath_, std::move(path))) {
        markChanged();
    }
}

void RepositoryDiffStore::setPendingPath(std::optional<RepositoryPath> path) {
    if (assignField(pendingPath_, std::move(path))) {
        markChanged();
    }
}

void RepositoryDiffStore::setDocument(std::shared_ptr<const DiffDocument> document) {
    // Gives "no document" a single form. A document with files but no raw text is kept, as is one
    // with raw text but no files.
    if (document && document->rawText().empty() && document->files.empty()) {
        document.reset();
    }
    // An equal document leaves the present one in place, and with it the files, hunks and bytes
    // that others may already point to.
    if (sameDocument(document_, document)) {
        return;
    }
    document_ = std::move(document);
    markChanged();
}

void RepositoryDiffStore::setLoading(bool loading) {
    if (assignField(isLoading_, loading)) {
        markChanged();
    }
}

void RepositoryDiffStore::setErrorMessage(std::optional<std::string> message) {
    if (assignField(errorMessage_, std::move(message))) {
        markChanged();
    }
}

void RepositoryDiffStore::setSelectedLineIDs(std::unordered_set<std::int64_t> ids) {
    if (assignField(selectedLineIDs_, std::move(ids))) {
        markChanged();
    }
}

void RepositoryDiffStore::setSelectionHunkID(std::optional<std::int64_t> id) {
    if (assignField(selectionHunkID_, id)) {
        markChanged();
    }
}

void RepositoryDiffStore::setAnchor(std::optional<DiffAnchor> anchor) {
    // Cleared even when the anchor itself is equal: an anchor set by this route does not vouch for
    // a line the user chose. setAnchorOnChosenLine fills it in again.
    anchorChosenIn_.reset();
    if (assignField(anchor_, std::move(anchor))) {
        markChanged();
    }
}

void RepositoryDiffStore::setAnchorOnChosenLine(DiffAnchor anchor) {
    setAnchor(std::move(anchor));
    // Must follow setAnchor, which clears this field. Keeping the bytes of the document lets
    // restoreAnchoredSelection tell later whether the line is still the very one chosen.
    anchorChosenIn_ = document_ ? document_->rawTextBytes : nullptr;
}

// Names the draw being waited for; noteVisibleDraw accepts a report that carries this revision.
// Empty means no draw is awaited.
void RepositoryDiffStore::setVisibleDrawRevision(std::optional<QUuid> revision) {
    if (assignField(visibleDrawRevision_, revision)) {
        markChanged();
    }
}

void RepositoryDiffStore::setPartialApplyState(DiffPartialApplyState state) {
    // The state itself lives in the base class, so assignField cannot be used and the comparison
    // is made here.
    if (state == partialApplyState()) {
        return;
    }
    RepositoryDiffStoreInterface::setPartialApplyState(std::move(state));
    markChanged();
}

// A counter lets a return to the same anchor show up as a change; setAnchor with an equal value
// would go unnoticed.
void RepositoryDiffStore::bumpAnchorRevision() {
    ++anchorRevision_;
    markChanged();
}

// The ids and the hunk are cleared together because keepChosenLines and selectLines look for the
// ids inside that hunk.
void RepositoryDiffStore::clearLineSelection() {
    setSelectedLineIDs({});
    setSelectionHunkID(std::nullopt);
}

// ---- review entry points ----

void RepositoryDiffStore::reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                                                const std::optional<RepositoryPath>& originalPath,
                                                const std::optional<WorkingCopyDiffSelection>& restoring) {
    if (isClosed_) {
        return;
    }
    // What the earlier review showed is dropped before the read starts, so its document does not
    // stand under the new comparison while loading.
    setOverview({});
    sideCaptions_.reset();
    // Untracked is tested first and wins over staged. restoreSelection builds its comparison by
    // the same rule and must stay in step with this one.
    setComparison(untracked ? DiffComparison{DiffComparison::UntrackedFile{}}
                  : staged  ? DiffComparison{DiffComparison::IndexToHEAD{}}
                            : DiffComparison{DiffComparison::WorktreeToIndex{}});
    setSelectedPath(std::nullopt);
    setPendingPath(path);
    setDocument(nullptr);
    // Must be set before loadPath, which builds its request from this field at once.
    originalPath_ = originalPath;
    imagePreview_->reset();
    setPreviewFamily(filePreviewFamilyForPath(path));
    clearLineSelection();
    // With the old document already gone there is nothing to fall back on, hence resetOnFailure.
    // The selection to restore is checked after the load, against the document that arrives.
    loadPath(path, true, false, restoring);
}

void RepositoryDiffStore::reviewCommit(const CommitSummary& commit) {
    if (isClosed_) {
        return;
    }
    retryPath_.reset();
    originalPath_.reset();
    sideCaptions_.reset();
    // The commit is compared with its first parent, merges included. A commit without parents gets
    // an empty parent.
    setComparison(DiffComparison{DiffComparison::Commit{
        .parent = commit.parentIDs.empty() ? std::nullopt : std::optional(commit.parentIDs.front()),
        .commit = commit.objectID}});
    setSelectedPath(std::nullopt);
    setOverview({});
    setDocument(nullptr);
    imagePreview_->reset();
    setPreviewFamily(std::nullopt);
    clearLineSelection();
    // The file list is read first; applyOverview then loads the first file under the same
    // generation.
    loadOverview();
}

void RepositoryDiffStore::reviewComparisonPath(const RepositoryPath& path, const DiffComparison& comparison,
                                               std::optional<SideCaptions> captions) {
    if (isClosed_ || partialApplyState().isApplying()) {
        return;
    }
    // The same review is already on screen, so nothing is read. A load in progress or an earlier
    // error lets the request through, and so do new captions, which reach the pictures when a read
    // is applied.
    if (comparison == comparison_ && selectedPath_ == path && !isLoading_ && !errorMessage_ &&
        captions == sideCaptions_) {
        return;
    }
    sideCaptions_ = std::move(captions);
    originalPath_.reset();
    setComparison(comparison);
    setOverview({});
    // The selected path and the document stay until the new file arrives, and also if its read
    // fails, since resetOnFailure is false below.
    setPendingPath(path);
    clearLineSelection();
    loadPath(path, false, false, std::nullopt);
}

void RepositoryDiffStore::selectPath(const RepositoryPath& path) {
    // The pending path is tested too, so asking again for a file that is still loading does not
    // restart its read. While a partial apply runs, the file stays put.
    if (isClosed_ || partialApplyState().isApplying() || selectedPath_ == path || pendingPath_ == path) {
        return;
    }
    setPendingPath(path);
    clearLineSelection();
    loadPath(path, false, false, std::nullopt);
}

void RepositoryDiffStore::reload() {
    if (isClosed_) {
        return;
    }
    hasSuspendedRead_ = false;
    // The path still being read comes first, then the one last asked for, then the one shown. The
    // middle one matters after a failure: failFileLoad clears the pending path, and retryPath_
    // still names the file to try again.
    const std::optional<RepositoryPath> target = pendingPath_ ? pendingPath_
                                                 : retryPath_ ? retryPath_
                                                              : selectedPath_;
    if (!target) {
        // A commit whose list or first file did not load has no path to go by, so the review
        // starts over from the list.
        if (comparison_.isCommit()) {
            loadOverview();
        }
        return;
    }
    setPendingPath(*target);
    // The last argument marks this as a second read of the same file, which is what makes
    // applyFileResult carry the chosen lines over instead of restoring them from the anchor.
    loadPath(*target, false, false, std::nullopt, true);
}

void RepositoryDiffStore::reloadIfAffected(const std::optional<RepositoryRefreshImpact>& impact) {
    // A commit's diff does not change with the repository. During a partial apply the read is left
    // to finishPartialApply.
    if (isClosed_ || comparison_.isCommit() || partialApplyState().isApplying()) {
        return;
    }
    const std::optional<RepositoryPath> target = pendingPath_ ? pendingPath_ : selectedPath_;
    if (!target) {
        return;
    }
    bool reloads = false;
    if (!impact) {
        // A snapshot without refresh metadata says nothing about the file: only what may have changed
        // unseen (a pending read, an image preview) is read again.
        reloads = pendingPath_.has_value() || previewFamily_.has_value();
    } else if (pendingPath_) {
        // A read still under way may have seen the state before this change, so it starts again
        // whatever the impact names.
        reloads = true;
    } else {
        // An absent path list means the changed files are unknown, and the target counts as
        // touched.
        const bool touchesTarget = !impact->worktreePaths || impact->worktreePaths->contains(*target);
        if (std::holds_alternative<DiffComparison::WorktreeToIndex>(comparison_.value)) {
            // The kinds of comparison depend on different things. Working tree against index
            // depends on both; index against HEAD ignores the working tree, so saving a file whose
            // staged side is shown reads nothing; an untracked file depends on its own content.
            reloads = touchesTarget || impact->indexChanged;
        } else if (std::holds_alternative<DiffComparison::IndexToHEAD>(comparison_.value)) {
            reloads = impact->indexChanged || impact->headChanged;
        } else {
            reloads = touchesTarget;
        }
    }
    if (!reloads) {
        return;
    }
    // When the shown file is read again and its bytes are the same, the document and selection
    // stay untouched. If nothing is shown yet, a failure clears the review instead of leaving it
    // half set.
    const bool keepIfUnchanged = selectedPath_ == target;
    const bool resetOnFailure = !selectedPath_.has_value();
    setPendingPath(*target);
    loadPath(*target, resetOnFailure, keepIfUnchanged, std::nullopt, true);
}

void RepositoryDiffStore::suspendLoading() {
    if (isClosed_) {
        return;
    }
    // Comes before the loading test because a finished load may still be waiting for its draw.
    endPerformanceMeasurement(PerformanceOutcome::hidden);
    if (!isLoading_) {
        return;
    }
    cancelLoadTask();
    // The stop request alone does not silence every outcome: the general failure branch checks the
    // generation, not the token. The new generation turns the old read's result away there too.
    generation_ = QUuid::createUuid();
    // The pending path is kept, so a later reload picks up the read that was broken off here.
    hasSuspendedRead_ = true;
    setLoading(false);
}

void RepositoryDiffStore::reset() {
    if (isClosed_) {
        return;
    }
    hasSuspendedRead_ = false;
    endPerformanceMeasurement(PerformanceOutcome::cancelled);
    cancelLoadTask();
    // Makes a result that is already on its way stale before the state it would write to is
    // cleared.
    generation_ = QUuid::createUuid();
    retryPath_.reset();
    originalPath_.reset();
    sideCaptions_.reset();
    setOverview({});
    setSelectedPath(std::nullopt);
    setPendingPath(std::nullopt);
    setDocument(nullptr);
    imagePreview_->reset();
    setPreviewFamily(std::nullopt);
    setLoading(false);
    setErrorMessage(std::nullopt);
    // Also drops a running or failed partial apply, after which finishPartialApply finds nothing
    // to finish. The anchor, the context and the presentation choices are not touched by a reset.
    setPartialApplyState(DiffPartialApplyState{});
    clearLineSelection();
}

void RepositoryDiffStore::close() {
    if (isClosed_) {
        return;
    }
    // Must run before isClosed_ is set, because reset returns at once on a closed store. The flag
    // then turns later calls and late results away.
    reset();
    isClosed_ = true;
    imagePreview_->close();
    RepositoryDiffStoreInterface::close();
    markChanged();
}

std::string RepositoryDiffStore::scopeTitle() const {
    return std::visit(
        [](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            // The branches are chosen at compile time, since of the four alternatives Commit is
            // the one read for `value.commit`; a plain `if` would have to compile that line for
            // the others too.
            if constexpr (std::is_same_v<Value, DiffComparison::UntrackedFile>) {
                return std::string(untrackedScope);
            } else if constexpr (std::is_same_v<Value, DiffComparison::IndexToHEAD>) {
                return std::string(stagedScope);
            } else if constexpr (std::is_same_v<Value, DiffComparison::WorktreeToIndex>) {
                return std::string(unstagedScope);
            } else {
                return "COMMIT " + value.commit.abbreviated() + std::string(commitScopeSuffix);
            }
        },
        comparison_.value);
}

DiffPresentationMode RepositoryDiffStore::effectivePresentationMode() const {
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function. The result is worked out on each call, so a change of width does not overwrite the
    // mode the user picked.
    return vandrel::effectivePresentationMode(presentationMode_, viewportWidth_);
}

// ---- loading ----

void RepositoryDiffStore::cancelLoadTask() {
    loadStop_.request_stop();
}

DiffRequest RepositoryDiffStore::requestFor(const RepositoryPath& path,
                                            const DiffComparison& comparison) const {
    // For a commit the rename comes from the overview, so the overview must be set first; with an
    // empty one the request has no original path. For the working copy it is the path the review
    // was opened with.
    std::optional<RepositoryPath> originalPath =
        comparison.isCommit() ? renameSource(overview_, path) : originalPath_;
    return DiffRequest{.comparison = comparison,
                       .path = path,
                       .context = reviewContext_,
                       .whitespace = whitespacePolicy_,
                       .originalPath = std::move(originalPath)};
}

PerformanceBindings
RepositoryDiffStore::readBindings(const std::shared_ptr<ReviewPerformanceMeasurement>& measurement) const {
    // Worked out before the job is queued and carried along in its TaskContext, so the read is
    // booked under the measurement of the load that asked for it. Without a measurement the
    // caller's own bindings pass through.
    const PerformanceBindings outer = PerfContext::current().performance;
    if (!measurement) {
        return outer;
    }
    return measurement->withContext(outer.withProbe(measurement->probe()),
                                    [](const PerformanceBindings& inner) { return inner; });
}

// Queues one file read and passes `done` either a review or an exception. It does not test whether
// the result is still wanted; that is up to `done`, through isCurrent or a check of the
// generation.
void RepositoryDiffStore::startRead(
    const DiffRequest& request, const PerformanceBindings& bindings, std::stop_token stop,
    std::function<void(RepositoryDiffStore&, std::optional<LoadedReview>, std::exception_ptr)> done) {
    ++loadCount_;
    // The first lambda runs on the pool and works on copies and its own share of the session, so
    // it reads no member of the store. The second one is where the store is used again.
    runOnPool<LoadedReview>(
        *pool_, this,
        [session = session_, request, bindings, stop]() {
            const TaskContext context{.stop = stop, .performance = bindings};
            LoadedReview loaded;
            // Which read serves the file depends on its name alone: a picture comes with its two sides.
            if (request.path && filePreviewFamilyForPath(*request.path)) {
                FileReviewSnapshot review = session->readFileReview(request, context);
                loaded = LoadedReview{.document = std::move(review.document),
                                      .preview = std::move(review.preview)};
            } else {
                loaded =
                    LoadedReview{.document = session->readDiff(request, context), .preview = std::nullopt};
            }
            // Where Git did not pair a rename's two paths, the reviewed path's own file goes first.
            if (request.path) {
                // The code after a load takes files.front() for the reviewed file, when judging
                // partial applies and when looking for chosen lines. The stable form leaves the
                // other files in their order.
                std::stable_partition(loaded.document.files.begin(), loaded.document.files.end(),
                                      [&](const FileDiff& file) { return file.path() == *request.path; });
            }
            return loaded;
        },
        [this, done = std::move(done)](std::optional<LoadedReview> loaded, std::exception_ptr error) {
            done(*this, std::move(loaded), error);
        });
}

// A result may be applied while its stop was not requested, the store is open and no later load,
// suspension or reset has taken a new generation.
bool RepositoryDiffStore::isCurrent(const QUuid& generation, const std::stop_token& stop) const {
    return !stop.stop_requested() && !isClosed_ && generation == generation_;
}

void RepositoryDiffStore::loadPath(const RepositoryPath& path, bool resetOnFailure, bool keepIfUnchanged,
                                   const std::optional<WorkingCopyDiffSelection>& restoring, bool rereads) {
    // Without a session no read starts and the loading flag stays down, though the caller has
    // already set its paths.
    if (isClosed_ || !session_) {
        return;
    }
    cancelLoadTask();
    // Remembered apart from the pending path, which a failure clears, so that reload knows what to
    // try again.
    retryPath_ = path;
    // Set before the measurement begins, because a measurement records the generation it starts
    // under and finishDocumentMeasurement refuses one that does not match.
    generation_ = QUuid::createUuid();
    // A load asked for by measured work joins it, unless the input it was asked for has already ended.
    const PerfContext context = PerfContext::current();
    PerformanceOperation operation = context.performance.operation;
    if (operation == PerformanceOperation::unspecified ||
        (context.inputSpan && context.inputSpan->isFinished())) {
        operation = PerformanceOperation::fileSelection;
    }
    std::shared_ptr<ReviewPerformanceMeasurement> measurement = beginReviewMeasurement(operation);
    setLoading(true);
    setErrorMessage(std::nullopt);
    // A stop, once requested, cannot be taken back, so each load gets a new source; reusing the
    // old one would start the read already stopped.
    loadStop_ = std::stop_source();
    // A snapshot of what was asked for. The handlers judge the outcome by it, since the store's
    // fields may have moved on by the time the read ends.
    FileLoad load{.generation = generation_,
                  .path = path,
                  .comparison = comparison_,
                  .resetOnFailure = resetOnFailure,
                  .keepIfUnchanged = keepIfUnchanged,
                  .restoring = restoring,
                  .measurement = measurement,
                  .stop = loadStop_.get_token(),
                  .rereads = rereads};
    startRead(
        requestFor(path, comparison_), readBindings(measurement), load.stop,
        [load](RepositoryDiffStore& store, std::optional<LoadedReview> loaded, std::exception_ptr error) {
            if (loaded) {
                store.applyFileResult(load, std::move(*loaded));
            } else {
                store.failFileLoad(load, error);
            }
        });
}

void RepositoryDiffStore::applyFileResult(const FileLoad& load, LoadedReview review) {
    if (!isCurrent(load.generation, load.stop)) {
        return;
    }
    // Moved from pending to selected before the document is applied, because the restoring steps
    // below compare selectedPath_ with the anchor and with the saved selection.
    setSelectedPath(load.path);
    setPendingPath(std::nullopt);
    // The raw text says nothing sure about a picture's two sides, so a result with a preview is
    // applied again even when the text is equal.
    const bool unchanged =
        load.keepIfUnchanged && !review.preview && sameRawText(review.document, valueOf(document_));
    if (!unchanged) {
        // Holds on to the old document: applyLoadedReview replaces document_, and keepChosenLines
        // still has to read the lines chosen in the old one.
        const std::shared_ptr<const DiffDocument> before = document_;
        // The chosen line ids belong to the first file of the old document. If that was another
        // file, they say nothing about this one and the anchor decides instead.
        const bool rereadsShown =
            load.rereads && before && !before->files.empty() && before->files.front().path() == load.path;
        applyLoadedReview(std::move(review.document), review.preview, load.path);
        // A picture has no lines to choose, so while one is shown both ways of bringing back a
        // selection are skipped.
        if (!showsImagePreview() && rereadsShown) {
            keepChosenLines(*before);
        } else if (!showsImagePreview()) {
            restoreSelectionAfterLoad(load.restoring);
        }
    }
    setLoading(false);
    finishDocumentMeasurement(load.measurement);
}

void RepositoryDiffStore::applyLoadedReview(DiffDocument document,
                                            const std::optional<FilePreviewSnapshot>& preview,
                                            const RepositoryPath& path) {
    if (isClosed_) {
        return;
    }
    setDocument(std::make_shared<const DiffDocument>(std::move(document)));
    // Set from the loaded path because selectPath and reviewComparisonPath leave the family of the
    // earlier file in place until the new one is here.
    setPreviewFamily(filePreviewFamilyForPath(path));
    if (preview && sideCaptions_) {
        // The snapshot is const, so the two labels are changed on a copy.
        FilePreviewSnapshot captioned = *preview;
        captioned.before.label = sideCaptions_->before;
        captioned.after.label = sideCaptions_->after;
        imagePreview_->load(captioned);
    } else if (preview) {
        imagePreview_->load(*preview);
    } else {
        // Removes the picture of the file shown before; a leftover snapshot would also mislead
        // partialCapability, which reads it.
        imagePreview_->reset();
    }
}

void RepositoryDiffStore::failFileLoad(const FileLoad& load, std::exception_ptr error) {
    try {
        // Throwing the exception again sorts it by type. The pointer must hold an exception, since
        // rethrowing a null one is undefined; callers come here when the read gave no result.
        std::rethrow_exception(error);
    } catch (const RepositoryReadInvalidated&) {
        if (!isCurrent(load.generation, load.stop)) {
            return;
        }
        setLoading(false);
        // The path stays pending, so the next repository refresh reads the file again through
        // reloadIfAffected. That function skips commits, which is why a commit gets a message to
        // act on instead.
        setPendingPath(load.path);
        endMeasurementSpans(load.measurement, PerformanceOutcome::cancelled);
        if (load.comparison.isCommit()) {
            setErrorMessage(std::string(repositoryUpdatedMessage));
        }
    } catch (const CancellationError&) {
        if (!isCurrent(load.generation, load.stop)) {
            return;
        }
        setLoading(false);
        setErrorMessage(std::string(interruptedMessage));
        endMeasurementSpans(load.measurement, PerformanceOutcome::cancelled);
    } catch (...) {
        // Tests the generation and not the stop token: a real failure of the current load is
        // reported, one of an older load is dropped.
        if (isClosed_ || load.generation != generation_) {
            return;
        }
        setPendingPath(std::nullopt);
        // Clears the view when nothing earlier was worth keeping. Otherwise the document shown
        // before stays, with the error beside it.
        if (load.resetOnFailure) {
            setSelectedPath(std::nullopt);
            setDocument(nullptr);
            imagePreview_->reset();
        }
        setLoading(false);
        setErrorMessage(describeException(std::current_exception(), ""));
        endMeasurementSpans(load.measurement, PerformanceOutcome::failed);
    }
}

void RepositoryDiffStore::loadOverview() {
    if (isClosed_ || !session_) {
        return;
    }
    cancelLoadTask();
    // Without this, reload would go back to a file of an earlier review instead of reading this
    // list.
    retryPath_.reset();
    generation_ = QUuid::createUuid();
    std::shared_ptr<ReviewPerformanceMeasurement> measurement =
        beginReviewMeasurement(PerformanceOperation::commitSelection);
    setLoading(true);
    setErrorMessage(std::nullopt);
    loadStop_ = std::stop_source();
    // The path is empty for now; applyOverview puts in the first file's path once the list is
    // known.
    const FileLoad load{.generation = generation_,
                        .path = RepositoryPath(),
                        .comparison = comparison_,
                        .restoring = std::nullopt,
                        .measurement = measurement,
                        .stop = loadStop_.get_token()};
    ++loadCount_;
    runOnPool<DiffOverview>(
        *pool_, this,
        [session = session_, request = DiffOverviewRequest{comparison_}, bindings = readBindings(measurement),
         stop = load.stop]() {
            return session->readDiffOverview(request, TaskContext{.stop = stop, .performance = bindings});
        },
        [this, load](std::optional<DiffOverview> overview, std::exception_ptr error) {
            if (overview) {
                applyOverview(load, std::move(*overview));
            } else {
                failOverviewLoad(load, error);
            }
        });
}

void RepositoryDiffStore::applyOverview(const FileLoad& load, DiffOverview overview) {
    if (!isCurrent(load.generation, load.stop)) {
        return;
    }
    setOverview(std::move(overview));
    // A commit may change no file. The load then ends here, since there is no first file to wait
    // for.
    if (overview_.files.empty()) {
        setSelectedPath(std::nullopt);
        setPendingPath(std::nullopt);
        setDocument(nullptr);
        setLoading(false);
        finishDocumentMeasurement(load.measurement);
        return;
    }
    // The copy keeps the generation, stop token and measurement, so the list and the first file
    // count as one load. The loading flag stays up between the two reads, and stopping the load
    // covers both.
    FileLoad first = load;
    first.path = overview_.files.front().path();
    // requestFor looks up the rename source in overview_, so this has to come after setOverview.
    startRead(
        requestFor(first.path, load.comparison), readBindings(load.measurement), load.stop,
        [first](RepositoryDiffStore& store, std::optional<LoadedReview> loaded, std::exception_ptr error) {
            if (!loaded) {
                // Handled as a failure of the whole load. No path has been selected or remembered,
                // so a reload starts again from the list.
                store.failOverviewLoad(first, error);
                return;
            }
            if (!store.isCurrent(first.generation, first.stop)) {
                return;
            }
            // No selection is restored here: the review cleared it when it began, and the user has
            // not picked the file.
            store.setSelectedPath(first.path);
            store.setPendingPath(std::nullopt);
            store.applyLoadedReview(std::move(loaded->document), loaded->preview, first.path);
            store.setLoading(false);
            store.finishDocumentMeasurement(first.measurement);
        });
}

void RepositoryDiffStore::failOverviewLoad(const FileLoad& load, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RepositoryReadInvalidated&) {
        if (!isCurrent(load.generation, load.stop)) {
            return;
        }
        setLoading(false);
        // Shown without a condition, unlike in failFileLoad, because a refresh does not reload a
        // commit and the user has to ask for it.
        setErrorMessage(std::string(repositoryUpdatedMessage));
        endMeasurementSpans(load.measurement, PerformanceOutcome::cancelled);
    } catch (const CancellationError&) {
        if (!isCurrent(load.generation, load.stop)) {
            return;
        }
        setLoading(false);
        setPendingPath(std::nullopt);
        setErrorMessage(std::string(interruptedMessage));
        endMeasurementSpans(load.measurement, PerformanceOutcome::cancelled);
    } catch (...) {
        if (isClosed_ || load.generation != generation_) {
            return;
        }
        setLoading(false);
        setErrorMessage(describeException(std::current_exception(), ""));
        endMeasurementSpans(load.measurement, PerformanceOutcome::failed);
    }
}

// ---- selection after a load ----

void RepositoryDiffStore::restoreSelectionAfterLoad(
    const std::optional<WorkingCopyDiffSelection>& restoring) {
    // A saved selection for another file or another comparison is ignored, and the anchor is the
    // remaining clue.
    if (!restoring || restoring->selection.path != selectedPath_.value_or(RepositoryPath()) ||
        restoring->comparison != comparison_) {
        restoreAnchoredSelection();
        return;
    }
    // Line ids hold for one exact document. The same file with other bytes, another context or
    // another whitespace policy may number its lines differently, so the ids are dropped and just
    // the place is kept.
    if (!sameRawText(restoring->document, valueOf(document_)) || restoring->context != reviewContext_ ||
        restoring->whitespace != whitespacePolicy_) {
        clearLineSelection();
        moveAnchorToNearestChange();
        return;
    }
    // The checks above have shown that the document is the one these ids were taken from, so they
    // are used as they are.
    setSelectedLineIDs(restoring->lineIDs);
    setSelectionHunkID(restoring->hunkID);
    if (anchor_) {
        bumpAnchorRevision();
    }
}

// Brings back one line, the one the anchor names, rather than a whole selection. The anchor must
// belong to the selected path.
void RepositoryDiffStore::restoreAnchoredSelection() {
    if (!anchor_ || !selectedPath_ || *selectedPath_ != anchor_->path) {
        clearLineSelection();
        return;
    }
    const DiffDocument& document = valueOf(document_);
    // The line nearest the anchor is the one the user chose only in the very bytes it was chosen in: in a
    // file changed since, or with an anchor that was only moved near a change, nothing is chosen.
    if (!anchorChosenIn_ ||
        !(anchorChosenIn_ == document.rawTextBytes || *anchorChosenIn_ == document.rawText())) {
        clearLineSelection();
        moveAnchorToNearestChange();
        return;
    }
    std::vector<const FileDiff*> files;
    for (const FileDiff& file : document.files) {
        files.push_back(&file);
    }
    const std::optional<ChangedLine> nearest = nearestChange(files, *anchor_);
    if (!nearest) {
        clearLineSelection();
        return;
    }
    setSelectedLineIDs({nearest->id});
    std::optional<std::int64_t> hunkID;
    if (!document.files.empty()) {
        for (const DiffHunk& hunk : document.files.front().hunks) {
            // A hunk's lines have consecutive ids. With firstLineID 40 and 5 lines it holds 40 to
            // 44, and 45 belongs to a later hunk.
            const auto first = hunk.firstLineID;
            if (nearest->id >= first && nearest->id < first + static_cast<std::int64_t>(hunk.lines.size())) {
                hunkID = hunk.id;
                break;
            }
        }
    }
    setSelectionHunkID(hunkID);
    // Bumped even though the anchor has not changed, so that the diff still returns to it.
    bumpAnchorRevision();
}

void RepositoryDiffStore::keepChosenLines(const DiffDocument& before) {
    const DiffDocument& document = valueOf(document_);
    // With both sides changed, no place of the file is where it was, and nothing is chosen.
    const SteadySide side = before.files.empty() || document.files.empty()
                                ? SteadySide::none
                                : steadySide(before.files.front(), document.files.front());
    // First the chosen lines are noted with their places in the old document, then the new one is
    // searched for them. Say added lines A, B and C stand at new 11, 12 and 13, with B chosen.
    // Staging A leaves the new side steady and turns A into context; B still stands at 12 with
    // ordinal 0, so it is found and stays chosen under its new id.
    std::vector<ChosenLine> chosen;
    if (selectionHunkID_ && side != SteadySide::none) {
        for (const DiffHunk& hunk : before.files.front().hunks) {
            if (hunk.id != *selectionHunkID_) {
                continue;
            }
            // Unchosen lines are visited too, since they count towards the ordinals of the ones
            // that follow.
            forEachPlacedChange(hunk, side, [&](std::size_t index, const PlacedChange& placed) {
                if (selectedLineIDs_.contains(hunk.lineID(index))) {
                    chosen.push_back(ChosenLine{.kind = placed.kind,
                                                .text = std::string(placed.text),
                                                .position = placed.position,
                                                .ordinal = placed.ordinal});
                }
            });
            break;
        }
    }
    std::unordered_set<std::int64_t> kept;
    std::optional<std::int64_t> keptHunk;
    const DiffLine* first = nullptr;
    if (!chosen.empty()) {
        // One hunk holds a selection: the first that still shows a chosen line.
        for (const DiffHunk& hunk : document.files.front().hunks) {
            forEachPlacedChange(hunk, side, [&](std::size_t index, const PlacedChange& placed) {
                if (isChosen(chosen, placed)) {
                    kept.insert(hunk.lineID(index));
                    // Keeps the topmost match for the anchor. The pointer leads into the document
                    // held by document_, which this function does not replace.
                    first = first != nullptr ? first : &hunk.lines[index];
                }
            });
            if (!kept.empty()) {
                keptHunk = hunk.id;
                break;
            }
        }
    }
    // Set in either case: if nothing was found, the empty set and the empty hunk id replace the
    // old ids, which have no meaning in the new document.
    setSelectedLineIDs(std::move(kept));
    setSelectionHunkID(keptHunk);
    // The diff goes back to where the user was: the chosen line where it stands now, else the anchor.
    if (!anchor_ || !selectedPath_ || *selectedPath_ != anchor_->path) {
        return;
    }
    if (first != nullptr) {
        // Recorded as a chosen line in the new bytes, so that a later restore can select it again.
        // With no line found, the anchor keeps its old numbers and the view just returns there.
        setAnchorOnChosenLine(DiffAnchor{.path = *selectedPath_,
                                         .oldLineNumber = first->oldLineNumber(),
                                         .newLineNumber = first->newLineNumber()});
    }
    bumpAnchorRevision();
}

void RepositoryDiffStore::moveAnchorToNearestChange() {
    if (!anchor_) {
        return;
    }
    if (!selectedPath_ || *selectedPath_ != anchor_->path) {
        // An anchor left over from another file, or from a file the document does not contain, is
        // dropped rather than moved.
        setAnchor(std::nullopt);
        return;
    }
    const DiffDocument& document = valueOf(document_);
    const auto file =
        std::find_if(document.files.begin(), document.files.end(),
                     [&](const FileDiff& candidate) { return candidate.path() == anchor_->path; });
    if (file == document.files.end()) {
        setAnchor(std::nullopt);
        return;
    }
    const std::optional<ChangedLine> nearest = nearestChange({&*file}, *anchor_);
    if (!nearest) {
        setAnchor(std::nullopt);
        return;
    }
    // Uses setAnchor and not setAnchorOnChosenLine: the user did not pick this line, so a later
    // restore must not select it.
    setAnchor(DiffAnchor{.path = anchor_->path,
                         .oldLineNumber = nearest->oldLineNumber,
                         .newLineNumber = nearest->newLineNumber});
    bumpAnchorRevision();
}

// ---- selection and partial apply ----

void RepositoryDiffStore::selectLines(const std::unordered_set<std::int64_t>& lineIDs,
                                      std::optional<std::int64_t> hunkID) {
    if (isClosed_ || showsImagePreview()) {
        return;
    }
    // The ids are stored as given, before the hunk is looked up; makePartialApplyTarget is where
    // ids that name no changed line are refused.
    setSelectedLineIDs(lineIDs);
    setSelectionHunkID(hunkID);
    if (selectedLineIDs_.empty()) {
        // With no line chosen, the anchor names none to bring back.
        anchorChosenIn_.reset();
    }
    if (!selectedPath_ || !selectionHunkID_ || !document_ || document_->files.empty()) {
        return;
    }
    // Finds the first chosen line in the order of the hunk, since the set has no order of its own,
    // and anchors there. The anchor stays as it was if the hunk holds none of the ids.
    for (const DiffHunk& hunk : document_->files.front().hunks) {
        if (hunk.id != *selectionHunkID_) {
            continue;
        }
        for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
            if (selectedLineIDs_.contains(hunk.lineID(index))) {
                setAnchorOnChosenLine(DiffAnchor{.path = *selectedPath_,
                                                 .oldLineNumber = hunk.lines[index].oldLineNumber(),
                                                 .newLineNumber = hunk.lines[index].newLineNumber()});
                return;
            }
        }
        return;
    }
}

// The tests run in order and the first that applies gives the reason. The order matters: the later
// ones read the first file, which is known to exist only after the noDocument test.
DiffPartialCapability RepositoryDiffStore::partialCapability() const {
    const auto unavailable = [](std::string_view reason) {
        return DiffPartialCapability::unavailable(std::string(reason));
    };
    if (isClosed_) {
        return unavailable(Reason::closed);
    }
    if (!isWorkingCopy(comparison_)) {
        return unavailable(Reason::commit);
    }
    if (showsImagePreview()) {
        return unavailable(Reason::imagePreview);
    }
    if (previewFamily_ == FilePreviewFamily::raster) {
        return unavailable(Reason::rasterImage);
    }
    // Present for files read along with their two sides. An SVG shown as raw text still comes
    // through here, and its snapshot can rule out a partial apply although lines are on screen.
    if (const std::optional<FilePreviewSnapshot>& snapshot = imagePreview_->snapshot()) {
        if (!snapshot->allowsPartialStaging) {
            return unavailable(Reason::contentConversion);
        }
        const auto isUnavailable = [](const FilePreviewSide& side) {
            return std::holds_alternative<FilePreviewContent::Unavailable>(side.content.value);
        };
        if (isUnavailable(snapshot->before) || isUnavailable(snapshot->after)) {
            return unavailable(Reason::wholeFile);
        }
    }
    if (std::holds_alternative<DiffComparison::UntrackedFile>(comparison_.value)) {
        return unavailable(Reason::untracked);
    }
    if (whitespacePolicy_ == DiffWhitespacePolicy::ignoreAll) {
        return unavailable(Reason::whitespaceIgnored);
    }
    if (!document_ || document_->files.empty()) {
        return unavailable(Reason::noDocument);
    }
    const FileDiff& file = document_->files.front();
    if (file.isBinary) {
        return unavailable(Reason::binary);
    }
    const std::string header = joinedHeader(file);
    // Looks through the whole joined header, so the mode is found both in an "index" line and in a
    // line that states a new or old mode.
    if (header.find("160000") != std::string::npos) {
        return unavailable(Reason::submodule);
    }
    if (header.find("120000") != std::string::npos) {
        return unavailable(Reason::symbolicLink);
    }
    // A change of mode or a rename alone has no line to apply.
    if (file.hunks.empty()) {
        return unavailable(Reason::wholeFile);
    }
    return DiffPartialCapability::available();
}

bool RepositoryDiffStore::canApplyPartialChange() const {
    // A failed apply also blocks the next one here, until its state is cleared.
    return partialCapability().isAvailable() && partialApplyState().isIdle() && !isLoading_;
}

// Turns a request from the diff surface into a checked target. An empty lineIDs means the whole
// hunk. The answer is empty if the request does not fit what is shown now, and in that case the
// anchor is not moved.
std::optional<DiffPartialApplyTarget>
RepositoryDiffStore::makePartialApplyTarget(const FileDiff& file, const DiffHunk& hunk,
                                            const std::unordered_set<std::int64_t>& lineIDs) {
    if (isClosed_ || !partialCapability().isAvailable() || !partialApplyState().isIdle() || isLoading_ ||
        pendingPath_ || errorMessage_ || !selectedPath_) {
        return std::nullopt;
    }
    // The surface hands over the shown document's own file and hunk; comparing a file of thousands of
    // hunks line by line is only needed for a copy.
    if (file.path() != *selectedPath_ || !document_ || document_->files.empty() ||
        (&document_->files.front() != &file && !(document_->files.front() == file))) {
        return std::nullopt;
    }
    const std::vector<DiffHunk>& hunks = document_->files.front().hunks;
    // std::less orders pointers to unrelated objects in a defined way, which the built-in `<` does
    // not promise. The hunk passed in may lie outside this vector.
    const std::less<const DiffHunk*> before;
    const bool shownHunk =
        !hunks.empty() && !before(&hunk, hunks.data()) && before(&hunk, hunks.data() + hunks.size());
    // A hunk that is not an element of the shown vector is accepted if an equal one is there.
    if (!shownHunk && std::find(hunks.begin(), hunks.end(), hunk) == hunks.end()) {
        return std::nullopt;
    }
    std::unordered_set<std::int64_t> changed;
    std::vector<std::size_t> selected;
    for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
        if (isChange(hunk.lines[index])) {
            changed.insert(hunk.lineID(index));
            if (lineIDs.empty() || lineIDs.contains(hunk.lineID(index))) {
                selected.push_back(index);
            }
        }
    }
    // One id that is not a changed line of this hunk refuses the whole request, so a stale
    // selection is not applied in part. A hunk without changes ends here as well.
    if (std::any_of(lineIDs.begin(), lineIDs.end(), [&](std::int64_t id) { return !changed.contains(id); }) ||
        selected.empty()) {
        return std::nullopt;
    }
    const DiffLine& first = hunk.lines[selected.front()];
    // Places the anchor at the first line to be applied, so that the diff returns there when the
    // file is read again.
    setAnchorOnChosenLine(DiffAnchor{.path = *selectedPath_,
                                     .oldLineNumber = first.oldLineNumber(),
                                     .newLineNumber = first.newLineNumber()});
    bumpAnchorRevision();
    DiffPartialApplyTarget target{.path = *selectedPath_, .hunkID = hunk.id, .lineIDs = {}};
    for (const std::size_t index : selected) {
        target.lineIDs.insert(hunk.lineID(index));
    }
    return target;
}

void RepositoryDiffStore::beginPartialApply(const DiffPartialApplyTarget& target) {
    if (isClosed_) {
        return;
    }
    // While this state lasts, selecting another path, opening another comparison, switching a
    // picture's presentation and refreshing on repository changes are all held back.
    setPartialApplyState(DiffPartialApplyState::applying(target));
    setErrorMessage(std::nullopt);
}

std::optional<DiffRequest>
RepositoryDiffStore::partialApplyReread(const DiffPartialApplyTarget& target) const {
    // As finishPartialApply reads it: the file shown or being loaded, on the side shown; a picture's
    // review reads its two sides instead.
    if (isClosed_ || comparison_.isCommit() || filePreviewFamilyForPath(target.path) ||
        (target.path != selectedPath_ && target.path != pendingPath_)) {
        return std::nullopt;
    }
    // Built by the function loadPath uses, so this request matches the one finishPartialApply will
    // start, as long as path, context and whitespace stay the same.
    return requestFor(target.path, comparison_);
}

void RepositoryDiffStore::finishPartialApply() {
    if (isClosed_) {
        return;
    }
    // Null unless an apply is running, so a finish that comes after a reset or a cancel does
    // nothing.
    const auto* applying = std::get_if<DiffPartialApplyState::Applying>(&partialApplyState().value);
    if (applying == nullptr) {
        return;
    }
    // A copy is needed because setPartialApplyState below replaces the value that `applying`
    // points into.
    const RepositoryPath path = applying->target.path;
    // The lines applied have left this side: none of them stays chosen, even where an equal line takes
    // its place.
    if (path == selectedPath_ && applying->target.hunkID == selectionHunkID_) {
        std::unordered_set<std::int64_t> kept = selectedLineIDs_;
        for (const std::int64_t id : applying->target.lineIDs) {
            kept.erase(id);
        }
        setSelectedLineIDs(std::move(kept));
    }
    // Goes back to idle before the new read, and after the last use of `applying`.
    setPartialApplyState(DiffPartialApplyState{});
    if (path == selectedPath_ || path == pendingPath_) {
        setPendingPath(path);
        loadPath(path, false, false, std::nullopt, true);
    }
}

void RepositoryDiffStore::cancelPartialApply() {
    if (!isClosed_) {
        // Returns to idle without reading the file again; the document and the selection stay as
        // they were.
        setPartialApplyState(DiffPartialApplyState{});
    }
}

void RepositoryDiffStore::failPartialApply(const DiffPartialApplyTarget& target, const std::string& message) {
    if (!isClosed_) {
        // Keeps the target and the message in the state until it is dismissed or replaced.
        setPartialApplyState(DiffPartialApplyState::failed(target, message));
    }
}

void RepositoryDiffStore::dismissApplyError() {
    if (isClosed_ || !partialApplyState().isFailed()) {
        return;
    }
    setPartialApplyState(DiffPartialApplyState{});
    // Reads the file again, so that the next attempt starts from what the repository holds now.
    reload();
}

std::optional<WorkingCopyDiffSelection> RepositoryDiffStore::workingCopySelection(const RepositoryPath& path,
                                                                                  bool staged) const {
    if (isClosed_ || !isWorkingCopy(comparison_) || showsImagePreview() || selectedPath_ != path) {
        return std::nullopt;
    }
    // The document, context and whitespace policy go along with the ids because the ids mean
    // nothing without them; restoreSelectionAfterLoad compares all three before it uses the ids. A
    // null document is saved as an empty one.
    return WorkingCopyDiffSelection{.selection = ChangeSelection{.path = path, .staged = staged},
                                    .comparison = comparison_,
                                    .context = reviewContext_,
                                    .whitespace = whitespacePolicy_,
                                    .document = valueOf(document_),
                                    .lineIDs = selectedLineIDs_,
                                    .hunkID = selectionHunkID_,
                                    .anchor = anchor_};
}

void RepositoryDiffStore::restoreSelection(const RepositoryPath& path, bool staged, bool untracked,
                                           const std::optional<RepositoryPath>& originalPath,
                                           const std::optional<WorkingCopyDiffSelection>& kept) {
    if (isClosed_) {
        return;
    }
    const DiffComparison requested = untracked ? DiffComparison{DiffComparison::UntrackedFile{}}
                                     : staged  ? DiffComparison{DiffComparison::IndexToHEAD{}}
                                               : DiffComparison{DiffComparison::WorktreeToIndex{}};
    // The saved selection has to match in path, side and comparison. Otherwise the file opens
    // without an anchor or a selection.
    const bool fits = kept && kept->selection.path == path && kept->selection.staged == staged &&
                      kept->comparison == requested;
    // Set before the review starts; reviewWorkingCopyFile clears the line selection but leaves the
    // anchor, and the load that follows reads it.
    setAnchor(fits ? kept->anchor : std::nullopt);
    // Must come after setAnchor, which clears this field. With no line saved as chosen it stays
    // empty, so the anchor brings back a place and not a line.
    if (fits && kept->anchor && !kept->lineIDs.empty()) {
        anchorChosenIn_ = kept->document.rawTextBytes;
    }
    reviewWorkingCopyFile(path, staged, untracked, originalPath, fits ? kept : std::nullopt);
}

// ---- presentation ----

void RepositoryDiffStore::persistPresentationPreferences() const {
    if (isClosed_ || !persistPresentation_) {
        return;
    }
    // The context is not part of this call; setReviewContext saves it through the preferences.
    persistPresentation_(presentationMode_ == DiffPresentationMode::split, lineWrappingEnabled_,
                         whitespacePolicy_ == DiffWhitespacePolicy::ignoreAll);
}

// Changes how the present document is drawn, so it is saved and a new draw is measured, but
// nothing is read again.
void RepositoryDiffStore::setPresentationMode(DiffPresentationMode mode) {
    if (isClosed_ || !assignField(presentationMode_, mode)) {
        return;
    }
    markChanged();
    persistPresentationPreferences();
    measureVisibleDraw(PerformanceOperation::presentation);
}

void RepositoryDiffStore::setLineWrappingEnabled(bool enabled) {
    if (isClosed_ || !assignField(lineWrappingEnabled_, enabled)) {
        return;
    }
    markChanged();
    persistPresentationPreferences();
    measureVisibleDraw(PerformanceOperation::presentation);
}

void RepositoryDiffStore::setReviewContext(DiffContext context) {
    if (isClosed_ || !assignField(reviewContext_, std::move(context))) {
        return;
    }
    markChanged();
    if (preferences_) {
        preferences_->setContext(reviewContext_);
    }
    // Git has to be asked again for a different amount of context. The blob names do not change by
    // that, so keepChosenLines finds a steady side and can keep the chosen lines.
    reload();
}

void RepositoryDiffStore::setWhitespacePolicy(DiffWhitespacePolicy policy) {
    if (isClosed_ || !assignField(whitespacePolicy_, policy)) {
        return;
    }
    markChanged();
    persistPresentationPreferences();
    // The policy is part of the request, so the diff is read again. Under ignoreAll, partial
    // applies become unavailable.
    reload();
}

void RepositoryDiffStore::setViewportWidth(double width) {
    if (isClosed_ || !assignField(viewportWidth_, width)) {
        return;
    }
    markChanged();
    // The width can change the effective mode, so the draw that follows is measured as a resize.
    measureVisibleDraw(PerformanceOperation::resize);
}

// ---- measurement ----

std::shared_ptr<ReviewPerformanceMeasurement>
RepositoryDiffStore::beginReviewMeasurement(PerformanceOperation operation) {
    // Runs before the visibility test, so an older measurement ends even when no new one is
    // started.
    endPerformanceMeasurement(PerformanceOutcome::superseded);
    if (!performanceProbe_.isEnabled() || isClosed_ || !performanceWindowVisible_ ||
        !performanceSurfaceVisible_) {
        // Null is a normal result; the functions that take a measurement accept it and do nothing
        // with it.
        return nullptr;
    }
    performanceMeasurement_ =
        std::make_shared<ReviewPerformanceMeasurement>(performanceProbe_, operation, generation_);
    return performanceMeasurement_;
}

// A measurement has two spans, one for the document and one for its draw. The document span ends
// here; the draw span ends in noteVisibleDraw if there is something to draw, and otherwise right
// away.
void RepositoryDiffStore::finishDocumentMeasurement(
    const std::shared_ptr<ReviewPerformanceMeasurement>& measurement) {
    // A measurement that has been superseded, or that belongs to an older generation, must not set
    // the revision for the present draw.
    if (!measurement || isClosed_ || measurement != performanceMeasurement_ ||
        measurement->generation() != generation_) {
        return;
    }
    const DiffDocument& document = valueOf(document_);
    const FileDiff* file = document.files.empty() ? nullptr : &document.files.front();
    measurement->document()->finish(
        PerformanceOutcome::succeeded,
        PerformanceCounters(PerformanceCounters::Counts{
            .bytes = static_cast<std::int64_t>(document.rawText().size()),
            .items = file != nullptr ? static_cast<std::int64_t>(file->hunks.size()) : 0}));
    if (!showsImagePreview() && file != nullptr && !file->isBinary && !file->hunks.empty()) {
        // Publishes the id the view has to hand back with its draw. The measurement stays open
        // until then.
        setVisibleDrawRevision(quuidOf(measurement->draw()->intervalID()));
        return;
    }
    // A picture, a binary file or a file without hunks draws no diff lines, so no report would
    // come and the span would stay open.
    measurement->draw()->finish(PerformanceOutcome::hidden);
    performanceMeasurement_.reset();
}

void RepositoryDiffStore::endMeasurementSpans(
    const std::shared_ptr<ReviewPerformanceMeasurement>& measurement, PerformanceOutcome outcome) {
    if (measurement) {
        measurement->document()->finish(outcome);
        measurement->draw()->finish(outcome);
    }
}

void RepositoryDiffStore::endPerformanceMeasurement(PerformanceOutcome outcome) {
    endMeasurementSpans(performanceMeasurement_, outcome);
    performanceMeasurement_.reset();
    // Without an open measurement there is no draw to wait for, and a late report no longer
    // matches.
    setVisibleDrawRevision(std::nullopt);
}

std::optional<UUID> RepositoryDiffStore::visibleDrawCorrelationID() const {
    return performanceMeasurement_ ? std::optional(performanceMeasurement_->draw()->correlationID())
                                   : std::nullopt;
}

PerformanceOperation RepositoryDiffStore::visibleDrawOperation() const {
    return performanceMeasurement_ ? performanceMeasurement_->draw()->operation()
                                   : PerformanceOperation::unspecified;
}

void RepositoryDiffStore::measureVisibleDraw(PerformanceOperation operation) {
    // Applies to a document that is already loaded and shown. A load in progress has its own
    // measurement, which beginning a new one would end as superseded.
    if (!performanceProbe_.isEnabled() || isClosed_ || !performanceWindowVisible_ ||
        !performanceSurfaceVisible_ || isLoading_ || pendingPath_ || !selectedPath_ || errorMessage_) {
        return;
    }
    // No read is involved, so the document span ends at once and the draw is left as the part
    // being measured.
    finishDocumentMeasurement(beginReviewMeasurement(operation));
}

// Called with the revision of the content drawn. A draw of older content carries another revision
// and is ignored, as is one that comes while a new file is pending or an error is shown.
void RepositoryDiffStore::noteVisibleDraw(const QUuid& revision) {
    if (isClosed_ || !visibleDrawRevision_ || *visibleDrawRevision_ != revision || !performanceMeasurement_ ||
        performanceMeasurement_->generation() != generation_ || isLoading_ || pendingPath_ || errorMessage_ ||
        showsImagePreview()) {
        return;
    }
    performanceMeasurement_->draw()->finish(PerformanceOutcome::succeeded);
    performanceMeasurement_.reset();
    setVisibleDrawRevision(std::nullopt);
}

void RepositoryDiffStore::setPerformanceWindowVisible(bool visible) {
    setPerformanceVisibility(performanceWindowVisible_, visible);
}

void RepositoryDiffStore::setPerformanceSurfaceVisible(bool visible) {
    setPerformanceVisibility(performanceSurfaceVisible_, visible);
}

// Hiding either the window or the surface ends the measurement as hidden; showing it again, while the
// other is shown too, measures the next draw.
void RepositoryDiffStore::setPerformanceVisibility(bool& flag, bool visible) {
    // The assignment is the last of the tests, so the flag is not written on a closed store or
    // with the probe off, and an equal value ends nothing and starts nothing.
    if (isClosed_ || !performanceProbe_.isEnabled() || !assignField(flag, visible)) {
        return;
    }
    if (!visible) {
        endPerformanceMeasurement(PerformanceOutcome::hidden);
    } else if (isPerformanceVisible()) {
        measureVisibleDraw(PerformanceOperation::presentation);
    }
}

} // namespace vandrel

#include "moc_RepositoryDiffStore.cpp"
