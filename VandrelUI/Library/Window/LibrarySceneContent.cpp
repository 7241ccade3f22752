/*
 * Hosts the library inside a window: it builds the store, puts the library window on top of it,
 * and keeps the store in step with the host window and with saves to the model context. The host
 * is learned when the content is shown, and from then on a lifecycle bridge reports its activity
 * to the store. Saves are sorted by the columns they touched, gathered in two flags and applied
 * later from the event loop. The library window must be deleted before the store, both when the
 * host closes and in the destructor. After a close the store is null, so the activity, show and
 * save paths test for it first.
 */
#include "VandrelUI/Library/Window/LibrarySceneContent.hpp"

#include "VandrelPersistence/Preferences.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Setup/GitSetupView.hpp"
#include "VandrelUI/Sync/RepositoryLifecycleBridge.hpp"
#include "VandrelUI/Windows/CloneRepositoryView.hpp"
#include "VandrelUI/Windows/RepositoryCloning.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

// The columns of a repository record that only its own window reads back: its remembered
// presentation. Saving them changes nothing the library shows.
bool onlyWindowStateChanged(const ModelContext::SavedChanges& saved) {
    // A column missing from this list counts as a visible change and costs a reload. One listed
    // although the library shows it would leave old data on screen.
    static constexpr std::string_view windowColumns[] = {"selectedSectionRawValue",
                                                         "selectedPathBytes",
                                                         "selectedChangeIsStaged",
                                                         "sidebarWidth",
                                                         "contentWidth",
                                                         "historyScrollObjectID",
                                                         "selectedCommitObjectID",
                                                         "navigatorStateData",
                                                         "syncStateData",
                                                         "reviewLayoutStateData",
                                                         "windowStateData"};
    if (saved.insertsOrDeletions) {
        return false;
    }
    // One column outside the list is enough to refuse the whole save, and so is a listed column
    // name in another table.
    for (const auto& [table, column] : saved.updatedColumns) {
        if (table != "repository" || std::find(std::begin(windowColumns), std::end(windowColumns), column) ==
                                         std::end(windowColumns)) {
            return false;
        }
    }
    return true;
}

// Clones through the run's dependencies, as every window of the run does.
class DependencyCloning final : public RepositoryCloning {
public:
    explicit DependencyCloning(VandrelDependencies::CloneRepository clone) : clone_(std::move(clone)) {}

    FileURL cloneRepository(const CloneRequest& request, const Progress& progress,
                            std::stop_token stop) override {
        // The progress callback is captured by value, so the function handed to the clone does not
        // refer to this call's parameter.
        return clone_(
            request, [progress](const std::string& line) { progress(line); }, std::move(stop));
    }

private:
    VandrelDependencies::CloneRepository clone_;
};

// The Git setup over the clone sheet, checking the Git the preference names; none without a check.
CloneRepositoryView::GitSetupPresenter cloneGitSetupPresenter(const VandrelDependencies& dependencies) {
    // The check is copied, and the system Git flag below is too, because the presenter runs long
    // after the dependencies reference it was built from may have gone. An empty result tells the
    // clone sheet that no setup can be presented.
    const VandrelDependencies::CheckGitInstallation check = dependencies.checkGitInstallation;
    if (!check) {
        return {};
    }
    return [check, allowsSystemGit = dependencies.allowsSystemGit](
               QWidget* parent, const GitInstallationIssue& issue, std::function<void()> onReady,
               std::function<void()> onClose) -> QDialog* {
        auto* sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("vandrel.clone.gitSetupSheet"));
        sheet->setWindowTitle(qtText(GitSetupView::headerTitle));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setFixedSize(640, 620);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        // The sheet deletes itself on close, so the close callback holds a guarded pointer that
        // turns null with it instead of a bare one.
        const QPointer<QDialog> guard(sheet);
        layout->addWidget(new GitSetupView(
            issue, allowsSystemGit, [check](std::stop_token stop) { return check(std::nullopt, stop); },
            std::move(onReady),
            [guard] {
                if (guard) {
                    guard->close();
                }
            },
            sheet));
        // However it closes, the clone sheet learns that it did.
        QObject::connect(sheet, &QDialog::finished, sheet, [onClose = std::move(onClose)] {
            // The finished signal comes for an accepted, a rejected and a closed dialog alike,
            // which is why the callback hangs on it and not on a button.
            if (onClose) {
                onClose();
            }
        });
        sheet->show();
        return sheet;
    };
}

} // namespace

// The store comes first because the library window takes a reference to it. It starts as not
// visible and stays so until the bridge made in showEvent reports otherwise.
LibrarySceneContent::LibrarySceneContent(const VandrelSceneInputs& inputs,
                                         std::function<void(const FileURL&)> openRepository,
                                         std::function<void()> chooseRepository, QWidget* parent)
    : QWidget(parent) {
    setObjectName("vandrel.library.scene");
    std::shared_ptr<UserDefaults> defaults = inputs.defaults;
    // The preference is read again at each call, so a change takes effect the next time someone
    // asks. The captured shared pointer keeps the defaults alive for the store and the library
    // window, which both get this function. Without defaults the answer is false.
    const auto automaticFetchEnabled = [defaults] {
        return defaults && SyncPreferences::automaticFetchCurrentUpstream(*defaults);
    };
    store_ = std::make_unique<RepositoryLibraryStore>(RepositoryLibraryStoreConfiguration{
        .modelContext = inputs.modelContext,
        .dependencies = inputs.dependencies,
        .openRepository = openRepository,
        .isWindowVisible = false,
        .defaults = defaults,
        .admission = inputs.runtime.admission(),
        .automaticFetchEnabled = automaticFetchEnabled,
        .scheduling = RepositoryLibraryRefreshScheduling::system(),
        // The store moves folders through a removal service of its own.
        .removalClient = {},
        // A folder a library quick action holds may have Git running in it.
        .isHeldByLibraryOperation =
            [](const FileURL& url) { return LibraryQuickActionRegistry::shared().hasOwner(url); },
        .revealDirectories =
            [](const std::vector<FileURL>& folders) {
                // Each folder is a request of its own to the desktop, so three folders open three
                // times.
                for (const FileURL& folder : folders) {
                    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.path())));
                }
            },
        .pool = nullptr,
        .performance = {}});
    const bool isolated = inputs.runtime.isIsolated();
    // The clone sheet; an isolated run offers none. A finished clone joins the library (no group) and
    // opens in its own window.
    std::function<void()> cloneRepository = [] {};
    // Until this condition holds, the clone action stays a function that does nothing, so that
    // calling it does not throw as an empty std::function would.
    if (!isolated && inputs.dependencies.cloneRepository) {
        // The clone function, the open callback and the setup presenter are captured as copies,
        // since the action runs after the constructor's inputs may have gone.
        cloneRepository = [this, clone = inputs.dependencies.cloneRepository, openRepository,
                           presentGitSetup = cloneGitSetupPresenter(inputs.dependencies)] {
            // The completion callback is passed to the constructor before the new sheet's address
            // is known. Both share this holder, which is filled right after construction, and its
            // guarded pointer turns null once the sheet is deleted.
            auto sheet = std::make_shared<QPointer<CloneRepositoryView>>();
            *sheet = new CloneRepositoryView(
                this,
                CloneRepositoryView::Dependencies{.cloning = std::make_shared<DependencyCloning>(clone),
                                                  .presentGitSetup = presentGitSetup},
                [this, sheet, openRepository](const FileURL& folder) {
                    if (*sheet) {
                        (*sheet)->close();
                    }
                    // The folder joins the library before its window is asked to open.
                    store_->addRepository(folder, std::nullopt);
                    if (openRepository) {
                        openRepository(folder);
                    }
                });
            (*sheet)->setObjectName("vandrel.library.cloneSheet");
            (*sheet)->setAttribute(Qt::WA_DeleteOnClose);
            // An open clone sheet is work an update relaunch would interrupt, before a clone runs too.
            new ApplicationUpdateDraftAttachment(*sheet, [] { return true; });
            (*sheet)->open();
        };
    }
    // This widget is the Qt parent, but the deletion cannot be left to it: QWidget deletes its
    // children only after the members of this class, the store among them, are destroyed.
    window_ = new RepositoryLibraryWindow(*store_,
                                          RepositoryLibraryWindowInputs{
                                              .chooseRepository = std::move(chooseRepository),
                                              .cloneRepository = std::move(cloneRepository),
                                              .canCloneRepository = !isolated,
                                              .openWindow = inputs.openWindow,
                                              .router = nullptr,
                                              .now = {},
                                              .automaticFetchEnabled = automaticFetchEnabled,
                                          },
                                          this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window_);
    // Without a model context no saves are followed.
    if (inputs.modelContext != nullptr) {
        saveObservation_ = inputs.modelContext->observeSaves(
            [this](const ModelContext::SavedChanges& saved) { followSavedRecords(saved); });
    }
}

// The sources of callbacks go first: the save observation, the event filter, then the bridge. Only
// then is the empty activity reported, so no later report can overwrite it. After a host close the
// store and the library window are already null, and the remaining steps do nothing.
LibrarySceneContent::~LibrarySceneContent() {
    saveObservation_.reset();
    if (watchedWindow_ != nullptr) {
        watchedWindow_->removeEventFilter(this);
    }
    if (bridge_) {
        bridge_->stop();
    }
    reportActivity({});
    // The window observes the store: it goes first.
    delete window_;
    window_ = nullptr;
}

void LibrarySceneContent::reportActivity(RepositoryWindowActivity activity) {
    if (!store_) {
        return;
    }
    // Both flags are set before the automatic updates are synchronized, so that step meets the new
    // state and not half of the old one.
    store_->setWindowVisible(activity.isVisible);
    store_->setNetworkForeground(activity.isForeground);
    store_->synchronizeAutomaticUpdates(false);
}

// The window is known only once this content stands in it.
void LibrarySceneContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* host = window();
    // Showing the content again in the same host keeps the filter and the bridge it has. Once a
    // close has ended the store, a show sets up nothing.
    if (host == watchedWindow_ || !store_) {
        return;
    }
    // When the content has moved to another window, the old one must lose the filter.
    if (watchedWindow_ != nullptr) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = host;
    host->installEventFilter(this);
    // The old bridge is stopped at once, so two never report together, but it is deleted only when
    // control is back in the event loop.
    if (bridge_) {
        bridge_->stop();
        bridge_->deleteLater();
    }
    bridge_ = new RepositoryLifecycleBridge(
        this, [this](RepositoryWindowActivity activity) { reportActivity(activity); },
        [this](RepositoryLifecycleReason) {
            if (store_) {
                store_->resumeVisibleWork();
            }
        });
}

bool LibrarySceneContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Close && event->isAccepted()) {
        // A main window is deleted once closed, perhaps never to see the event loop again: the store's
        // background work (its automatic-update subscription among it) ends now.
        if (bridge_) {
            // The bridge stops before the store goes, and the library window is deleted before the
            // store it refers to.
            bridge_->stop();
        }
        reportActivity({});
        delete window_;
        window_ = nullptr;
        store_.reset();
    }
    // The event is passed on and not consumed, so the host goes on with its own handling of the
    // close.
    return QWidget::eventFilter(watched, event);
}

// Sorts a save into one of three cases. New launcher summaries alone ask for a refresh, remembered
// window state alone asks for nothing, and the rest asks for a reload. A save of sidebarWidth
// returns without queuing work, while one of sidebarWidth and launcherSummaryData together fits
// neither narrow case and reloads. An update that names no column counts as summaries only,
// because all_of holds for an empty list.
void LibrarySceneContent::followSavedRecords(const ModelContext::SavedChanges& saved) {
    const bool summariesOnly =
        !saved.insertsOrDeletions &&
        std::all_of(saved.updatedColumns.begin(), saved.updatedColumns.end(), [](const auto& column) {
            return column.first == "repository" && column.second == "launcherSummaryData";
        });
    if (summariesOnly) {
        needsSummaries_ = true;
    } else if (!onlyWindowStateChanged(saved)) {
        needsReload_ = true;
    } else {
        return;
    }
    // Applied once the save's caller is done, and once for all the saves of one turn.
    QMetaObject::invokeMethod(this, &LibrarySceneContent::applySavedRecords, Qt::QueuedConnection);
}

void LibrarySceneContent::applySavedRecords() {
    // Three saves in one turn queue three calls: the first takes both flags and does the work, the
    // other two find them cleared. They are cleared before the work, so a save made during the
    // reload sets its flag again and is handled by its own queued call.
    const bool reload = std::exchange(needsReload_, false);
    const bool summaries = std::exchange(needsSummaries_, false);
    if (!store_) {
        return;
    }
    // When both are pending, the reload stands in for the summary refresh.
    if (reload) {
        store_->reload();
        store_->synchronizeAutomaticUpdates(false);
    } else if (summaries) {
        store_->refreshVisibleRepositories();
    }
}

} // namespace vandrel

#include "moc_LibrarySceneContent.cpp"
