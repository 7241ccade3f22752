#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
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

// The analytics and crash-report service client, as far as the telemetry start uses it.
class TelemetryClient {
public:
    struct Options {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> projectIdentifier;
        std::optional<std::string> applicationIdentifier;
    };
    struct Consent {
        bool analyticsStorage = false;
        bool adStorage = false;
        bool adUserData = false;
        bool adPersonalization = false;
    };

    virtual ~TelemetryClient() = default;

    // The options built from the client's configuration file among the application's resources; none
    // when there is no such file or it cannot be read.
    virtual std::optional<Options> optionsFromConfigurationFile() = 0;
    virtual bool hasDefaultConfiguration() const = 0;
    virtual void setErrorsOnlyLogging() = 0;
    virtual void configure(const Options& options) = 0;
    virtual void setAutomaticDataCollectionEnabled(bool enabled) = 0;
    virtual void setConsent(const Consent& consent) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void setCrashReportCollectionEnabled(bool enabled) = 0;
};

// The client of this build: it has no configuration file, so nothing is ever configured or sent.
class NoOpTelemetryClient final : public TelemetryClient {
public:
    std::optional<Options> optionsFromConfigurationFile() override { return std::nullopt; }
    bool hasDefaultConfiguration() const override { return false; }
    void setErrorsOnlyLogging() override {}
    void configure(const Options&) override {}
    void setAutomaticDataCollectionEnabled(bool) override {}
    void setConsent(const Consent&) override {}
    void setAnalyticsCollectionEnabled(bool) override {}
    void setCrashReportCollectionEnabled(bool) override {}
};

// Starts the telemetry client at most once per process, and only in an eligible run whose client
// configuration belongs to this application.
class TelemetryController {
public:
    // The product's own identifiers with the telemetry service.
    static constexpr std::string_view projectIdentifier = "vandrel";
    static constexpr std::string_view clientApplicationIdentifier = "vandrel-desktop";

    TelemetryController(TelemetryEligibility eligibility, std::optional<std::string> applicationIdentifier,
                        std::shared_ptr<TelemetryClient> client)
        : eligibility_(eligibility), applicationIdentifier_(std::move(applicationIdentifier)),
          client_(std::move(client)) {}

    // True when nothing is left to do (not eligible, configured already, or configured now); false when
    // the client was not configured: its configuration is missing, unreadable or foreign, or the client
    // was configured elsewhere.
    bool start();

    TelemetryEligibility eligibility() const noexcept { return eligibility_; }
    bool didConfigure() const noexcept { return didConfigure_; }

private:
    TelemetryEligibility eligibility_;
    std::optional<std::string> applicationIdentifier_;
    std::shared_ptr<TelemetryClient> client_;
    bool didConfigure_ = false;
};

} // namespace vandrel
