#include "VandrelShell/TelemetryEligibility.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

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

// A client that writes down what it is asked, in order.
class RecordingClient final : public TelemetryClient {
public:
    std::optional<Options> options;
    bool configuredElsewhere = false;
    std::vector<std::string> calls;

    std::optional<Options> optionsFromConfigurationFile() override {
        calls.emplace_back("options");
        return options;
    }
    bool hasDefaultConfiguration() const override { return configuredElsewhere; }
    void setErrorsOnlyLogging() override { calls.emplace_back("errors only"); }
    void configure(const Options&) override { calls.emplace_back("configure"); }
    void setAutomaticDataCollectionEnabled(bool enabled) override {
        calls.emplace_back(enabled ? "automatic collection on" : "automatic collection off");
    }
    void setConsent(const Consent& consent) override {
        calls.emplace_back(consent.analyticsStorage && !consent.adStorage && !consent.adUserData &&
                                   !consent.adPersonalization
                               ? "analytics storage only"
                               : "other consent");
    }
    void setAnalyticsCollectionEnabled(bool enabled) override {
        calls.emplace_back(enabled ? "analytics on" : "analytics off");
    }
    void setCrashReportCollectionEnabled(bool enabled) override {
        calls.emplace_back(enabled ? "crash reports on" : "crash reports off");
    }
};

TEST(TelemetryEligibilityTests, TheControllerConfiguresOnlyAnEligibleRunsOwnClientOnce) {
    const std::string production(TelemetryRule::productionApplicationIdentifier);
    const TelemetryClient::Options own{
        .bundleIdentifier = production,
        .projectIdentifier = std::string(TelemetryController::projectIdentifier),
        .applicationIdentifier = std::string(TelemetryController::clientApplicationIdentifier)};
    TelemetryClient::Options foreign = own;
    foreign.bundleIdentifier = "com.example.other";
    TelemetryClient::Options otherProject = own;
    otherProject.projectIdentifier.reset();
    const std::vector<std::string> configuring{
        "options",      "errors only",     "configure", "automatic collection off", "analytics storage only",
        "analytics on", "crash reports on"};
    struct Case {
        const char* name;
        TelemetryEligibility eligibility;
        std::optional<TelemetryClient::Options> options;
        bool configuredElsewhere;
        bool answer;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"not eligible", TelemetryEligibility::development, own, false, true, {}},
        {"no configuration file", TelemetryEligibility::eligible, std::nullopt, false, false, {"options"}},
        {"another application's file", TelemetryEligibility::eligible, foreign, false, false, {"options"}},
        {"no project identifier", TelemetryEligibility::eligible, otherProject, false, false, {"options"}},
        {"configured elsewhere", TelemetryEligibility::eligible, own, true, false, {"options"}},
        {"eligible", TelemetryEligibility::eligible, own, false, true, configuring},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto client = std::make_shared<RecordingClient>();
        client->options = entry.options;
        client->configuredElsewhere = entry.configuredElsewhere;
        TelemetryController controller(entry.eligibility, production, client);
        EXPECT_EQ(controller.start(), entry.answer);
        EXPECT_EQ(client->calls, entry.calls);
        // A second start configures nothing more.
        client->calls.clear();
        EXPECT_EQ(controller.start(), entry.answer);
        if (controller.didConfigure()) {
            EXPECT_TRUE(client->calls.empty());
        }
    }
}

TEST(TelemetryEligibilityTests, TheBuildsOwnClientConfiguresNothing) {
    TelemetryController controller(TelemetryEligibility::eligible,
                                   std::string(TelemetryRule::productionApplicationIdentifier),
                                   std::make_shared<NoOpTelemetryClient>());
    EXPECT_FALSE(controller.start());
    EXPECT_FALSE(controller.didConfigure());
}

} // namespace telemetry_eligibility_tests
} // namespace vandrel
