#include "GitCLI/Runner/GitLogHistoryCursor.hpp"

#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>

namespace vandrel {

// The running `git log`, its span of stage `gitExecution` and the records read from it so far.
struct GitLogHistoryCursor::Walk {
    std::shared_ptr<PerformanceSpan> span;
    StreamingProcess process;
    GitHistoryParser::RecordStream records{};
    std::int64_t bytes = 0;
    bool outputEnded = false;
};

GitLogHistoryCursor::GitLogHistoryCursor(GitCLIExecutor executor, HistoryScope scope, std::int64_t skip,
                                         std::optional<FileURL> repositoryURL, GitBackendDescriptor backend)
    : executor_(std::move(executor)), scope_(std::move(scope)), position_(std::max<std::int64_t>(skip, 0)),
      repositoryURL_(std::move(repositoryURL)), backend_(std::move(backend)) {}

GitLogHistoryCursor::~GitLogHistoryCursor() = default;

std::vector<CommitSummary> GitLogHistoryCursor::next(std::int64_t limit, std::stop_token stop) {
    if (limit < 1 || reachedEnd_) {
        return {};
    }
    // The request this page answers, as a failure reports it.
    const GitRequest page = GitRequest::history(HistoryRequest::make(scope_, limit, position_));
    std::vector<CommitSummary> commits;
    commits.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit, 4096)));
    std::int64_t taken = 0;
    // A page read on its own fails once Git's output passes this; so does a page here, so that a
    // record that never ends cannot grow without bound.
    const auto outputLimit = static_cast<std::size_t>(
        GitRequestDispatch::outputLimit(page, executor_.configuration.maximumCollectedOutputBytes));
    std::size_t pageBytes = 0;
    throwIfStopRequested(stop);
    try {
        if (!walk_) {
            startWalk(page, stop);
        }
        while (taken < limit) {
            std::optional<CommitSummary> commit;
            if (walk_->records.takeRecord(commit)) {
                // A record that names no commit still stands for one commit of Git's walk, as it does
                // in the skip of a page read on its own.
                ++taken;
                if (commit) {
                    commits.push_back(std::move(*commit));
                }
                continue;
            }
            if (walk_->outputEnded) {
                break;
            }
            const std::string chunk = walk_->process.readSome(stop);
            if (chunk.empty()) {
                walk_->outputEnded = true;
                walk_->records.endOfOutput();
            } else {
                pageBytes += chunk.size();
                if (pageBytes > outputLimit) {
                    throw ProcessError::outputOverLimit(outputLimit);
                }
                walk_->bytes += static_cast<std::int64_t>(chunk.size());
                walk_->records.append(chunk);
            }
        }
        if (taken < limit) {
            endWalk(page, stop);
            reachedEnd_ = true;
        }
        // A read whose caller cancelled meanwhile is discarded, as a page read on its own is.
        throwIfStopRequested(stop);
    } catch (...) {
        if (walk_) {
            walk_->span->finish(stop.stop_requested() ? PerformanceOutcome::cancelled
                                                      : PerformanceOutcome::failed);
            walk_.reset();
        }
        throw;
    }
    position_ += taken;
    return commits;
}

void GitLogHistoryCursor::startWalk(const GitRequest& page, std::stop_token stop) {
    std::optional<GitCommandSpecification> invocation;
    try {
        invocation = GitCommandSpecification::forHistoryStream(scope_, position_);
    } catch (const UnsafeGitArgument& refusal) {
        throw GitCommandFailure(page, std::nullopt, refusal.message);
    }
    ProcessLaunch launch = executor_.processLaunch(page, *invocation, repositoryURL_, backend_, {});
    std::shared_ptr<PerformanceSpan> span = PerformanceMeasurement::beginStage(
        executor_.performance, PerformanceStage::gitExecution, PerformanceCounters{});
    try {
        walk_ = std::make_unique<Walk>(
            Walk{.span = span, .process = StreamingProcess::start(std::move(launch), stop)});
    } catch (...) {
        span->finish(stop.stop_requested() ? PerformanceOutcome::cancelled : PerformanceOutcome::failed);
        throw;
    }
}

void GitLogHistoryCursor::endWalk(const GitRequest& page, std::stop_token stop) {
    const ProcessResult result = walk_->process.finish(stop);
    if (GitCLIExecutor::acceptsResult(page, result)) {
        walk_->span->finish(PerformanceOutcome::succeeded, PerformanceCounters({.bytes = walk_->bytes}),
                            stop);
    } else {
        walk_->span->finish(stop.stop_requested() ? PerformanceOutcome::cancelled
                                                  : PerformanceOutcome::failed);
    }
    GitCLIExecutor::checkCompletion(page, result, stop);
    walk_.reset();
}

std::unique_ptr<HistoryCursor> GitCLIExecutor::openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                                 const std::optional<FileURL>& repositoryURL,
                                                                 const GitBackendDescriptor& backend) {
    return std::make_unique<GitLogHistoryCursor>(*this, scope, skip, repositoryURL, backend);
}

} // namespace vandrel
