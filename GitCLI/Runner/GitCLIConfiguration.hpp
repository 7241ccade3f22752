#pragma once

#include "GitCLI/Environment/GitUserEnvironment.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vandrel {

// The settings of the Git runner, fixed when the runner is made.
struct GitCLIConfiguration {
    // Handed to the bundled Git as GIT_CONFIG_GLOBAL (never to a raw file preview).
    std::optional<FileURL> bundledGlobalConfigurationURL{};
    // The prompt program, offered to Git and ssh when a request may ask the user.
    std::optional<FileURL> askPassExecutableURL{};
    // The editor program, for requests that must not open the user's editor.
    std::optional<FileURL> gitEditorExecutableURL{};
    // The cap on collected standard error, and on standard output unless a request's own is lower.
    std::int64_t maximumCollectedOutputBytes = 0;
    // Where private merge-message files are made; the system temporary folder when absent.
    std::optional<FileURL> temporaryMessageDirectoryURL{};
    std::chrono::nanoseconds automaticFetchTimeout{0};
    // Only in the isolated runtime: its own global configuration, which also rules out write leases.
    std::optional<FileURL> isolatedGlobalConfigurationURL{};
    std::optional<GitUserEnvironment> userEnvironment{};

    // The values of the application's runner.
    static constexpr std::int64_t applicationMaximumCollectedOutputBytes = 134'217'728;
    static constexpr std::chrono::seconds applicationAutomaticFetchTimeout{120};

    friend bool operator==(const GitCLIConfiguration&, const GitCLIConfiguration&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::GitCLIConfiguration> {
    std::size_t operator()(const vandrel::GitCLIConfiguration& configuration) const noexcept;
};
