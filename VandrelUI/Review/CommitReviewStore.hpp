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

class RepositorySession;

// The review of one history commit against its first parent: the files it changes, the file shown and
// the one being loaded, and that file's diff. Once the files are read, the first one is shown unless a
// file was chosen meanwhile. It reads through the window's session on the worker pool and drops answers
// of an earlier commit or file. Knows no widget; main thread only.
class CommitReviewStore final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t contextLines = 3;
    // Why the lines of a commit's diff cannot be staged: the diff pane shows it instead of staging controls.
    static constexpr std::string_view readOnlyReason = "Commit diffs are read only";

    explicit CommitReviewStore(std::shared_ptr<RepositorySession> session, QObject* parent = nullptr);
    ~CommitReviewStore() override;
    CommitReviewStore(const CommitReviewStore&) = delete;
    CommitReviewStore& operator=(const CommitReviewStore&) = delete;

    // Starts the review of the commit, or with none clears it. The same commit again changes nothing.
    void reviewCommit(const std::optional<CommitSummary>& commit);
    // Shows the file; ignored while it is already shown or loading, or while no commit is reviewed.
    void selectPath(const RepositoryPath& path);
    // Reads the overview and the shown file again.
    void reload();

    const std::optional<CommitSummary>& commit() const noexcept { return commit_; }
    const DiffOverview& overview() const noexcept { return overview_; }
    bool isLoadingOverview() const noexcept { return isLoadingOverview_; }
    const std::optional<RepositoryPath>& selectedPath() const noexcept { return selectedPath_; }
    const std::optional<RepositoryPath>& pendingPath() const noexcept { return pendingPath_; }
    const std::shared_ptr<const DiffDocument>& document() const noexcept { return document_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }

    // View state of the diff pane, kept per window while commits change.
    DiffPresentationMode presentationMode() const noexcept { return presentationMode_; }
    void setPresentationMode(DiffPresentationMode mode);
    bool wrapsLines() const noexcept { return wrapsLines_; }
    void setWrapsLines(bool wraps);
    bool ignoresWhitespace() const noexcept { return ignoresWhitespace_; }
    void setIgnoresWhitespace(bool ignores);
    double viewportWidth() const noexcept { return viewportWidth_; }
    void setViewportWidth(double width);

signals:
    void changed();

private:
    void readOverview();
    void readFile(const RepositoryPath& path);
    DiffComparison comparison() const;
    void notify();

    std::shared_ptr<RepositorySession> session_;
    std::optional<CommitSummary> commit_;
    DiffOverview overview_;
    bool isLoadingOverview_ = false;
    std::optional<RepositoryPath> selectedPath_;
    std::optional<RepositoryPath> pendingPath_;
    std::shared_ptr<const DiffDocument> document_;
    std::optional<std::string> errorMessage_;
    DiffPresentationMode presentationMode_ = DiffPresentationMode::unified;
    bool wrapsLines_ = false;
    bool ignoresWhitespace_ = false;
    double viewportWidth_ = 0;
    // Bumped by every new commit; a file read also carries its own.
    std::uint64_t generation_ = 0;
    std::uint64_t fileGeneration_ = 0;
    std::stop_source overviewStop_;
    std::stop_source fileStop_;
};

} // namespace vandrel
