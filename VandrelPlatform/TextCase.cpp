#include "VandrelPlatform/TextCase.hpp"

#include "VandrelPlatform/Text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vandrel {

namespace {

std::string lowercased(std::string_view utf8, const icu::Locale& locale) {
    const std::string repaired = repairUTF8(utf8);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
    text.toLower(locale);
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

} // namespace

std::string lowercasedText(std::string_view utf8) {
    // The root locale carries no language-specific rules, so the mapping is the default one.
    return lowercased(utf8, icu::Locale::getRoot());
}

std::string localizedLowercase(std::string_view utf8) {
    return lowercased(utf8, icu::Locale::getDefault());
}

} // namespace vandrel
