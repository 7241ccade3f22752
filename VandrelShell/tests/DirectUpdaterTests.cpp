#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelShell/DirectUpdater.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vandrel {
namespace direct_updater_tests {

using testing::fileURL;
using testing::MainQueue;
using testing::TemporaryFolder;

constexpr std::string_view repositoryKey = "repository:/tmp/vandrel-updater-test";

class RecordingWorkGate : public RepositoryWorkGate {
public:
    bool unsavedDrafts = false;
    std::optional<UpdateTerminationGuard> guard;

    bool hasUnsavedDrafts() override { return unsavedDrafts; }
    void registerUpdateTerminationGuard(UpdateTerminationGuard newGuard) override {
        guard = std::move(newGuard);
    }
    void removeUpdateTerminationGuard(const UUID& owner) override {
        if (guard && guard->owner == owner) {
            guard.reset();
        }
    }
};

// Timers that fire only when the test says so.
class ManualTimers {
public:
    auto scheduler() {
        return [this](std::chrono::nanoseconds delay, std::function<void()> work) {
            pending.push_back({delay, std::move(work)});
        };
    }
    void fireAll() {
        auto due = std::move(pending);
        pending.clear();
        for (auto& timer : due) {
            timer.second();
        }
    }
    std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> pending;
};

// A feed offering version 2.0.0 of an archive in a temporary folder, an updater over it, and what the
// installer and relauncher were asked to do.
class UpdaterFixture {
public:
    explicit UpdaterFixture(std::string_view archive = "new build",
                            std::optional<std::string> digest = std::nullopt) {
        const auto archivePath = folder_.path() / "Vandrel-2.0.0.tar";
        std::ofstream(archivePath, std::ios::binary) << archive;
        std::ofstream(folder_.path() / "feed.json", std::ios::binary)
            << R"({"version":"2.0.0","archiveURL":")" << fileURL(archivePath).text() << R"(","sha256":")"
            << digest.value_or(sha256Hex(archive)) << R"("})";
    }

    ~UpdaterFixture() {
        updater.reset();
        pool.shutDown();
    }

    void make(bool isEnabled = true, std::shared_ptr<const UpdateFeedAdmission> admission = nullptr,
              std::optional<std::string> identifier = "com.pradex.vandrel",
              std::map<std::string, std::string> environment = {}) {
        updater = DirectUpdater::make(
            isEnabled, std::move(admission), coordinator,
            DirectUpdater::Environment{
                .applicationIdentifier = std::move(identifier),
                .processEnvironment = std::move(environment),
                .workGate = gate,
                .dispatch = main.dispatch(),
                .scheduleAfter = timers.scheduler(),
                .showAlert = [this](const UpdateAlert& alert) { alerts.push_back(alert); },
                .pool = &pool,
                .makeChecker =
                    [this](UpdaterDelegate& delegate) {
                        return std::make_unique<UpdateChecker>(
                            UpdateChecker::Configuration{
                                .currentVersion = SemanticVersion{1, 0, 0},
                                .configuredFeedURL =
                                    namesFeed ? std::optional(fileURL(folder_.path() / "feed.json").text())
                                              : std::nullopt,
                                .transport = {},
                                .installer =
                                    [this](const std::string& archive, const UpdateItem&) {
                                        if (installerFails) {
                                            throw std::runtime_error("disk full");
                                        }
                                        installed.push_back(archive);
                                    },
                                .relauncher = [this] { ++relaunches; },
                            },
                            delegate);
                    },
            });
    }

    bool reservationEventually(bool reserved) {
        return coordinator.waitForOccupancy(
            [reserved](const RepositoryMutationCoordinator::Occupancy& occupancy) {
                return occupancy.updateRelaunchReserved == reserved;
            },
            std::chrono::seconds(20));
    }

    // Whether a repository lease is granted at once (it queues while the reservation is held).
    bool leaseIsGranted() {
        std::stop_source giveUp;
        std::promise<bool> answer;
        std::future<bool> granted = answer.get_future();
        std::thread asker([&] {
            try {
                auto lease = coordinator.acquire(std::string(repositoryKey),
                                                 RepositoryMutationCoordinator::LeaseKind::repository, {},
                                                 giveUp.get_token());
                answer.set_value(true);
            } catch (const std::exception&) {
                answer.set_value(false);
            }
        });
        while (granted.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (coordinator.occupancy().queuedRequests > 0) {
                giveUp.request_stop();
            }
        }
        asker.join();
        return granted.get();
    }

    WorkerPool pool;
    MainQueue main;
    ManualTimers timers;
    RepositoryMutationCoordinator coordinator;
    std::shared_ptr<RecordingWorkGate> gate = std::make_shared<RecordingWorkGate>();
    std::shared_ptr<DirectUpdater> updater;
    std::vector<UpdateAlert> alerts;
    std::vector<std::string> installed;
    int relaunches = 0;
    bool installerFails = false;
    // Whether the build names its update feed.
    bool namesFeed = true;

private:
    TemporaryFolder folder_{"vandrel-shell-update"};
};

TEST(DirectUpdaterTests, ArchiveWithAWrongDigestIsRefusedAndNothingStaysReserved) {
    UpdaterFixture fixture("tampered build", sha256Hex("new build"));
    fixture.make();
    ASSERT_TRUE(fixture.updater->canCheckForUpdates());

    fixture.updater->requestUpdateCheck();
    fixture.main.runPending();

    EXPECT_TRUE(fixture.installed.empty());
    EXPECT_EQ(fixture.relaunches, 0);
    EXPECT_FALSE(fixture.updater->isWaitingForRepositoryWork());
    EXPECT_TRUE(fixture.reservationEventually(false));
    EXPECT_TRUE(fixture.leaseIsGranted());
    EXPECT_TRUE(fixture.updater->canCheckForUpdates());
}

TEST(DirectUpdaterTests, VerifiedUpdateInstallsOnlyOnceTheLastLeaseHasEnded) {
    UpdaterFixture fixture;
    fixture.make();
    auto lease = fixture.coordinator.acquire(std::string(repositoryKey),
                                             RepositoryMutationCoordinator::LeaseKind::repository, {}, {});

    fixture.updater->requestUpdateCheck();
    EXPECT_TRUE(fixture.updater->isWaitingForRepositoryWork());
    ASSERT_TRUE(fixture.gate->guard);
    EXPECT_FALSE(fixture.gate->guard->isReady());
    fixture.main.runPending();
    EXPECT_TRUE(fixture.installed.empty());

    lease.release();
    fixture.main.runUntil([&] { return !fixture.installed.empty(); });
    EXPECT_EQ(fixture.installed, std::vector<std::string>{"new build"});
    EXPECT_EQ(fixture.relaunches, 1);
    EXPECT_FALSE(fixture.updater->isWaitingForRepositoryWork());
    // The finished cycle hands the reservation back.
    EXPECT_TRUE(fixture.reservationEventually(false));
    EXPECT_FALSE(fixture.gate->guard);
}

TEST(DirectUpdaterTests, FailedInstallationHandsTheReservationBack) {
    UpdaterFixture fixture;
    fixture.installerFails = true;
    fixture.make();

    fixture.updater->requestUpdateCheck();
    fixture.main.runUntil([&] { return !fixture.updater->isWaitingForRepositoryWork(); });

    EXPECT_EQ(fixture.relaunches, 0);
    EXPECT_TRUE(fixture.reservationEventually(false));
    EXPECT_TRUE(fixture.leaseIsGranted());
}

TEST(DirectUpdaterTests, ReservationOfACycleThatNeverReportsEndsAtItsTimeLimit) {
    UpdaterFixture fixture;
    fixture.make();
    // A framework that postpones its relaunch and then never reports an abort or the end of its cycle.
    bool continued = false;
    ASSERT_TRUE(fixture.updater->shouldPostponeRelaunch([&] { continued = true; }));
    fixture.main.runUntil([&] { return continued; });
    ASSERT_TRUE(fixture.reservationEventually(true));
    EXPECT_FALSE(fixture.leaseIsGranted());

    ASSERT_EQ(fixture.timers.pending.size(), 1u);
    EXPECT_EQ(fixture.timers.pending.front().first, DirectUpdater::defaultReservationTimeLimit);
    fixture.timers.fireAll();

    EXPECT_TRUE(fixture.reservationEventually(false));
    EXPECT_TRUE(fixture.leaseIsGranted());
    EXPECT_FALSE(fixture.gate->guard);
}

TEST(DirectUpdaterTests, UnsavedDraftsGiveTheRelaunchUpWhenTheReservationArrives) {
    UpdaterFixture fixture;
    fixture.make();
    auto lease = fixture.coordinator.acquire(std::string(repositoryKey),
                                             RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    fixture.updater->requestUpdateCheck();
    fixture.gate->unsavedDrafts = true;
    lease.release();
    fixture.main.runUntil([&] { return !fixture.alerts.empty(); });

    EXPECT_TRUE(fixture.installed.empty());
    EXPECT_EQ(fixture.relaunches, 0);
    EXPECT_EQ(fixture.alerts.front().message, "Finish your repository work before updating");
    EXPECT_EQ(fixture.alerts.front().buttons, std::vector<std::string>{"Continue Working"});
    EXPECT_TRUE(fixture.updater->shouldRelaunchApplication());
    EXPECT_TRUE(fixture.reservationEventually(false));
}

TEST(DirectUpdaterTests, UpdateIsRefusedWhileRepositoryWorkIsOpen) {
    UpdaterFixture fixture;
    fixture.make();
    fixture.gate->unsavedDrafts = true;
    const UpdateItem item{.version = "2.0.0", .archiveURL = "file:///tmp/a", .sha256 = std::string(64, '0')};
    try {
        fixture.updater->shouldProceedWithUpdate(item, UpdateCheckKind::userInitiated);
        FAIL() << "the update was allowed";
    } catch (const UpdateRefusedError& error) {
        EXPECT_EQ(UpdateRefusedError::domain, "com.pradex.vandrel.updates");
        EXPECT_EQ(UpdateRefusedError::code, 1);
        EXPECT_STREQ(error.what(), "Finish commit drafts, close repository reviews and save conflict drafts "
                                   "before installing a Vandrel update.");
    }
    fixture.updater->requestUpdateCheck();
    fixture.main.runPending();
    EXPECT_TRUE(fixture.installed.empty());
    EXPECT_FALSE(fixture.updater->isWaitingForRepositoryWork());
}

TEST(DirectUpdaterTests, SecondPostponementSupersedesTheFirst) {
    UpdaterFixture fixture;
    fixture.make();
    auto lease = fixture.coordinator.acquire(std::string(repositoryKey),
                                             RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    int firstContinued = 0;
    int secondContinued = 0;
    ASSERT_TRUE(fixture.updater->shouldPostponeRelaunch([&] { ++firstContinued; }));
    ASSERT_TRUE(fixture.updater->shouldPostponeRelaunch([&] { ++secondContinued; }));
    lease.release();
    fixture.main.runUntil([&] { return secondContinued > 0; });
    fixture.main.runPending();
    EXPECT_EQ(firstContinued, 0);
    EXPECT_EQ(secondContinued, 1);
    EXPECT_TRUE(fixture.reservationEventually(true));
    fixture.updater->didFinishUpdateCycle(UpdateCheckKind::userInitiated, nullptr);
    EXPECT_TRUE(fixture.reservationEventually(false));
}

TEST(DirectUpdaterTests, GuardCancellationLeavesANoticeAndRefusesTheRelaunch) {
    UpdaterFixture fixture;
    fixture.make();
    auto lease = fixture.coordinator.acquire(std::string(repositoryKey),
                                             RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    int continued = 0;
    ASSERT_TRUE(fixture.updater->shouldPostponeRelaunch([&] { ++continued; }));
    ASSERT_TRUE(fixture.gate->guard);
    fixture.gate->guard->cancelled();
    EXPECT_EQ(fixture.updater->installationNotice(), std::string(DirectUpdater::postponedNotice));
    EXPECT_FALSE(fixture.updater->shouldRelaunchApplication());
    EXPECT_FALSE(fixture.updater->isWaitingForRepositoryWork());
    lease.release();
    fixture.main.runPending();
    EXPECT_EQ(continued, 0);
    EXPECT_TRUE(fixture.leaseIsGranted());
}

class StaticAdmission : public UpdateFeedAdmission {
public:
    bool valid = true;
    std::string feedURLText() const override {
        return "http://127.0.0.1:8123/vandrel-qa-update/X/appcast.xml";
    }
    void revalidate() const override {
        if (!valid) {
            throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
        }
    }
    bool admitsUpdateItem(const std::optional<std::string>& fileURL) const override {
        return fileURL == "http://127.0.0.1:8123/vandrel-qa-update/X/VandrelQA-update.zip";
    }
};

TEST(DirectUpdaterTests, EnablingFollowsTheRuntimeAndItsAdmission) {
    const std::map<std::string, std::string> testMode{{"VANDREL_UI_TEST_MODE", "1"}};
    {
        UpdaterFixture fixture;
        fixture.make(true, nullptr, "com.pradex.vandrel", testMode);
        EXPECT_FALSE(fixture.updater->isEnabled());
        EXPECT_FALSE(fixture.updater->controller());
        fixture.updater->setAutomaticChecks(true);
        fixture.updater->requestUpdateCheck();
        EXPECT_FALSE(fixture.updater->automaticallyChecksForUpdates());
        EXPECT_FALSE(fixture.updater->canCheckForUpdates());
    }
    {
        auto stale = std::make_shared<StaticAdmission>();
        stale->valid = false;
        UpdaterFixture fixture;
        fixture.make(true, stale, "com.dorvale.VandrelQA");
        EXPECT_FALSE(fixture.updater->isEnabled());
    }
    {
        UpdaterFixture fixture;
        fixture.make(true, std::make_shared<StaticAdmission>(), "com.dorvale.VandrelQA");
        EXPECT_TRUE(fixture.updater->isEnabled());
        EXPECT_EQ(fixture.updater->feedURLString(), "http://127.0.0.1:8123/vandrel-qa-update/X/appcast.xml");
        EXPECT_FALSE(fixture.updater->shouldDownloadReleaseNotes());
        const UpdateItem admitted{.version = "2.0.0",
                                  .archiveURL =
                                      "http://127.0.0.1:8123/vandrel-qa-update/X/VandrelQA-update.zip",
                                  .sha256 = std::string(64, '0')};
        EXPECT_NO_THROW(fixture.updater->shouldProceedWithUpdate(admitted, UpdateCheckKind::userInitiated));
        UpdateItem withNotes = admitted;
        withNotes.releaseNotesURL = "http://127.0.0.1:8123/notes.html";
        UpdateItem elsewhere = admitted;
        elsewhere.archiveURL = "http://127.0.0.1:8123/vandrel-qa-update/X/Other.zip";
        UpdateItem delta = admitted;
        delta.deltaUpdates = std::vector<std::string>{"a"};
        for (const UpdateItem* refused : {&withNotes, &elsewhere, &delta}) {
            EXPECT_THROW(fixture.updater->shouldProceedWithUpdate(*refused, UpdateCheckKind::userInitiated),
                         VandrelRuntimeIsolationError);
        }
    }
    {
        // An admission handed to a normal run is dropped.
        UpdaterFixture fixture;
        fixture.make(true, std::make_shared<StaticAdmission>(), "com.pradex.vandrel");
        EXPECT_TRUE(fixture.updater->isEnabled());
        EXPECT_FALSE(fixture.updater->hasAdmission());
        EXPECT_FALSE(fixture.updater->feedURLString());
        EXPECT_TRUE(fixture.updater->shouldDownloadReleaseNotes());
    }
}

TEST(DirectUpdaterTests, BuildWithoutAFeedSaysUpdateChecksAreOff) {
    UpdaterFixture fixture;
    fixture.namesFeed = false;
    fixture.make();
    EXPECT_TRUE(fixture.updater->isEnabled());
    EXPECT_EQ(fixture.updater->configurationError(), std::string(DirectUpdater::noFeedMessage));
    EXPECT_FALSE(fixture.updater->canCheckForUpdates());
    fixture.updater->requestUpdateCheck();
    EXPECT_TRUE(fixture.installed.empty());
    EXPECT_TRUE(fixture.alerts.empty());

    UpdaterFixture withFeed;
    withFeed.make();
    EXPECT_FALSE(withFeed.updater->configurationError());
    EXPECT_TRUE(withFeed.updater->canCheckForUpdates());
}

} // namespace direct_updater_tests
} // namespace vandrel
