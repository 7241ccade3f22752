#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"

namespace vandrel {

RepositoryIgnoreStore::RepositoryIgnoreStore(LoadPreview loadPreview, SaveRule saveRule, WorkerPool* pool)
    : loadPreview_(std::move(loadPreview)), saveRule_(std::move(saveRule)),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

std::shared_ptr<RepositoryIgnoreStore>
RepositoryIgnoreStore::forSession(std::shared_ptr<RepositorySession> session, WorkerPool* pool) {
    return std::make_shared<RepositoryIgnoreStore>(
        [session](const RepositoryPath& path, const IgnoreRule& rule, IgnoreDestination destination) {
            return session->previewIgnoreRule(path, rule, destination);
        },
        [session](const IgnorePreview& preview) { return session->applyIgnoreRule(preview); }, pool);
}

void RepositoryIgnoreStore::present(const RepositoryPath& path) {
    if (closed_ || saving_) {
        return;
    }
    path_ = path;
    rule_ = IgnoreRule::file();
    destination_ = IgnoreDestination::shared;
    result_.reset();
    presented_ = true;
    refreshPreview();
    emit changed();
}

void RepositoryIgnoreStore::selectRule(const IgnoreRule& rule) {
    if (!presented_ || saving_ || result_ || rule == rule_) {
        return;
    }
    rule_ = rule;
    refreshPreview();
}

void RepositoryIgnoreStore::selectDestination(IgnoreDestination destination) {
    if (!presented_ || saving_ || result_ || destination == destination_) {
        return;
    }
    destination_ = destination;
    refreshPreview();
}

void RepositoryIgnoreStore::refreshPreview() {
    if (!presented_ || closed_ || saving_ || result_ || !path_) {
        return;
    }
    const std::uint64_t generation = ++generation_;
    preview_.reset();
    errorMessage_.reset();
    loading_ = true;
    runOnPool<IgnorePreview>(
        *pool_, this,
        [load = loadPreview_, path = *path_, rule = rule_, destination = destination_] {
            return load(path, rule, destination);
        },
        [this, generation](std::optional<IgnorePreview> preview, std::exception_ptr error) {
            if (generation != generation_ || !presented_ || closed_) {
                return;
            }
            loading_ = false;
            if (error) {
                errorMessage_ = describeException(error, "");
            } else {
                preview_ = std::move(preview);
            }
            emit changed();
        });
    emit changed();
}

bool RepositoryIgnoreStore::canSave() const {
    return presented_ && !closed_ && !loading_ && !saving_ && !result_ && !errorMessage_ && preview_;
}

void RepositoryIgnoreStore::save() {
    if (!canSave()) {
        return;
    }
    const std::uint64_t generation = ++generation_;
    saving_ = true;
    runOnPool<IgnoreResult>(
        *pool_, this, [save = saveRule_, preview = *preview_] { return save(preview); },
        [this, generation](std::optional<IgnoreResult> result, std::exception_ptr error) {
            if (generation != generation_ || !presented_ || closed_) {
                return;
            }
            saving_ = false;
            if (error) {
                preview_.reset();
                errorMessage_ = describeException(error, "");
                emit changed();
                return;
            }
            result_ = std::move(result);
            // A rule Git confirms closes the review; any doubt stays on screen with the result.
            if (result_->isIgnored == true && !result_->warning) {
                dismiss();
                return;
            }
            emit changed();
        });
    emit changed();
}

void RepositoryIgnoreStore::dismiss() {
    if (saving_) {
        return;
    }
    ++generation_;
    loading_ = false;
    presented_ = false;
    emit changed();
}

void RepositoryIgnoreStore::close() {
    closed_ = true;
    saving_ = false;
    dismiss();
}

std::vector<RepositoryPath> RepositoryIgnoreStore::folderCandidates() const {
    return path_ ? IgnoreRule::folderChoices(*path_) : std::vector<RepositoryPath>{};
}

std::optional<std::string> RepositoryIgnoreStore::candidateExtension() const {
    return path_ ? IgnoreRule::fileExtension(*path_) : std::nullopt;
}

} // namespace vandrel

#include "moc_RepositoryIgnoreStore.cpp"
