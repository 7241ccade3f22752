#pragma once

#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"
#include "VandrelUI/Repository/RepositoryStoreRecords.hpp"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vandrel {

class RepositoryStore;

namespace CommitCheckoutText {
inline constexpr std::string_view title = "Check Out Commit";
inline constexpr std::string_view commit = "Commit";
inline constexpr std::string_view currentHEAD = "Current HEAD";
inline constexpr std::string_view currentBranch = "Current branch";
inline constexpr std::string_view currentState = "Current state";
inline constexpr std::string_view detachedHEAD = "Detached HEAD";
inline constexpr std::string_view destination = "Destination";
inline constexpr std::string_view chooseBranch = "Choose a branch…";
inline constexpr std::string_view localPrefix = "Local: ";
inline constexpr std::string_view remotePrefix = "Remote: ";
inline constexpr std::string_view createBranch = "Create Branch…";
inline constexpr std::string_view detachedOption = "Detached HEAD (advanced)";
inline constexpr std::string_view chooseExplanation =
    "Several branches point to this commit. Choose the branch you want to work on.";
inline constexpr std::string_view trackingPrefix = "Creates and checks out a local branch tracking ";
inline constexpr std::string_view trackingSuffix =
    ". Uses the local remote-tracking version; no Fetch or Push runs.";
inline constexpr std::string_view detachedWarning = "Detached HEAD is not a branch. New commits can become "
                                                    "difficult to find unless you create a branch later.";
inline constexpr std::string_view localBranchName = "Local branch name";
inline constexpr std::string_view branchNamePlaceholder = "New branch name";
inline constexpr std::string_view finalName = "Final name";
inline constexpr std::string_view footnote =
    "Vandrel never stashes, resets, cleans, or discards changes for checkout.";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view checkOutBranch = "Check Out Branch";
inline constexpr std::string_view createAndCheckOut = "Create and Check Out";
inline constexpr std::string_view checkOutDetached = "Check Out Detached";
} // namespace CommitCheckoutText

// Why no destination may be offered: an operation in progress, or changes and conflicts in the working copy.
std::optional<std::string> commitCheckoutBlockedReason(const CommitCheckoutPreview& preview);
// What the name field says about the typed name; none while it is usable or still empty.
std::optional<std::string> commitCheckoutBranchNameMessage(const BranchNameProposal& proposal);
std::string commitCheckoutConfirmTitle(const CommitCheckoutSelection& selection);
bool commitCheckoutCanConfirm(const CommitCheckoutPreview& preview, const CommitCheckoutSelection& selection,
                              const BranchNameProposal& proposal);

// The sheet in which the user decides how a commit is checked out. It keeps nothing of its own: the
// choice and the typed name live in the window's store, which runs the checkout.
class CommitCheckoutSheet final : public QDialog {
    Q_OBJECT
public:
    CommitCheckoutSheet(std::shared_ptr<RepositoryStore> store, CommitCheckoutPreview preview,
                        QWidget* parent = nullptr);

    // Dismissing the sheet in any way ends the preparation in the store.
    void reject() override;

private:
    void update();

    std::weak_ptr<RepositoryStore> store_;
    CommitCheckoutPreview preview_;
    QWidget* destinations_ = nullptr;
    QButtonGroup* choices_ = nullptr;
    QLabel* chooseExplanation_ = nullptr;
    QLabel* trackingExplanation_ = nullptr;
    QLabel* trackingReference_ = nullptr;
    QWidget* nameFields_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* finalName_ = nullptr;
    QLabel* nameMessage_ = nullptr;
    QLabel* detachedWarning_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::vector<CommitCheckoutSelection> options_;
};

// Shows the checkout sheet over a window while its store holds a preview.
class CommitCheckoutPresenter final : public QObject {
    Q_OBJECT
public:
    CommitCheckoutPresenter(QWidget* window, std::shared_ptr<RepositoryStore> store);
    CommitCheckoutSheet* sheet() const { return sheet_; }

private:
    void follow();

    QWidget* window_ = nullptr;
    std::weak_ptr<RepositoryStore> store_;
    QPointer<CommitCheckoutSheet> sheet_;
};

} // namespace vandrel
