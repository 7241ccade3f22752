// The one push URL of a remote that a push by URL may use in place of the remote's name.

#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/URLComponents.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>

namespace vandrel {

namespace {

// Turns a remote's name into the single URL or path that a tag push can be aimed at, or throws
// with a message saying why there is none. resolveTagPushEndpoint asks Git for the push URLs,
// brings the one answer into a fixed form with endpointText, then tests that form against the
// whole configuration. The form has to be stable, because callers resolve the same remote
// repeatedly and treat any difference as a changed destination.
constexpr std::string_view notOnePushURLMessage =
    "Choose a remote with exactly one push destination. Multiple push URLs are not supported for tag "
    "publication.";
constexpr std::string_view configurationUnverifiedMessage =
    "The remote's effective transport configuration could not be verified.";
constexpr std::string_view unsupportedTransportMessage =
    "This remote transport is not supported for exact tag publication.";
constexpr std::string_view customRemoteHelperMessage =
    "Custom remote helpers are not supported for exact tag publication.";
constexpr std::string_view ambiguousRemoteNameMessage =
    "The push URL is also configured as a remote or remote group. Review that ambiguous configuration "
    "before publishing a tag.";
constexpr std::string_view customTransportMessage =
    "This remote uses custom transport settings that exact tag publication cannot preserve.";
constexpr std::string_view rewrittenAgainMessage =
    "The resolved push URL would be rewritten again. Review the remote URL configuration before publishing "
    "a tag.";

constexpr std::array<std::string_view, 5> supportedSchemes = {"https", "http", "ssh", "git", "file"};

[[noreturn]] void refuse(std::string_view message) {
    throw GitCommandFailure(GitRequest::references(), std::nullopt, std::string(message));
}

// Works byte by byte and keeps the length, so offsets found in the lowered copy also fit the
// original. The unsigned char parameter matters: std::tolower is undefined for the negative values
// that non-ASCII bytes have where char is signed.
std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return result;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first; for a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text Git would push to: a URL with a scheme or the host-and-path form as Git reported it, a local
// path made absolute against the repository folder and standardised.
std::string endpointText(const std::string& url, const std::string& repositoryPath) {
    if (url.find("://") != std::string::npos) {
        const std::optional<URLComponents> components = URLComponents::parse(url);
        if (!components || components->scheme.empty() ||
            std::find(supportedSchemes.begin(), supportedSchemes.end(), lowercased(components->scheme)) ==
                supportedSchemes.end()) {
            refuse(unsupportedTransportMessage);
        }
        return url;
    }
    const auto colon = url.find(':');
    // A colon before any slash marks the host form: "git@host:team/x.git" has "git@host" in front
    // and is returned unchanged. In "./a:b" a slash comes first, so it is treated as a local path.
    if (colon != std::string::npos && url.substr(0, colon).find('/') == std::string::npos) {
        if (url.find("::") != std::string::npos) {
            refuse(customRemoteHelperMessage);
        }
        return url;
    }
    // Resolved by text alone, without following symbolic links: "/work/app" with "../origin.git/"
    // gives "/work/origin.git/", and the loop below drops the last slash. An absolute url replaces
    // the repository path altogether.
    std::string path = (std::filesystem::path(repositoryPath) / url).lexically_normal().native();
    // "../origin.git/" and ".." name a folder as well as "../origin.git" does; the standardized form
    // ends without "/", so that one folder has one endpoint text.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Git applied the URL rules once when it reported the push URL; a rule that would change it again makes
// the URL Git pushes to differ from the one reviewed.
void refuseAmbiguousConfiguration(std::span<const GitConfigurationEntry> configuration,
                                  const std::string& endpoint, const std::string& remote) {
    const std::array<std::string, 4> transportKeys = {
        "remote." + remote + ".vcs", "remote." + remote + ".receivepack", "remote." + remote + ".uploadpack",
        "remote." + remote + ".proxy"};
    for (const GitConfigurationEntry& entry : configuration) {
        // Git first looks up a push argument among its configured remotes, so a section named like
        // the endpoint would bring in its own settings. The closing dot keeps "/srv/a" from
        // matching a remote called "/srv/ab".
        if (startsWith(entry.key, "remote." + endpoint + ".") || entry.key == "remotes." + endpoint) {
            refuse(ambiguousRemoteNameMessage);
        }
        // An empty value counts as not set.
        if (!entry.value.empty() &&
            std::find(transportKeys.begin(), transportKeys.end(), entry.key) != transportKeys.end()) {
            refuse(customTransportMessage);
        }
        const std::string loweredKey = lowercased(entry.key);
        // The leading dots keep the two rules apart: a key ending in ".pushinsteadof" does not end
        // in ".insteadof".
        for (const std::string_view suffix :
             {std::string_view(".insteadof"), std::string_view(".pushinsteadof")}) {
            // The 4 is the length of "url.". The size test rules out "url.insteadof", whose one
            // dot satisfies both other tests: at 13 characters it is below 4 + 10, and the length
            // computed below would wrap around.
            if (!startsWith(loweredKey, "url.") || !endsWith(loweredKey, suffix) ||
                loweredKey.size() < 4 + suffix.size()) {
                continue;
            }
            // Cut from the original key, not the lowered one, since the case of a path in the base
            // can matter.
            const std::string base = entry.key.substr(4, entry.key.size() - 4 - suffix.size());
            if (startsWith(endpoint, entry.value)) {
                const std::string rewrite = base + endpoint.substr(entry.value.size());
                if (rewrite != endpoint) {
                    refuse(rewrittenAgainMessage);
                }
            }
        }
    }
}

} // namespace

TagPushDestination RepositorySession::resolveTagPushEndpoint(const GitRemoteName& remote,
                                                             const TaskContext& context) {
    throwIfClosedOrCancelled(context);
    const GitResponse urlsAnswer =
        executor_->executeWithin(GitRequest::tagPushURLs(remote), repositoryURL_, backend_, context);
    const auto* urls = std::get_if<GitResponse::TagPushURLs>(&urlsAnswer.value());
    // No URL, several URLs and an answer of another kind all end here, so front() below has an
    // element.
    if (!urls || urls->urls.size() != 1) {
        refuse(notOnePushURLMessage);
    }
    const std::string& url = urls->urls.front();
    // The empty test guards front(). A leading '-' could be read by Git as an option instead of a
    // destination.
    if (url.empty() || containsControlCharacter(url) || url.front() == '-') {
        refuse(notOnePushURLMessage);
    }
    const GitResponse configurationAnswer =
        executor_->executeWithin(GitRequest::configuration(), repositoryURL_, backend_, context);
    const auto* configuration = std::get_if<GitResponse::Configuration>(&configurationAnswer.value());
    if (!configuration) {
        refuse(configurationUnverifiedMessage);
    }
    // The configuration is checked against the finished endpoint, not the reported url, because
    // the endpoint is the text handed back as the destination.
    std::string endpoint = endpointText(url, repositoryURL_.path());
    refuseAmbiguousConfiguration(configuration->entries, endpoint, remote.text());
    throwIfClosedOrCancelled(context);
    return TagPushDestination{.remote = remote, .url = std::move(endpoint)};
}

} // namespace vandrel
