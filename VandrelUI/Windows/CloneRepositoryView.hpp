#pragma once

#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vandrel {

class RepositoryCloning;
class VandrelTheme;

// The sheet in which the user clones a repository into a new folder: the address (HTTPS, SSH or a
// local path, passed to Git as typed), an optional branch, a parent folder, the folder name (suggested
// from the address until the user types one) and whether submodules are set up. It runs one clone at a
// time, shows Git's progress and the failure message, and offers Git setup when no usable Git was
// found. It stays open after a clone; its presenter closes it in `didClone`. Window-modal.
class CloneRepositoryView final : public QDialog {
    Q_OBJECT
public:
    static constexpr std::string_view title = "Clone Repository";
    static constexpr std::string_view sourceSection = "Source";
    static constexpr std::string_view remoteURLLabel = "Repository URL";
    static constexpr std::string_view remoteURLPrompt = "https:// or git@host:path";
    static constexpr std::string_view remoteURLHint = "HTTPS, SSH, or local Git repository URL";
    static constexpr std::string_view branchLabel = "Branch (optional)";
    static constexpr std::string_view destinationSection = "Destination";
    static constexpr std::string_view parentFolderLabel = "Parent folder";
    static constexpr std::string_view noParentFolderText = "Choose a folder";
    static constexpr std::string_view chooseFolderButton = "Choose\u2026";
    static constexpr std::string_view destinationNameLabel = "Repository folder";
    static constexpr std::string_view optionsSection = "Options";
    static constexpr std::string_view recurseSubmodulesLabel = "Initialize and update submodules";
    static constexpr std::string_view progressLabel = "Progress";
    static constexpr std::string_view preparingMessage = "Preparing destination\u2026";
    static constexpr std::string_view setUpGitButton = "Set Up Git\u2026";
    static constexpr std::string_view cloningText = "Cloning\u2026";
    static constexpr std::string_view cancelButton = "Cancel";
    static constexpr std::string_view cloneButton = "Clone";
    // Shown for a failure that carries no message of its own.
    static constexpr std::string_view unknownFailureMessage = "The repository could not be cloned.";
    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 520;

    // Opens the Git setup view over the sheet for the issue; `onReady` when Git is usable now, `onClose`
    // when the user closed it. Returns the dialog it opened.
    using GitSetupPresenter =
        std::function<QDialog*(QWidget* parent, const GitInstallationIssue& issue,
                               std::function<void()> onReady, std::function<void()> onClose)>;
    // Asks for the parent folder: the chosen folders, or none when the choice was cancelled or failed.
    using FolderChooser = std::function<std::optional<std::vector<FileURL>>(QWidget* parent)>;

    struct Dependencies {
        std::shared_ptr<RepositoryCloning> cloning;
        // Absent when the Git installation cannot be checked: no Git setup is offered then.
        GitSetupPresenter presentGitSetup{};
        // The system's folder chooser when absent.
        FolderChooser chooseFolder{};
    };

    CloneRepositoryView(QWidget* parent, Dependencies dependencies,
                        std::function<void(const FileURL&)> didClone);
    ~CloneRepositoryView() override;

    // The folder name the address suggests: its last path component, or for the form host:name the part
    // after the colon, without one ending ".git" (in lower case only).
    static std::string suggestedDestinationName(std::string_view remoteURL);
    // Trimmed, not empty, neither "." nor "..", and without "/".
    static bool isValidDestinationName(std::string_view destinationName);

    bool canClone() const;
    bool isCloning() const noexcept { return isCloning_; }
    const std::optional<std::string>& progressMessage() const noexcept { return progressMessage_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::optional<FileURL>& parentDirectory() const noexcept { return parentDirectory_; }

public slots:
    // The "Cancel" action: cancels a running clone without waiting for it, then closes the sheet.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct CloneAttempt;

    void buildLayout();
    void remoteURLChanged();
    void destinationNameChanged();
    void chooseParentFolder();
    void startClone();
    void finishClone(const std::shared_ptr<CloneAttempt>& attempt, std::optional<FileURL> cloned,
                     std::exception_ptr error);
    void showGitSetup();
    void cancelClone();
    void refresh();

    Dependencies dependencies_;
    std::function<void(const FileURL&)> didClone_;
    VandrelTheme* theme_ = nullptr;

    std::optional<FileURL> parentDirectory_;
    bool isCloning_ = false;
    std::optional<std::string> progressMessage_;
    std::optional<std::string> errorMessage_;
    std::optional<GitInstallationIssue> gitInstallationIssue_;
    QPointer<QDialog> gitSetup_;
    bool destinationWasEdited_ = false;
    bool isApplyingDestinationSuggestion_ = false;
    std::shared_ptr<CloneAttempt> attempt_;
    Task<void> cloneTask_;

    QLineEdit* remoteURLField_ = nullptr;
    QLineEdit* branchField_ = nullptr;
    QLabel* parentFolderText_ = nullptr;
    QLineEdit* destinationNameField_ = nullptr;
    QCheckBox* recurseSubmodulesSwitch_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QLabel* progressText_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* setUpGit_ = nullptr;
    QWidget* cloningIndicator_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* clone_ = nullptr;
};

} // namespace vandrel
