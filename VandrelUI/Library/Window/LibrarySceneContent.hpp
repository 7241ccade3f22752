#pragma once

#include "VandrelUI/Library/Window/RepositoryLibraryWindow.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

#include <QWidget>
#include <functional>
#include <memory>

namespace vandrel {

class RepositoryLibraryStore;

// What a main window without a repository shows: the library store of this window and the library
// window over it. It tells the store when its window is shown, hidden or brought back to the front,
// which is what starts and stops the store's probes and automatic updates.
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
    void reportWindowVisibility(bool visible);

    std::unique_ptr<RepositoryLibraryStore> store_;
    RepositoryLibraryWindow* window_ = nullptr;
    QObject* watchedWindow_ = nullptr;
};

} // namespace vandrel
