#pragma once

#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelUI/Diff/FilePreviewFamily.hpp"
#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"
#include "VandrelUI/Diff/RepositoryImagePreviewStore.hpp"
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"

#include <QObject>
#include <QUuid>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vandrel {

class DiffPreferences;
class RepositorySession;
class WorkerPool;

// One diff review of a window: a working-copy file (unstaged, staged or untracked), a commit against
// its first parent with its changed files, or one file of a comparison its owner chooses. It reads
// through the window's session on the worker pool, shows the document with the presentation chosen,
// keeps the user's line selection and its anchor across reloads, and takes part in the window's
// partial apply. Main thread only.
//
// Every observed field changes through its own setter, which stores the value and marks the store
// changed only when it differs; observers hear once per event-loop turn (`changed`, then the
// interface's observers). A read applies its result only while the store lives, is open and still on
// the generation the read began with, so of overlapping loads only the last one shows.
class RepositoryDiffStore final : public QObject, public RepositoryDiffReviewInterface {
    Q_OBJECT

public:
    static constexpr std::string_view untrackedScope = "UNTRACKED \u00B7 FULL FILE";
    static constexpr std::string_view stagedScope = "STAGED \u00B7 HEAD \u2192 INDEX";
    static constexpr std::string_view unstagedScope = "UNSTAGED \u00B7 INDEX \u2192 WORKTREE";
    static constexpr std::string_view commitScopeSuffix = " \u00B7 READ ONLY";

    // Why the shown file's lines cannot be applied one by one, in the order they are tested.
    struct Reason {
        static constexpr std::string_view closed = "This repository window is closed";
        static constexpr std::string_view commit = "Commit diffs are read only";
        static constexpr std::string_view imagePreview = "Image preview \u00B7 Whole-file staging only";
        static constexpr std::string_view rasterImage = "Image files can only be staged as a whole";
        static constexpr std::string_view contentConversion =
            "Whole-file staging only \u00B7 Git content conversion may apply";
        static constexpr std::string_view wholeFile = "This file can only be staged as a whole";
        static constexpr std::string_view untracked = "Stage the new file before selecting hunks";
        static constexpr std::string_view whitespaceIgnored = "Show whitespace changes to stage exact lines";
        static constexpr std::string_view noDocument = "No textual diff is loaded";
        static constexpr std::string_view binary = "Binary files can only be staged as a whole";
        static constexpr std::string_view submodule = "Submodule changes can only be staged as a whole";
        static constexpr std::string_view symbolicLink = "Symbolic links can only be staged as a whole";
    };

    // The fixed sentences of reads that did not fail by themselves.
    static constexpr std::string_view repositoryUpdatedMessage =
        "The repository updated while loading. Refresh to retry this review.";
    static constexpr std::string_view interruptedMessage =
        "Review loading was interrupted. Refresh to try again.";

    using PersistPresentation = std::function<void(bool split, bool wrapsLines, bool ignoresWhitespace)>;

    struct Configuration {
        std::shared_ptr<RepositorySession> session;
        // Where the chosen context is kept; none keeps nothing.
        std::shared_ptr<DiffPreferences> preferences{};
        // The window's restored presentation: split, wrapping and ignored whitespace.
        std::optional<RepositoryWindowState> windowState{};
        // The owner's keeping of split, wrapping and ignored whitespace; none keeps nothing.
        PersistPresentation persistPresentation{};
        PerformanceProbe probe = PerformanceProbe::shared();
        // Must outlive the store's reads; the shared pool when null.
        WorkerPool* pool = nullptr;
    };

    explicit RepositoryDiffStore(Configuration configuration);
    explicit RepositoryDiffStore(std::shared_ptr<RepositorySession> session,
                                 PerformanceProbe probe = PerformanceProbe::shared());
    ~RepositoryDiffStore() override;

    // ---- review entry points ----

    using RepositoryDiffStoreInterface::reviewWorkingCopyFile;
    void reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                               const std::optional<RepositoryPath>& originalPath,
                               const std::optional<WorkingCopyDiffSelection>& restoring) override;
    // The commit against its first parent: its changed files first, then the first of them.
    void reviewCommit(const CommitSummary& commit);
    // What a file preview's two sides are called in place of the comparison's own captions.
    struct SideCaptions {
        std::string before;
        std::string after;

        friend bool operator==(const SideCaptions&, const SideCaptions&) = default;
    };
    // One file of a comparison the owner chooses, its preview's sides captioned as the owner names them
    // when given; the file already shown under the same captions is not read again.
    void reviewComparisonPath(const RepositoryPath& path, const DiffComparison& comparison,
                              std::optional<SideCaptions> captions = std::nullopt);
    // Another file of the review; ignored for the file shown or pending and while lines are applied.
    void selectPath(const RepositoryPath& path);
    void reload() override;
    void reloadIfAffected(const std::optional<RepositoryRefreshImpact>& impact) override;
    // Stops a load in flight so that the next `reload` reads it again.
    void suspendLoading();
    void reset() override;
    void close() override;
    bool isClosed() const override { return isClosed_; }

    // ---- loading ----

    // `rereads`: the file shown is read again (after its lines were applied, or a change from elsewhere),
    // and the lines the user chose stay chosen where the new reading still shows them.
    void loadPath(const RepositoryPath& path, bool resetOnFailure, bool keepIfUnchanged,
                  const std::optional<WorkingCopyDiffSelection>& restoring, bool rereads = false);
    void loadOverview();

    // ---- what the views read ----

    std::optional<DiffComparison> comparison() const override { return comparison_; }
    const DiffOverview& overview() const noexcept { return overview_; }
    std::optional<RepositoryPath> selectedPath() const override { return selectedPath_; }
    std::optional<RepositoryPath> pendingPath() const override { return pendingPath_; }
    std::shared_ptr<const DiffDocument> document() const override { return document_; }
    bool isLoading() const override { return isLoading_; }
    std::optional<std::string> errorMessage() const override { return errorMessage_; }
    bool hasSuspendedRead() const noexcept { return hasSuspendedRead_; }
    std::string scopeTitle() const override;
    bool isCommitReview() const noexcept { return comparison_.isCommit(); }
    // The before and after pictures of the file under review; the same store for the store's life.
    RepositoryImagePreviewStore& imagePreview() const noexcept { return *imagePreview_; }
    // The picture family of the file under review by its name; none for a file that is no image.
    std::optional<FilePreviewFamily> previewFamily() const noexcept override { return previewFamily_; }
    FileReviewPresentation rasterPresentation() const noexcept { return rasterPresentation_; }
    FileReviewPresentation svgPresentation() const noexcept { return svgPresentation_; }
    // The presentation of the family under review; raw for a file that is no image.
    FileReviewPresentation filePresentation() const noexcept override;
    // Ignored for a file that is no image and while lines are applied; always clears the line selection.
    void setFilePresentation(FileReviewPresentation presentation) override;
    bool showsImagePreview() const override;
    DiffPresentationMode effectivePresentationMode() const;
    bool isSplitAvailable() const noexcept { return viewportWidth_ >= splitPresentationMinimumWidth; }

    // ---- selection and partial apply ----

    DiffPartialCapability partialCapability() const override;
    bool canApplyPartialChange() const;
    bool isApplyingPartialChange() const noexcept { return partialApplyState().isApplying(); }
    void selectLines(const std::unordered_set<std::int64_t>& lineIDs,
                     std::optional<std::int64_t> hunkID) override;
    std::unordered_set<std::int64_t> selectedLineIDs() const override { return selectedLineIDs_; }
    std::optional<std::int64_t> selectionHunkID() const override { return selectionHunkID_; }
    std::optional<DiffAnchor> anchor() const override { return anchor_; }
    std::int64_t anchorRevision() const override { return anchorRevision_; }
    std::optional<DiffPartialApplyTarget>
    makePartialApplyTarget(const FileDiff& file, const DiffHunk& hunk,
                           const std::unordered_set<std::int64_t>& lineIDs) override;
    void setPartialApplyState(DiffPartialApplyState state) override;
    void beginPartialApply(const DiffPartialApplyTarget& target) override;
    std::optional<DiffRequest> partialApplyReread(const DiffPartialApplyTarget& target) const override;
    void finishPartialApply() override;
    void cancelPartialApply() override;
    void failPartialApply(const DiffPartialApplyTarget& target, const std::string& message) override;
    void dismissApplyError() override;
    std::optional<WorkingCopyDiffSelection> workingCopySelection(const RepositoryPath& path,
                                                                 bool staged) const override;
    void restoreSelection(const RepositoryPath& path, bool staged, bool untracked,
                          const std::optional<RepositoryPath>& originalPath,
                          const std::optional<WorkingCopyDiffSelection>& kept) override;

    // ---- presentation ----

    DiffPresentationMode presentationMode() const override { return presentationMode_; }
    void setPresentationMode(DiffPresentationMode mode) override;
    bool lineWrappingEnabled() const override { return lineWrappingEnabled_; }
    void setLineWrappingEnabled(bool enabled) override;
    DiffContext reviewContext() const override { return reviewContext_; }
    void setReviewContext(DiffContext context) override;
    DiffWhitespacePolicy whitespacePolicy() const override { return whitespacePolicy_; }
    void setWhitespacePolicy(DiffWhitespacePolicy policy) override;
    double viewportWidth() const override { return viewportWidth_; }
    void setViewportWidth(double width) override;
    void persistPresentationPreferences() const;

    // ---- measurement ----

    std::optional<QUuid> visibleDrawRevision() const override { return visibleDrawRevision_; }
    std::optional<UUID> visibleDrawCorrelationID() const override;
    PerformanceOperation visibleDrawOperation() const override;
    void noteVisibleDraw(const QUuid& revision) override;
    void measureVisibleDraw(PerformanceOperation operation);
    void setPerformanceWindowVisible(bool visible) override;
    void setPerformanceSurfaceVisible(bool visible) override;
    bool isPerformanceVisible() const override {
        return performanceWindowVisible_ && performanceSurfaceVisible_;
    }
    std::shared_ptr<ReviewPerformanceMeasurement> beginReviewMeasurement(PerformanceOperation operation);
    void finishDocumentMeasurement(const std::shared_ptr<ReviewPerformanceMeasurement>& measurement);
    void endPerformanceMeasurement(PerformanceOutcome outcome);

    // Reads started (files and overviews), counted for tests.
    int loadCount() const noexcept { return loadCount_; }

signals:
    // Once per event-loop turn in which an observed field changed.
    void changed();

private:
    struct LoadedReview {
        DiffDocument document;
        std::optional<FilePreviewSnapshot> preview;
    };
    struct FileLoad {
        QUuid generation;
        RepositoryPath path;
        DiffComparison comparison;
        bool resetOnFailure = false;
        bool keepIfUnchanged = false;
        std::optional<WorkingCopyDiffSelection> restoring;
        std::shared_ptr<ReviewPerformanceMeasurement> measurement;
        std::stop_token stop;
        bool rereads = false;
    };

    void markChanged();
    void setPerformanceVisibility(bool& flag, bool visible);
    void clearLineSelection();
    void cancelLoadTask();
    DiffRequest requestFor(const RepositoryPath& path, const DiffComparison& comparison) const;
    PerformanceBindings readBindings(const std::shared_ptr<ReviewPerformanceMeasurement>& measurement) const;
    void startRead(
        const DiffRequest& request, const PerformanceBindings& bindings, std::stop_token stop,
        std::function<void(RepositoryDiffStore&, std::optional<LoadedReview>, std::exception_ptr)> done);
    bool isCurrent(const QUuid& generation, const std::stop_token& stop) const;
    void applyFileResult(const FileLoad& load, LoadedReview review);
    void failFileLoad(const FileLoad& load, std::exception_ptr error);
    void applyOverview(const FileLoad& load, DiffOverview overview);
    void failOverviewLoad(const FileLoad& load, std::exception_ptr error);
    void applyLoadedReview(DiffDocument document, const std::optional<FilePreviewSnapshot>& preview,
                           const RepositoryPath& path);
    void restoreSelectionAfterLoad(const std::optional<WorkingCopyDiffSelection>& restoring);
    void restoreAnchoredSelection();
    // Selects, of the lines selected in `before`, those the document shown now still holds, and nothing
    // else: never a line the user did not choose.
    void keepChosenLines(const DiffDocument& before);
    void moveAnchorToNearestChange();
    void bumpAnchorRevision();
    void endMeasurementSpans(const std::shared_ptr<ReviewPerformanceMeasurement>& measurement,
                             PerformanceOutcome outcome);

    void setComparison(DiffComparison comparison);
    void setOverview(DiffOverview overview);
    void setSelectedPath(std::optional<RepositoryPath> path);
    void setPendingPath(std::optional<RepositoryPath> path);
    void setDocument(std::shared_ptr<const DiffDocument> document);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<std::string> message);
    void setSelectedLineIDs(std::unordered_set<std::int64_t> ids);
    void setSelectionHunkID(std::optional<std::int64_t> id);
    void setAnchor(std::optional<DiffAnchor> anchor);
    // The anchor on a line the user chose in the document shown.
    void setAnchorOnChosenLine(DiffAnchor anchor);
    void setVisibleDrawRevision(std::optional<QUuid> revision);
    void setPreviewFamily(std::optional<FilePreviewFamily> family);

    bool isClosed_ = false;
    DiffComparison comparison_{DiffComparison::WorktreeToIndex{}};
    DiffOverview overview_;
    std::optional<RepositoryPath> selectedPath_;
    std::optional<RepositoryPath> pendingPath_;
    // Null stands for the empty document.
    std::shared_ptr<const DiffDocument> document_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    DiffPresentationMode presentationMode_ = DiffPresentationMode::unified;
    bool lineWrappingEnabled_ = false;
    DiffContext reviewContext_{DiffContext::Lines{3}};
    DiffWhitespacePolicy whitespacePolicy_ = DiffWhitespacePolicy::visible;
    std::unordered_set<std::int64_t> selectedLineIDs_;
    std::optional<std::int64_t> selectionHunkID_;
    std::optional<DiffAnchor> anchor_;
    // The diff text in which the anchor's line was chosen; none for an anchor only moved near a change.
    std::shared_ptr<const std::string> anchorChosenIn_;
    std::int64_t anchorRevision_ = 0;
    double viewportWidth_ = 1000;
    std::optional<QUuid> visibleDrawRevision_;
    std::unique_ptr<RepositoryImagePreviewStore> imagePreview_;
    std::optional<FilePreviewFamily> previewFamily_;
    FileReviewPresentation rasterPresentation_ = FileReviewPresentation::preview;
    FileReviewPresentation svgPresentation_ = FileReviewPresentation::preview;

    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<DiffPreferences> preferences_;
    PersistPresentation persistPresentation_;
    WorkerPool* pool_ = nullptr;
    std::stop_source loadStop_;
    QUuid generation_ = QUuid::createUuid();
    std::optional<RepositoryPath> retryPath_;
    // The path the reviewed working-copy file was renamed from, read along with it.
    std::optional<RepositoryPath> originalPath_;
    // The captions of the comparison the owner chose; none keeps the comparison's own.
    std::optional<SideCaptions> sideCaptions_;
    PerformanceProbe performanceProbe_;
    std::shared_ptr<ReviewPerformanceMeasurement> performanceMeasurement_;
    bool performanceWindowVisible_ = true;
    bool performanceSurfaceVisible_ = true;
    bool hasSuspendedRead_ = false;

    TurnChangeNotice changeNotice_;
    int loadCount_ = 0;
};

} // namespace vandrel
