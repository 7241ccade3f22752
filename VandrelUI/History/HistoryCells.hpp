#pragma once

#include "VandrelDomain/History/CommitGraphLayout.hpp"
#include "VandrelUI/Foundation/ElidedTextCache.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/History/HistoryReferenceLabels.hpp"
#include "VandrelUI/History/PackedCommitGraph.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace vandrel {

class HistoryTableModel;

// The measures a history row's height and its description cell share, so that both agree.
namespace HistoryCommitGeometry {

struct ReferenceLayout {
    struct Placement {
        std::size_t index = 0;
        // In the chip block: origin at its top left.
        QRectF frame;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    std::vector<Placement> placements;
    std::optional<QRectF> overflowFrame;
    std::size_t hiddenCount = 0;
    double height = 0;
};

inline constexpr double subjectInset = 38;
inline constexpr double chipHeight = 18;
inline constexpr double chipRowPitch = 22;
inline constexpr int maximumChipRows = 3;
inline constexpr int maximumSubjectLines = 8;

QFont subjectFont(VandrelDensity density);
double subjectLineHeight(VandrelDensity density);
double visibleSubjectCap(VandrelDensity density);
QFont chipFont();
// The width of the subject on one line in its font, as `descriptionWidthNeed` counts it.
double subjectAdvance(const QString& subject, VandrelDensity density);
// The height the subject needs, wrapped at words to `width`. With its `advance` known, or a bound on it,
// a subject that fits on one line is not laid out.
double subjectHeight(const QString& subject, VandrelDensity density, double width,
                     std::optional<double> advance = std::nullopt);

// What a subject's characters say of its width in its font, before it is laid out.
struct SubjectExtent {
    // At least its width on one line.
    double advance = 0;
    // At least the width of its widest word together with the blanks before it: a line the subject
    // wraps into is never shorter than the width less this.
    double widestWord = 0;
    // About how many lines it wraps into at the width asked about: its words set one after another by
    // their characters' advances, a line broken at the last blank that fits (within a word longer than
    // the line, after its last character that fits). Mostly right, never a promise.
    int estimatedLines = 1;
};

// A bound on the one-line width of a subject in its font, without shaping it: its characters' advances,
// each measured the first time a subject holds it, plus room for kerning to push each pair of glyphs
// apart by up to a tenth of the font's size. Only for Latin text without controls (no marks or scripts
// that could join or stack); empty for any other. Laying out each of a long history's subjects to learn
// that it takes one line would cost more than the rest of the row.
class SubjectAdvanceBound {
public:
    std::optional<double> operator()(const QString& subject, VandrelDensity density);
    // The bound with one on the subject's widest word (infinite when it may break where it has no blank
    // and draw a glyph there: a soft hyphen), and its estimated line count at `width`.
    std::optional<SubjectExtent> extent(const QString& subject, VandrelDensity density, double width);

private:
    static constexpr char16_t firstCharacter = 0x20;
    static constexpr char16_t endCharacter = 0x250;
    static constexpr double unmeasured = -1;

    QFont applicationFont_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    QFont font_;
    std::optional<QFontMetricsF> metrics_;
    double kerningRoom_ = 0;
    std::vector<double> advances_;
};
// The natural width of a chip for the label (symbol, title and padding).
double chipWidth(const HistoryReferenceLabel& label);
double overflowWidth(std::size_t hiddenCount);
// The overflow chip's text font: 10.5 regular.
QFont overflowFont();
// Where a chip's title is drawn: 6 in from either side, after the 10 its kind's mark takes.
QRectF chipTitleFrame(const QRectF& chip, bool hasMark);
// Where the overflow chip's count is drawn: the chip is 10 wider than it, 5 on either side.
QRectF overflowTitleFrame(const QRectF& chip);
// Chips flowing left to right over at most three rows of `width` (less 12); when not all fit, the
// last places of the third row go to an overflow chip counting the labels left out.
ReferenceLayout
referenceLayout(const std::vector<HistoryReferenceLabel>& labels, double width,
                const std::function<double(const HistoryReferenceLabel&)>& measure = chipWidth);
// "+4 refs".
QString overflowTitle(std::size_t hiddenCount);
// The row's height: the subject up to its cap, the chip block, 20 more for "Read full subject…". With
// the subject's `extent`, a subject that provably takes no more lines than the row's minimum height
// holds is not laid out.
double rowHeight(const QString& subject, const std::vector<HistoryReferenceLabel>& labels,
                 VandrelDensity density, double descriptionWidth,
                 std::optional<double> subjectAdvance = std::nullopt,
                 const std::optional<SubjectExtent>& extent = std::nullopt);
// The row's height when it can be told without laying the subject out (see `rowHeight`).
std::optional<double> rowHeightUnlaidOut(const QString& subject,
                                         const std::vector<HistoryReferenceLabel>& labels,
                                         VandrelDensity density, double descriptionWidth,
                                         std::optional<double> subjectAdvance,
                                         const std::optional<SubjectExtent>& extent);
// The row's height with a subject of `lines` lines.
double rowHeightForLines(int lines, const std::vector<HistoryReferenceLabel>& labels, VandrelDensity density,
                         double descriptionWidth);

// The Description width at which a row shows its subject on one line and all its chips in one row.
struct DescriptionWidthNeed {
    double oneLine = 0;
    // The width at which its widest chip is shown whole; 0 without chips.
    double widestChip = 0;
};
DescriptionWidthNeed descriptionWidthNeed(const QString& subject,
                                          const std::vector<HistoryReferenceLabel>& labels,
                                          VandrelDensity density,
                                          std::optional<double> subjectAdvance = std::nullopt);

} // namespace HistoryCommitGeometry

// The six lane colours, picked by the djb2 hash of a line's colour key.
namespace CommitGraphColors {
std::uint64_t djb2(std::string_view text);
// Which of the six colours a key picks.
std::uint8_t laneIndex(const GitObjectID& key);
QColor laneColor(std::uint8_t index, const VandrelAppearance& appearance);
QColor laneColor(const GitObjectID& key, const VandrelAppearance& appearance);
} // namespace CommitGraphColors

// What the history table's cell delegates share: the model they read and the cell's own background.
class HistoryCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
protected:
    HistoryCellDelegate(const HistoryTableModel* model, QObject* parent);
    // Draws the cell's background and selection, without text; false when the row is not the model's,
    // and then nothing more is drawn.
    bool paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;

    const HistoryTableModel* model_;
};

// Draws the graph lanes, the node and the HEAD ring of a row.
class CommitGraphDelegate final : public HistoryCellDelegate {
    Q_OBJECT
public:
    static constexpr double spacing = 13;
    static constexpr double leadingMargin = 12;
    static constexpr double nodeDiameter = 8;
    static constexpr double headRingOutset = 2;

    explicit CommitGraphDelegate(const HistoryTableModel* model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static void paintRow(QPainter& painter, const QRectF& bounds, const PackedCommitGraph::Row& row,
                         bool isHEAD, bool isSelected, const QPalette& palette);
};

namespace HistoryDescriptionText {
inline constexpr std::string_view infoToolTip = "Show full commit subject, branches, and tags (Ctrl+I)";
} // namespace HistoryDescriptionText

// The subject (up to eight lines) and the reference chips of a row. A click on a chip, the overflow
// chip or the info mark opens the commit's details.
class HistoryDescriptionDelegate final : public HistoryCellDelegate {
    Q_OBJECT
public:
    HistoryDescriptionDelegate(const HistoryTableModel* model, QObject* parent = nullptr);

    void setDensity(VandrelDensity density) { density_ = density; }

    // Where the row's chips are drawn in a cell at `cell`: one frame for each label shown, in label
    // order (the first labels of the row), and the overflow chip's frame when some are left out.
    struct ChipFrames {
        std::vector<QRectF> chips;
        std::optional<QRectF> overflow;
    };
    ChipFrames chipFrames(const QRectF& cell, int row) const;
    // Whether a click at `point` in the row's cell at `cell` opens the commit's details: on the info
    // mark, "Read full subject…" or a chip.
    bool opensDetailsAt(const QRectF& cell, int row, const QPointF& point) const;
    // The tool tip at `point` in the row's cell at `cell`, as plain text, and the area it belongs to:
    // the info mark's, a chip's (its reference's description), or else the cell's (the subject and
    // every reference's description, one a line).
    struct ToolTip {
        QString text;
        QRectF area;
    };
    ToolTip toolTipAt(const QRectF& cell, int row, const QPointF& point) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void detailsRequested(int row);

private:
    VandrelDensity density_ = VandrelDensity::comfortable;
};

// Two lines of text: the first in the label colour, the second smaller and secondary.
class HistoryTextDelegate final : public HistoryCellDelegate {
    Q_OBJECT
public:
    enum class Kind { commit, author, date };
    HistoryTextDelegate(const HistoryTableModel* model, Kind kind, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // The fonts and their metrics, made once for the application font in use instead of per cell.
    struct Fonts;
    const Fonts& fonts() const;

    // Texts cut to one line's width in its font, each line remembering its own cuts.
    static QString elided(ElidedTextCache& line, const QString& text, const QFontMetricsF& metrics,
                          double width);

    Kind kind_;
    mutable std::shared_ptr<const Fonts> fonts_;
    mutable ElidedTextCache firstLine_;
    mutable ElidedTextCache secondLine_;
};

} // namespace vandrel
