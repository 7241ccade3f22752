#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RebaseOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Windows/RepositoryToolbarPriority.hpp"
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

namespace vandrel {

namespace {

// The application's reduce-motion setting, as the window's theme holds it.
bool reducesMotionIn(const QWidget& widget) {
    const VandrelTheme* theme = VandrelTheme::of(&widget);
    return theme != nullptr && theme->reducesMotion();
}

QString folderName(const RepositoryStore& store) {
    std::string path = standardizedPath(store.snapshot().repositoryURL);
    return QString::fromStdString(std::filesystem::path(path).filename().string());
}

constexpr int bannerBottomMargin = VandrelDesign::Spacing::medium;

bool takesFocus(const QWidget& widget) {
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) != 0;
}

// The first widget of the page, in its focus chain, that takes the focus and, when `listsOnly`, is a
// list or a table.
QWidget* firstFocusable(QWidget* page, bool listsOnly) {
    if (page == nullptr || !page->isVisible()) {
        return nullptr;
    }
    if (takesFocus(*page) && (!listsOnly || qobject_cast<QAbstractItemView*>(page) != nullptr)) {
        return page;
    }
    for (QWidget* widget = page->nextInFocusChain(); widget != page && page->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if (takesFocus(*widget) && (!listsOnly || qobject_cast<QAbstractItemView*>(widget) != nullptr)) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

// ---- sheets ----

RepositoryWorkspaceSheetDialog::RepositoryWorkspaceSheetDialog(std::function<void()> dismiss,
                                                               std::function<bool()> isPresented,
                                                               QWidget* parent)
    : QDialog(parent, Qt::Sheet), dismiss_(std::move(dismiss)), isPresented_(std::move(isPresented)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
}

void RepositoryWorkspaceSheetDialog::reject() {
    if (dismiss_) {
        dismiss_();
    }
    // The owning store decides: while it keeps the sheet presented (it is saving, deleting, running a
    // command) the sheet stays on screen.
    if (isPresented_ && isPresented_()) {
        return;
    }
    QDialog::reject();
}

void RepositoryWorkspaceSheetDialog::release() {
    QDialog::done(QDialog::Accepted);
}

// ---- workspace ----

RepositoryWorkspaceView::RepositoryWorkspaceView(std::shared_ptr<RepositoryStore> store, Options options,
                                                 QWidget* parent)
    : QWidget(parent), store_(std::move(store)), options_(std::move(options)) {
    setObjectName("vandrel.repositoryWorkspace");
    setMinimumSize(minimumWidth, minimumHeight);
    if (options_.displayName.isEmpty()) {
        options_.displayName = folderName(*store_);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (options_.managesWindowChrome) {
        chrome_ = new RepositoryWorkspaceChrome(options_.displayName, options_.openWindow, this);
        chrome_->setStore(store_);
        layout->addWidget(chrome_);
        auto* priority = new RepositoryToolbarPriority(this);
        priority->schedulePriorityUpdate();
    }
    warningBar_ = new BackendWarningBar(this);
    warningBar_->hide();
    layout->addWidget(warningBar_);
    missingBar_ = new RepositoryMissingBar(this);
    missingBar_->hide();
    connect(missingBar_, &RepositoryMissingBar::checkAgainRequested, this,
            [this] { store_->perform(RepositoryToolbarAction::refresh); });
    layout->addWidget(missingBar_);
    columns_ = new RepositoryWorkspaceColumns(store_, options_.views, this);
    layout->addWidget(columns_, 1);
    receiptArea_ = new QVBoxLayout;
    receiptArea_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(receiptArea_);

    progressBanner_ = new ProgressBanner(this);
    progressBanner_->hide();
    bannerMotion_ = new EdgeOverlayMotion(*progressBanner_, progressBanner_->shadow(), Qt::BottomEdge);

    for (const auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                              &RepositoryStore::activityChanged, &RepositoryStore::layoutChanged,
                              &RepositoryStore::settingsChanged}) {
        connect(store_.get(), signal, this, &RepositoryWorkspaceView::update);
    }
    focusConnection_ =
        connect(qApp, &QApplication::focusChanged, this, &RepositoryWorkspaceView::keepFocusWithTheWorkspace);
    wasConfigurationPresented_ = store_->isConfigurationInspectorPresented();
    update();
    for (const RepositoryWorkspaceViews::Companion& companion : options_.views.companions) {
        if (companion) {
            companion(store_, *this);
        }
    }
    QTimer::singleShot(0, this, &RepositoryWorkspaceView::takeKeyboardFromTheRoot);
}

void RepositoryWorkspaceView::takeKeyboardFromTheRoot() {
    // The window's nameless root holds the keyboard until the workspace is built, so that no field takes
    // it first; once built, the list the window shows takes it, unless the user moved it meanwhile.
    QWidget* held = window()->focusWidget();
    if (held != nullptr && (held == this || !held->isAncestorOf(this))) {
        return;
    }
    if (QWidget* target = nextFocusTarget(); qobject_cast<QAbstractItemView*>(target) != nullptr) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

RepositoryWorkspaceView::~RepositoryWorkspaceView() {
    // The children destroyed after this body move the focus as they go, and this is no longer a
    // workspace to receive it.
    disconnect(focusConnection_);
    for (auto& [name, shown] : sheets_) {
        if (shown.dialog) {
            shown.dialog->release();
        }
    }
}

QMessageBox* RepositoryWorkspaceView::errorAlert() const {
    return errorAlert_.data();
}

QDialog* RepositoryWorkspaceView::sheet(const std::string& objectName) const {
    const auto found = sheets_.find(objectName);
    return found == sheets_.end() ? nullptr : found->second.dialog.data();
}

std::function<void(const UUID&, bool)> RepositoryWorkspaceView::reviewGate() const {
    return [store = std::weak_ptr<RepositoryStore>(store_)](const UUID& owner, bool isPresented) {
        if (const std::shared_ptr<RepositoryStore> held = store.lock()) {
            held->setReviewGate(owner, isPresented);
        }
    };
}

void RepositoryWorkspaceView::update() {
    if (chrome_ != nullptr) {
        chrome_->update();
    }
    const std::optional<std::string>& warning = store_->backend().warning;
    if (warning) {
        warningBar_->setMessage(*warning);
    }
    warningBar_->setVisible(warning.has_value());
    if (store_->isRepositoryMissing()) {
        missingBar_->setFolder(standardizedPath(store_->snapshot().repositoryURL));
    }
    missingBar_->setVisible(store_->isRepositoryMissing());
    columns_->update();
    // Another section chosen while the keyboard was in the detail column (Ctrl+1 or Ctrl+2 from a diff):
    // the control keeps the keyboard though the section it served is no longer the one shown, and the
    // keyboard goes on to what the new section shows, as from a control that went away. A section the
    // user asks for while the keyboard is in a receipt's bar, which serves no section, is shown with the
    // keyboard on it, also when it was shown already.
    const bool sectionChanged = shownSection_ && *shownSection_ != store_->selectedSection();
    const bool sectionAsked =
        std::exchange(sectionFocusRequest_, store_->sectionFocusRequest()) != store_->sectionFocusRequest();
    if ((sectionChanged || sectionAsked) && strayFocus_ == nullptr && strayFocusAwaitingSection_ == nullptr) {
        QWidget* focused = QApplication::focusWidget();
        const auto inReceipt = [focused](const QWidget* receipt) {
            return receipt != nullptr && receipt->isAncestorOf(focused);
        };
        if (focused != nullptr &&
            ((sectionChanged && columns_->detailColumn()->isAncestorOf(focused)) ||
             inReceipt(mergeReceipt_) || inReceipt(syncReceipt_) || inReceipt(operationReceipt_))) {
            strayFocusAwaitingSection_ = focused;
        }
    }
    shownSection_ = store_->selectedSection();
    if (std::exchange(isFocusDroppedBySectionChange_, false) && QApplication::focusWidget() == nullptr &&
        strayFocus_ == nullptr) {
        QTimer::singleShot(0, this, [this] {
            if (QApplication::focusWidget() != nullptr || strayFocus_ != nullptr ||
                !columns_->showsSelection(store_->selectedSection(), store_->isReviewFocused())) {
                return;
            }
            if (QWidget* target = nextFocusTarget()) {
                target->setFocus(Qt::MouseFocusReason);
            }
        });
    }
    if (strayFocusAwaitingSection_ &&
        columns_->showsSelection(store_->selectedSection(), store_->isReviewFocused())) {
        QPointer<QWidget> awaited = std::exchange(strayFocusAwaitingSection_, nullptr);
        if (strayFocus_ == nullptr) {
            strayFocus_ = awaited;
            QTimer::singleShot(0, this, &RepositoryWorkspaceView::moveStrayFocusOn);
        }
    }

    // Opening the panel reads the configuration afresh; closing it reads nothing.
    const bool configurationPresented = store_->isConfigurationInspectorPresented();
    if (configurationPresented != wasConfigurationPresented_) {
        wasConfigurationPresented_ = configurationPresented;
        if (configurationPresented) {
            store_->readConfiguration(false);
        }
    }
    updateOverlays();
    updateReceipt();
    updateAlert();
    updateSheets();
}

void RepositoryWorkspaceView::updateOverlays() {
    const bool reducesMotion = reducesMotionIn(*this);
    const std::optional<std::string>& progress = store_->progressMessage();
    if (progress) {
        progressBanner_->setMessage(*progress);
        progressBanner_->raise();
    }
    if (progress.has_value() != showsBanner_) {
        showsBanner_ = progress.has_value();
        if (showsBanner_) {
            placeOverlays();
            bannerMotion_->enter(reducesMotion);
        } else {
            bannerMotion_->leave(reducesMotion);
        }
    }

    const bool presented = store_->isConfigurationInspectorPresented();
    if (presented && !configurationPanel_) {
        QWidget* panel = nullptr;
        if (options_.views.configurationPanel) {
            panel = options_.views.configurationPanel(store_, this);
        } else {
            panel = makeWorkspacePlaceholder("vandrel.configurationPanel",
                                             QStringLiteral("Git Configuration"), this);
        }
        panel->setAutoFillBackground(true);
        auto* shadow = new FadingDropShadowEffect(panel);
        shadow->setColor(QColor(0, 0, 0, 36));
        shadow->setBlurRadius(36);
        shadow->setOffset(-6, 0);
        panel->setGraphicsEffect(shadow);
        configurationPanel_ = panel;
        configurationPanelMotion_ = new EdgeOverlayMotion(*panel, *shadow, Qt::RightEdge);
        placeOverlays();
        configurationPanelMotion_->enter(reducesMotion);
        // The panel opens with the keyboard on its first control, not where the command was chosen.
        QTimer::singleShot(0, panel, [panel] {
            if (QWidget* first = firstFocusable(panel, false)) {
                first->setFocus(Qt::OtherFocusReason);
            }
        });
    } else if (!presented && configurationPanel_) {
        QWidget* leaving = std::exchange(configurationPanel_, nullptr);
        // Nothing on its way out takes a click or a key; the keyboard moves on as from a control
        // that went away.
        leaving->setEnabled(false);
        if (configurationPanelMotion_) {
            configurationPanelMotion_->leave(reducesMotion, [leaving] { leaving->deleteLater(); });
        } else {
            leaving->deleteLater();
        }
    }
    if (configurationPanel_) {
        // Above the banner and everything else.
        configurationPanel_->raise();
    }
    placeOverlays();
}

void RepositoryWorkspaceView::updateReceipt() {
    const std::optional<MergeReceipt>& receipt = store_->operationPresentation().mergeReceipt();
    // The rebase's bar shows only while no merge receipt does.
    const std::optional<OperationReceipt>& rebaseReceipt = store_->operationPresentation().rebaseReceipt();
    const bool showsRebase = rebaseReceipt && !receipt;
    if (operationReceipt_ && (!showsRebase || rebaseReceipt->id != shownOperationReceipt_)) {
        delete operationReceipt_.data();
    }
    if (showsRebase && !operationReceipt_) {
        const std::weak_ptr<RepositoryStore> weak = store_;
        auto* bar = new OperationReceiptView(
            *rebaseReceipt,
            [weak] {
                if (const auto held = weak.lock()) {
                    held->operationPresentation().setRebaseReceipt(std::nullopt);
                }
            },
            this);
        shownOperationReceipt_ = rebaseReceipt->id;
        operationReceipt_ = bar;
        receiptArea_->addWidget(bar);
        tellReceipt(bar, true);
    }
    const std::optional<SyncReceipt>& syncReceipt = store_->operationPresentation().syncReceipt();
    if (syncReceipt_ && (!syncReceipt || syncReceipt->id != shownSyncReceipt_)) {
        delete syncReceipt_.data();
    }
    if (syncReceipt && !syncReceipt_) {
        const std::weak_ptr<RepositoryStore> weak = store_;
        auto* bar = new SyncReceiptBar(
            QString::fromStdString(syncReceipt->headline),
            [weak] {
                if (const auto held = weak.lock()) {
                    held->operationPresentation().setSyncReceipt(std::nullopt);
                }
            },
            this);
        shownSyncReceipt_ = syncReceipt->id;
        syncReceipt_ = bar;
        receiptArea_->addWidget(bar);
        tellReceipt(bar, false);
    }
    const std::optional<std::string>& pushFailure = store_->operationPresentation().mergePushFailure();
    if (mergeReceipt_ && (!receipt || receipt->id != shownReceipt_ || pushFailure != shownPushFailure_)) {
        delete mergeReceipt_.data();
    }
    if (!receipt || mergeReceipt_) {
        return;
    }
    const std::weak_ptr<RepositoryStore> weak = store_;
    auto* banner = new MergeReceiptView(
        *receipt, pushFailure,
        [weak] {
            if (const auto held = weak.lock()) {
                held->showMergeReceiptInHistory();
            }
        },
        [weak] {
            if (const auto held = weak.lock()) {
                held->operationPresentation().clearReceipts();
            }
        },
        this);
    shownReceipt_ = receipt->id;
    shownPushFailure_ = pushFailure;
    mergeReceipt_ = banner;
    receiptArea_->addWidget(banner);
    tellReceipt(banner, true);
}

void RepositoryWorkspaceView::keepFocusWithTheWorkspace(QWidget* old, QWidget* now) {
    // When the focused control disappears (a finished operation's button or list, a button disabled
    // while its command runs) Qt hands the focus to the next widget of the window's chain, and a
    // stacked column that changed its page to the first control of the new page: the sidebar's filter
    // field, or a section's. The user moved nothing there: what they act on next is what the window
    // now shows. A closed sheet gives the focus back to the widget that had it before, which stands
    // unless that was gone too and the chain ended in the sidebar.
    if (old != nullptr && old == strayFocusAwaitingSection_.data()) {
        // Whatever moved it, the focus no longer rests where Qt left it.
        strayFocusAwaitingSection_ = nullptr;
    }
    if (now == nullptr) {
        if (old != nullptr && old->window() == window() && columns_->detailColumn()->isAncestorOf(old) &&
            shownSection_ && *shownSection_ != store_->selectedSection()) {
            isFocusDroppedBySectionChange_ = true;
        }
        // A sheet of this window closed (or the application lost the keyboard while one was shown): the
        // window takes it back at its own focus widget, which may have gone while the sheet was up.
        if (old != nullptr && old->window() != window() && owns(old)) {
            QTimer::singleShot(0, this, &RepositoryWorkspaceView::keepFocusAfterSheet);
        }
        return;
    }
    if (old != nullptr && old->window() == window() && now->window() != window() && owns(now)) {
        focusBeforeSheet_ = old;
    }
    if (now->window() != window() || !isAncestorOf(now)) {
        return;
    }
    if (old != nullptr && old == strayFocus_.data()) {
        // Qt moves it on in the same change, before the user could; unless the user clicked where it
        // now is, which is where it stays.
        strayFocus_ = QGuiApplication::mouseButtons() == Qt::NoButton ? now : nullptr;
        return;
    }
    // Only from a control of this window or of one of its sheets that just went away: a focus from
    // nowhere was asked for (the filter's shortcut), one from another window is the user's.
    if (old == nullptr || (old->isVisible() && old->isEnabled())) {
        return;
    }
    if (!owns(old)) {
        return;
    }
    if (old->window() != window() && !columns_->sidebarColumn()->isAncestorOf(now)) {
        return;
    }
    const bool isQueued = strayFocus_ != nullptr;
    strayFocus_ = now;
    if (isQueued) {
        return;
    }
    // After the change that moved the focus has finished, and only when nothing else moved it since.
    QTimer::singleShot(0, this, &RepositoryWorkspaceView::moveStrayFocusOn);
}

bool RepositoryWorkspaceView::owns(const QWidget* widget) const {
    // Through the sheets' windows too, which isAncestorOf does not cross.
    while (widget != nullptr && widget != this) {
        widget = widget->parentWidget();
    }
    return widget != nullptr;
}

QWidget* RepositoryWorkspaceView::nextFocusTarget() const {
    // What the user acts on next, in this order: the list the window shows (the section's, then the
    // detail's), the receipt of what just finished, the section's first control, the detail's.
    QWidget* section = store_->isReviewFocused() ? static_cast<QWidget*>(columns_->focusedDetail())
                                                 : columns_->sectionPage(store_->selectedSection());
    QWidget* detail = columns_->detailColumn();
    QWidget* receipt = mergeReceipt_  ? mergeReceipt_.data()
                       : syncReceipt_ ? syncReceipt_.data()
                                      : operationReceipt_.data();
    QWidget* target = firstFocusable(section, true);
    target = target != nullptr ? target : firstFocusable(detail, true);
    target = target != nullptr ? target : firstFocusable(receipt, false);
    target = target != nullptr ? target : firstFocusable(section, false);
    return target != nullptr ? target : firstFocusable(detail, false);
}

void RepositoryWorkspaceView::keepFocusAfterSheet() {
    if (strayFocus_ != nullptr || store_->isResolvingConflict()) {
        return;
    }
    // Another of the window's sheets has the keyboard.
    const QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->window() != window() && owns(focused)) {
        return;
    }
    // The control that had the keyboard before the sheet still stands, or Qt gave the window's first
    // control, in the sidebar, what had gone.
    QWidget* held = window()->focusWidget();
    if (held != nullptr && held->isVisible() && held->isEnabled() &&
        (held == focusBeforeSheet_.data() || !columns_->sidebarColumn()->isAncestorOf(held))) {
        return;
    }
    if (QWidget* target = nextFocusTarget(); target != nullptr && target != held) {
        // In a window that is not active yet this only chooses the widget it will give the keyboard to.
        target->setFocus(Qt::MouseFocusReason);
    }
}

void RepositoryWorkspaceView::moveStrayFocusOn() {
    QWidget* stray = std::exchange(strayFocus_, nullptr).data();
    // A conflict being saved hands the keyboard to the next conflicted file itself, once it knows it.
    if (stray == nullptr || QApplication::focusWidget() != stray || store_->isResolvingConflict()) {
        return;
    }
    // The change that moved the focus may also have chosen another section, whose announcement is
    // queued behind this turn: the page it shows is what the user acts on next, once it is shown.
    if (!columns_->showsSelection(store_->selectedSection(), store_->isReviewFocused())) {
        strayFocusAwaitingSection_ = stray;
        return;
    }
    QWidget* target = nextFocusTarget();
    if (target != nullptr && target != stray) {
        // Given as a click gives it: a list that takes the focus otherwise makes its first row
        // current, over the row the store is about to choose.
        target->setFocus(Qt::MouseFocusReason);
    }
}

void RepositoryWorkspaceView::placeOverlays() {
    if (showsBanner_ || progressBanner_->isVisible()) {
        progressBanner_->adjustSize();
        const QSize size = progressBanner_->sizeHint();
        bannerMotion_->place(QRect((width() - size.width()) / 2,
                                   height() - size.height() - bannerBottomMargin, size.width(),
                                   size.height()));
    }
    if (configurationPanel_ && configurationPanelMotion_) {
        const int top = chrome_ != nullptr ? chrome_->geometry().bottom() + 1 : 0;
        configurationPanelMotion_->place(
            QRect(width() - configurationPanelWidth, top, configurationPanelWidth, height() - top));
    }
}

void RepositoryWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RepositoryWorkspaceView::updateAlert() {
    const std::optional<std::string>& message = store_->errorMessage();
    if (!message) {
        if (errorAlert_) {
            errorAlert_->close();
        }
        return;
    }
    if (!errorAlert_) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName("vandrel.gitOperationFailedAlert");
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setTextFormat(Qt::PlainText);
        QPushButton* ok = alert->addButton(qtText(RepositoryWorkspaceAlertText::ok), QMessageBox::RejectRole);
        ok->setObjectName("vandrel.gitOperationFailedAlert.ok");
        alert->setDefaultButton(ok);
        alert->setEscapeButton(ok);
        QPushButton* removeLock =
            alert->addButton(qtText(RepositoryWorkspaceAlertText::removeStaleLock), QMessageBox::ActionRole);
        removeLock->setObjectName("vandrel.repository.removeStaleLock");
        removeStaleLockButton_ = removeLock;
        // Before the alert closes and the message is dismissed, which ends the offer.
        connect(alert, &QMessageBox::buttonClicked, this, [this, removeLock](QAbstractButton* clicked) {
            if (clicked == removeLock) {
                store_->removeOfferedStaleGitLocks();
            }
        });
        // However it closes, the message is dismissed; a new failure presents the alert again.
        connect(alert, &QMessageBox::finished, this, [this] {
            if (store_->errorMessage()) {
                store_->dismissErrorMessage();
            }
        });
        errorAlert_ = alert;
    }
    const bool reviewChanged = store_->isErrorReviewChange();
    const QString title = qtText(reviewChanged ? RepositoryWorkspaceAlertText::reviewChangedTitle
                                               : RepositoryWorkspaceAlertText::title);
    errorAlert_->setWindowTitle(title);
    errorAlert_->setText(title);
    errorAlert_->setIcon(reviewChanged ? QMessageBox::Information : QMessageBox::Warning);
    QString detail = QString::fromStdString(*message);
    if (reviewChanged) {
        detail += QStringLiteral("\n\n") + qtText(RepositoryWorkspaceAlertText::reviewChangedNote);
    }
    setPlainInformativeText(*errorAlert_, detail);
    const std::size_t offeredLocks = store_->offeredStaleGitLocks().size();
    removeStaleLockButton_->setVisible(offeredLocks > 0);
    removeStaleLockButton_->setText(qtText(offeredLocks > 1 ? RepositoryWorkspaceAlertText::removeStaleLocks
                                                            : RepositoryWorkspaceAlertText::removeStaleLock));
    if (!errorAlert_->isVisible()) {
        errorAlert_->open();
    }
}

void RepositoryWorkspaceView::updateSheets() {
    for (const RepositoryWorkspaceSheet& spec : options_.views.sheets) {
        ShownSheet& shown = sheets_[spec.objectName];
        const bool presented = spec.isPresented && spec.isPresented(*store_);
        const std::string key = presented && spec.key ? spec.key(*store_) : std::string();
        if (spec.holdsAutomaticFetch && shown.holdsGate != presented) {
            shown.holdsGate = presented;
            store_->setReviewGate(shown.gateOwner, presented);
        }
        if (shown.dialog && (!presented || key != shown.key)) {
            shown.dialog->release();
            shown.dialog = nullptr;
        }
        if (!presented || shown.dialog) {
            continue;
        }
        const std::weak_ptr<RepositoryStore> weak = store_;
        auto* dialog = new RepositoryWorkspaceSheetDialog(
            [weak, dismiss = spec.dismiss] {
                if (const auto held = weak.lock(); held && dismiss) {
                    dismiss(*held);
                }
            },
            [weak, isPresented = spec.isPresented] {
                const auto held = weak.lock();
                return held && isPresented && isPresented(*held);
            },
            this);
        dialog->setObjectName(QString::fromStdString(spec.objectName));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content = spec.make
                               ? spec.make(store_, dialog)
                               : makeWorkspacePlaceholder(QString::fromStdString(spec.objectName) +
                                                              QStringLiteral(".placeholder"),
                                                          QString::fromStdString(spec.objectName), dialog);
        layout->addWidget(content);
        // The sheet is titled by its content, not by the application.
        dialog->setWindowTitle(content->windowTitle());
        // A sheet its own content closed is forgotten; the store's next change decides whether it returns.
        connect(dialog, &QDialog::finished, this, [this, name = spec.objectName, dialog] {
            ShownSheet& current = sheets_[name];
            if (current.dialog == dialog) {
                current.dialog = nullptr;
            }
            // The store's answer to the dismissal may not announce itself: look again next turn.
            QMetaObject::invokeMethod(this, &RepositoryWorkspaceView::updateSheets, Qt::QueuedConnection);
        });
        shown.dialog = dialog;
        shown.key = key;
        dialog->open();
    }
}

} // namespace vandrel

#include "moc_RepositoryWorkspaceView.cpp"
