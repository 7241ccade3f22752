#pragma once

#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// One library entry that a new isolated session starts with.
struct VandrelQALibrarySeedEntry {
    std::optional<std::string> groupName;
    // A folder URL.
    FileURL repositoryURL;
    std::optional<std::string> displayName;
    std::optional<bool> automaticFetchEnabled;

    friend bool operator==(const VandrelQALibrarySeedEntry&, const VandrelQALibrarySeedEntry&) = default;
};

// The launch's runtime decision, made once before anything reads settings or opens the store.
struct VandrelRuntimeContext {
    VandrelRuntimeDescriptor descriptor;
    // The standard settings in production; the isolated session's own suite otherwise.
    std::shared_ptr<UserDefaults> defaults;
    // True only when this launch created a new isolated session.
    bool isNewCatalog = false;
    // Only in an isolated runtime whose set-up failed; always the `invalidRuntime` message.
    std::optional<std::string> bootstrapError;
    std::vector<VandrelQALibrarySeedEntry> librarySeed;

    // The isolated session's store file; none in production (the default store file applies).
    std::optional<FileURL> catalogURL() const;
};

namespace VandrelRuntimeBootstrap {

inline constexpr std::string_view sessionFolderPrefix = "vandrel-qa-runtime.";
inline constexpr std::string_view markerFileName = "session.json";
inline constexpr std::uint64_t maximumMarkerSize = 512000;
inline constexpr std::size_t maximumSeedSize = 32000;
inline constexpr std::string_view recoveryMarkerFileName = "qa-git-recovered.marker";

// Where session folders may be made, in order of preference: "/tmp", then the user's temporary
// folder ($TMPDIR when it is an absolute path).
std::vector<std::filesystem::path> temporaryParents();

// Production unless the launch asks for isolation; once isolation is asked for, every failure of its
// set-up ends in an isolated runtime that admits nothing and carries `bootstrapError`. Throws only
// when no private session folder can be made at all. `environment` is the process environment;
// relative paths in it are taken from the current folder.
VandrelRuntimeContext bootstrap(std::optional<std::string_view> bundleIdentifier,
                                const std::map<std::string, std::string>& environment,
                                bool isDevelopmentBuild,
                                const std::function<std::shared_ptr<UserDefaults>()>& standardDefaults);

// The seed list of VANDREL_DEBUG_LIBRARY_REPOSITORIES: entries "group|path|name|fetch" separated by
// ";", empty pieces kept. Throws VandrelRuntimeIsolationError (or the admission's error).
std::vector<VandrelQALibrarySeedEntry> parseLibrarySeed(const std::optional<std::string>& value,
                                                        const VandrelRepositoryAdmission& admission);

} // namespace VandrelRuntimeBootstrap

} // namespace vandrel
