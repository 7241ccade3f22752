#include "VandrelUI/Review/CommitReviewStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"

#include <cmath>

namespace vandrel {

CommitReviewStore::CommitReviewStore(std::shared_ptr<RepositorySession> session, QObject* parent)
    : QObject(parent), diff_(std::make_shared<RepositoryDiffStore>(std::move(session))) {
    // A first width report decides between split and unified; until then the pane shows unified.
    diff_->setViewportWidth(0);
    connect(diff_.get(), &RepositoryDiffStore::changed, this, &CommitReviewStore::changed);
}

CommitReviewStore::~CommitReviewStore() {
    diff_->close();
}

void CommitReviewStore::reviewCommit(const std::optional<CommitSummary>& commit, bool readsNow) {
    const bool readsDeferred = readsNow && isReadDeferred_ && commit;
    if (commit == commit_ && !readsDeferred) {
        return;
    }
    const bool sameCommit =
        commit && commit_ && commit->objectID == commit_->objectID && commit->parentIDs == commit_->parentIDs;
    commit_ = commit;
    if (sameCommit && !readsDeferred) {
        // New decorations or subject of the same commit: its files and diff stay as read.
        emit changed();
        return;
    }
    if (commit_ && readsNow) {
        isReadDeferred_ = false;
        diff_->reviewCommit(*commit_);
    } else {
        // A commit passed over is not read: what an earlier commit's read would bring is dropped.
        isReadDeferred_ = commit_.has_value();
        diff_->reset();
    }
    emit changed();
}

void CommitReviewStore::selectPath(const RepositoryPath& path) {
    if (commit_) {
        diff_->selectPath(path);
    }
}

void CommitReviewStore::reload() {
    if (commit_) {
        diff_->reload();
    }
}

const DiffOverview& CommitReviewStore::overview() const noexcept {
    return diff_->overview();
}

bool CommitReviewStore::isLoadingOverview() const noexcept {
    // The first file of a commit is read right after its files, under no pending path; a commit whose
    // read waits for the selection to rest is loading too.
    return isReadDeferred_ || (diff_->isLoading() && !diff_->pendingPath() && !diff_->selectedPath());
}

std::optional<RepositoryPath> CommitReviewStore::selectedPath() const {
    return diff_->selectedPath();
}

std::optional<RepositoryPath> CommitReviewStore::pendingPath() const {
    return diff_->pendingPath();
}

std::shared_ptr<const DiffDocument> CommitReviewStore::document() const {
    return diff_->document();
}

std::optional<std::string> CommitReviewStore::errorMessage() const {
    return diff_->errorMessage();
}

DiffPresentationMode CommitReviewStore::presentationMode() const noexcept {
    return diff_->presentationMode();
}

void CommitReviewStore::setPresentationMode(DiffPresentationMode mode) {
    diff_->setPresentationMode(mode);
}

bool CommitReviewStore::wrapsLines() const noexcept {
    return diff_->lineWrappingEnabled();
}

void CommitReviewStore::setWrapsLines(bool wraps) {
    diff_->setLineWrappingEnabled(wraps);
}

bool CommitReviewStore::ignoresWhitespace() const noexcept {
    return diff_->whitespacePolicy() == DiffWhitespacePolicy::ignoreAll;
}

void CommitReviewStore::setIgnoresWhitespace(bool ignores) {
    diff_->setWhitespacePolicy(ignores ? DiffWhitespacePolicy::ignoreAll : DiffWhitespacePolicy::visible);
}

double CommitReviewStore::viewportWidth() const noexcept {
    return diff_->viewportWidth();
}

void CommitReviewStore::setViewportWidth(double width) {
    // Layout passes half pixels and transient widths; only a real change redraws.
    if (std::isfinite(width) && std::abs(width - diff_->viewportWidth()) >= 0.5) {
        diff_->setViewportWidth(width);
    }
}

} // namespace vandrel

#include "moc_CommitReviewStore.cpp"
