#include "VandrelShell/TelemetryEligibility.hpp"

namespace vandrel {

TelemetryEligibility TelemetryRule::evaluate(std::optional<std::string_view> applicationIdentifier,
                                             bool isIsolatedRuntime, bool isDevelopmentBuild,
                                             bool hasTestConfiguration) {
    if (isIsolatedRuntime || hasTestConfiguration) {
        return TelemetryEligibility::isolated;
    }
    if (isDevelopmentBuild) {
        return TelemetryEligibility::development;
    }
    if (applicationIdentifier == productionApplicationIdentifier) {
        return TelemetryEligibility::eligible;
    }
    return TelemetryEligibility::unsupportedIdentity;
}

bool TelemetryController::start() {
    if (eligibility_ != TelemetryEligibility::eligible || didConfigure_) {
        return true;
    }
    // No analytics or crash-report client is linked into this build, so there is no configuration to
    // find and nothing is configured.
    return false;
}

} // namespace vandrel
