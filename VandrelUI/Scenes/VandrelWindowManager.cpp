#include "VandrelUI/Scenes/VandrelWindowManager.hpp"

#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Scenes/VandrelMainMenuCommands.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Settings/UITestPresentationOverrides.hpp"
#include "VandrelUI/Settings/UpdaterBridge.hpp"
#include "VandrelUI/Settings/VandrelSettingsView.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"
#include "VandrelUI/Windows/RepositoryWindowGeometryPolicy.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QWindow>
#include <QTimer>
#include <algorithm>

namespace vandrel {

QRect settingsWindowPlacement(QSize size, std::optional<QRect> opener, QRect available,
                              QMargins frameMargins) {
    const QSize decoration(frameMargins.left() + frameMargins.right(),
                           frameMargins.top() + frameMargins.bottom());
    const QSize fitted = size.boundedTo((available.size() - decoration).expandedTo(QSize(0, 0)));
    QRect frame(QPoint(0, 0), fitted + decoration);
    frame.moveCenter(opener ? opener->center() : available.center());
    const int lastLeft = std::max(available.left(), available.right() + 1 - frame.width());
    const int lastTop = std::max(available.top(), available.bottom() + 1 - frame.height());
    frame.moveLeft(std::clamp(frame.left(), available.left(), lastLeft));
    frame.moveTop(std::clamp(frame.top(), available.top(), lastTop));
    return QRect(frame.topLeft(), fitted);
}

VandrelWindowManager::VandrelWindowManager(VandrelSceneInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
    if (inputs_.modelContext != nullptr && !inputs_.appState) {
        inputs_.appState = std::make_shared<VandrelAppState>(*inputs_.modelContext);
    }
    if (inputs_.updater) {
        updaterBridge_ = new UpdaterBridge(inputs_.updater, this);
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this] { lastOpenedAwaitsActivation_ = false; });
    // Every window's toolbar, palette and library reach the other windows through the manager.
    inputs_.openWindow = [manager = QPointer<VandrelWindowManager>(this)](std::string_view identifier) {
        if (manager) {
            manager->openWindowScene(identifier);
        }
    };
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session ending asks what Quit asks: the log-out is held back and the user answers the
    // quit question instead.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
            const auto windowsNow = windows();
            const bool unfinished = std::any_of(windowsNow.begin(), windowsNow.end(), [](WindowHost* window) {
                return window->unfinishedWork().any();
            });
            if (!unfinished && RepositoryOperationsInFlight::shared().isEmpty()) {
                return;
            }
            session.cancel();
            quit();
        });
    }
#endif
}

VandrelWindowManager::~VandrelWindowManager() {
    isEnding_ = true;
    for (WindowHost* window : windows()) {
        window->closeDiscardingWork();
    }
    delete settings_.data();
    delete activity_.data();
}

VandrelSettingsView* VandrelWindowManager::settingsWindow() const {
    return settings_.data();
}

VandrelSettingsView* VandrelWindowManager::openSettingsWindow() {
    if (!settings_) {
        auto* settings = new VandrelSettingsView(inputs_.runtime, inputs_.defaults);
        settings->setObjectName(ApplicationMenuText::settingsWindowName);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setUpdater(updaterBridge_);
        // Over the window it was opened from and wholly on that screen: left to itself, the window
        // system may put it where its lower part is off the screen.
        const QWidget* opener = QApplication::activeWindow();
        const QScreen* screen = opener != nullptr ? opener->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            // The window system frames it as it framed the window it was opened from.
            const QMargins frameMargins =
                opener != nullptr
                    ? QMargins(opener->geometry().left() - opener->frameGeometry().left(),
                               opener->geometry().top() - opener->frameGeometry().top(),
                               opener->frameGeometry().right() - opener->geometry().right(),
                               opener->frameGeometry().bottom() - opener->geometry().bottom())
                    : QMargins(0, settings->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
            const QRect placement = settingsWindowPlacement(
                settings->size(),
                opener != nullptr ? std::optional<QRect>(opener->frameGeometry()) : std::nullopt,
                screen->availableGeometry(), frameMargins);
            settings->setFixedSize(placement.size());
            settings->move(placement.topLeft());
        }
        settings_ = settings;
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

void VandrelWindowManager::installApplicationMenus(QMainWindow* window) {
    const auto [edit, help] = installShellMenus(window);
    auto* commands = new VandrelMainMenuCommands(window, edit, help->menuAction(),
                                                 VandrelMainMenuCommands::Hooks{
                                                     .openWindow = inputs_.openWindow,
                                                     .router = nullptr,
                                                 });
    commands->setObjectName(ApplicationMenuText::mainMenuCommandsName);
    auto* host = qobject_cast<WindowHost*>(window);
    if (host != nullptr && host->sceneView() != nullptr) {
        VandrelSceneView* scene = host->sceneView();
        connect(scene, &VandrelSceneView::storeChanged, commands,
                [commands, scene] { commands->setStore(scene->store()); });
        commands->setStore(scene->store());
        // The library window is built once its content shows; "Branch Details…" follows it from then.
        connect(scene, &VandrelSceneView::contentChanged, commands,
                [commands, scene] { commands->followLibrary(scene->libraryWindow()); });
        commands->followLibrary(scene->libraryWindow());
    }
}

VandrelWindowManager::ShellMenus VandrelWindowManager::installShellMenus(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu(QString::fromUtf8(ApplicationMenuText::file));
    file->setObjectName(ApplicationMenuText::fileMenuName);
    QAction* closeWindow = file->addAction(QString::fromUtf8(ApplicationMenuText::closeWindow));
    closeWindow->setObjectName(ApplicationMenuText::closeWindowName);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // The window's own close, so that it asks about unfinished work as its close button does.
    connect(closeWindow, &QAction::triggered, window, [window] { window->close(); });
    file->addSeparator();
    QAction* quit = file->addAction(QString::fromUtf8(ApplicationMenuText::quit));
    quit->setObjectName(ApplicationMenuText::quitName);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] { this->quit(); });

    QMenu* edit = bar->addMenu(QString::fromUtf8(ApplicationMenuText::edit));
    edit->setObjectName(ApplicationMenuText::editMenuName);
    QAction* preferences = edit->addAction(QString::fromUtf8(ApplicationMenuText::preferences));
    preferences->setObjectName(ApplicationMenuText::preferencesName);
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setMenuRole(QAction::PreferencesRole);
    connect(preferences, &QAction::triggered, this, [this] { openSettingsWindow(); });

    QMenu* help = bar->addMenu(QString::fromUtf8(ApplicationMenuText::help));
    help->setObjectName(ApplicationMenuText::helpMenuName);
    CheckForUpdatesItem::addTo(help, updaterBridge_);
    return {.edit = edit, .help = help};
}

QMessageBox* VandrelWindowManager::quitAlert() const {
    return quitAlert_.data();
}

void VandrelWindowManager::quit() {
    if (quitAlert_) {
        quitAlert_->raise();
        quitAlert_->activateWindow();
        return;
    }
    // An update waiting to relaunch holds every quit back while it would cut work off.
    if (!ConflictDraftApplicationDelegate::shared().mayProceedWithQuit()) {
        return;
    }
    std::vector<UnfinishedWorkEntry> entries;
    WindowHost* asking = nullptr;
    for (WindowHost* window : windows()) {
        UnfinishedWindowWork work = window->unfinishedWork();
        // A quit waits for running Git work instead of cutting it off: stopping Git mid-write would leave
        // the repository, and the operation's journal entry, without an outcome.
        work.runningWork = false;
        if (!work.any()) {
            continue;
        }
        entries.push_back({.windowName = window->sceneView()->displayName(), .work = work});
        if (asking == nullptr) {
            asking = window;
        }
    }
    if (asking == nullptr) {
        endAfterRunningWork();
        return;
    }
    asking->raise();
    asking->activateWindow();
    QMessageBox* alert = makeUnfinishedWorkAlert(asking, entries, true);
    connect(alert, &QMessageBox::buttonClicked, this, [this, alert](QAbstractButton* button) {
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole) {
            QTimer::singleShot(0, this, [this] { endAfterRunningWork(); });
        } else {
            ConflictDraftApplicationDelegate::shared().quitKept();
        }
    });
    quitAlert_ = alert;
    // One question for the whole application, not a sheet of one window.
    alert->show();
}

void VandrelWindowManager::endAfterRunningWork() {
    if (isWaitingToQuit_) {
        return;
    }
    if (RepositoryOperationsInFlight::shared().isEmpty()) {
        closeEverythingAndEnd();
        return;
    }
    isWaitingToQuit_ = true;
    // Every window says why the application has not ended yet.
    for (WindowHost* window : windows()) {
        window->showQuitWaiting();
    }
    RepositoryOperationsInFlight::shared().whenEmpty([manager = QPointer<VandrelWindowManager>(this)] {
        if (manager) {
            // Once the operation's own completion has been handled.
            QTimer::singleShot(0, manager, [manager] {
                manager->isWaitingToQuit_ = false;
                manager->closeEverythingAndEnd();
            });
        }
    });
}

bool VandrelWindowManager::isWaitingToQuit() const noexcept {
    return isWaitingToQuit_;
}

void VandrelWindowManager::closeEverythingAndEnd() {
    // What is open as the run ends, with a window closed just before the quit already left out.
    emit shownWindowsChanged();
    isEnding_ = true;
    for (WindowHost* window : windows()) {
        window->closeDiscardingWork();
    }
    if (settings_) {
        settings_->close();
    }
    if (activity_) {
        activity_->close();
    }
    if (endApplication_) {
        endApplication_();
    } else {
        QCoreApplication::quit();
    }
}

ActivityRecoveryWindow* VandrelWindowManager::activityWindow() const {
    return activity_.data();
}

ActivityRecoveryWindow* VandrelWindowManager::openActivityWindow() {
    const bool made = !activity_;
    if (made) {
        const std::string density =
            inputs_.defaults
                ? inputs_.defaults->string(VandrelTheme::densityPreferenceKey).value_or("comfortable")
                : std::string("comfortable");
        activity_ = new ActivityRecoveryWindow(
            inputs_.dependencies,
            [manager = QPointer<VandrelWindowManager>(this)](const FileURL& url) {
                if (manager) {
                    manager->openRepositoryFromActivity(url);
                }
            },
            nullptr, densityFromPreference(density, inputs_.environment));
        if (VandrelTheme* theme = VandrelTheme::of(activity_)) {
            theme->followPreferences(inputs_.defaults, inputs_.environment);
        }
        activity_->setAttribute(Qt::WA_DeleteOnClose);
        UITestPresentation::applyColorScheme(activity_,
                                             UITestPresentation::appearanceOverride(inputs_.environment));
        // A UI run may give the window its own content size, once, after it is placed below.
        new ActivityWindowRepresentationView(activity_->centralWidget(),
                                             [environment = inputs_.environment] { return environment; });
        // Closing it and quitting work from it as from any other window; its own command leads Edit.
        activity_->installSearchCommand(installShellMenus(activity_).edit);
        activity_->resize(ActivityRecoveryWindow::defaultSize);
        // Cascaded from the window it was opened from and wholly on that screen.
        placeNewWindow(*activity_, placementOpener());
        keepWindowOnScreenOnceShown(*activity_);
        noteOpened(activity_.data());
        followShown(activity_.data());
    }
    activity_->show();
    activity_->raise();
    activity_->activateWindow();
    if (made) {
        emit shownWindowsChanged();
    }
    return activity_;
}

void VandrelWindowManager::openWindowScene(std::string_view identifier) {
    if (identifier == ActivityRecoveryRouter::windowIdentifier) {
        (void)openActivityWindow();
    }
    emit windowSceneRequested(
        QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size())));
}

WindowHost* VandrelWindowManager::makeWindow(const std::optional<FileURL>& url) {
    auto* window =
        new WindowHost(url, inputs_, [manager = QPointer<VandrelWindowManager>(this)](const FileURL& target) {
            if (manager) {
                manager->openRepository(target);
            }
        });
    installApplicationMenus(window);
    // A repository window is never made smaller than its workspace will need once built.
    QSize minimumContent;
    if (url) {
        const RepositoryWindowGeometryPolicy::Size frame =
            RepositoryWindowGeometryPolicy::minimumFrameSize(*window);
        minimumContent = QSize(static_cast<int>(frame.width), static_cast<int>(frame.height)) -
                         (window->frameGeometry().size() - window->size());
    }
    // A window without a saved frame opens cascaded from the window it was opened from, wholly on
    // that screen; a restored frame was fitted to its screen already.
    if (!window->testAttribute(Qt::WA_Moved)) {
        placeNewWindow(*window, placementOpener(), minimumContent);
    }
    keepWindowOnScreenOnceShown(*window, minimumContent);
    noteOpened(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

WindowHost* VandrelWindowManager::openLibraryWindow() {
    if (library_) {
        library_->raise();
        library_->activateWindow();
        return library_;
    }
    // The library's bars read the style's folder symbol as they are made.
    ImageFormatsAhead::start();
    library_ = makeWindow(std::nullopt);
    followShown(library_.data());
    emit shownWindowsChanged();
    return library_;
}

WindowHost* VandrelWindowManager::repositoryWindow(const FileURL& url) const {
    const auto found = repositories_.find(normalizedRepositoryURL(url).path());
    return found == repositories_.end() ? nullptr : found->second.data();
}

WindowHost* VandrelWindowManager::openRepositoryWindow(const FileURL& url) {
    const FileURL normalized = normalizedRepositoryURL(url);
    if (WindowHost* existing = repositoryWindow(normalized)) {
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    WindowHost* window = makeWindow(normalized);
    repositories_[normalized.path()] = window;
    connect(window, &QObject::destroyed, this, [this, key = normalized.path()] {
        const auto found = repositories_.find(key);
        if (found != repositories_.end() && found->second.isNull()) {
            repositories_.erase(found);
        }
    });
    followShown(window);
    emit shownWindowsChanged();
    return window;
}

void VandrelWindowManager::openRepository(const FileURL& url) {
    try {
        inputs_.runtime.admission().admit(url);
    } catch (...) {
        return;
    }
    if (inputs_.modelContext != nullptr) {
        RepositoryCatalog catalog(*inputs_.modelContext);
        const std::string path = standardizedPath(url);
        RepositoryCatalog::RecordHandle known;
        try {
            known = catalog.recordAtPath(path);
        } catch (const std::exception&) {
            // Adding it meets the failure and keeps it for the library to show.
        }
        if (!known) {
            static_cast<void>(catalog.addRepository(url));
        } else {
            // A folder the library knows changes only its opening time, written once the window is up:
            // the store's write and disk sync would hold up the window's first frame.
            QTimer::singleShot(openingTimeWriteDelay, this, [context = inputs_.modelContext, path] {
                try {
                    RepositoryCatalog later(*context);
                    if (const RepositoryCatalog::RecordHandle record = later.recordAtPath(path)) {
                        later.markOpened(record);
                    }
                } catch (const std::exception&) {
                    // The next write of the library keeps what it can; the opening time is not work.
                }
            });
        }
    }
    showRepositoryWindow(url);
}

void VandrelWindowManager::openRepositoryFromActivity(const FileURL& url) {
    try {
        inputs_.runtime.admission().admit(url);
    } catch (...) {
        return;
    }
    showRepositoryWindow(url);
}

void VandrelWindowManager::showRepositoryWindow(const FileURL& url) {
    WindowHost* opened = openRepositoryWindow(url);
    for (WindowHost* window : windows()) {
        if (window != opened) {
            window->refreshTitle();
        }
    }
}

void VandrelWindowManager::noteOpened(QWidget* window) {
    lastOpened_ = window;
    lastOpenedAwaitsActivation_ = true;
}

void VandrelWindowManager::followShown(QWidget* window) {
    connect(window, &QObject::destroyed, this, [this] {
        // Told once the window is wholly gone: while it is destroyed, the pointers to it still hold it.
        QTimer::singleShot(0, this, [this] {
            if (!isEnding_) {
                emit shownWindowsChanged();
            }
        });
    });
}

ShownWindows VandrelWindowManager::shownWindows() const {
    // A window closed is hidden until it is gone.
    const auto isShown = [](const QWidget* window) { return window != nullptr && window->isVisible(); };
    ShownWindows shown;
    shown.library = isShown(library_.data());
    shown.activity = isShown(activity_.data());
    for (const auto& entry : repositories_) {
        const QPointer<WindowHost>& window = entry.second;
        if (isShown(window.data()) && window->repositoryURL()) {
            shown.repositories.push_back(*window->repositoryURL());
        }
    }
    return shown;
}

QWidget* VandrelWindowManager::placementOpener() const {
    // Activation reaches a new window later, through the window system: windows opened in one go (the
    // folders handed to a running copy) would all be placed from the window still active, one on top
    // of the other, instead of each cascading from the one before.
    if (lastOpenedAwaitsActivation_ && lastOpened_ && lastOpened_->isVisible()) {
        return lastOpened_.data();
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return lastOpened_ && lastOpened_->isVisible() ? lastOpened_.data() : nullptr;
}

std::vector<WindowHost*> VandrelWindowManager::windows() const {
    std::vector<WindowHost*> result;
    if (library_) {
        result.push_back(library_);
    }
    for (const auto& [path, window] : repositories_) {
        if (window) {
            result.push_back(window);
        }
    }
    return result;
}

} // namespace vandrel

#include "moc_VandrelWindowManager.cpp"
