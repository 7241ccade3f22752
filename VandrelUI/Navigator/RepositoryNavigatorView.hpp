#pragma once

#include "VandrelUI/Navigator/RepositoryNavigatorOutline.hpp"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace vandrel {

class RepositoryNavigatorStore;
class RepositoryStore;
class BranchEditor;
class NativeDeferredFocusLease;

namespace RepositoryNavigatorViewText {
inline constexpr const char* filterPlaceholder = "Filter branches\u2026";
inline constexpr const char* filterLabel = "Filter branches";
inline constexpr const char* groupByFolder = "Group Branches by Folder";
inline constexpr const char* viewOptions = "View Options";
inline constexpr const char* viewOptionsLabel = "Navigator view options";
} // namespace RepositoryNavigatorViewText

// The sidebar: the filter row above the outline. It owns no state: everything it shows comes from the
// navigator store, and every row action goes to `action` (the window store), except the ones that only
// concern the sidebar itself, which it hands to the navigator store when no window store takes them.
class RepositoryNavigatorView final : public QWidget {
    Q_OBJECT

public:
    using ActionHandler = std::function<void(const RepositoryNavigatorAction&)>;

    RepositoryNavigatorView(RepositoryNavigatorStore& store, ActionHandler action, QWidget* parent = nullptr);
    ~RepositoryNavigatorView() override;

    // Sends every action to the window store, follows its filter focus requests and presents the
    // new-branch sheet while it holds a draft. The store must outlive the view.
    void bindWindowStore(RepositoryStore& store);
    BranchEditor* branchEditor() const noexcept { return branchEditor_; }

    // The window's density when it has a theme; the view follows the theme's changes itself.
    void setDensity(VandrelDensity density);
    // What the operation row offers without a window store; a bound window store answers itself.
    void setOperationCapabilities(OperationMenuCapabilities capabilities);
    // Asks for keyboard focus in the filter field, with its text selected: through the window store
    // when one is bound. Focus moves a moment later, and only if nothing happened meanwhile.
    void focusFilter();

    NavigatorOutlineView& outline() noexcept { return *outline_; }
    RepositoryOutlineCoordinator& coordinator() noexcept { return *coordinator_; }
    QLineEdit& filterField() noexcept { return *filter_; }

    // What the sidebar does with an action on its own store: selection, expansion, scrolling, filter,
    // pins and recent references. Returns whether the action was one of these.
    static bool applyToNavigatorStore(RepositoryNavigatorStore& store,
                                      const RepositoryNavigatorAction& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void applyFilterRowDensity();
    void followWindowStore();
    void requestFilterFocus(std::uint64_t request);
    void attemptFilterFocus(std::uint64_t task, std::uint64_t request, int attempt);
    void cancelFilterFocus();

    RepositoryNavigatorStore& store_;
    ActionHandler action_;
    QHBoxLayout* filterRow_ = nullptr;
    QLineEdit* filter_;
    QToolButton* options_;
    NavigatorOutlineView* outline_;
    RepositoryOutlineCoordinator* coordinator_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    OperationMenuCapabilities capabilities_;
    RepositoryStore* windowStore_ = nullptr;
    std::uint64_t lastFocusRequest_ = 0;
    // The focus request being served: its lease, and the serial that cancels its pending attempts.
    std::unique_ptr<NativeDeferredFocusLease> filterFocusLease_;
    std::uint64_t filterFocusTask_ = 0;
    BranchEditor* branchEditor_ = nullptr;
};

} // namespace vandrel
