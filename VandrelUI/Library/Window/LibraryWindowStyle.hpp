#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>

class QWidget;

namespace vandrel {

// The colour of a role for a library widget: from its window's theme, else from the appearance its
// palette implies.
QColor libraryColor(const QWidget* widget, VandrelDesign::ColorRole role);

// The density of the widget's window; comfortable without a theme.
VandrelDensity libraryDensity(const QWidget* widget);

} // namespace vandrel
