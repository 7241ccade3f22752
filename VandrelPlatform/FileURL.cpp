#include "VandrelPlatform/FileURL.hpp"

namespace vandrel {
namespace {

bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Characters a URL path may carry unescaped besides the unreserved ones.
bool isLiteralPathCharacter(unsigned char byte) {
    switch (byte) {
    case '/':
    case ':':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return isUnreserved(byte);
    }
}

int hexValue(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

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

std::optional<std::string> percentDecodedPath(std::string_view encoded) {
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        const char character = encoded[index];
        if (character == '%') {
            if (index + 2 >= encoded.size()) {
                return std::nullopt;
            }
            const int high = hexValue(encoded[index + 1]);
            const int low = hexValue(encoded[index + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                return std::nullopt;
            }
            path.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        } else if (isLiteralPathCharacter(static_cast<unsigned char>(character))) {
            path.push_back(character);
        } else {
            return std::nullopt;
        }
    }
    return path;
}

} // namespace

std::optional<FileURL> FileURL::fromPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return FileURL(std::string(path));
}

std::optional<FileURL> FileURL::parse(std::string_view text) {
    constexpr std::string_view prefix = "file://";
    if (text.size() < prefix.size() || !equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string_view afterScheme = text.substr(prefix.size());
    const std::size_t pathStart = afterScheme.find('/');
    if (pathStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = afterScheme.substr(0, pathStart);
    if (!host.empty() && !equalsIgnoringASCIICase(host, "localhost")) {
        return std::nullopt;
    }
    auto path = percentDecodedPath(afterScheme.substr(pathStart));
    if (!path) {
        return std::nullopt;
    }
    return fromPath(*path);
}

std::string FileURL::text() const {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "file://";
    text.reserve(text.size() + path_.size());
    for (const char character : path_) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '/' || isUnreserved(byte)) {
            text.push_back(character);
        } else {
            text.push_back('%');
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0x0F]);
        }
    }
    return text;
}

} // namespace vandrel
