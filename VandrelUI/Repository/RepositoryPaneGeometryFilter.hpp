#pragma once

#include "VandrelUI/Foundation/RepositoryContentPaneRestorationIntent.hpp"
#include "VandrelUI/Foundation/RepositoryFocusPaneGeometryState.hpp"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class QSplitter;

namespace vandrel {

class RepositoryStore;

// Watches a repository window's three-column splitter (sidebar, content, detail) for its store: reports
// the sidebar and content widths after every divider move and resize, folded into one report per
// event-loop turn; restores the saved content width once, one turn after the window is first shown;
// and gives that restoration up for good when the user clicks or types in the window before it, or
// when the store no longer permits it. While the restoration is still to come no width is reported, so
// the unrestored layout never overwrites the saved width. Sidebar and content panes that are
// RepositoryPaneGeometryView widgets are registered with the store's focus-pane bookkeeping for the
// section shown, again whenever the section or the bookkeeping's epoch moves on, so that a focused
// review can record their widths and give them back.
//
// A child of the splitter; main thread only.
class RepositoryPaneGeometryFilter final : public QObject {
    Q_OBJECT
public:
    static constexpr int sidebarIndex = 0;
    static constexpr int contentIndex = 1;
    static constexpr int detailIndex = 2;
    static constexpr double minimumDetailWidth = 240;
    static constexpr double maximumContentWidth = 1200;

    RepositoryPaneGeometryFilter(QSplitter* split, std::weak_ptr<RepositoryStore> store,
                                 std::shared_ptr<RepositoryContentPaneRestorationIntent> intent);
    ~RepositoryPaneGeometryFilter() override;

    // Reports the widths at once: the window is closing and its state is about to be saved.
    void measureNow();
    // Registers the panes for the store's current section and epoch unless they already are.
    void updateFocusRegistrations();
    // The saved content width is still to be restored.
    bool isRestorationPending() const;
    // While held, the content pane's width is not reported: it is a width the window chose for the
    // section on show, not one the user gave the column.
    void setHoldsContentWidth(bool held) { holdsContentWidth_ = held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleMeasurement();
    void scheduleRestoration();
    void applyRestoration();
    void retire();
    void stopWatchingInput();
    void unregisterFocusPanes();

    struct FocusRegistration {
        UUID token;
        RepositorySection section;
        UUID epoch;
        QPointer<QWidget> window;
    };

    QPointer<QSplitter> split_;
    QPointer<QWidget> window_;
    std::weak_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositoryContentPaneRestorationIntent> intent_;
    bool measurementQueued_ = false;
    bool restorationQueued_ = false;
    bool watchesInput_ = false;
    bool holdsContentWidth_ = false;
    std::map<RepositoryFocusPaneGeometryState::Role, FocusRegistration> focusRegistrations_;
};

} // namespace vandrel
