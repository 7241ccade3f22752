#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/RegularExpression.hpp"
#include "VandrelPlatform/Text.hpp"

#include <vector>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto GitBackendDescriptor::jsonFields() {
    return std::tuple{jsonField("kind", &GitBackendDescriptor::kind),
                      jsonField("executableURL", &GitBackendDescriptor::executableURL),
                      jsonField("version", &GitBackendDescriptor::version),
                      jsonField("capabilities", &GitBackendDescriptor::capabilities),
                      jsonField("warning", &GitBackendDescriptor::warning)};
}

namespace {

// Versions from which a system Git offers the later capabilities.
constexpr SemanticVersion maintenanceAndMergeTreeVersion{2, 38, 0};
constexpr SemanticVersion sshSigningStatusVersion{2, 34, 0};

} // namespace

GitBackendDescriptor GitBackendDescriptor::makeSystem(FileURL executableURL, SemanticVersion version,
                                                      bool runsGitLFS) {
    std::set<GitCapability> capabilities = {GitCapability::porcelainV2, GitCapability::pathspecFromFile,
                                            GitCapability::forceWithLease, GitCapability::showScope};
    if (version >= maintenanceAndMergeTreeVersion) {
        capabilities.insert(GitCapability::maintenance);
        capabilities.insert(GitCapability::mergeTree);
    }
    if (version >= sshSigningStatusVersion) {
        capabilities.insert(GitCapability::sshSigningStatus);
    }
    if (runsGitLFS) {
        capabilities.insert(GitCapability::lfs);
    }
    auto warning = minimumVersionWarning(version);
    return GitBackendDescriptor{GitBackendKind::system, std::move(executableURL), version,
                                std::move(capabilities), std::move(warning)};
}

GitBackendDescriptor GitBackendDescriptor::makeBundled(FileURL executableURL) {
    const auto cases = allCases<GitCapability>();
    return GitBackendDescriptor{GitBackendKind::bundled, std::move(executableURL), bundledGitVersion,
                                std::set<GitCapability>(cases.begin(), cases.end()), std::nullopt};
}

std::optional<std::string> GitBackendDescriptor::minimumVersionWarning(const SemanticVersion& version) {
    if (version >= minimumSupportedVersion) {
        return std::nullopt;
    }
    return "Git " + version.description() + " is older than the supported minimum, 2.39.";
}

std::string GitBackendDescriptor::identity() const {
    return std::string(rawValue(kind)) + ":" + executableURL.path();
}

std::filesystem::path bundledGitFolder(const std::filesystem::path& applicationExecutableFolder) {
    return (applicationExecutableFolder / ".." / "libexec" / "vandrel").lexically_normal();
}

std::filesystem::path bundledGitExecutablePath(const std::filesystem::path& applicationExecutableFolder) {
    return bundledGitFolder(applicationExecutableFolder) / "git";
}

std::filesystem::path bundledGitLFSExecutablePath(const std::filesystem::path& applicationExecutableFolder) {
    return bundledGitFolder(applicationExecutableFolder) / "git-lfs";
}

std::optional<SemanticVersion> parseGitVersion(std::string_view standardOutput) {
    static const RegularExpression versionLine(R"(^git version [0-9]+\.[0-9]+(?:\.[0-9]+)?(?:[ .-].*)?$)");
    const std::string_view trimmed = trimWhitespaceAndNewlines(standardOutput);
    if (!versionLine.isFoundIn(trimmed)) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        const std::size_t blank = trimmed.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? trimmed.size() : blank;
        if (end > start) {
            pieces.push_back(trimmed.substr(start, end - start));
        }
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    if (pieces.size() < 3) {
        return std::nullopt;
    }
    return SemanticVersion::parse(pieces[2]);
}

template struct JSONForm<GitBackendDescriptor>;

} // namespace vandrel
