/*
 * Turns paths and URL text into file URLs and back. Both ways in end in fromPath, the one check
 * that a path is absolute and free of NUL bytes, so text() encodes the stored path without
 * checking it again.
 */
#include "VandrelPlatform/FileURL.hpp"

#include "VandrelPlatform/URLComponents.hpp"

namespace vandrel {

namespace {

constexpr std::string_view unreservedCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// Folds only A to Z, and only in the first argument: a capital in lowerCase would never match.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
        if (character != lowerCase[index]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<FileURL> FileURL::fromPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return FileURL(std::string(path));
}

std::optional<FileURL> FileURL::parse(std::string_view text) {
    const auto components = URLComponents::parse(text);
    // The host must be present, though it may be empty, because the next check reads it through
    // the optional.
    if (!components || !equalsIgnoringASCIICase(components->scheme, "file") || !components->host ||
        components->userInformation || components->port || components->query || components->fragment) {
        return std::nullopt;
    }
    if (!components->host->empty() && !equalsIgnoringASCIICase(*components->host, "localhost")) {
        return std::nullopt;
    }
    // fromPath refuses a decoded NUL byte and a path that is not absolute.
    return fromPath(components->percentDecodedPath());
}

std::string FileURL::text() const {
    std::string unencoded(unreservedCharacters);
    unencoded.push_back('/');
    return "file://" + percentEncoded(path_, unencoded);
}

} // namespace vandrel
