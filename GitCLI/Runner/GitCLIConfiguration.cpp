/*
 * Hashes a runner configuration by folding its fields one after another into a single value, so
 * that configurations that compare equal hash alike.
 */
#include "GitCLI/Runner/GitCLIConfiguration.hpp"

namespace {

template <class T>
std::size_t optionalHash(const std::optional<T>& value) {
    // A present value gives an odd result and an absent one 0, so the two differ even where the
    // value itself hashes to 0: that gives 1.
    return value ? std::hash<T>{}(*value) * 2 + 1 : 0;
}

} // namespace

std::size_t std::hash<vandrel::GitCLIConfiguration>::operator()(
    const vandrel::GitCLIConfiguration& configuration) const noexcept {
    std::size_t combined = 0;
    const auto mix = [&combined](std::size_t value) { combined = combined * 1'000'003 ^ value; };
    mix(optionalHash(configuration.bundledGlobalConfigurationURL));
    mix(optionalHash(configuration.askPassExecutableURL));
    mix(optionalHash(configuration.gitEditorExecutableURL));
    mix(std::hash<std::int64_t>{}(configuration.maximumCollectedOutputBytes));
    mix(optionalHash(configuration.temporaryMessageDirectoryURL));
    mix(std::hash<std::int64_t>{}(configuration.automaticFetchTimeout.count()));
    mix(optionalHash(configuration.isolatedGlobalConfigurationURL));
    mix(optionalHash(configuration.userEnvironment));
    return combined;
}
