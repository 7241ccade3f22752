#include "VandrelPlatform/TextCase.hpp"

#include "VandrelPlatform/Text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vandrel {

std::string lowercasedText(std::string_view utf8) {
    const std::string repaired = repairUTF8(utf8);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
    // The root locale carries no language-specific rules, so the mapping is the default one.
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

} // namespace vandrel
