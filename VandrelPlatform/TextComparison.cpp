#include "VandrelPlatform/TextComparison.hpp"

#include "VandrelPlatform/Text.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vandrel {
namespace {

// Collators are expensive to open and not safe to share between threads while their attributes
// change; one per thread, opened once, keeps comparison cheap inside sorts.
const icu::Collator& standardCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The "C" locale reads as en_US_POSIX, whose collation is byte order (upper case before lower
        // case); a run without a language gets the root collation instead.
        const icu::Locale& locale = icu::Locale::getDefault();
        const bool posix =
            std::string_view(locale.getName()) == "en_US_POSIX" || *locale.getLanguage() == '\0';
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
        if (U_FAILURE(status) || !made) {
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("The text collator could not be opened.");
        }
        // Secondary strength: base letters and accents count, letter case does not.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return *collator;
}

icu::UnicodeString unicode(std::string_view utf8) {
    const std::string repaired = repairUTF8(utf8);
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<int32_t>(repaired.size())));
}

} // namespace

std::weak_ordering localizedStandardCompare(std::string_view lhs, std::string_view rhs) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Collator& collator = standardCollator();
    // Well-formed texts, nearly all of them, are compared where they are: a sort of a few hundred names
    // would otherwise copy and convert both sides of every comparison.
    const UCollationResult result =
        isValidUTF8(lhs) && isValidUTF8(rhs)
            ? collator.compareUTF8(icu::StringPiece(lhs.data(), static_cast<int32_t>(lhs.size())),
                                   icu::StringPiece(rhs.data(), static_cast<int32_t>(rhs.size())), status)
            : collator.compare(unicode(lhs), unicode(rhs), status);
    if (U_FAILURE(status)) {
        const int plain = lhs.compare(rhs);
        return plain < 0 ? std::weak_ordering::less
                         : (plain > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }
    switch (result) {
    case UCOL_LESS:
        return std::weak_ordering::less;
    case UCOL_GREATER:
        return std::weak_ordering::greater;
    default:
        return std::weak_ordering::equivalent;
    }
}

std::string caseAndDiacriticFolded(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = unicode(utf8);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? decomposition->normalize(text, status) : text;
    if (U_FAILURE(status)) {
        decomposed = text;
    }
    icu::UnicodeString folded;
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            folded.append(scalar);
        }
        index += U16_LENGTH(scalar);
    }
    std::string result;
    folded.toUTF8String(result);
    return result;
}

} // namespace vandrel
