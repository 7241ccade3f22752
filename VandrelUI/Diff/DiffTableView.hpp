#pragma once

#include "VandrelUI/Diff/DiffRowModel.hpp"
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"

#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {

namespace DiffGutterText {
inline constexpr std::string_view interactiveLabel = "Line staging gutter";
inline constexpr std::string_view staticLabel = "Diff line status and numbers";
inline constexpr std::string_view stageHelp = "Click a change marker to stage that line";
inline constexpr std::string_view unstageHelp = "Click a change marker to unstage that line";
} // namespace DiffGutterText

class DiffTableView;

// What the table hands back to its host. Every action is optional; an absent one makes its control inert.
struct DiffTableActions {
    std::function<void(const FileDiff&, const DiffHunk&)> applyHunk{};
    // Any line the gutter focuses, by its id; the host stages only additions and deletions.
    std::function<void(const FileDiff&, const DiffHunk&, std::int64_t lineID)> applyLine{};
    // The selected changed lines and the hunk that owns them (none for an empty selection).
    std::function<void(const std::unordered_set<std::int64_t>&, std::optional<std::int64_t>)> selectLines{};
    std::function<void(const QUuid&)> onVisibleDraw{};
};

// Paints one visual row: the gutter (marker, old and new numbers), the row colour, the code with its
// intraline spans, and a hunk's header with its stage button.
class DiffRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int stageButtonX = 8;
    static constexpr int stageButtonHeight = 20;
    // The room between the stage button's title and its border, on each side.
    static constexpr int stageButtonTitlePadding = 10;
    static constexpr qreal stageButtonPointSize = 9;

    explicit DiffRowDelegate(DiffTableView* table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The stage button of a header row drawn in `rowRect`: as wide as the wider of its two titles needs.
    QRect stageButtonRect(const QRect& rowRect) const;
    // The font of the stage button's title.
    QFont stageButtonFont() const;

private:
    void paintHeader(QPainter* painter, const QRect& rect, const DiffVisualRow& row) const;
    void paintPane(QPainter* painter, const QRect& pane, int rowIndex, bool newSide, bool focused) const;

    DiffTableView* table_;
};

// The diff of one text file as a table of visual rows. It keeps its measurements keyed by file, mode,
// density, wrapping and width (±0.5) and measures again only when one of them changes; it keeps the
// line being read at the top across re-measures and centres anchors.
class DiffTableView final : public QTableView {
    Q_OBJECT
public:
    explicit DiffTableView(QWidget* parent = nullptr);

    void setActions(DiffTableActions actions);
    // The next rows of this file come from a change made here (a staged line or hunk): they move no
    // control from under a pointer that was not aimed at it.
    void expectOwnChange() noexcept { ownChangePending_ = true; }
    // Whether a pointer press now would meet rows that a refresh laid out anew less than a double-click
    // interval ago: what stood under the pointer when the user aimed may have moved.
    bool holdsPointerPresses() const;
    // Whether the press the table last had came while it held presses.
    bool heldLastPress() const noexcept { return heldLastPress_; }
    void setSnapshot(const DiffSurfaceSnapshot& snapshot);
    const std::optional<DiffSurfaceSnapshot>& snapshot() const noexcept { return snapshot_; }

    // Measures for the viewport width when the key changed; true when it measured or re-sized.
    bool remeasure(double width);
    // Passes that measured or re-sized, and passes that laid text out.
    int measurementCount() const noexcept { return measurementCount_; }
    int textMeasurementCount() const noexcept { return textMeasurementCount_; }
    double measuredWidth() const noexcept { return measuredWidth_; }

    DiffRowModel* rowModel() const noexcept { return model_; }
    const DiffNumberColumns& numberColumns() const noexcept { return numberColumns_; }
    const DiffPalette& diffPalette() const noexcept { return palette_; }
    DiffRowMetrics metrics() const;
    QFont codeFont() const;
    int codeOffset() const;
    std::optional<int> focusedRow() const noexcept { return focusedRow_; }
    // The row the keys act on: the keyboard's line, else the current row; -1 for none.
    int keyboardRow() const;
    // The visual row that holds the line, or -1.
    int rowOfLine(std::int64_t lineID) const;
    // The code's x inside a pane of this width: after the gutter and the text padding.
    double paneGutterWidth() const { return numberColumns_.gutterWidth(); }
    // The pane rectangles of a row: the whole row unified, two halves with a 1-px separator split.
    std::pair<QRect, QRect> paneRects(const QRect& rowRect) const;

    // Copies the selected rows as plain text.
    void copySelection() const;
    // Applies the line on the focused row, as Space and Return do.
    void applyFocusedLine();

    // The strip over a pane's gutter that names it to assistive technology and carries its help: the
    // unified pane's (or the old side's) and the new side's. The rows paint the gutter itself, and
    // clicks pass through the strip to them.
    QWidget* gutter(bool newSide) const { return gutters_[newSide ? 1 : 0]; }

    const DiffTableActions& actions() const noexcept { return actions_; }
    // Counts the configurations the gutters' line elements were made for: it grows whenever the rows are
    // remade from other lines or in another mode, the staged side or whether lines can be staged change,
    // and when the diff is put away.
    std::uint64_t accessibilityGeneration() const noexcept { return accessibilityGeneration_; }

    // The matches of a find, by visual row (side 1 the new pane of a split row), in the order of the rows:
    // drawn behind the code apart from the line selection, the current one in the find's own colours.
    // They stage nothing and leave the line selection as it is.
    void setFindResult(std::shared_ptr<const std::vector<TextFindMatch>> matches,
                       std::optional<std::size_t> current);
    const TextFindMatch* currentFindMatch() const;
    // Scrolls the current match into view, sideways too while lines do not wrap.
    void revealFindMatch();
    // Appends the find's ranges on a pane of the row to the formats of its text's layout.
    void addFindFormats(int row, bool newSide, qsizetype textLength,
                        QList<QTextLayout::FormatRange>& formats) const;

signals:
    // The accessibility generation grew: the gutters' line elements are of an earlier configuration.
    void accessibilityGenerationChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    struct ReadingPosition {
        std::uint32_t hunk = 0;
        std::unordered_set<std::int64_t> lineIDs;
        int offset = 0;
    };

    std::optional<ReadingPosition> captureReadingPosition() const;
    void restoreReadingPosition(const ReadingPosition& position);
    void applyRowHeights();
    // Lays out the rows near the viewport that are still estimated, then scrolls so that `keep` (by
    // default the line at the top before) is at the top again.
    void measureRowsNearViewport(std::optional<ReadingPosition> keep = std::nullopt);
    // The viewport's height once the horizontal bar is shown exactly when the code overflows its pane.
    int settledViewportHeight() const;
    // Sizes the vertical range against that height, so that one document length and one width always
    // decide the same vertical bar.
    void updateScrollRange();
    void applySelectionFromSnapshot();
    void scrollToAnchor();
    // Centres the row in the viewport, as far as the document allows.
    void centreOnRow(int row);
    void moveFocus(int step);
    void resolvePalette();
    void placeGutters();
    int paneCodeWidth(bool newSide) const;
    int lineRows(const DiffLine* line, const DiffHunk& hunk, int width) const;

    DiffRowModel* model_;
    DiffRowDelegate* delegate_;
    std::array<QWidget*, 2> gutters_{};
    DiffTableActions actions_;
    std::optional<DiffSurfaceSnapshot> snapshot_{};
    std::optional<DiffSurfaceSnapshot> measuredSnapshot_{};
    double measuredWidth_ = 0;
    DiffNumberColumns numberColumns_;
    DiffPalette palette_;
    double naturalTextWidth_ = 0;
    int horizontalOverflow_ = 0;
    int measurementCount_ = 0;
    int textMeasurementCount_ = 0;
    std::int64_t lastAnchorRevision_ = -1;
    std::optional<int> focusedRow_{};
    // Which rows hold a measured wrapped height; the rest are estimated as one line.
    std::vector<bool> measuredRows_{};
    // The rows the header was told to size other than at the lines' height (hunk headers, wrapped lines).
    // The header keeps its sections' sizes when the rows are remade, so these are what may need putting
    // back; resetting every section to the default would announce each of them twice.
    std::vector<int> resizedRows_{};
    bool synchronizing_ = false;
    bool applyingSelection_ = false;
    std::optional<std::unordered_set<std::int64_t>> reportedSelection_{};
    DiffVisibleDrawGate gate_;
    std::shared_ptr<const std::vector<TextFindMatch>> findMatches_{};
    std::optional<std::size_t> currentFindMatch_{};
    std::uint64_t accessibilityGeneration_ = 0;
    // Since the rows of the same file were last laid out anew by a refresh.
    QElapsedTimer refreshRelayout_;
    bool ownChangePending_ = false;
    // After a line staged from the keyboard, how many changes come before it: the rows read again after
    // the stage hold the keyboard on the change now in its place, the next one.
    std::optional<int> stagedChangeOrdinal_{};
    bool heldLastPress_ = false;
};

} // namespace vandrel
