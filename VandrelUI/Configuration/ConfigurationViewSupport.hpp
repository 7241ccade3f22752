/*
 * Colour helpers shared by the configuration views, which turn a design role into a colour suited
 * to the widget's own palette.
 */
#pragma once

#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>
#include <QString>
#include <QWidget>
#include <string_view>

namespace vandrel::configuration_view {

// The role's colour for the widget's current palette, light or dark.
inline QColor roleColor(const QWidget& widget, VandrelDesign::ColorRole role) {
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget.palette()));
}

using vandrel::qtText;

// Sets both roles because labels draw with WindowText and input fields with Text; the rest of the
// palette is kept.
inline void setForeground(QWidget& widget, VandrelDesign::ColorRole role) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, roleColor(widget, role));
    palette.setColor(QPalette::Text, roleColor(widget, role));
    widget.setPalette(palette);
}

} // namespace vandrel::configuration_view
