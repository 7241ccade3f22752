#pragma once

#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QLabel;
class QMessageBox;

namespace vandrel {

class ConflictDraftCloseGuard;
class RepositoryStore;
class RepositoryWindowStateBridge;
class VandrelSceneView;
class VandrelTheme;

namespace WindowHostText {
inline constexpr std::string_view windowTitle = "Vandrel";
inline constexpr std::string_view sessionBlockedTitle = "QA session blocked";
inline constexpr std::string_view temporaryStorageTitle = "Temporary storage in use";
inline constexpr std::string_view temporaryStorageMessage =
    "Vandrel could not open its persistent data store and is using memory for this session. Recent "
    "repositories and window state will not be saved.";
inline constexpr std::string_view continueButton = "Continue";
// The status line of every window while a quit waits for running Git work to end, followed by what the
// window's own work reports, when it reports anything.
inline constexpr std::string_view quitWaiting = "Waiting for running Git work to end before quitting";
inline constexpr const char* quitWaitingName = "vandrel.window.quitWaiting";
} // namespace WindowHostText

// The alerts that ask before closing a window or quitting would lose work that lives only in a
// window. Button titles are given as shown, "&" standing for itself.
namespace UnfinishedWorkText {
inline constexpr std::string_view conflictDraftsMessage = "Discard unsaved conflict drafts?";
inline constexpr std::string_view conflictDraftsInformativeText =
    "Result contains edits that have not been saved and staged. Your working files and the Git operation "
    "will remain unchanged, but these in-window drafts will be lost.";
inline constexpr std::string_view keepEditing = "Keep Editing";
inline constexpr std::string_view discardDraftsAndClose = "Discard Drafts & Close";
inline constexpr std::string_view discardDraftsAndQuit = "Discard Drafts & Quit";
inline constexpr std::string_view message = "Discard unfinished work?";
inline constexpr std::string_view commitDraft = "a commit draft";
inline constexpr std::string_view openReview = "an open review";
inline constexpr std::string_view runningWork = "Git work still running";
inline constexpr std::string_view lostOnClose = "Closing the window discards it.";
inline constexpr std::string_view lostOnQuit = "Quitting Vandrel discards it.";
inline constexpr std::string_view keepWorking = "Keep Working";
inline constexpr std::string_view discardAndClose = "Discard & Close";
inline constexpr std::string_view discardAndQuit = "Discard & Quit";
inline constexpr const char* alertName = "vandrel.unfinishedWorkAlert";
inline constexpr const char* keepName = "vandrel.unfinishedWorkAlert.keep";
inline constexpr const char* discardName = "vandrel.unfinishedWorkAlert.discard";
} // namespace UnfinishedWorkText

// What a repository window holds that closing it would lose.
struct UnfinishedWindowWork {
    // A conflict Result edited but not saved, or kept drafts of other conflicted files.
    bool conflictDrafts = false;
    // A commit message, amend or a commit identity chosen for the next commit only.
    bool commitDraft = false;
    // A sheet or review of the window.
    bool openReview = false;
    // Repository work the window started that has not ended.
    bool runningWork = false;

    bool any() const noexcept { return conflictDrafts || commitDraft || openReview || runningWork; }
    friend bool operator==(const UnfinishedWindowWork&, const UnfinishedWindowWork&) = default;
};

UnfinishedWindowWork unfinishedWorkOf(const RepositoryStore& store);

// One window's entry in the alert: its title and what it would lose.
struct UnfinishedWorkEntry {
    QString windowName;
    UnfinishedWindowWork work;
};

// The alert for closing one window or quitting: the conflict-draft texts when any entry has conflict
// drafts, otherwise one line per window naming its unfinished work. "Keep" is the default and the
// escape button; "Discard" has the destructive role. Not yet shown.
QMessageBox* makeUnfinishedWorkAlert(QWidget* parent, const std::vector<UnfinishedWorkEntry>& entries,
                                     bool quitting);

// The environment switch that lets an isolated run show the first-run Git choice.
inline constexpr std::string_view gitChoiceTestVariable = "VANDREL_UI_TEST_GIT_CHOICE";
inline constexpr std::string_view gitBackendChoiceReviewedKey = "git.backendChoiceReviewed.v1";

// The message of the temporary-storage alert: the fixed sentence, a blank line, then the store's error.
std::string temporaryStorageAlertMessage(const std::optional<std::string>& warning);

// One main window: the library (no URL) or a repository. It shows the run's blocking text in place of
// everything when start-up refused repository work, warns once per window when the store is held in
// memory, and decides whether the first-run Git choice is due; otherwise its content is the scene root.
class WindowHost final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 760;

    WindowHost(std::optional<FileURL> repositoryURL, VandrelSceneInputs inputs,
               std::function<void(const FileURL&)> openRepository, QWidget* parent = nullptr);
    ~WindowHost() override;

    // The normalized folder URL the window is keyed by; none for the library window.
    const std::optional<FileURL>& repositoryURL() const noexcept { return repositoryURL_; }
    // Null when start-up blocked repository work.
    VandrelSceneView* sceneView() const noexcept { return sceneView_; }
    bool showsGitChoice() const noexcept { return showsGitChoice_; }
    // Titles again after the library changed: a namesake may have joined it.
    void refreshTitle();
    // The temporary-storage alert while it is shown.
    QMessageBox* persistenceAlert() const;
    // The first-run Git choice sheet while it is shown.
    QDialog* gitChoiceSheet() const;
    // Keeps the frame of a repository window in its remembered state; null for the library window and
    // where the state cannot be read.
    RepositoryWindowStateBridge* stateBridge() const noexcept { return stateBridge_; }
    // The work the window would lose if it closed now; none for the library and before the load.
    UnfinishedWindowWork unfinishedWork() const;
    // Closes the window without asking: the user already chose to discard its work, or the run ends.
    void closeDiscardingWork();
    // The alert that asks before the window closes over unfinished work, while it is shown.
    QMessageBox* closeAlert() const;
    // Shows, while a quit waits for running Git work, a status line that says so.
    void showQuitWaiting();
    // The status line while it is shown.
    QLabel* quitWaitingLine() const;

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void presentPersistenceAlert();
    void presentGitChoice();
    void presentCloseAlert(const UnfinishedWindowWork& work);
    // A window-modal dialog of this window is up.
    bool hasOpenSheet() const;
    void attachStateBridge();
    void connectStore();
    void refreshQuitWaiting();

    std::optional<FileURL> repositoryURL_;
    VandrelSceneInputs inputs_;
    VandrelTheme* theme_ = nullptr;
    VandrelSceneView* sceneView_ = nullptr;
    bool showsGitChoice_ = false;
    bool wasShown_ = false;
    bool didClose_ = false;
    bool closesWithoutAsking_ = false;
    QPointer<QMessageBox> persistenceAlert_;
    QPointer<QMessageBox> closeAlert_;
    QPointer<QDialog> gitChoiceSheet_;
    QPointer<QLabel> quitWaiting_;
    RepositoryWindowStateBridge* stateBridge_ = nullptr;
    ConflictDraftCloseGuard* closeGuard_ = nullptr;
};

} // namespace vandrel
