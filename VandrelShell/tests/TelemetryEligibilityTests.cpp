#include "VandrelShell/TelemetryEligibility.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace telemetry_eligibility_tests {

TEST(TelemetryEligibilityTests, FirstApplyingRuleDecides) {
    struct Case {
        std::optional<std::string_view> identifier;
        bool isolated;
        bool development;
        bool testHost;
        TelemetryEligibility expected;
    };
    const std::optional<std::string_view> production = "com.pradex.vandrel";
    const std::vector<Case> cases = {
        {production, false, false, false, TelemetryEligibility::eligible},
        {production, false, false, true, TelemetryEligibility::isolated},
        {"com.dorvale.VandrelQA", true, false, false, TelemetryEligibility::isolated},
        {production, false, true, false, TelemetryEligibility::development},
        {production, true, true, false, TelemetryEligibility::isolated},
        {std::nullopt, false, true, false, TelemetryEligibility::development},
        {std::nullopt, false, false, false, TelemetryEligibility::unsupportedIdentity},
        {"COM.PRADEX.VANDREL", false, false, false, TelemetryEligibility::unsupportedIdentity},
        {"com.pradex.vandrel.helper", false, false, false, TelemetryEligibility::unsupportedIdentity},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(
            TelemetryRule::evaluate(entry.identifier, entry.isolated, entry.development, entry.testHost),
            entry.expected)
            << entry.identifier.value_or("(none)") << " isolated=" << entry.isolated
            << " development=" << entry.development << " testHost=" << entry.testHost;
    }
}

TEST(TelemetryEligibilityTests, ControllerConfiguresNothingInAnyRun) {
    TelemetryController ineligible(TelemetryEligibility::isolated);
    EXPECT_TRUE(ineligible.start());
    EXPECT_FALSE(ineligible.didConfigure());

    // Without a client in the build an eligible run has nothing to configure.
    TelemetryController eligible(TelemetryEligibility::eligible);
    EXPECT_FALSE(eligible.start());
    EXPECT_FALSE(eligible.didConfigure());
}

} // namespace telemetry_eligibility_tests
} // namespace vandrel
