#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The parts of an absolute URL ("scheme:" followed by the rest) split by the generic syntax of URIs.
// Parsing is strict: a character that the syntax does not allow in its part (any byte above 0x7F,
// a space, a control character), a "%" not followed by two hexadecimal digits, a malformed IP literal
// or a port with a non-digit gives no value. Parts other than the path are kept exactly as written,
// percent-encoding and letter case included, so a caller compares hosts and schemes as it needs.
struct URLComponents {
    std::string scheme;
    // The text before "@" in the authority; absent when the authority has no "@".
    std::optional<std::string> userInformation;
    // Absent when the URL has no authority (no "//" after the scheme); may be empty ("file:///x").
    // An IP literal keeps its brackets.
    std::optional<std::string> host;
    // Absent when no port is written, also after an empty ":"; an empty port means the scheme's default.
    std::optional<std::uint16_t> port;
    // As written, percent-encoded; empty or beginning with "/" when there is an authority.
    std::string path;
    // The text after "?" (present, and empty, for a bare "?").
    std::optional<std::string> query;
    // The text after "#" (present, and empty, for a bare "#").
    std::optional<std::string> fragment;

    // The path with every "%XX" replaced by its byte; the bytes need not be UTF-8.
    std::string percentDecodedPath() const;

    static std::optional<URLComponents> parse(std::string_view text);

    friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

// The bytes with every byte outside `unencodedCharacters` written as "%" and two upper-case
// hexadecimal digits.
std::string percentEncoded(std::string_view bytes, std::string_view unencodedCharacters);

// The bytes with every "%XX" replaced by its byte; no value when a "%" is not followed by two
// hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace vandrel
