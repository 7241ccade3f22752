#include "GitCLI/Runner/GitLogHistoryCursor.hpp"

#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitRequestDispatch.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vandrel {

namespace {

// How much of Git's output is read ahead of the pages: while a page is shown and the next one asked
// for, Git writes on instead of waiting on a full pipe. About one of the window's largest pages: the
// pieces read are small blocks of the heap, and what they held stays resident once freed.
constexpr std::size_t readAheadBytes = 1u << 20;

// Git writes its log a record at a time. A reader waiting on the pipe is woken by every one of those
// writes, and the waking is done on Git's time, inside its write: about a tenth of a long walk. So after
// a read that emptied the pipe the reader lets Git's output gather for a moment (the pipe holds far more
// than Git writes meanwhile) and takes it in one read; a read this large or larger may have left more
// behind, and the next follows at once.
constexpr std::chrono::milliseconds gatheringPause{2};
constexpr std::size_t gatheredReadBytes = 16u << 10;

} // namespace

// The running `git log`, its span of stage `gitExecution` and the records read from it so far. A
// reader thread takes Git's output as it comes, up to `readAheadBytes` ahead of the pages.
struct GitLogHistoryCursor::Walk {
    Walk(std::shared_ptr<PerformanceSpan> walkSpan, StreamingProcess walkProcess)
        : span(std::move(walkSpan)), process(std::move(walkProcess)) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    std::shared_ptr<PerformanceSpan> span;
    StreamingProcess process;
    GitHistoryParser::RecordStream records{};
    std::int64_t bytes = 0;
    bool outputEnded = false;

    // Shared with the reader under `mutex`.
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<std::string> chunks;
    std::size_t bufferedBytes = 0;
    bool readerEnded = false;
    std::exception_ptr readerFailure;
    // Last, so that it is stopped and joined before the process goes.
    std::jthread reader;

    void startReading() {
        reader = std::jthread([this](std::stop_token stop) { read(stop); });
    }

    // The next piece of output, empty once it has ended; rethrows what ended the reading.
    std::string takeChunk(std::stop_token stop) {
        std::unique_lock lock(mutex);
        changed.wait(lock, stop, [&] { return !chunks.empty() || readerEnded; });
        throwIfStopRequested(stop);
        if (chunks.empty()) {
            if (readerFailure) {
                std::rethrow_exception(readerFailure);
            }
            return {};
        }
        std::string chunk = std::move(chunks.front());
        chunks.pop_front();
        bufferedBytes -= chunk.size();
        changed.notify_all();
        return chunk;
    }

    void endReading() {
        if (reader.joinable()) {
            reader.request_stop();
            reader.join();
        }
    }

private:
    void read(std::stop_token stop) {
        try {
            while (true) {
                {
                    std::unique_lock lock(mutex);
                    if (!changed.wait(lock, stop, [&] { return bufferedBytes < readAheadBytes; })) {
                        break;
                    }
                }
                std::string chunk = process.readSome(stop);
                std::unique_lock lock(mutex);
                if (chunk.empty()) {
                    break;
                }
                const bool emptiedThePipe = chunk.size() < gatheredReadBytes;
                bufferedBytes += chunk.size();
                chunks.push_back(std::move(chunk));
                changed.notify_all();
                if (emptiedThePipe) {
                    // Ends early only for a stop; the pages taken meanwhile do not shorten it.
                    changed.wait_for(lock, stop, gatheringPause, [] { return false; });
                }
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            readerFailure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        readerEnded = true;
        changed.notify_all();
    }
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
            const std::string chunk = walk_->takeChunk(stop);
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
        walk_ = std::make_unique<Walk>(span, StreamingProcess::start(std::move(launch), stop));
        walk_->startReading();
    } catch (...) {
        span->finish(stop.stop_requested() ? PerformanceOutcome::cancelled : PerformanceOutcome::failed);
        throw;
    }
}

void GitLogHistoryCursor::endWalk(const GitRequest& page, std::stop_token stop) {
    walk_->endReading();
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
