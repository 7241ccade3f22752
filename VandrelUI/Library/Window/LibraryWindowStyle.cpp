/*
 * Looks up colour and density afresh on each call and caches nothing, so a widget that stores an
 * answer must ask again when its theme changes.
 */
#include "VandrelUI/Library/Window/LibraryWindowStyle.hpp"

#include <QWidget>

namespace vandrel {

QColor libraryColor(const QWidget* widget, VandrelDesign::ColorRole role) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->color(role);
    }
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

VandrelDensity libraryDensity(const QWidget* widget) {
    const VandrelTheme* theme = VandrelTheme::of(widget);
    return theme != nullptr ? theme->density() : VandrelDensity::comfortable;
}

} // namespace vandrel
