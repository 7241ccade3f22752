#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>
#include <QString>
#include <string_view>

class QWidget;

namespace vandrel {

// The colour of a role for a library widget: from its window's theme, else from the appearance its
// palette implies.
QColor libraryColor(const QWidget* widget, VandrelDesign::ColorRole role);

// The density of the widget's window; comfortable without a theme.
VandrelDensity libraryDensity(const QWidget* widget);

inline QString libraryText(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace vandrel
