#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WorkingTree/SubmoduleStatus.hpp"

#include <QHBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTimer;

namespace vandrel {

class RepositoryStore;
struct FileCopyTarget;
class BranchEditor;
class FileURL;
struct BranchDraft;

namespace RepositoryPaneText {
inline constexpr const char* noBranches = "No branches";
inline constexpr const char* noRemotes = "No remotes";
inline constexpr const char* noSubmodules = "No submodules";
inline constexpr const char* loadingSubmodules = "Loading submodules\u2026";
inline constexpr const char* noLFSFiles = "No LFS-tracked files";
inline constexpr const char* newBranch = "New Branch\u2026";
inline constexpr const char* current = "Current";
inline constexpr const char* createLocalBranch = "Create Local Branch\u2026";
inline constexpr const char* checkOut = "Check Out";
inline constexpr const char* changeUpstream = "Change Upstream\u2026";
inline constexpr const char* unsetUpstream = "Unset Upstream";
inline constexpr const char* deleteBranch = "Delete Branch\u2026";
inline constexpr const char* fetchAndPrune = "Fetch and Prune";
inline constexpr const char* publishCurrentBranch = "Publish Current Branch\u2026";
inline constexpr const char* initialize = "Initialize";
inline constexpr const char* updateRecursively = "Update Recursively";
inline constexpr const char* syncURLs = "Sync URLs";
inline constexpr const char* openInNewWindow = "Open in New Window";
inline constexpr const char* installForRepository = "Install for Repository";
inline constexpr const char* pullObjects = "Pull Objects";
inline constexpr const char* pushObjects = "Push Objects";
inline constexpr const char* availableLocally = "Available locally";
inline constexpr const char* notAvailableLocally = "Object not available locally";
} // namespace RepositoryPaneText

// What every pane shares: a list over the window store's snapshot, redrawn when it changes, with an
// empty-state label above it (or, given a symbol, a placeholder laid over it) and a context menu per row.
class RepositoryPaneBase : public QWidget {
    Q_OBJECT

public:
    QListWidget& list() noexcept { return *list_; }
    // The context menu of a row, or null.
    virtual QMenu* menuForRow(int row, QWidget* parent) = 0;

protected:
    RepositoryPaneBase(RepositoryStore& store, const char* objectName, const char* emptyText, QWidget* parent,
                       const char* emptySymbol = nullptr);
    virtual void render() = 0;
    void finishRender();
    // Adds the bar along the pane's bottom, named `objectName`, and answers its row: what the row holds
    // is padded by 8 on the window colour that sets bars apart from the list's content.
    QHBoxLayout* addBottomBar(const char* objectName);
    // The repository file a row stands for, whose name and path the row copies; none by default.
    virtual std::optional<RepositoryPath> filePathOfRow(int row) const;
    // A repository file's copy target, and its "Copy Filename" and "Copy File Path" items for a row's menu.
    FileCopyTarget copyTarget(const RepositoryPath& path) const;
    void addFileCopyItems(QMenu& menu, const RepositoryPath& path) const;

    RepositoryStore& store_;
    QListWidget* list_;
    // The empty state's title, and what is shown while the list is empty: the title itself or the
    // placeholder that holds it.
    QLabel* empty_;
    QWidget* emptyView_;
};

// The local and remote-tracking branches with their tracking state, and the new-branch sheet.
class BranchListPane final : public RepositoryPaneBase {
    Q_OBJECT

public:
    explicit BranchListPane(RepositoryStore& store, QWidget* parent = nullptr);
    QMenu* menuForRow(int row, QWidget* parent) override;
    BranchEditor* branchEditor() const noexcept { return editor_; }
    void presentDraft(const BranchDraft& draft);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render() override;
    void applyNewBranchSymbol();
    QPushButton* newBranch_;
    BranchEditor* editor_ = nullptr;
};

// The remotes with their fetch state and addresses.
class RemoteListPane final : public RepositoryPaneBase {
    Q_OBJECT

public:
    explicit RemoteListPane(RepositoryStore& store, QWidget* parent = nullptr);
    QMenu* menuForRow(int row, QWidget* parent) override;
    // The status sentence of one remote, from the sync store's fetch state.
    static std::string statusText(const RepositoryStore& store, const std::string& remote);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render() override;
    void applyRowColours();

    QTimer* spinner_;
    int spinnerStep_ = 0;
};

// The submodules with their state and operations.
class SubmoduleListPane final : public RepositoryPaneBase {
    Q_OBJECT

public:
    explicit SubmoduleListPane(RepositoryStore& store, QWidget* parent = nullptr);
    QMenu* menuForRow(int row, QWidget* parent) override;
    // Opens a repository window; set by the scene.
    std::function<void(const FileURL&)> openWindow;

    // The image of a row's state in its colour: "checkmark.circle" in the success colour for a current
    // submodule, "circle.dashed" in the secondary colour for an uninitialised one,
    // "arrow.triangle.2.circlepath" in the modified colour where the checkout differs,
    // "exclamationmark.triangle" in the conflict colour for a conflict and "questionmark.circle" in the
    // secondary colour for an unknown state.
    static QPixmap stateImage(SubmoduleState state, const QPalette& palette, qreal devicePixelRatio);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render() override;
    void applyStateImages();
    std::optional<RepositoryPath> filePathOfRow(int row) const override;
};

// The LFS-tracked files and the Git LFS operations.
class LFSStatusPane final : public RepositoryPaneBase {
    Q_OBJECT

public:
    explicit LFSStatusPane(RepositoryStore& store, QWidget* parent = nullptr);
    QMenu* menuForRow(int row, QWidget* parent) override;
    QPushButton& pushButton() noexcept { return *push_; }

    // The availability image of a row: "doc.badge.checkmark" in the success colour when the object is
    // present locally, "arrow.down.doc" in the modified colour when it is not.
    static QPixmap availabilityImage(bool isPresent, const QPalette& palette, qreal devicePixelRatio);
    // The font of a row's object identifier: the caption size of `body`, monospaced.
    static QFont objectIDFont(const QFont& body);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render() override;
    void applyAvailabilityImages();
    std::optional<RepositoryPath> filePathOfRow(int row) const override;
    QPushButton* install_;
    QPushButton* pull_;
    QPushButton* push_;
};

} // namespace vandrel
