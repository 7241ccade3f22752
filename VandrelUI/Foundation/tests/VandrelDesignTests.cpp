/*
 * Checks how colours, density and palettes are derived, from single asset files up to a live
 * theme. The colour tests write small colour sets into a temporary bundle root and look them up by
 * name and appearance; the others use the compiled-in sets or pass preferences and environments in
 * directly. Two kinds of state outlive a single call: decoded colour sets, which are kept after
 * their first successful read, and the application palette, which the theme test changes and puts
 * back. Tests that rewrite a file therefore depend on the order of writes and lookups.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelAssetColor.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/VandrelResourceBundle.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace vandrel_design_tests {

using VandrelDesign::ColorRole;

// The four combinations of the two flags; plain aqua is light with normal contrast.
const VandrelAppearance aqua{};
const VandrelAppearance darkAqua{.isDark = true};
const VandrelAppearance highContrastAqua{.isHighContrast = true};
const VandrelAppearance highContrastDarkAqua{.isDark = true, .isHighContrast = true};

// Builds one element of a colour set's "colors" array. The first argument is either empty, for an
// entry that holds everywhere, or a JSON member ending in its own comma. Green and blue stay 0 and
// alpha 1, so the red value alone tells which entry was chosen.
std::string entry(const std::string& appearances, const std::string& red) {
    return R"({)" + appearances + R"("color":{"components":{"red":")" + red +
           R"(","green":"0x00","blue":"0x00","alpha":"1.000"}}})";
}

// A bundle root in a temporary folder whose colour sets are written by the test.
class ColorSetFolder {
public:
    void write(const std::string& name, const std::string& contents) const {
        const QString folder = root() + "/Colors.xcassets/" + QString::fromStdString(name) + ".colorset";
        QDir().mkpath(folder);
        // Truncating lets a test replace a set it has already looked up. The stream is a
        // temporary, closed at the end of this statement, so the contents are written out before
        // the next lookup.
        std::ofstream(folder.toStdString() + "/Contents.json", std::ios::trunc) << contents;
    }
    QString root() const { return QString::fromStdString(folder_.path().string()); }

private:
    testing::TemporaryFolder folder_;
};

// Gives -1 for no colour, a value outside the 0 to 1 range of the reds expected here, so a missing
// colour can stand in the same tables as real ones.
double red(const std::optional<QColor>& color) {
    return color ? color->redF() : -1;
}

TEST(VandrelDesignTests, AssetNamesFollowTheRawValueExceptForTheIconRoles) {
    // The rule is the prefix plus the raw value with its first letter in upper case. The icon
    // roles have no assets of their own and borrow those of the text roles.
    EXPECT_EQ(VandrelDesign::assetName(ColorRole::iconSecondary), "VandrelTextSecondary");
    EXPECT_EQ(VandrelDesign::assetName(ColorRole::iconPrimary), "VandrelTextPrimary");
    EXPECT_EQ(VandrelDesign::assetName(ColorRole::onAction), "VandrelOnAction");
    EXPECT_EQ(VandrelDesign::assetName(ColorRole::surfaceRaised), "VandrelSurfaceRaised");
    EXPECT_EQ(enumerationFromRawValue<ColorRole>("accent"), ColorRole::accent);
    // Raw values are matched with their exact case, unlike asset names, which start in upper case.
    EXPECT_EQ(enumerationFromRawValue<ColorRole>("Accent"), std::nullopt);
    EXPECT_EQ(VandrelDesign::assetName(ColorRole::diffAddedRow), "VandrelDiffAddedRow");
    // Adding or removing a role changes this count, which has to be updated with it.
    EXPECT_EQ(allCases<ColorRole>().size(), 31U);
}

TEST(VandrelDesignTests, EveryRoleResolvesFromTheCompiledInColourSets) {
    // Serves as the fallback, so getting it back means that the lookup failed. This works only
    // while no colour set contains this exact colour.
    const QColor missing(1, 2, 3);
    for (const ColorRole role : allCases<ColorRole>()) {
        for (const auto& appearance : {aqua, darkAqua, highContrastAqua, highContrastDarkAqua}) {
            EXPECT_NE(VandrelDesign::resolvedColor(VandrelDesign::assetName(role), appearance, missing),
                      missing)
                << rawValue(role);
        }
    }
    EXPECT_NE(VandrelDesign::color(ColorRole::textPrimary, aqua),
              VandrelDesign::color(ColorRole::textPrimary, darkAqua));
    EXPECT_EQ(VandrelDesign::color(ColorRole::iconSecondary, darkAqua),
              VandrelDesign::color(ColorRole::textSecondary, darkAqua));
    EXPECT_EQ(VandrelDesign::resolvedColor("VandrelNoSuchColour", aqua, missing), missing);
    // The ":/" prefix is Qt's resource system, so the default colours come from the program itself
    // and not from a folder on disk.
    EXPECT_EQ(VandrelResourceBundle::root(), ":/VandrelCore_VandrelUI");
}

TEST(VandrelDesignTests, EntryWithTheMostHoldingConditionsWinsAndTheEarliestOnATie) {
    ColorSetFolder folder;
    const std::string dark = R"("appearances":[{"appearance":"luminosity","value":"dark"}],)";
    const std::string high = R"("appearances":[{"appearance":"contrast","value":"high"}],)";
    const std::string both =
        R"("appearances":[{"appearance":"luminosity","value":"dark"},{"appearance":"contrast","value":"high"}],)";
    const std::string light = R"("appearances":[{"appearance":"luminosity","value":"light"}],)";
    // Every condition of an entry must hold for it to count. In dark high contrast the entries
    // hold with 0, 1 and 2 conditions and the last wins with 3/255; in light high contrast the
    // dark condition rules out two of them, which leaves 1/255.
    folder.write("Three", R"({"colors":[)" + entry("", "0x01") + "," + entry(dark, "0x02") + "," +
                              entry(both, "0x03") + "]}");
    folder.write("ContrastOnly", R"({"colors":[)" + entry("", "0x01") + "," + entry(high, "0x04") + "]}");
    // A "light" condition does not hold even in the light appearance: this set gives no colour for
    // aqua, and LightThenUniversal passes over its first entry to reach 8/255.
    folder.write("LightOnly", R"({"colors":[)" + entry(light, "0x05") + "]}");
    // Both entries hold with one condition each in dark high contrast, so the order in the file
    // decides and 6/255 comes out.
    folder.write("Tie", R"({"colors":[)" + entry(dark, "0x06") + "," + entry(high, "0x07") + "]}");
    folder.write("LightThenUniversal",
                 R"({"colors":[)" + entry(light, "0x05") + "," + entry("", "0x08") + "]}");

    struct Case {
        const char* name;
        VandrelAppearance appearance;
        double expectedRed; // -1: no colour
    };
    const Case cases[] = {
        {"Three", aqua, 1 / 255.0},
        {"Three", darkAqua, 2 / 255.0},
        {"Three", highContrastDarkAqua, 3 / 255.0},
        {"Three", highContrastAqua, 1 / 255.0},
        {"ContrastOnly", highContrastDarkAqua, 4 / 255.0},
        {"ContrastOnly", darkAqua, 1 / 255.0},
        {"LightOnly", aqua, -1},
        {"Tie", highContrastDarkAqua, 6 / 255.0},
        {"LightThenUniversal", aqua, 8 / 255.0},
        {"Missing", aqua, -1},
    };
    for (const auto& testCase : cases) {
        // The tolerance only has to absorb floating-point rounding: QColor's 16-bit channels hold
        // n/255 exactly, as 257n/65535.
        EXPECT_NEAR(red(VandrelAssetColor::color(testCase.name, testCase.appearance, folder.root())),
                    testCase.expectedRed, 1e-6)
            << testCase.name << " dark=" << testCase.appearance.isDark
            << " high=" << testCase.appearance.isHighContrast;
    }
}

TEST(VandrelDesignTests, ComponentsCountIn255thsOnlyAfterALowerCaseHexPrefix) {
    // After "0x" the digits are hexadecimal and divided by 255: 0x33 is 51, and 51/255 is 0.2.
    // Without that prefix the text is a plain decimal, neither scaled nor clamped, so "255" stays
    // 255. "0XFF" gives 0 because the prefix must be in lower case, and text that is no number
    // gives 0 as well.
    const std::pair<const char*, double> cases[] = {
        {"0x33", 0.2},         {"0x66", 0.4}, {"0x99", 0.6},        {"1.000", 1},    {"0xFF", 1},
        {"0x80", 128 / 255.0}, {"0XFF", 0},   {"255", 255},         {"0.5", 0.5},    {"0x", 0},
        {"blue", 0},           {"", 0},       {"0x-1", -1 / 255.0}, {"+0.25", 0.25},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_NEAR(VandrelAssetColor::componentValue(text), expected, 1e-9) << text;
    }

    ColorSetFolder folder;
    folder.write("NoAlpha",
                 R"({"colors":[{"color":{"components":{"red":"0x33","green":"0x66","blue":"0x99"}}}]})");
    // A missing alpha does not make the set undecodable: the colour exists but is fully
    // transparent, as absent text counts as 0.
    const auto transparent = VandrelAssetColor::color("NoAlpha", aqua, folder.root());
    ASSERT_TRUE(transparent.has_value());
    EXPECT_NEAR(transparent->greenF(), 0.4, 1e-6);
    EXPECT_EQ(transparent->alphaF(), 0);
}

TEST(VandrelDesignTests, UndecodableFileGivesTheFallbackAndIsReadAgainNextTime) {
    ColorSetFolder folder;
    // The components are JSON numbers where strings are required, so the whole file fails to
    // decode and there is no colour at all.
    folder.write("Numbers",
                 R"({"colors":[{"color":{"components":{"red":1,"green":0,"blue":0,"alpha":1}}}]})");
    EXPECT_EQ(VandrelAssetColor::color("Numbers", aqua, folder.root()), std::nullopt);

    // The failure was not remembered, so the corrected file is picked up: 0x33 gives 0.2.
    folder.write("Numbers", R"({"colors":[)" + entry("", "0x33") + "]}");
    EXPECT_NEAR(red(VandrelAssetColor::color("Numbers", aqua, folder.root())), 0.2, 1e-6);

    // A file that decoded is not read again.
    folder.write("Numbers", R"({"colors":[)" + entry("", "0x66") + "]}");
    EXPECT_NEAR(red(VandrelAssetColor::color("Numbers", aqua, folder.root())), 0.2, 1e-6);
}

// A launch decodes every asset on another thread while the window's widgets ask for them: both give
// the same colours, each file is read once, and one that does not decode is read again when asked for.
TEST(VandrelDesignTests, DecodingEveryAssetAheadKeepsTheirColoursForLookupsOnAnyThread) {
    ColorSetFolder folder;
    const std::vector<std::pair<std::string, double>> assets = {
        {"One", 0x11 / 255.0}, {"Two", 0x22 / 255.0}, {"Three", 0x33 / 255.0}, {"Four", 0x44 / 255.0}};
    // The binding named red hides the red() helper inside this loop; the loops that call the
    // helper need another name for it. The value is written with six decimals, 17/255 as 0.066667,
    // which stays within the tolerance used below.
    for (const auto& [name, red] : assets) {
        folder.write(name, R"({"colors":[)" + entry("", std::to_string(red)) + "]}");
    }
    folder.write("Numbers",
                 R"({"colors":[{"color":{"components":{"red":1,"green":0,"blue":0,"alpha":1}}}]})");
    std::thread ahead([&] { VandrelAssetColor::decodeAll(folder.root()); });
    // These 200 lookups overlap the other thread's decoding, so a lookup may find its file unread,
    // being read or already decoded, and must give the same colour each time.
    for (int round = 0; round < 50; ++round) {
        for (const auto& [name, expected] : assets) {
            // Keep the checks in this loop non-fatal: a fatal one would return before the join,
            // and destroying a thread that is still joinable ends the program.
            EXPECT_NEAR(red(VandrelAssetColor::color(name, aqua, folder.root())), expected, 1e-6) << name;
        }
    }
    // The files may be rewritten only after this, or the thread could still read the new contents
    // and keep those.
    ahead.join();
    for (const auto& asset : assets) {
        folder.write(asset.first, R"({"colors":[)" + entry("", "0x99") + "]}");
    }
    folder.write("Numbers", R"({"colors":[)" + entry("", "0x66") + "]}");
    // A second pass skips the four sets that are already decoded, so 0x99 does not show, but tries
    // "Numbers" again, which now gives 102/255, or 0.4.
    VandrelAssetColor::decodeAll(folder.root());
    for (const auto& [name, expected] : assets) {
        // Asking for the dark appearance after the light one shows that what was kept answers for
        // other appearances too, here through the universal entry.
        EXPECT_NEAR(red(VandrelAssetColor::color(name, darkAqua, folder.root())), expected, 1e-6) << name;
    }
    EXPECT_NEAR(red(VandrelAssetColor::color("Numbers", aqua, folder.root())), 0.4, 1e-6);
}

TEST(VandrelDesignTests, DensityComesFromThePreferenceUnlessTheUIRunNamesOne) {
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string> uiRun{{"VANDREL_UI_TEST_MODE", "1"},
                                                   {"VANDREL_UI_TEST_DENSITY", "compact"}};
    // The environment counts only when the mode is exactly "1"; "true" leaves the preference in
    // charge.
    const std::map<std::string, std::string> notUIRun{{"VANDREL_UI_TEST_MODE", "true"},
                                                      {"VANDREL_UI_TEST_DENSITY", "compact"}};
    const std::map<std::string, std::string> badName{{"VANDREL_UI_TEST_MODE", "1"},
                                                     {"VANDREL_UI_TEST_DENSITY", "Compact"}};
    EXPECT_EQ(densityFromPreference("compact", none), VandrelDensity::compact);
    // Names are matched with their case, and an unknown preference falls back to comfortable. An
    // unknown name in the environment falls back to the preference instead, as the badName check
    // shows.
    EXPECT_EQ(densityFromPreference("Compact", none), VandrelDensity::comfortable);
    EXPECT_EQ(densityFromPreference("", uiRun), VandrelDensity::compact);
    EXPECT_EQ(densityFromPreference("", notUIRun), VandrelDensity::comfortable);
    EXPECT_EQ(densityFromPreference("compact", badName), VandrelDensity::compact);
    EXPECT_EQ(rowHeight(VandrelDensity::comfortable), 32);
    EXPECT_EQ(rowHeight(VandrelDensity::compact), 24);
}

TEST(VandrelDesignTests, DarkPalettesDimTheirDisabledTextTowardsTheBackground) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x2d, 0x2e, 0x32));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x25, 0x26, 0x29));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Light, Qt::white);
    // Each text role is dimmed towards its own background: ButtonText towards Button, WindowText
    // towards Window, Text towards Base. For the red of ButtonText that is 45 + 0.35 × (230 − 45)
    // = 109.75, rounded to 0x6e.
    const QPalette dimmed = withDimmedDisabledText(dark, darkAqua);
    const std::vector<std::pair<QPalette::ColorRole, QColor>> expected{
        // 35 % of the way from the background to the text, channel by channel.
        {QPalette::ButtonText, QColor(0x6e, 0x6e, 0x71)},
        {QPalette::WindowText, QColor(0x64, 0x65, 0x67)},
        {QPalette::Text, QColor(0x69, 0x69, 0x6b)},
        // No bright etching under disabled text.
        {QPalette::Light, QColor(0x1e, 0x1f, 0x22)},
    };
    for (const auto& [role, colour] : expected) {
        const QColor found = dimmed.color(QPalette::Disabled, role);
        // A difference of 1 leaves room for rounding a channel either way.
        EXPECT_NEAR(found.red(), colour.red(), 1) << role;
        EXPECT_NEAR(found.green(), colour.green(), 1) << role;
        EXPECT_NEAR(found.blue(), colour.blue(), 1) << role;
    }
    // Enabled text is untouched; light and high-contrast palettes keep the platform's colours.
    EXPECT_EQ(dimmed.color(QPalette::Active, QPalette::ButtonText), QColor(0xe6, 0xe6, 0xe6));
    EXPECT_EQ(withDimmedDisabledText(dark, highContrastDarkAqua), dark);
    EXPECT_EQ(withDimmedDisabledText(dark, VandrelAppearance::light()), dark);
}

TEST(VandrelDesignTests, ThemeTurnsDarkWhenTheApplicationPaletteDoes) {
    // The palette belongs to the whole application and so to every test in the process; it is put
    // back at the end.
    const QPalette original = QApplication::palette();
    QPalette light = original;
    // An explicitly light window colour makes the theme start light whatever the platform's own
    // palette is.
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    VandrelTheme theme;
    ASSERT_FALSE(theme.appearance().isDark);
    int changes = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&theme, &VandrelTheme::changed, &receiver, [&] { ++changes; });

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    // A dark platform palette whose disabled text is as bright as its enabled text.
    dark.setColor(QPalette::Button, QColor(30, 30, 32));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    EXPECT_TRUE(theme.appearance().isDark);
    // No events are processed in between, so the theme must have reacted within setPalette. The
    // dimming alters the application palette once more, yet only one change may be reported.
    EXPECT_EQ(changes, 1);
    // The application's palette now dims it: a disabled toolbar item reads as disabled in every window.
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
              withDimmedDisabledText(dark, darkAqua).color(QPalette::Disabled, QPalette::ButtonText));
    // The disabled text should come out near 30 + 0.35 × 200 = 100, well below the 230 of the
    // enabled text.
    EXPECT_LT(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText).lightness(), 120);
    EXPECT_EQ(theme.color(ColorRole::canvas), VandrelDesign::color(ColorRole::canvas, darkAqua));

    QPushButton confirm("Clone");
    primaryActionButtonStyle(&confirm, &theme);
    EXPECT_EQ(confirm.palette().color(QPalette::Button),
              VandrelDesign::color(ColorRole::actionFill, darkAqua));
    EXPECT_TRUE(confirm.isDefault());
    // The fill applies to the enabled button only: its disabled colours stay the application's, so
    // it does not look clickable when it is not.
    EXPECT_EQ(confirm.palette().color(QPalette::Disabled, QPalette::Button),
              QApplication::palette().color(QPalette::Disabled, QPalette::Button));
    EXPECT_EQ(confirm.palette().color(QPalette::Disabled, QPalette::ButtonText),
              QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));

    // The button is not styled again after this, so its new text colour shows that the style
    // follows the theme's changes. Setting the contrast leaves the theme dark.
    theme.setHighContrast(true);
    EXPECT_EQ(theme.appearance(), highContrastDarkAqua);
    EXPECT_EQ(confirm.palette().color(QPalette::ButtonText),
              VandrelDesign::color(ColorRole::onAction, highContrastDarkAqua));
    QApplication::setPalette(original);
}

// A character no installed font has shows as an empty box: every mark must be one the default fonts
// (DejaVu on Debian) draw.
TEST(StatusMarkTests, EveryMarkIsDrawnByTheDefaultFonts) {
    const QFontMetrics metrics(QApplication::font());
    // Each mark is a single UTF-16 unit, which for any character outside the surrogate range is
    // also its code point, so it can be passed on as it is.
    for (const char16_t mark : StatusMarks::allCharacters) {
        EXPECT_TRUE(metrics.inFontUcs4(mark)) << "U+" << std::hex << static_cast<unsigned>(mark) << " in "
                                              << QFontInfo(QApplication::font()).family().toStdString();
    }
}

} // namespace vandrel_design_tests
} // namespace vandrel
