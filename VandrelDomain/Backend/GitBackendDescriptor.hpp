#pragma once

#include "VandrelDomain/Backend/SemanticVersion.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

// Which Git runs. The raw values are stored data (a repository's backend override).
enum class GitBackendKind {
    // Offered as "Bundled Git": the git in the application's own libexec/vandrel/ folder.
    bundled,
    // A Git installed on the computer, found by the system Git discovery.
    system,
};

constexpr auto rawValueTable(GitBackendKind) {
    return std::array{
        std::pair{GitBackendKind::bundled, std::string_view("bundled")},
        std::pair{GitBackendKind::system, std::string_view("system")},
    };
}

// A Git feature that a backend offers. `allCases<GitCapability>()` lists them in this order.
enum class GitCapability {
    porcelainV2,
    pathspecFromFile,
    forceWithLease,
    maintenance,
    mergeTree,
    showScope,
    sshSigningStatus,
    lfs,
};

constexpr auto rawValueTable(GitCapability) {
    return std::array{
        std::pair{GitCapability::porcelainV2, std::string_view("porcelainV2")},
        std::pair{GitCapability::pathspecFromFile, std::string_view("pathspecFromFile")},
        std::pair{GitCapability::forceWithLease, std::string_view("forceWithLease")},
        std::pair{GitCapability::maintenance, std::string_view("maintenance")},
        std::pair{GitCapability::mergeTree, std::string_view("mergeTree")},
        std::pair{GitCapability::showScope, std::string_view("showScope")},
        std::pair{GitCapability::sshSigningStatus, std::string_view("sshSigningStatus")},
        std::pair{GitCapability::lfs, std::string_view("lfs")},
    };
}

// The Git that the system runs: where its executable lies, its version, its features and an optional
// warning for the user. Made by the system Git discovery or the check of the bundled Git and then
// handed unchanged to every session, reader and Git request.
struct GitBackendDescriptor {
    GitBackendKind kind;
    FileURL executableURL;
    SemanticVersion version;
    std::set<GitCapability> capabilities;
    std::optional<std::string> warning;

    // The oldest supported Git.
    static constexpr SemanticVersion minimumSupportedVersion{2, 39, 0};
    // The exact version the bundled git must report.
    static constexpr SemanticVersion bundledGitVersion{2, 55, 0};
    // The exact Git LFS version that must accompany it, compared as "git-lfs/" + its description.
    static constexpr SemanticVersion bundledGitLFSVersion{3, 7, 1};

    // A system descriptor as the discovery fills it: the four basic capabilities always, maintenance
    // and mergeTree from 2.38.0, sshSigningStatus from 2.34.0, lfs when "git lfs version" succeeded,
    // and the warning below the supported minimum.
    static GitBackendDescriptor makeSystem(FileURL executableURL, SemanticVersion version, bool runsGitLFS);
    // A bundled descriptor: bundledGitVersion, every capability, no warning.
    static GitBackendDescriptor makeBundled(FileURL executableURL);
    // "Git 2.38.1 is older than the supported minimum, 2.39." below the minimum, else nothing.
    static std::optional<std::string> minimumVersionWarning(const SemanticVersion& version);

    // The raw value of the kind, ":" and the executable's file system path, e.g. "system:/usr/bin/git".
    std::string identity() const;
    std::string id() const { return identity(); }
    bool meetsMinimumVersion() const { return version >= minimumSupportedVersion; }

    friend bool operator==(const GitBackendDescriptor&, const GitBackendDescriptor&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<GitBackendDescriptor>;

// The system Git executables tried, in this order.
inline constexpr std::array<std::string_view, 2> systemGitCandidatePaths = {"/usr/local/bin/git",
                                                                            "/usr/bin/git"};

// The bundled Git tools lie in libexec/vandrel/ beside the folder of the running executable
// (bin/vandrel and libexec/vandrel/git in an installed tree). A plain build ships none there, and the
// check of the bundled Git then reports it unavailable.
std::filesystem::path bundledGitFolder(const std::filesystem::path& applicationExecutableFolder);
std::filesystem::path bundledGitExecutablePath(const std::filesystem::path& applicationExecutableFolder);
std::filesystem::path bundledGitLFSExecutablePath(const std::filesystem::path& applicationExecutableFolder);

// The version in the standard output of "git --version": the output without white space and line
// breaks at both ends must match "^git version [0-9]+\.[0-9]+(?:\.[0-9]+)?(?:[ .-].*)?$"; it is split at
// single blanks (empty pieces dropped) and the third piece is read by SemanticVersion::parse. Nothing
// when the pattern does not match or there are fewer than three pieces.
std::optional<SemanticVersion> parseGitVersion(std::string_view standardOutput);

} // namespace vandrel
