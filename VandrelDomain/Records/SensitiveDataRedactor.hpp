#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// Removes credentials from diagnostic text before it is stored or shown: Git's error output, error
// descriptions, activity titles and details, remote addresses on display.
class SensitiveDataRedactor {
public:
    SensitiveDataRedactor() = delete;

    // What stands wherever a credential was removed.
    static constexpr std::string_view marker = "<redacted>";

    // The text with every credential that one of the six fixed rules recognises replaced by the
    // marker. Pure, thread-safe, never fails; it neither trims nor shortens. Redacting redacted text
    // changes nothing, so a value may be redacted again each time it is loaded or saved.
    static std::string redact(std::string_view text);
};

} // namespace vandrel
