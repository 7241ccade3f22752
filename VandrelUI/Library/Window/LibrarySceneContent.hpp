#pragma once

#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

// The code generator for Qt objects cannot read this header; it needs nothing of it.
#ifndef Q_MOC_RUN
#include "VandrelUI/Repository/RepositorySubStores.hpp"
#endif

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace vandrel {

class RepositoryLibraryStore;
class RepositoryLifecycleBridge;

// What a main window without a repository shows: the library store of this window and the library
// window over it. A lifecycle bridge tells the store whether its window is on screen and in front, which
// starts and stops the store's probes and automatic updates, and each of the bridge's reasons (focus,
// became visible, wake, network recovery) resumes the store's visible work. Records saved by any window
// reload it.
class LibrarySceneContent final : public QWidget {
    Q_OBJECT
public:
    // `chooseRepository` presents the scene's folder chooser; `openRepository` opens a folder's window.
    LibrarySceneContent(const VandrelSceneInputs& inputs, std::function<void(const FileURL&)> openRepository,
                        std::function<void()> chooseRepository, QWidget* parent = nullptr);
    ~LibrarySceneContent() override;

    RepositoryLibraryStore& store() const noexcept { return *store_; }
    RepositoryLibraryWindow& libraryWindow() const noexcept { return *window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reportActivity(RepositoryWindowActivity activity);
    void followSavedRecords(const ModelContext::SavedChanges& saved);
    void applySavedRecords();

    std::unique_ptr<RepositoryLibraryStore> store_;
    RepositoryLibraryWindow* window_ = nullptr;
    QObject* watchedWindow_ = nullptr;
    QPointer<RepositoryLifecycleBridge> bridge_;
    std::shared_ptr<void> saveObservation_;
    // What saves since the last turn of the event loop asked for: a reload, a summary sync.
    bool needsReload_ = false;
    bool needsSummaries_ = false;
};

} // namespace vandrel
