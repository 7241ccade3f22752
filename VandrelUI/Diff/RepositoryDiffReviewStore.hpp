#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vandrel {

class NativePresentationMeasurement;
class RepositorySession;
class WorkerPool;

// The window's review of one working-copy file: it reads the file's diff through the session on its
// side (unstaged, staged or untracked), keeps the presentation choices and the line selection, and
// reads again when the repository changes under it or a partial apply ends. Main thread only; the diff
// is read on the worker pool and an answer for an earlier request is dropped.
//
// While its surface is on screen and the probe records, choosing a file is measured until the surface
// has drawn that file's diff (ended as hidden when the surface goes first, superseded by the next file).
class RepositoryDiffReviewStore final : public QObject, public RepositoryDiffReviewInterface {
    Q_OBJECT

public:
    static constexpr std::string_view untrackedScope = "UNTRACKED \u00B7 FULL FILE";
    static constexpr std::string_view stagedScope = "STAGED \u00B7 HEAD \u2192 INDEX";
    static constexpr std::string_view unstagedScope = "UNSTAGED \u00B7 INDEX \u2192 WORKTREE";
    static constexpr std::string_view binaryReason = "Binary files can be staged only as a whole file.";
    // A file whose diff has no lines: a change of its mode or a rename alone, or an empty file.
    static constexpr std::string_view wholeFileReason = "This file can only be staged as a whole";

    // The presentation choices a window keeps between its runs.
    struct Options {
        bool usesSplit = false;
        bool wrapsLines = false;
        bool ignoresWhitespace = false;
        friend bool operator==(const Options&, const Options&) = default;
    };

    // The pool must outlive the store's work; the shared pool when null.
    explicit RepositoryDiffReviewStore(std::shared_ptr<RepositorySession> session, WorkerPool* pool = nullptr,
                                       PerformanceProbe probe = PerformanceProbe::shared());

    // Starts from the kept choices and hands every changed choice to `persist`.
    void restoreOptions(const Options& options, std::function<void(const Options&)> persist);

    void close() override;
    void reloadIfAffected(const std::optional<RepositoryRefreshImpact>& impact) override;
    void reset() override;
    void reviewWorkingCopyFile(const RepositoryPath& path, bool staged, bool untracked,
                               const std::optional<RepositoryPath>& originalPath) override;
    void restoreSelection(const RepositoryPath& path, bool staged, bool untracked,
                          const std::optional<RepositoryPath>& originalPath) override;
    std::optional<RepositoryPath> selectedPath() const override { return selectedPath_; }
    std::optional<RepositoryPath> pendingPath() const override { return pendingPath_; }

    std::optional<DiffPartialApplyTarget>
    makeWorkingCopySelection(const FileDiff& file, const DiffHunk& hunk,
                             const std::unordered_set<std::int64_t>& lineIDs) const override;
    void clearErrorMessage() override;
    void finishPartialApply() override;
    bool isPerformanceVisible() const override { return surfaceVisible_; }

    std::shared_ptr<const DiffDocument> document() const override { return document_; }
    std::optional<DiffComparison> comparison() const override { return comparison_; }
    bool isLoading() const override { return loading_; }
    std::optional<std::string> errorMessage() const override { return errorMessage_; }
    std::string scopeTitle() const override;
    DiffPartialCapability partialCapability() const override;

    DiffPresentationMode presentationMode() const override { return presentationMode_; }
    void setPresentationMode(DiffPresentationMode mode) override;
    double viewportWidth() const override { return viewportWidth_; }
    void setViewportWidth(double width) override;
    bool lineWrappingEnabled() const override { return wrapsLines_; }
    void setLineWrappingEnabled(bool enabled) override;
    DiffWhitespacePolicy whitespacePolicy() const override { return whitespace_; }
    void setWhitespacePolicy(DiffWhitespacePolicy policy) override;
    DiffContext reviewContext() const override { return context_; }
    void setReviewContext(DiffContext context) override;

    std::unordered_set<std::int64_t> selectedLineIDs() const override { return selectedLineIDs_; }
    std::optional<std::int64_t> selectionHunkID() const override { return selectionHunkID_; }
    void selectLines(const std::unordered_set<std::int64_t>& lineIDs,
                     std::optional<std::int64_t> hunkID) override;
    std::optional<DiffAnchor> anchor() const override { return anchor_; }
    std::int64_t anchorRevision() const override { return anchorRevision_; }
    // Centres the line in the shown diff, again each time it is asked.
    void setAnchor(DiffAnchor anchor);

    void reload() override;
    void dismissApplyError() override;
    std::optional<QUuid> visibleDrawRevision() const override { return visibleDrawRevision_; }
    void noteVisibleDraw(const QUuid& revision) override;
    void setSurfaceVisible(bool visible) override;

    // Completed reads, counted for tests.
    int loadCount() const noexcept { return loadCount_; }

private:
    struct Reviewed {
        RepositoryPath path;
        bool staged = false;
        bool untracked = false;
        std::optional<RepositoryPath> originalPath;
        friend bool operator==(const Reviewed&, const Reviewed&) = default;
    };

    void load(bool keepsSelection);
    void persistOptions() const;
    void endDrawMeasurement(PerformanceOutcome outcome);

    std::shared_ptr<RepositorySession> session_;
    WorkerPool* pool_ = nullptr;
    std::optional<Reviewed> reviewed_;
    std::optional<DiffComparison> comparison_;
    std::optional<RepositoryPath> selectedPath_;
    std::optional<RepositoryPath> pendingPath_;
    std::shared_ptr<const DiffDocument> document_;
    std::optional<std::string> errorMessage_;
    bool loading_ = false;
    // Moves with every read, so that an answer for an earlier one is dropped.
    std::uint64_t generation_ = 0;
    int loadCount_ = 0;

    DiffPresentationMode presentationMode_ = DiffPresentationMode::unified;
    double viewportWidth_ = 1000;
    bool wrapsLines_ = false;
    DiffWhitespacePolicy whitespace_ = DiffWhitespacePolicy::visible;
    DiffContext context_{DiffContext::Lines{3}};
    std::function<void(const Options&)> persist_;

    std::unordered_set<std::int64_t> selectedLineIDs_;
    std::optional<std::int64_t> selectionHunkID_;
    std::optional<DiffAnchor> anchor_;
    std::int64_t anchorRevision_ = 0;
    std::optional<QUuid> visibleDrawRevision_;
    bool surfaceVisible_ = false;
    PerformanceProbe probe_;
    std::shared_ptr<NativePresentationMeasurement> drawMeasurement_;
};

} // namespace vandrel
