#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPalette>

class QPushButton;
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

// Which variant of an asset colour applies: Qt has no colour-scheme setting of its own, so "dark" is
// read from the palette's window colour, and increased contrast is the application's own switch.
struct VandrelAppearance {
    bool isDark = false;
    bool isHighContrast = false;

    static VandrelAppearance light() { return {}; }
    static VandrelAppearance dark() { return {.isDark = true}; }
    // Dark when the window colour is darker than middle grey.
    static VandrelAppearance fromPalette(const QPalette& palette, bool isHighContrast = false);

    friend bool operator==(const VandrelAppearance&, const VandrelAppearance&) = default;
};

namespace VandrelDesign {

enum class ColorRole {
    accent,
    accentMuted,
    actionFill,
    onAction,
    canvas,
    surface,
    surfaceRaised,
    divider,
    controlBorder,
    textPrimary,
    textSecondary,
    iconPrimary,
    iconSecondary,
    warning,
    warningFill,
    error,
    success,
    searchHighlight,
    added,
    deleted,
    modified,
    conflict,
    // The diff table's panes, gutter and changed lines.
    diffSurface,
    diffTextPrimary,
    diffLineNumber,
    diffAddedRow,
    diffDeletedRow,
    diffAddedSpan,
    diffDeletedSpan,
    diffAddedMarker,
    diffDeletedMarker,
};

constexpr auto rawValueTable(ColorRole) {
    using enum ColorRole;
    return std::array{
        std::pair{accent, std::string_view("accent")},
        std::pair{accentMuted, std::string_view("accentMuted")},
        std::pair{actionFill, std::string_view("actionFill")},
        std::pair{onAction, std::string_view("onAction")},
        std::pair{canvas, std::string_view("canvas")},
        std::pair{surface, std::string_view("surface")},
        std::pair{surfaceRaised, std::string_view("surfaceRaised")},
        std::pair{divider, std::string_view("divider")},
        std::pair{controlBorder, std::string_view("controlBorder")},
        std::pair{textPrimary, std::string_view("textPrimary")},
        std::pair{textSecondary, std::string_view("textSecondary")},
        std::pair{iconPrimary, std::string_view("iconPrimary")},
        std::pair{iconSecondary, std::string_view("iconSecondary")},
        std::pair{warning, std::string_view("warning")},
        std::pair{warningFill, std::string_view("warningFill")},
        std::pair{error, std::string_view("error")},
        std::pair{success, std::string_view("success")},
        std::pair{searchHighlight, std::string_view("searchHighlight")},
        std::pair{added, std::string_view("added")},
        std::pair{deleted, std::string_view("deleted")},
        std::pair{modified, std::string_view("modified")},
        std::pair{conflict, std::string_view("conflict")},
        std::pair{diffSurface, std::string_view("diffSurface")},
        std::pair{diffTextPrimary, std::string_view("diffTextPrimary")},
        std::pair{diffLineNumber, std::string_view("diffLineNumber")},
        std::pair{diffAddedRow, std::string_view("diffAddedRow")},
        std::pair{diffDeletedRow, std::string_view("diffDeletedRow")},
        std::pair{diffAddedSpan, std::string_view("diffAddedSpan")},
        std::pair{diffDeletedSpan, std::string_view("diffDeletedSpan")},
        std::pair{diffAddedMarker, std::string_view("diffAddedMarker")},
        std::pair{diffDeletedMarker, std::string_view("diffDeletedMarker")},
    };
}

// The asset colour a role stands for. The icon roles share the text colours.
std::string assetName(ColorRole role);

// The role's colour under the appearance, or the text colour of the palette when its asset is missing.
QColor color(ColorRole role, const VandrelAppearance& appearance);

// Turns an asset-colour name into a colour for one appearance; the fallback when the asset is missing
// or damaged, so drawing never stops on a bad asset.
QColor resolvedColor(std::string_view assetName, const VandrelAppearance& appearance, const QColor& fallback);

namespace Spacing {
inline constexpr int xSmall = 4;
inline constexpr int small = 8;
inline constexpr int medium = 16;
inline constexpr int large = 24;
inline constexpr int xLarge = 32;
} // namespace Spacing

struct Animation {
    QEasingCurve curve;
    int durationMilliseconds = 0;
};

// Brief feedback of a row or a quiet button.
const Animation& quickAnimation();
// Animated changes of a list's content.
const Animation& standardAnimation();

} // namespace VandrelDesign

enum class VandrelDensity { comfortable, compact };

constexpr auto rawValueTable(VandrelDensity) {
    return std::array{
        std::pair{VandrelDensity::comfortable, std::string_view("comfortable")},
        std::pair{VandrelDensity::compact, std::string_view("compact")},
    };
}

int rowHeight(VandrelDensity density);

// The density of the stored preference "presentation.density": "compact" is compact, anything else
// comfortable. In the UI-run mode a valid VANDREL_UI_TEST_DENSITY takes precedence.
VandrelDensity densityFromPreference(std::string_view preference,
                                     const std::map<std::string, std::string>& environment);

// The tokens a window's views read: its density and its appearance. One per window; views that cache
// colours re-read them on `changed`. The appearance is re-derived whenever the application's palette
// or theme changes.
class VandrelTheme final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view densityPreferenceKey = "presentation.density";
    // A Boolean: the application's stand-in for the system's reduce-motion setting, which the platform
    // does not report.
    static constexpr std::string_view reduceMotionPreferenceKey = "presentation.reduceMotion";
    static constexpr std::string_view testDensityVariable = "VANDREL_UI_TEST_DENSITY";

    explicit VandrelTheme(QObject* parent = nullptr);
    ~VandrelTheme() override;

    VandrelDensity density() const { return density_; }
    void setDensity(VandrelDensity density);
    int rowHeight() const { return vandrel::rowHeight(density_); }

    const VandrelAppearance& appearance() const { return appearance_; }
    bool isHighContrast() const { return highContrast_; }
    void setHighContrast(bool isHighContrast);
    bool reducesMotion() const { return reducesMotion_; }
    void setReducesMotion(bool reducesMotion);
    // A window whose colour scheme is forced keeps it whatever the application's palette becomes; none
    // follows the application again.
    void forceDarkAppearance(std::optional<bool> isDark);
    // Takes the density and the reduce-motion setting from the stored preferences now and again after
    // each change of either while the theme lives.
    void followPreferences(std::shared_ptr<UserDefaults> defaults,
                           std::map<std::string, std::string> environment);

    QColor color(VandrelDesign::ColorRole role) const;

    // The theme of the widget's window, found through its ancestors, or none.
    static VandrelTheme* of(const QObject* object);
    // Makes the theme findable by `of` from the widget and its descendants.
    void attach(QObject* root);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reresolveAppearance();
    void applyPreferences();
    void stopFollowingPreferences();

    std::shared_ptr<UserDefaults> preferences_;
    std::map<std::string, std::string> environment_;
    std::optional<std::size_t> preferencesObserver_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    VandrelAppearance appearance_;
    bool highContrast_ = false;
    bool reducesMotion_ = false;
    std::optional<bool> forcedDark_;
};

// The palette with disabled text a reader takes for disabled. A dark platform palette keeps disabled
// text almost as bright as enabled text, so in dark appearance (and not in high contrast) the disabled
// window, button and view text is mixed from its background towards the enabled text by
// `disabledTextWeight`, and the etched copy some styles draw under disabled text takes the background
// colour. Any other palette comes back as it is.
inline constexpr double disabledTextWeight = 0.35;
QPalette withDimmedDisabledText(QPalette palette, const VandrelAppearance& appearance);

// Fills the button with the action colour (the error colour when it is destructive) and labels it in
// the colour on it, while it is enabled: a disabled one looks like every other disabled button, not
// like a primary action that still invites a click. It follows the theme's changes; without a theme
// (a view made before it joins its window) the colours come from the button's palette, and a later
// call with the theme takes over.
void primaryActionButtonFill(QPushButton* button, VandrelTheme* theme, bool destructive = false);

// Makes the button the prominent default button of its sheet or panel, with the fill above.
void primaryActionButtonStyle(QPushButton* button, VandrelTheme* theme);

} // namespace vandrel
