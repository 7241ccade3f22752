/*
 * Draws one row of a reference list: a symbol, a name with an optional badge after it, and an
 * optional detail line below. paint lets the style draw the background, asks layout for the
 * rectangles and elided texts, and then draws each part into its place. sizeHint works out the
 * height by itself from the same fonts, gap and padding rules, so a change to the line arrangement
 * has to be made both there and in layout. density_ and whether the row is current affect the
 * fonts, and so what is measured as well as what is drawn.
 */
#include "VandrelUI/Foundation/ReferenceRowDelegate.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vandrel {

void paintReferenceSymbol(QPainter& painter, const QRectF& cell, ReferenceSymbol symbol,
                          const QColor& color) {
    // The symbol is a centred square of at most 12 units, smaller if the cell is. All shapes below
    // are fractions of this extent, so they shrink together; the small fixed offsets keep the
    // pen's width inside the box.
    const qreal extent = std::min<qreal>(12.0, std::min(cell.width(), cell.height()));
    const QRectF box(cell.center().x() - extent / 2, cell.center().y() - extent / 2, extent, extent);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal dot = extent * 0.15;
    // A value that matches none of these cases draws nothing, and the painter is still restored
    // below.
    switch (symbol) {
    case ReferenceSymbol::branch: {
        // A trunk with a branch leaving it: two commits on the trunk, one at the branch's end.
        const qreal trunk = box.left() + extent * 0.28;
        const qreal side = box.right() - extent * 0.2;
        const QPointF top(trunk, box.top() + dot + 0.6);
        const QPointF bottom(trunk, box.bottom() - dot - 0.6);
        const QPointF tip(side, box.top() + dot + 0.6);
        // The circles are not filled, so the trunk runs from the edge of one to the edge of the
        // other; drawn from centre to centre it would show inside them. With an extent of 12, each
        // dot has a radius of 1.8.
        painter.drawLine(QPointF(trunk, top.y() + dot), QPointF(trunk, bottom.y() - dot));
        QPainterPath fork;
        fork.moveTo(tip.x(), tip.y() + dot);
        fork.cubicTo(QPointF(tip.x(), box.center().y() + extent * 0.1), QPointF(trunk, box.center().y()),
                     QPointF(trunk, box.bottom() - extent * 0.32));
        painter.drawPath(fork);
        for (const QPointF& point : {top, bottom, tip}) {
            painter.drawEllipse(point, dot, dot);
        }
        break;
    }
    case ReferenceSymbol::remoteBranch: {
        // A globe: the branch as another repository keeps it.
        const qreal radius = extent / 2 - 0.7;
        // The radius stops 0.7 short of the box because half of the 1.3 wide pen falls outside the
        // outline.
        painter.drawEllipse(box.center(), radius, radius);
        painter.drawEllipse(box.center(), radius * 0.42, radius);
        painter.drawLine(QPointF(box.center().x() - radius, box.center().y()),
                         QPointF(box.center().x() + radius, box.center().y()));
        break;
    }
    case ReferenceSymbol::tag: {
        // A label with its hole, pointing left.
        const qreal top = box.top() + extent * 0.18;
        const qreal bottom = box.bottom() - extent * 0.18;
        const qreal notch = box.left() + extent * 0.32;
        QPainterPath label;
        label.moveTo(box.left() + 0.6, box.center().y());
        label.lineTo(notch, top);
        label.lineTo(box.right() - 0.6, top);
        label.lineTo(box.right() - 0.6, bottom);
        label.lineTo(notch, bottom);
        label.closeSubpath();
        painter.drawPath(label);
        painter.drawEllipse(QPointF(notch + 0.4, box.center().y()), dot * 0.8, dot * 0.8);
        break;
    }
    case ReferenceSymbol::commit: {
        // A commit on its line.
        const qreal radius = extent * 0.24;
        painter.drawEllipse(box.center(), radius, radius);
        painter.drawLine(QPointF(box.left() + 0.6, box.center().y()),
                         QPointF(box.center().x() - radius, box.center().y()));
        painter.drawLine(QPointF(box.center().x() + radius, box.center().y()),
                         QPointF(box.right() - 0.6, box.center().y()));
        break;
    }
    }
    painter.restore();
}

namespace {

// Two more than the largest symbol extent, which leaves one pixel free on either side of a 12
// pixel symbol.
constexpr int referenceRowSymbolWidth = 14;

int referenceRowSpacing(VandrelDensity density) {
    return density == VandrelDensity::compact ? 5 : 6;
}

int referenceRowPadding(VandrelDensity density) {
    return density == VandrelDensity::compact ? 4 : 6;
}

} // namespace

ReferenceRowDelegate::ReferenceRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The current row's name is bold and therefore usually wider. Measuring and drawing must pass the
// same `current`, or the elided text would not fit the rectangle made for it.
QFont ReferenceRowDelegate::nameFont(const QStyleOptionViewItem& option, bool current) const {
    QFont font = option.font;
    font.setPointSizeF(density_ == VandrelDensity::compact ? 9 : 9.75);
    font.setWeight(current ? QFont::Bold : QFont::Normal);
    return font;
}

QFont ReferenceRowDelegate::badgeFont(const QStyleOptionViewItem& option) const {
    QFont font = option.font;
    font.setPointSizeF(density_ == VandrelDensity::compact ? 7 : 7.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont ReferenceRowDelegate::detailFont() const {
    // The detail uses the system's fixed-width font and, unlike the name and the badge, does not
    // follow the view's font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(density_ == VandrelDensity::compact ? 7.5 : 8.25);
    return font;
}

// Places the parts of a row inside option.rect without drawing anything. A badge or detail that is
// not shown keeps its default null rectangle, which is how paint knows to skip it.
ReferenceRowDelegate::Layout ReferenceRowDelegate::layout(const QStyleOptionViewItem& option,
                                                          const QModelIndex& index) const {
    const bool current = index.data(currentRole).toBool();
    const QString name = index.data(nameRole).toString();
    const QString detail = index.data(detailRole).toString();
    const QString badge = index.data(badgeRole).toString();
    const QFontMetrics nameMetrics(nameFont(option, current));
    const QFontMetrics badgeMetrics(badgeFont(option));
    const QFontMetrics detailMetrics(detailFont());
    const int spacing = referenceRowSpacing(density_);
    const QRect area = option.rect.adjusted(8, 0, -8, 0);

    Layout layout;
    layout.symbol = QRect(area.left(), area.top(), referenceRowSymbolWidth, area.height());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and in the width.
    // For a row 200 wide starting at 0, not compact, the area covers 8 to 191 and the symbol 8 to
    // 21, so the texts start at 28 and have 164 pixels.
    const int left = layout.symbol.right() + 1 + spacing;
    const int width = std::max(0, area.right() + 1 - left);
    const int lines = nameMetrics.height() + (detail.isEmpty() ? 0 : 2 + detailMetrics.height());
    // The lines are centred vertically as one block; when they are taller than the row they start
    // at its top instead of above it.
    const int top = area.top() + std::max(0, (area.height() - lines) / 2);

    // The badge keeps its whole width and the name gives way to it, down to the name's first character
    // and the ellipsis; in a narrower row the badge goes.
    const QString shortestName = name.size() > 1 ? name.left(1) + QChar(0x2026) : name;
    // A short name can be narrower than its first character with an ellipsis, so the smaller of
    // the two widths is what has to fit.
    const int nameMinimum =
        std::min(nameMetrics.horizontalAdvance(name), nameMetrics.horizontalAdvance(shortestName));
    int badgeWidth = badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(badge);
    // With 164 pixels, a badge of 40 and a spacing of 6, 118 remain for the name: the badge stays
    // if the shortest form needs no more than that. Setting the width to zero also gives the name
    // the badge's space back.
    if (badgeWidth > 0 && width - badgeWidth - spacing < nameMinimum) {
        badgeWidth = 0;
    }
    const int nameSpace = std::max(0, width - (badgeWidth > 0 ? badgeWidth + spacing : 0));
    layout.shownName = nameMetrics.elidedText(name, Qt::ElideMiddle, nameSpace);
    // Eliding can leave nothing when the space is too small, so an ellipsis still shows that there
    // is a name.
    if (layout.shownName.isEmpty() && !name.isEmpty()) {
        layout.shownName = QString(QChar(0x2026));
    }
    // The rectangle shrinks to the text really shown, which puts the badge directly after the name
    // and not at the row's right edge.
    const int nameWidth = std::min(nameSpace, nameMetrics.horizontalAdvance(layout.shownName));
    layout.name = QRect(left, top, nameWidth, nameMetrics.height());
    if (badgeWidth > 0) {
        layout.badge =
            QRect(left + nameWidth + spacing, top, std::min(badgeWidth, width), nameMetrics.height());
    }
    if (!detail.isEmpty()) {
        // The badge stands only on the first line, so the detail has the full width.
        layout.shownDetail = detailMetrics.elidedText(detail, Qt::ElideRight, width);
        layout.detail = QRect(left, top + nameMetrics.height() + 2, width, detailMetrics.height());
    }
    return layout;
}

void ReferenceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // A copy, because the option is const and initStyleOption fills in the index's own data. Text
    // and icon are cleared since this row draws its own; the state stays, so the panel can show
    // selection.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    // The option may carry no widget, and then the application's style is used.
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const bool current = index.data(currentRole).toBool();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(option.palette);
    const QColor accent = VandrelDesign::color(VandrelDesign::ColorRole::accent, appearance);
    const QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
    QColor primary = option.palette.color(QPalette::Text);
    QColor symbolColor = current ? accent : secondary;
    QColor detailColor = secondary;
    QColor badgeColor = accent;
    // On the highlight every part takes the highlighted text colour, replacing accent and
    // secondary, which are chosen for the normal background. The detail stays quieter through its
    // alpha alone.
    if (selected) {
        primary = option.palette.color(QPalette::HighlightedText);
        symbolColor = primary;
        badgeColor = primary;
        detailColor = primary;
        detailColor.setAlphaF(0.82F);
    }

    const Layout parts = layout(option, index);
    painter->save();
    paintReferenceSymbol(*painter, parts.symbol, static_cast<ReferenceSymbol>(index.data(symbolRole).toInt()),
                         symbolColor);
    painter->setFont(nameFont(option, current));
    painter->setPen(primary);
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts.shownName);
    // The badge text is read from the index again because layout shows it whole or drops it, and
    // so has no shortened form to hand over.
    if (!parts.badge.isNull()) {
        painter->setFont(badgeFont(option));
        painter->setPen(badgeColor);
        painter->drawText(parts.badge, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(badgeRole).toString());
    }
    if (!parts.detail.isNull()) {
        painter->setFont(detailFont());
        painter->setPen(detailColor);
        painter->drawText(parts.detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          parts.shownDetail);
    }
    painter->restore();
}

// Not compact, a name 16 high with a detail 14 high gives 16 + 2 + 14 + 2 * 6 = 44; the name alone
// gives 28 and is raised to the minimum of 32. Rows with and without a detail can thus differ in
// height.
QSize ReferenceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics nameMetrics(nameFont(option, index.data(currentRole).toBool()));
    const QFontMetrics detailMetrics(detailFont());
    const bool twoLines = !index.data(detailRole).toString().isEmpty();
    const int lines = nameMetrics.height() + (twoLines ? 2 + detailMetrics.height() : 0);
    const int minimum = density_ == VandrelDensity::compact ? 24 : 32;
    // No width of its own: the row takes the list's, and its texts are elided to it.
    return {0, std::max(minimum, lines + 2 * referenceRowPadding(density_))};
}

} // namespace vandrel

#include "moc_ReferenceRowDelegate.cpp"
