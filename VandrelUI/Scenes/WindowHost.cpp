#include "VandrelUI/Scenes/WindowHost.hpp"

#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Settings/UITestPresentationOverrides.hpp"
#include "VandrelUI/Setup/GitBackendChoiceView.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateBridge.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

namespace {

// A title shown on a button: "&" stands for itself, not for a mnemonic.
QString buttonTitle(std::string_view text) {
    return qtText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// "a", "a and b", "a, b and c".
std::string joinedParts(const std::vector<std::string_view>& parts) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) {
            text += index + 1 == parts.size() ? " and " : ", ";
        }
        text += parts[index];
    }
    return text;
}

QWidget* makeSessionBlockedView(const std::string& description, QWidget* parent) {
    auto* view =
        new ContentUnavailableView("lock.shield", qtText(WindowHostText::sessionBlockedTitle), parent);
    view->setObjectName("vandrel.sessionBlocked");
    view->setMinimumSize(720, 480);
    QLabel& title = view->titleLabel();
    title.setObjectName("vandrel.sessionBlocked.title");
    QFont font = title.font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title.setFont(font);
    // Shown as it is: the text was composed at run time, not looked up.
    auto* message = new QLabel(QString::fromStdString(description), view);
    message->setObjectName("vandrel.sessionBlocked.description");
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    if (auto* layout = qobject_cast<QVBoxLayout*>(view->layout())) {
        // Under the title, above the stretch that keeps the three centred.
        layout->insertWidget(layout->count() - 1, message);
    }
    return view;
}

} // namespace

UnfinishedWindowWork unfinishedWorkOf(const RepositoryStore& store) {
    return UnfinishedWindowWork{
        .conflictDrafts = store.hasUnsavedConflictWork(),
        .commitDraft =
            !store.commitMessage().empty() || store.amend() || store.commitIdentityOverride().has_value(),
        .openReview = store.hasOpenRepositoryAction() || store.isReviewPresented(),
        .runningWork = store.isBusy(),
    };
}

QMessageBox* makeUnfinishedWorkAlert(QWidget* parent, const std::vector<UnfinishedWorkEntry>& entries,
                                     bool quitting) {
    namespace T = UnfinishedWorkText;
    const bool conflictDrafts =
        std::any_of(entries.begin(), entries.end(),
                    [](const UnfinishedWorkEntry& entry) { return entry.work.conflictDrafts; });
    auto* alert = new QMessageBox(parent);
    alert->setObjectName(T::alertName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(quitting ? Qt::ApplicationModal : Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    QString informative;
    if (conflictDrafts) {
        alert->setText(qtText(T::conflictDraftsMessage));
        informative = qtText(T::conflictDraftsInformativeText);
    } else {
        alert->setText(qtText(T::message));
        for (const UnfinishedWorkEntry& entry : entries) {
            std::vector<std::string_view> parts;
            if (entry.work.commitDraft) {
                parts.push_back(T::commitDraft);
            }
            if (entry.work.openReview) {
                parts.push_back(T::openReview);
            }
            if (entry.work.runningWork) {
                parts.push_back(T::runningWork);
            }
            informative += QStringLiteral("\u201C") + isolatedName(entry.windowName) +
                           QStringLiteral("\u201D has ") + qtText(joinedParts(parts)) + QStringLiteral(".\n");
        }
        informative += QLatin1Char('\n') + qtText(quitting ? T::lostOnQuit : T::lostOnClose);
    }
    alert->setInformativeText(informative);
    // The window names are the user's folder names: never read as markup.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton* keep = alert->addButton(buttonTitle(conflictDrafts ? T::keepEditing : T::keepWorking),
                                         QMessageBox::RejectRole);
    keep->setObjectName(T::keepName);
    const std::string_view discardTitle =
        conflictDrafts ? (quitting ? T::discardDraftsAndQuit : T::discardDraftsAndClose)
                       : (quitting ? T::discardAndQuit : T::discardAndClose);
    QPushButton* discard = alert->addButton(buttonTitle(discardTitle), QMessageBox::DestructiveRole);
    discard->setObjectName(T::discardName);
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    return alert;
}

std::string temporaryStorageAlertMessage(const std::optional<std::string>& warning) {
    return std::string(WindowHostText::temporaryStorageMessage) + "\n\n" + warning.value_or(std::string());
}

WindowHost::WindowHost(std::optional<FileURL> repositoryURL, VandrelSceneInputs inputs,
                       std::function<void(const FileURL&)> openRepository, QWidget* parent)
    : QMainWindow(parent), inputs_(std::move(inputs)) {
    if (repositoryURL) {
        repositoryURL_ = normalizedRepositoryURL(*repositoryURL);
        // How the library finds the windows to close before it moves a repository to the Trash.
        setProperty(representedPathProperty, QString::fromStdString(repositoryURL_->path()));
    }
    setObjectName(repositoryURL_ ? "vandrel.repositoryWindow" : "vandrel.libraryWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(defaultWidth, defaultHeight);

    theme_ = new VandrelTheme(this);
    theme_->followPreferences(inputs_.defaults, inputs_.environment);
    theme_->attach(this);
    // A UI run may force the colour scheme; a normal run follows the system.
    UITestPresentation::applyColorScheme(this, UITestPresentation::appearanceOverride(inputs_.environment));

    if (inputs_.bootstrapError) {
        // Nothing of the library or of a repository is built in a blocked run.
        setCentralWidget(makeSessionBlockedView(*inputs_.bootstrapError, this));
        setWindowTitle(qtText(WindowHostText::windowTitle));
    } else {
        sceneView_ = new VandrelSceneView(repositoryURL_, inputs_, std::move(openRepository), this);
        setCentralWidget(sceneView_);
        setWindowTitle(sceneView_->displayName());
    }
    attachStateBridge();
    if (sceneView_ != nullptr) {
        connect(sceneView_, &VandrelSceneView::storeChanged, this, &WindowHost::connectStore);
    }
    if (sceneView_ != nullptr && repositoryURL_) {
        // Quit and the updater learn of this window's drafts and work while it is open.
        closeGuard_ = new ConflictDraftCloseGuard(
            [scene = QPointer<VandrelSceneView>(sceneView_)] {
                return scene ? scene->store() : std::shared_ptr<RepositoryStore>();
            },
            this);
        closeGuard_->attach(this);
    }
}

// The frame's last capture at close also writes the store's pending presentation.
void WindowHost::showQuitWaiting() {
    if (quitWaiting_) {
        return;
    }
    quitWaiting_ = new QLabel(statusBar());
    quitWaiting_->setObjectName(QString::fromLatin1(WindowHostText::quitWaitingName));
    quitWaiting_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(quitWaiting_, 1);
    statusBar()->show();
    if (sceneView_ != nullptr && sceneView_->store()) {
        // The work's own progress, as it changes.
        connect(sceneView_->store().get(), &RepositoryStore::activityChanged, quitWaiting_.data(),
                [this] { refreshQuitWaiting(); });
    }
    refreshQuitWaiting();
}

QLabel* WindowHost::quitWaitingLine() const {
    return quitWaiting_.data();
}

void WindowHost::refreshQuitWaiting() {
    if (!quitWaiting_) {
        return;
    }
    QString text = qtText(WindowHostText::quitWaiting);
    const std::shared_ptr<RepositoryStore> store =
        sceneView_ != nullptr ? sceneView_->store() : std::shared_ptr<RepositoryStore>();
    if (store && store->isBusy() && store->progressMessage()) {
        text += QStringLiteral(": ") + qtText(*store->progressMessage());
    } else {
        text += QLatin1Char('.');
    }
    quitWaiting_->setText(text);
}

void WindowHost::connectStore() {
    if (stateBridge_ == nullptr) {
        return;
    }
    const std::weak_ptr<RepositoryStore> store = sceneView_->store();
    stateBridge_->configure(stateBridge_->store(), RepositoryWindowStateBridge::Actions{
                                                       .flushPresentation =
                                                           [store] {
                                                               if (const auto held = store.lock()) {
                                                                   held->flushPresentation();
                                                               }
                                                           },
                                                       .onClose = {},
                                                   });
}

void WindowHost::attachStateBridge() {
    if (!repositoryURL_ || !inputs_.appState || inputs_.bootstrapError) {
        return;
    }
    // A window the runtime refuses keeps no state: asking for its store would record the folder.
    if (sceneView_ != nullptr && sceneView_->admissionError()) {
        return;
    }
    std::shared_ptr<RepositoryWindowStateStore> store;
    try {
        store = inputs_.appState->windowStore(*repositoryURL_);
    } catch (const std::exception&) {
        // The window still opens at its default size; the session load reports the store's failure.
        return;
    }
    // Restores the frame now, before the first show, and again at the first draw; records it until
    // the window closes.
    stateBridge_ = new RepositoryWindowStateBridge(this, std::move(store), {});
}

WindowHost::~WindowHost() = default;

void WindowHost::refreshTitle() {
    if (sceneView_ == nullptr) {
        return;
    }
    // A workspace's toolbar keeps the section in the title.
    if (RepositoryWorkspaceChrome* chrome = sceneView_->workspaceChrome()) {
        chrome->setDisplayName(sceneView_->displayName());
    } else {
        setWindowTitle(sceneView_->displayName());
    }
}

void WindowHost::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (wasShown_) {
        return;
    }
    wasShown_ = true;
    if (!repositoryURL_ && !inputs_.bootstrapError) {
        // Only a library window offers the first-run Git choice; an automated run only when asked.
        bool offers = !inputs_.runtime.isIsolated();
        if (!offers) {
            const auto found = inputs_.environment.find(std::string(gitChoiceTestVariable));
            offers = found != inputs_.environment.end() && found->second == "1";
        }
        if (offers && inputs_.defaults && !inputs_.defaults->boolean(gitBackendChoiceReviewedKey)) {
            showsGitChoice_ = true;
        }
    }
    if (showsGitChoice_) {
        // After the window itself is up, so that the sheet opens over it.
        QTimer::singleShot(0, this, [this] { presentGitChoice(); });
    }
    if (sceneView_ && repositoryURL_) {
        // The root holds the focus when the window first becomes active, so that no field of a
        // workspace built before that moment takes it: how fast the session loads must not decide where
        // typing goes.
        sceneView_->setFocus(Qt::OtherFocusReason);
    }
    if (sceneView_) {
        sceneView_->startLoading();
    }
    if (inputs_.persistenceWarning) {
        presentPersistenceAlert();
    }
}

QMessageBox* WindowHost::persistenceAlert() const {
    return persistenceAlert_.data();
}

QDialog* WindowHost::gitChoiceSheet() const {
    return gitChoiceSheet_.data();
}

void WindowHost::presentGitChoice() {
    const VandrelDependencies::CheckGitInstallation check = inputs_.dependencies.checkGitInstallation;
    if (!check) {
        // Without a way to verify a Git there is nothing to choose between.
        showsGitChoice_ = false;
        return;
    }
    const std::vector<GitBackendKind>& kinds = inputs_.dependencies.availableBackendKinds;
    const GitBackendKind automaticKind =
        std::find(kinds.begin(), kinds.end(), GitBackendKind::bundled) != kinds.end()
            ? GitBackendKind::bundled
            : GitBackendKind::system;
    const std::string selection =
        inputs_.defaults->string(gitBackendPreferenceKey).value_or(std::string("automatic"));

    // A sheet without a dismiss action: it closes when the user confirms a usable Git.
    auto* sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName("vandrel.gitChoiceSheet");
    sheet->setWindowTitle(qtText(GitBackendChoiceView::headerTitle));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new GitBackendChoiceView(
        selection,
        [check](GitBackendKind kind, std::stop_token stop) { return check(kind, std::move(stop)); },
        [host = QPointer<WindowHost>(this)](const std::string& chosen) {
            if (!host) {
                return;
            }
            host->inputs_.defaults->setString(gitBackendPreferenceKey, chosen);
            host->inputs_.defaults->setBoolean(gitBackendChoiceReviewedKey, true);
            host->showsGitChoice_ = false;
            if (QDialog* shown = host->gitChoiceSheet_) {
                shown->accept();
            }
        },
        automaticKind, sheet);
    layout->addWidget(view);
    // Escape would close the sheet without a choice; the choice then comes again with the next window.
    connect(sheet, &QDialog::rejected, this, [this] { showsGitChoice_ = false; });
    gitChoiceSheet_ = sheet;
    sheet->open();
}

void WindowHost::presentPersistenceAlert() {
    auto* alert = new QMessageBox(this);
    alert->setObjectName("vandrel.temporaryStorageAlert");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    setPlainMessageTexts(*alert, qtText(WindowHostText::temporaryStorageTitle),
                         QString::fromStdString(temporaryStorageAlertMessage(inputs_.persistenceWarning)));
    QPushButton* continueButton =
        alert->addButton(qtText(WindowHostText::continueButton), QMessageBox::AcceptRole);
    continueButton->setObjectName("vandrel.temporaryStorageAlert.continue");
    persistenceAlert_ = alert;
    alert->open();
}

UnfinishedWindowWork WindowHost::unfinishedWork() const {
    if (sceneView_ == nullptr || !sceneView_->store()) {
        return {};
    }
    return unfinishedWorkOf(*sceneView_->store());
}

QMessageBox* WindowHost::closeAlert() const {
    return closeAlert_.data();
}

void WindowHost::closeDiscardingWork() {
    closesWithoutAsking_ = true;
    close();
    closesWithoutAsking_ = false;
}

bool WindowHost::hasOpenSheet() const {
    const auto dialogs = findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [this](const QDialog* dialog) {
        return dialog->isVisible() && dialog->windowModality() != Qt::NonModal &&
               dialog->parentWidget() != nullptr && dialog->parentWidget()->window() == this;
    });
}

void WindowHost::presentCloseAlert(const UnfinishedWindowWork& work) {
    if (closeAlert_) {
        // A second attempt while the question is open asks nothing new.
        closeAlert_->raise();
        closeAlert_->activateWindow();
        return;
    }
    QMessageBox* alert =
        makeUnfinishedWorkAlert(this, {{.windowName = sceneView_->displayName(), .work = work}}, false);
    connect(alert, &QMessageBox::buttonClicked, this, [this, alert](QAbstractButton* button) {
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole) {
            // After the alert is gone, so that the window does not close under its own alert.
            QTimer::singleShot(0, this, [this] { closeDiscardingWork(); });
        }
    });
    closeAlert_ = alert;
    alert->open();
}

void WindowHost::closeEvent(QCloseEvent* event) {
    if (!closesWithoutAsking_ && !didClose_) {
        // Work that lives only in this window is never dropped without asking.
        if (const UnfinishedWindowWork work = unfinishedWork(); work.any()) {
            event->ignore();
            if (work.conflictDrafts && !closeAlert_ && hasOpenSheet()) {
                // The sheet on screen is answered first; a second question over it asks nothing.
                return;
            }
            presentCloseAlert(work);
            return;
        }
    }
    QMainWindow::closeEvent(event);
    if (!event->isAccepted() || didClose_) {
        return;
    }
    didClose_ = true;
    if (closeGuard_ != nullptr) {
        closeGuard_->detach();
    }
    // The last save takes the store's pending presentation (sidebar pins, selection) while the store
    // still exists: closing the scene releases it.
    if (stateBridge_ != nullptr) {
        stateBridge_->flush();
    }
    if (sceneView_) {
        sceneView_->onClose();
    }
    emit closed();
}

} // namespace vandrel

#include "moc_WindowHost.cpp"
