/*
 * Derives fonts from a widget's own font, and lets a label's text be selected.
 */
#include "VandrelUI/Foundation/ScaledFonts.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QWidget>
#include <cmath>

namespace vandrel {

QFont scaledWidgetFont(const QWidget* widget, qreal factor, QFont::Weight weight) {
    QFont font = widget->font();
    // A QFont has its size in points or in pixels, and the getter of the other unit gives -1.
    // Pixel sizes are whole numbers, hence the rounding: 13 pixels at factor 1.1 are 14.3 and
    // become 14.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

QFont monospacedWidgetFont(const QWidget* widget, qreal factor, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (const qreal points = widget->font().pointSizeF(); points > 0) {
        font.setPointSizeF(points * factor);
    }
    font.setWeight(weight);
    return font;
}

void makeLabelSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace vandrel
