#include "VandrelUI/Diff/DiffTableView.hpp"

#include "VandrelUI/Diff/DiffLineAccessibility.hpp"
#include "VandrelUI/Foundation/PaneKeys.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

constexpr QStringView stageHunkTitle = u"Stage Hunk";
constexpr QStringView unstageHunkTitle = u"Unstage Hunk";
// Left and right padding of the code inside its pane.
constexpr int codePadding = 5;
// Rows measured beyond each edge of the viewport while lines wrap.
constexpr int wrapMeasureMargin = 64;
constexpr int tabStopCharacters = 4;

QTextOption codeTextOption(bool wraps, double characterWidth) {
    QTextOption textOption;
    textOption.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    textOption.setTabStopDistance(characterWidth * tabStopCharacters);
    return textOption;
}

// The right edge of a line's code laid out on one line as the row draws it, trailing blanks included.
double drawnCodeRightEdge(const QString& text, const QFont& font, double characterWidth) {
    QTextLayout layout(text, font);
    layout.setTextOption(codeTextOption(false, characterWidth));
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (!textLine.isValid()) {
        layout.endLayout();
        return 0;
    }
    textLine.setLineWidth(1e7);
    layout.endLayout();
    return std::max(textLine.naturalTextWidth(), textLine.cursorToX(static_cast<int>(text.size())));
}

// The widest right edge of the file's code as the rows draw it. A line of printable ASCII and tabs is
// summed from the font's advances and tab stops, as the layout places them; only a line holding other
// bytes is laid out, and only when it may be the widest: its bound counts every such byte as a column
// and a half, wider than any character of that many bytes is drawn, so that a diff of a million lines
// lays out the few lines that might be.
double widestDrawnCodeWidth(const FileDiff& file, const QFont& font) {
    const QFontMetricsF fontMetrics(font);
    const double characterWidth = fontMetrics.horizontalAdvance(QLatin1Char('8'));
    const double tabStop = characterWidth * tabStopCharacters;
    std::array<double, 128> advances{};
    for (char32_t code = 0x20; code < 0x7f; ++code) {
        advances[code] = fontMetrics.horizontalAdvance(QChar(code));
    }
    const double otherByteBound = characterWidth * 1.5;
    double widest = 0;
    struct Candidate {
        double bound;
        const DiffHunk* hunk;
        const DiffLine* line;
    };
    std::vector<Candidate> candidates;
    for (const DiffHunk& hunk : file.hunks) {
        for (const DiffLine& line : hunk.lines) {
            const std::string_view text = hunk.text(line);
            double x = 0;
            bool exact = true;
            // The marker is not drawn with the code.
            for (std::size_t index = text.empty() ? 0 : 1; index < text.size(); ++index) {
                const auto byte = static_cast<unsigned char>(text[index]);
                if (byte == '\t') {
                    x = (std::floor(x / tabStop) + 1) * tabStop;
                } else if (byte >= 0x20 && byte < 0x7f) {
                    x += advances[byte];
                } else {
                    exact = false;
                    x += otherByteBound;
                }
            }
            if (exact) {
                widest = std::max(widest, x);
            } else {
                candidates.push_back({x, &hunk, &line});
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.bound > b.bound; });
    for (const Candidate& candidate : candidates) {
        if (candidate.bound <= widest) {
            break;
        }
        widest = std::max(widest, drawnCodeRightEdge(diffLineContent(*candidate.hunk, *candidate.line), font,
                                                     characterWidth));
    }
    return widest;
}

// While a header's updates are off, resizing a section does not ask for the section's position to
// repaint from it; the position is found from the start of the header after every resize, so resizing
// the sections of thousands of hunks would take time in the square of the rows. The table still hears
// of each resize and repaints the rows it moved.
class HeaderResizeBatch {
public:
    explicit HeaderResizeBatch(QHeaderView* header) : header_(header), updates_(header->updatesEnabled()) {
        header_->setUpdatesEnabled(false);
    }
    ~HeaderResizeBatch() { header_->setUpdatesEnabled(updates_); }
    HeaderResizeBatch(const HeaderResizeBatch&) = delete;
    HeaderResizeBatch& operator=(const HeaderResizeBatch&) = delete;

private:
    QHeaderView* header_;
    bool updates_;
};

} // namespace

// ---- delegate ----

DiffRowDelegate::DiffRowDelegate(DiffTableView* table) : QStyledItemDelegate(table), table_(table) {}

QSize DiffRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), table_->metrics().lineHeight);
}

QFont DiffRowDelegate::stageButtonFont() const {
    QFont font = table_->font();
    font.setPointSizeF(stageButtonPointSize);
    return font;
}

QRect DiffRowDelegate::stageButtonRect(const QRect& rowRect) const {
    const int headerHeight = std::min(rowRect.height(), table_->metrics().headerHeight);
    const QFontMetrics metrics(stageButtonFont());
    const int titleWidth = std::max(metrics.horizontalAdvance(stageHunkTitle.toString()),
                                    metrics.horizontalAdvance(unstageHunkTitle.toString()));
    return QRect(rowRect.left() + stageButtonX, rowRect.top() + (headerHeight - stageButtonHeight) / 2,
                 titleWidth + 2 * stageButtonTitlePadding, stageButtonHeight);
}

void DiffRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const DiffRowModel& model = *table_->rowModel();
    if (model.file() == nullptr || index.row() >= model.rowCount()) {
        return;
    }
    const DiffVisualRow& row = model.visualRow(index.row());
    painter->save();
    if (row.isHeader) {
        paintHeader(painter, option.rect, row);
    } else {
        const bool focused = table_->focusedRow() == index.row();
        const auto [oldPane, newPane] = table_->paneRects(option.rect);
        paintPane(painter, oldPane, index.row(), false, focused);
        if (model.mode() == DiffPresentationMode::split) {
            painter->fillRect(QRect(oldPane.right() + 1, option.rect.top(), 1, option.rect.height()),
                              table_->diffPalette().separator);
            paintPane(painter, newPane, index.row(), true, focused);
        }
        if (option.state.testFlag(QStyle::State_Selected)) {
            QColor highlight = option.palette.color(QPalette::Highlight);
            highlight.setAlphaF(0.28F);
            painter->fillRect(option.rect, highlight);
        }
    }
    // The selection is a tint: the ring over it is of the selection's own colour.
    if (table_->hasFocus() && table_->keyboardRow() == index.row()) {
        paintKeyboardFrame(*painter, option.rect, option.palette, false);
    }
    painter->restore();
}

void DiffRowDelegate::paintHeader(QPainter* painter, const QRect& rect, const DiffVisualRow& row) const {
    const DiffPalette& palette = table_->diffPalette();
    painter->fillRect(rect, palette.header);
    // The separators are filled rather than stroked: the same pixels, without the raster engine's line
    // stroker, which took most of a frame over a few hunk headers.
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), palette.separator);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), palette.separator);
    const std::optional<DiffSurfaceSnapshot>& snapshot = table_->snapshot();
    const bool showsButton = snapshot && snapshot->showsPartialControls;
    int labelX = 12;
    if (showsButton) {
        QStyleOptionButton button;
        button.rect = stageButtonRect(rect);
        button.text = (snapshot->staged ? unstageHunkTitle : stageHunkTitle).toString();
        button.state = QStyle::State_Raised;
        if (snapshot->canPartiallyStage) {
            button.state |= QStyle::State_Enabled;
        }
        button.palette = table_->palette();
        button.fontMetrics = QFontMetrics(stageButtonFont());
        painter->setFont(stageButtonFont());
        table_->style()->drawControl(QStyle::CE_PushButton, &button, painter, table_);
        labelX = button.rect.right() - rect.left() + 1 + 9;
    }
    QFont labelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    labelFont.setPointSizeF(9.5);
    painter->setFont(labelFont);
    painter->setPen(palette.lineNumber);
    const int headerHeight = std::min(rect.height(), table_->metrics().headerHeight);
    const QRect labelRect(rect.left() + labelX, rect.top(), std::max(0, rect.width() - labelX - 12),
                          headerHeight);
    const QString label = hunkHeaderLabel(table_->rowModel()->hunk(row).header);
    painter->drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(labelFont).elidedText(label, Qt::ElideRight, labelRect.width()));
}

void DiffRowDelegate::paintPane(QPainter* painter, const QRect& pane, int rowIndex, bool newSide,
                                bool focused) const {
    const DiffRowModel& model = *table_->rowModel();
    const DiffVisualRow& row = model.visualRow(rowIndex);
    const DiffPalette& palette = table_->diffPalette();
    const DiffNumberColumns& columns = table_->numberColumns();
    const DiffRowMetrics metrics = table_->metrics();
    const DiffLine* line = model.line(row, newSide);
    const DiffHunk& hunk = model.hunk(row);
    const bool added = line != nullptr && line->kind() == DiffLineKind::addition;
    const bool deleted = line != nullptr && line->kind() == DiffLineKind::deletion;
    painter->fillRect(pane, added ? palette.addedRow : deleted ? palette.deletedRow : palette.background);
    const int gutter = static_cast<int>(columns.gutterWidth());
    const int numberWidth = static_cast<int>(columns.numberWidth);
    const int actionWidth = static_cast<int>(columns.actionWidth);
    // Column separators run through blank rows too.
    painter->fillRect(QRect(pane.left() + numberWidth + actionWidth - 1, pane.top(), 1, pane.height()),
                      palette.separator);
    painter->fillRect(QRect(pane.left() + gutter - 1, pane.top(), 1, pane.height()), palette.separator);
    if (line == nullptr) {
        return;
    }
    const int lineHeight = metrics.lineHeight;
    painter->setFont(DiffNumberColumns::numberFont());
    painter->setPen(palette.lineNumber);
    if (const std::optional<std::int64_t> old = line->oldLineNumber()) {
        painter->drawText(QRect(pane.left() + actionWidth + 4, pane.top(), numberWidth - 8, lineHeight),
                          Qt::AlignRight | Qt::AlignVCenter, QString::number(*old));
    }
    if (const std::optional<std::int64_t> neu = line->newLineNumber()) {
        painter->drawText(
            QRect(pane.left() + numberWidth + actionWidth + 4, pane.top(), numberWidth - 8, lineHeight),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(*neu));
    }
    const std::optional<DiffSurfaceSnapshot>& snapshot = table_->snapshot();
    const bool interactive = snapshot && snapshot->canPartiallyStage;
    if (added || deleted) {
        const QColor marker = added ? palette.addedMarker : palette.deletedMarker;
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (interactive) {
            QColor outline = marker;
            outline.setAlphaF(0.45F);
            painter->setPen(QPen(outline, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(pane.left() + 3.5, pane.top() + 2.5, 17, lineHeight - 5), 3, 3);
        }
        if (interactive && focused) {
            painter->setPen(QPen(table_->palette().color(QPalette::Highlight), 1.5));
            painter->drawRoundedRect(QRectF(pane.left() + 2, pane.top() + 2, 20, lineHeight - 4), 3, 3);
        }
        QFont markerFont = painter->font();
        markerFont.setPointSizeF(11);
        markerFont.setWeight(QFont::Medium);
        painter->setFont(markerFont);
        painter->setPen(marker);
        painter->drawText(QRect(pane.left(), pane.top(), actionWidth, lineHeight), Qt::AlignCenter,
                          added ? QStringLiteral("+") : QStringLiteral("\u2212"));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    // The code, clipped right of the gutter and shifted by the one horizontal offset all rows share.
    const QRect codeArea(pane.left() + gutter, pane.top(), std::max(1, pane.width() - gutter), pane.height());
    painter->setClipRect(codeArea);
    const bool wraps = snapshot && snapshot->wrapsLines;
    const QFont font = table_->codeFont();
    const QFontMetricsF fontMetrics(font);
    QTextLayout layout(diffLineContent(hunk, *line), font);
    layout.setTextOption(codeTextOption(wraps, fontMetrics.horizontalAdvance(QLatin1Char('8'))));
    const auto& spans = model.spans(row.hunk);
    const std::int64_t id = model.lineID(row, newSide && model.mode() == DiffPresentationMode::split);
    QList<QTextLayout::FormatRange> formats;
    if (const auto span = spans.find(id);
        span != spans.end() && span->second.length > 0 && (added || deleted)) {
        const qsizetype length = layout.text().size();
        const qsizetype location = std::min<qsizetype>(span->second.location, length);
        const qsizetype available = length - location;
        if (available > 0) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(location);
            range.length = static_cast<int>(std::min<qsizetype>(available, span->second.length));
            range.format.setBackground(added ? palette.addedSpan : palette.deletedSpan);
            formats.push_back(range);
        }
    }
    table_->addFindFormats(rowIndex, newSide, layout.text().size(), formats);
    layout.setFormats(formats);
    const double width = std::max(1, codeArea.width() - 2 * codePadding);
    layout.beginLayout();
    int lineIndex = 0;
    for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
        textLine.setLineWidth(wraps ? width : 1e7);
        textLine.setPosition(QPointF(0, lineIndex * lineHeight + (lineHeight - textLine.height()) / 2));
        ++lineIndex;
    }
    layout.endLayout();
    painter->setPen(palette.foreground);
    const int offset = wraps ? 0 : table_->codeOffset();
    layout.draw(painter, QPointF(codeArea.left() + codePadding - offset, pane.top()));
    painter->setClipping(false);
}

bool DiffRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const DiffRowModel& model = *table_->rowModel();
    const std::optional<DiffSurfaceSnapshot>& snapshot = table_->snapshot();
    if (model.file() == nullptr || !snapshot || index.row() >= model.rowCount()) {
        return false;
    }
    const DiffVisualRow& row = model.visualRow(index.row());
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!row.isHeader || !snapshot->showsPartialControls ||
        !stageButtonRect(option.rect).contains(mouse->position().toPoint())) {
        return false;
    }
    if (table_->heldLastPress()) {
        return true;
    }
    if (snapshot->canPartiallyStage && table_->actions().applyHunk) {
        table_->actions().applyHunk(*model.file(), model.hunk(row));
    }
    return true;
}

// ---- table ----

DiffTableView::DiffTableView(QWidget* parent)
    : QTableView(parent), model_(new DiffRowModel(this)), delegate_(new DiffRowDelegate(this)) {
    setObjectName(QStringLiteral("vandrel.diff.table"));
    setAccessibleName(QStringLiteral("Diff"));
    // Before the model: setting it lays the table out, which places the gutters.
    for (std::size_t side = 0; side < gutters_.size(); ++side) {
        auto* gutter = new QWidget(this);
        gutter->setObjectName(side == 0 ? QStringLiteral("vandrel.diff.gutter")
                                        : QStringLiteral("vandrel.diff.newGutter"));
        gutter->setAttribute(Qt::WA_TransparentForMouseEvents);
        gutter->hide();
        gutters_[side] = gutter;
    }
    setModel(model_);
    setItemDelegate(delegate_);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves the keyboard on to the window's next control; the lines are moved through with the arrows.
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    installDiffLineAccessibility(*this);
    setFocusPolicy(Qt::StrongFocus);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    resolvePalette();
}

DiffRowMetrics DiffTableView::metrics() const {
    return DiffRowMetrics::of(snapshot_ ? snapshot_->density : VandrelDensity::comfortable);
}

QFont DiffTableView::codeFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(metrics().lineHeight == 18 ? 10.5 : 11.5);
    return font;
}

int DiffTableView::codeOffset() const {
    return horizontalScrollBar()->value();
}

std::pair<QRect, QRect> DiffTableView::paneRects(const QRect& rowRect) const {
    if (model_->mode() == DiffPresentationMode::unified) {
        return {rowRect, QRect()};
    }
    const int half = rowRect.width() / 2;
    return {QRect(rowRect.left(), rowRect.top(), half, rowRect.height()),
            QRect(rowRect.left() + half + 1, rowRect.top(), rowRect.width() - half - 1, rowRect.height())};
}

int DiffTableView::paneCodeWidth(bool newSide) const {
    const int width = static_cast<int>(measuredWidth_);
    const int pane = model_->mode() == DiffPresentationMode::unified ? width
                     : newSide                                       ? width - width / 2 - 1
                                                                     : width / 2;
    return std::max(1, pane - static_cast<int>(numberColumns_.gutterWidth()) - 2 * codePadding);
}

void DiffTableView::resolvePalette() {
    palette_ = DiffPalette::make(VandrelAppearance::fromPalette(palette()));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, palette_.background);
    colours.setColor(QPalette::Window, palette_.background);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colours);
    viewport()->update();
}

void DiffTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        resolvePalette();
    }
}

void DiffTableView::placeGutters() {
    const bool interactive = snapshot_ && snapshot_->canPartiallyStage;
    const QString label = QString::fromUtf8(
        (interactive ? DiffGutterText::interactiveLabel : DiffGutterText::staticLabel).data());
    const QString help =
        interactive
            ? QString::fromUtf8(
                  (snapshot_->staged ? DiffGutterText::unstageHelp : DiffGutterText::stageHelp).data())
            : QString();
    const QRect area = viewport()->geometry();
    const auto [oldPane, newPane] = paneRects(QRect(QPoint(0, 0), area.size()));
    const int width = static_cast<int>(numberColumns_.gutterWidth());
    const bool shown = snapshot_ && snapshot_->isPresented && model_->file() != nullptr;
    for (std::size_t side = 0; side < gutters_.size(); ++side) {
        QWidget* gutter = gutters_[side];
        const QRect& pane = side == 0 ? oldPane : newPane;
        gutter->setAccessibleName(label);
        gutter->setToolTip(help);
        gutter->setGeometry(area.left() + pane.left(), area.top(), std::min(width, pane.width()),
                            area.height());
        gutter->setVisible(shown && pane.isValid());
    }
}

bool DiffTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPoint at = viewport()->mapTo(this, help->pos());
        for (QWidget* gutter : gutters_) {
            if (gutter->isVisible() && gutter->geometry().contains(at)) {
                if (gutter->toolTip().isEmpty()) {
                    QToolTip::hideText();
                } else {
                    QToolTip::showText(help->globalPos(), gutter->toolTip(), viewport(),
                                       QRect(viewport()->mapFrom(this, gutter->pos()), gutter->size()));
                }
                return true;
            }
        }
    }
    return QTableView::viewportEvent(event);
}

void DiffTableView::setActions(DiffTableActions actions) {
    // Whatever asks the host to stage (the pointer, the keyboard, a screen reader), the rows that follow
    // are of its own making.
    if (actions.applyHunk) {
        actions.applyHunk = [this, apply = std::move(actions.applyHunk)](const FileDiff& file,
                                                                         const DiffHunk& hunk) {
            expectOwnChange();
            apply(file, hunk);
        };
    }
    if (actions.applyLine) {
        actions.applyLine = [this, apply = std::move(actions.applyLine)](
                                const FileDiff& file, const DiffHunk& hunk, std::int64_t lineID) {
            expectOwnChange();
            apply(file, hunk, lineID);
        };
    }
    actions_ = std::move(actions);
}

bool DiffTableView::holdsPointerPresses() const {
    return refreshRelayout_.isValid() &&
           refreshRelayout_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void DiffTableView::setSnapshot(const DiffSurfaceSnapshot& snapshot) {
    // Other lines are another configuration once the rows are remade from them (remeasure); a read of the
    // same lines again keeps the line elements.
    if (!snapshot_ || (snapshot_->file == nullptr) != (snapshot.file == nullptr) ||
        snapshot_->staged != snapshot.staged || snapshot_->canPartiallyStage != snapshot.canPartiallyStage ||
        snapshot_->isPresented != snapshot.isPresented) {
        ++accessibilityGeneration_;
        emit accessibilityGenerationChanged();
    }
    snapshot_ = snapshot;
    gate_.arm(snapshot.visibleDrawRevision, snapshot.isPresented && !snapshot.isLoading);
    setVisible(snapshot.isPresented);
    if (!snapshot.isPresented && hasFocus()) {
        clearFocus();
    }
    if (!remeasure(viewport()->width())) {
        applySelectionFromSnapshot();
        viewport()->update();
    }
    if (snapshot.anchorRevision != lastAnchorRevision_) {
        lastAnchorRevision_ = snapshot.anchorRevision;
        scrollToAnchor();
    }
    placeGutters();
}

bool DiffTableView::remeasure(double width) {
    if (synchronizing_ || !snapshot_ || !snapshot_->file || !(width > 1)) {
        return false;
    }
    const bool sameKey = measuredSnapshot_ && sameFile(measuredSnapshot_->file, snapshot_->file) &&
                         measuredSnapshot_->mode == snapshot_->mode &&
                         measuredSnapshot_->density == snapshot_->density &&
                         measuredSnapshot_->wrapsLines == snapshot_->wrapsLines;
    if (sameKey && std::abs(width - measuredWidth_) <= 0.5) {
        return false;
    }
    synchronizing_ = true;
    const bool widthOnly = sameKey;
    const std::optional<ReadingPosition> position =
        measuredSnapshot_ ? captureReadingPosition() : std::nullopt;
    const bool fileChanged = !measuredSnapshot_ || !sameFile(measuredSnapshot_->file, snapshot_->file);
    const bool samePath = measuredSnapshot_ && measuredSnapshot_->file && snapshot_->file &&
                          measuredSnapshot_->file->path() == snapshot_->file->path();
    // Other lines of the same file, read again after a change from elsewhere (an edit in a terminal):
    // the hunk buttons and the changed lines move under a pointer already on its way to one of them.
    if (fileChanged && measuredSnapshot_ && measuredSnapshot_->file && snapshot_->file) {
        if (measuredSnapshot_->file->path() != snapshot_->file->path() || ownChangePending_) {
            refreshRelayout_.invalidate();
        } else {
            refreshRelayout_.start();
        }
        ownChangePending_ = false;
    }
    // Rows are made at the lines' height: changed once they are made, the header would resize every one of
    // its sections, announcing each (two million on a diff of a million changed lines).
    const int lineHeight = metrics().lineHeight;
    const bool heightChanged = verticalHeader()->defaultSectionSize() != lineHeight;
    const bool rowsChanged = fileChanged || measuredSnapshot_->mode != snapshot_->mode;
    const bool reload = rowsChanged || heightChanged;
    // The gutter and the widest line depend on the file and the code font alone: a change of mode or of
    // wrapping keeps them.
    const bool fileOrFontChanged = fileChanged || measuredSnapshot_->density != snapshot_->density;
    measuredWidth_ = width;
    measuredSnapshot_ = snapshot_;
    if (fileOrFontChanged) {
        numberColumns_ = DiffNumberColumns::forFile(*snapshot_->file);
        // The widest line as drawn, rounded up, with the text padding on both sides and two points more.
        naturalTextWidth_ =
            std::ceil(widestDrawnCodeWidth(*snapshot_->file, codeFont())) + 2 * codePadding + 2;
    }
    if (reload) {
        applyingSelection_ = true;
        if (heightChanged) {
            if (model_->rowCount() > 0) {
                model_->setFile(nullptr, snapshot_->mode);
            }
            verticalHeader()->setDefaultSectionSize(lineHeight);
        }
        model_->setFile(snapshot_->file, snapshot_->mode);
        applyingSelection_ = false;
        // Remade at another height, the rows are the same lines.
        if (rowsChanged) {
            ++accessibilityGeneration_;
            emit accessibilityGenerationChanged();
            reportedSelection_.reset();
            focusedRow_.reset();
            findMatches_.reset();
            currentFindMatch_.reset();
        }
    }
    if (!widthOnly || snapshot_->wrapsLines) {
        measuredRows_.assign(static_cast<std::size_t>(model_->rowCount()), false);
        applyRowHeights();
        if (snapshot_->wrapsLines) {
            ++textMeasurementCount_;
        }
    }
    horizontalOverflow_ =
        snapshot_->wrapsLines ? 0 : std::max(0, static_cast<int>(naturalTextWidth_) - paneCodeWidth(false));
    ++measurementCount_;
    updateGeometries();
    // Back to the line being read first, so that the rows laid out are those around it rather than
    // those wherever the old scroll value lands in the re-estimated document; laying them out then
    // puts the line back at the top, as far into it as before.
    if (position) {
        restoreReadingPosition(*position);
    }
    if (snapshot_->wrapsLines) {
        measureRowsNearViewport(position);
    }
    applySelectionFromSnapshot();
    // Rows remade from another reading hold the keyboard on the line still chosen in them, or nowhere.
    if (rowsChanged) {
        const QModelIndexList selected = selectionModel()->selectedRows();
        const auto first =
            std::min_element(selected.begin(), selected.end(),
                             [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        if (first != selected.end()) {
            focusedRow_ = first->row();
            selectionModel()->setCurrentIndex(*first, QItemSelectionModel::NoUpdate);
        }
        // The line Space or Return staged has left the changes: the keyboard goes on to the next one
        // (the last, when it was the last), not back to the top of the file.
        if (const std::optional<int> ordinal = std::exchange(stagedChangeOrdinal_, std::nullopt);
            ordinal && samePath) {
            int next = -1;
            int seen = 0;
            for (int row = 0; row < model_->rowCount() && seen <= *ordinal; ++row) {
                if (model_->hasChange(row)) {
                    next = row;
                    ++seen;
                }
            }
            if (next >= 0) {
                focusedRow_ = next;
                selectionModel()->setCurrentIndex(model_->index(next, 0), QItemSelectionModel::NoUpdate);
            }
        }
    }
    synchronizing_ = false;
    viewport()->update();
    return true;
}

void DiffTableView::applyRowHeights() {
    const DiffRowMetrics rowMetrics = metrics();
    QHeaderView* header = verticalHeader();
    const HeaderResizeBatch batch(header);
    // Lines share one height, the header's default (set by remeasure before the rows are made); only the
    // few header rows are resized sections. A row sized before that is a line now goes back to the
    // lines' height, and a section already at its height is left alone.
    const std::vector<int>& starts = model_->hunkStartRows();
    const int rows = model_->rowCount();
    for (const int row : resizedRows_) {
        if (row < rows && header->sectionSize(row) != rowMetrics.lineHeight &&
            !std::binary_search(starts.begin(), starts.end(), row)) {
            header->resizeSection(row, rowMetrics.lineHeight);
        }
    }
    for (const int start : starts) {
        if (header->sectionSize(start) != rowMetrics.headerHeight) {
            header->resizeSection(start, rowMetrics.headerHeight);
        }
    }
    resizedRows_ = starts;
}

int DiffTableView::lineRows(const DiffLine* line, const DiffHunk& hunk, int width) const {
    if (line == nullptr) {
        return 1;
    }
    const QFont font = codeFont();
    QTextLayout layout(diffLineContent(hunk, *line), font);
    layout.setTextOption(codeTextOption(true, QFontMetricsF(font).horizontalAdvance(QLatin1Char('8'))));
    layout.beginLayout();
    int count = 0;
    for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
        textLine.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return std::max(1, count);
}

void DiffTableView::measureRowsNearViewport(std::optional<ReadingPosition> keep) {
    if (!snapshot_ || !snapshot_->wrapsLines || model_->rowCount() == 0 ||
        measuredRows_.size() != static_cast<std::size_t>(model_->rowCount())) {
        return;
    }
    const int top = std::max(0, rowAt(0) < 0 ? 0 : rowAt(0));
    int bottom = rowAt(viewport()->height() - 1);
    bottom = bottom < 0 ? model_->rowCount() - 1 : bottom;
    const int first = std::max(0, top - wrapMeasureMargin);
    const int last = std::min(model_->rowCount() - 1, bottom + wrapMeasureMargin);
    const std::optional<ReadingPosition> position = keep ? std::move(keep) : captureReadingPosition();
    const int lineHeight = metrics().lineHeight;
    bool changed = false;
    {
        const HeaderResizeBatch batch(verticalHeader());
        for (int row = first; row <= last; ++row) {
            if (measuredRows_[static_cast<std::size_t>(row)]) {
                continue;
            }
            measuredRows_[static_cast<std::size_t>(row)] = true;
            const DiffVisualRow& visual = model_->visualRow(row);
            if (visual.isHeader) {
                continue;
            }
            const DiffHunk& hunk = model_->hunk(visual);
            int fragments = lineRows(model_->line(visual, false), hunk, paneCodeWidth(false));
            if (model_->mode() == DiffPresentationMode::split) {
                fragments =
                    std::max(fragments, lineRows(model_->line(visual, true), hunk, paneCodeWidth(true)));
            }
            if (rowHeight(row) != fragments * lineHeight) {
                verticalHeader()->resizeSection(row, fragments * lineHeight);
                resizedRows_.push_back(row);
                changed = true;
            }
        }
    }
    // Corrected estimates above the viewport must not move the line being read.
    if (changed && position) {
        restoreReadingPosition(*position);
    }
}

std::optional<DiffTableView::ReadingPosition> DiffTableView::captureReadingPosition() const {
    if (model_->rowCount() == 0) {
        return std::nullopt;
    }
    const int row = std::max(0, rowAt(0));
    const DiffVisualRow& visual = model_->visualRow(row);
    return ReadingPosition{.hunk = visual.hunk,
                           .lineIDs = model_->lineIDs(row),
                           .offset = std::max(0, -rowViewportPosition(row))};
}

void DiffTableView::restoreReadingPosition(const ReadingPosition& position) {
    const std::vector<int>& starts = model_->hunkStartRows();
    if (position.hunk >= starts.size()) {
        return;
    }
    int target = starts[position.hunk];
    int offset = std::min(position.offset, metrics().headerHeight - 1);
    if (const int row = model_->firstRowHolding(position.hunk, position.lineIDs); row >= 0) {
        target = row;
        offset = std::min(position.offset, std::max(0, rowHeight(row) - 1));
    }
    const double documentHeight = verticalHeader()->length();
    const auto [x, y] = clampedScrollOrigin(0, verticalHeader()->sectionPosition(target) + offset, 0,
                                            documentHeight, 0, viewport()->height());
    static_cast<void>(x);
    // Rows resized in this pass have not reached the scroll range yet, which the table updates later:
    // against the old, shorter range the value would be clamped and the line would end up below the top.
    updateScrollRange();
    verticalScrollBar()->setValue(static_cast<int>(y));
}

int DiffTableView::settledViewportHeight() const {
    int height = maximumViewportSize().height();
    if (horizontalOverflow_ > 0 && horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        const QScrollBar* bar = horizontalScrollBar();
        height -= bar->sizeHint().height() -
                  bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar);
    }
    return std::max(0, height);
}

void DiffTableView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int height = settledViewportHeight();
    const int maximum = std::max(0, verticalHeader()->length() - height);
    if (bar->maximum() != maximum) {
        bar->setRange(0, maximum);
    }
    bar->setPageStep(std::max(1, height));
}

void DiffTableView::scrollToAnchor() {
    if (!snapshot_ || !snapshot_->anchor || !snapshot_->file) {
        return;
    }
    const DiffAnchor& anchor = *snapshot_->anchor;
    const FileDiff& file = *snapshot_->file;
    if (!(file.newPath && *file.newPath == anchor.path) && !(file.oldPath && *file.oldPath == anchor.path)) {
        return;
    }
    const auto matches = [&](const DiffLine& line) {
        return isChange(line) && ((anchor.oldLineNumber && line.oldLineNumber() == anchor.oldLineNumber) ||
                                  (anchor.newLineNumber && line.newLineNumber() == anchor.newLineNumber));
    };
    const std::vector<int>& starts = model_->hunkStartRows();
    for (std::size_t hunk = 0; hunk < file.hunks.size() && hunk < starts.size(); ++hunk) {
        const int end = hunk + 1 < starts.size() ? starts[hunk + 1] : model_->rowCount();
        for (int row = starts[hunk] + 1; row < end; ++row) {
            const DiffVisualRow& visual = model_->visualRow(row);
            const DiffLine* old = model_->line(visual, false);
            const DiffLine* neu = model_->line(visual, true);
            if ((old != nullptr && matches(*old)) || (neu != nullptr && matches(*neu))) {
                centreOnRow(row);
                return;
            }
        }
    }
}

void DiffTableView::centreOnRow(int row) {
    // With wrapping on, scrolling there lays out the rows around the line, taller than their estimates,
    // while holding the top row: centre once more on the measured heights.
    for (int pass = 0; pass < 3; ++pass) {
        const int lineHeight = metrics().lineHeight;
        const double pad = std::max(0.0, (viewport()->height() - lineHeight) * 0.5);
        const auto [x, y] = clampedScrollOrigin(
            0, verticalHeader()->sectionPosition(row) - pad, 0,
            std::max<double>(16 + verticalHeader()->length(), viewport()->height()), 0, viewport()->height());
        static_cast<void>(x);
        updateScrollRange();
        if (verticalScrollBar()->value() == static_cast<int>(y)) {
            break;
        }
        verticalScrollBar()->setValue(static_cast<int>(y));
    }
}

void DiffTableView::setFindResult(std::shared_ptr<const std::vector<TextFindMatch>> matches,
                                  std::optional<std::size_t> current) {
    findMatches_ = std::move(matches);
    currentFindMatch_ = findMatches_ && current && *current < findMatches_->size() ? current : std::nullopt;
    viewport()->update();
}

const TextFindMatch* DiffTableView::currentFindMatch() const {
    return findMatches_ && currentFindMatch_ ? &(*findMatches_)[*currentFindMatch_] : nullptr;
}

void DiffTableView::addFindFormats(int row, bool newSide, qsizetype textLength,
                                   QList<QTextLayout::FormatRange>& formats) const {
    if (!findMatches_ || findMatches_->empty()) {
        return;
    }
    const std::int32_t side = newSide ? 1 : 0;
    const TextFindMatch first{.unit = row, .side = side};
    const TextFindMatch* current = currentFindMatch();
    for (auto at = std::lower_bound(findMatches_->begin(), findMatches_->end(), first);
         at != findMatches_->end() && at->unit == row && at->side == side; ++at) {
        const qsizetype start = std::min<qsizetype>(at->start, textLength);
        const qsizetype length = std::min<qsizetype>(at->length, textLength - start);
        if (length <= 0) {
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start);
        range.length = static_cast<int>(length);
        if (&*at == current) {
            range.format.setBackground(palette_.currentFindMatch);
            range.format.setForeground(palette_.currentFindText);
        } else {
            range.format.setBackground(palette_.findMatch);
        }
        formats.push_back(range);
    }
}

void DiffTableView::revealFindMatch() {
    const TextFindMatch* match = currentFindMatch();
    if (match == nullptr || match->unit < 0 || match->unit >= model_->rowCount()) {
        return;
    }
    const int row = static_cast<int>(match->unit);
    const int top = rowViewportPosition(row);
    if (top < 0 || top + rowHeight(row) > viewport()->height()) {
        centreOnRow(row);
    }
    const DiffLine* line = model_->line(model_->visualRow(row), match->side == 1);
    if (line != nullptr && !(snapshot_ && snapshot_->wrapsLines)) {
        // Where the match stands in its pane's code, laid out as the row paints it.
        const QFont font = codeFont();
        QTextLayout layout(diffLineContent(model_->hunk(model_->visualRow(row)), *line), font);
        layout.setTextOption(codeTextOption(false, QFontMetricsF(font).horizontalAdvance(QLatin1Char('8'))));
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setLineWidth(1e7);
        layout.endLayout();
        const int start = static_cast<int>(textLine.cursorToX(static_cast<int>(match->start)));
        const int end = static_cast<int>(textLine.cursorToX(static_cast<int>(match->start + match->length)));
        const int visible = paneCodeWidth(match->side == 1);
        const int offset = codeOffset();
        if (start < offset || end > offset + visible) {
            const int wanted = start < offset ? start - visible / 3 : end - visible + visible / 3;
            horizontalScrollBar()->setValue(std::max(0, wanted));
        }
    }
    viewport()->update();
}

int DiffTableView::rowOfLine(std::int64_t lineID) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->lineIDs(row).contains(lineID)) {
            return row;
        }
    }
    return -1;
}

void DiffTableView::applySelectionFromSnapshot() {
    if (!snapshot_ || model_->rowCount() == 0) {
        return;
    }
    const std::unordered_set<std::int64_t>& wanted = snapshot_->selectedLineIDs;
    if (reportedSelection_ && *reportedSelection_ == wanted) {
        return;
    }
    // Exactly the rows that hold a selected line: lines between two selected ones stay unmarked, so the
    // table never shows more than will be staged.
    QItemSelection selection;
    if (snapshot_->selectedHunkID) {
        const std::vector<int>& starts = model_->hunkStartRows();
        for (std::size_t hunk = 0; hunk < starts.size(); ++hunk) {
            if (model_->file()->hunks[hunk].id != *snapshot_->selectedHunkID) {
                continue;
            }
            const int end = hunk + 1 < starts.size() ? starts[hunk + 1] : model_->rowCount();
            for (int row = starts[hunk] + 1; row < end; ++row) {
                const std::unordered_set<std::int64_t> ids = model_->changedLineIDs(row);
                if (std::any_of(ids.begin(), ids.end(),
                                [&](std::int64_t id) { return wanted.contains(id); })) {
                    selection.select(model_->index(row, 0), model_->index(row, 0));
                }
            }
            break;
        }
    }
    applyingSelection_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    applyingSelection_ = false;
    reportedSelection_ = wanted;
}

void DiffTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // A table tells the bus of its new current cell as the focus even while the keyboard is elsewhere:
    // rows remade while the file list has the keyboard would take a screen reader into the diff. The cell
    // is told of when the table takes the keyboard.
    if (hasFocus()) {
        QTableView::currentChanged(current, previous);
    } else {
        QAbstractItemView::currentChanged(current, previous);
    }
}

void DiffTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (applyingSelection_ || model_->file() == nullptr) {
        return;
    }
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::unordered_set<std::int64_t> ids;
    std::optional<std::uint32_t> hunk;
    for (const QModelIndex& index : rows) {
        const std::unordered_set<std::int64_t> changed = model_->changedLineIDs(index.row());
        if (changed.empty()) {
            continue;
        }
        const std::uint32_t rowHunk = model_->visualRow(index.row()).hunk;
        if (hunk && *hunk != rowHunk) {
            continue;
        }
        hunk = rowHunk;
        ids.insert(changed.begin(), changed.end());
    }
    if (reportedSelection_ == ids) {
        return;
    }
    reportedSelection_ = ids;
    if (actions_.selectLines) {
        actions_.selectLines(ids, hunk ? std::optional(model_->file()->hunks[*hunk].id) : std::nullopt);
    }
}

void DiffTableView::moveFocus(int step) {
    const int count = model_->rowCount();
    if (count == 0) {
        return;
    }
    const int from = focusedRow_.value_or(currentIndex().isValid() ? currentIndex().row() : -1);
    int candidate = from;
    for (int row = from + step; row >= 0 && row < count; row += step) {
        if (model_->hasChange(row)) {
            candidate = row;
            break;
        }
    }
    if (from < 0 && candidate < 0) {
        return;
    }
    if (candidate < 0 || !model_->hasChange(candidate)) {
        // Nothing further that way: the focus stays on the change it is on.
        return;
    }
    focusedRow_ = candidate;
    setCurrentIndex(model_->index(candidate, 0));
    selectionModel()->setCurrentIndex(model_->index(candidate, 0), QItemSelectionModel::NoUpdate);
    scrollTo(model_->index(candidate, 0));
    viewport()->update();
}

int DiffTableView::keyboardRow() const {
    return focusedRow_.value_or(currentIndex().isValid() ? currentIndex().row() : -1);
}

void DiffTableView::applyFocusedLine() {
    const int row = keyboardRow();
    if (row < 0 || row >= model_->rowCount() || !actions_.applyLine || !snapshot_ ||
        !snapshot_->canPartiallyStage) {
        return;
    }
    const DiffVisualRow& visual = model_->visualRow(row);
    if (visual.isHeader) {
        return;
    }
    const bool split = model_->mode() == DiffPresentationMode::split;
    const DiffLine* old = model_->line(visual, false);
    const DiffLine* neu = model_->line(visual, true);
    // The change of the row: its deletion, else its addition; an unchanged row hands on its line and the
    // host leaves it alone.
    const bool useNew = split && neu != nullptr && (old == nullptr || !isChange(*old)) && isChange(*neu);
    if (!useNew && old == nullptr) {
        return;
    }
    int before = 0;
    for (int earlier = 0; earlier < row; ++earlier) {
        before += model_->hasChange(earlier) ? 1 : 0;
    }
    stagedChangeOrdinal_ = before;
    actions_.applyLine(*model_->file(), model_->hunk(visual), model_->lineID(visual, useNew));
}

void DiffTableView::copySelection() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : rows) {
        lines << model_->plainText(index.row());
    }
    if (lines.isEmpty()) {
        return;
    }
    // Plain text only: no rich text or HTML reaches the clipboard.
    auto* mime = new QMimeData;
    mime->setText(lines.join(QLatin1Char('\n')));
    QApplication::clipboard()->setMimeData(mime);
}

void DiffTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    // The arrows move through the lines and Tab on to the next control; the pane keys leave as well.
    if (leaveByPaneKey(*this, *event, [this](bool next) { focusNextPrevChild(next); })) {
        return;
    }
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool interactive = snapshot_ && snapshot_->canPartiallyStage;
    if (modifiers == Qt::NoModifier && interactive) {
        switch (event->key()) {
        case Qt::Key_Up:
            moveFocus(-1);
            event->accept();
            return;
        case Qt::Key_Down:
            moveFocus(1);
            event->accept();
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Holding the key stages one line: its repeats are dropped.
            if (!event->isAutoRepeat()) {
                applyFocusedLine();
            }
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void DiffTableView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    heldLastPress_ = holdsPointerPresses();
    if (index.isValid() && model_->file() != nullptr && snapshot_ && event->button() == Qt::LeftButton) {
        const DiffVisualRow& visual = model_->visualRow(index.row());
        const QRect rowRect = visualRect(index);
        const auto [oldPane, newPane] = paneRects(rowRect);
        for (const bool newSide : {false, true}) {
            const QRect& pane = newSide ? newPane : oldPane;
            if (pane.isNull() || visual.isHeader) {
                continue;
            }
            const int x = point.x() - pane.left();
            const int y = point.y() - rowRect.top();
            // The marker column reacts on the first visual line of its row only.
            if (x < 0 || x >= static_cast<int>(DiffNumberColumns::markerWidth) || y >= metrics().lineHeight) {
                continue;
            }
            const DiffLine* line = model_->line(visual, newSide);
            if (heldLastPress_) {
                event->accept();
                return;
            }
            if (snapshot_->canPartiallyStage && line != nullptr && isChange(*line)) {
                focusedRow_ = index.row();
                setFocus(Qt::MouseFocusReason);
                viewport()->update();
                if (actions_.applyLine) {
                    actions_.applyLine(
                        *model_->file(), model_->hunk(visual),
                        model_->lineID(visual, newSide && model_->mode() == DiffPresentationMode::split));
                }
            }
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
    // A click on a line's text chooses it: the keyboard's line follows, so that Space and Return act on
    // the line shown chosen, as the selection bar does.
    if (index.isValid() && event->button() == Qt::LeftButton && !heldLastPress_ &&
        model_->file() != nullptr && !model_->visualRow(index.row()).isHeader &&
        selectionModel()->isRowSelected(index.row())) {
        focusedRow_ = index.row();
        viewport()->update();
    }
}

void DiffTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // The keyboard's ring is drawn on its line, which need not be the current cell Qt repaints.
    viewport()->update();
}

void DiffTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void DiffTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (!remeasure(viewport()->width())) {
        measureRowsNearViewport();
    }
}

void DiffTableView::scrollContentsBy(int dx, int dy) {
    // The code scrolls sideways under fixed gutters: rows are repainted with the new offset instead of
    // the viewport being shifted.
    QTableView::scrollContentsBy(0, dy);
    if (dx != 0) {
        viewport()->update();
    }
    if (dy != 0 && !synchronizing_) {
        synchronizing_ = true;
        measureRowsNearViewport();
        synchronizing_ = false;
    }
}

void DiffTableView::updateGeometries() {
    QTableView::updateGeometries();
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, horizontalOverflow_);
    bar->setPageStep(std::max(1, viewport()->width()));
    bar->setSingleStep(20);
    // QTableView sizes the vertical range for a viewport without any bar whenever its sections fit, and
    // the one stretched column always fits: it cannot see that the code overflows sideways and brings the
    // horizontal bar. Its range then hid the vertical bar that the reading position's range had shown,
    // each change of the bar moved the width by the bar's, and the next pass undid it, for ever. Against
    // the height left beside the horizontal bar, the range can only grow as the width shrinks (rows wrap
    // taller, code overflows wider), so the vertical bar changes at most once before the layout settles.
    updateScrollRange();
    placeGutters();
}

void DiffTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (snapshot_ && snapshot_->visibleDrawRevision && snapshot_->isPresented && !snapshot_->isLoading &&
        model_->rowCount() > 0 && isVisible()) {
        const QUuid revision = *snapshot_->visibleDrawRevision;
        if (gate_.claim(revision, true) && actions_.onVisibleDraw) {
            actions_.onVisibleDraw(revision);
        }
    }
}

} // namespace vandrel

#include "moc_DiffTableView.cpp"
