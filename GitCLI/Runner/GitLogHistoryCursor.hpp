#pragma once

#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Requests/HistoryCursor.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vandrel {

// One `git log` of a scope's history kept running between pages. Git writes ahead only as far as the
// pipe holds, and each page reads on where the previous one stopped, so paging through the whole
// history costs one walk. The command line is the `history` request's without its page size, so the
// pages are those of `history` requests for the same scope and page size at the skip `position()`.
//
// A page that fails or is cancelled ends the Git process and leaves the position where it was; the
// next page starts a new `git log` there. Once the history has ended the cursor stays at its end and
// runs nothing more. Dropping the cursor ends a running Git process with its process group.
class GitLogHistoryCursor final : public HistoryCursor {
public:
    GitLogHistoryCursor(GitCLIExecutor executor, HistoryScope scope, std::int64_t skip,
                        std::optional<FileURL> repositoryURL, GitBackendDescriptor backend);
    ~GitLogHistoryCursor() override;

    GitLogHistoryCursor(const GitLogHistoryCursor&) = delete;
    GitLogHistoryCursor& operator=(const GitLogHistoryCursor&) = delete;

    std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) override;
    std::int64_t position() const override { return position_; }

private:
    struct Walk;

    void startWalk(const GitRequest& page, std::stop_token stop);
    void endWalk(const GitRequest& page, std::stop_token stop);

    const GitCLIExecutor executor_;
    const HistoryScope scope_;
    std::int64_t position_;
    const std::optional<FileURL> repositoryURL_;
    const GitBackendDescriptor backend_;
    std::unique_ptr<Walk> walk_;
    bool reachedEnd_ = false;
};

} // namespace vandrel
