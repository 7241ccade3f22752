#pragma once

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vandrel {

class RepositoryStore;

// The stage or unstage button above a working-copy diff.
struct DiffStagingButton {
    QString title{};
    bool enabled = false;
    bool unstages = false;

    friend bool operator==(const DiffStagingButton&, const DiffStagingButton&) = default;
};

// The button for the store's selected change, or none without one. Its title counts the working copy's
// multi-selection when it holds more than one change.
std::optional<DiffStagingButton> diffStagingButton(const RepositoryStore& store);

// The context choices of a diff: a few line counts and the whole file. A stored count that is not a
// choice checks none.
class DiffContextPicker final : public QMenu {
    Q_OBJECT
public:
    static constexpr std::string_view title = "Context";
    static constexpr std::string_view wholeFileTitle = "Whole File";
    static constexpr std::array<std::int64_t, 4> lineChoices{3, 6, 10, 20};

    explicit DiffContextPicker(QWidget* parent = nullptr);

    void setContext(const DiffContext& context);
    std::function<void(DiffContext)> onChoose{};
    // In menu order: the line counts, then the whole file.
    const std::vector<QAction*>& choices() const noexcept { return choices_; }

private:
    std::vector<QAction*> choices_;
    QActionGroup* group_;
};

struct DiffToolbarState {
    // A history commit's diff: its action menu and the focus button lead the row.
    bool showsCommitControls = false;
    // The commit review is focused: the focus button leads back to History.
    bool isFocused = false;
    DiffContext context{DiffContext::Lines{3}};
    DiffPresentationMode storedMode = DiffPresentationMode::unified;
    double viewportWidth = 0;
    bool wrapsLines = false;
    bool ignoresWhitespace = false;
    // Partial staging is being applied: the options that would reload the diff wait.
    bool isApplying = false;
    std::optional<DiffStagingButton> staging{};
};

struct DiffToolbarActions {
    std::function<void(DiffPresentationMode)> setPresentationMode{};
    std::function<void(bool)> setWrapsLines{};
    std::function<void(bool)> setIgnoresWhitespace{};
    std::function<void(bool unstages)> changeStaging{};
    std::function<void(DiffContext)> setContext{};
    std::function<void()> toggleFocus{};
};

// The row above a text diff: the commit's menu and focus button, presentation, options and staging. It
// shows its full row when that fits, a compact row with one "Diff" menu otherwise, and that compact row
// with icons only when even its labels do not fit.
class DiffToolbar final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view splitAllowedHelp = "Unified or side-by-side diff";
    static constexpr std::string_view splitNarrowHelp = "Split requires a wider detail pane";
    static constexpr std::string_view wrapHelp =
        "Wrap long lines to fit the pane. Turn off to scroll horizontally.";
    static constexpr std::string_view focusTitle = "Focus Review";
    static constexpr std::string_view backToHistoryTitle = "Back to History";
    static constexpr std::string_view commitActionsTitle = "Commit Actions";

    explicit DiffToolbar(QWidget* parent = nullptr);

    void setActions(DiffToolbarActions actions) { actions_ = std::move(actions); }
    void setState(DiffToolbarState state);

    bool isCompact() const;
    // The compact row shows its labels as icons only.
    bool isIconOnly() const noexcept { return iconOnly_; }
    DiffContextPicker* contextPicker() const noexcept { return context_; }
    QAction* focusAction() const noexcept { return focus_; }
    // The menu of the reviewed commit's actions that the commit button of either row opens; the toolbar
    // does not own it. Without one the button is disabled.
    void setCommitMenu(QMenu* menu);
    QMenu* commitMenu() const noexcept { return commitMenu_.data(); }
    // The commit menu button of the row shown now.
    QToolButton* commitMenuButton() const;
    // The shown presentation: unified below the split threshold whatever is stored.
    DiffPresentationMode shownMode() const;
    QToolButton* unifiedButton() const noexcept { return unified_; }
    QToolButton* splitButton() const noexcept { return split_; }
    QAction* splitAction() const noexcept { return splitAction_; }
    QPushButton* stagingButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choosePage();
    void choose(DiffPresentationMode mode);
    void showIconsOnly(bool iconOnly);

    DiffToolbarState state_;
    DiffToolbarActions actions_;
    QStackedWidget* pages_;
    QWidget* fullRow_;
    QWidget* compactRow_;
    QToolButton* unified_;
    QToolButton* split_;
    QToolButton* options_;
    QToolButton* compactMenu_;
    QAction* unifiedAction_;
    QAction* splitAction_;
    QAction* wrap_;
    QAction* whitespace_;
    QPushButton* fullStaging_;
    QPushButton* compactStaging_;
    DiffContextPicker* context_;
    QAction* focus_;
    QPointer<QMenu> commitMenu_;
    // The commit menu and focus buttons of the full row, then of the compact row.
    std::vector<QToolButton*> commitControls_;
    std::array<QToolButton*, 2> commitMenuButtons_{};
    bool iconOnly_ = false;
};

} // namespace vandrel
