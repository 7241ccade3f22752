#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vandrel {

// What the window can observe of the network.
struct RepositoryNetworkState {
    bool available = false;
    // The platform's transport medium, as a number; only changes of it matter.
    int transport = 0;
    bool metered = false;

    friend bool operator==(const RepositoryNetworkState&, const RepositoryNetworkState&) = default;
};

// A source of network states: the system's network interfaces in the program, a fake in tests. Emits
// `changed` on the main thread.
class RepositoryNetworkSource : public QObject {
    Q_OBJECT

public:
    // The system's network interfaces; a source that never reports when the platform shows none.
    static std::shared_ptr<RepositoryNetworkSource> system();
    // The state now, when known; a bridge takes it as its first reading and reports nothing for it.
    virtual std::optional<RepositoryNetworkState> current() const { return std::nullopt; }

signals:
    void changed(vandrel::RepositoryNetworkState state);
};

// Tells a repository window's store when its window becomes visible or comes to the foreground
// (activity) and at which moments it should refresh or fetch (reasons): focus, became visible, wake and
// network recovery.
//
// Every trigger of one event-loop turn (show, hide, activation, minimising, the application's state)
// leads to one evaluation. Wake is seen as wall-clock time jumping ahead of monotonic time between two
// checks. Tab groups, spaces, hiding the application, switching the user account and mounting volumes
// have no counterpart here and are not observed. Main thread only.
class RepositoryLifecycleBridge final : public QObject {
    Q_OBJECT

public:
    using OnActivity = std::function<void(RepositoryWindowActivity)>;
    using OnRefresh = std::function<void(RepositoryLifecycleReason)>;

    // How often the wake check compares the clocks, and how far the wall clock must run ahead to count
    // as a wake.
    static constexpr std::chrono::seconds wakeCheckInterval{10};
    static constexpr std::chrono::seconds wakeGap{30};

    // Starts observing `window` (its top-level widget) at once; stops when it closes or is destroyed.
    RepositoryLifecycleBridge(
        QWidget* window, OnActivity onActivity, OnRefresh onRefresh,
        std::shared_ptr<RepositoryNetworkSource> network = RepositoryNetworkSource::system(),
        const Clock* clock = nullptr);
    ~RepositoryLifecycleBridge() override;

    // Records the reason (a pending wake is never replaced) and arranges one evaluation this turn.
    void scheduleEvaluation(std::optional<RepositoryLifecycleReason> reason = std::nullopt);
    // Tears everything down for good, publishing "not visible" once if it had published otherwise.
    void stop();
    // The machine slept or the user session ended; a later `noteWake` reports the wake.
    void noteSleep();
    void noteWake();

    bool isStopped() const noexcept { return isStopped_; }
    int evaluationCount() const noexcept { return evaluationCount_; }
    const RepositoryWindowActivity& activity() const noexcept { return activity_; }

    // Decides whether the application counts as active; the platform's application state by default.
    void setApplicationActiveProbe(std::function<bool()> probe) { applicationActive_ = std::move(probe); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void evaluate();
    void publishActivity(RepositoryWindowActivity activity);
    void applyNetworkState(const RepositoryNetworkState& state);
    void checkForWake();

    QPointer<QWidget> window_;
    OnActivity onActivity_;
    OnRefresh onRefresh_;
    std::shared_ptr<RepositoryNetworkSource> network_;
    const Clock* clock_;
    std::function<bool()> applicationActive_;
    QTimer wakeTimer_;
    Date lastWallCheck_;
    MonotonicTime lastMonotonicCheck_;

    std::optional<RepositoryNetworkState> networkState_;
    RepositoryWindowActivity activity_{};
    bool didPublishActivity_ = false;
    std::optional<RepositoryLifecycleReason> pendingRecovery_;
    bool sessionActive_ = true;
    bool isStopped_ = false;
    bool evaluationQueued_ = false;
    int evaluationCount_ = 0;
};

} // namespace vandrel
