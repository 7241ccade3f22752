#include "RepositoryEngine/Sync/SilentFetchSafety.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/URLComponents.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace vandrel {

namespace {

[[noreturn]] void refuse(std::string_view reason) {
    throw AutomaticFetchUnavailable(std::string(reason));
}

std::string lowerCasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Settings that make Git run a program of the user's choosing for every connection.
constexpr std::array<std::string_view, 3> commandSettings = {"core.sshcommand", "ssh.variant",
                                                             "core.gitproxy"};
constexpr std::array<std::string_view, 4> promisorFalseValues = {"false", "no", "off", "0"};
// Helpers that answer from a store without asking anybody. "libsecret" is the desktop keyring's helper,
// in the place the platform keychain's helper has elsewhere.
constexpr std::array<std::string_view, 5> silentCredentialHelpers = {"libsecret", "manager", "manager-core",
                                                                     "cache", "store"};
// Anything that would let a helper value become a shell command line.
constexpr std::string_view unsafeHelperCharacters = "\n\r;|&$`<>()";

std::string remoteKey(const GitRemoteName& remote, std::string_view variable) {
    return "remote." + remote.rawValue() + "." + std::string(variable);
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

constexpr std::string_view generalHelperKey = "credential.helper";
constexpr std::string_view credentialPrefix = "credential.";
constexpr std::string_view helperSuffix = ".helper";

// A helper for one URL pattern: "credential.<pattern>.helper".
bool isScopedCredentialHelperKey(std::string_view loweredKey) {
    return loweredKey != generalHelperKey && loweredKey.starts_with(credentialPrefix) &&
           loweredKey.ends_with(helperSuffix) &&
           loweredKey.size() > credentialPrefix.size() + helperSuffix.size();
}

// The host a credential URL pattern names, lower-cased, without user and port; none when the pattern
// names no host, or one with a wildcard (which may stand for any host).
std::optional<std::string> patternHost(std::string_view pattern) {
    if (const std::size_t scheme = pattern.find("://"); scheme != std::string_view::npos) {
        pattern.remove_prefix(scheme + 3);
    }
    pattern = pattern.substr(0, pattern.find('/'));
    if (const std::size_t user = pattern.rfind('@'); user != std::string_view::npos) {
        pattern.remove_prefix(user + 1);
    }
    if (!pattern.starts_with('[')) {
        pattern = pattern.substr(0, pattern.find(':'));
    }
    if (pattern.empty() || pattern.find('*') != std::string_view::npos) {
        return std::nullopt;
    }
    return lowerCasedASCII(pattern);
}

// Whether Git could consult a helper configured for `pattern` when it fetches from `endpoint`. Git asks
// for credentials only over HTTP; there, a pattern whose scheme or host differs from the endpoint's
// never applies. Anything that cannot be told apart counts as applying.
bool helperPatternMayApply(std::string_view pattern, std::string_view endpoint) {
    if (endpoint.find("://") == std::string_view::npos) {
        return false;
    }
    const std::optional<URLComponents> url = URLComponents::parse(endpoint);
    if (!url) {
        return true;
    }
    const std::string scheme = lowerCasedASCII(url->scheme);
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    if (const std::size_t separator = pattern.find("://");
        separator != std::string_view::npos && lowerCasedASCII(pattern.substr(0, separator)) != scheme) {
        return false;
    }
    const std::optional<std::string> host = patternHost(pattern);
    return !host || !url->host || *host == lowerCasedASCII(*url->host);
}

void validateCredentialHelper(std::string_view value) {
    const std::string_view trimmed = trimmedSpacesAndTabs(value);
    if (trimmed.empty()) {
        return;
    }
    const std::size_t start = trimmed.find_first_not_of(' ');
    const std::size_t end = std::min(trimmed.find(' ', start), trimmed.size());
    std::string_view name = trimmed.substr(start, end - start);
    constexpr std::string_view helperPrefix = "git-credential-";
    if (name.starts_with(helperPrefix)) {
        name.remove_prefix(helperPrefix.size());
    }
    if (!isOneOf(name, silentCredentialHelpers) ||
        trimmed.find_first_of(unsafeHelperCharacters) != std::string_view::npos) {
        refuse(SilentFetchSafety::credentialHelperReason);
    }
}

} // namespace

void SilentFetchSafety::validateConfiguration(std::span<const GitConfigurationEntry> entries,
                                              const GitRemoteName& remote) {
    const std::array<std::string, 3> transportSettings = {
        remoteKey(remote, "vcs"), remoteKey(remote, "uploadpack"), remoteKey(remote, "proxy")};
    const std::array<std::string, 4> partialCloneSettings = {
        remoteKey(remote, "partialclonefilter"), remoteKey(remote, "serveroption"),
        remoteKey(remote, "negotiationrestrict"), remoteKey(remote, "negotiationinclude")};
    const std::string proxyKey = remoteKey(remote, "proxy");
    const std::string promisorKey = remoteKey(remote, "promisor");

    for (const GitConfigurationEntry& entry : entries) {
        const std::string loweredKey = lowerCasedASCII(entry.key);
        const bool hasValue = !entry.value.empty();
        if (hasValue && isOneOf(std::string_view(loweredKey), commandSettings)) {
            refuse(commandSettingReason);
        }
        if (hasValue && std::find(transportSettings.begin(), transportSettings.end(), entry.key) !=
                            transportSettings.end()) {
            refuse(customTransportReason);
        }
        // An empty proxy still switches the proxy off for this remote alone: a policy of its own.
        if (entry.key == proxyKey) {
            refuse(proxyPolicyReason);
        }
        if ((hasValue && std::find(partialCloneSettings.begin(), partialCloneSettings.end(), entry.key) !=
                             partialCloneSettings.end()) ||
            (entry.key == promisorKey &&
             !isOneOf(std::string_view(lowerCasedASCII(entry.value)), promisorFalseValues))) {
            refuse(partialCloneReason);
        }
        if (hasValue && loweredKey == "extensions.partialclone") {
            refuse(partialCloneReason);
        }
        // A helper for one URL pattern is judged with the endpoint it could serve.
        if (loweredKey == generalHelperKey) {
            validateCredentialHelper(entry.value);
        }
    }
}

std::vector<std::string> SilentFetchSafety::fetchRefspecs(std::span<const GitConfigurationEntry> entries,
                                                          const GitRemoteName& remote) {
    const std::string key = remoteKey(remote, "fetch");
    std::vector<std::string> refspecs;
    for (const GitConfigurationEntry& entry : entries) {
        if (entry.key == key) {
            refspecs.push_back(entry.value);
        }
    }
    return refspecs;
}

std::string SilentFetchSafety::tagOption(std::span<const GitConfigurationEntry> entries,
                                         const GitRemoteName& remote) {
    const std::string key = remoteKey(remote, "tagopt");
    const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                   [&](const GitConfigurationEntry& entry) { return entry.key == key; });
    return last == entries.rend() ? std::string() : last->value;
}

void SilentFetchSafety::validateMappingsAndTags(std::span<const std::string> refspecs,
                                                std::string_view tagOption, const GitRemoteName& remote) {
    AutomaticFetchSafety::validateRefspecs(refspecs, remote);
    if (!tagOption.empty() && tagOption != "--no-tags") {
        refuse(tagPolicyReason);
    }
}

std::string SilentFetchSafety::normalizedEndpoint(std::string_view url, const FileURL& workingTreeURL) {
    if (url.find("://") != std::string_view::npos) {
        return std::string(url);
    }
    const std::size_t colon = url.find(':');
    if (colon != std::string_view::npos && url.substr(0, colon).find('/') == std::string_view::npos) {
        return std::string(url);
    }
    std::string path =
        url.starts_with('/') ? std::string(url) : workingTreeURL.path() + "/" + std::string(url);
    const std::optional<FileURL> local = FileURL::fromPath(path);
    // Only a NUL byte keeps an absolute path from being a URL; such a text is refused as a transport.
    return local ? standardizedPath(*local) : std::string(url);
}

void SilentFetchSafety::validateEndpoint(std::string_view endpoint,
                                         std::span<const GitConfigurationEntry> entries) {
    AutomaticFetchSafety::validateEndpoint(endpoint);
    const std::string aliasPrefix = "remote." + std::string(endpoint) + ".";
    const std::string aliasKey = "remotes." + std::string(endpoint);
    constexpr std::string_view rewritePrefix = "url.";
    constexpr std::string_view rewriteSuffix = ".insteadof";
    for (const GitConfigurationEntry& entry : entries) {
        if (entry.key.starts_with(aliasPrefix) || entry.key == aliasKey) {
            refuse(remoteAliasReason);
        }
        const std::string loweredKey = lowerCasedASCII(entry.key);
        if (isScopedCredentialHelperKey(loweredKey)) {
            // The pattern as written: Git compares its host without regard to case, and so does this.
            const std::string_view pattern = std::string_view(entry.key).substr(
                credentialPrefix.size(), entry.key.size() - credentialPrefix.size() - helperSuffix.size());
            if (helperPatternMayApply(pattern, endpoint)) {
                validateCredentialHelper(entry.value);
            }
        }
        if (loweredKey.starts_with(rewritePrefix) && loweredKey.ends_with(rewriteSuffix) &&
            loweredKey.size() >= rewritePrefix.size() + rewriteSuffix.size() &&
            endpoint.starts_with(entry.value)) {
            // Git rewrites the URL it is handed on the command line too, so a rule that still matches
            // the resolved URL would send the fetch somewhere else.
            const std::string_view base = std::string_view(entry.key).substr(
                rewritePrefix.size(), entry.key.size() - rewritePrefix.size() - rewriteSuffix.size());
            const std::string rewritten =
                std::string(base) + std::string(endpoint.substr(entry.value.size()));
            if (rewritten != endpoint) {
                refuse(rewrittenAgainReason);
            }
        }
    }
}

} // namespace vandrel
