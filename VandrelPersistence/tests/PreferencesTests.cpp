/*
 * Checks how diff, presentation and sync preferences are written to a UserDefaults store and read
 * back, with absent or unknown text giving a default. The fixture offers two stores in separate
 * files, so a value set in one can be shown not to appear in the other.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPersistence/Preferences.hpp"

#include <gtest/gtest.h>

namespace vandrel::testing {
namespace preferences_tests {

DiffContext lines(std::int64_t count) {
    return DiffContext{DiffContext::Lines{count}};
}
const DiffContext wholeFile{DiffContext::WholeFile{}};

class PreferencesTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder.path() / "settings.json");
    std::shared_ptr<UserDefaults> isolated = UserDefaults::atFile(folder.path() / "suites" / "session.json");
};

TEST_F(PreferencesTest, DiffContextReadsOnlyTheTextsItWrites) {
    DiffPreferences preferences(defaults);
    struct Case {
        std::optional<std::string> stored;
        DiffContext expected;
    };
    // The match is on exact texts and not on numbers in general: 15 is a valid number but falls
    // back to 3 lines, as does "whole".
    const Case cases[] = {{std::nullopt, lines(3)}, {"3", lines(3)},         {"6", lines(6)},
                          {"10", lines(10)},        {"20", lines(20)},       {"15", lines(3)},
                          {"whole", lines(3)},      {"wholeFile", wholeFile}};
    for (const Case& testCase : cases) {
        // The cases share one store, so the absent case has to remove the key and not merely skip
        // the write.
        testCase.stored ? defaults->setString(DiffPreferences::contextKey, *testCase.stored)
                        : defaults->remove(DiffPreferences::contextKey);
        EXPECT_EQ(preferences.context(), testCase.expected) << testCase.stored.value_or("(absent)");
    }

    preferences.setContext(wholeFile);
    // Five lines is not a choice that can be stored, so the call leaves the earlier wholeFile in
    // place and does not write a default over it.
    preferences.setContext(lines(5));
    EXPECT_EQ(defaults->string(DiffPreferences::contextKey), "wholeFile");
    // A second instance over the same store sees the write at once.
    DiffPreferences other(defaults);
    other.setContext(lines(3));
    EXPECT_EQ(defaults->string(DiffPreferences::contextKey), "3");
    EXPECT_EQ(preferences.context(), lines(3));
}

TEST_F(PreferencesTest, DensityAndAutomaticFetchReadTheRunsOwnStore) {
    using PresentationPreferences::Density;
    EXPECT_EQ(PresentationPreferences::density(*isolated), Density::comfortable);
    PresentationPreferences::setDensity(*isolated, Density::compact);
    EXPECT_EQ(PresentationPreferences::density(*isolated), Density::compact);
    EXPECT_EQ(PresentationPreferences::density(*defaults), Density::comfortable);
    // Case matters: "Compact" is unknown text, so the reading returns to the default and does not
    // keep the earlier compact.
    isolated->setString(PresentationPreferences::densityKey, "Compact");
    EXPECT_EQ(PresentationPreferences::density(*isolated), Density::comfortable);

    EXPECT_TRUE(SyncPreferences::automaticFetchCurrentUpstream(*isolated));
    SyncPreferences::setAutomaticFetchCurrentUpstream(*isolated, false);
    EXPECT_FALSE(SyncPreferences::automaticFetchCurrentUpstream(*isolated));
    EXPECT_TRUE(SyncPreferences::automaticFetchCurrentUpstream(*defaults));
    // Reading the default must not store it, so the key is still absent after the read above.
    EXPECT_FALSE(defaults->contains(SyncPreferences::automaticFetchCurrentUpstreamKey));
}

} // namespace preferences_tests
} // namespace vandrel::testing
