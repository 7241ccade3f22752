#pragma once

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"

#include <QWidget>
#include <functional>
#include <optional>

class QAction;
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

struct DiffToolbarState {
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
};

// The row above a text diff: presentation, options and staging. It shows its full row when that fits and
// a compact row with one "Diff" menu otherwise.
class DiffToolbar final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view splitAllowedHelp = "Unified or side-by-side diff";
    static constexpr std::string_view splitNarrowHelp = "Split requires a wider detail pane";
    static constexpr std::string_view wrapHelp =
        "Wrap long lines to fit the pane. Turn off to scroll horizontally.";

    explicit DiffToolbar(QWidget* parent = nullptr);

    void setActions(DiffToolbarActions actions) { actions_ = std::move(actions); }
    void setState(DiffToolbarState state);

    bool isCompact() const;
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
};

} // namespace vandrel
