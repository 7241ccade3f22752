/*
 * Draws the rows of the library tree and answers size, tooltip and mouse-release requests for
 * them. Painting and hit testing take the same path: an index leads to a row view kept per node
 * id, which is configured from its node and the outline's context, then laid out for the cell's
 * size and pixel ratio. Clicks and tooltips therefore meet the shapes that were painted. Rows and
 * shaped labels are cached by node id and dropped together, while symbol pixmaps are shared
 * between rows. Row pointers and geometry references are borrowed from the row cache and end with
 * its entry.
 */
#include "VandrelUI/Library/Outline/LibraryRowDelegate.hpp"

#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Library/Outline/LibraryOutlineModel.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeView>
#include <cmath>

namespace vandrel {

namespace {

using Role = VandrelDesign::ColorRole;

// The cell of the outline column starts 12 points right of where the tree view puts it.
constexpr int cellShift = 12;

// Decides the height of a row here, while the row view makes the same test to choose its one-line
// layout. The two have to name the same kinds, or height and layout would disagree.
bool isHeaderKind(const RepositoryLibraryNodeKind& kind) {
    return std::holds_alternative<RepositoryLibraryNodeKind::Group>(kind.value) ||
           std::holds_alternative<RepositoryLibraryNodeKind::Section>(kind.value);
}

// The text folded for matching, with the title position each folded unit came from.
QString folded(const QString& text, std::vector<qsizetype>* origins) {
    // Works through the text one character at a time so that each folded unit can be traced back.
    // For "É" at position 0 the decomposition gives "E" and an accent; the accent is dropped and
    // "e" is added with origin 0.
    QString result;
    for (qsizetype index = 0; index < text.size(); ++index) {
        qsizetype length = 1;
        // A surrogate pair is decomposed as a whole. Both of its units get the position of the
        // first half, which libraryTitleMatch makes up for when it extends the end of a match.
        if (text[index].isHighSurrogate() && index + 1 < text.size()) {
            length = 2;
        }
        const QString decomposed = text.mid(index, length).normalized(QString::NormalizationForm_D);
        for (const QChar character : decomposed) {
            if (character.category() == QChar::Mark_NonSpacing) {
                continue;
            }
            const QString lower = QString(character).toCaseFolded();
            // Folding may turn one character into several units. Each gets its own entry, which
            // keeps origins exactly as long as the result.
            for (const QChar unit : lower) {
                result.append(unit);
                if (origins != nullptr) {
                    origins->push_back(index);
                }
            }
        }
        // The loop adds one itself, so this skips only the second half of a pair.
        index += length - 1;
    }
    return result;
}

// Layout frames are relative to the cell, whose left edge the callers have already moved by
// cellShift.
QRectF shifted(const QRectF& frame, const QRect& cell) {
    return frame.translated(cell.topLeft());
}

} // namespace

// Searches in folded text and maps the hit back to the title. "fe" in "Café" is found at folded
// position 2; with a precomposed "é" the result is start 2, length 2. If the accent is a separate
// mark, the end moves past it and the length is 3.
std::optional<std::pair<qsizetype, qsizetype>> libraryTitleMatch(const QString& title, const QString& query) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    std::vector<qsizetype> origins;
    const QString haystack = folded(title, &origins);
    const QString needle = folded(trimmed, nullptr);
    // A query made only of combining marks survives trimming but folds to nothing. An empty needle
    // would be found at 0, and the end below would then be looked up at position -1.
    const qsizetype found = needle.isEmpty() ? -1 : haystack.indexOf(needle);
    if (found < 0) {
        return std::nullopt;
    }
    const qsizetype start = origins[static_cast<std::size_t>(found)];
    // Taken from the last matched unit rather than from the needle's length, because folded and
    // original lengths can differ.
    qsizetype end = origins[static_cast<std::size_t>(found + needle.size() - 1)] + 1;
    // A match ending inside a character with marks takes the whole character.
    while (end < title.size() &&
           (title[end].category() == QChar::Mark_NonSpacing || title[end].isLowSurrogate())) {
        ++end;
    }
    return std::pair{start, end - start};
}

// The row view's baselines are fixed numbers that belong to these heights: the second line lies at
// 34 of 44, or at 28.5 of 36 when compact. Changing one side means changing the other.
int libraryRowHeight(bool isHeader, VandrelDensity density) {
    const bool compact = density == VandrelDensity::compact;
    return isHeader ? (compact ? 24 : 28) : (compact ? 36 : 44);
}

// The view becomes the parent and so owns the delegate. View and theme are also held through
// QPointer, which turns null when they are destroyed, hence the tests below. The context function
// is called without a test and must not be empty.
LibraryRowDelegate::LibraryRowDelegate(QTreeView* view, VandrelTheme* theme, NativeInteractiveRowView* hover,
                                       std::function<RowContext(const QModelIndex&)> context)
    : QStyledItemDelegate(view), view_(view), theme_(theme), hover_(hover), context_(std::move(context)) {}

// The pointer leads into rows_ and stays valid while other rows are added, since an unordered_map
// does not move its elements. It ends when pruneRows drops the node, so it is for use within one
// call and not for keeping.
LibraryRowView* LibraryRowDelegate::configuredRow(const QModelIndex& index) const {
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    if (item == nullptr) {
        return nullptr;
    }
    const RowContext context = context_(index);
    // Creates the row view on first use. Later calls find it with its last configuration, which is
    // what lets configure return early.
    LibraryRowView& row = rows_[item->node.id];
    row.configure(item->node, static_cast<std::int64_t>(item->children.size()), context.density,
                  context.query.toStdString(), context.showsSeparator, context.separatorTouchesSelection,
                  context.now);
    return &row;
}

// Both maps have the same keys and are pruned with the same test, so no labels stay behind for a
// node whose row is gone. The test can run twice for one id and should give the same answer both
// times.
void LibraryRowDelegate::pruneRows(const std::function<bool(const RepositoryLibraryNodeID&)>& keep) {
    std::erase_if(rows_, [&](const auto& entry) { return !keep(entry.first); });
    std::erase_if(labels_, [&](const auto& entry) { return !keep(entry.first); });
}

// Without a theme the appearance is worked out from the view's palette, or from a default palette
// once the view is gone too.
QColor LibraryRowDelegate::roleColor(Role role) const {
    if (theme_) {
        return theme_->color(role);
    }
    const QPalette palette = view_ ? view_->palette() : QPalette();
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(palette));
}

// Starts from the view's own rectangle for the index, so it also works outside a paint or an
// event. The result is rounded outwards to whole pixels.
QRect LibraryRowDelegate::branchInfoRect(const QModelIndex& index) const {
    if (!view_) {
        return {};
    }
    LibraryRowView* row = configuredRow(index);
    const QRect cell = view_->visualRect(index).adjusted(cellShift, 0, 0, 0);
    // An index the view does not currently show has no valid rectangle, and then there is nothing
    // to hit.
    if (row == nullptr || !cell.isValid()) {
        return {};
    }
    const auto& geometry = row->layout(cell.width(), cell.height(), view_->devicePixelRatioF());
    if (!geometry.branchInfo.visible) {
        return {};
    }
    return shifted(geometry.branchInfo.rect, cell).toAlignedRect();
}

// The width is passed through from the option; only the height is decided here. An index without
// an item gets the height of an ordinary row.
QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
    const VandrelDensity density = context_(index).density;
    return {option.rect.width(), libraryRowHeight(item != nullptr && isHeaderKind(item->node.kind), density)};
}

void LibraryRowDelegate::paintSymbol(QPainter* painter, LibraryRowSymbol symbol, const QRectF& frame,
                                     const QColor& color) const {
    // Antialiased strokes cost more than the rest of a row, and every row of a kind draws the same
    // symbol: each is drawn once into a pixmap, at the same offset from the pixel grid, and copied.
    const QTransform& transform = painter->transform();
    // A pixmap can only be moved without loss. Under scaling or rotation the strokes are drawn
    // directly, so that they stay sharp.
    if (transform.type() > QTransform::TxTranslate || painter->device() == nullptr) {
        drawSymbol(painter, symbol, frame, color);
        return;
    }
    const QPointF position = transform.map(frame.topLeft());
    // The floor keeps the fraction between 0 and 1 for negative positions as well: -0.25 gives
    // 0.75.
    const QPointF offset(position.x() - std::floor(position.x()), position.y() - std::floor(position.y()));
    const double pixelRatio = painter->device()->devicePixelRatioF();
    // Rounding to 64ths lets values that differ only by floating-point noise share a pixmap. An
    // offset of 0.5 becomes 32, a pixel ratio of 1.25 becomes 80.
    const auto quantized = [](double value) { return static_cast<int>(std::lround(value * 64)); };
    const SymbolKey key{static_cast<int>(symbol),  color.rgba(),          quantized(frame.width()),
                        quantized(frame.height()), quantized(offset.x()), quantized(offset.y()),
                        quantized(pixelRatio)};
    auto found = symbols_.find(key);
    if (found == symbols_.end()) {
        // Bounds the cache. When a new symbol is needed and 64 are held, all of them go and the
        // ones in use are drawn again on demand.
        if (symbols_.size() >= 64) {
            symbols_.clear();
        }
        // The offset shifts the symbol inside the pixmap, and the extra point leaves room for soft
        // edges. An 18 point frame at offset 0.5 and ratio 2 needs 19.5 points, or 39 pixels.
        const QSizeF extent(frame.width() + offset.x() + 1, frame.height() + offset.y() + 1);
        QPixmap pixmap(std::ceil(extent.width() * pixelRatio), std::ceil(extent.height() * pixelRatio));
        // Has to be set before the painter opens, so that the canvas counts in points like the
        // frame. The fill is needed because a new pixmap's contents are undefined.
        pixmap.setDevicePixelRatio(pixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter canvas(&pixmap);
        drawSymbol(&canvas, symbol, QRectF(offset, frame.size()), color);
        // The painter must let go of the pixmap before it is moved into the cache.
        canvas.end();
        found = symbols_.emplace(key, std::move(pixmap)).first;
    }
    // Taking the offset off again puts the pixmap on a whole position, and the symbol inside it
    // lands exactly on the frame.
    painter->drawPixmap(frame.topLeft() - offset, found->second);
}

// Static and dependent on its arguments alone, as the pixmap cache requires: anything else that
// changed the drawing would have to become part of SymbolKey.
void LibraryRowDelegate::drawSymbol(QPainter* painter, LibraryRowSymbol symbol, const QRectF& frame,
                                    const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.3);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Folder and repository are drawn within this inset, which leaves 13 by 11 of an 18 point
    // frame. Clock and trash take their own insets from the full frame.
    const QRectF r = frame.adjusted(2.5, 3.5, -2.5, -3.5);
    switch (symbol) {
    case LibraryRowSymbol::folder: {
        QPainterPath path;
        path.moveTo(r.left(), r.top() + 1.5);
        path.lineTo(r.left() + r.width() * 0.38, r.top() + 1.5);
        path.lineTo(r.left() + r.width() * 0.5, r.top() + 3.5);
        path.lineTo(r.right(), r.top() + 3.5);
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
        painter->drawPath(path);
        break;
    }
    case LibraryRowSymbol::repository:
    case LibraryRowSymbol::removedRepository: {
        const QRectF box = r.adjusted(0.5, 1, -0.5, 0);
        painter->drawRoundedRect(box, 1.5, 1.5);
        painter->drawLine(QPointF(box.left(), box.top() + box.height() * 0.35),
                          QPointF(box.right(), box.top() + box.height() * 0.35));
        painter->drawLine(QPointF(box.center().x(), box.top()),
                          QPointF(box.center().x(), box.top() + box.height() * 0.35));
        // The removed form is the same box with an arrow pointing left in its lower part.
        if (symbol == LibraryRowSymbol::removedRepository) {
            const QPointF tip(box.left() + 2, box.bottom() - 2.5);
            painter->drawLine(tip, tip + QPointF(5, 0));
            painter->drawLine(tip, tip + QPointF(2, -2));
            painter->drawLine(tip, tip + QPointF(2, 2));
        }
        break;
    }
    case LibraryRowSymbol::clock: {
        const QRectF face = frame.adjusted(3, 3, -3, -3);
        painter->drawEllipse(face);
        painter->drawLine(face.center(), face.center() + QPointF(0, -face.height() * 0.3));
        painter->drawLine(face.center(), face.center() + QPointF(face.width() * 0.22, 0));
        break;
    }
    case LibraryRowSymbol::trash: {
        const QRectF can = frame.adjusted(5, 5, -5, -3);
        painter->drawLine(QPointF(can.left() - 1.5, can.top()), QPointF(can.right() + 1.5, can.top()));
        painter->drawLine(QPointF(can.center().x() - 2, can.top() - 1.5),
                          QPointF(can.center().x() + 2, can.top() - 1.5));
        // The path stays open at the top, where the lid line drawn before already closes the
        // shape.
        QPainterPath body;
        body.moveTo(can.left(), can.top());
        body.lineTo(can.left() + 1, can.bottom());
        body.lineTo(can.right() - 1, can.bottom());
        body.lineTo(can.right(), can.top());
        painter->drawPath(body);
        break;
    }
    }
    painter->restore();
}

// Selection is read from the view's selection model and focus from the view, not from the option's
// state. Only a selected row in a focused view of the active window takes the highlighted text
// colour; other selected rows keep their role colours.
void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    LibraryRowView* row = configuredRow(index);
    if (row == nullptr || !view_) {
        return;
    }
    const QRect cell = option.rect.adjusted(cellShift, 0, 0, 0);
    const auto& geometry = row->layout(cell.width(), cell.height(), view_->devicePixelRatioF());
    const bool selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index);
    const bool emphasized = selected && view_->window()->isActiveWindow() && view_->hasFocus();
    const QColor onSelection = option.palette.color(QPalette::Active, QPalette::HighlightedText);
    const auto colorFor = [&](Role role) { return emphasized ? onSelection : roleColor(role); };

    painter->save();
    // Keeps text and symbols from running into neighbouring rows. The restore at the end lifts the
    // clip again, along with the pen, brush and font changes.
    painter->setClipRect(option.rect);
    if (geometry.icon.visible) {
        paintSymbol(painter, row->symbol, shifted(geometry.icon.rect, cell),
                    colorFor(row->configuredIconRole));
    }

    const auto drawText = [&](ShapedTextLabel& label, const LibraryRowGeometry::Frame& frame,
                              const QString& text, const QFont& font, const QColor& color,
                              Qt::TextElideMode elide, Qt::Alignment alignment) {
        // Hidden frames and empty texts are sorted out here, so the calls below can pass what the
        // row holds without asking which kind of row it is.
        if (!frame.visible || text.isEmpty() || frame.rect.width() <= 0) {
            return;
        }
        painter->setPen(color);
        label.draw(*painter, shifted(frame.rect, cell), text, font, elide, alignment);
    };

    // Title, with the first search match in bold and, off the selection, on the highlight colour.
    RowLabels& labels = labels_[row->nodeID];
    if (geometry.title.visible) {
        const QRectF rect = shifted(geometry.title.rect, cell);
        const QFont& font = row->rowFonts.title;
        // Eliding measures text, so the shown title is kept until text, font or width changes. The
        // width starts at -1, which no real frame has, so the first paint computes it.
        if (labels.title != row->configuredTitle || labels.titleFont != font ||
            labels.titleWidth != rect.width()) {
            labels.title = row->configuredTitle;
            labels.titleFont = font;
            labels.titleWidth = rect.width();
            labels.shownTitle =
                QFontMetricsF(font).elidedText(row->configuredTitle, Qt::ElideMiddle, rect.width());
        }
        QList<QTextLayout::FormatRange> formats;
        // Matched against the elided title, because the range has to fit the string that is drawn.
        // A match swallowed by the ellipsis is not marked.
        if (const auto match = libraryTitleMatch(labels.shownTitle, row->configuredQuery)) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(match->first);
            range.length = static_cast<int>(match->second);
            range.format.setFontWeight(QFont::Bold);
            if (!emphasized) {
                range.format.setBackground(roleColor(Role::searchHighlight));
            }
            formats.append(range);
        }
        // The title was elided in its plain font and a bold match can make it wider. The width
        // passed on is therefore twice the frame's, and at least 2.
        painter->setPen(colorFor(Role::textPrimary));
        labels.titleLine.draw(*painter, rect.topLeft(), labels.shownTitle, font,
                              std::max(rect.width(), 1.0) * 2, formats);
    }
    const QColor secondary = colorFor(Role::textSecondary);
    drawText(labels.subtitle, geometry.subtitle, row->subtitle, row->rowFonts.subtitle, secondary,
             Qt::ElideMiddle, Qt::AlignLeft);
    // The branch text is already split into two lines by the row's layout, and each half has a
    // frame of its own. Before such a split exists both are empty and nothing is drawn.
    const QString branchFirst = row->branchLayout ? row->branchLayout->first : QString();
    const QString branchSecond = row->branchLayout ? row->branchLayout->second : QString();
    drawText(labels.branch, geometry.branch, branchFirst, row->rowFonts.branch, colorFor(Role::textPrimary),
             Qt::ElideMiddle, Qt::AlignLeft);
    drawText(labels.branchContinuation, geometry.branchContinuation, branchSecond, row->rowFonts.branch,
             colorFor(Role::textPrimary), Qt::ElideMiddle, Qt::AlignLeft);
    drawText(labels.working, geometry.working, row->baseWorking, row->rowFonts.working,
             colorFor(row->configuredWorkingRole), Qt::ElideRight, Qt::AlignLeft);
    drawText(labels.divergence, geometry.divergence, row->baseDivergence, row->rowFonts.divergence, secondary,
             Qt::ElideRight, geometry.divergenceRightAligned ? Qt::AlignRight : Qt::AlignLeft);
    drawText(labels.recency, geometry.recency, row->recency, row->rowFonts.recency, secondary, Qt::ElideRight,
             Qt::AlignRight);
    drawText(labels.count, geometry.count, row->count, row->rowFonts.count, secondary, Qt::ElideRight,
             Qt::AlignRight);

    if (geometry.branchInfo.visible) {
        // The circle is 14 points wide inside the 20 point frame, while clicks and tooltips use
        // the whole frame.
        const QRectF info = shifted(geometry.branchInfo.rect, cell).adjusted(3, 3, -3, -3);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(secondary, 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(info);
        QFont mark = row->rowFonts.count;
        mark.setBold(true);
        painter->setFont(mark);
        painter->drawText(info, Qt::AlignCenter, QStringLiteral("i"));
    }
    if (geometry.separator.visible && row->separatorVisible(emphasized)) {
        QColor line = option.palette.color(QPalette::WindowText);
        line.setAlphaF(theme_ && theme_->isHighContrast() ? 0.28F : 0.14F);
        painter->fillRect(shifted(geometry.separator.rect, cell), line);
    }
    painter->restore();
    // Runs after the painter is restored, so the callback cannot meet this row's clip or pen. Rows
    // without a repository are not reported.
    if (repositoryRowPainted_) {
        if (const LibraryOutlineItem* item = LibraryOutlineModel::itemOf(index);
            item && item->node.repository) {
            repositoryRowPainted_(item->node.repository->id);
        }
    }
}

bool LibraryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect info = branchInfoRect(index);
        // A hidden button gives an empty rectangle, which contains no point. A hit also proves
        // that the view exists, so it can be used below without another test.
        if (mouse->button() == Qt::LeftButton && info.contains(mouse->position().toPoint())) {
            const LibraryRowView* row = configuredRow(index);
            if (row != nullptr && row->hasBranchDetails) {
                // The anchor is the rectangle of the whole row cell, not that of the button.
                emit branchDetailsRequested(row->nodeID, view_->visualRect(index));
            }
            // The release counts as handled, so the base class does not see it. Other events and
            // releases elsewhere go on to it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool LibraryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    LibraryRowView* row = configuredRow(index);
    if (row == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // Lays the row out for the option's rectangle just as paint does, so the tooltip areas match
    // what is on screen.
    const QRect cell = option.rect.adjusted(cellShift, 0, 0, 0);
    const auto& geometry = row->layout(cell.width(), cell.height(), view->devicePixelRatioF());
    const QPointF point = event->pos();
    const auto inside = [&](const LibraryRowGeometry::Frame& frame) {
        return frame.visible && shifted(frame.rect, cell).contains(point);
    };
    QString tip;
    if (inside(geometry.branchInfo)) {
        tip = QString::fromUtf8(LibraryRowText::branchDetailsTooltip.data(),
                                static_cast<qsizetype>(LibraryRowText::branchDetailsTooltip.size()));
    } else if (inside(geometry.branch) || inside(geometry.branchContinuation)) {
        tip = row->branchTooltip;
    } else if (inside(geometry.divergence)) {
        tip = row->divergenceHelp;
    } else if (inside(geometry.recency)) {
        tip = row->recencyTooltip;
    }
    // Covers points outside the tested frames as well as frames whose text is empty. A tooltip
    // left from another spot is taken down, and the event still counts as handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
    return true;
}

} // namespace vandrel

#include "moc_LibraryRowDelegate.cpp"
