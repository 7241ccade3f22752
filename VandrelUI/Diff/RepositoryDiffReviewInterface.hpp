#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelUI/Diff/DiffReviewValues.hpp"
#include "VandrelUI/Diff/FilePreviewFamily.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace vandrel {

// The window's diff review as its diff surface and toolbar see it: the reviewed document, the
// presentation and diff options, the line selection and the anchor, with the surface's callbacks. It
// tells its observers of every change. Without a review of its own a window shows this inert one.
class RepositoryDiffReviewInterface : public RepositoryDiffStoreInterface {
public:
    // Equal states change nothing; another state is announced.
    void setPartialApplyState(DiffPartialApplyState state) override {
        if (state == partialApplyState()) {
            return;
        }
        RepositoryDiffStoreInterface::setPartialApplyState(std::move(state));
        announceChange();
    }

    // ---- what the diff surface and its toolbar read ----

    virtual std::shared_ptr<const DiffDocument> document() const { return nullptr; }
    virtual std::optional<DiffComparison> comparison() const { return std::nullopt; }
    // The reviewed file is shown as an image rather than as its diff.
    virtual bool showsImagePreview() const { return false; }
    // The picture family of the reviewed file; none for a file that is no image.
    virtual std::optional<FilePreviewFamily> previewFamily() const { return std::nullopt; }
    // The picture or its raw diff; raw for a file that is no image.
    virtual FileReviewPresentation filePresentation() const { return FileReviewPresentation::raw; }
    virtual void setFilePresentation(FileReviewPresentation) {}
    virtual bool isLoading() const { return false; }
    virtual std::optional<std::string> errorMessage() const { return std::nullopt; }
    // "STAGED · HEAD → INDEX" and the like; empty with nothing reviewed.
    virtual std::string scopeTitle() const { return {}; }
    // The reviewed file's own capability, before the window's reasons.
    virtual DiffPartialCapability partialCapability() const { return DiffPartialCapability::available(); }

    // The stored choice; a viewport narrower than the split threshold shows unified whatever it holds.
    virtual DiffPresentationMode presentationMode() const { return DiffPresentationMode::unified; }
    virtual void setPresentationMode(DiffPresentationMode) {}
    virtual double viewportWidth() const { return 1000; }
    virtual void setViewportWidth(double) {}
    virtual bool lineWrappingEnabled() const { return false; }
    virtual void setLineWrappingEnabled(bool) {}
    // Changing the whitespace policy or the context reads the diff again.
    virtual DiffWhitespacePolicy whitespacePolicy() const { return DiffWhitespacePolicy::visible; }
    virtual void setWhitespacePolicy(DiffWhitespacePolicy) {}
    virtual DiffContext reviewContext() const { return DiffContext{DiffContext::Lines{3}}; }
    virtual void setReviewContext(DiffContext) {}

    virtual std::unordered_set<std::int64_t> selectedLineIDs() const { return {}; }
    virtual std::optional<std::int64_t> selectionHunkID() const { return std::nullopt; }
    // The surface's selection report.
    virtual void selectLines(const std::unordered_set<std::int64_t>& /*lineIDs*/,
                             std::optional<std::int64_t> /*hunkID*/) {}
    // The line to centre; a new revision centres it again.
    virtual std::optional<DiffAnchor> anchor() const { return std::nullopt; }
    virtual std::int64_t anchorRevision() const { return 0; }

    // Reads the reviewed file again (the surface's Retry).
    virtual void reload() {}
    // Drops a failed partial apply's message.
    virtual void dismissApplyError() {}
    // The revision of the document whose first visible draw is awaited, and its report.
    virtual std::optional<QUuid> visibleDrawRevision() const { return std::nullopt; }
    virtual void noteVisibleDraw(const QUuid& /*revision*/) {}
    // The surface showing the review comes on screen (true) or leaves it (false).
    virtual void setPerformanceSurfaceVisible(bool) {}
    // The draw span's correlation and operation, for the surface's own stages of that draw.
    virtual std::optional<UUID> visibleDrawCorrelationID() const { return std::nullopt; }
    virtual PerformanceOperation visibleDrawOperation() const { return PerformanceOperation::unspecified; }

    // Observers are told after every change of what the store shows, on the main thread. The token
    // removes the observer again.
    std::uint64_t addObserver(std::function<void()> observer) {
        observers_.emplace(++lastObserver_, std::move(observer));
        return lastObserver_;
    }
    void removeObserver(std::uint64_t token) { observers_.erase(token); }

protected:
    void announceChange() {
        // An observer may remove itself (or another) while it is told.
        const std::map<std::uint64_t, std::function<void()>> observers = observers_;
        for (const auto& [token, observer] : observers) {
            if (observers_.contains(token) && observer) {
                observer();
            }
        }
    }

private:
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t lastObserver_ = 0;
};

// The window's review seen through that interface; an inert one when the window's diff store is not one.
RepositoryDiffReviewInterface& diffReviewOf(const RepositorySubStores& stores);

} // namespace vandrel
