/*
 * Splits a URL into scheme, user information, host, port, path, query and fragment, and
 * percent-encodes or decodes byte strings. Parsing is strict: one character outside a part's set,
 * or an incomplete escape, rejects the whole text. The delimiters are peeled off in a fixed order,
 * fragment, query, authority, then path, and each part is checked before it is stored. Parts are
 * stored as written, still percent-encoded; decoding is a separate step that the caller asks for.
 */
#include "VandrelPlatform/URLComponents.hpp"

#include <cstddef>
#include <cstdint>

namespace vandrel {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit, which isHexDigit relies on; call it for a value
// only after that check.
int hexDigitValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHexDigit(char c) {
    return hexDigitValue(c) >= 0;
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    switch (c) {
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
        return false;
    }
}

// True when every character is unreserved, a sub-delimiter, one of `extra`, or a complete "%XX".
bool consistsOfURLCharacters(std::string_view text, std::string_view extra) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4" index + 2 equals the size and the
            // text is refused, while "%41" passes.
            if (index + 2 >= text.size() || !isHexDigit(text[index + 1]) || !isHexDigit(text[index + 2])) {
                return false;
            }
            index += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// A decimal octet without leading zeros, as the URI syntax requires inside an IPv6 literal.
bool isDecimalOctet(std::string_view text) {
    // The limit of three digits also bounds the sum below at 999, so value cannot overflow. "0"
    // passes, "01" and "256" do not.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isIPv4Address(std::string_view text) {
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.');
        // The fourth piece is all that remains, not just the text up to a dot. "1.2.3.4.5"
        // therefore leaves "4.5", which isDecimalOctet refuses because of the dot.
        const std::string_view piece = octet < 3 ? text.substr(0, dot) : text;
        if ((octet < 3 && dot == std::string_view::npos) || !isDecimalOctet(piece)) {
            return false;
        }
        text = octet < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return true;
}

// Counts the 16-bit groups of a ":"-separated run; an IPv4 address may end the run and counts as two.
bool countIPv6Groups(std::string_view text, bool allowsIPv4Tail, int& groups) {
    groups = 0;
    // An empty run is valid with zero groups, since either side of "::" may be empty, as in "::1"
    // or "::" alone.
    if (text.empty()) {
        return true;
    }
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        const bool isLast = colon == std::string_view::npos;
        if (isLast && allowsIPv4Tail && piece.find('.') != std::string_view::npos) {
            if (!isIPv4Address(piece)) {
                return false;
            }
            groups += 2;
        } else {
            // An empty piece comes from a stray colon at the start or end of a run, such as "1:",
            // and makes the address invalid.
            if (piece.empty() || piece.size() > 4) {
                return false;
            }
            for (const char c : piece) {
                if (!isHexDigit(c)) {
                    return false;
                }
            }
            groups += 1;
        }
        if (isLast) {
            return true;
        }
        text = text.substr(colon + 1);
    }
}

bool isIPv6Address(std::string_view text) {
    const std::size_t elision = text.find("::");
    int groups = 0;
    if (elision == std::string_view::npos) {
        return countIPv6Groups(text, true, groups) && groups == 8;
    }
    // The search starts one character after the first match, so overlapping colons are caught too:
    // "1:::2" matches at 1 and again at 2 and is refused.
    if (text.find("::", elision + 1) != std::string_view::npos) {
        return false;
    }
    int leading = 0;
    int trailing = 0;
    return countIPv6Groups(text.substr(0, elision), false, leading) &&
           countIPv6Groups(text.substr(elision + 2), true, trailing) && leading + trailing <= 7;
}

// The text between the brackets of an IP literal: an IPv6 address or "v" HEX "." and more.
bool isIPLiteralContent(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
        const std::size_t dot = text.find('.');
        // A dot below index 2 means no hex digit after the "v", and a dot in last place means
        // nothing follows it; "v1.a" is the shortest form accepted.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) {
            return false;
        }
        for (const char c : text.substr(1, dot - 1)) {
            if (!isHexDigit(c)) {
                return false;
            }
        }
        const std::string_view rest = text.substr(dot + 1);
        for (const char c : rest) {
            if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':') {
                return false;
            }
        }
        return true;
    }
    return isIPv6Address(text);
}

// An empty result has two meanings, told apart by isValid: no digits at all is valid and means no
// port, as in "host:", while a non-digit or a value too large is invalid. Leading zeros are
// accepted, so "0080" gives 80.
std::optional<std::uint16_t> parsePort(std::string_view digits, bool& isValid) {
    isValid = true;
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) {
            isValid = false;
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // No port is above 65535; stopping here also keeps a long run of digits from overflowing.
        if (value > 65535) {
            isValid = false;
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

// Fills components as it goes, so after a false return they may be half set and must be dropped,
// as parse does.
bool parseAuthority(std::string_view authority, URLComponents& components) {
    // Splits at the first "@". A second one is left in the host or port, where it is not an
    // allowed character, so "a@b@c" is refused.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInformation = authority.substr(0, at);
        if (!consistsOfURLCharacters(userInformation, ":")) {
            return false;
        }
        components.userInformation = std::string(userInformation);
        authority = authority.substr(at + 1);
    }
    std::string_view host;
    std::string_view afterHost;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIPLiteralContent(authority.substr(1, close - 1))) {
            return false;
        }
        // The brackets stay part of the stored host: "[::1]:80" gives the host "[::1]" and leaves
        // ":80" for the port. The colons inside the address are why this form is cut at "]" and
        // not at the first colon.
        host = authority.substr(0, close + 1);
        afterHost = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (!consistsOfURLCharacters(host, "")) {
            return false;
        }
    }
    components.host = std::string(host);
    if (!afterHost.empty()) {
        if (afterHost.front() != ':') {
            return false;
        }
        bool isValid = true;
        components.port = parsePort(afterHost.substr(1), isValid);
        if (!isValid) {
            return false;
        }
    }
    return true;
}

char upperHexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0xF];
}

} // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) {
        return std::nullopt;
    }
    URLComponents components;
    components.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment must go first, because a "?" after the "#" belongs to it: "a:b#c?d" has the
    // fragment "c?d" and no query. A second "#" is not in the allowed set and fails the parse.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!consistsOfURLCharacters(fragment, ":@/?")) {
            return std::nullopt;
        }
        components.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!consistsOfURLCharacters(query, ":@/?")) {
            return std::nullopt;
        }
        components.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), components)) {
            return std::nullopt;
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!consistsOfURLCharacters(rest, ":@/")) {
        return std::nullopt;
    }
    components.path = std::string(rest);
    return components;
}

// Decoding turns "%2F" into "/", so split the encoded path first when the segments matter.
std::string URLComponents::percentDecodedPath() const {
    // A path from `parse` always decodes; one assembled by hand keeps an incomplete escape as written.
    return percentDecoded(path).value_or(path);
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". If the unencoded set contains "%", existing
// escapes pass through and the result no longer decodes back to the input in every case.
std::string percentEncoded(std::string_view bytes, std::string_view unencodedCharacters) {
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        if (unencodedCharacters.find(c) != std::string_view::npos) {
            encoded.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(upperHexDigit(byte >> 4));
            // No shift is needed for the low digit, since upperHexDigit masks the value to four
            // bits: 0xC3 gives "C" above and "3" here.
            encoded.push_back(upperHexDigit(byte));
        }
    }
    return encoded;
}

// Makes a single pass, so decoded output is not decoded again: "%2541" gives "%41". A "+" stays a
// plus sign, and the result may hold arbitrary bytes, including zero or ill-formed UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size() || !isHexDigit(text[index + 1]) || !isHexDigit(text[index + 2])) {
            return std::nullopt;
        }
        decoded.push_back(
            static_cast<char>(hexDigitValue(text[index + 1]) * 16 + hexDigitValue(text[index + 2])));
        index += 2;
    }
    return decoded;
}

} // namespace vandrel
