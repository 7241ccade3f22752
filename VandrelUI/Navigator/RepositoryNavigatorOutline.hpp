#pragma once

#include "VandrelUI/Foundation/KeyboardCurrentTreeView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMenu;

namespace vandrel {

// What the menu of the active-operation row may offer.
struct OperationMenuCapabilities {
    bool canContinue = false;
    bool canSkip = false;
    bool canAbort = false;
    bool isMerge = false;
    std::optional<std::string> currentBranch{};

    friend bool operator==(const OperationMenuCapabilities&, const OperationMenuCapabilities&) = default;
};

// What a screen reader says after a row's title and value: how to act on a row of its kind, or nothing.
QString navigatorRowAccessibilityHelp(const RepositoryNavigatorNode& node);

// The outline's rows: long-lived boxes keyed by row identifier, so that a rebuild with the same
// structure changes data in place (dataChanged) and only a structural change resets the model.
class NavigatorOutlineModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { nodeRole = Qt::UserRole + 1 };

    struct Box {
        RepositoryNavigatorItemID id;
        RepositoryNavigatorNode node;
        Box* parent = nullptr;
        int row = 0;
        std::vector<Box*> children;
    };

    explicit NavigatorOutlineModel(QObject* parent = nullptr);

    // Installs a tree: a reset when the structure changed, otherwise dataChanged for each changed row.
    // Returns whether the structure changed.
    bool install(const RepositoryNavigatorTree& tree);
    // Repaints every row (a new filter text or density).
    void refreshAll();

    const Box* box(const QModelIndex& index) const;
    QModelIndex indexOf(const RepositoryNavigatorItemID& id) const;
    const std::vector<Box*>& roots() const noexcept { return roots_; }
    std::size_t cachedBoxCount() const noexcept { return itemCache_.size(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

private:
    std::vector<Box*> boxesFor(const std::vector<RepositoryNavigatorNode>& nodes, Box* parent);
    void emitChanged(const std::vector<Box*>& boxes, const std::set<RepositoryNavigatorItemID>& changed);

    std::map<RepositoryNavigatorItemID, std::unique_ptr<Box>> itemCache_;
    std::vector<Box*> roots_;
    std::optional<RepositoryNavigatorTree> lastTree_;
};

// Paints one sidebar row: marker, title with the filter match, summary, tracking column and count.
class NavigatorRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit NavigatorRowDelegate(QObject* parent = nullptr);
    void setQuery(QString query) { query_ = std::move(query); }
    void setDensity(VandrelDensity density) { density_ = density; }
    // The spinner's phase; advanced by the outline's timer.
    void setSpinnerPhase(int phase) { spinnerPhase_ = phase; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The first match of the trimmed query in the title, ignoring case and diacritics: start and length
    // in the title's UTF-16 units, or none.
    static std::optional<std::pair<int, int>> highlightedRange(const QString& title, const QString& query);
    // The tracking column's width: the row's own text below 200 px, else at least the preferred width.
    static int trackingColumnWidth(int cellWidth, int measured, VandrelDensity density);

private:
    QString query_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    int spinnerPhase_ = 0;
};

// The sidebar's tree view: a click on a section, remote or folder title toggles it without selecting;
// Ctrl+F focuses the filter, Escape clears it, Return activates the selected row.
class NavigatorOutlineView final : public KeyboardCurrentTreeView {
    Q_OBJECT

public:
    explicit NavigatorOutlineView(QWidget* parent = nullptr);

    std::function<void()> onFocusFilter;
    std::function<void()> onClearFilter;
    std::function<void(const RepositoryNavigatorItemID&)> onActivate;
    std::function<QMenu*(const NavigatorOutlineModel::Box&, QWidget* parent)> menuProvider;

    // Expands or collapses a container row as a click does.
    void toggleExpansion(const QModelIndex& index);
    // Lays out the rows and the scroll bars now rather than a turn later, so that rows just installed
    // are not drawn once beside no scroll bar and again beside the one they call for.
    void layOutNow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Binds an outline view to a navigator tree: applies the store's expansion, selection and scroll
// anchor under a guard so they never echo back, and reports the user's own changes as actions.
class RepositoryOutlineCoordinator final : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        RepositoryNavigatorTree tree;
        std::optional<RepositoryNavigatorItemID> selectedItemID;
        RepositoryNavigatorItemIDs expandedItemIDs;
        std::optional<RepositoryNavigatorItemID> scrollAnchorItemID;
        std::string query;
        VandrelDensity density = VandrelDensity::comfortable;
        OperationMenuCapabilities operationCapabilities;
    };

    RepositoryOutlineCoordinator(NavigatorOutlineView& view,
                                 std::function<void(const RepositoryNavigatorAction&)> action);

    // Coalesced: only the newest of the updates asked for in one event-loop turn is applied.
    void update(Inputs inputs);
    // Applies a pending update at once.
    void flush();

    NavigatorOutlineModel& model() noexcept { return model_; }
    std::function<void()> focusFilter;
    std::function<std::optional<std::string>(const RepositoryNavigatorNode&)> pullRequestURL;

    // The context menu of a row, or null for a row without one.
    QMenu* makeMenu(const NavigatorOutlineModel::Box& box, QWidget* parent);

private:
    void apply();
    void applyExpansion(const std::vector<NavigatorOutlineModel::Box*>& boxes,
                        const RepositoryNavigatorItemIDs& expanded);
    // `selectsRow` false leaves the outline's selection as the user made it.
    void applySelection(bool selectsRow);
    void post(RepositoryNavigatorAction action);

    NavigatorOutlineView& view_;
    NavigatorOutlineModel model_;
    NavigatorRowDelegate* delegate_;
    std::function<void(const RepositoryNavigatorAction&)> action_;
    std::optional<Inputs> pending_;
    Inputs current_;
    bool hasApplied_ = false;
    bool isApplyingState_ = false;
    bool didRestoreScrollAnchor_ = false;
    std::optional<RepositoryNavigatorItemIDs> lastExpanded_;
    // Counts the selections the user made in the outline; an update asked for before the latest one
    // carries a selection the user has already replaced.
    std::uint64_t nativeSelectionRevision_ = 0;
    std::uint64_t pendingNativeSelectionRevision_ = 0;
};

} // namespace vandrel
