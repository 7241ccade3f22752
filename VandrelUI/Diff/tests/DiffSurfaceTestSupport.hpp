#pragma once

#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <memory>

// A diff review that reads its document through the real session, and a host that feeds a diff surface
// from it and hands the surface's actions to a real window store.
namespace vandrel::diff_testing {

class ReadingDiffReview final : public RepositoryDiffReviewInterface {
public:
    explicit ReadingDiffReview(std::shared_ptr<RepositorySession> session) : session_(std::move(session)) {}

    void review(const RepositoryPath& path, bool staged) {
        path_ = path;
        staged_ = staged;
        selectedLineIDs_.clear();
        selectedHunkID_.reset();
        reload();
    }
    void reload() override {
        document_ = std::make_shared<const DiffDocument>(
            session_->readDiff(DiffRequest::make(path_, staged_, std::nullopt, std::nullopt, 3)));
        changed();
    }
    bool staged() const noexcept { return staged_; }

    std::optional<DiffPartialApplyTarget>
    makePartialApplyTarget(const FileDiff& file, const DiffHunk& hunk,
                           const std::unordered_set<std::int64_t>& lineIDs) override {
        return DiffPartialApplyTarget{.path = file.path(), .hunkID = hunk.id, .lineIDs = lineIDs};
    }
    void setPartialApplyState(DiffPartialApplyState state) override {
        RepositoryDiffReviewInterface::setPartialApplyState(std::move(state));
        changed();
    }
    void finishPartialApply() override {
        ++finishedApplies;
        selectedLineIDs_.clear();
        selectedHunkID_.reset();
        RepositoryDiffReviewInterface::setPartialApplyState(DiffPartialApplyState{});
        reload();
    }
    void selectLines(const std::unordered_set<std::int64_t>& ids, std::optional<std::int64_t> hunk) override {
        selectedLineIDs_ = ids;
        selectedHunkID_ = hunk;
        changed();
    }
    std::shared_ptr<const DiffDocument> document() const override { return document_; }
    std::unordered_set<std::int64_t> selectedLineIDs() const override { return selectedLineIDs_; }
    std::optional<std::int64_t> selectionHunkID() const override { return selectedHunkID_; }

    int finishedApplies = 0;
    std::function<void()> onChange{};

private:
    void changed() {
        if (onChange) {
            onChange();
        }
    }

    std::shared_ptr<RepositorySession> session_{};
    std::shared_ptr<const DiffDocument> document_{};
    std::unordered_set<std::int64_t> selectedLineIDs_{};
    std::optional<std::int64_t> selectedHunkID_{};
    RepositoryPath path_;
    bool staged_ = false;
};

// Feeds `surface` from the review and the store and routes its actions back, counting line applies.
struct SurfaceHost {
    DiffSurfaceView* surface = nullptr;
    std::shared_ptr<ReadingDiffReview> review{};
    std::shared_ptr<RepositoryStore> store{};
    DiffPresentationMode mode = DiffPresentationMode::unified;
    bool wrapsLines = false;
    std::optional<DiffAnchor> anchor{};
    std::int64_t anchorRevision = 0;
    int lineApplies = 0;

    void connect() {
        review->onChange = [this] { push(); };
        surface->setActions(DiffSurfaceActions{
            .applyHunk = [this](const FileDiff& file,
                                const DiffHunk& hunk) { store->applyHunkSelection(file, hunk); },
            .applyLine =
                [this](const FileDiff& file, const DiffHunk& hunk, std::int64_t id) {
                    ++lineApplies;
                    store->applyDiffLine(file, hunk, id);
                },
            .applyLines =
                [this](const FileDiff& file, const DiffHunk& hunk,
                       const std::unordered_set<std::int64_t>& ids) {
                    store->applyLineSelection(file, hunk, ids);
                },
            .selectLines = [this](const std::unordered_set<std::int64_t>& ids,
                                  std::optional<std::int64_t> hunk) { review->selectLines(ids, hunk); },
        });
        push();
    }

    void push() {
        surface->setInputs(DiffSurfaceInputs{
            .document = review->document(),
            .mode = mode,
            .wrapsLines = wrapsLines,
            .scopeTitle = review->staged() ? "STAGED \u00B7 HEAD \u2192 INDEX"
                                           : "UNSTAGED \u00B7 INDEX \u2192 WORKTREE",
            .staged = review->staged(),
            .partialApplyState = review->partialApplyState(),
            .selectedLineIDs = review->selectedLineIDs(),
            .selectedHunkID = review->selectionHunkID(),
            .anchor = anchor,
            .anchorRevision = anchorRevision,
        });
    }
};

} // namespace vandrel::diff_testing
