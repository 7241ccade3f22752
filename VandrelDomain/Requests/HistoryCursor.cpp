/*
 * Reads history page by page, turning each call for more commits into a separate request through
 * the executor. The cursor keeps the scope, repository and backend fixed and changes only its
 * position, which becomes the skip of the next request. Opening a cursor sends nothing.
 */
#include "VandrelDomain/Requests/HistoryCursor.hpp"

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/Requests/GitResponsePairing.hpp"

#include <algorithm>

namespace vandrel {

namespace {

// One `history` request per page, with the skip counted from the commits delivered so far.
class RequestPagingHistoryCursor final : public HistoryCursor {
public:
    // A negative skip is raised to 0, so -5 starts at the first commit.
    RequestPagingHistoryCursor(GitCommandExecuting& executor, HistoryScope scope, std::int64_t skip,
                               std::optional<FileURL> repositoryURL, GitBackendDescriptor backend)
        : executor_(executor), scope_(std::move(scope)), position_(std::max<std::int64_t>(skip, 0)),
          repositoryURL_(std::move(repositoryURL)), backend_(std::move(backend)) {}

    std::vector<CommitSummary> next(std::int64_t limit, std::stop_token stop) override {
        // No request is sent and the position stays put.
        if (limit < 1) {
            return {};
        }
        const GitRequest request = GitRequest::history(HistoryRequest::make(scope_, limit, position_));
        const GitResponse response = executor_.execute(request, repositoryURL_, backend_, stop);
        // Copies the commits, since the returned reference points into the local response.
        std::vector<CommitSummary> page =
            answeringResponse<GitResponse::History>(request, response, unexpectedHistoryResponseMessage)
                .commits;
        // Counts delivered commits, not the limit: position 40, limit 20 and 15 commits give 55. A
        // throw above leaves the position unchanged.
        position_ += static_cast<std::int64_t>(page.size());
        return page;
    }

    std::int64_t position() const override { return position_; }

private:
    // Held by reference, so the executor must outlive the cursor.
    GitCommandExecuting& executor_;
    const HistoryScope scope_;
    std::int64_t position_;
    const std::optional<FileURL> repositoryURL_;
    const GitBackendDescriptor backend_;
};

} // namespace

std::unique_ptr<HistoryCursor>
GitCommandExecuting::openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                       const std::optional<FileURL>& repositoryURL,
                                       const GitBackendDescriptor& backend) {
    return std::make_unique<RequestPagingHistoryCursor>(*this, scope, skip, repositoryURL, backend);
}

} // namespace vandrel
