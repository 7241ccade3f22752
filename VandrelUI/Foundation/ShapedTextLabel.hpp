#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPaintDevice;
class QPainter;

namespace vandrel {

// One line of plain text in a fixed frame, as `QPainter::drawText` draws it with `Qt::AlignTop` and
// `Qt::TextSingleLine`, after eliding it to the frame's width. The elided text is shaped once and kept:
// drawing it again with the same text, font, width and device only draws the glyphs, where drawText
// would elide and shape it anew on every paint. Row delegates keep one per label of each row they paint.
class ShapedTextLabel {
public:
    ShapedTextLabel() = default;
    ShapedTextLabel(ShapedTextLabel&&) noexcept = default;
    ShapedTextLabel& operator=(ShapedTextLabel&&) noexcept = default;
    ShapedTextLabel(const ShapedTextLabel&) = delete;
    ShapedTextLabel& operator=(const ShapedTextLabel&) = delete;

    // Draws with the painter's pen; the painter's font is left alone. `alignment` takes its horizontal
    // part (left or right).
    void draw(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
              Qt::TextElideMode elide, Qt::Alignment alignment);

    // The text as last drawn, elided; empty before the first draw.
    QString shownText() const { return layout_ ? layout_->text() : QString(); }
    // How many times the text was elided and shaped.
    int shapingCount() const { return shapingCount_; }

private:
    QString text_;
    QFont font_;
    double width_ = -1;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    Qt::Alignment alignment_;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
    int dotsPerInchX_ = 0;
    int dotsPerInchY_ = 0;
    std::unique_ptr<QTextLayout> layout_;
    double naturalWidth_ = 0;
    double lineHeight_ = 0;
    int shapingCount_ = 0;
};

// A text laid out once on a line of the given width with character formats, drawn at a point: the
// title of a row with its search match. Laid out again only when the text, font, width or formats
// change.
class ShapedTextLine {
public:
    ShapedTextLine() = default;
    ShapedTextLine(ShapedTextLine&&) noexcept = default;
    ShapedTextLine& operator=(ShapedTextLine&&) noexcept = default;
    ShapedTextLine(const ShapedTextLine&) = delete;
    ShapedTextLine& operator=(const ShapedTextLine&) = delete;

    void draw(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
              double lineWidth, const QList<QTextLayout::FormatRange>& formats);

    int shapingCount() const { return shapingCount_; }

private:
    QString text_;
    QFont font_;
    double lineWidth_ = -1;
    QList<QTextLayout::FormatRange> formats_;
    std::unique_ptr<QTextLayout> layout_;
    int shapingCount_ = 0;
};

} // namespace vandrel
