#pragma once

#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QDialog;
class QMessageBox;

namespace vandrel {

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
} // namespace WindowHostText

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

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void presentPersistenceAlert();
    void presentGitChoice();
    void attachStateBridge();
    void connectStore();

    std::optional<FileURL> repositoryURL_;
    VandrelSceneInputs inputs_;
    VandrelTheme* theme_ = nullptr;
    VandrelSceneView* sceneView_ = nullptr;
    bool showsGitChoice_ = false;
    bool wasShown_ = false;
    bool didClose_ = false;
    QPointer<QMessageBox> persistenceAlert_;
    QPointer<QDialog> gitChoiceSheet_;
    RepositoryWindowStateBridge* stateBridge_ = nullptr;
};

} // namespace vandrel
