#include "VandrelUI/Review/CommitReviewStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <exception>
#include <functional>

namespace vandrel {
namespace {

// Runs `work` on the pool and `done` on the main thread while the receiver lives. `done` gets the
// failure's text, or none on success; a cancelled read reports nothing.
template <class Result>
void readInBackground(QObject* receiver, std::stop_token stop, std::function<Result(std::stop_token)> work,
                      std::function<void(Result)> succeeded, std::function<void(std::string)> failed) {
    WorkerPool::shared().submit([guard = QPointer<QObject>(receiver), stop = std::move(stop),
                                 work = std::move(work), succeeded = std::move(succeeded),
                                 failed = std::move(failed)]() mutable {
        std::optional<Result> result;
        std::optional<std::string> failure;
        bool cancelled = false;
        try {
            result = work(stop);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr || cancelled || stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [guard, result = std::move(result), failure = std::move(failure),
             succeeded = std::move(succeeded), failed = std::move(failed)]() mutable {
                if (!guard) {
                    return;
                }
                if (result) {
                    succeeded(std::move(*result));
                } else {
                    failed(failure.value_or(std::string()));
                }
            },
            Qt::QueuedConnection);
    });
}

std::stop_token renewed(std::stop_source& source) {
    source.request_stop();
    source = std::stop_source();
    return source.get_token();
}

// The path the overview's file at `path` was renamed from; nothing for a file of another kind.
std::optional<RepositoryPath> overviewRenameSource(const DiffOverview& overview, const RepositoryPath& path) {
    for (const DiffFileSummary& file : overview.files) {
        if (file.changeKind == DiffFileChangeKind::renamed && file.path() == path) {
            return file.oldPath;
        }
    }
    return std::nullopt;
}

} // namespace

CommitReviewStore::CommitReviewStore(std::shared_ptr<RepositorySession> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

CommitReviewStore::~CommitReviewStore() {
    overviewStop_.request_stop();
    fileStop_.request_stop();
}

void CommitReviewStore::notify() {
    emit changed();
}

DiffComparison CommitReviewStore::comparison() const {
    std::optional<GitObjectID> parent;
    if (!commit_->parentIDs.empty()) {
        parent = commit_->parentIDs.front();
    }
    return DiffComparison{DiffComparison::Commit{.parent = parent, .commit = commit_->objectID}};
}

void CommitReviewStore::reviewCommit(const std::optional<CommitSummary>& commit) {
    if (commit == commit_) {
        return;
    }
    const bool sameCommit =
        commit && commit_ && commit->objectID == commit_->objectID && commit->parentIDs == commit_->parentIDs;
    commit_ = commit;
    if (sameCommit) {
        // New decorations or subject of the same commit: its files and diff stay as read.
        notify();
        return;
    }
    ++generation_;
    overviewStop_.request_stop();
    fileStop_.request_stop();
    overview_ = {};
    selectedPath_.reset();
    pendingPath_.reset();
    document_.reset();
    errorMessage_.reset();
    isLoadingOverview_ = false;
    if (commit_) {
        readOverview();
    }
    notify();
}

void CommitReviewStore::reload() {
    if (!commit_) {
        return;
    }
    readOverview();
    if (const std::optional<RepositoryPath> shown = pendingPath_ ? pendingPath_ : selectedPath_) {
        readFile(*shown);
    }
    notify();
}

void CommitReviewStore::readOverview() {
    if (!session_) {
        return;
    }
    isLoadingOverview_ = true;
    const std::uint64_t generation = generation_;
    readInBackground<DiffOverview>(
        this, renewed(overviewStop_),
        [session = session_, request = DiffOverviewRequest{comparison()}](std::stop_token stop) {
            return session->readDiffOverview(request, TaskContext{}.withStop(std::move(stop)));
        },
        [this, generation](DiffOverview overview) {
            if (generation != generation_) {
                return;
            }
            isLoadingOverview_ = false;
            overview_ = std::move(overview);
            // A commit opens on its first file, so its diff shows without a click.
            if (!selectedPath_ && !pendingPath_ && !overview_.files.empty()) {
                readFile(overview_.files.front().path());
            }
            notify();
        },
        [this, generation](std::string message) {
            if (generation != generation_) {
                return;
            }
            isLoadingOverview_ = false;
            errorMessage_ = std::move(message);
            notify();
        });
}

void CommitReviewStore::selectPath(const RepositoryPath& path) {
    if (!commit_ || path == selectedPath_ || path == pendingPath_) {
        return;
    }
    readFile(path);
    notify();
}

void CommitReviewStore::readFile(const RepositoryPath& path) {
    if (!session_) {
        return;
    }
    pendingPath_ = path;
    errorMessage_.reset();
    const std::uint64_t generation = generation_;
    const std::uint64_t fileGeneration = ++fileGeneration_;
    DiffRequest request = DiffRequest{.comparison = comparison(),
                                      .path = path,
                                      .context = DiffContext{DiffContext::Lines{contextLines}},
                                      .originalPath = overviewRenameSource(overview_, path)};
    request.whitespace = ignoresWhitespace_ ? DiffWhitespacePolicy::ignoreAll : DiffWhitespacePolicy::visible;
    readInBackground<DiffDocument>(
        this, renewed(fileStop_),
        [session = session_, request](std::stop_token stop) {
            return session->readDiff(request, TaskContext{}.withStop(std::move(stop)));
        },
        [this, generation, fileGeneration, path](DiffDocument document) {
            if (generation != generation_ || fileGeneration != fileGeneration_) {
                return;
            }
            pendingPath_.reset();
            selectedPath_ = path;
            document_ = std::make_shared<const DiffDocument>(std::move(document));
            notify();
        },
        [this, generation, fileGeneration](std::string message) {
            if (generation != generation_ || fileGeneration != fileGeneration_) {
                return;
            }
            pendingPath_.reset();
            errorMessage_ = std::move(message);
            notify();
        });
}

void CommitReviewStore::setPresentationMode(DiffPresentationMode mode) {
    if (mode != presentationMode_) {
        presentationMode_ = mode;
        notify();
    }
}

void CommitReviewStore::setWrapsLines(bool wraps) {
    if (wraps != wrapsLines_) {
        wrapsLines_ = wraps;
        notify();
    }
}

void CommitReviewStore::setIgnoresWhitespace(bool ignores) {
    if (ignores == ignoresWhitespace_) {
        return;
    }
    ignoresWhitespace_ = ignores;
    if (commit_ && (selectedPath_ || pendingPath_)) {
        readFile(pendingPath_ ? *pendingPath_ : *selectedPath_);
    }
    notify();
}

void CommitReviewStore::setViewportWidth(double width) {
    if (std::isfinite(width) && std::abs(width - viewportWidth_) >= 0.5) {
        viewportWidth_ = width;
        notify();
    }
}

} // namespace vandrel

#include "moc_CommitReviewStore.cpp"
