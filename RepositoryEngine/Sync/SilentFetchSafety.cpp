#include "RepositoryEngine/Sync/SilentFetchSafety.hpp"

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelDomain/Remotes/AutomaticFetchEnvironment.hpp"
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
// The spellings of a Boolean false; an empty value means false too, but "[section] variable" with no
// value at all, which Git lists the same way, means true.
constexpr std::array<std::string_view, 4> falseValues = {"false", "no", "off", "0"};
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
constexpr std::string_view httpPrefix = "http.";
constexpr std::string_view followRedirectsSuffix = ".followredirects";

bool consistsOf(std::string_view text, std::string_view characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

// What a lower-cased host name, a scheme and an IPv6 literal are made of where they are plain.
constexpr std::string_view hostNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr std::string_view schemeCharacters = "abcdefghijklmnopqrstuvwxyz0123456789+.-";
constexpr std::string_view ipv6Characters = "0123456789abcdef:.";

// A host as Git compares it, when it can be told apart from another for sure: percent-decoded,
// lower-cased, without trailing dots, an IPv6 literal lower-cased inside its brackets. None for a host
// that holds anything else (a wildcard, an encoded "/" or "@", a byte above 0x7F): Git's own parsing
// of such text may find the endpoint's host in it.
std::optional<std::string> comparableHost(std::string_view host) {
    if (host.starts_with('[')) {
        const std::string lowered = lowerCasedASCII(host);
        if (lowered.size() < 3 || !lowered.ends_with(']') ||
            !consistsOf(std::string_view(lowered).substr(1, lowered.size() - 2), ipv6Characters)) {
            return std::nullopt;
        }
        return lowered;
    }
    const std::optional<std::string> decoded = percentDecoded(host);
    if (!decoded) {
        return std::nullopt;
    }
    std::string lowered = lowerCasedASCII(*decoded);
    // "example.com." is the same host as "example.com" to Git, on either side.
    while (lowered.ends_with('.')) {
        lowered.pop_back();
    }
    if (!consistsOf(lowered, hostNameCharacters)) {
        return std::nullopt;
    }
    return lowered;
}

// The comparable host of a URL or URL pattern after its scheme, read as Git reads it: the authority ends
// at the first "/", "?" or "#", and what stands before its first "@" is the user; the port goes. None
// when the text names no host, or one that cannot be told apart.
std::optional<std::string> authorityHost(std::string_view afterScheme) {
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    if (const std::size_t user = authority.find('@'); user != std::string_view::npos) {
        authority.remove_prefix(user + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    // Only ":" and digits are a port; anything else leaves Git's reading of the pattern open.
    if (!port.empty() &&
        (!port.starts_with(':') || port.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
        return std::nullopt;
    }
    return comparableHost(host);
}

// A URL Git may ask the credential helpers about: its scheme, lower-cased, and its comparable host. None
// for either where it cannot be told apart, so that every pattern may apply.
struct CredentialURL {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
};

// Whether Git could consult a value set for the URL pattern `pattern` ("credential.<pattern>.helper",
// "http.<pattern>.<variable>") for `url`. Git normalises both URLs before it compares them (letter
// case, percent-encoding, a trailing dot), and a credential pattern without a scheme applies to its host
// under any scheme; a pattern is ruled out only where its scheme or its host differs from the URL's
// after that normalisation. Whatever cannot be told apart counts as applying: a host with a wildcard or
// any other unusual text, and every path, user and port.
bool patternMayApplyTo(std::string_view pattern, const CredentialURL& url) {
    if (const std::size_t separator = pattern.find("://"); separator != std::string_view::npos) {
        const std::string patternScheme = lowerCasedASCII(pattern.substr(0, separator));
        if (url.scheme && consistsOf(patternScheme, schemeCharacters) && patternScheme != *url.scheme) {
            return false;
        }
        pattern.remove_prefix(separator + 3);
    }
    const std::optional<std::string> host = authorityHost(pattern);
    return !host || !url.host || *host == *url.host;
}

// The endpoint as Git asks the helpers about it, where it asks any: Git asks for credentials and reads
// its HTTP settings only over HTTP. An address that does not parse may be anything.
std::optional<CredentialURL> httpCredentialURL(std::string_view endpoint) {
    if (endpoint.find("://") == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<URLComponents> url = URLComponents::parse(endpoint);
    if (!url) {
        return CredentialURL{};
    }
    const std::string scheme = lowerCasedASCII(url->scheme);
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    return CredentialURL{.scheme = scheme, .host = url->host ? comparableHost(*url->host) : std::nullopt};
}

// Whether a value set for `pattern` could apply when Git fetches from `endpoint`.
bool patternMayApply(std::string_view pattern, std::string_view endpoint) {
    const std::optional<CredentialURL> url = httpCredentialURL(endpoint);
    return url && patternMayApplyTo(pattern, *url);
}

// A proxy as Git asks the helpers about it: its own URL, an "http://" one when it names no scheme.
CredentialURL proxyCredentialURL(std::string_view proxy) {
    std::string scheme = "http";
    if (const std::size_t separator = proxy.find("://"); separator != std::string_view::npos) {
        scheme = lowerCasedASCII(proxy.substr(0, separator));
        proxy.remove_prefix(separator + 3);
    }
    return CredentialURL{.scheme =
                             consistsOf(scheme, schemeCharacters) ? std::optional(scheme) : std::nullopt,
                         .host = authorityHost(proxy)};
}

// The `<pattern>` of a key "<prefix><pattern><suffix>" (prefix and suffix compared lower-cased), as
// written; none for another key.
std::optional<std::string_view> urlPatternOf(std::string_view key, std::string_view loweredKey,
                                             std::string_view prefix, std::string_view suffix) {
    if (!loweredKey.starts_with(prefix) || !loweredKey.ends_with(suffix) ||
        loweredKey.size() < prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    return key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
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

// The lower-cased variable of a key "http.<variable>" or "http.<pattern>.<variable>" whose value Git
// could apply when it fetches from `endpoint`; none for another key or a pattern that cannot apply.
std::optional<std::string_view> httpVariableFor(std::string_view key, std::string_view loweredKey,
                                                std::string_view endpoint) {
    if (!loweredKey.starts_with(httpPrefix)) {
        return std::nullopt;
    }
    const std::size_t dot = loweredKey.rfind('.');
    if (dot >= httpPrefix.size() &&
        !patternMayApply(key.substr(httpPrefix.size(), dot - httpPrefix.size()), endpoint)) {
        return std::nullopt;
    }
    return loweredKey.substr(dot + 1);
}

bool isEnvironmentVariable(const GitConfigurationEntry& entry, std::span<const std::string_view> names) {
    return entry.origin == AutomaticFetchEnvironment::origin &&
           std::find(names.begin(), names.end(), entry.key) != names.end();
}

// Every URL Git may ask the credential helpers about when it fetches from `endpoint`: none unless it
// fetches over HTTP. Then the endpoint's own; that of each proxy that may be in force, set for every URL,
// for a pattern that may apply or in the environment, since Git asks the helpers for a proxy's user
// before it connects (whatever "no_proxy" says) and has them erase what they gave when the proxy
// refuses a tunnel, user or not; and a client certificate's, "cert://" and its path, where a setting
// that may apply or the environment makes a certificate password-protected.
std::vector<CredentialURL> credentialURLs(std::string_view endpoint,
                                          std::span<const GitConfigurationEntry> entries) {
    const std::optional<CredentialURL> own = httpCredentialURL(endpoint);
    if (!own) {
        return {};
    }
    std::vector<CredentialURL> urls = {*own};
    bool protectedCertificate = false;
    for (const GitConfigurationEntry& entry : entries) {
        if (isEnvironmentVariable(entry, AutomaticFetchEnvironment::proxyVariables) && !entry.value.empty()) {
            urls.push_back(proxyCredentialURL(entry.value));
        }
        protectedCertificate = protectedCertificate ||
                               isEnvironmentVariable(entry, AutomaticFetchEnvironment::certificateVariables);
        const std::string loweredKey = lowerCasedASCII(entry.key);
        const std::optional<std::string_view> variable = httpVariableFor(entry.key, loweredKey, endpoint);
        // An empty proxy is none.
        if (variable == "proxy" && !entry.value.empty()) {
            urls.push_back(proxyCredentialURL(entry.value));
        }
        if ((variable == "sslcertpasswordprotected" || variable == "proxysslcertpasswordprotected") &&
            !isOneOf(std::string_view(lowerCasedASCII(entry.value)), falseValues)) {
            protectedCertificate = true;
        }
    }
    if (protectedCertificate) {
        urls.push_back(CredentialURL{.scheme = "cert", .host = std::nullopt});
    }
    return urls;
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
             !isOneOf(std::string_view(lowerCasedASCII(entry.value)), falseValues))) {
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
    const std::vector<CredentialURL> asked = credentialURLs(endpoint, entries);
    for (const GitConfigurationEntry& entry : entries) {
        if (entry.key.starts_with(aliasPrefix) || entry.key == aliasKey) {
            refuse(remoteAliasReason);
        }
        const std::string loweredKey = lowerCasedASCII(entry.key);
        // An empty pattern ("credential..helper") is no general helper, yet Git asks it for every URL.
        if (const std::optional<std::string_view> pattern =
                urlPatternOf(entry.key, loweredKey, credentialPrefix, helperSuffix);
            pattern && std::any_of(asked.begin(), asked.end(), [&](const CredentialURL& url) {
                return patternMayApplyTo(*pattern, url);
            })) {
            validateCredentialHelper(entry.value);
        }
        // The automatic fetch turns redirects off on its command line, which a setting for a URL
        // overrides: followed, a redirect would make Git ask the helpers of a host nobody judged.
        if (const std::optional<std::string_view> pattern =
                urlPatternOf(entry.key, loweredKey, httpPrefix, followRedirectsSuffix);
            pattern && patternMayApply(*pattern, endpoint) &&
            !isOneOf(std::string_view(lowerCasedASCII(entry.value)), falseValues)) {
            refuse(redirectPolicyReason);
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
