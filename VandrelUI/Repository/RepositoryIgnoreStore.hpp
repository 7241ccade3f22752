#pragma once

#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

// The window's review that adds an ignore rule for one untracked file: what to ignore (the file, one of
// its folders or every file with its extension), where the rule goes (the shared ".gitignore" or Git's
// local exclude file), the preview of the exact line, and the save that writes it and asks Git about its
// effect. Main thread only; the preview and the save run on the worker pool and their outcomes come back
// as queued calls, dropped once a newer load, save or dismissal superseded them, the review was hidden or
// the store closed. Observers hear `changed` once per event-loop turn, and only after a real change.
class RepositoryIgnoreStore final : public QObject, public RepositoryIgnoreStoreInterface {
    Q_OBJECT

public:
    // Both run on the worker pool and throw what the session throws; the token stops the one a newer
    // load, a dismissal or the window's closing superseded.
    using LoadPreview = std::function<IgnorePreview(const RepositoryPath&, const IgnoreRule&,
                                                    IgnoreDestination, std::stop_token)>;
    using SaveRule = std::function<IgnoreResult(const IgnorePreview&, std::stop_token)>;

    // The pool must outlive the store's work; the shared pool when null.
    RepositoryIgnoreStore(LoadPreview loadPreview, SaveRule saveRule, WorkerPool* pool = nullptr);
    ~RepositoryIgnoreStore() override;
    RepositoryIgnoreStore(const RepositoryIgnoreStore&) = delete;
    RepositoryIgnoreStore& operator=(const RepositoryIgnoreStore&) = delete;
    // A store whose preview and save are the session's.
    static std::shared_ptr<RepositoryIgnoreStore> forSession(std::shared_ptr<RepositorySession> session,
                                                             WorkerPool* pool = nullptr);

    bool isSaving() const override { return saving_; }
    bool isPresented() const override { return presented_; }
    bool isClosed() const noexcept { return closed_; }
    bool isLoading() const noexcept { return loading_; }
    void present(const RepositoryPath& path) override;
    void close() override;

    // Chooses what to ignore, or where the rule goes, and loads the preview again; refused while
    // saving, once a result is shown, and for the choice already made.
    void selectRule(const IgnoreRule& rule);
    void selectDestination(IgnoreDestination destination);
    // Loads the preview of the current choice again (the retry after a failure).
    void refreshPreview();
    // The previewed rule can be saved: presented, open, idle, previewed, without a result or an error.
    bool canSave() const;
    void save();
    // Hides the review and abandons a running load; refused while a rule is being written.
    void dismiss();

    const std::optional<RepositoryPath>& path() const noexcept { return path_; }
    const IgnoreRule& rule() const noexcept { return rule_; }
    IgnoreDestination destination() const noexcept { return destination_; }
    const std::optional<IgnorePreview>& preview() const noexcept { return preview_; }
    const std::optional<IgnoreResult>& result() const noexcept { return result_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    // The folders that hold the file, nearest first; empty without a file.
    std::vector<RepositoryPath> folderCandidates() const;
    // The extension a rule for every such file would use; none without a file or a usable extension.
    std::optional<std::string> candidateExtension() const;

signals:
    // Any value the sheet shows changed.
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    // Schedules one `changed` for this turn of the event loop.
    void announce();
    // Stops the running load or save and hands out the token of the next one.
    std::stop_token renewTask();

    LoadPreview loadPreview_;
    SaveRule saveRule_;
    WorkerPool* pool_ = nullptr;
    std::optional<RepositoryPath> path_;
    IgnoreRule rule_ = IgnoreRule::file();
    IgnoreDestination destination_ = IgnoreDestination::shared;
    std::optional<IgnorePreview> preview_;
    std::optional<IgnoreResult> result_;
    std::optional<std::string> errorMessage_;
    // The running load or save; stopped when superseded, dismissed or closed.
    std::optional<std::stop_source> task_;
    // Moves with every load, save and dismissal, so that an outcome of an earlier one is dropped.
    std::uint64_t generation_ = 0;
    bool presented_ = false;
    bool loading_ = false;
    bool saving_ = false;
    bool closed_ = false;
    TurnChangeNotice changeNotice_;
};

} // namespace vandrel
