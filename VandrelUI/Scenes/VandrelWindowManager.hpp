#pragma once

#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"

#include <QObject>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

namespace vandrel {

// The main windows of the run: at most one library window and one window per repository folder,
// keyed by the normalized folder URL, so opening a folder that already has a window brings that window
// forward.
class VandrelWindowManager final : public QObject {
    Q_OBJECT
public:
    explicit VandrelWindowManager(VandrelSceneInputs inputs, QObject* parent = nullptr);
    ~VandrelWindowManager() override;

    WindowHost* openLibraryWindow();
    // Opens or brings forward the window of the folder without touching the library.
    WindowHost* openRepositoryWindow(const FileURL& url);
    // A window's open action: a folder the run's admission refuses opens nothing and says nothing; an
    // admitted one is recorded in the library (a failure to save stays in the catalog), then opened.
    void openRepository(const FileURL& url);

    WindowHost* libraryWindow() const { return library_; }
    WindowHost* repositoryWindow(const FileURL& url) const;
    std::vector<WindowHost*> windows() const;

private:
    WindowHost* makeWindow(const std::optional<FileURL>& url);

    VandrelSceneInputs inputs_;
    QPointer<WindowHost> library_;
    std::map<std::string, QPointer<WindowHost>> repositories_;
};

} // namespace vandrel
