#pragma once

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Diff/FilePreviewFamily.hpp"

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

class ImagePreviewOptions;
class RepositoryImagePreviewStore;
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

// The choice between a picture's preview and its raw diff, as two segments over two actions; a compact
// bar puts the same actions in its menu. The owner decides: a choice it refuses is undone by the next
// `setPresentation`.
class FilePresentationPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 130;
    static constexpr std::string_view title = "File presentation";
    static constexpr std::string_view previewTitle = "Preview";
    static constexpr std::string_view rawTitle = "Raw";

    explicit FilePresentationPicker(QWidget* parent = nullptr);

    void setPresentation(FileReviewPresentation presentation);
    std::function<void(FileReviewPresentation)> onChoose{};
    QToolButton* previewButton() const noexcept { return previewButton_; }
    QToolButton* rawButton() const noexcept { return rawButton_; }
    QAction* previewAction() const noexcept { return previewAction_; }
    QAction* rawAction() const noexcept { return rawAction_; }

private:
    QAction* previewAction_;
    QAction* rawAction_;
    QToolButton* previewButton_;
    QToolButton* rawButton_;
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
    // The reviewed file is a picture: how it is shown. None for any other file.
    std::optional<FileReviewPresentation> filePresentation{};
    // The picture itself is on show: its zoom and background are offered.
    bool showsImagePreview = false;
};

struct DiffToolbarActions {
    std::function<void(DiffPresentationMode)> setPresentationMode{};
    std::function<void(bool)> setWrapsLines{};
    std::function<void(bool)> setIgnoresWhitespace{};
    std::function<void(bool unstages)> changeStaging{};
    std::function<void(DiffContext)> setContext{};
    std::function<void()> toggleFocus{};
    std::function<void(FileReviewPresentation)> setFilePresentation{};
};

// The row above a diff: the commit's menu and focus button, presentation, options, for a picture its
// preview or raw choice and, while the picture shows, its zoom and background, and staging. It shows its
// full row when that fits, a compact row with one "Diff" menu otherwise, and that compact row with icons
// only when even its labels do not fit.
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
    FilePresentationPicker* filePresentationPicker() const noexcept { return filePresentation_; }
    // The zoom and background of the picture under review, offered while `showsImagePreview` is set.
    // The store outlives the toolbar, or is replaced before it goes; none offers nothing.
    void setImagePreviewStore(RepositoryImagePreviewStore* store);
    // The picture's options of the row shown now; none without a store.
    ImagePreviewOptions* imageOptions() const;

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
    FilePresentationPicker* filePresentation_;
    QAction* presentationSection_;
    // The picture's options in the full row (with the zoom label) and in the compact row.
    QPointer<ImagePreviewOptions> fullImageOptions_;
    QPointer<ImagePreviewOptions> compactImageOptions_;
    DiffContextPicker* context_;
    QAction* focus_;
    QPointer<QMenu> commitMenu_;
    // The commit menu and focus buttons of the full row, then of the compact row.
    std::vector<QToolButton*> commitControls_;
    std::array<QToolButton*, 2> commitMenuButtons_{};
    bool iconOnly_ = false;
};

} // namespace vandrel
