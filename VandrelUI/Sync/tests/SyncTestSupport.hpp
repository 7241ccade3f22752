#pragma once

#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <gtest/gtest.h>

// A window store with the real sync store over a real repository that has a bare remote, a second
// clone of that remote, and one manual clock for the session, the sync store and the timers.
namespace vandrel::sync_testing {

using namespace std::chrono_literals;
using store_testing::CountingExecutor;
using store_testing::ManualScheduler;

inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class SyncFixture : public ::testing::Test {
protected:
    SyncFixture() : repository_(testing::TemporaryRepository::create()), clock_(SystemClock::shared().now()) {
        repository_.git({"config", "user.name", "Sync Tester"});
        repository_.git({"config", "user.email", "sync@example.com"});
        repository_.commitFile("a.txt", "one\n", "first");
        branch_ = trimmed(repository_.git({"symbolic-ref", "--short", "HEAD"}));
        remote_.emplace(repository_.makeBareRemote("origin"));
        other_.emplace(testing::TemporaryRepository::create());
        other_->git({"config", "user.name", "Other Clone"});
        other_->git({"config", "user.email", "other@example.com"});
        other_->addRemote("origin", remote_->path().string());
        other_->git({"fetch", "--quiet", "origin"});
        other_->git({"checkout", "--quiet", "-B", branch_, "origin/" + branch_});
    }

    ~SyncFixture() override {
        if (store_) {
            store_->close();
        }
        if (session_) {
            session_->close();
        }
        // A closed session still finishes the Git it started (an automatic fetch asked for by the
        // first configuration read, say), and that work reads this fixture's clock: wait until the
        // last task lets the session go before the clock goes away.
        const std::weak_ptr<RepositorySession> session = session_;
        store_.reset();
        sync_.reset();
        session_.reset();
        EXPECT_TRUE(testing::eventually([&] { return session.expired(); }));
    }

    // The window's stores; automatic fetch off unless asked for.
    std::shared_ptr<RepositoryStore>
    startedStore(bool automaticFetch = false, std::optional<RepositorySyncRestorationState> restored = {}) {
        executor_ = std::make_shared<CountingExecutor>(repository_);
        session_ =
            RepositorySession::make(store_testing::urlOf(repository_.path()), backend(),
                                    RepositorySession::Dependencies{.executor = executor_, .clock = &clock_});
        sync_ = std::make_shared<RepositorySyncStore>(
            session_, coordinator_, RepositorySnapshot::starting(session_->repositoryURL(), clock_.now()),
            automaticFetch, std::move(restored),
            [this](const RepositorySyncRestorationState& state) { persisted_.push_back(state); },
            RepositorySyncSchedulingDependencies{.now = [this] { return clock_.now(); },
                                                 .scheduler = scheduler_,
                                                 .context = {},
                                                 .perform = {},
                                                 .pool = nullptr});
        // The window counts as in the foreground from the start.
        sync_->isApplicationActive = true;
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = scheduler_;
        configuration.subStores.sync = sync_;
        configuration.repositoryAutomaticFetchEnabled = automaticFetch;
        store_ = RepositoryStore::make(std::move(configuration));
        store_->start();
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return store_->didReceiveInitialSnapshot() && !store_->isLoading();
        }));
        store_->readConfiguration(false);
        EXPECT_TRUE(testing::eventually([&] { return !store_->isLoadingConfiguration(); }));
        return store_;
    }

    // The system's Git, running Git LFS when the fixture asks for it.
    GitBackendDescriptor backend() const {
        const GitBackendDescriptor system = store_testing::systemGitBackend();
        return runsGitLFS_ ? GitBackendDescriptor::makeSystem(system.executableURL, system.version, true)
                           : system;
    }

    // Lets both clocks move on together.
    void advance(std::chrono::milliseconds duration) {
        clock_.advance(std::chrono::duration<double>(duration).count());
        clock_.advanceMonotonic(duration);
        scheduler_->advance(duration);
    }

    void refreshed() {
        const RepositorySnapshot before = store_->snapshot();
        store_->refresh();
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return !store_->isLoading() && store_->snapshot() != before;
        }));
    }

    void settled() {
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return !store_->isLoading() && !store_->isBusy();
        }));
    }

    std::string remoteTip(const std::string& branch) const {
        return trimmed(remote_->git({"rev-parse", "refs/heads/" + branch}));
    }
    std::string upstreamOf(const std::string& branch) const {
        const testing::ProcessResult result =
            repository_.tryGit({"rev-parse", "--abbrev-ref", "--symbolic-full-name", branch + "@{upstream}"});
        return result.succeeded() ? trimmed(result.standardOutput) : std::string();
    }

    testing::TemporaryRepository repository_;
    // Whether the window's Git runs Git LFS.
    bool runsGitLFS_ = false;
    std::optional<testing::TemporaryRepository> remote_;
    std::optional<testing::TemporaryRepository> other_;
    std::string branch_;
    ManualClock clock_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<AutomaticFetchCoordinator> coordinator_ = std::make_shared<AutomaticFetchCoordinator>();
    std::shared_ptr<CountingExecutor> executor_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositorySyncStore> sync_;
    std::shared_ptr<RepositoryStore> store_;
    std::vector<RepositorySyncRestorationState> persisted_;
};

} // namespace vandrel::sync_testing
