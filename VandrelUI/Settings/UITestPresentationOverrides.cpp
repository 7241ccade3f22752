/*
 * Turns the environment of an automated run into a density, a colour scheme, a palette or a window
 * size. The override functions read their text through one shared lookup that yields nothing
 * unless the run mode is on, so callers need no check of their own. They take the environment as a
 * map, so a caller can pass one it built itself instead of the process's. The invisible widget at
 * the end waits for the event loop, reads the environment through its stored reader and resizes
 * its window at most once.
 */
#include "VandrelUI/Settings/UITestPresentationOverrides.hpp"

#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Windows/WindowRepresentationView.hpp"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cctype>

namespace vandrel {
namespace UITestPresentation {
namespace {

// A variable that is set but empty comes back as an empty string, not as none, so the callers
// still have to turn down text they cannot read. A mode of "true" or "01" gives none, whatever the
// named variable holds.
std::optional<std::string> uiRunValue(const EnvironmentVariables& environment, std::string_view name) {
    const auto mode = environment.find(std::string(modeVariable));
    if (mode == environment.end() || mode->second != "1") {
        return std::nullopt;
    }
    const auto value = environment.find(std::string(name));
    if (value == environment.end()) {
        return std::nullopt;
    }
    return value->second;
}

} // namespace

EnvironmentVariables processEnvironment() {
    EnvironmentVariables variables;
    // Named, so that it lives through the loop over its entries.
    const ProcessEnvironment environment = ProcessEnvironment::capture();
    for (const std::string& entry : environment.entries()) {
        // Only the first equals sign separates: "A=b=c" gives the name "A" and the value "b=c".
        // Without one, the substr up to npos takes the whole entry as the name, and the value is
        // empty.
        const std::size_t equals = entry.find('=');
        // emplace leaves a name that is already there alone, so the first of two entries with the
        // same name wins.
        variables.emplace(entry.substr(0, equals),
                          equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    return variables;
}

std::optional<VandrelDensity> densityOverride(const EnvironmentVariables& environment) {
    const auto value = uiRunValue(environment, densityVariable);
    if (!value) {
        return std::nullopt;
    }
    return enumerationFromRawValue<VandrelDensity>(*value);
}

VandrelDensity resolvedDensity(std::string_view storedDensity, const EnvironmentVariables& environment) {
    // Forced text that is not a known density counts as no override: with "Compact" forced, the
    // stored preference still decides.
    if (const auto forced = densityOverride(environment)) {
        return *forced;
    }
    return storedDensity == "compact" ? VandrelDensity::compact : VandrelDensity::comfortable;
}

std::optional<VandrelColorScheme> appearanceOverride(const EnvironmentVariables& environment) {
    auto value = uiRunValue(environment, appearanceVariable);
    if (!value) {
        return std::nullopt;
    }
    // The text is lowered in place, in this function's own copy. The lambda takes an unsigned char
    // because std::tolower is undefined for negative values, which a plain char can hold for bytes
    // outside ASCII.
    std::transform(value->begin(), value->end(), value->begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    if (*value == "dark") {
        return VandrelColorScheme::dark;
    }
    if (*value == "light") {
        return VandrelColorScheme::light;
    }
    return std::nullopt;
}

std::optional<QSize> activityWindowContentSize(const EnvironmentVariables& environment) {
    const auto value = uiRunValue(environment, activityWindowSizeVariable);
    if (!value) {
        return std::nullopt;
    }
    // Not-a-number reads as the smallest extent and is then raised to the minimum; infinity is clamped.
    const auto size = WindowRepresentationView::parseTestWindowSize(*value);
    if (!size) {
        return std::nullopt;
    }
    // Width and height are raised separately: "500x900" becomes 640 by 900, not the whole minimum
    // size.
    return size->expandedTo(minimumActivityContentSize);
}

QPalette palette(VandrelColorScheme scheme) {
    using VandrelDesign::ColorRole;
    const VandrelAppearance appearance =
        scheme == VandrelColorScheme::dark ? VandrelAppearance::dark() : VandrelAppearance::light();
    const auto color = [&](ColorRole role) { return VandrelDesign::color(role, appearance); };
    QPalette result;
    const QColor canvas = color(ColorRole::canvas);
    const QColor surface = color(ColorRole::surface);
    const QColor raised = color(ColorRole::surfaceRaised);
    const QColor text = color(ColorRole::textPrimary);
    const QColor secondary = color(ColorRole::textSecondary);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        result.setColor(group, QPalette::Window, canvas);
        result.setColor(group, QPalette::WindowText, text);
        result.setColor(group, QPalette::Base, surface);
        result.setColor(group, QPalette::AlternateBase, raised);
        result.setColor(group, QPalette::Text, text);
        result.setColor(group, QPalette::Button, raised);
        result.setColor(group, QPalette::ButtonText, text);
        result.setColor(group, QPalette::PlaceholderText, secondary);
        result.setColor(group, QPalette::ToolTipBase, raised);
        result.setColor(group, QPalette::ToolTipText, text);
        result.setColor(group, QPalette::Highlight, color(ColorRole::accent));
        result.setColor(group, QPalette::HighlightedText, color(ColorRole::onAction));
        result.setColor(group, QPalette::Link, color(ColorRole::accent));
        // Light, Midlight and Dark are computed, not read from the design: lighter(130) is 30
        // percent brighter, and darker(130) divides the brightness by 1.3.
        result.setColor(group, QPalette::Light, raised.lighter(130));
        result.setColor(group, QPalette::Midlight, raised.lighter(115));
        result.setColor(group, QPalette::Mid, color(ColorRole::controlBorder));
        result.setColor(group, QPalette::Dark, color(ColorRole::divider).darker(130));
        result.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    // Disabled controls keep the backgrounds of the other groups, and their text takes the
    // secondary colour. Roles not set here, such as Highlight, keep what the default-constructed
    // palette holds for this group.
    result.setColor(QPalette::Disabled, QPalette::Window, canvas);
    result.setColor(QPalette::Disabled, QPalette::Base, surface);
    result.setColor(QPalette::Disabled, QPalette::Button, raised);
    result.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    result.setColor(QPalette::Disabled, QPalette::Text, secondary);
    result.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return result;
}

// Calling this with no scheme does not undo an earlier forced one: neither the palette nor the
// theme is touched.
void applyColorScheme(QWidget* window, std::optional<VandrelColorScheme> scheme) {
    if (scheme) {
        window->setPalette(palette(*scheme));
        // The colours the views take from the window's tokens follow the forced scheme as well.
        if (VandrelTheme* theme = VandrelTheme::of(window)) {
            theme->forceDarkAppearance(*scheme == VandrelColorScheme::dark);
        }
    }
}

} // namespace UITestPresentation

ActivityWindowRepresentationView::ActivityWindowRepresentationView(QWidget* parent,
                                                                   EnvironmentReader environment)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("vandrel.activity.representation"));
    // The widget matters only for its place in the widget tree, through which apply finds the
    // window, so it takes neither mouse events nor space.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    // apply calls the reader unchecked, and calling an empty std::function throws.
    if (!environment_) {
        environment_ = UITestPresentation::processEnvironment;
    }
    refresh();
}

void ActivityWindowRepresentationView::refresh() {
    // The zero timer runs apply once control is back in the event loop, so code that is still
    // assembling the window finishes first. With this widget as the timer's context, the call is
    // dropped if the widget is destroyed before then.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self) {
            self->apply();
        }
    });
}

void ActivityWindowRepresentationView::apply() {
    QWidget* host = window();
    // window() returns the widget itself while it has no parent, and there is nothing to resize
    // then. The flag stays false in that case, so a later refresh tries again.
    if (host == this || didApplyUITestSize_) {
        return;
    }
    // The flag is set only when a size was found; without one, the next refresh reads the
    // environment again.
    if (const auto size = UITestPresentation::activityWindowContentSize(environment_())) {
        host->resize(*size);
        didApplyUITestSize_ = true;
    }
}

} // namespace vandrel

#include "moc_UITestPresentationOverrides.cpp"
