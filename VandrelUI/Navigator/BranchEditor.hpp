#pragma once

#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelUI/Repository/BranchDraft.hpp"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vandrel {

namespace BranchEditorText {
inline constexpr const char* newBranchTitle = "New Branch";
inline constexpr const char* trackingBranchTitle = "Create Local Tracking Branch";
inline constexpr const char* branchName = "Branch name";
inline constexpr const char* namePlaceholder = "feature/payment";
inline constexpr const char* willBeCreatedAs = "Will be created as";
inline constexpr const char* startPoint = "Start point";
inline constexpr const char* startPointHint = "HEAD uses the currently checked-out commit.";
inline constexpr const char* checkoutAfterCreating = "Check out after creating";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* create = "Create Branch";
inline constexpr const char* creating = "Creating branch\u2026";
inline constexpr const char* valid = "Valid Git branch name. The exact name above will be used.";
inline constexpr const char* adjusted =
    "Adjusted for Git: unsupported characters and invalid path separators were "
    "replaced or removed. The exact name above will be used.";
inline constexpr const char* empty = "Enter a name to preview the branch that will be created.";
inline constexpr const char* reserved = "HEAD is reserved by Git. Choose another branch name.";
inline constexpr const char* invalid = "This name cannot be used as a Git branch. Adjust the name above.";
} // namespace BranchEditorText

// The title of the sheet for a draft: a start point on one of the remotes makes it a tracking branch.
std::string branchEditorTitle(const BranchDraft& draft, const std::vector<std::string>& remoteNames);
// The verdict shown under the preview.
std::string branchProposalMessage(const BranchNameProposal& proposal);

// The window-modal sheet that creates a local branch. It never runs Git: it hands a finished draft to
// `save` and waits for its one answer (none: created, the sheet closes; a message: shown, it stays).
class BranchEditor final : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<std::string>)>;
    using Save = std::function<void(const BranchDraft&, Completion)>;

    BranchEditor(std::string title, BranchDraft draft, std::vector<std::string> existingLocalNames, Save save,
                 QWidget* parent = nullptr);

    const BranchDraft& draft() const noexcept { return draft_; }
    bool isCreating() const noexcept { return isCreating_; }
    const std::optional<std::string>& creationError() const noexcept { return creationError_; }

    void submit();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishCreation(std::optional<std::string> message);
    void render();
    BranchNameProposal proposal() const;

    BranchDraft draft_;
    std::vector<std::string> existingLocalNames_;
    Save save_;
    bool isCreating_ = false;
    std::optional<std::string> creationError_;
    // Answers to submits before the newest are ignored.
    std::uint64_t submission_ = 0;

    QLineEdit* name_;
    QLabel* preview_;
    QLabel* verdict_;
    QLineEdit* startPoint_;
    QCheckBox* checkout_;
    QLabel* failure_;
    QLabel* progress_;
    QPushButton* cancel_;
    QPushButton* create_;
};

} // namespace vandrel
