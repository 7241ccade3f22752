#pragma once

#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"
// After the views: moc reads <compare> only once a standard header has set it up.
#include "VandrelPlatform/UUID.hpp"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace vandrel {

class BackendWarningBar;
class EdgeOverlayMotion;
class ProgressBanner;
class RepositoryMissingBar;
class RepositoryStore;
class RepositoryWorkspaceChrome;
class RepositoryWorkspaceColumns;

namespace RepositoryWorkspaceAlertText {
inline constexpr std::string_view title = "Git operation failed";
// A refusal before Git ran because what the user confirmed no longer holds: Git did not fail.
inline constexpr std::string_view reviewChangedTitle = "The repository changed after review";
inline constexpr std::string_view reviewChangedNote =
    "Git did not fail: Vandrel stopped before running it, and nothing was changed.";
inline constexpr std::string_view unknownError = "Unknown error";
inline constexpr std::string_view ok = "OK";
// Beside a failure that offers to remove the lock files a stopped Git left.
inline constexpr std::string_view removeStaleLock = "Remove Lock File";
inline constexpr std::string_view removeStaleLocks = "Remove Lock Files";
} // namespace RepositoryWorkspaceAlertText

// A sheet of the workspace: closing it by Escape or by the window system asks the owning store, and
// the sheet stays when the store keeps it presented.
class RepositoryWorkspaceSheetDialog final : public QDialog {
    Q_OBJECT
public:
    RepositoryWorkspaceSheetDialog(std::function<void()> dismiss, std::function<bool()> isPresented,
                                   QWidget* parent);
    void reject() override;
    // Closes without asking: the store already ended the presentation.
    void release();

private:
    std::function<void()> dismiss_;
    std::function<bool()> isPresented_;
};

// The content of a repository window: its toolbar and title (when it manages them), the backend's
// warning bar, the bar that says the repository's folder is gone, the columns or the focused review, and
// every presentation that belongs to the window as a whole (the progress banner, the configuration panel, the
// "Git operation failed" alert and the sheets). It keeps no state of its own: each store change brings every
// part in line with the store, and every dismissal is handed back to the store.
class RepositoryWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 620;
    static constexpr int configurationPanelWidth = 440;

    struct Options {
        // The window's title; the repository folder's name when empty.
        QString displayName{};
        bool managesWindowChrome = true;
        RepositoryWorkspaceViews views = RepositoryWorkspaceViews::standard();
        // Opens a window scene by its identifier ("activity-recovery").
        std::function<void(std::string_view identifier)> openWindow{};
    };

    RepositoryWorkspaceView(std::shared_ptr<RepositoryStore> store, Options options,
                            QWidget* parent = nullptr);
    ~RepositoryWorkspaceView() override;

    const std::shared_ptr<RepositoryStore>& store() const noexcept { return store_; }
    RepositoryWorkspaceColumns* columns() const noexcept { return columns_; }
    // Null when the window's chrome is managed elsewhere.
    RepositoryWorkspaceChrome* chrome() const noexcept { return chrome_; }
    BackendWarningBar* warningBar() const noexcept { return warningBar_; }
    RepositoryMissingBar* missingBar() const noexcept { return missingBar_; }
    ProgressBanner* progressBanner() const noexcept { return progressBanner_; }
    // The banner of the last finished merge, while the window's presentation holds its receipt.
    QWidget* mergeReceipt() const { return mergeReceipt_.data(); }
    // The bar of the last finished rebase, while no merge receipt is shown.
    QWidget* operationReceipt() const { return operationReceipt_.data(); }
    // The bar of the window's last other command (a pull, a push, a publish, a stopped cherry-pick),
    // while the presentation holds its receipt.
    QWidget* syncReceipt() const { return syncReceipt_.data(); }
    QWidget* configurationPanel() const { return configurationPanel_.data(); }
    QMessageBox* errorAlert() const;
    QDialog* sheet(const std::string& objectName) const;
    // Opens a window scene by its identifier; empty when the window cannot open others.
    const std::function<void(std::string_view identifier)>& openWindow() const noexcept {
        return options_.openWindow;
    }
    // What a review inside the window calls to hold automatic fetch while it is presented.
    std::function<void(const UUID& owner, bool isPresented)> reviewGate() const;

    // Brings every part in line with the store; runs after each store change.
    void update();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateAlert();
    void updateSheets();
    void updateOverlays();
    void updateReceipt();
    void placeOverlays();
    void keepFocusWithTheWorkspace(QWidget* old, QWidget* now);
    void moveStrayFocusOn();
    void keepFocusAfterSheet();
    void takeKeyboardFromTheRoot();
    QWidget* nextFocusTarget() const;
    // Whether the widget is this view or inside it, in the window or in one of its sheets.
    bool owns(const QWidget* widget) const;

    std::shared_ptr<RepositoryStore> store_;
    Options options_;
    RepositoryWorkspaceChrome* chrome_ = nullptr;
    BackendWarningBar* warningBar_ = nullptr;
    RepositoryMissingBar* missingBar_ = nullptr;
    RepositoryWorkspaceColumns* columns_ = nullptr;
    ProgressBanner* progressBanner_ = nullptr;
    EdgeOverlayMotion* bannerMotion_ = nullptr;
    bool showsBanner_ = false;
    QVBoxLayout* receiptArea_ = nullptr;
    QPointer<QWidget> mergeReceipt_;
    UUID shownReceipt_{};
    std::optional<std::string> shownPushFailure_;
    QPointer<QWidget> operationReceipt_;
    UUID shownOperationReceipt_{};
    QPointer<QWidget> syncReceipt_;
    UUID shownSyncReceipt_{};
    QPointer<QWidget> configurationPanel_;
    // Lives with the panel it moves.
    QPointer<EdgeOverlayMotion> configurationPanelMotion_;
    QPointer<QMessageBox> errorAlert_;
    // Shown in the alert while the failure offers lock files to remove.
    QPointer<QPushButton> removeStaleLockButton_;
    struct ShownSheet {
        QPointer<RepositoryWorkspaceSheetDialog> dialog;
        std::string key;
        // The owner under which the sheet holds automatic fetch, made once for the view's lifetime.
        UUID gateOwner = UUID::random();
        bool holdsGate = false;
    };
    std::map<std::string, ShownSheet> sheets_;
    bool wasConfigurationPresented_ = false;
    // Where Qt put the focus after the focused control went away, until the workspace moves it on.
    QPointer<QWidget> strayFocus_;
    // A stray focus met while the store's announcement of a new section was still queued: moved on once
    // the columns show that section.
    QPointer<QWidget> strayFocusAwaitingSection_;
    // The section the columns were last asked to show.
    std::optional<RepositorySection> shownSection_;
    // A control of the detail column let the keyboard go to nothing while another section was chosen
    // (a diff whose file the section change dropped): the section shown next takes it.
    bool isFocusDroppedBySectionChange_ = false;
    std::uint64_t sectionFocusRequest_ = 0;
    // The window's control that had the keyboard when one of its sheets took it.
    QPointer<QWidget> focusBeforeSheet_;
    QMetaObject::Connection focusConnection_;
};

} // namespace vandrel
