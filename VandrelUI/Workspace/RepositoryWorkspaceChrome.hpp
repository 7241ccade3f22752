#pragma once

#include "VandrelUI/Repository/RepositoryToolbarActions.hpp"

#include <QPointer>
#include <QToolBar>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

class QToolButton;
class QWidgetAction;

namespace vandrel {

class RepositoryRefreshIndicator;
class RepositoryStore;
enum class RepositorySection;

// The window's toolbar: the refresh indicator, then Fetch, Pull, Push, Merge and Activity in that fixed
// order. Every item reads its state from the store's action model at each store change (or the
// placeholder state while there is no store) and hands presses to `perform`. Pull and Push are split
// buttons whose menus hold the related actions; Push keeps the width of its widest title. It also
// keeps the window's title as the name joined with the subtitle of the section shown.
class RepositoryWorkspaceChrome final : public QToolBar {
    Q_OBJECT
public:
    using OpenWindow = std::function<void(std::string_view identifier)>;

    RepositoryWorkspaceChrome(QString displayName, OpenWindow openWindow, QWidget* parent = nullptr);

    // Follows a store from now on; none while the repository opens.
    void setStore(const std::shared_ptr<RepositoryStore>& store);
    // Without a store: the section the window remembers, and whether it is still opening.
    void setOpeningState(RepositorySection restoredSection, bool isOpening);
    void update();

    QString title() const;
    // The window's name, when the names of other windows changed it (a namesake folder was opened).
    void setDisplayName(const QString& displayName);
    QAction* action(RepositoryToolbarAction action) const;
    QToolButton* button(std::string_view itemName) const;
    RepositoryRefreshIndicator* refreshIndicator() const noexcept { return indicator_; }

protected:
    bool event(QEvent* event) override;

private:
    QAction* addItem(std::string_view name, RepositoryToolbarAction action);
    void addMenuItem(QMenu* menu, RepositoryToolbarAction action);
    void press(RepositoryToolbarAction action);
    void pressPrimary(RepositoryToolbarAction action);
    RepositoryActionState stateOf(RepositoryToolbarAction action) const;
    void fixPushWidth();
    void applyTitle();

    QString displayName_;
    OpenWindow openWindow_;
    std::weak_ptr<RepositoryStore> store_;
    bool hasStore_ = false;
    RepositorySection restoredSection_;
    bool isOpening_ = false;
    RepositoryRefreshIndicator* indicator_ = nullptr;
    std::map<RepositoryToolbarAction, QAction*> items_;
    std::map<RepositoryToolbarAction, QAction*> menuItems_;
    std::map<std::string, QAction*> namedItems_;
};

} // namespace vandrel
