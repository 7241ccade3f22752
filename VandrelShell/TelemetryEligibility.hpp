#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vandrel {

// Whether usage analytics and crash reports may start in this run. Only the production application in
// a production run is eligible.
enum class TelemetryEligibility {
    eligible,
    // The isolated runtime, or a process under a test host.
    isolated,
    development,
    // The application identifier is missing or is not the production application's.
    unsupportedIdentity,
};

constexpr auto rawValueTable(TelemetryEligibility) {
    return std::array{
        std::pair{TelemetryEligibility::eligible, std::string_view("eligible")},
        std::pair{TelemetryEligibility::isolated, std::string_view("isolated")},
        std::pair{TelemetryEligibility::development, std::string_view("development")},
        std::pair{TelemetryEligibility::unsupportedIdentity, std::string_view("unsupportedIdentity")},
    };
}

namespace TelemetryRule {

inline constexpr std::string_view productionApplicationIdentifier = "com.pradex.vandrel";
// Present (whatever its value) in a process started by a test host.
inline constexpr std::string_view testConfigurationVariable = "XCTestConfigurationFilePath";

// The first rule that applies decides: isolation or a test host, then a development build, then the
// identity, compared byte for byte.
TelemetryEligibility evaluate(std::optional<std::string_view> applicationIdentifier, bool isIsolatedRuntime,
                              bool isDevelopmentBuild, bool hasTestConfiguration);

} // namespace TelemetryRule

// Starts the telemetry client at most once per process, and only in an eligible run. This build has no
// client: nothing is ever sent, and an eligible run reports that nothing was configured.
class TelemetryController {
public:
    explicit TelemetryController(TelemetryEligibility eligibility) : eligibility_(eligibility) {}

    // True when nothing is left to do (not eligible, or configured already); false when the client
    // could not be configured.
    bool start();

    TelemetryEligibility eligibility() const noexcept { return eligibility_; }
    bool didConfigure() const noexcept { return didConfigure_; }

private:
    TelemetryEligibility eligibility_;
    bool didConfigure_ = false;
};

} // namespace vandrel
