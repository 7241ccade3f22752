#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QPalette>
#include <QSize>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The look and window sizes an automated UI run may force through the environment. Outside such a run
// (VANDREL_UI_TEST_MODE not exactly "1") nothing here changes anything.
using EnvironmentVariables = std::map<std::string, std::string>;

enum class VandrelColorScheme { light, dark };

namespace UITestPresentation {

inline constexpr std::string_view modeVariable = "VANDREL_UI_TEST_MODE";
inline constexpr std::string_view densityVariable = "VANDREL_UI_TEST_DENSITY";
inline constexpr std::string_view appearanceVariable = "VANDREL_UI_TEST_APPEARANCE";
inline constexpr std::string_view activityWindowSizeVariable = "VANDREL_UI_TEST_ACTIVITY_WINDOW_SIZE";
// The Activity & Recovery window's content is never made smaller than this.
inline constexpr QSize minimumActivityContentSize{640, 480};

// This program's environment, read afresh on every call.
EnvironmentVariables processEnvironment();

// "comfortable" or "compact" exactly (letter case matters), else none.
std::optional<VandrelDensity> densityOverride(const EnvironmentVariables& environment);
// The override when there is one, else the stored "presentation.density" text: "compact" exactly is
// compact, every other text comfortable.
VandrelDensity resolvedDensity(std::string_view storedDensity, const EnvironmentVariables& environment);
// "dark" or "light" in any letter case, else none (the system decides).
std::optional<VandrelColorScheme> appearanceOverride(const EnvironmentVariables& environment);
// The content size to give the Activity & Recovery window: the value is split at every lower-case "x",
// empty pieces dropped, each other piece read whole as a number (a piece that does not read is
// dropped); exactly two numbers must remain, width then height, each raised to at least 640 × 480.
std::optional<QSize> activityWindowContentSize(const EnvironmentVariables& environment);

// A palette for the scheme, from the design's canvas, surface and text colours.
QPalette palette(VandrelColorScheme scheme);
// Gives the window, and its theme when it has one, the palette of the forced scheme; none leaves the
// window to the system.
void applyColorScheme(QWidget* window, std::optional<VandrelColorScheme> scheme);

} // namespace UITestPresentation

// An invisible child of the Activity & Recovery window's content that gives the window the content size
// a UI run asks for, once: at the first update after it is in a window. A later resize by hand is never
// undone.
class ActivityWindowRepresentationView final : public QWidget {
    Q_OBJECT
public:
    using EnvironmentReader = std::function<EnvironmentVariables()>;

    explicit ActivityWindowRepresentationView(QWidget* parent, EnvironmentReader environment = {});

    // Schedules the size check after the current event-loop turn.
    void refresh();
    bool didApplyUITestSize() const { return didApplyUITestSize_; }

private:
    void apply();

    EnvironmentReader environment_;
    bool didApplyUITestSize_ = false;
};

} // namespace vandrel
