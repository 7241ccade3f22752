#include "Vandrel/ApplicationInstance.hpp"

#include "Vandrel/CommandLine.hpp"
#include "Vandrel/InstanceChannel.hpp"
#include "Vandrel/WindowRestoration.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace vandrel {

namespace {

// A folder named on the command line, from the folder the start was made in.
std::string absoluteFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

namespace RefusedFolderText {
inline constexpr std::string_view title = "Vandrel";
} // namespace RefusedFolderText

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
                // Belonging to no window, it holds the whole application until it is answered (open()
                // would make it modal to a parent it does not have).
                box->setWindowModality(Qt::ApplicationModal);
                box->show();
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

namespace {

std::optional<FileURL> runGitConfigurationFolderPanel(const GitConfigurationFolderRequest& request) {
    QFileDialog panel(nullptr, qtText(request.title), qtText(request.folder.path()));
    panel.setObjectName(qtText(GitConfigurationFolderPanelName::panel));
    // Qt's own panel: it has room for the message, and ReadOnly leaves out making and renaming folders.
    panel.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    panel.setFileMode(QFileDialog::Directory);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, literalTitle(request.confirmButton));
    // The message names the user's own file: plain text.
    auto* message = new QLabel(qtText(request.message), &panel);
    message->setObjectName(qtText(GitConfigurationFolderPanelName::message));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (panel.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    std::string path = chosen.first().toStdString();
    if (!path.ends_with('/')) {
        path += '/';
    }
    return FileURL::fromPath(path);
}

} // namespace

std::optional<FileURL> askForGitConfigurationFolder(const GitConfigurationFolderRequest& request) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return std::nullopt;
    }
    if (QThread::currentThread() == application->thread()) {
        return runGitConfigurationFolderPanel(request);
    }
    // Git waits on its worker for the answer; the panel belongs to the application's thread.
    std::optional<FileURL> answer;
    QMetaObject::invokeMethod(
        application, [&] { answer = runGitConfigurationFolderPanel(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

ApplicationInstance::ApplicationInstance(VandrelLaunch launch, std::vector<std::string> repositoryPaths)
    : launch_(std::move(launch)) {
    if (!launch_.chooseGitConfigurationFolder) {
        launch_.chooseGitConfigurationFolder = askForGitConfigurationFolder;
    }
    for (const std::string& path : repositoryPaths) {
        repositoryPaths_.push_back(absoluteFolder(path));
    }
    dataFolder_ = launch_.dataFolder.value_or(ApplicationFolders::dataFolder());
}

ApplicationInstance::~ApplicationInstance() {
    alive_.reset();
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
        const bool production = !app_->runtime().descriptor.isIsolated();
        if (production) {
            keeper_ = std::make_unique<KeptWindows>(dataFolder_ / KeptWindows::fileName);
            if (repositoryPaths_.empty()) {
                keptWindows_ = keeper_->read();
            }
        }
        const bool hasFolders =
            !repositoryPaths_.empty() || (keptWindows_ && !keptWindows_->repositories.empty());
        if (hasFolders && !app_->bootstrapError() && app_->dependencies().beginGitResolution) {
            // The Git probes run while the windows are built; their sessions take the result.
            app_->dependencies().beginGitResolution();
        }
        // Git says which repository each folder is in; a run that could not start has no Git to ask,
        // and its windows say so.
        namedFolders_ = sortNamedFolders(repositoryPaths_, app_->bootstrapError()
                                                               ? VandrelDependencies::FindWorkingTreeTop()
                                                               : app_->dependencies().findWorkingTreeTop);
        if (keptWindows_) {
            keptFolders_ =
                sortKeptFolders(keptWindows_->repositories, app_->dependencies().findWorkingTreeTop);
        }
        if (!app_->bootstrapError()) {
            beginSessions(namedFolders_.repositories);
            beginSessions(keptFolders_.repositories);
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
    keepShownWindows();
    if (keptWindows_) {
        reopenKeptWindows();
    } else {
        openFolders(namedFolders_);
    }
    return Outcome::running;
}

void ApplicationInstance::keepShownWindows() {
    // A run on the in-memory store has told the user that its window state is not saved.
    if (!keeper_ || app_->persistenceWarning()) {
        return;
    }
    QObject::connect(
        windows_.get(), &VandrelWindowManager::shownWindowsChanged, windows_.get(),
        [windows = windows_.get(), keeper = keeper_.get()] { keeper->keep(windows->shownWindows()); });
}

void ApplicationInstance::reopenKeptWindows() {
    // A run always shows a main window: the library's, when it was open or when no repository's opens.
    if (keptWindows_->library || keptFolders_.repositories.empty()) {
        windows_->openLibraryWindow();
    }
    for (const std::string& path : keptFolders_.repositories) {
        if (const std::optional<FileURL> url = FileURL::fromPath(path)) {
            // Reopened as the window was, without counting as an opening in the library.
            windows_->openRepositoryWindow(*url);
        }
    }
    if (keptWindows_->activity) {
        windows_->openActivityWindow();
    }
    if (!keptFolders_.refused.empty()) {
        reportRefusedFolders(keptFolders_.refused);
    }
}

// The windows' sessions are made, and their first refreshes begun, while the windows are built: each
// window takes its own when it opens its folder with the same Git.
void ApplicationInstance::beginSessions(const std::vector<std::string>& repositories) {
    const VandrelDependencies& dependencies = app_->dependencies();
    if (!dependencies.beginSession) {
        return;
    }
    for (const std::string& path : repositories) {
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
        return;
    }
    // The windows wait for Git's answers, which the Qt thread does not.
    try {
        WorkerPool::shared().submit([this, alive = std::weak_ptr(alive_), paths = repositoryPaths,
                                     findTop = app_->dependencies().findWorkingTreeTop] {
            NamedFolders folders = sortNamedFolders(paths, findTop);
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                application,
                [this, alive, folders = std::move(folders)] {
                    if (alive.lock()) {
                        openFolders(folders);
                    }
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // The pool is shutting down with the program: no window opens any more.
    }
}

void ApplicationInstance::openFolders(const NamedFolders& folders) {
    if (folders.repositories.empty()) {
        windows_->openLibraryWindow();
    }
    for (const std::string& path : folders.repositories) {
        if (const std::optional<FileURL> url = FileURL::fromPath(path)) {
            bool admitted = true;
            try {
                app_->runtime().descriptor.admission().admit(*url);
            } catch (...) {
                admitted = false;
            }
            if (admitted) {
                windows_->openRepository(*url);
            } else {
                // Its window says why it stays shut; the opening action would show nothing at all.
                windows_->openRepositoryWindow(*url);
            }
        }
    }
    if (!folders.refused.empty()) {
        reportRefusedFolders(folders.refused);
    }
}

void ApplicationInstance::reportRefusedFolders(const std::vector<std::string>& folders) {
    QStringList names;
    for (const std::string& folder : folders) {
        std::fputs(commandLineFolderRefusal(folder).c_str(), stderr);
        names.push_back(QString::fromStdString(folder));
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, qtText(RefusedFolderText::title), QString(),
                                  QMessageBox::Ok, windows_->libraryWindow());
    alert->setObjectName("vandrel.refusedFolders");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The folders are the user's own names.
    setPlainMessageTexts(*alert, qtText(refusedFolderSentence()), names.join(QLatin1Char('\n')));
    alert->open();
}

} // namespace vandrel
