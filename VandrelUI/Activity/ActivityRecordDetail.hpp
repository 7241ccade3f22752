#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vandrel {

class ActivityRecoveryStore;
class ActivityValueRow;
class DiffSurfaceView;
class RecoveryConfirmationSheet;

// The texts the detail builds from a record and the store.
namespace ActivityDetailTexts {
std::string outcomeSentence(RepositoryActivityOutcome outcome);
std::string previewComponentTitle(RecoveryArtifactComponentKind kind);
// Repository, reference, before, after, outcome and (when present) diagnostics, one a line.
std::string exactContextText(const RepositoryActivityRecord& record);
std::string preflightSummaryText(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store);
std::string recoveryStateText(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store);
// The restore action's title for the record: RecoveryTexts::restoreActionTitle, none once the store finds
// the record restored.
std::optional<std::string> restoreActionTitle(const RepositoryActivityRecord& record,
                                              const ActivityRecoveryStore& store);
// "Vandrel-", the record id, "-", the component kind (or "recovery") and ".patch".
std::string exportFileName(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store);
} // namespace ActivityDetailTexts

// The record detail: a header, the context strip, the status row, the sections (result, before and
// after, the recovery artifact with its preview, the restore and export failures, the diagnostics) and
// the action bar. It presents the confirmation sheet and changes nothing but through the store.
class ActivityRecordDetail final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view readOnlyReason = "Recovery preview \u00B7 read only";

    // Choosers the detail asks for a folder and for an export destination; the file dialogs by default.
    using FolderChooser = std::function<std::optional<std::string>(QWidget* parent)>;
    using SaveChooser = std::function<std::optional<std::string>(QWidget* parent, const QString& proposedName)>;

    ActivityRecordDetail(ActivityRecoveryStore& store, std::function<void(const FileURL&)> openRepository,
                         QWidget* parent = nullptr);
    ~ActivityRecordDetail() override;

    void setRecord(const RepositoryActivityRecord& record);
    const std::optional<RepositoryActivityRecord>& record() const noexcept { return record_; }
    void setDensity(VandrelDensity density);
    void setChoosers(FolderChooser folder, SaveChooser save);

    // The actions of the action bar and the error blocks.
    void copyToPasteboard(const std::string& text);
    void locateRepository();
    void openRecordRepository();
    void exportSelectedPatch();
    void presentRecoverySheet();

    RecoveryConfirmationSheet* recoverySheet() const { return sheet_.data(); }
    DiffSurfaceView* diffSurface() const noexcept { return surface_; }
    // The scrolled column of the record's sections.
    QScrollArea* sections() const noexcept { return scroll_; }
    const std::string& recoveryBranchName() const noexcept { return recoveryBranchName_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refresh();
    void refreshRetainedComponents();
    void refreshPreview();
    void refreshActionBar();
    void storeChanged();
    QWidget* section(const QString& title, QWidget* content, const char* name);

    ActivityRecoveryStore& store_;
    std::function<void(const FileURL&)> openRepository_;
    std::optional<RepositoryActivityRecord> record_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    FolderChooser chooseFolder_;
    SaveChooser chooseDestination_;
    std::string recoveryBranchName_;
    std::optional<std::string> watchedReceiptSummary_;
    QPointer<RecoveryConfirmationSheet> sheet_;

    QWidget* header_ = nullptr;
    QWidget* accentBar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* repositoryLine_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* startedRelative_ = nullptr;
    QWidget* contextStrip_ = nullptr;
    QLabel* context_ = nullptr;
    QLabel* contextReference_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QProgressBar* statusProgress_ = nullptr;
    QLabel* preflight_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* outcomeSentence_ = nullptr;
    QLabel* started_ = nullptr;
    QWidget* finishedRow_ = nullptr;
    QLabel* finished_ = nullptr;
    ActivityValueRow* reference_ = nullptr;
    ActivityValueRow* before_ = nullptr;
    ActivityValueRow* after_ = nullptr;
    QWidget* artifactSection_ = nullptr;
    QWidget* retainedComponents_ = nullptr;
    QFormLayout* retainedRows_ = nullptr;
    // The label and size of each component listed without a preview, as last shown.
    std::vector<std::pair<QString, QString>> shownRetainedRows_;
    QLabel* componentLabel_ = nullptr;
    QWidget* componentPicker_ = nullptr;
    QHBoxLayout* componentButtons_ = nullptr;
    QButtonGroup* componentGroup_ = nullptr;
    QStackedWidget* preview_ = nullptr;
    QLabel* previewError_ = nullptr;
    QPlainTextEdit* previewText_ = nullptr;
    QComboBox* filePicker_ = nullptr;
    DiffSurfaceView* surface_ = nullptr;
    QWidget* recoveryErrorSection_ = nullptr;
    QLabel* recoveryErrorMessage_ = nullptr;
    QPushButton* locateButton_ = nullptr;
    QWidget* exportErrorSection_ = nullptr;
    QLabel* exportErrorMessage_ = nullptr;
    QWidget* diagnosticsSection_ = nullptr;
    QToolButton* diagnosticsToggle_ = nullptr;
    QPlainTextEdit* diagnostics_ = nullptr;
    QWidget* actionBar_ = nullptr;
    QLabel* stateText_ = nullptr;
    QToolButton* copyDetails_ = nullptr;
    QToolButton* openRepositoryButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    bool narrowActions_ = false;
    bool restoreStyled_ = false;
};

} // namespace vandrel
