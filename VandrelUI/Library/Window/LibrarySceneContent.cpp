#include "VandrelUI/Library/Window/LibrarySceneContent.hpp"

#include "VandrelPersistence/Preferences.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Windows/CloneRepositoryView.hpp"
#include "VandrelUI/Windows/RepositoryCloning.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace vandrel {

namespace {

// Clones through the run's dependencies, as every window of the run does.
class DependencyCloning final : public RepositoryCloning {
public:
    explicit DependencyCloning(VandrelDependencies::CloneRepository clone) : clone_(std::move(clone)) {}

    FileURL cloneRepository(const CloneRequest& request, const Progress& progress,
                            std::stop_token stop) override {
        return clone_(
            request, [progress](const std::string& line) { progress(line); }, std::move(stop));
    }

private:
    VandrelDependencies::CloneRepository clone_;
};

} // namespace

LibrarySceneContent::LibrarySceneContent(const VandrelSceneInputs& inputs,
                                         std::function<void(const FileURL&)> openRepository,
                                         std::function<void()> chooseRepository, QWidget* parent)
    : QWidget(parent) {
    setObjectName("vandrel.library.scene");
    std::shared_ptr<UserDefaults> defaults = inputs.defaults;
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
    if (!isolated && inputs.dependencies.cloneRepository) {
        cloneRepository = [this, clone = inputs.dependencies.cloneRepository, openRepository] {
            auto sheet = std::make_shared<QPointer<CloneRepositoryView>>();
            *sheet = new CloneRepositoryView(
                this,
                CloneRepositoryView::Dependencies{.cloning = std::make_shared<DependencyCloning>(clone)},
                [this, sheet, openRepository](const FileURL& folder) {
                    if (*sheet) {
                        (*sheet)->close();
                    }
                    store_->addRepository(folder, std::nullopt);
                    if (openRepository) {
                        openRepository(folder);
                    }
                });
            (*sheet)->setObjectName("vandrel.library.cloneSheet");
            (*sheet)->setAttribute(Qt::WA_DeleteOnClose);
            (*sheet)->open();
        };
    }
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
}

LibrarySceneContent::~LibrarySceneContent() {
    if (watchedWindow_ != nullptr) {
        watchedWindow_->removeEventFilter(this);
    }
    reportWindowVisibility(false);
    // The window observes the store: it goes first.
    delete window_;
    window_ = nullptr;
}

void LibrarySceneContent::reportWindowVisibility(bool visible) {
    if (!store_) {
        return;
    }
    store_->setWindowVisible(visible);
    store_->setNetworkForeground(visible);
    store_->synchronizeAutomaticUpdates(false);
}

// The window is known only once this content stands in it.
void LibrarySceneContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* host = window();
    if (host != watchedWindow_) {
        if (watchedWindow_ != nullptr) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = host;
        host->installEventFilter(this);
    }
    reportWindowVisibility(true);
}

bool LibrarySceneContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
        case QEvent::Show:
            reportWindowVisibility(true);
            break;
        case QEvent::Hide:
            reportWindowVisibility(false);
            break;
        case QEvent::Close:
            // A main window is deleted once closed, perhaps never to see the event loop again: the
            // store's background work (its automatic-update subscription among it) ends now.
            reportWindowVisibility(false);
            delete window_;
            window_ = nullptr;
            store_.reset();
            break;
        case QEvent::WindowActivate:
            if (store_) {
                store_->resumeVisibleWork();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vandrel

#include "moc_LibrarySceneContent.cpp"
