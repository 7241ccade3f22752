/*
 * Settles at start-up whether a launch is isolated, builds the paths of an isolated session from
 * its folder, and answers questions about the runtime by looking at which alternative the
 * descriptor holds.
 */
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"

namespace vandrel {

bool VandrelRuntimeIsolation::isIsolated(std::optional<std::string_view> bundleIdentifier,
                                         const std::map<std::string, std::string>& environment) {
    // An absent identifier compares unequal, so such a launch is judged by the environment
    // variable alone.
    if (bundleIdentifier == qaBundleIdentifier) {
        return true;
    }
    const auto testMode = environment.find(std::string(testModeVariable));
    return testMode != environment.end() && testMode->second == "1";
}

VandrelIsolatedRuntimePaths VandrelIsolatedRuntimePaths::make(UUID sessionID, const FileURL& sessionFolder) {
    // The "/" is added when it is missing: "/tmp/s" and "/tmp/s/" both give the root "/tmp/s/",
    // and "/" does not become "//".
    const std::string root = sessionFolder.hasDirectoryPath() || sessionFolder.path() == "/"
                                 ? sessionFolder.path()
                                 : sessionFolder.path() + "/";
    const auto inRoot = [&](std::string_view relativePath) {
        return FileURL::fromPath(root + std::string(relativePath)).value();
    };
    return VandrelIsolatedRuntimePaths{
        .sessionID = sessionID,
        .sessionRoot = inRoot(""),
        .catalogURL = inRoot("Vandrel.store"),
        .recoveryRoot = inRoot("Recovery/"),
        .gitConfigurationURL = inRoot("gitconfig"),
        .defaultsSuiteName = std::string(defaultsSuitePrefix) + sessionID.text(),
    };
}

const VandrelRepositoryAdmission& VandrelRuntimeDescriptor::admission() const {
    if (const auto* isolated = std::get_if<Isolated>(&value)) {
        // This reference points into the descriptor, so it must not outlive it.
        return isolated->admission;
    }
    return VandrelRepositoryAdmission::unrestricted();
}

std::optional<std::string> VandrelRuntimeDescriptor::defaultsSuiteName() const {
    if (const auto* isolated = std::get_if<Isolated>(&value)) {
        return isolated->paths.defaultsSuiteName;
    }
    return std::nullopt;
}

} // namespace vandrel
