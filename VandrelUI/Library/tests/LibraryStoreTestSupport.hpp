/*
 * Lets a test steer a RepositoryLibraryStore by hand: probes go through a gate that the test
 * closes and opens, and time comes from a manual scheduler. A probe registers itself, waits at the
 * gate, reads a real summary and signs off, while the test thread follows it through the same
 * mutex and condition variable. The fixture's configurations hold pointers and a clock lambda that
 * lead back into the fixture, so it has to outlive any store built from one. Declaring the fixture
 * before the store is enough.
 */
#pragma once

#include "RepositoryEngine/Coordination/RepositoryLauncherProbeCoordinator.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// What the library store tests share: a catalog in a temporary SQLite file, settings in a temporary
// file, real repositories probed by the real Git, and a clock that moves only when the test says.
namespace vandrel::library_testing {

using namespace std::chrono_literals;
using store_testing::ManualScheduler;
using store_testing::urlOf;

// Real probes, counted, and held back at will so a test can see them run.
class ProbeGate {
public:
    explicit ProbeGate(const testing::TemporaryRepository& environmentSource)
        : state_(std::make_shared<State>(environmentSource)) {}

    VandrelDependencies::ProbeRepository closure() {
        return [probe = laneClosure()](const FileURL& url, std::optional<GitBackendKind> kind,
                                       std::stop_token stop) { return probe(url, kind, stop, {}); };
    }

    // As a lane's probe: held like the others, then `whileGitRuns` runs while its status runs.
    VandrelDependencies::LaneProbe laneClosure() {
        // The probes hold the gate's state: one still running when the test's gate is gone stays safe.
        return [state = state_](const FileURL& url, std::optional<GitBackendKind>, std::stop_token stop,
                                const std::function<void()>& whileGitRuns) {
            {
                std::unique_lock lock(state->mutex_);
                state->started_.push_back(url.path());
                // Counted before the wait, so probes held at the gate are running too: three held
                // together make mostRunning_ 3 although none has reached Git yet.
                state->mostRunning_ = std::max(state->mostRunning_, ++state->running_);
                state->changed_.notify_all();
                state->changed_.wait(
                    lock, [&] { return !state->holding_ || state->passes_ > 0 || stop.stop_requested(); });
                // A pass is used up only by a probe that needed it; one that was stopped, or found
                // the gate open, takes none. With three probes held, releaseOne() makes passes_ 1,
                // the first to get the lock brings it back to 0, and the other two go on waiting.
                if (state->holding_ && state->passes_ > 0 && !stop.stop_requested()) {
                    --state->passes_;
                }
            }
            const auto ended = [state] {
                const std::lock_guard lock(state->mutex_);
                --state->running_;
                state->changed_.notify_all();
            };
            RepositoryLauncherSummary summary = [&] {
                // readSummary may throw, and running_ has to drop on that path as well, or later
                // probes would push mostRunning_ too high.
                try {
                    return RepositoryLauncherProbeCoordinator::readSummary(
                        url, state->backend_, *state->executor_, SystemClock::shared(), stop, whileGitRuns);
                } catch (...) {
                    ended();
                    throw;
                }
            }();
            ended();
            // Zero means that no date was chosen, and the summary keeps the one readSummary gave
            // it. A date of exactly 0 seconds can therefore not be imposed.
            if (const double at = state->observedAt_.load(); at != 0) {
                summary.observedAt = Date{at};
            }
            return summary;
        };
    }

    // Needs no notification, since closing the gate cannot let a waiter through. Probes already
    // past the gate are not called back.
    void hold() {
        const std::lock_guard lock(state_->mutex_);
        state_->holding_ = true;
    }
    void release() {
        const std::lock_guard lock(state_->mutex_);
        // Leaves passes_ alone: a pass nobody took still lets one probe through after the next
        // hold().
        state_->holding_ = false;
        state_->changed_.notify_all();
    }
    // Lets one held probe go on.
    void releaseOne() {
        const std::lock_guard lock(state_->mutex_);
        ++state_->passes_;
        // Wakes everyone because waitUntilStarted sleeps on the same condition variable; waking a
        // single thread could pick that one and leave the probe asleep.
        state_->changed_.notify_all();
    }
    std::vector<std::string> started() const {
        const std::lock_guard lock(state_->mutex_);
        return state_->started_;
    }
    // Waits on this thread, without running its event loop, until `count` probes have started.
    bool waitUntilStarted(std::size_t count, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(state_->mutex_);
        // started_ is never cleared, so `count` is a total over the gate's life: after two earlier
        // probes, waiting for one more means passing 3. The result is false if the limit runs out
        // first.
        return state_->changed_.wait_for(lock, limit, [&] { return state_->started_.size() >= count; });
    }
    // The most probes that ran at once.
    int mostRunning() const {
        const std::lock_guard lock(state_->mutex_);
        return state_->mostRunning_;
    }
    // The observation date the next summaries carry.
    void observeAt(Date date) { state_->observedAt_ = date.secondsSince2001; }

private:
    struct State {
        explicit State(const testing::TemporaryRepository& environmentSource)
            : executor_(std::make_shared<store_testing::CountingExecutor>(environmentSource)),
              backend_(store_testing::systemGitBackend()) {}
        std::shared_ptr<store_testing::CountingExecutor> executor_;
        GitBackendDescriptor backend_;
        mutable std::mutex mutex_;
        std::condition_variable changed_;
        bool holding_ = false;
        int passes_ = 0;
        int running_ = 0;
        int mostRunning_ = 0;
        std::vector<std::string> started_;
        // Atomic because observeAt writes it without taking the mutex, possibly while probes run.
        std::atomic<double> observedAt_{0};
    };
    std::shared_ptr<State> state_;
};

// Member order matters: the container and the settings need the folder's path, and origin needs
// the scheduler. Destruction runs backwards, so the folder goes after everything that keeps a file
// in it.
struct LibraryFixture {
    testing::TemporaryFolder folder{"vandrel-library"};
    std::unique_ptr<ModelContainer> container =
        VandrelModelContainer::make(false, folder.path() / "Vandrel.store");
    std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder.path() / "settings.json");
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    ManualScheduler::Clock::time_point origin = scheduler->now();
    // The wall date at the scheduler's origin.
    Date start = SystemClock::shared().now();
    WorkerPool pool;

    RepositoryLibraryRefreshScheduling scheduling() {
        return RepositoryLibraryRefreshScheduling{
            .now =
                [this] {
                    // Wall time is the fixed start plus what the scheduler has moved: after
                    // advance(1500ms) this gives start + 1.5 seconds, however long the test really
                    // took.
                    return Date{start.secondsSince2001 +
                                std::chrono::duration<double>(scheduler->now() - origin).count()};
                },
            .timers = scheduler};
    }
    Date now() { return scheduling().now(); }
    void advance(std::chrono::milliseconds duration) { scheduler->advance(duration); }

    RepositoryCatalog catalog() { return RepositoryCatalog(container->mainContext()); }

    // Returned by value so that a test can replace single fields, such as the admission, before it
    // builds the store.
    RepositoryLibraryStoreConfiguration configuration(bool visible = true) {
        return RepositoryLibraryStoreConfiguration{.modelContext = &container->mainContext(),
                                                   .dependencies = {},
                                                   .openRepository = {},
                                                   .isWindowVisible = visible,
                                                   .defaults = defaults,
                                                   .admission = VandrelRepositoryAdmission::unrestricted(),
                                                   .automaticFetchEnabled = [] { return true; },
                                                   .scheduling = scheduling(),
                                                   .removalClient = {},
                                                   .revealDirectories = {},
                                                   .pool = &pool};
    }
};

inline RepositoryLibraryStore::RepositoryIDs idsOf(const RepositoryLibrarySnapshot& snapshot) {
    RepositoryLibraryStore::RepositoryIDs ids;
    // Covers the listed repositories only; receipts in removedRepositories are left out.
    for (const auto& repository : snapshot.repositories) {
        ids.insert(repository.id);
    }
    return ids;
}

} // namespace vandrel::library_testing
