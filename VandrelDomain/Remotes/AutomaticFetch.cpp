/*
 * Decides whether a remote's refspecs and address qualify for an unattended fetch, and builds the
 * context describing such a fetch along with its state key. The two validators share no state:
 * each passes its input through small predicates and ends in `refuse`, which throws, so returning
 * normally is the only sign of acceptance. Building a context only normalizes its two URLs; it
 * runs neither validator. Refspecs are judged one side at a time as reference names, while
 * addresses are sorted by their separators into URLs, absolute paths and scp-like forms.
 */
#include "VandrelDomain/Remotes/AutomaticFetch.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/URLComponents.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto AutomaticFetchContext::jsonFields() {
    using C = AutomaticFetchContext;
    // The strings are the keys of the JSON form, so renaming one changes the coded format even
    // though the member keeps its name.
    return std::tuple{jsonField("repositoryURL", &C::repositoryURL),
                      jsonField("commonGitDirectoryURL", &C::commonGitDirectoryURL),
                      jsonField("remote", &C::remote),
                      jsonField("localReference", &C::localReference),
                      jsonField("upstreamReference", &C::upstreamReference),
                      jsonField("endpoint", &C::endpoint),
                      jsonField("fetchRefspecs", &C::fetchRefspecs),
                      jsonField("automaticallyFollowTags", &C::automaticallyFollowTags),
                      jsonField("configurationFingerprint", &C::configurationFingerprint)};
}

namespace {

constexpr std::size_t notFound = std::string_view::npos;

// Stops at one character, so the root "/" survives, and an empty path is returned unchanged.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// "." and ".." resolved lexically; a trailing "/" (a folder's URL) is kept as written.
FileURL standardized(const FileURL& url) {
    // `lexically_normal` can add a slash of its own: "/a/b/.." becomes "/a/". Stripping first and
    // restoring the slash only if the input had one gives "/a" here, while "/a/b/../" gives "/a/".
    std::string path = withoutTrailingSlashes(std::filesystem::path(url.path()).lexically_normal().string());
    if (url.path().size() > 1 && url.path().back() == '/' && path != "/") {
        path.push_back('/');
    }
    // Still absolute and free of NUL, so it always makes a URL.
    return FileURL::fromPath(path).value_or(url);
}

// Never returns, so callers may rely on the checked condition in the lines that follow, such as
// dereferencing a parsed value.
[[noreturn]] void refuse(std::string_view reason) {
    throw AutomaticFetchUnavailable(std::string(reason));
}

// What a placeholder stands for when a pattern's "*" is checked as part of a reference name.
constexpr std::string_view patternPlaceholder = "vandrel-pattern";

bool hasLockComponent(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        // Capping `end` at the text's size ends the loop: after the last component `start` is size
        // + 1. An uncapped npos would wrap to 0 when incremented and start over.
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (text.substr(start, end - start).ends_with(".lock")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// One side of a refspec: a reference below `prefix`, or a pattern with one "*", that Git reads as
// nothing else.
bool isSafeRefPattern(std::string_view pattern, std::string_view prefix) {
    // A bare prefix such as "refs/heads/" names no branch and is refused with the rest.
    if (!pattern.starts_with(prefix) || pattern.size() <= prefix.size()) {
        return false;
    }
    if (std::count(pattern.begin(), pattern.end(), '*') > 1) {
        return false;
    }
    // Runs on the pattern as written. "*" is missing from the list because the count above already
    // limits it to one.
    if (containsSpaceOrControlCharacter(pattern) || pattern.find_first_of("~^:?[\\") != notFound) {
        return false;
    }
    std::string replaced;
    for (const char character : pattern) {
        if (character == '*') {
            replaced += patternPlaceholder;
        } else {
            replaced += character;
        }
    }
    // A "*" right before ".lock" is caught too: the placeholder then ends with ".lock".
    return GitReferenceName::make(replaced).has_value() && !hasLockComponent(replaced);
}

// Expects the pattern without its leading "^", which `isSafeRefPattern` would reject.
bool isSafeNegativeRefspec(std::string_view pattern) {
    return isSafeRefPattern(pattern, "refs/heads/") && pattern.find(':') == notFound;
}

bool isSafeMapping(std::string_view refspec, std::string_view destinationPrefix) {
    if (refspec.starts_with('+')) {
        refspec.remove_prefix(1);
    }
    const std::size_t colon = refspec.find(':');
    if (colon == notFound || refspec.find(':', colon + 1) != notFound) {
        return false;
    }
    const std::string_view source = refspec.substr(0, colon);
    const std::string_view destination = refspec.substr(colon + 1);
    return isSafeRefPattern(source, "refs/heads/") && isSafeRefPattern(destination, destinationPrefix) &&
           std::count(source.begin(), source.end(), '*') ==
               std::count(destination.begin(), destination.end(), '*');
}

// Changes only A to Z, independent of the locale, so "HTTPS" and "https" select the same scheme.
std::string lowerCasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

// Compared with a lowered scheme, so entries must be lower case.
constexpr std::array<std::string_view, 5> automaticSchemes = {"https", "http", "ssh", "git", "file"};

void validateURLEndpoint(std::string_view endpoint) {
    const auto components = URLComponents::parse(endpoint);
    if (!components || components->scheme.empty()) {
        refuse(AutomaticFetchSafety::unsupportedTransportReason);
    }
    const std::string scheme = lowerCasedASCII(components->scheme);
    if (std::find(automaticSchemes.begin(), automaticSchemes.end(), scheme) == automaticSchemes.end()) {
        refuse(AutomaticFetchSafety::unsupportedTransportReason);
    }
    if (scheme == "file") {
        return;
    }
    if (!components->host || components->host->empty()) {
        refuse(AutomaticFetchSafety::unsupportedTransportReason);
    }
    // Git hands an http address to its transport helper on the helper's command line.
    if ((scheme == "http" || scheme == "https") && components->userInformation &&
        components->userInformation->find(':') != std::string::npos) {
        refuse(AutomaticFetchSafety::passwordEndpointReason);
    }
}

// Tests decoded characters, not bytes, so a space encoded in several bytes is seen as one
// character.
bool containsWhiteSpace(std::string_view text) {
    const std::u32string scalars = unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isWhitespaceOrNewline);
}

// Needs an endpoint that contains a ":"; `validateEndpoint` makes sure of it.
// "git@host:team/r.git" splits into "git@host" and "team/r.git". A "/" before the first colon is
// refused, since Git reads such text as a local path.
void validateScpLikeEndpoint(std::string_view endpoint) {
    const std::size_t colon = endpoint.find(':');
    const std::string_view host = endpoint.substr(0, colon);
    const std::string_view path = endpoint.substr(colon + 1);
    if (host.empty() || host.find('/') != notFound || containsWhiteSpace(host) || path.empty()) {
        refuse(AutomaticFetchSafety::unsupportedTransportReason);
    }
}

} // namespace

AutomaticFetchContext
AutomaticFetchContext::make(FileURL repositoryURL, FileURL commonGitDirectoryURL, GitRemoteName remote,
                            std::optional<GitReferenceName> localReference,
                            std::optional<GitReferenceName> upstreamReference, std::string endpoint,
                            std::vector<std::string> fetchRefspecs, std::string configurationFingerprint,
                            bool automaticallyFollowTags) {
    // Designated initializers must follow the members' declaration order, which puts the tag flag
    // before the fingerprint, unlike the parameters.
    return AutomaticFetchContext{.repositoryURL = standardized(repositoryURL),
                                 .commonGitDirectoryURL = standardized(commonGitDirectoryURL),
                                 .remote = std::move(remote),
                                 .localReference = std::move(localReference),
                                 .upstreamReference = std::move(upstreamReference),
                                 .endpoint = std::move(endpoint),
                                 .fetchRefspecs = std::move(fetchRefspecs),
                                 .automaticallyFollowTags = automaticallyFollowTags,
                                 .configurationFingerprint = std::move(configurationFingerprint)};
}

std::string AutomaticFetchContext::coordinationKey() const {
    // Dropping trailing slashes gives "/r/.git/" and "/r/.git" the same key. The NULs keep
    // neighbouring parts from running together.
    std::string key = withoutTrailingSlashes(commonGitDirectoryURL.path());
    key += '\0';
    key += remote.rawValue();
    key += '\0';
    key += configurationFingerprint;
    return key;
}

void AutomaticFetchSafety::validateRefspecs(std::span<const std::string> refspecs,
                                            const GitRemoteName& remote) {
    // The remote's name is checked again because it becomes part of the prefix that every
    // destination is held to.
    if (!GitRemoteName::make(remote.rawValue()) || refspecs.empty()) {
        refuse(missingMappingReason);
    }
    // The closing "/" matters: for "origin" it keeps "refs/remotes/origin2/main" from matching.
    const std::string destinationPrefix = "refs/remotes/" + remote.rawValue() + "/";
    std::size_t mappings = 0;
    for (const std::string& refspec : refspecs) {
        if (refspec.starts_with('^')) {
            if (!isSafeNegativeRefspec(std::string_view(refspec).substr(1))) {
                refuse(unsupportedMappingReason);
            }
        } else if (isSafeMapping(refspec, destinationPrefix)) {
            ++mappings;
        } else {
            refuse(unsupportedMappingReason);
        }
    }
    // Negative refspecs alone fetch nothing.
    if (mappings == 0) {
        refuse(unsupportedMappingReason);
    }
}

void AutomaticFetchSafety::validateEndpoint(std::string_view endpoint) {
    // A leading "-" could be taken by Git for an option instead of an address.
    if (endpoint.empty() || endpoint.starts_with('-') || containsControlCharacter(endpoint)) {
        refuse(unsupportedTransportReason);
    }
    // "<transport>::<address>" makes Git run the program git-remote-<transport>. Refused wherever the
    // "::" stands before the first "://", not only when there is no "://" at all: in "file::x://y" the
    // "://" belongs to the address handed to that program. A "::" after "://" (an IPv6 host) is the
    // URL's own business.
    const std::size_t transportSeparator = endpoint.find("::");
    const std::size_t schemeSeparator = endpoint.find("://");
    if (transportSeparator != notFound &&
        (schemeSeparator == notFound || transportSeparator < schemeSeparator)) {
        refuse(unsupportedTransportReason);
    }
    if (schemeSeparator != notFound) {
        validateURLEndpoint(endpoint);
        return;
    }
    if (endpoint.starts_with('/')) {
        return;
    }
    // With no colon and no leading "/", what is left is a relative path or a bare name, whose
    // meaning depends on the working directory or the configuration.
    if (endpoint.find(':') == notFound) {
        refuse(inexactEndpointReason);
    }
    validateScpLikeEndpoint(endpoint);
}

// Provides the instantiation that the header declares `extern`. It must stay below `jsonFields`,
// whose deduced return type is unknown until its body has been seen.
template struct JSONForm<AutomaticFetchContext>;

} // namespace vandrel
