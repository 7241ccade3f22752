#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/AnotherUser.hpp"
#include "TestSupport/RunGit.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "Vandrel/ApplicationIcon.hpp"
#include "Vandrel/ApplicationInstance.hpp"
#include "Vandrel/StartupFailureAlert.hpp"
#include "Vandrel/VandrelApp.hpp"
#include "Vandrel/WindowRestoration.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <thread>

namespace vandrel {
namespace vandrel_app_tests {

using testing::eventually;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

class AppFixture : public ::testing::Test {
protected:
    VandrelLaunch launch(const std::filesystem::path& dataFolder,
                         std::map<std::string, std::string> environment = {}) {
        std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder_.path() / "settings.json");
        return VandrelLaunch{
            .applicationIdentifier = "com.pradex.vandrel",
            .bundleURL = *FileURL::fromPath(folder_.path().string() + "/"),
            .environment = std::move(environment),
            .standardDefaults = [defaults] { return defaults; },
            .gitLocations =
                GitBackendLocations{
                    .bundledGitExecutable =
                        *FileURL::fromPath((folder_.path() / "libexec/vandrel/git").string()),
                    .systemCandidates = {*FileURL::fromPath("/usr/bin/git")},
                    .openDefaults = [defaults](const VandrelRuntimeDescriptor&) { return defaults; },
                },
            .dataFolder = dataFolder,
        };
    }

    // Starts the instance and waits until the window of `repository` has its first snapshot.
    static bool startsAndLoads(ApplicationInstance& instance, const std::filesystem::path& repository) {
        if (instance.start() != ApplicationInstance::Outcome::running) {
            return false;
        }
        WindowHost* window = instance.windows()->repositoryWindow(*FileURL::fromPath(repository.string()));
        if (window == nullptr) {
            return false;
        }
        return eventually([&] {
            const std::shared_ptr<RepositoryStore> store = window->sceneView()->store();
            return store && store->snapshot().generation != 0;
        });
    }

    // What the launch's reference listing asks Git for, and the whole read does not.
    static constexpr std::string_view referenceListing = "%(upstream)%00%00%(push)";

    TemporaryFolder folder_;
};

TEST_F(AppFixture, ProductionLaunchComposesEveryServiceOnItsDataFolder) {
    const std::filesystem::path data = folder_.path() / "data";
    std::filesystem::create_directories(data);
    VandrelLaunch production = launch(data);
    VandrelApp app(production, qtUpdaterEnvironment(production));

    EXPECT_FALSE(app.runtime().descriptor.isIsolated());
    EXPECT_FALSE(app.bootstrapError());
    EXPECT_FALSE(app.persistenceWarning());
    EXPECT_EQ(app.modelContainer().storeFile(), data / "Vandrel.store");
    EXPECT_TRUE(app.journalIsPersistent());
    ASSERT_NE(app.updater(), nullptr);
    EXPECT_TRUE(app.updater()->isEnabled());

    const VandrelDependencies& dependencies = app.dependencies();
    EXPECT_TRUE(dependencies.launchExternalTool);
    EXPECT_TRUE(dependencies.checkGitInstallation);
    EXPECT_TRUE(dependencies.allowsSystemGit);
    EXPECT_EQ(dependencies.availableBackendKinds, std::vector<GitBackendKind>{GitBackendKind::system});
    ASSERT_NE(dependencies.recoveryCatalog, nullptr);
    EXPECT_EQ(dependencies.recoveryCatalog->rootURL(), data / "Recovery");
    // The sessions write to the journal the activity window reads.
    EXPECT_EQ(dependencies.activityJournal.get(), static_cast<ActivityJournalReading*>(app.journal().get()));
    EXPECT_EQ(dependencies.checkGitInstallation(std::nullopt, {}).kind, GitBackendKind::system);
}

// A test program is a development build: the production application's identity does not make it
// eligible for telemetry.
TEST_F(AppFixture, ADevelopmentBuildIsNeverEligibleForTelemetry) {
    const std::filesystem::path data = folder_.path() / "data";
    std::filesystem::create_directories(data);
    VandrelLaunch production = launch(data);
    VandrelApp app(production, qtUpdaterEnvironment(production));
    EXPECT_EQ(app.telemetry().eligibility(), TelemetryEligibility::development);
    EXPECT_FALSE(app.telemetry().didConfigure());
}

// The updater's alert holds the whole application until it is answered, with its texts as given.
TEST_F(AppFixture, TheUpdatersAlertIsModalToTheApplication) {
    const DirectUpdater::Environment environment = qtUpdaterEnvironment(launch(folder_.path() / "data"));
    environment.showAlert(UpdateAlert{
        .message = std::string(DirectUpdater::unsavedWorkAlertMessage),
        .informativeText = std::string(DirectUpdater::unsavedWorkAlertInformativeText),
        .buttons = {std::string(DirectUpdater::unsavedWorkAlertButton)},
    });
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "vandrel.updateAlert" && widget->isVisible()) {
                alert = qobject_cast<QMessageBox*>(widget);
            }
        }
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), alert);
    EXPECT_EQ(alert->text().toStdString(), DirectUpdater::unsavedWorkAlertMessage);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text().toStdString(), DirectUpdater::unsavedWorkAlertButton);
    alert->buttons().front()->click();
}

TEST_F(AppFixture, ProductionLaunchWhoseStoreCannotOpenRunsInMemoryWithAWarning) {
    const std::filesystem::path data = folder_.path() / "data";
    // A folder where the store file should be: SQLite cannot open it.
    std::filesystem::create_directories(data / "Vandrel.store");
    VandrelLaunch production = launch(data);
    VandrelApp app(production, qtUpdaterEnvironment(production));

    EXPECT_TRUE(app.modelContainer().isStoredInMemoryOnly());
    ASSERT_TRUE(app.persistenceWarning());
    EXPECT_FALSE(app.persistenceWarning()->empty());
    EXPECT_FALSE(app.bootstrapError());
    // The journal does not depend on the store.
    EXPECT_TRUE(app.journalIsPersistent());
}

TEST_F(AppFixture, IsolatedLaunchWhoseSetUpFailedBlocksEveryMainWindowAndKeepsNothing) {
    VandrelLaunch automated =
        launch(folder_.path() / "data",
               {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_FIXTURE_MANIFEST", "/nowhere/m.json"}});
    automated.applicationIdentifier = std::string(VandrelRuntimeIsolation::qaBundleIdentifier);
    ApplicationInstance instance(automated, {});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    const VandrelApp& app = *instance.app();
    const auto& paths = std::get<VandrelRuntimeDescriptor::Isolated>(app.runtime().descriptor.value).paths;
    const std::filesystem::path sessionRoot = paths.sessionRoot.path();

    EXPECT_EQ(app.bootstrapError(), std::string(VandrelRuntimeIsolationError::invalidRuntimeMessage));
    EXPECT_FALSE(app.persistenceWarning());
    EXPECT_TRUE(app.modelContainer().isStoredInMemoryOnly());
    EXPECT_FALSE(app.journalIsPersistent());
    EXPECT_FALSE(app.updater()->isEnabled());
    EXPECT_FALSE(app.dependencies().launchExternalTool);
    EXPECT_TRUE(app.dependencies().checkGitInstallation);
    ASSERT_NE(app.dependencies().recoveryCatalog, nullptr);
    EXPECT_EQ(app.dependencies().recoveryCatalog->rootURL(),
              std::filesystem::path(standardizedPath(paths.recoveryRoot)));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "data" / "Vandrel.store"));

    WindowHost* library = instance.windows()->libraryWindow();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->findChild<QWidget*>("vandrel.sessionBlocked"), nullptr);
    EXPECT_EQ(library->sceneView(), nullptr);
    library->close();
    std::filesystem::remove_all(sessionRoot);
}

TEST_F(AppFixture, TheDependencyErrorsSayWhatIsMissing) {
    EXPECT_STREQ(VandrelDependencyError(VandrelDependencyError::Kind::repositoryProbeUnavailable).what(),
                 "Repository status preview is unavailable in this build.");
    EXPECT_STREQ(VandrelDependencyError(VandrelDependencyError::Kind::recoveryUnavailable).what(),
                 "Recovery is unavailable in this build.");
}

TEST_F(AppFixture, ADiscardMadeThroughTheComposedSessionIsRestoredFromItsJournalRecord) {
    const std::filesystem::path data = folder_.path() / "data";
    VandrelLaunch production = launch(data);
    VandrelApp app(production, qtUpdaterEnvironment(production));
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("notes.txt", "kept\n", "First");
    repository.writeFile("notes.txt", "kept\nedited\n");

    const VandrelDependencies& dependencies = app.dependencies();
    const std::shared_ptr<RepositorySession> session =
        dependencies.makeSession(*FileURL::fromPath(repository.path().string()), false, std::nullopt, {});
    (void)session->refreshAll();
    (void)session->execute(RepositoryCommand::discard({RepositoryPath::fromBytes("notes.txt")}));
    session->close();
    ASSERT_EQ(repository.readFile("notes.txt"), "kept\n");

    const auto records = [&] { return app.journal()->activityPage({}, std::nullopt, 100).records; };
    const std::vector<RepositoryActivityRecord> before = records();
    const auto discard = std::find_if(before.begin(), before.end(), [](const auto& record) {
        return record.recovery && record.recovery->kind == RecoveryArtifactKind::trackedDiscard;
    });
    ASSERT_NE(discard, before.end());
    const RepositoryActivityRecord discarded = *discard;

    const RepositoryRecoveryReceipt receipt = dependencies.recoverActivity(discarded, std::nullopt, {});

    EXPECT_EQ(repository.readFile("notes.txt"), "kept\nedited\n");
    EXPECT_EQ(receipt.activityID, discarded.id);
    // The restore is an activity of its own, tied to the record it restored.
    const RepositoryActivityRecord restore = records().front();
    EXPECT_NE(restore.id, discarded.id);
    EXPECT_EQ(restore.correlationID, discarded.id);
    EXPECT_EQ(restore.subject, ActivitySubject::make("Restore Discarded Changes", discarded.subject.title));
    EXPECT_EQ(restore.source, RepositoryActivitySource::user);
    EXPECT_EQ(restore.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(restore.diagnostics, receipt.summary);
    EXPECT_TRUE(restore.finishedAt);
    // The changes are back, so the same patch no longer applies: that attempt is recorded as failed.
    EXPECT_ANY_THROW((void)dependencies.recoverActivity(discarded, std::nullopt, {}));
    EXPECT_EQ(records().front().correlationID, discarded.id);
    EXPECT_EQ(records().front().outcome, RepositoryActivityOutcome::failed);
    EXPECT_TRUE(records().front().diagnostics);
}

TEST_F(AppFixture, AProductionSessionAsksForTheFolderBeforeGitWritesTheGlobalSettings) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("notes.txt", "kept\n", "First");
    // A Git that never writes the user's own global settings, whatever happens above it.
    const std::filesystem::path written = folder_.path() / "global-writes.log";
    const std::filesystem::path git = folder_.path() / "bin" / "git";
    std::filesystem::create_directories(git.parent_path());
    {
        std::ofstream script(git);
        script << "#!/bin/sh\nfor argument in \"$@\"; do\n  if [ \"$argument\" = --global ]; then echo "
                  "\"$*\" >> '"
               << written.string() << "'; exit 1; fi\ndone\nexec git \"$@\"\n";
    }
    std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    VandrelLaunch production = launch(folder_.path() / "data");
    production.gitLocations.systemCandidates = {*FileURL::fromPath(git.string())};
    std::vector<GitConfigurationFolderRequest> asked;
    production.chooseGitConfigurationFolder = [&](const GitConfigurationFolderRequest& request) {
        asked.push_back(request);
        return std::optional<FileURL>();
    };
    VandrelApp app(production, qtUpdaterEnvironment(production));

    const std::shared_ptr<RepositorySession> session = app.dependencies().makeSession(
        *FileURL::fromPath(repository.path().string()), false, GitBackendKind::system, {});
    std::string refusal;
    try {
        (void)session->execute(RepositoryCommand::of(RepositoryCommand::SetConfiguration{
            .key = "user.name", .value = "Someone", .scope = ConfigurationScope::global}));
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    session->close();
    EXPECT_EQ(refusal, "Global Git settings were not changed. Folder access was cancelled.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Allow Editing Global Git Settings");
    EXPECT_EQ(asked[0].confirmButton, "Allow Folder");
    EXPECT_TRUE(asked[0].message.starts_with("Git will edit " + asked[0].targetFile.path() + " and create"))
        << asked[0].message;
    EXPECT_FALSE(std::filesystem::exists(written));
}

TEST_F(AppFixture, TheFolderQuestionIsAFreeStandingFolderPanelThatAnswersTheWaitingWorker) {
    const std::filesystem::path home = std::filesystem::canonical(folder_.path());
    const GitConfigurationFolderRequest request{
        .targetFile = *FileURL::fromPath((home / ".gitconfig").string()),
        .folder = *FileURL::fromPath(home.string() + "/"),
        .title = "Allow Editing Global Git Settings",
        .message =
            GitConfigurationWriteGrants::panelMessage(*FileURL::fromPath((home / ".gitconfig").string())),
        .confirmButton = "Allow Folder",
    };
    // The panel runs its own loop until it is answered: what looks at it and answers it runs there.
    struct Seen {
        bool freeStanding = false;
        QString title, acceptLabel, directory, message;
        QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
        bool foldersOnly = false, readOnly = false, plainMessage = false;
    };
    const auto answeredBy = [&](bool confirm, Seen& seen) {
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                if (panel == nullptr || !panel->isVisible() ||
                    panel->objectName() != qtText(GitConfigurationFolderPanelName::panel)) {
                    continue;
                }
                watcher.stop();
                seen.freeStanding = panel->parentWidget() == nullptr;
                seen.title = panel->windowTitle();
                seen.acceptLabel = panel->labelText(QFileDialog::Accept);
                seen.directory = panel->directory().absolutePath();
                seen.fileMode = panel->fileMode();
                seen.foldersOnly = panel->testOption(QFileDialog::ShowDirsOnly);
                seen.readOnly = panel->testOption(QFileDialog::ReadOnly);
                if (auto* label =
                        panel->findChild<QLabel*>(qtText(GitConfigurationFolderPanelName::message))) {
                    seen.message = label->text();
                    seen.plainMessage = label->textFormat() == Qt::PlainText;
                }
                if (confirm) {
                    static_cast<QDialog*>(panel)->accept();
                } else {
                    panel->reject();
                }
                return;
            }
        });
        watcher.start();
        std::future<std::optional<FileURL>> answer =
            std::async(std::launch::async, [&] { return askForGitConfigurationFolder(request); });
        EXPECT_TRUE(eventually(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    };

    Seen seen;
    const std::optional<FileURL> chosen = answeredBy(true, seen);
    EXPECT_TRUE(seen.freeStanding);
    EXPECT_EQ(seen.title, QStringLiteral("Allow Editing Global Git Settings"));
    EXPECT_EQ(seen.acceptLabel, QStringLiteral("Allow Folder"));
    EXPECT_EQ(seen.fileMode, QFileDialog::Directory);
    EXPECT_TRUE(seen.foldersOnly);
    EXPECT_TRUE(seen.readOnly);
    EXPECT_EQ(seen.directory, QString::fromStdString(home.string()));
    EXPECT_TRUE(seen.plainMessage);
    EXPECT_EQ(seen.message.toStdString(), request.message);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(standardizedPath(*chosen), home.string());

    Seen cancelled;
    EXPECT_EQ(answeredBy(false, cancelled), std::nullopt);
    EXPECT_EQ(cancelled.title, QStringLiteral("Allow Editing Global Git Settings"));
}

TEST_F(AppFixture, AStartThatCannotGoOnShowsOnlyItsReasonAndEndsWithStatusOne) {
    VandrelLaunch broken = launch(folder_.path() / "data");
    broken.standardDefaults = []() -> std::shared_ptr<UserDefaults> {
        throw std::runtime_error("settings unreadable");
    };
    ApplicationInstance instance(broken, {});

    // The alert runs its own loop: read and dismiss it from inside that loop.
    QString shownText;
    QString shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* alert = qobject_cast<QMessageBox*>(widget);
            if (alert == nullptr || alert->objectName() != "vandrel.startupFailure" || !alert->isVisible()) {
                continue;
            }
            shownText = alert->text();
            shownTitle = alert->windowTitle();
            shownIcon = alert->icon();
            ASSERT_EQ(alert->buttons().size(), 1);
            alert->findChild<QPushButton*>("vandrel.startupFailure.quit")->click();
            poll.stop();
        }
    });
    poll.start(20);

    EXPECT_EQ(startOrReportFailure(instance), 1);
    EXPECT_EQ(shownText, QString::fromUtf8(VandrelApp::runtimeStorageFailureMessage.data()));
    EXPECT_EQ(shownTitle, QStringLiteral("Vandrel"));
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
    EXPECT_EQ(instance.app(), nullptr);
    EXPECT_EQ(instance.windows(), nullptr);
}

// A launch can look for its Git before anything else is made (the program does so while Qt starts); the
// sessions of its windows take what was found, so that Git's version is asked once for the launch. An
// isolated launch decides its runtime first and begins nothing ahead.
TEST_F(AppFixture, TheGitResolutionBegunAheadIsTheOneTheLaunchsWindowsTake) {
    const std::filesystem::path data = folder_.path() / "data";
    const scene_testing::RecordingGitScript recording(folder_.path());
    recording.write();
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");

    VandrelLaunch isolated =
        launch(folder_.path() / "isolated", {{std::string(VandrelRuntimeIsolation::testModeVariable), "1"}});
    isolated.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    isolated.beginGitResolutionAhead();
    EXPECT_EQ(isolated.earlyGitResolution, nullptr);

    VandrelLaunch ahead = launch(data);
    ahead.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    ahead.beginGitResolutionAhead();
    // Nothing but the launch description exists yet: Git is asked already.
    ASSERT_TRUE(eventually([&] { return recording.count("--version") == 1; }));
    std::optional<bool> loaded;
    {
        ApplicationInstance instance(std::move(ahead), {repository.path().string()});
        loaded = startsAndLoads(instance, repository.path());
    }
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(recording.count("--version"), 1u);
}

// The program prepares its start before Qt starts: the composition is made and the sessions of the
// folders named begin their first reads with no window yet; the start opens the windows, which take
// those sessions. A preparation that fails keeps its failure for the start to throw.
TEST_F(AppFixture, APreparedStartReadsTheFoldersNamedBeforeAnyWindowAndThrowsWhatFailedAtTheStart) {
    const scene_testing::RecordingGitScript recording(folder_.path());
    recording.write();
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    VandrelLaunch ahead = launch(folder_.path() / "data");
    ahead.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    ahead.beginGitResolutionAhead();
    std::optional<bool> loaded;
    {
        ApplicationInstance instance(std::move(ahead), {repository.path().string()});
        ASSERT_EQ(instance.prepare(), ApplicationInstance::Outcome::running);
        EXPECT_NE(instance.app(), nullptr);
        EXPECT_EQ(instance.windows(), nullptr);
        ASSERT_TRUE(eventually([&] {
            return recording.count(" status --porcelain=v2") == 1 && recording.count(referenceListing) == 1;
        }));
        loaded = startsAndLoads(instance, repository.path());
    }
    ASSERT_TRUE(*loaded);
    // The window took the session begun by the preparation: its first reads ran once.
    EXPECT_EQ(recording.count(" status --porcelain=v2"), 1u);
    EXPECT_EQ(recording.count(referenceListing), 1u);

    const std::filesystem::path data = folder_.path() / "held";
    const SingleInstanceLock held(data);
    ApplicationInstance second(launch(data), {"/tmp"});
    EXPECT_EQ(second.prepare(), ApplicationInstance::Outcome::running);
    EXPECT_EQ(second.app(), nullptr);
    EXPECT_THROW((void)second.start(), AnotherInstanceRunningError);
}

// A start first claims its data folder, with nothing else made; its preparation then runs on another
// thread, as it does while Qt starts, and the start takes what that thread made.
TEST_F(AppFixture, AClaimHoldsTheDataFolderAloneAndThePreparationMayFollowOnAnotherThread) {
    const scene_testing::RecordingGitScript recording(folder_.path());
    recording.write();
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    const std::filesystem::path data = folder_.path() / "data";
    VandrelLaunch ahead = launch(data);
    ahead.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    std::optional<bool> loaded;
    {
        ApplicationInstance instance(std::move(ahead), {repository.path().string()});
        ASSERT_EQ(instance.claim(), ApplicationInstance::Outcome::running);
        EXPECT_THROW(SingleInstanceLock{data}, AnotherInstanceRunningError);
        EXPECT_EQ(instance.app(), nullptr);
        EXPECT_EQ(recording.count("--version"), 0u);
        std::thread([&instance] {
            EXPECT_EQ(instance.prepare(), ApplicationInstance::Outcome::running);
        }).join();
        EXPECT_NE(instance.app(), nullptr);
        ASSERT_TRUE(eventually([&] { return recording.count(" status --porcelain=v2") == 1; }));
        loaded = startsAndLoads(instance, repository.path());
    }
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(recording.count(" status --porcelain=v2"), 1u);
}

// A launch draws its Working Copy list from the status while Git still reads the references, the
// history and the submodules (held here until the test has seen the list drawn); the sidebar shows them
// as loading, and they follow, the references' tracking counts last.
TEST_F(AppFixture, ALaunchDrawsTheWorkingCopyListFromTheStatusAndTheReferencesFollow) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("tracked.txt", "one\n", "first");
    repository.commitFile("tracked.txt", "two\n", "second");
    repository.createBranch("topic", "HEAD~1");
    repository.git({"branch", "--quiet", "--set-upstream-to=main", "topic"});
    repository.writeFile("tracked.txt", "three\n");
    const scene_testing::RecordingGitScript recording(folder_.path());
    const std::filesystem::path listSeen = folder_.path() / "list-seen";
    recording.write("case \"$*\" in *for-each-ref*|*' log '*|*submodule*) n=0; while [ ! -e '" +
                    listSeen.string() +
                    "' ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n + 1)); done ;; esac\n");
    VandrelLaunch gated = launch(folder_.path() / "data");
    gated.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    ApplicationInstance instance(std::move(gated), {repository.path().string()});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    WindowHost* window = instance.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string()));
    ASSERT_NE(window, nullptr);
    VandrelSceneView* scene = window->sceneView();
    const auto listShown = [&] {
        const auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("vandrel.workingCopy.files"));
        return list != nullptr && list->isVisible() && list->model() != nullptr &&
               list->model()->rowCount() > 0 && !scene->holdsPaintingForFirstSnapshot();
    };
    const bool shownFirst = eventually(listShown);
    // Whatever the outcome, the held reads go on, so that the window can close.
    std::ofstream(listSeen).close();
    ASSERT_TRUE(shownFirst);
    const RepositorySnapshot shown = scene->store()->snapshot();
    EXPECT_TRUE(shown.awaitsFirstReads);
    EXPECT_TRUE(shown.references.empty());
    EXPECT_EQ(shown.status.changes.size(), 1u);

    ASSERT_TRUE(eventually([&] {
        const RepositorySnapshot& held = scene->store()->snapshot();
        return !held.awaitsFirstReads && !held.referencesAwaitDetails && !held.history.empty();
    }));
    const RepositorySnapshot whole = scene->store()->snapshot();
    const auto topic =
        std::ranges::find(whole.references, std::string("refs/heads/topic"), &GitReference::fullName);
    ASSERT_NE(topic, whole.references.end());
    EXPECT_EQ(topic->sync.behindCount, 1);
    EXPECT_EQ(whole.history.size(), 2u);
    // The launch listed the references, and read them whole once the first state was there.
    EXPECT_EQ(recording.count(referenceListing), 1u);
    EXPECT_EQ(recording.count("%(upstream:track)"), 1u);
}

TEST_F(AppFixture, StartShowsTheStartWindowOrARepositoryWindowPerPath) {
    const std::filesystem::path data = folder_.path() / "data";
    {
        ApplicationInstance instance(launch(data), {});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        WindowHost* library = instance.windows()->libraryWindow();
        ASSERT_NE(library, nullptr);
        EXPECT_TRUE(library->isVisible());
        EXPECT_EQ(library->objectName(), "vandrel.libraryWindow");
        ASSERT_TRUE(
            eventually([&] { return library->findChild<QWidget*>("vandrel.library.window") != nullptr; }));
    }
    TemporaryRepository repository = TemporaryRepository::create();
    // The session's references wait until the window's store is built: on a loaded machine the first
    // snapshot could otherwise come before it, and then there is rightly nothing left to hold for.
    const scene_testing::RecordingGitScript recording(folder_.path());
    const std::filesystem::path storeBuilt = folder_.path() / "store-built";
    recording.write("case \"$*\" in *for-each-ref*|*' status --porcelain'*) n=0; while [ ! -e '" +
                    storeBuilt.string() +
                    "' ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n + 1)); done ;; esac\n");
    VandrelLaunch gated = launch(data);
    gated.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    // Outlives the instance, whose windows still tell of their stores as they close.
    std::optional<bool> heldAtInstall;
    ApplicationInstance instance(std::move(gated), {repository.path().string()});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    EXPECT_EQ(instance.windows()->libraryWindow(), nullptr);
    WindowHost* window = instance.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string()));
    ASSERT_NE(window, nullptr);
    // The window's session was begun with the launch, ahead of the window: the window holds its
    // drawing for that session's first snapshot once its store is built (as the window showed, when
    // the session was made by then).
    VandrelSceneView* scene = window->sceneView();
    const auto look = [&] {
        if (!heldAtInstall && scene->store()) {
            heldAtInstall = scene->holdsPaintingForFirstSnapshot();
            std::ofstream(storeBuilt).close();
        }
    };
    // The receiver of the look: it dies before the instance, whose windows still tell of their stores
    // as they close, and takes along any call already queued for it.
    QObject watch;
    QObject::connect(scene, &VandrelSceneView::storeChanged, &watch, look);
    look();
    ASSERT_TRUE(
        eventually([&] { return window->findChild<QWidget*>("vandrel.repositoryWorkspace") != nullptr; }));
    ASSERT_TRUE(heldAtInstall.has_value());
    EXPECT_TRUE(*heldAtInstall);
}

// The refusal of the folders named: one alert, the library's sentence and the folders as named.
QMessageBox* refusedFoldersAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<QMessageBox*>(widget);
        if (alert != nullptr && alert->objectName() == "vandrel.refusedFolders" && alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}

std::vector<std::string> libraryPaths(ApplicationInstance& instance) {
    RepositoryCatalog catalog(instance.app()->modelContainer().mainContext());
    std::vector<std::string> paths;
    for (const RepositoryCatalog::RecordHandle& record : catalog.recentRepositories()) {
        paths.push_back(record->path);
    }
    return paths;
}

// A development build launched for a UI run takes its fixture manifest: the repository the manifest
// names opens, and a folder outside it, named at the launch, opens a window that says it is blocked
// instead of nothing at all.
TEST_F(AppFixture, AnIsolatedDevelopmentLaunchAdmitsItsFixturesAndShowsAFolderOutsideThemBlocked) {
    TemporaryFolder fixtures("vandrel-qa-fixture.", "/tmp");
    TemporaryFolder sandboxFolder("vandrel-fixture-sandbox");
    testing::GitSandbox sandbox{.rootFolder = sandboxFolder.path()};
    testing::prepareGitSandbox(sandbox);
    for (const char* name : {"admitted", "outside"}) {
        testing::git(sandbox, fixtures.path(), {"init", "--quiet", name});
        std::filesystem::permissions(fixtures.path() / name, std::filesystem::perms(0755));
        std::filesystem::permissions(fixtures.path() / name / ".git", std::filesystem::perms(0755));
    }
    const std::filesystem::path admitted = fixtures.path() / "admitted";
    const std::filesystem::path outside = fixtures.path() / "outside";
    const std::filesystem::path manifest = fixtures.path() / "manifest.json";
    std::ofstream(manifest, std::ios::binary | std::ios::trunc)
        << encodeJSONText(VandrelQAFixtureManifest::make(UUID::random(), {admitted.string()}));
    std::filesystem::permissions(manifest, std::filesystem::perms(0600));

    ApplicationInstance instance(
        launch(folder_.path() / "data",
               {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_FIXTURE_MANIFEST", manifest.string()}}),
        {admitted.string(), outside.string()});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    const VandrelApp& app = *instance.app();
    const auto& paths = std::get<VandrelRuntimeDescriptor::Isolated>(app.runtime().descriptor.value).paths;
    const std::filesystem::path sessionRoot = paths.sessionRoot.path();
    EXPECT_FALSE(app.bootstrapError());
    EXPECT_NO_THROW(app.runtime().descriptor.admission().admit(*FileURL::fromPath(admitted.string())));

    const auto windowOf = [&](const std::filesystem::path& folder) {
        return instance.windows()->repositoryWindow(*FileURL::fromPath(folder.string()));
    };
    ASSERT_TRUE(eventually([&] { return windowOf(admitted) != nullptr && windowOf(outside) != nullptr; }));
    EXPECT_EQ(windowOf(admitted)->findChild<QWidget*>("vandrel.repositoryBlocked"), nullptr);
    ASSERT_NE(windowOf(outside)->sceneView(), nullptr);
    EXPECT_EQ(windowOf(outside)->sceneView()->content(), VandrelSceneView::Content::repositoryBlocked);
    // A folder refused is not recorded as opened.
    EXPECT_EQ(libraryPaths(instance), std::vector<std::string>{admitted.string()});
    for (WindowHost* window : instance.windows()->windows()) {
        window->close();
    }
    std::filesystem::remove_all(sessionRoot);
}

// Git, asked from each folder named, says which repository opens: a folder inside a working tree opens
// its top, and a folder in which Git finds no repository (outside any, or inside one above Git's ceiling)
// is refused with the library's sentence, as is one that is not there; the library keeps no record of
// a refused folder, and with nothing else to open the library window carries the refusal.
TEST_F(AppFixture, AFolderNamedOpensTheRepositoryGitFindsAroundItAndOneOutsideAnyAddsNothing) {
    namespace fs = std::filesystem;
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("src/deep/a.txt", "a\n", "first");
    TemporaryRepository above = TemporaryRepository::create();
    above.commitFile("src/b.txt", "b\n", "first");
    const fs::path plain = folder_.path() / "plain" / "sub";
    fs::create_directories(plain);
    const fs::path missing = folder_.path() / "missing";
    // Git never looks above the test's folder, nor into the second repository from below it.
    const scene_testing::RecordingGitScript recording(folder_.path());
    recording.write("GIT_CEILING_DIRECTORIES='" + folder_.path().string() + ":" + above.path().string() +
                    "'\nexport GIT_CEILING_DIRECTORIES\n");
    const auto launchAt = [&](const fs::path& data) {
        VandrelLaunch ceiled = launch(data);
        ceiled.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
        return ceiled;
    };
    const std::vector<std::string> refused{plain.string(), (above.path() / "src").string(), missing.string()};
    // The Git is chosen already: the library window opens without the first start's choice over it.
    UserDefaults::atFile(folder_.path() / "settings.json")->setBoolean(gitBackendChoiceReviewedKey, true);
    {
        ApplicationInstance instance(launchAt(folder_.path() / "data"),
                                     {(repository.path() / "src" / "deep").string(), plain.string(),
                                      (above.path() / "src").string(), missing.string()});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        EXPECT_NE(instance.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string())),
                  nullptr);
        EXPECT_EQ(instance.windows()->windows().size(), 1u);
        EXPECT_EQ(instance.windows()->libraryWindow(), nullptr);
        EXPECT_EQ(libraryPaths(instance), std::vector<std::string>{repository.path().string()});
        EXPECT_GE(recording.count("rev-parse --show-toplevel"), 3u);
        QMessageBox* alert = refusedFoldersAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text().toStdString(), RepositoryLibraryStoreText::chooseRepositoryRoot);
        EXPECT_EQ(alert->informativeText().toStdString(), refused[0] + "\n" + refused[1] + "\n" + refused[2]);
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        alert->close();
    }
    ApplicationInstance instance(launchAt(folder_.path() / "alone"), {plain.string()});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    WindowHost* library = instance.windows()->libraryWindow();
    ASSERT_NE(library, nullptr);
    QMessageBox* alert = refusedFoldersAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), library);
    EXPECT_EQ(alert->informativeText().toStdString(), plain.string());
    alert->close();
    // Folders a later start hands over are asked about on a worker, and refused the same way.
    instance.openWindows({missing.string(), (repository.path() / "src").string()});
    ASSERT_TRUE(eventually([&] { return refusedFoldersAlert() != nullptr; }));
    EXPECT_EQ(refusedFoldersAlert()->informativeText().toStdString(), missing.string());
    refusedFoldersAlert()->close();
    EXPECT_NE(instance.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string())), nullptr);
    EXPECT_EQ(libraryPaths(instance), std::vector<std::string>{repository.path().string()});
}

// A folder Git gives no answer for opens only where Open Repository… would open it, at a repository's
// root: one inside a bare repository, inside a Git directory, inside another user's repository or
// inside a repository whose path holds a newline or a byte that is not UTF-8 is refused as Open
// Repository… refuses it, at the start and when a later start hands it over, and joins no library.
TEST_F(AppFixture, AFolderInsideARepositoryGitGivesNoAnswerForIsRefusedAsOpenRepositoryRefusesIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::canonical(folder_.path());
    const testing::GitSandbox sandbox{.rootFolder = root / "sandbox"};
    testing::prepareGitSandbox(sandbox);
    const auto initialized = [&](const fs::path& repository, bool bare) {
        fs::create_directories(repository);
        std::vector<std::string> arguments{"init", "--quiet"};
        if (bare) {
            arguments.emplace_back("--bare");
        }
        (void)testing::git(sandbox, repository, arguments);
        if (!bare) {
            fs::create_directories(repository / "src");
        }
        return repository;
    };
    std::vector<std::string> refused{
        (initialized(root / "bare.git", true) / "refs").string(),
        (initialized(root / "repository", false) / ".git" / "refs").string(),
        (initialized(root / "new\nline" / "repository", false) / "src").string(),
        (initialized(root / "byte\xff" / "repository", false) / "src").string(),
    };
    if (!testing::whyAnotherUsersFilesAreUnavailable()) {
        const fs::path theirs = initialized(root / "theirs", false);
        testing::giveToAnotherUser(theirs);
        testing::giveToAnotherUser(theirs / ".git");
        refused.push_back((theirs / "src").string());
    }
    std::string listed;
    for (const std::string& folder : refused) {
        listed += (listed.empty() ? "" : "\n") + folder;
    }
    // Git never looks above the test's folder.
    const scene_testing::RecordingGitScript recording(folder_.path());
    recording.write("GIT_CEILING_DIRECTORIES='" + root.string() + "'\nexport GIT_CEILING_DIRECTORIES\n");
    VandrelLaunch ceiled = launch(folder_.path() / "data");
    ceiled.gitLocations.systemCandidates = {*FileURL::fromPath(recording.git().string())};
    UserDefaults::atFile(folder_.path() / "settings.json")->setBoolean(gitBackendChoiceReviewedKey, true);

    ApplicationInstance instance(std::move(ceiled), refused);
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    ASSERT_NE(instance.windows()->libraryWindow(), nullptr);
    EXPECT_EQ(instance.windows()->windows().size(), 1u);
    QMessageBox* alert = refusedFoldersAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), RepositoryLibraryStoreText::chooseRepositoryRoot);
    // As shown, the byte that is not UTF-8 is a replacement character.
    EXPECT_EQ(alert->informativeText(), QString::fromStdString(listed));
    alert->close();

    instance.openWindows(refused);
    ASSERT_TRUE(eventually([&] { return refusedFoldersAlert() != nullptr; }));
    EXPECT_EQ(refusedFoldersAlert()->informativeText(), QString::fromStdString(listed));
    refusedFoldersAlert()->close();
    EXPECT_EQ(instance.windows()->windows().size(), 1u);
    EXPECT_TRUE(libraryPaths(instance).empty());
}

// Ends the instance's run as Quit does, with every window gone before the instance is.
void quitAndWait(ApplicationInstance& instance) {
    instance.windows()->setApplicationEnd([] {});
    instance.windows()->quit();
    ASSERT_TRUE(eventually([&] {
        return instance.windows()->windows().empty() && instance.windows()->activityWindow() == nullptr;
    }));
}

// A production start without folders reopens the windows the last run had open when it quit: the
// library's, each repository's that was still open and the Activity & Recovery window, without
// counting them as openings in the library; a start with folders opens those alone.
TEST_F(AppFixture, AProductionStartWithoutFoldersReopensTheWindowsOpenWhenTheLastRunQuit) {
    const std::filesystem::path data = folder_.path() / "data";
    UserDefaults::atFile(folder_.path() / "settings.json")->setBoolean(gitBackendChoiceReviewedKey, true);
    TemporaryRepository kept = TemporaryRepository::create();
    TemporaryRepository closed = TemporaryRepository::create();
    const FileURL keptURL = *FileURL::fromPath(kept.path().string());
    const FileURL closedURL = *FileURL::fromPath(closed.path().string());
    {
        ApplicationInstance instance(launch(data), {kept.path().string(), closed.path().string()});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        instance.windows()->openLibraryWindow();
        instance.windows()->openActivityWindow();
        instance.windows()->repositoryWindow(closedURL)->close();
        ASSERT_TRUE(eventually([&] { return instance.windows()->repositoryWindow(closedURL) == nullptr; }));
        quitAndWait(instance);
    }
    {
        ApplicationInstance instance(launch(data), {});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        EXPECT_NE(instance.windows()->libraryWindow(), nullptr);
        EXPECT_NE(instance.windows()->repositoryWindow(keptURL), nullptr);
        EXPECT_EQ(instance.windows()->repositoryWindow(closedURL), nullptr);
        EXPECT_EQ(instance.windows()->windows().size(), 2u);
        EXPECT_NE(instance.windows()->activityWindow(), nullptr);
        EXPECT_EQ(refusedFoldersAlert(), nullptr);
        quitAndWait(instance);
    }
    ApplicationInstance instance(launch(data), {closed.path().string()});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    EXPECT_NE(instance.windows()->repositoryWindow(closedURL), nullptr);
    EXPECT_EQ(instance.windows()->windows().size(), 1u);
    EXPECT_EQ(instance.windows()->activityWindow(), nullptr);
}

// Closing the last window ends the run with that window kept; when its folder is gone by the next
// start, the folder is refused as one named on the command line is, over the library window, and the
// library keeps its record. An isolated start never reopens anything and keeps nothing.
TEST_F(AppFixture, AKeptFolderThatIsGoneIsRefusedOverTheLibraryAndAnIsolatedStartReopensNothing) {
    const std::filesystem::path data = folder_.path() / "data";
    UserDefaults::atFile(folder_.path() / "settings.json")->setBoolean(gitBackendChoiceReviewedKey, true);
    std::optional<TemporaryRepository> gone = TemporaryRepository::create();
    const std::string gonePath = gone->path().string();
    const FileURL goneURL = *FileURL::fromPath(gonePath);
    {
        ApplicationInstance instance(launch(data), {gonePath});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        instance.windows()->repositoryWindow(goneURL)->close();
        ASSERT_TRUE(eventually([&] { return instance.windows()->windows().empty(); }));
    }
    const std::filesystem::path keptFile = data / KeptWindows::fileName;
    std::ifstream keptStream(keptFile, std::ios::binary);
    const std::string keptText{std::istreambuf_iterator<char>(keptStream), std::istreambuf_iterator<char>()};
    gone.reset();
    ASSERT_FALSE(std::filesystem::exists(gonePath));

    {
        ApplicationInstance isolated(launch(data, {{"VANDREL_UI_TEST_MODE", "1"}}), {});
        ASSERT_EQ(isolated.start(), ApplicationInstance::Outcome::running);
        const std::filesystem::path sessionRoot =
            std::get<VandrelRuntimeDescriptor::Isolated>(isolated.app()->runtime().descriptor.value)
                .paths.sessionRoot.path();
        EXPECT_NE(isolated.windows()->libraryWindow(), nullptr);
        EXPECT_EQ(isolated.windows()->windows().size(), 1u);
        EXPECT_EQ(refusedFoldersAlert(), nullptr);
        isolated.windows()->openActivityWindow();
        quitAndWait(isolated);
        std::filesystem::remove_all(sessionRoot);
    }
    std::ifstream unchangedStream(keptFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unchangedStream), std::istreambuf_iterator<char>()),
              keptText);

    ApplicationInstance instance(launch(data), {});
    ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
    WindowHost* library = instance.windows()->libraryWindow();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(instance.windows()->windows().size(), 1u);
    QMessageBox* alert = refusedFoldersAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), library);
    EXPECT_EQ(alert->text().toStdString(), RepositoryLibraryStoreText::chooseRepositoryRoot);
    EXPECT_EQ(alert->informativeText().toStdString(), gonePath);
    alert->close();
    EXPECT_EQ(libraryPaths(instance), std::vector<std::string>{gonePath});
}

TEST_F(AppFixture, TheWindowIconIsMadeOfTheReadableFilesOnceTheFirstWindowIsDrawn) {
    const QIcon original = QApplication::windowIcon();
    QStringList files;
    for (const int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString file =
            QString::fromStdString((folder_.path() / (std::to_string(size) + ".png")).string());
        ASSERT_TRUE(image.save(file, "PNG"));
        files.push_back(file);
    }
    files.push_back(QString::fromStdString((folder_.path() / "missing.png").string()));
    QApplication::setWindowIcon(QIcon());

    setApplicationIconInBackground(files);
    // Nothing is decoded before a window is drawn.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    QWidget window;
    window.resize(80, 60);
    window.show();
    ASSERT_TRUE(eventually([] { return !QApplication::windowIcon().isNull(); }));
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    EXPECT_EQ(sizes.size(), 2);
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    QApplication::setWindowIcon(original);
}

TEST_F(AppFixture, SecondStartHandsItsPathsToTheFirstAndEnds) {
    const std::filesystem::path data = folder_.path() / "data";
    ApplicationInstance first(launch(data), {});
    ASSERT_EQ(first.start(), ApplicationInstance::Outcome::running);

    TemporaryRepository repository = TemporaryRepository::create();
    ApplicationInstance second(launch(data), {repository.path().string()});
    // The second start waits for the first to take the paths, which needs this thread's event loop.
    std::future<ApplicationInstance::Outcome> outcome =
        std::async(std::launch::async, [&second] { return second.start(); });
    ASSERT_TRUE(
        eventually([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(outcome.get(), ApplicationInstance::Outcome::handedOver);
    EXPECT_EQ(second.app(), nullptr);
    ASSERT_TRUE(eventually([&] {
        return first.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string())) != nullptr;
    }));
}

TEST_F(AppFixture, SecondStartWithNoAnsweringInstanceReportsTheRunningCopy) {
    const std::filesystem::path data = folder_.path() / "data";
    // Another process's lock without a listening instance: nothing takes the paths.
    SingleInstanceLock held(data);
    ApplicationInstance second(launch(data), {"/tmp"});
    EXPECT_THROW(second.start(), AnotherInstanceRunningError);
}

TEST_F(AppFixture, SecondProgramStartOnTheSameDataExitsAfterHandingOver) {
    // The program finds its data folder through the XDG variables.
    const std::filesystem::path dataHome = folder_.path() / "xdg-data";
    ApplicationInstance first(launch(dataHome / "vandrel"), {});
    ASSERT_EQ(first.start(), ApplicationInstance::Outcome::running);
    TemporaryRepository repository = TemporaryRepository::create();

    const std::vector<std::string> environment{
        "HOME=" + folder_.path().string(),
        "XDG_DATA_HOME=" + dataHome.string(),
        "XDG_CONFIG_HOME=" + (folder_.path() / "xdg-config").string(),
        "QT_QPA_PLATFORM=offscreen",
        "ASAN_OPTIONS=detect_leaks=0",
        "PATH=/usr/bin:/bin",
    };
    std::future<testing::ProcessResult> program = std::async(std::launch::async, [&] {
        return testing::runProcess({VANDREL_PROGRAM, repository.path().string()}, folder_.path(),
                                   environment);
    });
    ASSERT_TRUE(eventually(
        [&] { return program.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    const testing::ProcessResult result = program.get();
    EXPECT_TRUE(result.succeeded()) << result.describeStatus() << result.standardError;
    ASSERT_TRUE(eventually([&] {
        return first.windows()->repositoryWindow(*FileURL::fromPath(repository.path().string())) != nullptr;
    }));
}

// Pictures of a first start (an empty data folder, no Git chosen yet) for people to look at: the
// library window with the Git choice over it, in its smallest and its default size. Runs only when
// VANDREL_FIRST_START_SHOTS names the folder to write them to.
TEST_F(AppFixture, FirstStartScreenshots) {
    const char* target = std::getenv("VANDREL_FIRST_START_SHOTS");
    if (target == nullptr) {
        GTEST_SKIP() << "VANDREL_FIRST_START_SHOTS is not set";
    }
    const std::filesystem::path folder(target);
    std::filesystem::create_directories(folder);
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        const std::string theme = dark ? "dark" : "light";
        ApplicationInstance instance(launch(folder_.path() / ("data-" + theme)), {});
        ASSERT_EQ(instance.start(), ApplicationInstance::Outcome::running);
        WindowHost* library = instance.windows()->libraryWindow();
        ASSERT_TRUE(eventually([&] { return library->gitChoiceSheet() != nullptr; }));
        QDialog* sheet = library->gitChoiceSheet();
        auto* confirm = sheet->findChild<QPushButton*>("vandrel.gitChoice.continue");
        ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
        for (const QSize size :
             {library->minimumSizeHint(), QSize(WindowHost::defaultWidth, WindowHost::defaultHeight)}) {
            library->resize(size.expandedTo(library->minimumSize()));
            QTest::qWait(200);
            // No window manager draws the sheet into the window: lay it over the window's picture.
            QPixmap picture = library->grab();
            QPainter painter(&picture);
            const QPoint sheetAt((library->width() - sheet->width()) / 2,
                                 (library->height() - sheet->height()) / 2);
            painter.drawPixmap(sheetAt, sheet->grab());
            painter.end();
            const std::string name = "first-start-" + std::to_string(library->width()) + "-" + theme + ".png";
            ASSERT_TRUE(picture.save(QString::fromStdString((folder / name).string())));
        }
        library->close();
    }
    QApplication::setPalette(original);
}

} // namespace vandrel_app_tests
} // namespace vandrel
