/*
 * Paints the same text twice into equal white images, once through Qt's own text drawing and once
 * through a ShapedTextLabel or ShapedTextLine, and expects the images to match pixel for pixel.
 * Both sides get the same font, position and width, so a difference comes from the kept shaping.
 * Equal pictures can't show whether a shaping was reused, so the tests also read shapingCount().
 * Expected pictures are painted during the run, because the system font differs between machines.
 */
#include "VandrelUI/Foundation/ShapedTextLabel.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Labels drawn from their kept shaping against QPainter::drawText on the offscreen platform.
namespace vandrel {
namespace shaped_text_label_tests {

QFont labelFont(double pixels, bool monospaced = false, QFont::Weight weight = QFont::Normal) {
    QFont font =
        QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // Converts pixels to points at 96 dots per inch: 12 becomes 9 pt and 11 becomes 8.25 pt, which
    // needs the fractional setter.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QImage blankImage() {
    QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without the fill two equal drawings could still
    // compare unequal.
    image.fill(Qt::white);
    return image;
}

TEST(ShapedTextLabelTests, DrawsExactlyTheElidedTextThatDrawTextDraws) {
    struct Case {
        std::string text;
        double width;
        Qt::TextElideMode elide;
        Qt::Alignment alignment;
        // Added to the font's line height: a frame lower than the line makes drawText clip.
        double extraHeight;
        bool monospaced;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    // Without Qt::TextShowMnemonic, drawText paints "&" and the tags literally, and the label must
    // do the same. In the two right-to-left rows drawText mirrors the alignment, as
    // Qt::AlignAbsolute is not set: AlignRight ends at the left edge and AlignLeft at the right.
    const std::vector<Case> cases{
        {"main", 120, Qt::ElideMiddle, Qt::AlignLeft, 0, false},
        {"Just now", 40.5, Qt::ElideRight, Qt::AlignRight, 0, false},
        {"Just now", 120, Qt::ElideRight, Qt::AlignRight, 0, false},
        {"feature/very-long-branch-name-for-the-outline-row-split", 120, Qt::ElideMiddle, Qt::AlignLeft, 0,
         true},
        {"/tmp/library/repository-0001", 300.25, Qt::ElideMiddle, Qt::AlignLeft, 0, false},
        {"  two spaces each side  ", 300, Qt::ElideRight, Qt::AlignRight, 0, false},
        {"&Save <b>bold</b> \u202eevil", 300, Qt::ElideRight, Qt::AlignLeft, 0, false},
        {"\u0645\u0631\u062d\u0628\u0627 mixed", 120, Qt::ElideRight, Qt::AlignRight, 0, false},
        {"a\u0301e\u0301 combining \U0001F600", 120, Qt::ElideRight, Qt::AlignLeft, 0, false},
        {"wider than a sliver", 4, Qt::ElideRight, Qt::AlignLeft, 0, false},
        {"clipped below", 200, Qt::ElideRight, Qt::AlignRight, -4, false},
        {"Just now", 120, Qt::ElideRight, Qt::AlignRight, 0, false, Qt::RightToLeft},
        {"\u0645\u0631\u062d\u0628\u0627 mixed", 120, Qt::ElideMiddle, Qt::AlignLeft, 0, false,
         Qt::RightToLeft},
    };
    for (const Case& entry : cases) {
        // A whole and a fractional left edge, so the label must also match where glyphs fall
        // between pixels.
        for (const double x : {3.0, 3.37}) {
            SCOPED_TRACE(entry.text + " at " + std::to_string(x));
            const QString text = QString::fromStdString(entry.text);
            const QFont font = labelFont(entry.monospaced ? 11 : 12, entry.monospaced);
            const QRectF frame(x, 2.25, entry.width,
                               std::ceil(QFontMetricsF(font).height()) + entry.extraHeight);
            QImage expected = blankImage();
            {
                // The painter lives in its own block so that painting has ended before the image
                // is compared.
                QPainter painter(&expected);
                painter.setLayoutDirection(entry.direction);
                painter.setFont(font);
                painter.setPen(Qt::black);
                // drawText does not elide by itself, so the text is shortened here first, while
                // the label is given the whole text and the elide mode.
                painter.drawText(frame, static_cast<int>(entry.alignment | Qt::AlignTop) | Qt::TextSingleLine,
                                 QFontMetricsF(font).elidedText(text, entry.elide, frame.width()));
            }
            QImage shown = blankImage();
            // A new label for each case and position, so the count of 1 below covers just the two
            // draws of this round.
            ShapedTextLabel label;
            {
                QPainter painter(&shown);
                painter.setLayoutDirection(entry.direction);
                painter.setPen(Qt::black);
                label.draw(painter, frame, text, font, entry.elide, entry.alignment);
            }
            EXPECT_TRUE(shown == expected);
            // Drawn again from the kept shaping, the picture is the same.
            QImage again = blankImage();
            {
                QPainter painter(&again);
                painter.setLayoutDirection(entry.direction);
                painter.setPen(Qt::black);
                label.draw(painter, frame, text, font, entry.elide, entry.alignment);
            }
            EXPECT_TRUE(again == expected);
            EXPECT_EQ(label.shapingCount(), 1);
        }
    }
}

TEST(ShapedTextLabelTests, ShapesAgainOnlyWhenTheTextFontOrWidthChanges) {
    const QFont font = labelFont(12);
    QImage image = blankImage();
    QPainter painter(&image);
    ShapedTextLabel label;
    const QRectF frame(0, 0, 200, 20);
    // Elide mode and alignment stay fixed, leaving text, font and frame as the inputs that vary.
    const auto draw = [&](const QString& text, const QFont& shownFont, const QRectF& where) {
        label.draw(painter, where, text, shownFont, Qt::ElideRight, Qt::AlignLeft);
    };
    draw("main", font, frame);
    draw("main", font, frame);
    // Moved but equally wide, the frame must not cause a new shaping. It starts at row 40, below
    // the image's last row, so this draw matters for the count and not for the picture.
    draw("main", font, frame.translated(30, 40));
    EXPECT_EQ(label.shapingCount(), 1);
    EXPECT_EQ(label.shownText(), "main");

    struct Change {
        QString text;
        QFont font;
        QRectF frame;
        // Empty where the text is expected to be elided; the loop then works out the expected text
        // itself.
        QString shown;
    };
    // Order matters, as each row is compared with the label's state after the row before. The
    // second row changes the weight alone and the last one the width alone.
    const std::vector<Change> changes{
        {"release", font, frame, "release"},
        {"release", labelFont(12, false, QFont::Bold), frame, "release"},
        {"a long branch name that no longer fits", font, QRectF(0, 0, 60, 20), QString()},
        {"a long branch name that no longer fits", font, QRectF(0, 0, 400, 20),
         "a long branch name that no longer fits"},
    };
    // The three draws above shaped once, so the four changes must bring the count to 2, 3, 4 and
    // 5.
    int shapings = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.text.toStdString());
        draw(change.text, change.font, change.frame);
        EXPECT_EQ(label.shapingCount(), ++shapings);
        // The 60 is the frame width of the one row whose shown is empty; another such row would
        // need the same width.
        const QString expected = change.shown.isEmpty()
                                     ? QFontMetricsF(change.font).elidedText(change.text, Qt::ElideRight, 60)
                                     : change.shown;
        EXPECT_EQ(label.shownText().toStdString(), expected.toStdString());
    }
}

TEST(ShapedTextLabelTests, TitleLineFollowsItsFormatsAndDrawsAsAFreshLayout) {
    const QFont font = labelFont(13, false, QFont::Medium);
    const QString title = QStringLiteral("vandrel-client");
    QTextLayout::FormatRange match;
    match.start = 0;
    // Covers "vandrel", the first seven characters of the title. Bold changes glyph widths, so a
    // format can move the text after it as well as recolour its own range.
    match.length = 7;
    match.format.setFontWeight(QFont::Bold);
    match.format.setBackground(QColor(255, 230, 120));
    const auto freshLayout = [&](const QList<QTextLayout::FormatRange>& formats) {
        QImage image = blankImage();
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QTextLayout layout(title, font);
        layout.setFormats(formats);
        layout.beginLayout();
        // Lines can be created only between beginLayout() and endLayout(). One line is made,
        // matching the single line that is compared.
        QTextLine line = layout.createLine();
        line.setLineWidth(400);
        layout.endLayout();
        layout.draw(&painter, QPointF(2.5, 3));
        return image;
    };
    ShapedTextLine line;
    const auto kept = [&](const QList<QTextLayout::FormatRange>& formats) {
        QImage image = blankImage();
        QPainter painter(&image);
        painter.setPen(Qt::black);
        // Position and width repeat those of freshLayout; change them together or the images
        // differ for reasons unrelated to shaping.
        line.draw(painter, QPointF(2.5, 3), title, font, 400, formats);
        return image;
    };
    EXPECT_TRUE(kept({}) == freshLayout({}));
    EXPECT_TRUE(kept({}) == freshLayout({}));
    EXPECT_EQ(line.shapingCount(), 1);
    // A search match appears, and goes again, with the query.
    EXPECT_TRUE(kept({match}) == freshLayout({match}));
    // Shows that the match visibly alters the picture; otherwise the comparisons would also pass
    // if formats were ignored on both sides.
    EXPECT_FALSE(kept({match}) == freshLayout({}));
    EXPECT_TRUE(kept({}) == freshLayout({}));
    // Five draws give three shapings: no formats, the match, then no formats again. Going back
    // shapes anew, so only the latest shaping is expected to be kept.
    EXPECT_EQ(line.shapingCount(), 3);
}

} // namespace shaped_text_label_tests
} // namespace vandrel
