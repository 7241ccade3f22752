#pragma once

#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vandrel {

// Whether a launch is an isolated runtime: an automated UI run that keeps all its state in a session
// folder of its own and may open only the repositories of its fixture manifest.
namespace VandrelRuntimeIsolation {

// The identifier of the build made for automated runs. Linux has no bundle: the caller passes the
// application's identifier.
inline constexpr std::string_view qaBundleIdentifier = "com.dorvale.VandrelQA";
inline constexpr std::string_view testModeVariable = "VANDREL_UI_TEST_MODE";

// True when the application identifier is exactly the QA build's, or when VANDREL_UI_TEST_MODE is
// exactly "1"; either is enough, and nothing else is looked at.
bool isIsolated(std::optional<std::string_view> bundleIdentifier,
                const std::map<std::string, std::string>& environment);

} // namespace VandrelRuntimeIsolation

// Where an isolated session keeps its state, all inside its own session folder.
struct VandrelIsolatedRuntimePaths {
    UUID sessionID;
    // Always a directory URL.
    FileURL sessionRoot;
    // The persistent store file.
    FileURL catalogURL;
    // The recovery artifact folder.
    FileURL recoveryRoot;
    // The file every Git process of the session reads as its global configuration.
    FileURL gitConfigurationURL;
    // The session's own user-defaults suite, so no other session and no production run sees its
    // defaults.
    std::string defaultsSuiteName;

    static constexpr std::string_view defaultsSuitePrefix = "com.dorvale.VandrelQA.session.";

    // Only the folder's path counts: with or without a trailing "/" it gives the same record.
    static VandrelIsolatedRuntimePaths make(UUID sessionID, const FileURL& sessionFolder);

    friend bool operator==(const VandrelIsolatedRuntimePaths&, const VandrelIsolatedRuntimePaths&) = default;
};

// What the rest of the application is told about the runtime, fixed at start-up.
struct VandrelRuntimeDescriptor {
    struct Isolated {
        VandrelIsolatedRuntimePaths paths;
        VandrelRepositoryAdmission admission;
        friend bool operator==(const Isolated&, const Isolated&) = default;
    };
    struct Production {
        friend bool operator==(const Production&, const Production&) = default;
    };
    using Value = std::variant<Isolated, Production>;
    Value value;

    bool isIsolated() const noexcept { return std::holds_alternative<Isolated>(value); }
    // The isolated session's admission; the unrestricted one in production.
    const VandrelRepositoryAdmission& admission() const;
    std::optional<std::string> defaultsSuiteName() const;

    friend bool operator==(const VandrelRuntimeDescriptor&, const VandrelRuntimeDescriptor&) = default;
};

} // namespace vandrel
