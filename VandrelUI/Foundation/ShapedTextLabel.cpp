#include "VandrelUI/Foundation/ShapedTextLabel.hpp"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>

namespace vandrel {

namespace {

// The resolution the text is shaped for: hinted advances differ between devices of another resolution
// (a printer), so the shaped text is kept for one.
std::pair<int, int> resolutionOf(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device != nullptr ? std::pair{device->logicalDpiX(), device->logicalDpiY()} : std::pair{0, 0};
}

QFont fontFor(const QFont& font, const QPainter& painter) {
    return painter.device() != nullptr ? QFont(font, painter.device()) : font;
}

} // namespace

void ShapedTextLabel::draw(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                           Qt::TextElideMode elide, Qt::Alignment alignment) {
    // As drawText, the painter's direction (not the text's) decides the direction of the line and which
    // side a leading or trailing alignment means.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    alignment &= Qt::AlignHorizontal_Mask;
    if (direction == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
        if (alignment & Qt::AlignLeft) {
            alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
        } else if (alignment & Qt::AlignRight) {
            alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
        }
    }
    alignment |= Qt::AlignAbsolute;
    const auto [dotsX, dotsY] = resolutionOf(painter);
    if (!layout_ || text != text_ || font != font_ || frame.width() != width_ || elide != elide_ ||
        alignment != alignment_ || direction != direction_ || dotsX != dotsPerInchX_ ||
        dotsY != dotsPerInchY_) {
        text_ = text;
        font_ = font;
        width_ = frame.width();
        elide_ = elide;
        alignment_ = alignment;
        direction_ = direction;
        dotsPerInchX_ = dotsX;
        dotsPerInchY_ = dotsY;
        layout_ = std::make_unique<QTextLayout>(QFontMetricsF(font).elidedText(text, elide, width_),
                                                fontFor(font, painter));
        // As drawText lays out one line: trailing spaces count, the line is as wide as the frame and the
        // alignment places the text on it.
        QTextOption option(alignment);
        option.setTextDirection(direction);
        option.setWrapMode(QTextOption::ManualWrap);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout_->setTextOption(option);
        // Keeps the shaped glyphs after the layout, so that a draw does not shape again.
        layout_->setCacheEnabled(true);
        layout_->beginLayout();
        QTextLine line = layout_->createLine();
        line.setLineWidth(std::max(width_, 0.0));
        line.setPosition(QPointF(0, 0));
        layout_->endLayout();
        naturalWidth_ = line.naturalTextWidth();
        lineHeight_ = line.height();
        ++shapingCount_;
    }
    if (layout_->text().isEmpty()) {
        return;
    }
    // drawText clips to the frame only when the text does not fit it.
    const double offset = (alignment_ & Qt::AlignRight)     ? frame.width() - naturalWidth_
                          : (alignment_ & Qt::AlignHCenter) ? (frame.width() - naturalWidth_) / 2
                                                            : 0;
    const bool clips = !frame.contains(QRectF(frame.x() + offset, frame.y(), naturalWidth_, lineHeight_));
    if (clips) {
        painter.save();
        painter.setClipRect(frame, Qt::IntersectClip);
    }
    layout_->draw(&painter, frame.topLeft());
    if (clips) {
        painter.restore();
    }
}

void ShapedTextLine::draw(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
                          double lineWidth, const QList<QTextLayout::FormatRange>& formats) {
    if (!layout_ || text != text_ || font != font_ || lineWidth != lineWidth_ || formats != formats_) {
        text_ = text;
        font_ = font;
        lineWidth_ = lineWidth;
        formats_ = formats;
        layout_ = std::make_unique<QTextLayout>(text, font);
        layout_->setFormats(formats);
        layout_->setCacheEnabled(true);
        layout_->beginLayout();
        QTextLine line = layout_->createLine();
        line.setLineWidth(lineWidth);
        layout_->endLayout();
        ++shapingCount_;
    }
    layout_->draw(&painter, topLeft);
}

} // namespace vandrel
