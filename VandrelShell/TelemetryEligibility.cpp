/*
 * Sorts a run into one eligibility value and, for an eligible one, configures the telemetry client
 * after checking that its options belong to this application.
 */
#include "VandrelShell/TelemetryEligibility.hpp"

namespace vandrel {

TelemetryEligibility TelemetryRule::evaluate(std::optional<std::string_view> applicationIdentifier,
                                             bool isIsolatedRuntime, bool isDevelopmentBuild,
                                             bool hasTestConfiguration) {
    // Tested first, so an isolated development build counts as isolated.
    if (isIsolatedRuntime || hasTestConfiguration) {
        return TelemetryEligibility::isolated;
    }
    if (isDevelopmentBuild) {
        return TelemetryEligibility::development;
    }
    // An empty optional equals no string, so a missing identifier falls through to unsupported.
    if (applicationIdentifier == productionApplicationIdentifier) {
        return TelemetryEligibility::eligible;
    }
    return TelemetryEligibility::unsupportedIdentity;
}

bool TelemetryController::start() {
    if (eligibility_ != TelemetryEligibility::eligible || didConfigure_) {
        return true;
    }
    // A null client counts as one without options, so the calls below are reached only with a
    // client.
    const std::optional<TelemetryClient::Options> options =
        client_ ? client_->optionsFromConfigurationFile() : std::nullopt;
    if (!options) {
        return false;
    }
    // A configuration made for another application, or for another product of the service, is not used.
    if (!applicationIdentifier_ || options->bundleIdentifier != applicationIdentifier_ ||
        options->projectIdentifier != projectIdentifier ||
        options->applicationIdentifier != clientApplicationIdentifier) {
        return false;
    }
    if (client_->hasDefaultConfiguration()) {
        return false;
    }
    client_->setErrorsOnlyLogging();
    client_->configure(*options);
    // Automatic collection is switched off and consent limited to analytics storage before the two
    // collections are turned on.
    client_->setAutomaticDataCollectionEnabled(false);
    client_->setConsent(TelemetryClient::Consent{.analyticsStorage = true});
    client_->setAnalyticsCollectionEnabled(true);
    client_->setCrashReportCollectionEnabled(true);
    // Set last, so an exception from the client leaves the controller unconfigured.
    didConfigure_ = true;
    return true;
}

} // namespace vandrel
