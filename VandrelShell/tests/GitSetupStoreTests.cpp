#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace vandrel {
namespace git_setup_store_tests {

using testing::MainQueue;

// Probes that the test ends one by one, in any order.
class ScriptedProbes {
public:
    struct Call {
        std::promise<std::function<GitBackendDescriptor()>> answer;
    };

    GitSetupStore::Probe probe() {
        return [this](std::stop_token) {
            std::future<std::function<GitBackendDescriptor()>> answer;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(std::make_unique<Call>());
                answer = calls_.back()->answer.get_future();
                changed_.notify_all();
            }
            return answer.get()();
        };
    }
    // Waits until the probe has been called `count` times.
    void waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= count; }));
    }
    void answer(std::size_t index, std::function<GitBackendDescriptor()> result) {
        std::lock_guard lock(mutex_);
        calls_.at(index)->answer.set_value(std::move(result));
    }
    std::size_t callCount() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Call>> calls_;
};

GitBackendDescriptor systemGit(std::string_view path) {
    return GitBackendDescriptor::makeSystem(FileURL::fromPath(path).value(), SemanticVersion{2, 45, 1}, true);
}

GitInstallationIssue notFound() {
    return GitInstallationIssue(GitInstallationIssue::Kind::systemNotFound, {"/usr/bin/git"}, std::nullopt);
}

struct StoreFixture {
    WorkerPool pool;
    MainQueue main;
    ScriptedProbes probes;
    std::shared_ptr<GitSetupStore> store;
    int changes = 0;

    explicit StoreFixture(std::optional<GitInstallationIssue> issue = std::nullopt) {
        store = GitSetupStore::make(std::move(issue), probes.probe(), main.dispatch(), pool);
        store->setChangeObserver([this] { ++changes; });
    }
    ~StoreFixture() {
        // Every probe still waiting ends, so that the pool can drain.
        for (std::size_t index = answered; index < probes.callCount(); ++index) {
            probes.answer(index, [] { return systemGit("/usr/bin/git"); });
        }
        pool.shutDown();
    }
    std::size_t answered = 0;

    void answer(std::size_t index, std::function<GitBackendDescriptor()> result) {
        probes.answer(index, std::move(result));
        answered = std::max(answered, index + 1);
    }
};

struct CheckResult {
    std::optional<bool> ready;
};

std::function<void(bool)> recordInto(CheckResult& result) {
    return [&result](bool ready) { result.ready = ready; };
}

TEST(GitSetupStoreTests, NewestCheckWinsOverASlowerCancelledOne) {
    StoreFixture fixture(notFound());
    CheckResult first;
    CheckResult second;
    fixture.store->check({}, recordInto(first));
    fixture.probes.waitForCalls(1);
    fixture.store->cancel();
    EXPECT_FALSE(fixture.store->isChecking());
    fixture.store->check({}, recordInto(second));
    fixture.probes.waitForCalls(2);

    // The newer check ends first; the older one, ending later with another Git, publishes nothing.
    fixture.answer(1, [] { return systemGit("/usr/bin/git"); });
    fixture.main.runUntil([&] { return second.ready.has_value(); });
    fixture.answer(0, [] { return systemGit("/usr/local/bin/git"); });
    fixture.main.runUntil([&] { return first.ready.has_value(); });

    EXPECT_EQ(second.ready, true);
    EXPECT_EQ(first.ready, false);
    EXPECT_EQ(fixture.store->backend(), systemGit("/usr/bin/git"));
    EXPECT_FALSE(fixture.store->issue());
    EXPECT_FALSE(fixture.store->unexpectedError());
    EXPECT_TRUE(fixture.store->hasChecked());
    EXPECT_FALSE(fixture.store->isChecking());
}

TEST(GitSetupStoreTests, OlderCheckEndingFirstDoesNotTouchTheNewerOne) {
    StoreFixture fixture;
    CheckResult first;
    CheckResult second;
    fixture.store->check({}, recordInto(first));
    fixture.probes.waitForCalls(1);
    fixture.store->cancel();
    fixture.store->check({}, recordInto(second));
    fixture.probes.waitForCalls(2);

    fixture.answer(0, []() -> GitBackendDescriptor { throw notFound(); });
    fixture.main.runUntil([&] { return first.ready.has_value(); });
    EXPECT_EQ(first.ready, false);
    EXPECT_TRUE(fixture.store->isChecking());
    EXPECT_FALSE(fixture.store->issue());
    EXPECT_FALSE(fixture.store->hasChecked());

    fixture.answer(1, [] { return systemGit("/usr/bin/git"); });
    fixture.main.runUntil([&] { return second.ready.has_value(); });
    EXPECT_EQ(second.ready, true);
}

TEST(GitSetupStoreTests, CheckWhileCheckingIsRefusedWithoutProbing) {
    StoreFixture fixture;
    CheckResult first;
    CheckResult refused;
    fixture.store->check({}, recordInto(first));
    const int changesBefore = fixture.changes;
    fixture.store->check({}, recordInto(refused));
    EXPECT_EQ(refused.ready, false);
    EXPECT_EQ(fixture.changes, changesBefore);
    fixture.probes.waitForCalls(1);
    fixture.answer(0, [] { return systemGit("/usr/bin/git"); });
    fixture.main.runUntil([&] { return first.ready.has_value(); });
    EXPECT_EQ(fixture.probes.callCount(), 1u);
}

TEST(GitSetupStoreTests, FailuresPublishTheirExplanation) {
    StoreFixture fixture;
    const auto runCheck = [&](std::size_t index, std::function<GitBackendDescriptor()> result) {
        CheckResult outcome;
        fixture.store->check({}, recordInto(outcome));
        fixture.probes.waitForCalls(index + 1);
        fixture.answer(index, std::move(result));
        fixture.main.runUntil([&] { return outcome.ready.has_value(); });
        EXPECT_FALSE(fixture.store->isChecking());
        return *outcome.ready;
    };

    EXPECT_FALSE(runCheck(0, []() -> GitBackendDescriptor { throw notFound(); }));
    EXPECT_EQ(fixture.store->issue(), notFound());
    EXPECT_TRUE(fixture.store->hasChecked());

    // Another error keeps the issue and adds its (redacted) text.
    EXPECT_FALSE(runCheck(1, []() -> GitBackendDescriptor {
        throw std::runtime_error("fetch https://user:secret@example.com failed");
    }));
    EXPECT_EQ(fixture.store->issue(), notFound());
    ASSERT_TRUE(fixture.store->unexpectedError());
    EXPECT_EQ(fixture.store->unexpectedError()->find("secret"), std::string::npos);

    // A cancellation error from the probe publishes nothing but the end of the check.
    const int changesBefore = fixture.changes;
    EXPECT_FALSE(runCheck(2, []() -> GitBackendDescriptor { throw CancellationError(); }));
    EXPECT_FALSE(fixture.store->unexpectedError());
    EXPECT_EQ(fixture.store->issue(), notFound());
    // Checking on (with the error cleared), then checking off.
    EXPECT_EQ(fixture.changes, changesBefore + 3);

    EXPECT_TRUE(runCheck(3, [] { return systemGit("/usr/bin/git"); }));
    EXPECT_FALSE(fixture.store->issue());
    EXPECT_FALSE(fixture.store->unexpectedError());
}

TEST(GitSetupStoreTests, StoppedCallerPublishesNothing) {
    StoreFixture fixture;
    std::stop_source caller;
    CheckResult outcome;
    fixture.store->check(caller.get_token(), recordInto(outcome));
    fixture.probes.waitForCalls(1);
    caller.request_stop();
    fixture.answer(0, [] { return systemGit("/usr/bin/git"); });
    fixture.main.runUntil([&] { return outcome.ready.has_value(); });
    EXPECT_EQ(outcome.ready, false);
    EXPECT_FALSE(fixture.store->backend());
    EXPECT_FALSE(fixture.store->hasChecked());
    EXPECT_FALSE(fixture.store->isChecking());
}

} // namespace git_setup_store_tests
} // namespace vandrel
