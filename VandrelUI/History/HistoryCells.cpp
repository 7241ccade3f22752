/*
 * Measures, paints and hit-tests the cells of the commit history table. The geometry functions
 * settle row heights and chip frames without a painter, trying cheap width bounds first and a real
 * text layout only when those can't decide. The description delegate's painting, clicks and tool
 * tips share one geometry from describe(), whose vertical steps must add up to the same height as
 * rowHeightForSubject. Lane colours are indices into a fixed palette, derived by hashing an object
 * ID. Each delegate calls paintBackground first and reads the model only if that confirms the row
 * exists. Fonts follow the application's font, so what is cached from it is rebuilt when it
 * changes.
 */
#include "VandrelUI/History/HistoryCells.hpp"

#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/History/HistoryTableModel.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>

namespace vandrel {

namespace {
// Design sizes are logical pixels, as in the rest of the window; Qt's points would draw them a third
// larger on a 96 dpi screen.
int designPixels(double size) {
    // Halves round away from zero: 10.5 becomes 11 pixels, 11.5 becomes 12 and 12.5 becomes 13.
    return static_cast<int>(std::lround(size));
}

// Whether the text takes no more than `width` even if every character were the font's widest glyph,
// for Latin text (no marks or scripts that could join or stack): most short texts do, and measuring
// each would cost as much as drawing it.
bool fitsUnmeasured(const QString& text, double widestGlyph, double width) {
    // An empty text passes this test too, and then fits any width that isn't negative.
    const bool latin = std::all_of(text.begin(), text.end(), [](QChar character) {
        return character.unicode() >= 0x20 && character.unicode() < 0x0250;
    });
    // With a widest glyph of 12 pixels, ten characters are accepted from a width of 120 on. False
    // means only that the fit is unproven, so the caller has to measure.
    return latin && static_cast<double>(text.size()) * widestGlyph <= width;
}

// Whether the text holds a character the line breaker always breaks at, whatever the width.
bool hasForcedBreak(const QString& text) {
    // Tabs and the other controls below 0x20 count as well as line feeds. A subject wrongly taken
    // to have a break costs only a full layout, while a missed break would give a row too few
    // lines.
    return std::any_of(text.begin(), text.end(), [](QChar character) {
        return character.unicode() < 0x20 || character == QChar::LineSeparator ||
               character == QChar::ParagraphSeparator;
    });
}
} // namespace

namespace HistoryCommitGeometry {

namespace {
// The x in referenceLayout starts after this inset, so a row's first chip begins 6 pixels from the
// cell's left edge.
constexpr double chipLeading = 6;
constexpr double chipGap = 5;
// Twice the leading: a chip cut to the available width starts at 6 and ends 6 pixels short of the
// cell's right edge.
constexpr double chipReservedWidth = 12;
constexpr double chipSymbolWidth = 12;
constexpr double chipPadding = 14;
} // namespace

// Measuring, layout and painting all take the subject's font from here. If one of them used
// another font, the row heights would no longer match the text drawn in them. The sizes come out
// as 12 pixels in compact density and 13 otherwise.
QFont subjectFont(VandrelDensity density) {
    QFont font = QApplication::font();
    font.setPixelSize(designPixels(density == VandrelDensity::compact ? 11.5 : 12.5));
    font.setWeight(QFont::Medium);
    return font;
}

// Heights are counted in these fixed steps, not taken from font metrics, so a subject's height
// follows from its number of lines alone.
double subjectLineHeight(VandrelDensity density) {
    return density == VandrelDensity::compact ? 15 : 16;
}

// Eight lines in either density: 8 × 15 = 120 and 8 × 16 = 128. What lies beyond is cut off, and
// describe() adds the line that offers the full subject.
double visibleSubjectCap(VandrelDensity density) {
    return density == VandrelDensity::compact ? 120 : 128;
}

QFont chipFont() {
    QFont font = QApplication::font();
    font.setPixelSize(designPixels(10.5));
    font.setWeight(QFont::Medium);
    return font;
}

double subjectAdvance(const QString& subject, VandrelDensity density) {
    return QFontMetricsF(subjectFont(density)).horizontalAdvance(subject);
}

// Gives a whole number of line heights, at least one and not yet limited by visibleSubjectCap.
// When `advance` is given it must be no less than the subject's width on one line, since a value
// too small would claim one line for text that wraps.
double subjectHeight(const QString& subject, VandrelDensity density, double width,
                     std::optional<double> advance) {
    const QFont font = subjectFont(density);
    // Such a subject takes one line without being laid out; a point to spare keeps the line breaker's
    // rounding from wrapping one measured to fit.
    if (fitsUnmeasured(subject, QFontMetricsF(font).maxWidth(), width) ||
        (advance && *advance + 1 <= width && !hasForcedBreak(subject))) {
        return std::ceil(subjectLineHeight(density));
    }
    QTextLayout layout(subject, font);
    QTextOption option;
    // The description's paint sets the same wrap mode; with different modes the lines drawn could
    // outnumber the lines counted here.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A column squeezed to nothing would hand the line breaker a zero or negative width, hence
        // the floor of 1.
        line.setLineWidth(std::max(width, 1.0));
        ++lines;
    }
    layout.endLayout();
    // Three lines in compact density give 3 × 15 = 45.
    return std::ceil(std::max(lines, 1) * subjectLineHeight(density));
}

// The advance doesn't depend on the width, so the 1 passed here affects only the estimated line
// count, which is dropped.
std::optional<double> SubjectAdvanceBound::operator()(const QString& subject, VandrelDensity density) {
    const std::optional<SubjectExtent> measured = extent(subject, density, 1);
    return measured ? std::optional(measured->advance) : std::nullopt;
}

// Walks the subject once, adding up cached widths of single characters. The result holds a bound
// on its width on one line, a bound on its widest word and an estimate of its lines at `width`. A
// character outside the table's range gives nullopt, and the caller must then do without the
// bounds.
std::optional<SubjectExtent> SubjectAdvanceBound::extent(const QString& subject, VandrelDensity density,
                                                         double width) {
    // Asked about every row of a long history: the font is made again only when the application's
    // font or the density changed.
    const QFont application = QApplication::font();
    if (!metrics_ || density != density_ || application != applicationFont_) {
        applicationFont_ = application;
        density_ = density;
        font_ = subjectFont(density);
        metrics_.emplace(font_);
        // Widths of single characters leave out the adjustment between neighbours. A tenth of the
        // font size for each character, 1.2 pixels at 12, makes room for it so that the sum can
        // serve as an upper bound.
        kerningRoom_ = 0.1 * static_cast<double>(font_.pixelSize());
        // The old widths belong to the previous font or density. Each entry is measured again when
        // its character next turns up.
        advances_.assign(endCharacter - firstCharacter, unmeasured);
    }
    width = std::max(width, 1.0);
    SubjectExtent extent;
    // The word being read with the blanks before it, bounded; a blank after a word starts the next one.
    double boundWord = 0;
    bool inBlanks = false;
    // For the estimate: the line up to the end of its last whole word, the blanks after that and the
    // word being read.
    double line = 0;
    double blanks = 0;
    double word = 0;
    for (const QChar character : subject) {
        const char16_t code = character.unicode();
        // C1 controls are drawn, if at all, as the font pleases.
        if (code < firstCharacter || code >= endCharacter || (code >= 0x7F && code < 0xA0)) {
            return std::nullopt;
        }
        // A reference into the table, so that the width measured below is stored and the character
        // isn't measured again until the font changes.
        double& advance = advances_[code - firstCharacter];
        if (advance == unmeasured) {
            advance = metrics_->horizontalAdvance(character);
        }
        const bool blank = code == u' ';
        // Only the first blank of a run starts a new word; the others add to it. In "fix  bug" the
        // second word is therefore counted as two blanks and three letters.
        if (blank && !inBlanks) {
            boundWord = 0;
        }
        inBlanks = blank;
        boundWord += advance + kerningRoom_;
        extent.advance += advance + kerningRoom_;
        extent.widestWord = std::max(extent.widestWord, boundWord);
        // A line may break at a soft hyphen inside a word and then show a hyphen that the sum
        // doesn't count. An infinite widest word makes the two-line test in rowHeightUnlaidOut
        // fail, so such a subject is laid out unless it fits on one line.
        if (code == 0xAD) {
            extent.widestWord = std::numeric_limits<double>::infinity();
        }

        if (blank) {
            // A word joins the line only once a blank ends it, because until then it may still
            // have to move to the next line as a whole.
            if (word > 0) {
                line += blanks + word;
                blanks = 0;
                word = 0;
            }
            // The estimate adds bare widths without the kerning room, so it is no upper bound.
            // Blanks by themselves don't open a line: they may run past the edge, and the width is
            // tested again only at the next character of a word.
            blanks += advance;
            continue;
        }
        word += advance;
        // With a width of 100, a line of 60, blanks of 4 and a word that has grown to 37, the sum
        // is 101. One more line is counted, and the word's 37 pixels carry over as its beginning.
        if (line + blanks + word <= width) {
            continue;
        }
        ++extent.estimatedLines;
        blanks = 0;
        // The word moves to the next line whole, unless it is longer than a line by itself.
        if (line == 0 || word > width) {
            // The part of the long word already read stays on the line just ended, and the new
            // line starts with the current character alone.
            word = advance;
        }
        line = 0;
    }
    return extent;
}

// Adds 26 pixels to the title. chipTitleFrame takes back 22 of them when there is a mark, so an
// uncut title keeps at least 4 pixels to spare: a title of 60.3 gives a chip of 87 and a title
// frame of 65.
double chipWidth(const HistoryReferenceLabel& label) {
    const QFontMetricsF metrics(chipFont());
    return std::ceil(metrics.horizontalAdvance(QString::fromStdString(label.chipTitle())) + chipSymbolWidth +
                     chipPadding);
}

QString overflowTitle(std::size_t hiddenCount) {
    return (hiddenCount == 1 ? QStringLiteral("+%1 ref") : QStringLiteral("+%1 refs")).arg(hiddenCount);
}

QFont overflowFont() {
    QFont font = QApplication::font();
    font.setPixelSize(designPixels(10.5));
    return font;
}

// The 10 pixels are the two insets of 5 in overflowTitleFrame. The title can widen as the count
// rises, so referenceLayout asks again after each chip it hides.
double overflowWidth(std::size_t hiddenCount) {
    return std::ceil(QFontMetricsF(overflowFont()).horizontalAdvance(overflowTitle(hiddenCount))) + 10;
}

// The 10 pixels kept for a mark hold the 6-pixel dot that paint draws at their left end and a gap
// of 4 before the title.
QRectF chipTitleFrame(const QRectF& chip, bool hasMark) {
    QRectF title = chip.adjusted(6, 0, -6, 0);
    if (hasMark) {
        title.setLeft(title.left() + 10);
    }
    return title;
}

QRectF overflowTitleFrame(const QRectF& chip) {
    return chip.adjusted(5, 0, -5, 0);
}

// Places chips in label order, wrapping to a new row when one doesn't fit. If they need more than
// maximumChipRows rows, chips are taken off the end until the overflow chip fits on the last row.
// Frames are relative to the cell's left edge and the top of the chip area, so callers must
// translate them before drawing or hit testing.
ReferenceLayout referenceLayout(const std::vector<HistoryReferenceLabel>& labels, double width,
                                const std::function<double(const HistoryReferenceLabel&)>& measure) {
    ReferenceLayout layout;
    if (labels.empty()) {
        return layout;
    }
    const double available = std::max(width - chipReservedWidth, 1.0);
    double x = 0;
    int row = 0;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        // A chip wider than a row is cut to the row, which means it fits on a row of its own; its
        // title is elided when drawn.
        const double chip = std::min(measure(labels[index]), available);
        // With 200 available, chips of 90, 90 and 60 start at 0 and 95. The third would reach 190
        // + 60 = 250, so it opens the next row.
        if (x > 0 && x + chip > available) {
            ++row;
            x = 0;
            // Leaving here places fewer chips than there are labels, which is how the size check
            // after the loop recognises an overflow.
            if (row == maximumChipRows) {
                break;
            }
        }
        layout.placements.push_back(
            {.index = index, .frame = QRectF(x + chipLeading, row * chipRowPitch + 2, chip, chipHeight)});
        x += chip + chipGap;
    }
    if (layout.placements.size() == labels.size()) {
        // Rows count from 0, so chips that end on row 1 take two pitches.
        layout.height = (row + 1) * chipRowPitch;
        return layout;
    }
    // The same expression as the one that set the frames' tops, with the last row's number. The
    // comparison for equality in the loop relies on both giving the identical value.
    const double thirdRow = (maximumChipRows - 1) * chipRowPitch + 2;
    // Each round either places the overflow chip and stops or removes one chip from the last row,
    // so the loop ends at the latest when that row is empty.
    while (true) {
        const std::size_t hidden = labels.size() - layout.placements.size();
        const double overflow = std::min(overflowWidth(hidden), available);
        if (!layout.placements.empty() && layout.placements.back().frame.top() == thirdRow) {
            // Converts a frame's right edge back to the x of the placing loop: a chip of 80 placed
            // at 95 has its right edge at 181, and 181 - 6 + 5 = 180 is where the next one would
            // start.
            const double cursor = layout.placements.back().frame.right() - chipLeading + chipGap;
            if (cursor + overflow <= available) {
                layout.overflowFrame = QRectF(cursor + chipLeading, thirdRow, overflow, chipHeight);
                break;
            }
            // Hiding a chip raises the count in the overflow title, so its width is computed again
            // in the next round.
            layout.placements.pop_back();
            continue;
        }
        // The last row has lost its chips to make room, so the overflow chip stands at its start.
        layout.overflowFrame = QRectF(chipLeading, thirdRow, overflow, chipHeight);
        break;
    }
    // Counted only now, since the loop above may have hidden more chips than the first pass left
    // out.
    layout.hiddenCount = labels.size() - layout.placements.size();
    layout.height = maximumChipRows * chipRowPitch;
    return layout;
}

namespace {

double minimumRowHeight(VandrelDensity density) {
    return density == VandrelDensity::compact ? 36 : 44;
}

// The 10 pixels are 5 above the subject and 5 at the row's foot, and the 20 are the line offering
// the full subject. describe() uses the same figures, so a change here needs one there. In compact
// density a subject of 150 without chips gives 120 + 10 + 20 = 150.
double rowHeightForSubject(double subjectHeight, double chips, VandrelDensity density) {
    const double cap = visibleSubjectCap(density);
    const double more = subjectHeight > cap ? 20 : 0;
    return std::max(minimumRowHeight(density), std::min(subjectHeight, cap) + 10 + chips + more);
}

} // namespace

// Gives the row's height when it can be told without laying out the subject, and nullopt
// otherwise. `subjectAdvance` must be no less than the subject's width on one line, and `extent`
// must come from the same subject and density, or the answer can be too small.
std::optional<double> rowHeightUnlaidOut(const QString& subject,
                                         const std::vector<HistoryReferenceLabel>& labels,
                                         VandrelDensity density, double descriptionWidth,
                                         std::optional<double> subjectAdvance,
                                         const std::optional<SubjectExtent>& extent) {
    const double textWidth = std::max(descriptionWidth - subjectInset, 1.0);
    const double line = std::ceil(subjectLineHeight(density));
    const double chips = labels.empty() ? 0 : referenceLayout(labels, descriptionWidth).height;
    // With an extent the subject is Latin text, and its bound is as good a test as the widest glyph's.
    if ((!extent && fitsUnmeasured(subject, QFontMetricsF(subjectFont(density)).maxWidth(), textWidth)) ||
        (subjectAdvance && *subjectAdvance + 1 <= textWidth && !hasForcedBreak(subject))) {
        return rowHeightForSubject(line, chips, density);
    }
    // Where two lines of subject and the chips fit in the minimum height, a subject that takes at most
    // two lines needs no layout. Wrapping at words, the first line ends short of the width by less than
    // the word moved to the second (with the blanks before it, and a pixel for the last glyph's
    // overhang), so all of it fits on two lines when it and its widest word together take no more than
    // the two lines' width.
    if (extent && std::ceil(2 * subjectLineHeight(density)) + 10 + chips <= minimumRowHeight(density) &&
        extent->advance + extent->widestWord + 4 <= 2 * textWidth) {
        // In the larger density without chips, 2 × 16 + 10 = 42 stays within 44. In compact
        // density 2 × 15 + 10 = 40 already exceeds 36, so this branch isn't taken there.
        return minimumRowHeight(density);
    }
    return std::nullopt;
}

double rowHeight(const QString& subject, const std::vector<HistoryReferenceLabel>& labels,
                 VandrelDensity density, double descriptionWidth, std::optional<double> subjectAdvance,
                 const std::optional<SubjectExtent>& extent) {
    if (const std::optional<double> known =
            rowHeightUnlaidOut(subject, labels, density, descriptionWidth, subjectAdvance, extent)) {
        return *known;
    }
    // The advance isn't passed on, because the one-line test it serves has just failed in
    // rowHeightUnlaidOut.
    return rowHeightForSubject(subjectHeight(subject, density, descriptionWidth - subjectInset),
                               referenceLayout(labels, descriptionWidth).height, density);
}

// Applies the cap, the chips and the minimum height to a line count found elsewhere. A count of
// zero or less is taken as one line.
double rowHeightForLines(int lines, const std::vector<HistoryReferenceLabel>& labels, VandrelDensity density,
                         double descriptionWidth) {
    return rowHeightForSubject(std::ceil(std::max(lines, 1) * subjectLineHeight(density)),
                               referenceLayout(labels, descriptionWidth).height, density);
}

// Finds the width at which the subject and the whole run of chips each fit on one line, and the
// width at which the widest chip is shown uncut.
DescriptionWidthNeed descriptionWidthNeed(const QString& subject,
                                          const std::vector<HistoryReferenceLabel>& labels,
                                          VandrelDensity density, std::optional<double> subjectAdvance) {
    // A point to spare, so that rounding in the line breaker never wraps a subject measured to fit.
    constexpr double slack = 2;
    DescriptionWidthNeed need;
    need.oneLine = subjectInset +
                   std::ceil(subjectAdvance ? *subjectAdvance
                                            : HistoryCommitGeometry::subjectAdvance(subject, density)) +
                   slack;
    double chips = 0;
    for (const HistoryReferenceLabel& label : labels) {
        const double chip = chipWidth(label);
        // The gap comes only between chips, as in referenceLayout: chips of 80 and 60 need 80 + 5
        // + 60 = 145, and 157 with the reserved width.
        chips += (chips > 0 ? chipGap : 0) + chip;
        need.widestChip = std::max(need.widestChip, chip + chipReservedWidth);
    }
    if (chips > 0) {
        need.oneLine = std::max(need.oneLine, chips + chipReservedWidth);
    }
    return need;
}

} // namespace HistoryCommitGeometry

namespace CommitGraphColors {

// Overflow wraps around, which is defined for unsigned integers. The cast to unsigned char keeps
// the result the same on platforms where char is signed. An empty text gives 5381, and "a" gives
// 5381 × 33 + 97 = 177670.
std::uint64_t djb2(std::string_view text) {
    std::uint64_t hash = 5381;
    for (const char character : text) {
        hash = hash * 33 + static_cast<unsigned char>(character);
    }
    return hash;
}

namespace {

// Light and dark variants of the same six hues, so lines keep their colour across appearances.
const std::array<std::pair<QColor, QColor>, 6>& lanePalette() {
    // Adding or removing a pair changes the divisor in laneIndex and so gives most keys another
    // colour.
    static const std::array<std::pair<QColor, QColor>, 6> palette{{
        {QColor::fromRgbF(0.29F, 0.53F, 0.39F), QColor::fromRgbF(0.40F, 0.70F, 0.52F)},
        {QColor(0, 122, 255), QColor(10, 132, 255)},
        {QColor(255, 149, 0), QColor(255, 159, 10)},
        {QColor(175, 82, 222), QColor(191, 90, 242)},
        {QColor(255, 45, 85), QColor(255, 55, 95)},
        {QColor(48, 176, 199), QColor(64, 200, 224)},
    }};
    return palette;
}

} // namespace

// The index depends only on the key's text, so a key keeps its colour between runs. Different keys
// can share one of the six colours.
std::uint8_t laneIndex(const GitObjectID& key) {
    return static_cast<std::uint8_t>(djb2(key.text().view()) % lanePalette().size());
}

// The remainder keeps an index of any value inside the table: 7 picks the second pair.
QColor laneColor(std::uint8_t index, const VandrelAppearance& appearance) {
    const auto& entry = lanePalette()[index % lanePalette().size()];
    return appearance.isDark ? entry.second : entry.first;
}

QColor laneColor(const GitObjectID& key, const VandrelAppearance& appearance) {
    return laneColor(laneIndex(key), appearance);
}

} // namespace CommitGraphColors

// ---- every cell ----

HistoryCellDelegate::HistoryCellDelegate(const HistoryTableModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Draws what lies under the cell's content: the style's item background, then the hover fill. A
// false result means the index has no row in the model, and the caller must return before asking
// the model for that row's data.
bool HistoryCellDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // initStyleOption fills in the model's display text, which the style would otherwise draw
    // beneath the delegate's own content.
    base.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
    NativeInteractiveRowView::fillHover(painter, option, index);
    return index.row() >= 0 && index.row() < model_->rowCount();
}

// ---- graph ----

CommitGraphDelegate::CommitGraphDelegate(const HistoryTableModel* model, QObject* parent)
    : HistoryCellDelegate(model, parent) {}

void CommitGraphDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (!paintBackground(painter, option, index)) {
        return;
    }
    paintRow(*painter, QRectF(option.rect), model_->graphRowAt(index.row()), model_->isHEAD(index.row()),
             (option.state & QStyle::State_Selected) != 0, option.palette);
}

// Draws from back to front: the edges first, then the dot that covers their ends at the node, and
// the HEAD ring on top. Clipping to the row keeps the round line caps and the ring from spilling
// into neighbouring rows.
void CommitGraphDelegate::paintRow(QPainter& painter, const QRectF& bounds, const PackedCommitGraph::Row& row,
                                   bool isHEAD, bool isSelected, const QPalette& palette) {
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    painter.save();
    painter.setClipRect(bounds);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto x = [&](std::int64_t lane) {
        return bounds.left() + leadingMargin + spacing * static_cast<double>(lane);
    };
    const double top = bounds.top();
    // For a QRectF this is the top plus the height, the very edge where the next row starts, so
    // edges meet there without a gap.
    const double bottom = bounds.bottom();
    const double middle = bounds.center().y();
    const auto stroke = [&](const QPainterPath& path, std::uint8_t color) {
        QPen pen(CommitGraphColors::laneColor(color, appearance), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    const auto edge = [&](const PackedCommitGraph::Edge& edge, double from) {
        QPainterPath path(QPointF(x(edge.fromLane), from));
        if (edge.fromLane != edge.toLane) {
            // Vertical tangents at both ends: an S from one lane to the other.
            const double d = 0.46 * std::abs(bottom - from);
            path.cubicTo(QPointF(x(edge.fromLane), from + d), QPointF(x(edge.toLane), bottom - d),
                         QPointF(x(edge.toLane), bottom));
        } else {
            path.lineTo(QPointF(x(edge.toLane), bottom));
        }
        stroke(path, edge.color);
    };
    for (const PackedCommitGraph::Edge& passing : row.passThroughEdges) {
        edge(passing, top);
    }
    // Without an incoming edge the half above the dot stays empty, and the line begins at this
    // commit.
    if (row.hasIncomingEdge) {
        QPainterPath path(QPointF(x(row.nodeLane), top));
        path.lineTo(QPointF(x(row.nodeLane), middle));
        stroke(path, row.nodeColor);
    }
    for (const PackedCommitGraph::Edge& parent : row.parentEdges) {
        edge(parent, middle);
    }
    const QRectF node(x(row.nodeLane) - nodeDiameter / 2, middle - nodeDiameter / 2, nodeDiameter,
                      nodeDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CommitGraphColors::laneColor(row.nodeColor, appearance));
    painter.drawEllipse(node);
    // A thin outline in the window's colour sets the dot off from the lines it covers. The inset
    // of half a pixel keeps the 1-pixel pen within the dot's own bounds.
    painter.setPen(QPen(palette.color(QPalette::Window), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(node.adjusted(0.5, 0.5, -0.5, -0.5));
    if (isHEAD) {
        // A ring in the highlight colour would vanish against a selected row's background, so it
        // takes the selected text's colour there.
        const QColor ring =
            isSelected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Highlight);
        painter.setPen(QPen(ring, 1.5));
        painter.drawEllipse(node.adjusted(-headRingOutset, -headRingOutset, headRingOutset, headRingOutset));
    }
    painter.restore();
}

// ---- description ----

namespace {

// `subject`, `info` and `moreMessage` are in the coordinates of the bounds given to describe().
// The frames in `chips` are not: they have to be moved by the cell's left edge and by chipsTop.
struct DescriptionGeometry {
    QRectF subject;
    QRectF info;
    std::optional<QRectF> moreMessage;
    double chipsTop = 0;
    HistoryCommitGeometry::ReferenceLayout chips;
};

// Stacks the subject, the optional line for the full subject and the chips from the top down. In
// compact density a subject that needs 150 pixels shows 120, from 5 to 125; the extra line ends at
// 145, and the chips start there.
DescriptionGeometry describe(const QRectF& bounds, const QString& subject,
                             const std::vector<HistoryReferenceLabel>& labels, VandrelDensity density) {
    DescriptionGeometry geometry;
    const double textWidth = std::max(bounds.width() - HistoryCommitGeometry::subjectInset, 1.0);
    const double needed = HistoryCommitGeometry::subjectHeight(subject, density, textWidth);
    const double visible = std::min(needed, HistoryCommitGeometry::visibleSubjectCap(density));
    geometry.subject = QRectF(bounds.left() + 6, bounds.top() + 5, textWidth, visible);
    // The area that takes clicks and tool tips, larger than the 13-pixel circle that paint centres
    // in it.
    geometry.info = QRectF(bounds.right() - 27, bounds.top() + 4, 24, 22);
    double y = bounds.top() + 5 + visible;
    if (visible < needed) {
        geometry.moreMessage = QRectF(bounds.left() + 6, y, textWidth, 20);
        y += 20;
    }
    geometry.chipsTop = y;
    geometry.chips = HistoryCommitGeometry::referenceLayout(labels, bounds.width());
    return geometry;
}

} // namespace

HistoryDescriptionDelegate::HistoryDescriptionDelegate(const HistoryTableModel* model, QObject* parent)
    : HistoryCellDelegate(model, parent) {}

void HistoryDescriptionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    if (!paintBackground(painter, option, index)) {
        return;
    }
    const CommitSummary& commit = model_->commitAt(index.row());
    const std::vector<HistoryReferenceLabel>& labels = model_->labelsAt(index.row());
    // Subjects are plain text: nothing in them is read as markup.
    const QString subject = QString::fromStdString(commit.subject);
    const DescriptionGeometry geometry = describe(QRectF(option.rect), subject, labels, density_);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? text : option.palette.color(QPalette::PlaceholderText);

    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(text);
    painter->setFont(HistoryCommitGeometry::subjectFont(density_));
    QTextOption wrap;
    // Has to match the mode in subjectHeight, which gave the height of the rectangle drawn into.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter->drawText(geometry.subject, subject, wrap);

    QFont small = QApplication::font();
    small.setPixelSize(designPixels(10.5));
    painter->setFont(small);
    painter->setPen(secondary);
    // The info mark is drawn, not taken from a font: common Linux fonts have no circled "i".
    const QRectF mark(geometry.info.center() - QPointF(6.5, 6.5), QSizeF(13, 13));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(mark);
    painter->drawText(mark, Qt::AlignCenter, QStringLiteral("i"));
    if (geometry.moreMessage) {
        painter->drawText(*geometry.moreMessage, Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("Read full subject\u2026"));
    }

    // On a selected row the fill is white at 48 of 255 opacity, so the selection's colour shows
    // through the chip.
    const QColor chipFill =
        selected ? QColor(255, 255, 255, 48) : option.palette.color(QPalette::AlternateBase);
    const QColor chipBorder = selected ? text : option.palette.color(QPalette::Mid);
    // Takes a frame already moved into the cell's coordinates. An invalid `mark` means no dot, and
    // the title then starts further left. The title is elided with the painter's current font, so
    // the caller must set the right font before calling.
    const auto chip = [&](const QRectF& frame, const QString& title, const QColor& mark, bool isOverflow) {
        painter->setPen(QPen(chipBorder, 0.8));
        painter->setBrush(chipFill);
        painter->drawRoundedRect(frame, 5, 5);
        const QRectF content = isOverflow ? HistoryCommitGeometry::overflowTitleFrame(frame)
                                          : HistoryCommitGeometry::chipTitleFrame(frame, mark.isValid());
        if (mark.isValid()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            // The title frame starts 16 pixels into a chip with a mark, so the dot lies from 6 to
            // 12, centred on the chip's height.
            painter->drawEllipse(QRectF(content.left() - 10, frame.center().y() - 3, 6, 6));
        }
        painter->setPen(text);
        painter->drawText(
            content, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(title, Qt::ElideMiddle, static_cast<int>(content.width())));
    };
    // The font chipWidth measured with; with another one the titles could be cut even in chips of
    // full width.
    painter->setFont(HistoryCommitGeometry::chipFont());
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(option.palette);
    for (const auto& placement : geometry.chips.placements) {
        const HistoryReferenceLabel& label = labels[placement.index];
        // Stays invalid for the kind `other`, whose chips are drawn without a dot.
        QColor mark;
        switch (label.kind) {
        case HistoryReferenceLabel::Kind::head:
            mark = option.palette.color(QPalette::Highlight);
            break;
        case HistoryReferenceLabel::Kind::tag:
            mark = VandrelDesign::color(VandrelDesign::ColorRole::warning, appearance);
            break;
        case HistoryReferenceLabel::Kind::local:
            mark = VandrelDesign::color(VandrelDesign::ColorRole::success, appearance);
            break;
        case HistoryReferenceLabel::Kind::remote:
            mark = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
            break;
        case HistoryReferenceLabel::Kind::other:
            break;
        }
        chip(placement.frame.translated(option.rect.left(), geometry.chipsTop),
             QString::fromStdString(label.chipTitle()), mark, false);
    }
    if (geometry.chips.overflowFrame) {
        // Set after the loop because the chips before it use chipFont, while overflowWidth
        // measured with this one.
        painter->setFont(HistoryCommitGeometry::overflowFont());
        chip(geometry.chips.overflowFrame->translated(option.rect.left(), geometry.chipsTop),
             HistoryCommitGeometry::overflowTitle(geometry.chips.hiddenCount), QColor(), true);
    }
    painter->restore();
}

// Returns the chips as paint places them, in label order and in the coordinates of `cell`. A row
// outside the model gives no frames, and `overflow` is set only when labels are hidden.
HistoryDescriptionDelegate::ChipFrames HistoryDescriptionDelegate::chipFrames(const QRectF& cell,
                                                                              int row) const {
    ChipFrames frames;
    if (row < 0 || row >= model_->rowCount()) {
        return frames;
    }
    const DescriptionGeometry geometry = describe(cell, QString::fromStdString(model_->commitAt(row).subject),
                                                  model_->labelsAt(row), density_);
    for (const auto& placement : geometry.chips.placements) {
        frames.chips.push_back(placement.frame.translated(cell.left(), geometry.chipsTop));
    }
    if (geometry.chips.overflowFrame) {
        frames.overflow = geometry.chips.overflowFrame->translated(cell.left(), geometry.chipsTop);
    }
    return frames;
}

// True on the info mark, the line offering the full subject, a chip or the overflow chip. The
// subject's own text isn't among them, so a click there keeps its usual effect.
bool HistoryDescriptionDelegate::opensDetailsAt(const QRectF& cell, int row, const QPointF& point) const {
    if (row < 0 || row >= model_->rowCount()) {
        return false;
    }
    const std::vector<HistoryReferenceLabel>& labels = model_->labelsAt(row);
    const DescriptionGeometry geometry =
        describe(cell, QString::fromStdString(model_->commitAt(row).subject), labels, density_);
    if (geometry.info.contains(point) || (geometry.moreMessage && geometry.moreMessage->contains(point))) {
        return true;
    }
    for (const auto& placement : geometry.chips.placements) {
        if (placement.frame.translated(cell.left(), geometry.chipsTop).contains(point)) {
            return true;
        }
    }
    return geometry.chips.overflowFrame &&
           geometry.chips.overflowFrame->translated(cell.left(), geometry.chipsTop).contains(point);
}

// Looks for the info mark first, then a chip, and otherwise describes the whole cell. The area
// returned with the text is the part of the cell the text applies to.
HistoryDescriptionDelegate::ToolTip HistoryDescriptionDelegate::toolTipAt(const QRectF& cell, int row,
                                                                          const QPointF& point) const {
    if (row < 0 || row >= model_->rowCount()) {
        return {};
    }
    const std::vector<HistoryReferenceLabel>& labels = model_->labelsAt(row);
    const QString subject = QString::fromStdString(model_->commitAt(row).subject);
    const DescriptionGeometry geometry = describe(cell, subject, labels, density_);
    if (geometry.info.contains(point)) {
        return {qtText(HistoryDescriptionText::infoToolTip), geometry.info};
    }
    for (const auto& placement : geometry.chips.placements) {
        const QRectF chip = placement.frame.translated(cell.left(), geometry.chipsTop);
        if (chip.contains(point)) {
            return {QString::fromStdString(
                        labels[static_cast<std::size_t>(placement.index)].accessibilityDescription()),
                    chip};
        }
    }
    // Reached over the overflow chip too: hidden labels have no frame of their own, so the list
    // names every label, shown or not.
    QStringList lines{subject};
    for (const HistoryReferenceLabel& label : labels) {
        lines << QString::fromStdString(label.accessibilityDescription());
    }
    return {lines.join(QLatin1Char('\n')), cell};
}

bool HistoryDescriptionDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // The tip's area goes to QToolTip, which hides the tip once the mouse leaves it. Moving from
    // one chip to the next thus brings up the new chip's text.
    const ToolTip tip = toolTipAt(QRectF(option.rect), index.row(), event->pos());
    // A row outside the model has no text, and a tip still showing from another place is taken
    // down.
    if (tip.text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Subjects and reference names are the repository's text: never read as markup.
    QToolTip::showText(event->globalPos(), plainToolTip(tip.text), view->viewport(),
                       tip.area.toAlignedRect());
    return true;
}

// Acts when the left button is released over a part that opposes no other use: it emits
// detailsRequested and returns true to mark the event as handled. Other events go on to the base
// class.
bool HistoryDescriptionDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                             const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease || index.row() < 0 || index.row() >= model_->rowCount()) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // The cast is valid because only events of type MouseButtonRelease get this far.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    if (opensDetailsAt(QRectF(option.rect), index.row(), mouse->position())) {
        emit detailsRequested(index.row());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- text columns ----

struct HistoryTextDelegate::Fonts {
    // The font the set was built from, kept so that fonts() can tell when the set is out of date.
    QFont application;
    QFont commit;
    QFont primary;
    QFont secondary;
    // The metrics must stay declared after the fonts: members are initialised in the order of
    // declaration, and these are built from the fonts above.
    QFontMetricsF commitMetrics;
    QFontMetricsF primaryMetrics;
    QFontMetricsF secondaryMetrics;

    explicit Fonts(const QFont& applicationFont)
        : application(applicationFont), commit(commitFont()), primary(sizedFont(applicationFont, 11.5)),
          secondary(sizedFont(applicationFont, 10)), commitMetrics(commit), primaryMetrics(primary),
          secondaryMetrics(secondary) {}

    static QFont commitFont() {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(designPixels(10.5));
        font.setWeight(QFont::Medium);
        return font;
    }
    static QFont sizedFont(QFont font, double size) {
        font.setPixelSize(designPixels(size));
        return font;
    }
};

HistoryTextDelegate::HistoryTextDelegate(const HistoryTableModel* model, Kind kind, QObject* parent)
    : HistoryCellDelegate(model, parent), kind_(kind) {}

// Builds the fonts on first use and again when the application's font changes. The elided lines
// are cleared with them, since they were cut to fit the old metrics. The reference returned holds
// until a later call replaces the set.
const HistoryTextDelegate::Fonts& HistoryTextDelegate::fonts() const {
    const QFont application = QApplication::font();
    if (!fonts_ || fonts_->application != application) {
        fonts_ = std::make_shared<const Fonts>(application);
        firstLine_.clear();
        secondLine_.clear();
    }
    return *fonts_;
}

// A text that surely fits is returned without touching `line`. The two lines of a cell use
// separate caches because they are measured in different fonts, and the same text at the same
// width may be cut differently in each.
QString HistoryTextDelegate::elided(ElidedTextCache& line, const QString& text, const QFontMetricsF& metrics,
                                    double width) {
    if (fitsUnmeasured(text, metrics.maxWidth(), width)) {
        return text;
    }
    return line.elided(text, width, [&](const QString& whole, double room) {
        return metrics.elidedText(whole, Qt::ElideRight, room);
    });
}

void HistoryTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (!paintBackground(painter, option, index)) {
        return;
    }
    const CommitSummary& commit = model_->commitAt(index.row());
    const Fonts& fonts = this->fonts();
    QString first;
    QString second;
    // Commit IDs replace the font and its metrics together below; the two must match, or the text
    // would be elided for the wrong width.
    const QFont* primary = &fonts.primary;
    const QFontMetricsF* firstMetrics = &fonts.primaryMetrics;
    switch (kind_) {
    case Kind::commit:
        first = QString::fromStdString(commit.objectID.abbreviated());
        primary = &fonts.commit;
        firstMetrics = &fonts.commitMetrics;
        break;
    case Kind::author:
        first = QString::fromStdString(commit.authorName);
        second = QString::fromStdString(commit.authorEmail);
        break;
    case Kind::date:
        first = HistoryTableModel::listDate(commit);
        second = HistoryTableModel::listTime(commit);
        break;
    }
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QRectF area = QRectF(option.rect).adjusted(6, 2, -6, -2);
    const QFontMetricsF& secondMetrics = fonts.secondaryMetrics;
    // An empty second line takes no height, so a commit ID, or an author without an email address,
    // is centred by itself. Lines of 14 and 12 in an area 40 high start (40 - 26) / 2 = 7 pixels
    // below its top.
    const double height = firstMetrics->height() + (second.isEmpty() ? 0 : secondMetrics.height());
    double y = area.center().y() - height / 2;
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(*primary);
    painter->drawText(QRectF(area.left(), y, area.width(), firstMetrics->height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      elided(firstLine_, first, *firstMetrics, area.width()));
    y += firstMetrics->height();
    if (!second.isEmpty()) {
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->setFont(fonts.secondary);
        painter->drawText(QRectF(area.left(), y, area.width(), secondMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          elided(secondLine_, second, secondMetrics, area.width()));
    }
    painter->restore();
}

} // namespace vandrel

#include "moc_HistoryCells.cpp"
