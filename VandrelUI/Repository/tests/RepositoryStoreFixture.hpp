/*
 * Gives each test a temporary repository with one commit, a session whose Git requests pass
 * through a counting executor, and a configuration wired to recorders. A test takes the
 * configuration, changes what it needs and makes the store itself, or lets startedStore run it
 * until the opening reads are over. Alternatively it feeds the store by hand, wrapping a snapshot
 * built here in an event. Timed work runs when the manual scheduler is advanced, and what the
 * store saves or asks of its sync neighbour is then read from the recorders. Stores made from the
 * plain configuration share one session, scheduler and recorder.
 */
#pragma once

#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <gtest/gtest.h>

// The fixture of the repository store tests: a store on a real session whose scheduler only runs when
// the test says, with recording stand-ins for the stores beside it.
namespace vandrel::store_testing {

// A sync store that records what the window asks of it.
class RecordingSync final : public RepositorySyncStoreInterface {
public:
    void publishAutomaticFetchGate() override { ++gatePublications; }
    void requestAutomaticFetch(AutomaticFetchReason reason) override { fetchRequests.push_back(reason); }
    // Keeps the flag of each call, so that a test can check both how often scheduling was
    // cancelled and whether the active reason was to survive it.
    void cancelAutomaticFetchScheduling(bool keepActiveReason) override {
        cancellations.push_back(keepActiveReason);
    }
    void startPendingAutomaticFetch() override { ++pendingStarts; }
    void schedulePeriodicFetch() override { ++periodicSchedules; }

    int gatePublications = 0;
    std::vector<AutomaticFetchReason> fetchRequests;
    std::vector<bool> cancellations;
    int pendingStarts = 0;
    int periodicSchedules = 0;
};

inline ExternalToolTemplate namedTool(std::string name) {
    ExternalToolTemplate tool;
    tool.name = std::move(name);
    return tool;
}

class RecordingNavigator final : public RepositoryNavigatorStoreInterface {
public:
    void noteCheckedOutBranch(const RepositorySnapshot&, const std::string& reference) override {
        noted.push_back(reference);
    }

    std::vector<std::string> noted;
};

class OpenStashReview final : public RepositoryStashStoreInterface {
public:
    bool hasOpenReview() const override { return true; }
};

class RepositoryStoreTests : public ::testing::Test {
protected:
    // The commit comes before the session opens, so the session starts on a repository that
    // already has a HEAD and a tracked a.txt for the tests to change.
    RepositoryStoreTests() : repository_(testing::TemporaryRepository::create()) {
        repository_.commitFile("a.txt", "one\n", "first");
        executor_ = std::make_shared<CountingExecutor>(repository_);
        session_ = openSession(repository_, executor_);
    }

    // Also reached when a test has released its store and the session is closed already, so
    // closing has to bear a second call.
    ~RepositoryStoreTests() override { session_->close(); }

    RepositoryStoreConfiguration configuration() {
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = scheduler_;
        configuration.subStores.sync = sync_;
        // The callback writes through the fixture, so a store must not save once the fixture is
        // gone. The second object ID and the navigator state arrive unnamed and are not recorded.
        configuration.persistPresentation =
            [this](RepositorySection section, const std::optional<ChangeSelection>& change,
                   const std::optional<GitObjectID>& commit, const std::optional<GitObjectID>&,
                   double sidebarWidth, double contentWidth, const RepositoryNavigatorRestorationState&) {
                persisted_.push_back(PersistedPresentation{.section = section,
                                                           .change = change,
                                                           .commit = commit,
                                                           .sidebarWidth = sidebarWidth,
                                                           .contentWidth = contentWidth});
            };
        return configuration;
    }

    // Started, with its first snapshot applied and the configuration that snapshot read loaded. That
    // first read finds the configuration changed and asks for a fetch, which the tests do not count.
    std::shared_ptr<RepositoryStore> startedStore(RepositoryStoreConfiguration configuration) {
        auto store = RepositoryStore::make(std::move(configuration));
        store->start();
        EXPECT_TRUE(testing::eventually([&] {
            return store->didReceiveInitialSnapshot() && !store->isLoading() &&
                   !store->isLoadingConfiguration();
        }));
        sync_->fetchRequests.clear();
        return store;
    }

    RepositorySnapshot snapshotOf(std::uint64_t generation, std::optional<std::uint64_t> revision) const {
        RepositorySnapshot snapshot =
            RepositorySnapshot::starting(session_->repositoryURL(), SystemClock::shared().now());
        snapshot.generation = generation;
        snapshot.publicationRevision = revision;
        return snapshot;
    }

    static RepositoryEvent snapshotEvent(RepositorySnapshot snapshot) {
        return RepositoryEvent{RepositoryEvent::Snapshot{std::move(snapshot)}};
    }

    // Declared first and so destroyed last: the fixture gives up its session and executor, which
    // work in this directory, before the repository goes.
    testing::TemporaryRepository repository_;
    std::shared_ptr<CountingExecutor> executor_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingSync> sync_ = std::make_shared<RecordingSync>();
    std::vector<PersistedPresentation> persisted_;
};

} // namespace vandrel::store_testing
