#pragma once

#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QStackedLayout;
class QProgressBar;
class QFrame;
class QGraphicsOpacityEffect;

namespace vandrel {

class ImagePreviewSurface;
class RepositoryImagePreviewStore;

// Everything the host passes in; the surface keeps no state of its own beyond the table.
struct DiffSurfaceInputs {
    VandrelDensity density = VandrelDensity::comfortable;
    // Only the first file is shown.
    std::shared_ptr<const DiffDocument> document{};
    DiffPresentationMode mode = DiffPresentationMode::unified;
    bool wrapsLines = false;
    std::string scopeTitle{};
    bool staged = false;
    bool isReadOnly = false;
    DiffPartialCapability partialCapability{};
    DiffPartialApplyState partialApplyState{};
    bool isLoading = false;
    std::optional<std::string> errorMessage{};
    std::optional<RepositoryPath> displayPath{};
    // The working tree's absolute folder.
    std::optional<std::string> repositoryRoot{};
    std::optional<RepositoryPath> pendingPath{};
    std::unordered_set<std::int64_t> selectedLineIDs{};
    std::optional<std::int64_t> selectedHunkID{};
    std::optional<DiffAnchor> anchor{};
    std::int64_t anchorRevision = 0;
    bool showsImagePreview = false;
    std::optional<QUuid> visibleDrawRevision{};
    // The host lists files but none is chosen yet: an empty diff asks for a choice instead of calling
    // the item empty.
    bool awaitsFileChoice = false;

    friend bool operator==(const DiffSurfaceInputs&, const DiffSurfaceInputs&) = default;
};

struct DiffSurfaceActions {
    std::function<void(const FileDiff&, const DiffHunk&)> applyHunk{};
    std::function<void(const FileDiff&, const DiffHunk&, std::int64_t lineID)> applyLine{};
    std::function<void(const FileDiff&, const DiffHunk&, const std::unordered_set<std::int64_t>&)>
        applyLines{};
    std::function<void(const std::unordered_set<std::int64_t>&, std::optional<std::int64_t>)> selectLines{};
    std::function<void()> retry{};
    std::function<void()> dismissApplyError{};
    std::function<void(const QUuid&)> onVisibleDraw{};
};

// The view of one file's diff: a header with the scope and path, a status line, the diff table (or a
// placeholder) under a loading card, and a bar that stages the selected lines.
class DiffSurfaceView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view retryTitle = "Retry";
    static constexpr std::string_view applyingText = "Applying selected changes\u2026";
    static constexpr std::string_view copyDetailsTitle = "Copy Details";
    static constexpr std::string_view refreshDiffTitle = "Refresh Diff";
    static constexpr std::string_view preparingText = "Preparing selected file\u2026";
    static constexpr std::string_view howToStageText =
        "Select changed lines or use the gutter to stage precisely";
    static constexpr std::string_view howToUnstageText =
        "Select changed lines or use the gutter to unstage precisely";
    static constexpr std::string_view wholeFileOnlyText = "Whole-file staging only";
    static constexpr std::string_view noTextualDiffTitle = "No textual diff";
    static constexpr std::string_view noTextualDiffDescription =
        "The selected item may be empty or unchanged.";
    static constexpr std::string_view binaryChangeTitle = "Binary change";
    static constexpr std::string_view binaryReadOnlyDescription =
        "This saved binary file has no textual diff. Supported images can be inspected in Preview.";
    static constexpr std::string_view binaryDescription =
        "Binary files can be staged or unstaged only as a complete file.";
    static constexpr std::string_view loadingChangesText = "Loading changes\u2026";
    static constexpr std::string_view noFileChosenTitle = "No file selected";
    static constexpr std::string_view noFileChosenDescription = "Select a file to review its changes.";
    // A file whose diff has no lines: what changed of the file itself is the description.
    static constexpr std::string_view noChangedLinesTitle = "No changed lines";
    static constexpr std::string_view emptyNewFileDescription = "The new file is empty.";
    static constexpr std::string_view emptyDeletedFileDescription = "The deleted file was empty.";
    static constexpr std::string_view sameLinesDescription = "The file's lines are the same on both sides.";
    static constexpr std::string_view renamedFromText = "Renamed from ";
    static constexpr std::string_view copiedFromText = "Copied from ";
    static constexpr std::string_view oldModeText = "old mode ";
    static constexpr std::string_view newModeText = "new mode ";

    // What the diff changes of the file itself besides its lines, one text each, in Git's order: the
    // rename or copy ("Renamed from " and the old path), then a change of mode ("old mode 100755 \u2192
    // new mode 100644"). Empty for a change of lines only.
    static std::vector<QString> entryChanges(const FileDiff& file);

    explicit DiffSurfaceView(QWidget* parent = nullptr);

    void setActions(DiffSurfaceActions actions);
    void setInputs(DiffSurfaceInputs inputs);
    const DiffSurfaceInputs& inputs() const noexcept { return inputs_; }

    // The table while the diff layer shows one; none behind a placeholder.
    DiffTableView* table() const { return table_.data(); }
    // Applies the selected lines, as the selection bar's button and Ctrl+Alt+S do.
    void applySelectedLines();
    QAction* applySelectionAction() const noexcept { return applySelection_; }
    // The pictures of an image file under review, shown in place of its diff while the inputs ask for
    // the preview. The store outlives the surface, or is replaced before it goes.
    void setImagePreviewStore(RepositoryImagePreviewStore* store);
    ImagePreviewSurface* imagePreview() const;
    FileCopyTarget copyTarget() const;
    // The find bar over the diff: Ctrl+F opens it while the table has the focus. It searches every line
    // of the shown file off the main thread and shows the matches in the table.
    TextFindBar* findBar() const noexcept { return findBar_; }
    const TextFindResult& findResult() const noexcept { return find_.result; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader();
    void buildStatusBar();
    void buildContent();
    void buildSelectionBar();
    void refreshHeader();
    void refreshStatus();
    void refreshContent();
    void refreshSelectionBar();
    void refreshEntryChange();
    void ensureTable();
    const FileDiff* shownFile() const;
    const DiffHunk* selectedHunk() const;
    bool canApplySelection() const;
    void startFind();
    void stepFind(int direction);
    void showFind(TextFindResult result, bool reveals);

    DiffSurfaceInputs inputs_;
    DiffSurfaceActions actions_;
    std::shared_ptr<const FileDiff> shownFile_{};

    QWidget* header_ = nullptr;
    QLabel* scope_ = nullptr;
    QLabel* pathIcon_ = nullptr;
    QLabel* path_ = nullptr;
    QFrame* pathDivider_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QProgressBar* statusProgress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* copyDetails_ = nullptr;
    QPushButton* refreshDiff_ = nullptr;
    QLabel* entryChange_ = nullptr;
    QString entryChangeText_;
    QWidget* content_ = nullptr;
    QStackedLayout* layers_ = nullptr;
    QWidget* diffLayer_ = nullptr;
    QPointer<DiffTableView> table_;
    QPointer<ImagePreviewSurface> imagePreview_;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QLabel* placeholderDescription_ = nullptr;
    QFrame* loadingCard_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QLabel* selectionCount_ = nullptr;
    QPushButton* selectionButton_ = nullptr;
    QAction* applySelection_ = nullptr;
    TextFindBar* findBar_ = nullptr;
    TextFindProgress find_{};
    // What the matches were found in; another file or mode makes them stale.
    std::shared_ptr<const FileDiff> findFile_{};
    DiffPresentationMode findMode_ = DiffPresentationMode::unified;
    // Counts the searches begun; a search whose number is not the last stops, and its result is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> findGeneration_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace vandrel
