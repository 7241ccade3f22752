#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/RepositoryNativePresentationState.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

class QStackedLayout;

class QTimer;

namespace vandrel {

class NativePresentationObserverView;
class PointerEntryHold;
class RepositoryLibraryWindow;
class RepositoryNativePresentationState;
class RepositorySession;
class RepositoryStore;
class RepositorySyncLifecycle;
class RepositoryWindowStateStore;
class RepositoryWorkspaceChrome;

namespace SceneText {
inline constexpr std::string_view repositoryBlockedTitle = "QA repository blocked";
inline constexpr std::string_view openingLibrary = "Opening Repository Library…";
inline constexpr std::string_view openingPrefix = "Opening ";
inline constexpr std::string_view openingSuffix = "…";
inline constexpr std::string_view repositoryUnavailableTitle = "Repository unavailable";
inline constexpr std::string_view chooseAnotherRepository = "Choose Another Repository";
inline constexpr std::string_view libraryTitle = "Repository Library";
inline constexpr std::string_view libraryExplanation =
    "Open a folder that holds a Git repository to work with it in a window of its own.";
inline constexpr std::string_view openRepository = "Open Repository…";
inline constexpr std::string_view workspaceBranchPrefix = "Branch: ";
inline constexpr std::string_view workspaceLoading = "Reading the repository…";
inline constexpr std::string_view noChanges = "No changes";
inline constexpr std::string_view oneChange = "1 change";
inline constexpr std::string_view changesSuffix = " changes";
inline constexpr std::string_view summarySeparator = " · ";
} // namespace SceneText

// A window's liveness, shared with the load that runs for it: closing the window sets `isClosed` and
// replaces `loadID`, so a load that finishes later drops its result and closes its session.
struct RepositorySceneUIOwner {
    std::mutex mutex;
    bool isClosed = false;
    UUID loadID = UUID::random();

    bool holds(const UUID& id) {
        const std::lock_guard lock(mutex);
        return !isClosed && loadID == id;
    }
};

// The root of every main window: the library (no URL) or one repository. It decides what the window
// shows while it opens, when it is blocked and when loading fails, and owns the repository's session
// once loaded. Content, first match wins: the admission refused the repository; the library; the
// library still opening; the loaded workspace; the Git set-up when the load stopped for lack of Git
// and the run can check for one; "Opening …" while loading; "Repository unavailable".
class VandrelSceneView final : public QWidget {
    Q_OBJECT
public:
    enum class Content {
        repositoryBlocked,
        library,
        libraryOpening,
        workspace,
        gitSetup,
        opening,
        unavailable,
    };

    VandrelSceneView(std::optional<FileURL> repositoryURL, VandrelSceneInputs inputs,
                     std::function<void(const FileURL&)> openRepository, QWidget* parent = nullptr);
    ~VandrelSceneView() override;

    const std::optional<FileURL>& repositoryURL() const noexcept { return repositoryURL_; }
    Content content() const noexcept { return content_; }
    const std::optional<std::string>& loadingError() const noexcept { return loadingError_; }
    const std::optional<std::string>& admissionError() const noexcept { return admissionError_; }
    // The loaded session; null until the load finished, and after close.
    const std::shared_ptr<RepositorySession>& session() const noexcept { return session_; }
    // The window's store, built on the loaded session and started; null until then and after close.
    const std::shared_ptr<RepositoryStore>& store() const noexcept { return store_; }
    // The remembered state the load read for the repository; null for the library and before the load.
    const std::shared_ptr<RepositoryWindowStateStore>& windowState() const noexcept { return windowState_; }
    // The measurements of the current load while measurement is on.
    const std::shared_ptr<RepositoryNativePresentationState>& presentation() const noexcept {
        return presentationOwner_.current;
    }
    // The library window while the library is shown; null otherwise.
    RepositoryLibraryWindow* libraryWindow() const;
    // The window's title: the repository folder's name, or "Vandrel" for the library.
    QString displayName() const;
    // The toolbar of the repository's workspace while it shows; it keeps the window's title as the name
    // joined with the section shown.
    RepositoryWorkspaceChrome* workspaceChrome() const;

    // Whether the window's drawing is held for the first snapshot.
    bool holdsPaintingForFirstSnapshot() const noexcept { return holdsPainting_; }

    // Starts the load when the window is first shown.
    void startLoading();
    // Clears a failure and loads again (the Git set-up's ready action).
    void reloadSession();
    // Called once when the window closes: drops any running load's result and closes the session.
    void onClose();

signals:
    void contentChanged();
    // The store was installed or dropped.
    void storeChanged();

private:
    void applyCanvas();
    void showWorkspaceSummary();
    void loadSession();
    void finishLoad(const UUID& loadID, std::shared_ptr<RepositorySession> session, std::exception_ptr error);
    void failLoad(std::exception_ptr error);
    void installStore(std::shared_ptr<RepositorySession> session);
    // The window's store chose another Git for its repository: the choice goes into the repository's
    // record and the repository opens again with it. Nothing once the window closed or another load
    // replaced the one that built the store.
    void changeBackendOverride(const UUID& storeLoadID, std::optional<GitBackendKind> kind);
    void observeFirstDraw(QWidget* workspace);
    void holdPainting(std::chrono::milliseconds limit);
    void prepareDrawingMemory();
    void releasePaintingOnFirstSnapshot();
    void releasePainting();
    void chooseRepository();
    // Says that the chosen folder is no repository's own: in the library's alert, else in one over this
    // window.
    void refuseChosenFolder();
    void updateContent();
    QWidget* makeContent(Content content);
    std::optional<GitBackendKind> backendOverride() const;
    // The application-wide automatic-fetch switch: on until the settings say otherwise.
    bool globalAutomaticFetchEnabled() const;
    // The setting changed: the shown workspace applies it, the library reloads.
    void followAutomaticFetchSetting();
    // A save changed the repository records' automatic-fetch switches: the store takes its record's.
    void followRecordAutomaticFetch();

    std::optional<FileURL> repositoryURL_;
    VandrelSceneInputs inputs_;
    std::function<void(const FileURL&)> openRepository_;
    std::optional<std::string> admissionError_;
    std::shared_ptr<RepositorySceneUIOwner> uiOwner_ = std::make_shared<RepositorySceneUIOwner>();
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositoryWindowStateStore> windowState_;
    NativePresentationOwner presentationOwner_;
    QPointer<NativePresentationObserverView> firstDrawObserver_;
    std::optional<std::string> loadingError_;
    std::optional<GitInstallationIssue> gitInstallationIssue_;
    int sessionReloadToken_ = 0;
    // The load whose session the current store was built on.
    UUID storeLoadID_ = UUID::random();
    bool started_ = false;
    bool libraryReady_ = false;
    std::optional<std::stop_source> runningLoad_;
    // The first refresh begun on a session made ahead of the window, for the store built on it.
    std::function<void(std::stop_token)> pendingFirstRefresh_;
    bool holdsPainting_ = false;
    bool paintingWasHeld_ = false;
    QTimer* paintHoldLimit_ = nullptr;
    QPointer<PointerEntryHold> pointerEntryHold_;
    Content content_ = Content::opening;
    QStackedLayout* stack_ = nullptr;
    QPointer<QWidget> shown_;
    QPointer<RepositorySyncLifecycle> syncLifecycle_;
    std::optional<std::size_t> defaultsObserver_;
    std::shared_ptr<void> recordObservation_;
    bool appliedGlobalAutomaticFetch_ = true;
};

} // namespace vandrel
