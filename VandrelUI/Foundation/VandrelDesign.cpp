/*
 * Turns colour roles into asset colours and keeps the per-window theme that views read them from.
 * A role becomes an asset name, then a colour for the current appearance, with the palette's text
 * colour as fallback. The theme derives its appearance from the application's palette or a forced
 * value, takes density and motion from stored preferences, and emits changed after the new value
 * is in place, so listeners can read it back at once. The helpers at the end dim disabled text and
 * colour primary buttons.
 */
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include "VandrelUI/Foundation/VandrelAssetColor.hpp"
#include "VandrelUI/Foundation/VandrelResourceBundle.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <cctype>

namespace vandrel {

namespace {
constexpr const char* themeProperty = "vandrel.theme";
constexpr int middleGrey = 128;
} // namespace

VandrelAppearance VandrelAppearance::fromPalette(const QPalette& palette, bool isHighContrast) {
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as
    // light.
    return {.isDark = palette.color(QPalette::Window).lightness() < middleGrey,
            .isHighContrast = isHighContrast};
}

namespace VandrelDesign {

// The name is the role's raw value with a capital first letter behind the prefix: accentMuted
// gives VandrelAccentMuted. The icon roles leave early because they have to land on the text
// assets instead.
std::string assetName(ColorRole role) {
    switch (role) {
    case ColorRole::iconPrimary:
        return "VandrelTextPrimary";
    case ColorRole::iconSecondary:
        return "VandrelTextSecondary";
    default:
        break;
    }
    std::string name(rawValue(role));
    name.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(name.front())));
    return "Vandrel" + name;
}

QColor resolvedColor(std::string_view assetName, const VandrelAppearance& appearance,
                     const QColor& fallback) {
    return VandrelAssetColor::color(assetName, appearance, VandrelResourceBundle::root()).value_or(fallback);
}

QColor color(ColorRole role, const VandrelAppearance& appearance) {
    // QApplication::palette() needs an application object, so without one the fallback is plain
    // black.
    const QColor fallback = QApplication::instance() != nullptr
                                ? QApplication::palette().color(QPalette::WindowText)
                                : QColor(Qt::black);
    return resolvedColor(assetName(role), appearance, fallback);
}

const Animation& quickAnimation() {
    static const Animation animation{.curve = QEasingCurve(QEasingCurve::OutCubic),
                                     .durationMilliseconds = 140};
    return animation;
}

const Animation& standardAnimation() {
    static const Animation animation{.curve = QEasingCurve(QEasingCurve::InOutCubic),
                                     .durationMilliseconds = 200};
    return animation;
}

} // namespace VandrelDesign

int rowHeight(VandrelDensity density) {
    return density == VandrelDensity::compact ? 24 : 32;
}

VandrelDensity densityFromPreference(std::string_view preference,
                                     const std::map<std::string, std::string>& environment) {
    const auto mode = environment.find("VANDREL_UI_TEST_MODE");
    // The override counts only when the mode is exactly "1". With it, "compact" wins over a stored
    // "comfortable", while a name that is no known density falls through to the stored preference.
    if (mode != environment.end() && mode->second == "1") {
        if (const auto named = environment.find(std::string(VandrelTheme::testDensityVariable));
            named != environment.end()) {
            if (const auto density = enumerationFromRawValue<VandrelDensity>(named->second)) {
                return *density;
            }
        }
    }
    return preference == "compact" ? VandrelDensity::compact : VandrelDensity::comfortable;
}

VandrelTheme::VandrelTheme(QObject* parent) : QObject(parent) {
    // A filter on the application object sees the events of other objects too, which is why
    // eventFilter compares the watched object first. Creating a theme may itself change the
    // application's palette, through reresolveAppearance.
    if (auto* application = QApplication::instance()) {
        application->installEventFilter(this);
    }
    reresolveAppearance();
}

void VandrelTheme::setDensity(VandrelDensity density) {
    if (density_ != density) {
        density_ = density;
        emit changed();
    }
}

void VandrelTheme::setHighContrast(bool isHighContrast) {
    if (highContrast_ != isHighContrast) {
        highContrast_ = isHighContrast;
        reresolveAppearance();
        emit changed();
    }
}

void VandrelTheme::forceDarkAppearance(std::optional<bool> isDark) {
    if (forcedDark_ == isDark) {
        return;
    }
    forcedDark_ = isDark;
    // Listeners hear only of a real difference: forcing dark over an already dark palette stores
    // the choice but emits nothing. Passing none resolves from the application's palette again.
    const VandrelAppearance previous = appearance_;
    reresolveAppearance();
    if (previous != appearance_) {
        emit changed();
    }
}

void VandrelTheme::setReducesMotion(bool reducesMotion) {
    if (reducesMotion_ != reducesMotion) {
        reducesMotion_ = reducesMotion;
        emit changed();
    }
}

VandrelTheme::~VandrelTheme() {
    stopFollowingPreferences();
}

void VandrelTheme::followPreferences(std::shared_ptr<UserDefaults> defaults,
                                     std::map<std::string, std::string> environment) {
    // The old observer is removed while preferences_ still points at the store it was registered
    // with. The environment is set before applyPreferences runs, because the density override is
    // read from it.
    stopFollowingPreferences();
    preferences_ = std::move(defaults);
    environment_ = std::move(environment);
    applyPreferences();
    if (!preferences_) {
        return;
    }
    preferencesObserver_ =
        preferences_->addObserver([theme = QPointer<VandrelTheme>(this)](std::string_view key) {
            if (key != densityPreferenceKey && key != reduceMotionPreferenceKey) {
                return;
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            // A change may be written from any thread; the theme is only touched on its own.
            QMetaObject::invokeMethod(application, [theme] {
                // The theme may have been destroyed between the change and this call, so the
                // pointer is tested here, on the application's thread, and not in the observer.
                if (theme) {
                    theme->applyPreferences();
                }
            });
        });
}

// The observer number is cleared after removal, so a repeated call, such as the destructor's, does
// nothing.
void VandrelTheme::stopFollowingPreferences() {
    if (preferences_ && preferencesObserver_) {
        preferences_->removeObserver(*preferencesObserver_);
    }
    preferencesObserver_.reset();
}

// Without a store the values are comfortable and full motion. Each setter emits changed for
// itself, so one pass can signal twice when both values differ.
void VandrelTheme::applyPreferences() {
    const std::string density =
        preferences_ ? preferences_->string(densityPreferenceKey).value_or("comfortable") : "comfortable";
    setDensity(densityFromPreference(density, environment_));
    setReducesMotion(preferences_ && preferences_->boolean(reduceMotionPreferenceKey));
}

QColor VandrelTheme::color(VandrelDesign::ColorRole role) const {
    return VandrelDesign::color(role, appearance_);
}

// The search starts at the object itself and the nearest attached theme wins, so a panel with its
// own theme hides its window's. A null object gives null.
VandrelTheme* VandrelTheme::of(const QObject* object) {
    for (const QObject* current = object; current != nullptr; current = current->parent()) {
        if (const QVariant attached = current->property(themeProperty); attached.isValid()) {
            return attached.value<VandrelTheme*>();
        }
    }
    return nullptr;
}

// The property holds a plain pointer and takes no ownership: the theme has to live as long as
// anything under root looks it up.
void VandrelTheme::attach(QObject* root) {
    root->setProperty(themeProperty, QVariant::fromValue(this));
}

bool VandrelTheme::eventFilter(QObject* watched, QEvent* event) {
    // The application hears of palette and theme changes once, before its widgets do.
    if (watched == QApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        // Copied first because reresolveAppearance overwrites appearance_ in place. A palette
        // change that leaves the window colour on the same side of middle grey emits nothing.
        const VandrelAppearance previous = appearance_;
        reresolveAppearance();
        if (previous != appearance_) {
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

void VandrelTheme::reresolveAppearance() {
    // A forced appearance returns before the application's palette is read or written, so it stays
    // confined to this theme.
    if (forcedDark_) {
        appearance_ = VandrelAppearance{.isDark = *forcedDark_, .isHighContrast = highContrast_};
        return;
    }
    const QPalette palette = QApplication::instance() != nullptr ? QApplication::palette() : QPalette();
    appearance_ = VandrelAppearance::fromPalette(palette, highContrast_);
    // The application's palette carries the dimmed disabled text, so that every window, sheet and
    // toolbar draws it alike. Setting it comes back here once, and then changes nothing.
    if (QApplication::instance() != nullptr) {
        const QPalette dimmed = withDimmedDisabledText(palette, appearance_);
        if (dimmed != palette) {
            QApplication::setPalette(dimmed);
        }
    }
}

QPalette withDimmedDisabledText(QPalette palette, const VandrelAppearance& appearance) {
    if (!appearance.isDark || appearance.isHighContrast) {
        return palette;
    }
    const auto mixed = [](const QColor& background, const QColor& text) {
        // Each channel moves from background to text by the weight: background 0.1 and text 0.9
        // give 0.1 + 0.8 * 0.35 = 0.38.
        const auto channel = [](double from, double to) { return from + (to - from) * disabledTextWeight; };
        return QColor::fromRgbF(static_cast<float>(channel(background.redF(), text.redF())),
                                static_cast<float>(channel(background.greenF(), text.greenF())),
                                static_cast<float>(channel(background.blueF(), text.blueF())));
    };
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> textOnBackground[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base},
    };
    // Colours are read from the Active group and written to the Disabled one, so a second pass
    // over the result yields the same palette. The round trip through setPalette ends because of
    // that.
    for (const auto& [text, background] : textOnBackground) {
        palette.setColor(
            QPalette::Disabled, text,
            mixed(palette.color(QPalette::Active, background), palette.color(QPalette::Active, text)));
    }
    palette.setColor(QPalette::Disabled, QPalette::Light, palette.color(QPalette::Active, QPalette::Window));
    return palette;
}

void primaryActionButtonFill(QPushButton* button, VandrelTheme* theme, bool destructive) {
    button->setAutoFillBackground(true);
    const VandrelDesign::ColorRole fill =
        destructive ? VandrelDesign::ColorRole::error : VandrelDesign::ColorRole::actionFill;
    const QPointer<VandrelTheme> followed(theme);
    const auto apply = [button, followed, fill] {
        const auto color = [&](VandrelDesign::ColorRole role) {
            return followed ? followed->color(role)
                            : VandrelDesign::color(role, VandrelAppearance::fromPalette(button->palette()));
        };
        QPalette palette = button->palette();
        // Roles set on a button's own palette stop following the application's, so the disabled
        // colours are copied afresh from the standard palette on each run.
        const QPalette standard = QApplication::palette(button);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Button, color(fill));
            palette.setColor(group, QPalette::ButtonText, color(VandrelDesign::ColorRole::onAction));
        }
        palette.setColor(QPalette::Disabled, QPalette::Button, standard.color(QPalette::Disabled, QPalette::Button));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                         standard.color(QPalette::Disabled, QPalette::ButtonText));
        button->setPalette(palette);
    };
    apply();
    if (theme == nullptr) {
        return;
    }
    // One follower of the theme per button, however often the fill is asked for.
    const QString followerName = QStringLiteral("vandrel.primaryFill");
    QObject* follower = button->findChild<QObject*>(followerName, Qt::FindDirectChildrenOnly);
    if (follower != nullptr && follower->property("theme").value<VandrelTheme*>() == theme) {
        return;
    }
    // Deleting the old follower also cuts its connection to the previous theme, which would
    // otherwise go on recolouring the button.
    delete follower;
    follower = new QObject(button);
    follower->setObjectName(followerName);
    follower->setProperty("theme", QVariant::fromValue(theme));
    // The follower is a child of the button and the connection's context, so the connection ends
    // with the button whose plain pointer apply holds.
    QObject::connect(theme, &VandrelTheme::changed, follower, apply);
}

void primaryActionButtonStyle(QPushButton* button, VandrelTheme* theme) {
    button->setDefault(true);
    primaryActionButtonFill(button, theme);
}

} // namespace vandrel

#include "moc_VandrelDesign.cpp"
