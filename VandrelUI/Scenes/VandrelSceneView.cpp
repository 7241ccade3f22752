#include "VandrelUI/Scenes/VandrelSceneView.hpp"

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelPersistence/Preferences.hpp"
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelPlatform/MemoryAllocator.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/NativePresentationMeasurement.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PointerEntryHold.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "VandrelUI/Library/Window/LibrarySceneContent.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/GitSetupContent.hpp"
#include "VandrelUI/Scenes/RepositoryWindowSubStores.hpp"
#include "VandrelUI/Sync/RepositorySyncLifecycle.hpp"
#include "VandrelUI/Windows/RepositoryWindowIdentity.hpp"
#include "VandrelUI/Windows/RepositoryWindowStateStore.hpp"
#include "VandrelUI/Windows/WindowRepresentationView.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceChrome.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vandrel {

namespace {

// The application-wide automatic-fetch switch: on until the settings say otherwise.
constexpr std::string_view automaticFetchPreferenceKey = "sync.automaticFetchCurrentUpstream";

// A session the load received but has not handed to its window yet. Whatever way the hand-over ends
// (the window closed, a newer load began, the application quit before the result was delivered), a
// session nobody took is closed.
struct PendingSession {
    std::shared_ptr<RepositorySession> session;
    // Set when the session was made ahead of the window, its first refresh begun.
    std::function<void(std::stop_token)> awaitFirstRefresh;
    PendingSession() = default;
    PendingSession(const PendingSession&) = delete;
    PendingSession& operator=(const PendingSession&) = delete;
    ~PendingSession() {
        if (session) {
            session->close();
        }
    }
    std::shared_ptr<RepositorySession> take() { return std::exchange(session, nullptr); }
};

// A centred column of a title, a description and optional extras: the blocked, unavailable and
// progress states share it.
QWidget* makeMessage(const char* objectName, const QString& title, const QString& description,
                     QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(objectName);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* titleLabel = plainTextLabel(title, view);
    titleLabel->setObjectName(QString(objectName) + ".title");
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
    if (!description.isEmpty()) {
        auto* descriptionLabel = plainTextLabel(description, view);
        descriptionLabel->setObjectName(QString(objectName) + ".description");
        descriptionLabel->setAlignment(Qt::AlignCenter);
        descriptionLabel->setWordWrap(true);
        layout->addWidget(descriptionLabel);
    }
    layout->addStretch();
    return view;
}

QWidget* makeProgress(const char* objectName, const QString& label, QWidget* parent) {
    auto* view = makeMessage(objectName, label, {}, parent);
    auto* bar = new QProgressBar(view);
    bar->setRange(0, 0);
    bar->setMaximumWidth(240);
    auto* layout = static_cast<QVBoxLayout*>(view->layout());
    layout->insertWidget(2, bar, 0, Qt::AlignHCenter);
    return view;
}

// A repository window without its store yet (opening, or failed to open) stands under a toolbar of its
// own: every action waits for the repository, and the title names the section the window will show.
QWidget* underChromeWithoutStore(QWidget* content, const QString& displayName,
                                 const RepositoryWorkspaceChrome::OpenWindow& openWindow,
                                 RepositorySection restoredSection, bool isOpening, QWidget* parent) {
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* chrome = new RepositoryWorkspaceChrome(displayName, openWindow, frame);
    chrome->setOpeningState(restoredSection, isOpening);
    layout->addWidget(chrome);
    content->setParent(frame);
    layout->addWidget(content, 1);
    return frame;
}

} // namespace

FileURL normalizedRepositoryURL(const FileURL& url) {
    std::string path = standardizedPath(url);
    if (path != "/") {
        path += '/';
    }
    return FileURL::fromPath(path).value_or(url);
}

VandrelSceneView::VandrelSceneView(std::optional<FileURL> repositoryURL, VandrelSceneInputs inputs,
                                   std::function<void(const FileURL&)> openRepository, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), openRepository_(std::move(openRepository)),
      presentationOwner_(inputs_.performanceProbe) {
    setObjectName("vandrel.sceneRoot");
    if (repositoryURL) {
        try {
            inputs_.runtime.admission().admit(*repositoryURL);
        } catch (...) {
            admissionError_ = describeException(std::current_exception());
        }
        repositoryURL_ = normalizedRepositoryURL(*repositoryURL);
    }
    setAutoFillBackground(true);
    applyCanvas();
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        connect(theme, &VandrelTheme::changed, this, &VandrelSceneView::applyCanvas);
    }
    if (inputs_.defaults) {
        appliedGlobalAutomaticFetch_ = globalAutomaticFetchEnabled();
        // Written by the settings window, or by any other writer of the run's settings.
        defaultsObserver_ = inputs_.defaults->addObserver([view = QPointer(this)](std::string_view key) {
            if (key != automaticFetchPreferenceKey || QCoreApplication::instance() == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [view] {
                if (view) {
                    view->followAutomaticFetchSetting();
                }
            });
        });
    }
    if (repositoryURL_ && inputs_.modelContext != nullptr) {
        // The library, or any other window, may switch this repository's automatic fetch.
        recordObservation_ =
            inputs_.modelContext->observeSaves([this](const ModelContext::SavedChanges& saved) {
                if (saved.updatedColumns.contains({"repository", "automaticFetchEnabled"})) {
                    QMetaObject::invokeMethod(this, &VandrelSceneView::followRecordAutomaticFetch,
                                              Qt::QueuedConnection);
                }
            });
    }
    stack_ = new QStackedLayout(this);
    // The window stands for its folder, and a UI run may give it its own size once.
    auto* representation =
        new WindowRepresentationView(this, [environment = inputs_.environment] { return environment; });
    // A refused folder is not one the window stands for.
    representation->update(admissionError_ ? std::nullopt : repositoryURL_);
    content_ = repositoryURL_ ? Content::opening : Content::libraryOpening;
    // A folder whose session was begun ahead gets its content when the window is first shown: its
    // workspace then, or the opening state if the session is not made by that time. Built now, the
    // opening state would be replaced before anybody saw it.
    if (!repositoryURL_ || admissionError_ || !inputs_.dependencies.hasBegunSession ||
        !inputs_.dependencies.hasBegunSession(*repositoryURL_, backendOverride())) {
        updateContent();
    }
}

VandrelSceneView::~VandrelSceneView() {
    if (defaultsObserver_) {
        inputs_.defaults->removeObserver(*defaultsObserver_);
    }
    onClose();
}

void VandrelSceneView::applyCanvas() {
    const VandrelTheme* theme = VandrelTheme::of(this);
    const QColor canvas = theme != nullptr ? theme->color(VandrelDesign::ColorRole::canvas)
                                           : VandrelDesign::color(VandrelDesign::ColorRole::canvas,
                                                                  VandrelAppearance::fromPalette(palette()));
    QPalette background = palette();
    background.setColor(QPalette::Window, canvas);
    setPalette(background);
}

QString VandrelSceneView::displayName() const {
    if (!repositoryURL_) {
        return QStringLiteral("Vandrel");
    }
    // The library's name for the folder, told apart from namesakes by their parent folders.
    const std::string path = standardizedPath(*repositoryURL_);
    std::vector<RepositoryWindowIdentity::Entry> entries;
    if (inputs_.modelContext != nullptr) {
        RepositoryCatalog catalog(*inputs_.modelContext);
        for (const RepositoryCatalog::RecordHandle& record : catalog.recentRepositories()) {
            entries.push_back({.path = record->path, .name = record->visibleName()});
        }
    }
    return QString::fromStdString(RepositoryWindowIdentity::title(path, entries));
}

RepositoryWorkspaceChrome* VandrelSceneView::workspaceChrome() const {
    if (const auto* workspace = qobject_cast<const RepositoryWorkspaceView*>(shown_.data())) {
        return workspace->chrome();
    }
    return shown_ ? shown_->findChild<RepositoryWorkspaceChrome*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void VandrelSceneView::startLoading() {
    if (started_) {
        return;
    }
    started_ = true;
    loadSession();
}

void VandrelSceneView::reloadSession() {
    gitInstallationIssue_.reset();
    loadingError_.reset();
    ++sessionReloadToken_;
    updateContent();
    loadSession();
}

void VandrelSceneView::onClose() {
    {
        const std::lock_guard lock(uiOwner_->mutex);
        if (!uiOwner_->isClosed) {
            uiOwner_->isClosed = true;
            uiOwner_->loadID = UUID::random();
        }
    }
    if (runningLoad_) {
        runningLoad_->request_stop();
        runningLoad_.reset();
    }
    if (presentationOwner_.current) {
        presentationOwner_.current->finishAll(PerformanceOutcome::cancelled);
    }
    if (store_) {
        // Releasing the store closes the session as well, without the window waiting for it.
        store_->close();
        store_.reset();
        emit storeChanged();
    }
    if (session_) {
        std::exchange(session_, nullptr)->close();
    }
}

std::optional<GitBackendKind> VandrelSceneView::backendOverride() const {
    if (!repositoryURL_ || inputs_.modelContext == nullptr) {
        return std::nullopt;
    }
    RepositoryCatalog catalog(*inputs_.modelContext);
    if (const RepositoryCatalog::RecordHandle record =
            catalog.recordAtPath(standardizedPath(*repositoryURL_))) {
        return record->backendOverride();
    }
    return std::nullopt;
}

void VandrelSceneView::loadSession() {
    if (admissionError_) {
        return;
    }
    UUID loadID = UUID::random();
    {
        const std::lock_guard lock(uiOwner_->mutex);
        if (uiOwner_->isClosed) {
            return;
        }
        uiOwner_->loadID = loadID;
    }
    if (!repositoryURL_) {
        // The library has no store of its own yet: it is ready as soon as the window shows.
        libraryReady_ = true;
        updateContent();
        return;
    }
    if (runningLoad_) {
        runningLoad_->request_stop();
    }
    // Each load measures its own opening; the one before ends as superseded.
    presentationOwner_.beginWindow();
    try {
        inputs_.runtime.admission().admit(*repositoryURL_);
        if (inputs_.appState && (!windowState_ || windowState_->id() != standardizedPath(*repositoryURL_))) {
            windowState_ = inputs_.appState->windowStore(*repositoryURL_);
        }
    } catch (...) {
        failLoad(std::current_exception());
        return;
    }
    runningLoad_.emplace();
    std::stop_token stop = runningLoad_->get_token();

    // The access URL: an isolated run, or a record without a bookmark, opens the folder as given.
    const FileURL accessURL = *repositoryURL_;
    const std::optional<GitBackendKind> backend = backendOverride();
    if (inputs_.dependencies.hasBegunSession && inputs_.dependencies.hasBegunSession(accessURL, backend)) {
        // Its first refresh is under way: the opening state, drawn now, would only be replaced by it.
        holdPainting(inputs_.paintHoldLimits.begunSession);
        // One whose making failed is taken as nothing: the load below makes the window's own session
        // and meets the failure.
        std::optional<VandrelDependencies::BegunSession> made;
        if (inputs_.dependencies.takeMadeBegunSession) {
            made = inputs_.dependencies.takeMadeBegunSession(accessURL, backend);
        }
        if (made) {
            // Made while the window was built: its workspace is built now, as the window is first shown,
            // rather than after it, when every widget shown or hidden under the pointer asks where it is.
            pendingFirstRefresh_ = std::move(made->awaitFirstRefresh);
            finishLoad(loadID, std::move(made->session), nullptr);
            return;
        }
    }
    if (!shown_) {
        updateContent();
    }
    QPointer<VandrelSceneView> view(this);
    WorkerPool::shared().submit([makeSession = inputs_.dependencies.makeSession,
                                 takeBegun = inputs_.dependencies.takeBegunSession, accessURL, backend, stop,
                                 owner = uiOwner_, loadID, view] {
        auto pending = std::make_shared<PendingSession>();
        std::exception_ptr error;
        try {
            std::optional<VandrelDependencies::BegunSession> begun;
            if (takeBegun) {
                begun = takeBegun(accessURL, backend, stop);
            }
            if (begun) {
                pending->session = std::move(begun->session);
                pending->awaitFirstRefresh = std::move(begun->awaitFirstRefresh);
            } else {
                pending->session = makeSession(accessURL, false, backend, stop);
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Without an application nobody takes it either: the program is ending.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr ||
            (pending->session && (stop.stop_requested() || !owner->holds(loadID)))) {
            return; // the guard closes the session nobody will take
        }
        QMetaObject::invokeMethod(
            application,
            [view, loadID, pending, error] {
                if (view) {
                    view->pendingFirstRefresh_ = std::move(pending->awaitFirstRefresh);
                    view->finishLoad(loadID, pending->take(), error);
                }
            },
            Qt::QueuedConnection);
    });
}

void VandrelSceneView::finishLoad(const UUID& loadID, std::shared_ptr<RepositorySession> session,
                                  std::exception_ptr error) {
    if (!uiOwner_->holds(loadID)) {
        pendingFirstRefresh_ = nullptr;
        if (session) {
            session->close();
        }
        return;
    }
    runningLoad_.reset();
    if (session) {
        storeLoadID_ = loadID;
        installStore(std::move(session));
        return;
    }
    releasePainting();
    failLoad(error);
}

void VandrelSceneView::failLoad(std::exception_ptr error) {
    const std::shared_ptr<RepositoryNativePresentationState>& presentation = presentationOwner_.current;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        if (presentation) {
            presentation->finishAll(PerformanceOutcome::cancelled);
        }
        return;
    } catch (const GitInstallationIssue& issue) {
        gitInstallationIssue_ = issue;
        loadingError_ = issue.what();
    } catch (...) {
        gitInstallationIssue_.reset();
        loadingError_ = describeException(std::current_exception());
    }
    if (presentation) {
        presentation->finishAll(PerformanceOutcome::failed);
    }
    updateContent();
}

// Builds the window's store on the new session from the remembered window state, and starts it.
void VandrelSceneView::installStore(std::shared_ptr<RepositorySession> session) {
    std::optional<RepositoryWindowState> state;
    std::shared_ptr<RepositoryRecord> record;
    if (windowState_) {
        state = windowState_->state();
        record = windowState_->record();
    }
    RepositoryStoreConfiguration configuration = RepositoryStoreConfiguration::restoring(session, state);
    configuration.awaitFirstRefresh = std::exchange(pendingFirstRefresh_, nullptr);
    const bool firstRefreshBegun = static_cast<bool>(configuration.awaitFirstRefresh);
    configuration.backendOverride = backendOverride();
    configuration.availableBackendKinds = inputs_.dependencies.availableBackendKinds;
    if (inputs_.dependencies.externalTools) {
        configuration.externalToolTemplates = inputs_.dependencies.externalTools();
    }
    configuration.launchExternalTool = inputs_.dependencies.launchExternalTool;
    RepositoryDiffStore::Configuration review{.session = session, .probe = inputs_.performanceProbe};
    if (inputs_.defaults) {
        review.preferences = std::make_shared<DiffPreferences>(inputs_.defaults);
        configuration.compareDiffPreferences = review.preferences;
        configuration.stashDiffPreferences = review.preferences;
    }
    if (const std::shared_ptr<RepositoryWindowStateStore> windowState = windowState_) {
        review.windowState = windowState->state();
        review.persistPresentation = [weak = std::weak_ptr<RepositoryWindowStateStore>(windowState)](
                                         bool split, bool wrapsLines, bool ignoresWhitespace) {
            if (const auto held = weak.lock()) {
                held->updateDiffOptions(split, wrapsLines, ignoresWhitespace);
            }
        };
        // Compare's diff keeps its split, wrapping and whitespace where the window's own review does.
        configuration.persistCompareDiffPresentation = review.persistPresentation;
    }
    const auto diffReview = std::make_shared<RepositoryDiffStore>(std::move(review));
    configuration.subStores.diffReview = diffReview;
    configuration.globalAutomaticFetchEnabled = globalAutomaticFetchEnabled();
    if (record) {
        configuration.repositoryAutomaticFetchEnabled = record->automaticFetchEnabled;
    }
    addRepositoryWindowSubStores(configuration,
                                 RepositoryWindowSubStoreInputs{
                                     .state = state,
                                     .record = record,
                                     .modelContext = inputs_.modelContext,
                                     .coordinator = inputs_.dependencies.automaticFetchCoordinator,
                                 });
    if (const std::shared_ptr<RepositoryWindowStateStore> windowState = windowState_) {
        const std::weak_ptr<RepositoryWindowStateStore> weak = windowState;
        configuration.persistPresentation =
            [weak](RepositorySection section, const std::optional<ChangeSelection>& change,
                   const std::optional<GitObjectID>& commit, const std::optional<GitObjectID>& anchor,
                   double sidebarWidth, double contentWidth,
                   const RepositoryNavigatorRestorationState& navigator) {
                if (const auto held = weak.lock()) {
                    held->updatePresentation(RepositoryWindowPresentation{
                        .selectedSection = section,
                        .selectedPath = change ? std::optional(change->path) : std::nullopt,
                        .selectedChangeIsStaged = change ? std::optional(change->staged) : std::nullopt,
                        .selectedCommitID = commit,
                        .historyScrollAnchorID = anchor,
                        .sidebarWidth = sidebarWidth,
                        .contentWidth = contentWidth,
                        .navigatorStateData = encodedNavigatorState(navigator),
                    });
                }
            };
        configuration.persistSidebarVisibility = [weak](RepositorySidebarVisibility visibility) {
            if (const auto held = weak.lock()) {
                held->updateSidebarVisibility(visibility);
            }
        };
        configuration.persistCommitComposerExpanded = [weak](bool expanded) {
            if (const auto held = weak.lock()) {
                held->updateCommitComposerExpanded(expanded);
            }
        };
        configuration.persistHistoryKeepsContentWidth = [weak](bool keeps) {
            if (const auto held = weak.lock()) {
                held->updateHistoryKeepsContentWidth(keeps);
            }
        };
        configuration.persistWorkingCopyFileListState = [weak](const WorkingCopyFileListState& fileList) {
            if (const auto held = weak.lock()) {
                held->updateWorkingCopyFileList(fileList);
            }
        };
        configuration.persistStashOptions = [weak](bool includeUntracked, bool restoreIndex) {
            if (const auto held = weak.lock()) {
                held->updateStashOptions(includeUntracked, restoreIndex);
            }
        };
        configuration.persistReviewLayout = [weak](const RepositoryReviewLayoutState& layout) {
            if (const auto held = weak.lock()) {
                held->updateReviewLayout(layout);
            }
        };
    }
    if (record && inputs_.modelContext != nullptr) {
        configuration.persistAutomaticFetchEnabled =
            [context = inputs_.modelContext, repositoryID = record->repositoryID,
             path = standardizedPath(*repositoryURL_)](bool enabled) {
                RepositoryCatalog catalog(*context);
                // A record that now names another folder is no longer this window's repository.
                if (const RepositoryCatalog::RecordHandle found = catalog.record(repositoryID);
                    !found || found->path != path) {
                    throw RepositoryCatalogError(RepositoryCatalogError::RepositoryNotFound{repositoryID});
                }
                catalog.setAutomaticFetchEnabled(enabled, repositoryID);
            };
    }

    configuration.changeBackendOverride = [view = QPointer<VandrelSceneView>(this),
                                           loadID = storeLoadID_](std::optional<GitBackendKind> kind) {
        if (view) {
            view->changeBackendOverride(loadID, kind);
        }
    };

    if (store_) {
        // A reload replaces the store; releasing the old one closes its session.
        store_->close();
    }
    session_ = session;
    store_ = RepositoryStore::make(std::move(configuration));
    connectRepositoryWindowSubStores(store_);
    if (windowState_) {
        keepSyncRestoration(store_, [weak = std::weak_ptr(windowState_)](const ByteBuffer& data) {
            if (const auto held = weak.lock()) {
                held->updateSyncStateData(data);
            }
        });
    }
    store_->setNativePresentation(presentationOwner_.current);
    if (const auto& presentation = presentationOwner_.current; presentation && presentation->opening) {
        presentation->opening->accept({}, 1);
    }
    connect(store_.get(), &RepositoryStore::snapshotChanged, this, &VandrelSceneView::showWorkspaceSummary);
    if (firstRefreshBegun) {
        // A hold under way now waits for the snapshot; one that ran out is not begun again.
        if (holdsPainting_ || !paintingWasHeld_) {
            holdPainting(inputs_.paintHoldLimits.firstSnapshot);
        }
        if (holdsPainting_) {
            // Nothing of the configuration, nor of the stores only other sections draw, is in the first
            // frame: they follow it.
            store_->holdForFirstFrame();
        } else {
            // The window draws already: nothing is left for the session's held reads to wait for.
            session_->releaseReadsBehindFirstFrame();
        }
        releasePaintingOnFirstSnapshot();
    } else {
        // The session begun ahead was not the one the window got: nothing answers soon.
        releasePainting();
    }
    // The first reads begin before the workspace is built, so that Git runs while its widgets are made;
    // what they bring reaches the workspace through the store's notices once it is there.
    store_->start();
    updateContent();
    if (firstRefreshBegun && holdsPainting_) {
        // The limit is for the wait for the snapshot: the time spent building the workspace just now,
        // on this thread, is not part of it.
        holdPainting(inputs_.paintHoldLimits.firstSnapshot);
    }
    emit storeChanged();
}

void VandrelSceneView::changeBackendOverride(const UUID& storeLoadID, std::optional<GitBackendKind> kind) {
    if (!uiOwner_->holds(storeLoadID)) {
        return;
    }
    if (store_) {
        store_->flushPresentation();
    }
    if (windowState_) {
        windowState_->saveNow();
    }
    if (inputs_.modelContext != nullptr && repositoryURL_) {
        RepositoryCatalog catalog(*inputs_.modelContext);
        if (const RepositoryCatalog::RecordHandle record =
                catalog.recordAtPath(standardizedPath(*repositoryURL_))) {
            record->setBackendOverride(kind);
            try {
                inputs_.modelContext->save();
            } catch (const std::exception&) {
                // The record holds the choice in memory; the next save carries it.
            }
        }
    }
    if (store_) {
        store_->close();
        store_.reset();
        emit storeChanged();
    }
    // Releasing the store closes the session it was built on.
    session_.reset();
    reloadSession();
}

// The first refresh was begun ahead of the window and is about to answer: the workspace's loading state,
// drawn now, would only be replaced by the repository a moment later, and drawing it would hold up the
// main thread that the snapshot waits for. The window draws nothing until the snapshot is there, or for
// a short while at most: a hold under way runs to the new limit, counted from now.
void VandrelSceneView::holdPainting(std::chrono::milliseconds limit) {
    if (!paintHoldLimit_) {
        paintHoldLimit_ = new QTimer(this);
        paintHoldLimit_->setSingleShot(true);
        connect(paintHoldLimit_, &QTimer::timeout, this, &VandrelSceneView::releasePainting);
    }
    paintHoldLimit_->start(limit);
    if (holdsPainting_) {
        return;
    }
    holdsPainting_ = true;
    paintingWasHeld_ = true;
    window()->setUpdatesEnabled(false);
    // The pointer's entry waits for the first frame, so that the widgets filled in meanwhile do not each
    // ask the display server where the pointer is.
    if (QWindow* handle = window()->windowHandle();
        handle != nullptr && (!pointerEntryHold_ || !pointerEntryHold_->isHolding())) {
        delete pointerEntryHold_;
        pointerEntryHold_ = new PointerEntryHold(handle, this);
    }
    // Once the events of the showing are handled, while Git reads: not when the first frame is drawn.
    QTimer::singleShot(0, this, &VandrelSceneView::prepareDrawingMemory);
}

// The window's drawing memory is made while the drawing is held, and its pages are mapped beside the
// main thread, so that the first frame does not wait for the system to hand over each of them and the
// main thread does not spend that time before it. Nothing is drawn: the first frame draws all of the
// window.
void VandrelSceneView::prepareDrawingMemory() {
    QWidget* frame = window();
    QBackingStore* store = frame->backingStore();
    if (!holdsPainting_ || store == nullptr || !frame->isVisible()) {
        return;
    }
    const QRect area(QPoint(), frame->size());
    if (store->size() != area.size()) {
        store->resize(area.size());
    }
    store->beginPaint(QRegion(area));
    const QPaintDevice* device = store->paintDevice();
    const auto* image = device != nullptr && device->devType() == QInternal::Image
                            ? static_cast<const QImage*>(device)
                            : nullptr;
    const uchar* memory = image != nullptr ? image->constBits() : nullptr;
    const auto length = image != nullptr ? static_cast<std::size_t>(image->sizeInBytes()) : 0;
    store->endPaint();
    if (memory != nullptr) {
        WorkerPool::shared().submit([memory, length] { mapPagesForWriting(memory, length); });
    }
}

// The window is drawn once the first snapshot is there and the sidebar shows the tree made of it, built
// in the background after it, and, on History, once the snapshot holds the first page of a history that
// has commits: its first frame is then the repository's, not one without its branches or its commits.
// The Working Copy is drawn from a snapshot of the status alone; the sidebar marks what is still read.
void VandrelSceneView::releasePaintingOnFirstSnapshot() {
    const std::shared_ptr<RepositoryNavigatorStore> navigator =
        std::dynamic_pointer_cast<RepositoryNavigatorStore>(store_->subStores().navigator);
    const auto release = [this, store = std::weak_ptr(store_), shown = std::weak_ptr(navigator)] {
        const std::shared_ptr<RepositoryStore> held = store.lock();
        if (!held || held != store_ || held->snapshot().generation == 0) {
            return;
        }
        const RepositorySnapshot& snapshot = held->snapshot();
        if (held->selectedSection() == RepositorySection::history && snapshot.history.empty() &&
            snapshot.status.branch.objectID) {
            return;
        }
        // Only the Working Copy is drawn from the status alone; the other sections wait for the rest.
        if (snapshot.awaitsFirstReads && held->selectedSection() != RepositorySection::workingCopy) {
            return;
        }
        // The sidebar shows a tree of a snapshot; beside any section but the Working Copy, the tree of the
        // snapshot shown, not an earlier one whose references are still to come.
        if (const std::shared_ptr<RepositoryNavigatorStore> sidebar = shown.lock();
            sidebar && (sidebar->installedSnapshotGeneration() == 0 ||
                        (held->selectedSection() != RepositorySection::workingCopy &&
                         sidebar->installedGeneration() != sidebar->buildGeneration()))) {
            return;
        }
        releasePainting();
    };
    // Queued: the views take the snapshot in the same turn, some of them (History's list) in a call they
    // post; the frame the release asks for is then posted after those calls, not drawn before them.
    connect(store_.get(), &RepositoryStore::snapshotChanged, this, release, Qt::QueuedConnection);
    if (navigator) {
        connect(navigator.get(), &RepositoryNavigatorStore::treeInstalled, this, release,
                Qt::QueuedConnection);
    }
}

void VandrelSceneView::releasePainting() {
    if (!std::exchange(holdsPainting_, false)) {
        return;
    }
    paintHoldLimit_->stop();
    QWidget* frame = window();
    frame->setUpdatesEnabled(true);
    // The window is drawn as soon as the events already posted (the layouts and notices of what released
    // it) are handled. The window's own request to be drawn waits a frame interval of the platform's
    // first, and an exposure that came while the drawing was held left the window marked for drawing
    // without any request at all.
    QCoreApplication::postEvent(frame, new QEvent(QEvent::UpdateRequest));
    if (pointerEntryHold_) {
        pointerEntryHold_->releaseBeforeNextFrame();
    }
    // Posted after the frame's request: the reads held back while the window was filled in (Git's
    // ordered read of a first page, its submodule status, the store's configuration reads) run once the
    // frame is drawn instead of beside it, and the stores held back take their snapshot.
    QMetaObject::invokeMethod(
        this,
        [session = std::weak_ptr(session_), store = std::weak_ptr(store_)] {
            if (const std::shared_ptr<RepositorySession> held = session.lock()) {
                held->releaseReadsBehindFirstFrame();
            }
            if (const std::shared_ptr<RepositoryStore> held = store.lock()) {
                held->releaseAfterFirstFrame();
            }
        },
        Qt::QueuedConnection);
}

bool VandrelSceneView::globalAutomaticFetchEnabled() const {
    return !inputs_.defaults || !inputs_.defaults->contains(automaticFetchPreferenceKey) ||
           inputs_.defaults->boolean(automaticFetchPreferenceKey);
}

void VandrelSceneView::followAutomaticFetchSetting() {
    const bool enabled = globalAutomaticFetchEnabled();
    if (enabled == appliedGlobalAutomaticFetch_) {
        return;
    }
    appliedGlobalAutomaticFetch_ = enabled;
    if (syncLifecycle_) {
        syncLifecycle_->setGlobalAutomaticFetchEnabled(enabled);
    }
    if (auto* library = qobject_cast<LibrarySceneContent*>(shown_.data())) {
        // The library asks the setting at each synchronisation.
        library->store().reload();
        library->store().synchronizeAutomaticUpdates(false);
    }
}

void VandrelSceneView::followRecordAutomaticFetch() {
    if (!store_ || store_->isUIOwnerClosed() || !repositoryURL_ || inputs_.modelContext == nullptr) {
        return;
    }
    RepositoryCatalog catalog(*inputs_.modelContext);
    if (const RepositoryCatalog::RecordHandle record =
            catalog.recordAtPath(standardizedPath(*repositoryURL_))) {
        store_->setRepositoryAutomaticFetchEnabled(record->automaticFetchEnabled, false);
    }
}

// The workspace's line under its title: the current branch and how many files changed.
void VandrelSceneView::showWorkspaceSummary() {
    if (!store_ || content_ != Content::workspace || store_->snapshot().generation == 0) {
        return;
    }
    const RepositorySnapshot& snapshot = store_->snapshot();
    std::string summary;
    if (snapshot.status.branch.headName) {
        summary = std::string(SceneText::workspaceBranchPrefix) + *snapshot.status.branch.headName;
        summary += SceneText::summarySeparator;
    }
    const std::size_t changes = snapshot.status.changes.size();
    summary += changes == 0   ? std::string(SceneText::noChanges)
               : changes == 1 ? std::string(SceneText::oneChange)
                              : std::to_string(changes) + std::string(SceneText::changesSuffix);
    if (auto* label = findChild<QLabel*>("vandrel.repositoryWorkspace.summary")) {
        label->setText(QString::fromStdString(summary));
    }
}

// The opening measurement ends at the workspace's first real draw.
void VandrelSceneView::observeFirstDraw(QWidget* workspace) {
    const std::shared_ptr<RepositoryNativePresentationState>& presentation = presentationOwner_.current;
    if (!presentation || !presentation->opening || presentation->opening->isFinished() ||
        !presentation->opening->acceptedRevision()) {
        return;
    }
    auto* observer = new NativePresentationObserverView(workspace);
    observer->setRevision(*presentation->opening->acceptedRevision(),
                          [opening = presentation->opening](const UUID& revision) {
                              opening->finishIfCurrent(revision, {}, 1);
                          });
    firstDrawObserver_ = observer;
}

void VandrelSceneView::chooseRepository() {
    const QString folder = QFileDialog::getExistingDirectory(window(), qtText(SceneText::openRepository));
    if (folder.isEmpty()) {
        return;
    }
    const std::optional<FileURL> url = FileURL::fromPath(folder.toStdString());
    if (!url) {
        return;
    }
    try {
        inputs_.runtime.admission().admit(*url);
    } catch (...) {
        // Whatever the refusal, the library says the folder is not in the session's manifest; a window
        // without the library has nowhere to say it, and nothing opens either way.
        if (auto* library = qobject_cast<LibrarySceneContent*>(shown_.data())) {
            library->store().setErrorMessage(
                std::string(VandrelRuntimeIsolationError::repositoryNotAdmittedMessage));
        }
        return;
    }
    // As for a dropped folder: any other folder would join the library and open a window that can only
    // say it holds no repository.
    if (!isGitRepositoryRoot(standardizedFileURL(*url))) {
        refuseChosenFolder();
        return;
    }
    if (openRepository_) {
        openRepository_(*url);
    }
}

void VandrelSceneView::refuseChosenFolder() {
    const std::string sentence(RepositoryLibraryStoreText::chooseRepositoryRoot);
    if (auto* library = qobject_cast<LibrarySceneContent*>(shown_.data())) {
        library->store().setErrorMessage(sentence);
        return;
    }
    auto* alert =
        new QMessageBox(QMessageBox::Warning, window()->windowTitle(), QString(), QMessageBox::Ok, this);
    alert->setObjectName("vandrel.folderRefusal");
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    setPlainMessageTexts(*alert, qtText(sentence), QString());
    alert->open();
}

RepositoryLibraryWindow* VandrelSceneView::libraryWindow() const {
    auto* library = qobject_cast<LibrarySceneContent*>(shown_.data());
    return library != nullptr ? &library->libraryWindow() : nullptr;
}

void VandrelSceneView::updateContent() {
    Content next = content_;
    if (admissionError_) {
        next = Content::repositoryBlocked;
    } else if (!repositoryURL_) {
        next = libraryReady_ ? Content::library : Content::libraryOpening;
    } else if (session_) {
        next = Content::workspace;
    } else if (gitInstallationIssue_ && inputs_.dependencies.checkGitInstallation) {
        next = Content::gitSetup;
    } else if (!loadingError_) {
        next = Content::opening;
    } else {
        next = Content::unavailable;
    }
    // A failure shown again may carry another text: it is rebuilt even when the kind stays.
    // A reload replaces the store: the workspace is rebuilt over the new one.
    const auto* workspace = qobject_cast<const RepositoryWorkspaceView*>(shown_.data());
    const bool changed = next != content_ || !shown_ || next == Content::unavailable ||
                         next == Content::gitSetup || (workspace != nullptr && workspace->store() != store_);
    content_ = next;
    if (!changed) {
        return;
    }
    if (shown_) {
        stack_->removeWidget(shown_);
        shown_->deleteLater();
    }
    shown_ = makeContent(content_);
    stack_->addWidget(shown_);
    stack_->setCurrentWidget(shown_);
    showWorkspaceSummary();
    emit contentChanged();
}

QWidget* VandrelSceneView::makeContent(Content content) {
    // The section the window state remembers, which the store will show.
    const auto restoredSection = [this] {
        return windowState_ ? windowState_->state().selectedSection : RepositorySection::workingCopy;
    };
    switch (content) {
    case Content::repositoryBlocked: {
        QWidget* view = makeMessage("vandrel.repositoryBlocked", qtText(SceneText::repositoryBlockedTitle),
                                    QString::fromStdString(*admissionError_), this);
        view->setMinimumSize(720, 480);
        return view;
    }
    case Content::library: {
        if (inputs_.modelContext != nullptr) {
            return new LibrarySceneContent(
                inputs_, openRepository_, [this] { chooseRepository(); }, this);
        }
        // Without a store there is no library to show: only the way to open a folder.
        QWidget* view = makeMessage("vandrel.repositoryLibrary", qtText(SceneText::libraryTitle),
                                    qtText(SceneText::libraryExplanation), this);
        auto* open = new QPushButton(qtText(SceneText::openRepository), view);
        open->setObjectName("vandrel.repositoryLibrary.open");
        connect(open, &QPushButton::clicked, this, &VandrelSceneView::chooseRepository);
        static_cast<QVBoxLayout*>(view->layout())->insertWidget(3, open, 0, Qt::AlignHCenter);
        return view;
    }
    case Content::libraryOpening:
        return makeProgress("vandrel.libraryOpening", qtText(SceneText::openingLibrary), this);
    case Content::workspace: {
        RepositoryWorkspaceView::Options options{.displayName = displayName(),
                                                 .openWindow = inputs_.openWindow};
        if (!options.views.sections.contains(RepositorySection::workingCopy)) {
            // Until the working copy has its view, its column names the branch and counts the changes.
            options.views.sections[RepositorySection::workingCopy] =
                [](const std::shared_ptr<RepositoryStore>&, QWidget* parent) {
                    auto* summary = plainTextLabel(qtText(SceneText::workspaceLoading), parent);
                    summary->setObjectName("vandrel.repositoryWorkspace.summary");
                    summary->setAlignment(Qt::AlignCenter);
                    summary->setWordWrap(true);
                    return summary;
                };
        }
        auto* view = new RepositoryWorkspaceView(store_, std::move(options), this);
        // The window's life reaches the store for as long as the workspace shows.
        appliedGlobalAutomaticFetch_ = globalAutomaticFetchEnabled();
        syncLifecycle_ = new RepositorySyncLifecycle(store_, view, appliedGlobalAutomaticFetch_);
        observeFirstDraw(view);
        return view;
    }
    case Content::gitSetup: {
        auto* frame = new QWidget(this);
        frame->setObjectName("vandrel.gitSetupFrame");
        auto* layout = new QVBoxLayout(frame);
        const VandrelDependencies::CheckGitInstallation check = inputs_.dependencies.checkGitInstallation;
        const std::optional<GitBackendKind> backend = backendOverride();
        QWidget* setup = makeGitSetupContent(
            *gitInstallationIssue_, inputs_.dependencies.allowsSystemGit,
            [check, backend](std::stop_token stop) { return check(backend, stop); },
            [view = QPointer<VandrelSceneView>(this)] {
                if (view) {
                    view->reloadSession();
                }
            },
            frame);
        layout->addWidget(setup, 0, Qt::AlignCenter);
        return underChromeWithoutStore(frame, displayName(), inputs_.openWindow, restoredSection(), false,
                                       this);
    }
    case Content::opening:
        return underChromeWithoutStore(
            makeProgress("vandrel.repositoryOpening",
                         qtText(SceneText::openingPrefix) + displayName() + qtText(SceneText::openingSuffix),
                         this),
            displayName(), inputs_.openWindow, restoredSection(), true, this);
    case Content::unavailable: {
        QWidget* view =
            makeMessage("vandrel.repositoryUnavailable", qtText(SceneText::repositoryUnavailableTitle),
                        QString::fromStdString(loadingError_.value_or(std::string())), this);
        auto* choose = new QPushButton(qtText(SceneText::chooseAnotherRepository), view);
        choose->setObjectName("vandrel.repositoryUnavailable.chooseAnother");
        connect(choose, &QPushButton::clicked, this, &VandrelSceneView::chooseRepository);
        static_cast<QVBoxLayout*>(view->layout())->insertWidget(3, choose, 0, Qt::AlignHCenter);
        return underChromeWithoutStore(view, displayName(), inputs_.openWindow, restoredSection(), false,
                                       this);
    }
    }
    return new QWidget(this);
}

} // namespace vandrel

#include "moc_VandrelSceneView.cpp"
