#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <string_view>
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

bool isAsciiDigit(char character) {
    return character >= '0' && character <= '9';
}

// Whether the text holds a line terminator: a line feed, vertical tab, form feed or carriage return, or
// U+0085, U+2028 or U+2029, found by their UTF-8 bytes (a character's first byte never continues another).
bool holdsLineTerminator(std::string_view text) {
    return text.find_first_of("\n\v\f\r") != std::string_view::npos ||
           text.find("\xC2\x85") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// A version line: "git version ", a major and a minor number of ASCII digits joined by a dot, and then
// either nothing or a space, dot or hyphen and the rest of one line (a third number follows a dot, so
// it needs no reading of its own). Read by hand rather than by a regular expression: the first pattern
// compiled builds the pattern engine's tables, a few milliseconds that every launch spent between Git's
// version and its windows' first reads.
bool isVersionLine(std::string_view text) {
    constexpr std::string_view prefix = "git version ";
    if (!text.starts_with(prefix)) {
        return false;
    }
    std::size_t at = prefix.size();
    const auto number = [&] {
        const std::size_t from = at;
        while (at < text.size() && isAsciiDigit(text[at])) {
            ++at;
        }
        return at > from;
    };
    if (!number() || at == text.size() || text[at] != '.') {
        return false;
    }
    ++at;
    if (!number()) {
        return false;
    }
    if (at == text.size()) {
        return true;
    }
    const char next = text[at];
    return (next == ' ' || next == '.' || next == '-') && !holdsLineTerminator(text.substr(at));
}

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
    const std::string_view trimmed = trimWhitespaceAndNewlines(standardOutput);
    if (!isVersionLine(trimmed)) {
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
