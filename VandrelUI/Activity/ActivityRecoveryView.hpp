#pragma once

#include "VandrelPlatform/FileURL.hpp"
#include "VandrelShell/VandrelDependencies.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace vandrel {

class ActivityRecordDetail;
class ActivityRecoveryRouter;
class ActivityRecoveryStore;
class ActivityTable;
struct ActivityRecoveryRoute;

// The list side of the window: a status row (loading, a refresh failure, or the counts) over the
// activity table or one of its empty states.
class ActivityListPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view loadingText = "Loading activity\u2026";
    static constexpr std::string_view refreshFailedText = "Couldn\u2019t refresh activity";
    static constexpr std::string_view emptyJournalTitle = "No activity yet";
    static constexpr std::string_view emptyJournalDescription =
        "Vandrel keeps a sanitized local activity history for 30 days.";
    static constexpr std::string_view noMatchTitle = "No matching activity";
    static constexpr std::string_view noMatchDescription = "Try another repository, search, or filter.";

    ActivityListPane(ActivityRecoveryStore& store, std::function<void()> openSelection,
                     QWidget* parent = nullptr);

    void setDensity(VandrelDensity density);
    ActivityTable* table() const noexcept { return table_; }
    QStackedWidget* content() const noexcept { return content_; }
    void refresh();
    // Drops the focus the store asked for last, for a change made where the keyboard stays (a scope
    // browsed with its picker's arrows).
    void keepKeyboardElsewhere();

private:
    ActivityRecoveryStore& store_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    QProgressBar* loading_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QStackedWidget* content_ = nullptr;
    ActivityTable* table_ = nullptr;
    QLabel* scopedTitle_ = nullptr;
    QLabel* scopedDescription_ = nullptr;
    QPushButton* showAll_ = nullptr;
    QPushButton* scopedClear_ = nullptr;
    std::int64_t scopedFocusRequest_ = -1;
    // The store's focus request dropped last: the refresh that shows its change comes a turn later.
    std::int64_t droppedFocusRequest_ = -1;
    // Moves on when a focus asked for is dropped before it was given.
    std::uint64_t focusGeneration_ = 0;
};

// The content of the Activity & Recovery window: the toolbar with the repository scope, the search
// field and the filters, and below it the list beside the selected record's detail, or, in a window
// narrower than 720 points, one of them at a time. It starts the store's journal watch while shown,
// applies the routes other windows send, and moves focus to the search field on Ctrl+F.
class ActivityRecoveryView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view windowTitle = "Activity & Recovery";
    static constexpr std::string_view searchPlaceholder = "Search activity";
    static constexpr std::string_view allRepositoriesTitle = "All Repositories";
    static constexpr std::string_view selectTitle = "Select an activity";
    static constexpr std::string_view selectDescription =
        "Inspect its exact result and available recovery artifacts.";
    static constexpr int narrowWidth = 720;
    static constexpr int listMinimumWidth = 300;
    static constexpr int listMaximumWidth = 360;
    static constexpr int detailMinimumWidth = 419;

    ActivityRecoveryView(std::shared_ptr<ActivityJournalReading> journal,
                         std::shared_ptr<RecoveryArtifactCatalog> recoveryCatalog,
                         VandrelDependencies::RecoverActivity recoverActivity,
                         std::function<void(const FileURL&)> openRepository, QWidget* parent = nullptr,
                         ActivityRecoveryRouter* router = nullptr);
    ~ActivityRecoveryView() override;

    ActivityRecoveryStore& store() const noexcept { return *store_; }
    ActivityRecoveryRouter& router() const noexcept { return router_; }
    void focusSearch();
    void handleRoute(const ActivityRecoveryRoute& route);
    bool isNarrow() const noexcept { return narrow_; }
    bool narrowShowsDetail() const noexcept { return narrowShowsDetail_; }
    void setDensity(VandrelDensity density);
    // The window's "Search Activity…" menu item takes Ctrl+F over: the view's own shortcut for it goes,
    // so that the key has one owner in the window (two make Qt report an ambiguity and do nothing).
    void leaveFindShortcutToMenu();

    QLineEdit* searchField() const noexcept { return search_; }
    QComboBox* scopePicker() const noexcept { return scope_; }
    QToolButton* filterButton() const noexcept { return filters_; }
    ActivityListPane* listPane() const noexcept { return list_; }
    ActivityRecordDetail* detail() const noexcept { return detail_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    void applyLayout();
    void refresh();
    void refreshToolbar();

    std::unique_ptr<ActivityRecoveryStore> store_;
    ActivityRecoveryRouter& router_;
    std::function<void(const FileURL&)> openRepository_;
    bool narrow_ = false;
    bool narrowShowsDetail_ = false;
    bool layoutApplied_ = false;
    bool refreshingToolbar_ = false;
    bool refreshPending_ = false;
    QWidget* toolbar_ = nullptr;
    QComboBox* scope_ = nullptr;
    // Whether the key the scope picker is handling is one of its arrows with its list closed.
    bool scopeByArrows_ = false;
    QLineEdit* search_ = nullptr;
    QToolButton* filters_ = nullptr;
    QAction* recoverable_ = nullptr;
    QAction* needsAttention_ = nullptr;
    QAction* background_ = nullptr;
    QAction* routine_ = nullptr;
    QStackedWidget* layouts_ = nullptr;
    QSplitter* split_ = nullptr;
    QWidget* splitList_ = nullptr;
    QStackedWidget* detailHost_ = nullptr;
    QStackedWidget* narrowStack_ = nullptr;
    QWidget* narrowList_ = nullptr;
    QWidget* narrowDetail_ = nullptr;
    QWidget* placeholder_ = nullptr;
    ActivityListPane* list_ = nullptr;
    ActivityRecordDetail* detail_ = nullptr;
    QShortcut* findShortcut_ = nullptr;
};

// The window that holds the view: "Activity & Recovery", at least 640 by 480, its rows at the density
// of the presentation preference.
class ActivityRecoveryWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The content size the window opens at.
    static constexpr QSize defaultSize{960, 640};

    ActivityRecoveryWindow(const VandrelDependencies& dependencies,
                           std::function<void(const FileURL&)> openRepository, QWidget* parent = nullptr,
                           VandrelDensity density = VandrelDensity::comfortable);
    ActivityRecoveryView* view() const noexcept { return view_; }
    // Puts "Search Activity…" (Ctrl+F) and a separator at the top of the window's Edit menu, above its
    // other items; the item then owns Ctrl+F in this window.
    void installSearchCommand(QMenu* edit);

private:
    ActivityRecoveryView* view_;
};

} // namespace vandrel
