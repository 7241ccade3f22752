#include "Vandrel/ApplicationInstance.hpp"

#include "Vandrel/CommandLine.hpp"
#include "Vandrel/InstanceChannel.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace vandrel {

namespace {

// The folder a window opens for a folder named on the command line or handed over by another start.
std::string folderToOpen(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    return repositoryFolder(absolute.lexically_normal().string());
}

} // namespace

DirectUpdater::Environment qtUpdaterEnvironment(const VandrelLaunch& launch) {
    return DirectUpdater::Environment{
        .applicationIdentifier = launch.applicationIdentifier,
        .processEnvironment = launch.environment,
        .workGate = ConflictDraftApplicationDelegate::workGate(),
        .dispatch =
            [](std::function<void()> work) {
                QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
            },
        .scheduleAfter =
            [](std::chrono::nanoseconds delay, std::function<void()> work) {
                const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
                QTimer::singleShot(milliseconds, qApp, std::move(work));
            },
        .showAlert =
            [](const UpdateAlert& alert) {
                auto* box = new QMessageBox(QMessageBox::Information, QString(), QString());
                box->setObjectName("vandrel.updateAlert");
                box->setAttribute(Qt::WA_DeleteOnClose);
                // The texts come from the update feed.
                setPlainMessageTexts(*box, QString::fromStdString(alert.message),
                                     QString::fromStdString(alert.informativeText));
                for (const std::string& button : alert.buttons) {
                    box->addButton(literalTitle(button), QMessageBox::AcceptRole);
                }
                box->open();
            },
        .pool = &WorkerPool::shared(),
        .makeChecker =
            [](UpdaterDelegate& delegate) {
                // A distribution package cannot replace itself: offered updates end in an abort.
                return std::make_unique<UpdateChecker>(
                    UpdateChecker::Configuration{
                        .currentVersion = SemanticVersion{0, 1, 0},
                        .configuredFeedURL = std::nullopt,
                        .transport = {},
                        .installer = {},
                        .relauncher = {},
                    },
                    delegate);
            },
    };
}

ApplicationInstance::ApplicationInstance(VandrelLaunch launch, std::vector<std::string> repositoryPaths)
    : launch_(std::move(launch)) {
    for (const std::string& path : repositoryPaths) {
        repositoryPaths_.push_back(folderToOpen(path));
    }
    dataFolder_ = launch_.dataFolder.value_or(ApplicationFolders::dataFolder());
}

ApplicationInstance::~ApplicationInstance() {
    windows_.reset();
    channel_.reset();
    app_.reset();
    lock_.reset();
}

ApplicationInstance::Outcome ApplicationInstance::claim() noexcept {
    if (claimed_) {
        return *claimed_;
    }
    claimed_ = Outcome::running;
    try {
        if (VandrelRuntimeIsolation::isIsolated(launch_.identifier(), launch_.environment)) {
            return *claimed_;
        }
        try {
            lock_ = std::make_unique<SingleInstanceLock>(dataFolder_);
        } catch (const AnotherInstanceRunningError&) {
            if (InstanceChannel::send(dataFolder_, repositoryPaths_)) {
                claimed_ = Outcome::handedOver;
                return *claimed_;
            }
            throw;
        }
    } catch (...) {
        preparationFailure_ = std::current_exception();
    }
    return *claimed_;
}

ApplicationInstance::Outcome ApplicationInstance::prepare() noexcept {
    if (claim() == Outcome::handedOver || std::exchange(prepared_, true) || preparationFailure_) {
        return *claimed_;
    }
    try {
        app_ = std::make_unique<VandrelApp>(launch_, qtUpdaterEnvironment(launch_));
        if (!repositoryPaths_.empty() && !app_->bootstrapError() && app_->dependencies().beginGitResolution) {
            // The Git probes run while the windows are built; their sessions take the result.
            app_->dependencies().beginGitResolution();
        }
        if (!app_->bootstrapError()) {
            beginSessions();
        }
    } catch (...) {
        preparationFailure_ = std::current_exception();
        app_.reset();
        lock_.reset();
    }
    return *claimed_;
}

ApplicationInstance::Outcome ApplicationInstance::start() {
    if (prepare() == Outcome::handedOver) {
        return Outcome::handedOver;
    }
    if (preparationFailure_) {
        std::rethrow_exception(preparationFailure_);
    }
    // Samples go into the isolated session's own folder; a production run never measures.
    const VandrelRuntimeDescriptor& descriptor = app_->runtime().descriptor;
    const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&descriptor.value);
    const PerformanceProbe& probe = isolated != nullptr
                                        ? PerformanceProbe::startShared(isolated->paths.sessionRoot)
                                        : PerformanceProbe::shared();
    windows_ = std::make_unique<VandrelWindowManager>(VandrelSceneInputs{
        .dependencies = app_->dependencies(),
        .runtime = app_->runtime().descriptor,
        .defaults = app_->runtime().defaults,
        .persistenceWarning = app_->persistenceWarning(),
        .bootstrapError = app_->bootstrapError(),
        .modelContext = &app_->modelContainer().mainContext(),
        .updater = app_->updater(),
        .environment = launch_.environment,
        .performanceProbe = probe,
    });
    if (lock_) {
        channel_ = InstanceChannel::listen(dataFolder_,
                                           [this](std::vector<std::string> paths) { openWindows(paths); });
    }
    openWindows(repositoryPaths_);
    return Outcome::running;
}

// The windows' sessions are made, and their first refreshes begun, while the windows are built: each
// window takes its own when it opens its folder with the same Git.
void ApplicationInstance::beginSessions() {
    const VandrelDependencies& dependencies = app_->dependencies();
    if (!dependencies.beginSession) {
        return;
    }
    for (const std::string& path : repositoryPaths_) {
        const std::optional<FileURL> url = FileURL::fromPath(path);
        if (!url) {
            continue;
        }
        const FileURL normalized = normalizedRepositoryURL(*url);
        std::optional<GitBackendKind> backendOverride;
        try {
            RepositoryCatalog catalog(app_->modelContainer().mainContext());
            if (const RepositoryCatalog::RecordHandle record =
                    catalog.recordAtPath(standardizedPath(normalized))) {
                backendOverride = record->backendOverride();
            }
        } catch (...) {
            // The window reads the record again and meets the failure itself.
            continue;
        }
        dependencies.beginSession(normalized, backendOverride);
    }
}

void ApplicationInstance::openWindows(const std::vector<std::string>& repositoryPaths) {
    if (!windows_) {
        return;
    }
    if (repositoryPaths.empty()) {
        windows_->openLibraryWindow();
    }
    for (const std::string& path : repositoryPaths) {
        if (const std::optional<FileURL> url = FileURL::fromPath(folderToOpen(path))) {
            windows_->openRepository(*url);
        }
    }
}

} // namespace vandrel
