#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Removes credentials from diagnostic text before it is stored or shown: Git's error output, error
// descriptions, activity titles and details, remote addresses on display.
class SensitiveDataRedactor {
public:
    SensitiveDataRedactor() = delete;

    // What stands wherever a credential was removed, and in place of text that was withheld unread.
    static constexpr std::string_view marker = "<redacted>";

    // The longest text, in bytes, that is redacted whole; no result is longer. A longer text keeps only
    // its leading whole lines (as many as fit once redacted), followed by the marker in place of the rest.
    // Far more than a person reads in a message, and little enough to be redacted in milliseconds.
    static constexpr std::size_t maximumTextLength = std::size_t{1} << 20;

    // The text with every credential that the fixed rules recognise replaced by the marker: credential
    // headers (Authorization, Proxy-Authorization, X-Auth-Token, Private-Token, X-Api-Key, Cookie,
    // Set-Cookie) wherever they stand on a line, the user information of any URL, the user of an
    // scp-like address, query parameters whose name holds "token", "password", "passwd", "secret" or
    // "key", "oauth2:" tokens, password, passphrase and user-name assignments (quoted values whole),
    // GitHub and GitLab token shapes and private-key blocks. Pure, thread-safe, never fails, and its time
    // grows linearly with the text. It does not trim. Redacting redacted text changes nothing, so a value
    // may be redacted again each time it is loaded or saved.
    static std::string redact(std::string_view text);
};

} // namespace vandrel
