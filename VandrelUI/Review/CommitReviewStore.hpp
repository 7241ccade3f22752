#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vandrel {

class RepositoryDiffStore;
class RepositorySession;

// The review of one history commit against its first parent: the files it changes, the file shown and
// the one being loaded, and that file's diff. The window's diff review store of its own does the
// reading: the commit's changed files first, then the first of them unless a file was chosen
// meanwhile; answers of an earlier commit or file are dropped. Knows no widget; main thread only.
class CommitReviewStore final : public QObject {
    Q_OBJECT
public:
    // Why the lines of a commit's diff cannot be staged: the diff pane shows it instead of staging controls.
    static constexpr std::string_view readOnlyReason = "Commit diffs are read only";

    explicit CommitReviewStore(std::shared_ptr<RepositorySession> session, QObject* parent = nullptr);
    ~CommitReviewStore() override;
    CommitReviewStore(const CommitReviewStore&) = delete;
    CommitReviewStore& operator=(const CommitReviewStore&) = delete;

    // Starts the review of the commit, or with none clears it. The same commit again changes nothing.
    // Without `readsNow` the commit is shown without its files and diff, which are read once it is
    // given again with `readsNow` (the selection came to rest on it).
    void reviewCommit(const std::optional<CommitSummary>& commit, bool readsNow = true);
    // Shows the file; ignored while it is already shown or loading, or while no commit is reviewed.
    void selectPath(const RepositoryPath& path);
    // Reads the shown file again, or the commit's files when none is shown yet.
    void reload();

    const std::optional<CommitSummary>& commit() const noexcept { return commit_; }
    const DiffOverview& overview() const noexcept;
    bool isLoadingOverview() const noexcept;
    std::optional<RepositoryPath> selectedPath() const;
    std::optional<RepositoryPath> pendingPath() const;
    std::shared_ptr<const DiffDocument> document() const;
    std::optional<std::string> errorMessage() const;

    // View state of the diff pane, kept per window while commits change.
    DiffPresentationMode presentationMode() const noexcept;
    void setPresentationMode(DiffPresentationMode mode);
    bool wrapsLines() const noexcept;
    void setWrapsLines(bool wraps);
    bool ignoresWhitespace() const noexcept;
    void setIgnoresWhitespace(bool ignores);
    double viewportWidth() const noexcept;
    void setViewportWidth(double width);

    RepositoryDiffStore& diff() const noexcept { return *diff_; }

signals:
    void changed();

private:
    std::optional<CommitSummary> commit_;
    // The commit is shown but its files are not read yet.
    bool isReadDeferred_ = false;
    std::shared_ptr<RepositoryDiffStore> diff_;
};

} // namespace vandrel
