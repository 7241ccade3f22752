#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/RegularExpression.hpp"
#include "VandrelPlatform/URLComponents.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>
#include <vector>

namespace vandrel {
namespace {

// user@host:path, where the host is a name or a bracketed IPv6 literal with an optional zone, and the
// path is not empty and does not begin with ":" (which would make it Git's "host::transport" form).
constexpr std::string_view scpLikePatternText =
    R"(^(?:([A-Za-z0-9_.$-]+)@)?(\[[A-Fa-f0-9:.]+(?:%[A-Za-z0-9_.-]+)?\]|[A-Za-z0-9_.-]+):([^:].*)$)";

// A user shown beside a host must look like an account name, not like a token or an encoded address.
constexpr std::string_view userCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.$-";

constexpr std::array<std::string_view, 7> acceptedSchemes = {"ssh", "git",  "http", "https",
                                                             "ftp", "ftps", "file"};

// Compiled once per process; no value when the pattern does not compile, and every scp-like address is
// then hidden.
const std::optional<RegularExpression>& scpLikePattern() {
    static const std::optional<RegularExpression> pattern = []() -> std::optional<RegularExpression> {
        try {
            return RegularExpression(scpLikePatternText);
        } catch (const RegularExpressionError&) {
            return std::nullopt;
        }
    }();
    return pattern;
}

bool containsControlOrFormatCharacter(std::string_view text) {
    const std::u32string scalars = unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isControlOrFormatCharacter);
}

bool isLocalPath(std::string_view address) {
    return address.starts_with('/') || address.starts_with("./") || address.starts_with("../") ||
           address.starts_with("~/");
}

std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lowered;
}

bool isDisplayableUser(std::string_view user) {
    return !user.empty() && user.find_first_not_of(userCharacters) == std::string_view::npos;
}

std::string hidden() {
    return std::string(RemoteAddressDisplay::hiddenAddressText);
}

// The decoded user of the URL's user information (the part before any ":"), when there is one.
std::optional<std::string> decodedUser(const URLComponents& components) {
    if (!components.userInformation) {
        return std::nullopt;
    }
    const std::string_view information = *components.userInformation;
    return percentDecoded(information.substr(0, information.find(':')));
}

std::string displayURL(std::string_view address) {
    const std::optional<URLComponents> components = URLComponents::parse(address);
    if (!components) {
        return hidden();
    }
    const std::string scheme = lowercasedASCII(components->scheme);
    if (std::find(acceptedSchemes.begin(), acceptedSchemes.end(), scheme) == acceptedSchemes.end()) {
        return hidden();
    }
    if (scheme != "file" && (!components->host || components->host->empty())) {
        return hidden();
    }
    const std::optional<std::string> user = scheme == "ssh" ? decodedUser(*components) : std::nullopt;

    // Scheme, host, port and path only: the user information, query and fragment are where credentials
    // travel.
    std::string rebuilt = components->scheme + ":";
    if (components->host) {
        rebuilt += "//" + *components->host;
        if (components->port) {
            rebuilt += ":" + std::to_string(*components->port);
        }
    }
    rebuilt += components->path;
    std::string redacted = SensitiveDataRedactor::redact(rebuilt);

    // Put back after redaction, whose rule for a user in front of a host would otherwise hide it.
    const std::size_t separator = redacted.find("://");
    if (user && isDisplayableUser(*user) && separator != std::string::npos) {
        redacted.insert(separator + 3, *user + "@");
    }
    return redacted;
}

std::string displayScpLikeAddress(std::string_view address) {
    const std::optional<RegularExpression>& pattern = scpLikePattern();
    if (!pattern) {
        return hidden();
    }
    const auto groups = pattern->firstMatch(address);
    // The whole text must match; ICU's "$" would also accept a final line separator left unmatched.
    if (!groups || groups->size() < 4 || (*groups)[0] != address) {
        return hidden();
    }
    const std::optional<std::string>& user = (*groups)[1];
    const std::optional<std::string>& host = (*groups)[2];
    const std::optional<std::string>& path = (*groups)[3];
    if (!host || !path) {
        return hidden();
    }
    // "token:secret@host" in front of the path is a credential, not a folder name.
    const std::string_view firstSegment = std::string_view(*path).substr(0, path->find('/'));
    if (firstSegment.find('@') != std::string_view::npos &&
        firstSegment.find(':') != std::string_view::npos) {
        return hidden();
    }
    std::string redacted = SensitiveDataRedactor::redact(*host + ":" + *path);
    if (user) {
        return *user + "@" + redacted;
    }
    return redacted;
}

} // namespace

std::string RemoteAddressDisplay::displayText(std::string_view address) {
    try {
        if (containsControlOrFormatCharacter(address)) {
            return hidden();
        }
        if (isLocalPath(address)) {
            return std::string(address);
        }
        if (address.find("://") != std::string_view::npos) {
            return displayURL(address);
        }
        const std::size_t colon = address.find(':');
        // A remote name or a relative path, with or without a colon further on.
        if (colon == std::string_view::npos || address.substr(0, colon).find('/') != std::string_view::npos) {
            return SensitiveDataRedactor::redact(address);
        }
        return displayScpLikeAddress(address);
    } catch (const std::exception&) {
        // Only allocation or a text too long for the pattern engine gets here; show nothing of it.
        return hidden();
    }
}

} // namespace vandrel
