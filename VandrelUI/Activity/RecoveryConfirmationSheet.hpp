#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include <QDialog>
#include <QPointer>

#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/RepositoryRecoveryReceipt.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class QVBoxLayout;
class QProgressBar;

namespace vandrel {

class ActivityRecoveryStore;
class ApplicationUpdateDraftAttachment;

// The texts of a restore, by the artifact's kind.
namespace RecoveryTexts {
inline constexpr std::string_view nothingChanged = "Nothing was changed";
inline constexpr std::string_view mayHaveChanged = "The repository may have changed. Inspect it before continuing.";
inline constexpr std::string_view ready = "Ready for exact preflight";
inline constexpr std::string_view verifying = "Verifying exact repository state\u2026";
inline constexpr std::string_view note =
    "Vandrel verifies the repository identity, exact OIDs, component checksums, active operation state, and "
    "patch applicability before changing files.";
inline constexpr std::string_view invalidBranchName = "Choose a valid local recovery branch name.";

// The restore button's title; none unless the artifact is available and of a kind that restores.
std::optional<std::string> restoreActionTitle(const RepositoryActivityRecord& record);
// The sheet's header and confirm title.
std::string sheetTitle(const RepositoryActivityRecord& record);
// What the restore will change, in one sentence naming the exact objects.
std::string consequenceSentence(const RepositoryActivityRecord& record, std::string_view repositoryPath);
std::string componentLabel(RecoveryArtifactComponentKind kind);
// The files a restore of discarded changes writes, then those it leaves, one a line.
std::string restoredFilesText(const RecoveryRestorePlan& plan);
// "recovery/" and the before object's short form, or the record id's first group.
std::string defaultRecoveryBranchName(const RepositoryActivityRecord& record);
// Whether a restore failure offers to locate the repository for this record.
bool offersLocateRepository(const RepositoryActivityRecord& record, std::string_view message);
} // namespace RecoveryTexts

// The window-modal sheet that confirms one restore: the repository it acts on, the recorded objects,
// the components and the exact consequence. It starts the store's restore and shows its progress and
// failure; it cannot be closed while the restore runs, and a successful restore closes it.
class RecoveryConfirmationSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 620;

    RecoveryConfirmationSheet(ActivityRecoveryStore& store, RepositoryActivityRecord record,
                              std::string branchName, std::function<void()> locateRepository, QWidget* parent);
    ~RecoveryConfirmationSheet() override;

    // Re-reads the store and the record; the detail calls it on every change.
    void refresh();
    const RepositoryActivityRecord& record() const noexcept { return record_; }
    QPushButton* confirmButton() const noexcept { return confirm_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QLineEdit* branchField() const noexcept { return branch_; }
    QLabel* statusLabel() const noexcept { return status_; }

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool canConfirm() const;
    void drawSymbol();

    ActivityRecoveryStore& store_;
    RepositoryActivityRecord record_;
    std::function<void()> locateRepository_;
    QLabel* symbol_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* repository_ = nullptr;
    QLineEdit* branch_ = nullptr;
    QLabel* branchReason_ = nullptr;
    QLabel* consequence_ = nullptr;
    QLabel* files_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureMessage_ = nullptr;
    QPushButton* locate_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    ApplicationUpdateDraftAttachment* draft_ = nullptr;
};

} // namespace vandrel
