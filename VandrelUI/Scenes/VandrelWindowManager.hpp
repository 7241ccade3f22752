#pragma once

#include "VandrelUI/Scenes/ShownWindows.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMainWindow;
class QMenu;
class QMessageBox;

namespace vandrel {

class ActivityRecoveryWindow;
class UpdaterBridge;
class VandrelSettingsView;

// The application's own menus of every main window: closing the window and quitting in File, settings
// in Edit, the update check in Help.
namespace ApplicationMenuText {
inline constexpr std::string_view file = "&File";
inline constexpr std::string_view closeWindow = "Close Window";
inline constexpr std::string_view quit = "Quit";
inline constexpr const char* fileMenuName = "vandrel.menu.file";
inline constexpr const char* closeWindowName = "vandrel.menu.closeWindow";
inline constexpr const char* quitName = "vandrel.menu.quit";
inline constexpr std::string_view edit = "&Edit";
inline constexpr std::string_view preferences = "Preferences…";
inline constexpr std::string_view help = "&Help";
inline constexpr const char* editMenuName = "vandrel.menu.edit";
inline constexpr const char* preferencesName = "vandrel.menu.preferences";
inline constexpr const char* helpMenuName = "vandrel.menu.help";
inline constexpr const char* settingsWindowName = "vandrel.settings.window";
inline constexpr const char* mainMenuCommandsName = "vandrel.mainMenuCommands";
} // namespace ApplicationMenuText

// Where the settings window opens: centred on the frame of the window it was opened from (or on the
// screen), moved and if need be made smaller so that its whole frame, the content of `size` within the
// window system's `frameMargins`, lies in the screen's `available` area. The result is the frame's
// top-left corner and the content's size.
QRect settingsWindowPlacement(QSize size, std::optional<QRect> opener, QRect available,
                              QMargins frameMargins);

// The main windows of the run: at most one library window and one window per repository folder,
// keyed by the normalized folder URL, so opening a folder that already has a window brings that window
// forward.
class VandrelWindowManager final : public QObject {
    Q_OBJECT
public:
    // How long after a known folder's window opens its opening time is written to the library.
    static constexpr std::chrono::milliseconds openingTimeWriteDelay{1000};
    explicit VandrelWindowManager(VandrelSceneInputs inputs, QObject* parent = nullptr);
    ~VandrelWindowManager() override;

    WindowHost* openLibraryWindow();
    // Opens or brings forward the window of the folder without touching the library.
    WindowHost* openRepositoryWindow(const FileURL& url);
    // A window's open action: a folder the run's admission refuses opens nothing and says nothing; an
    // admitted one is recorded in the library (a failure to save stays in the catalog), then opened.
    void openRepository(const FileURL& url);
    // The Activity & Recovery window's open action: an admitted folder is opened (or brought forward)
    // without being recorded in the library, so its place among the recent repositories stays.
    void openRepositoryFromActivity(const FileURL& url);

    WindowHost* libraryWindow() const { return library_; }
    WindowHost* repositoryWindow(const FileURL& url) const;
    std::vector<WindowHost*> windows() const;
    // The one settings window of the run, made on first use and brought forward afterwards.
    VandrelSettingsView* openSettingsWindow();
    VandrelSettingsView* settingsWindow() const;
    // Adds the File, Edit, View, Repository, Working Copy, Navigate and Help menus to a main window's
    // menu bar; a repository window's menus act on its store once it is loaded.
    void installApplicationMenus(QMainWindow* window);
    // The application's own menus alone: File (closing the window, quitting), Edit (settings) and Help
    // (the update check), as the Activity & Recovery window carries them below its "Search Activity…".
    struct ShellMenus {
        QMenu* edit = nullptr;
        QMenu* help = nullptr;
    };
    ShellMenus installShellMenus(QMainWindow* window);
    // Opens a window scene by its identifier: the Activity & Recovery window ("activity-recovery") is
    // made here; the scenes the manager does not make itself are left to whoever listens.
    void openWindowScene(std::string_view identifier);
    // The one Activity & Recovery window of the run, made on first use and brought forward afterwards.
    ActivityRecoveryWindow* openActivityWindow();
    ActivityRecoveryWindow* activityWindow() const;

    // Quit: one question when any window holds unfinished work (the same question closing that window
    // asks), then every window closes and the run ends. "Keep" leaves everything as it was, and gives up
    // an update relaunch waiting for the quit. While an update waits to relaunch, a quit that would cut
    // work off is refused without a question (ConflictDraftApplicationDelegate::mayProceedWithQuit).
    void quit();
    // The question of a quit while it is shown.
    QMessageBox* quitAlert() const;
    // A quit the user allowed waits here for the repository operations still running.
    bool isWaitingToQuit() const noexcept;
    // How the run ends once every window closed; by default the application's event loop ends.
    void setApplicationEnd(std::function<void()> end) { endApplication_ = std::move(end); }

    // The window a new window is placed from: the one opened last while the window system has not yet
    // activated it (or anything else), else the active one, else the one opened last, if shown.
    QWidget* placementOpener() const;

    // The library, repository and Activity & Recovery windows open now.
    ShownWindows shownWindows() const;

signals:
    void windowSceneRequested(const QString& identifier);
    // After a library, repository or Activity & Recovery window was made or is gone, and once as a
    // quit begins to close them; never for the windows a quit closes, nor for those the manager closes
    // as it goes, so that what was open when the run ended stays the last change told.
    void shownWindowsChanged();

private:
    WindowHost* makeWindow(const std::optional<FileURL>& url);
    // Opens or brings forward the folder's window; the others are titled again, apart from namesakes.
    void showRepositoryWindow(const FileURL& url);
    void noteOpened(QWidget* window);
    // Tells of the change once the window is gone.
    void followShown(QWidget* window);
    void endAfterRunningWork();
    void closeEverythingAndEnd();

    VandrelSceneInputs inputs_;
    QPointer<WindowHost> library_;
    std::map<std::string, QPointer<WindowHost>> repositories_;
    // Shares the updater with every window's update item and the settings; null without an updater.
    UpdaterBridge* updaterBridge_ = nullptr;
    QPointer<VandrelSettingsView> settings_;
    QPointer<ActivityRecoveryWindow> activity_;
    QPointer<QMessageBox> quitAlert_;
    // The window opened last: a new window cascades from it when no window is active (as under a
    // window system that reports none).
    QPointer<QWidget> lastOpened_;
    // No window became active since `lastOpened_` was opened.
    bool lastOpenedAwaitsActivation_ = false;
    std::function<void()> endApplication_;
    bool isWaitingToQuit_ = false;
    // Set once the run's windows are closed for its end.
    bool isEnding_ = false;
};

} // namespace vandrel
