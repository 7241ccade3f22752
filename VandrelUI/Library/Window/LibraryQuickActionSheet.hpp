#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vandrel {

class LibraryQuickActionStore;

namespace LibraryQuickActionSheetText {
inline constexpr std::string_view reading = "Reading repository\u2026";
inline constexpr std::string_view localBranch = "Local branch";
inline constexpr std::string_view remote = "Remote";
inline constexpr std::string_view chooseRemote = "Choose a remote";
inline constexpr std::string_view remoteBranch = "Remote branch";
inline constexpr std::string_view publishNote = "Publishes the current branch and sets this destination as its upstream.";
inline constexpr std::string_view upstreamBranch = "Upstream branch";
inline constexpr std::string_view chooseRemoteBranch = "Choose a remote branch";
inline constexpr std::string_view upstreamNote =
    "Uses an existing remote branch as upstream, then pulls with the selected method.";
inline constexpr std::string_view server = "Server";
inline constexpr std::string_view localCommit = "Local commit";
inline constexpr std::string_view checkingDestination = "Checking destination\u2026";
inline constexpr std::string_view chooseValidDestination = "Choose a valid destination to continue.";
inline constexpr std::string_view destinationUnavailable =
    "This destination is unavailable. Refresh Library and try again.";
inline constexpr std::string_view working = "Working\u2026";
inline constexpr std::string_view pleaseWait =
    "Please wait for Git to finish. Closing this view would not undo the operation.";
inline constexpr std::string_view completed = "Operation completed";
inline constexpr std::string_view continueWorking = "You can continue working in Library.";
inline constexpr std::string_view attentionNote =
    "Continue the operation or resolve conflicts in the repository when you are ready.";
inline constexpr std::string_view openRepository = "Open Repository\u2026";
inline constexpr std::string_view reviewAgain = "Review Again";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view cancel = "Cancel";
} // namespace LibraryQuickActionSheetText

// The symbol and the review sentence of each action.
std::string_view libraryQuickActionSymbol(LibraryQuickAction action);
std::string_view libraryQuickActionReviewDescription(LibraryQuickAction action);
// The picker value of a remote branch: the remote, U+0000, the branch. The separator cannot occur in
// either name, so "origin" + "feature/x" never reads as "origin/feature" + "x".
std::string upstreamSelectionText(std::string_view remote, std::string_view branch);

// The sheet in which one library quick action is reviewed, run and finished: a header, the repository,
// the destination chooser, the reviewed destination and the status, and the bar of buttons for the phase.
// It holds no state of its own: everything shown comes from the store, and every change goes back to it.
// While the operation runs it cannot be closed. Only a real close ends the store; a minimised window
// hides the sheet without ending anything.
class LibraryQuickActionSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 540;
    static constexpr int sheetHeight = 420;

    LibraryQuickActionSheet(std::shared_ptr<LibraryQuickActionStore> store, std::function<void()> dismiss,
                            std::function<void()> openRepository, QWidget* parent = nullptr);
    ~LibraryQuickActionSheet() override;

    LibraryQuickActionStore& store() const { return *store_; }
    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void chooseUpstream(int index);

    std::shared_ptr<LibraryQuickActionStore> store_;
    std::function<void()> dismiss_;
    std::function<void()> openRepository_;

    QWidget* reading_ = nullptr;
    QWidget* localBranch_ = nullptr;
    QLabel* localBranchValue_ = nullptr;
    QWidget* remoteChooser_ = nullptr;
    QComboBox* remote_ = nullptr;
    QWidget* publishing_ = nullptr;
    QLineEdit* branch_ = nullptr;
    QWidget* upstreamChooser_ = nullptr;
    QComboBox* upstream_ = nullptr;
    QWidget* target_ = nullptr;
    QLabel* targetLabel_ = nullptr;
    QLabel* targetValue_ = nullptr;
    QLabel* serverValue_ = nullptr;
    QWidget* localCommit_ = nullptr;
    QLabel* localCommitValue_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* waiting_ = nullptr;
    QLabel* completed_ = nullptr;
    QLabel* continueWorking_ = nullptr;
    QLabel* attention_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool isRendering_ = false;
};

} // namespace vandrel
