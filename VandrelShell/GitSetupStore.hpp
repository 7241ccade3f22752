#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vandrel {

// Runs a function on the thread that owns a store (the UI's main thread), in the order posted.
using MainThreadDispatch = std::function<void(std::function<void()>)>;

// The state of one Git installation check, for the Git setup view and the first-run choice. It runs one
// check at a time through the probe its creator gives it and publishes a usable Git, the installation
// issue that explains why there is none, or the text of an unexpected failure. A generation counter
// keeps the result of a cancelled or superseded check out of the published fields.
//
// Confined to the main thread: every member is called there, and the probe's result comes back
// through the dispatch. Only the probe runs on a worker.
class GitSetupStore : public std::enable_shared_from_this<GitSetupStore> {
public:
    // Finds and verifies a Git; may throw GitInstallationIssue, CancellationError or anything else.
    using Probe = std::function<GitBackendDescriptor(std::stop_token stop)>;

    [[nodiscard]] static std::shared_ptr<GitSetupStore> make(std::optional<GitInstallationIssue> issue,
                                                             Probe probe, MainThreadDispatch dispatch,
                                                             WorkerPool& pool);

    GitSetupStore(const GitSetupStore&) = delete;
    GitSetupStore& operator=(const GitSetupStore&) = delete;

    // Starts a check and calls `completion` on the main thread with true exactly when this check
    // published a new backend. Refused at once (completion(false), no probe) while a check runs. A stop
    // of `caller` is handed to the probe and keeps its result from being published.
    void check(std::stop_token caller, std::function<void(bool ready)> completion);
    // Drops whatever a running check will bring and opens the gate for a new check at once.
    void cancel();

    const std::optional<GitInstallationIssue>& issue() const noexcept { return issue_; }
    const std::optional<GitBackendDescriptor>& backend() const noexcept { return backend_; }
    bool isChecking() const noexcept { return isChecking_; }
    bool hasChecked() const noexcept { return hasChecked_; }
    const std::optional<std::string>& unexpectedError() const noexcept { return unexpectedError_; }

    // Called once for every observed field whose value actually changed.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    struct ConstructionKey {
    private:
        friend class GitSetupStore;
        ConstructionKey() = default;
    };
    GitSetupStore(ConstructionKey, std::optional<GitInstallationIssue> issue, Probe probe,
                  MainThreadDispatch dispatch, WorkerPool& pool);

private:
    struct Outcome;
    void finish(std::int64_t token, std::stop_token caller, Outcome outcome,
                const std::function<void(bool)>& completion);

    template <class T>
    void publish(T& field, T value);

    std::optional<GitInstallationIssue> issue_;
    std::optional<GitBackendDescriptor> backend_;
    bool isChecking_ = false;
    bool hasChecked_ = false;
    std::optional<std::string> unexpectedError_;
    std::int64_t generation_ = 0;
    Probe probe_;
    MainThreadDispatch dispatch_;
    WorkerPool& pool_;
    std::function<void()> observer_;
};

} // namespace vandrel
