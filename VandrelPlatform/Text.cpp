/*
 * Checks, repairs, trims, composes and splits UTF-8 text with ICU, working in byte offsets. The
 * grapheme functions swap ill-formed input for a repaired local copy and then walk cluster ends
 * through forEachClusterEnd, which steps through ASCII by itself and otherwise drives a break
 * iterator kept per thread. Trimming and composition do not repair: trimming stops at ill-formed
 * bytes, and composition hands such text back unchanged.
 */
#include "VandrelPlatform/Text.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vandrel {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// ICU's U8_ macros expect unsigned bytes; where char is signed, a lead byte such as 0xC3 would
// read as a negative number.
const std::uint8_t* unsignedBytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool isASCII(std::string_view text) {
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Length of the well-formed prefix, so the common all-valid case is one scan and one copy.
std::size_t validPrefixLength(std::string_view bytes) {
    const std::uint8_t* data = unsignedBytes(bytes);
    const std::size_t length = bytes.size();
    std::size_t index = 0;
    while (index < length) {
        const std::size_t start = index;
        UChar32 scalar;
        // Moves index past what it read even when the bytes are ill-formed, so the offset of the
        // bad sequence has to come from start.
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) {
            return start;
        }
    }
    return length;
}

// Decodes the code point that ends exactly at `end`, or gives -1 when the bytes there are ill-formed.
// Walking back over at most three trail bytes and decoding forward reads the same code point that a
// forward scan of the whole text would read, because a well-formed sequence never starts with a trail
// byte and a truncated sequence never swallows a lead byte.
UChar32 scalarEndingAt(std::string_view bytes, std::size_t begin, std::size_t end, std::size_t& start) {
    const std::uint8_t* data = unsignedBytes(bytes);
    // Needs end > begin. For 'a' followed by E3 80 80 and end 4, candidate steps from 3 back to 1,
    // and decoding from there ends at 4 again.
    std::size_t candidate = end - 1;
    while (candidate > begin && end - candidate < 4 && U8_IS_TRAIL(data[candidate])) {
        --candidate;
    }
    std::size_t index = candidate;
    UChar32 scalar;
    U8_NEXT(data, index, end, scalar);
    // A stray trail byte shows up as index != end: for 'a' 0x80 the walk goes back to 'a', whose
    // decoding ends at 1 rather than 2. start is left untouched in this case.
    if (scalar < 0 || index != end) {
        return -1;
    }
    start = candidate;
    return scalar;
}

// utext_openUTF8 allocates the UText when it is given null; this closes it on the throwing paths
// too.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Creating a break iterator loads rule data, so each thread keeps one and re-targets it.
icu::BreakIterator& characterBreakIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) {
            // Left empty after a failure, so the next call on this thread tries again.
            iterator.reset();
            throw std::runtime_error(std::string("grapheme break iterator unavailable: ") +
                                     u_errorName(status));
        }
    }
    return *iterator;
}

// Calls `visit(boundary)` for each cluster end in well-formed UTF-8 until it returns false.
template <typename Visit>
void forEachClusterEnd(std::string_view utf8, Visit visit) {
    if (isASCII(utf8)) {
        // In ASCII only CR LF joins two characters into one cluster.
        std::size_t index = 0;
        // "a\r\nb" gives the ends 1, 3 and 4. Empty text gives no call at all.
        while (index < utf8.size()) {
            index += (utf8[index] == '\r' && index + 1 < utf8.size() && utf8[index + 1] == '\n') ? 2 : 1;
            if (!visit(index)) {
                return;
            }
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot open text for grapheme breaks: ") + u_errorName(status));
    }
    // The whole thread shares this iterator, so visit must not start another walk over non-ASCII
    // text: that would re-target it in the middle of the loop.
    icu::BreakIterator& iterator = characterBreakIterator();
    iterator.setText(text.get(), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot set text for grapheme breaks: ") + u_errorName(status));
    }
    iterator.first();
    // With UTF-8 text the native index of a boundary is its byte offset.
    for (std::int32_t boundary = iterator.next(); boundary != icu::BreakIterator::DONE;
         boundary = iterator.next()) {
        if (!visit(static_cast<std::size_t>(boundary))) {
            break;
        }
    }
    // The iterator keeps a shallow clone of the text; point it at nothing before the bytes go away.
    iterator.setText(icu::UnicodeString());
}

} // namespace

std::string repairUTF8(std::string_view bytes) {
    const std::size_t prefix = validPrefixLength(bytes);
    if (prefix == bytes.size()) {
        return std::string(bytes);
    }
    std::string repaired;
    // A replacement takes three bytes and may stand for a single bad one, so the result can
    // outgrow the input; the extra 8 bytes only save a reallocation when there is little to
    // repair.
    repaired.reserve(bytes.size() + 8);
    repaired.append(bytes.substr(0, prefix));
    const std::uint8_t* data = unsignedBytes(bytes);
    const std::size_t length = bytes.size();
    std::size_t index = prefix;
    while (index < length) {
        const std::size_t start = index;
        UChar32 scalar;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) {
            // One replacement per ill-formed sequence, not per byte: E2 82 followed by 'b' becomes
            // one replacement character and then 'b'.
            repaired.append(replacementCharacter);
        } else {
            repaired.append(bytes.substr(start, index - start));
        }
    }
    return repaired;
}

bool isValidUTF8(std::string_view bytes) {
    return validPrefixLength(bytes) == bytes.size();
}

bool isWhitespaceOrNewline(char32_t scalar) {
    // Unicode files these under control characters, so the category test below would miss them.
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    if (scalar > 0x10FFFF) {
        return false;
    }
    const auto category = u_charType(static_cast<UChar32>(scalar));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

// The result is a view into the caller's bytes and lasts only as long as they do.
std::string_view trimWhitespaceAndNewlines(std::string_view utf8) {
    const std::uint8_t* data = unsignedBytes(utf8);
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end) {
        std::size_t next = begin;
        UChar32 scalar;
        U8_NEXT(data, next, end, scalar);
        if (scalar < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(scalar))) {
            break;
        }
        begin = next;
    }
    // begin bounds the backward walk, so text of nothing but whitespace is already used up here
    // and gives an empty view.
    while (end > begin) {
        std::size_t start = end;
        const UChar32 scalar = scalarEndingAt(utf8, begin, end, start);
        if (scalar < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(scalar))) {
            break;
        }
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

std::size_t graphemeCount(std::string_view utf8) {
    // Declared outside the if because utf8 may point into it until the function returns;
    // graphemePrefix and graphemeClusters do the same.
    std::string repaired;
    if (!isValidUTF8(utf8)) {
        repaired = repairUTF8(utf8);
        utf8 = repaired;
    }
    std::size_t count = 0;
    forEachClusterEnd(utf8, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    std::string repaired;
    if (!isValidUTF8(utf8)) {
        repaired = repairUTF8(utf8);
        utf8 = repaired;
    }
    std::size_t end = 0;
    std::size_t taken = 0;
    // The visitor stores a boundary before it counts it, so without this test a count of 0 would
    // still take one cluster. With count 2, "a\r\nb" stops at boundary 3; a count beyond the last
    // cluster returns the whole text.
    if (count > 0) {
        forEachClusterEnd(utf8, [&](std::size_t boundary) {
            end = boundary;
            return ++taken < count;
        });
    }
    return std::string(utf8.substr(0, end));
}

std::vector<std::string> graphemeClusters(std::string_view utf8) {
    std::string repaired;
    if (!isValidUTF8(utf8)) {
        repaired = repairUTF8(utf8);
        utf8 = repaired;
    }
    std::vector<std::string> clusters;
    std::size_t start = 0;
    // Each cluster starts where the one before ended, so the pieces joined together give back the
    // text, repaired if it had to be.
    forEachClusterEnd(utf8, [&](std::size_t boundary) {
        clusters.emplace_back(utf8.substr(start, boundary - start));
        start = boundary;
        return true;
    });
    return clusters;
}

bool beginsWithNumericCodePoint(std::string_view utf8) {
    if (utf8.empty()) {
        return false;
    }
    std::size_t index = 0;
    UChar32 scalar;
    U8_NEXT(unsignedBytes(utf8), index, utf8.size(), scalar);
    // Wider than the decimal digits: a fraction such as U+00BD has a numeric type as well.
    // Ill-formed first bytes give a negative scalar and count as not numeric.
    return scalar >= 0 && u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string canonicallyComposed(std::string_view utf8) {
    // ASCII is already composed. Ill-formed text must not go further, since the conversion to
    // UTF-16 would replace its bad bytes.
    if (isASCII(utf8) || !isValidUTF8(utf8)) {
        return std::string(utf8);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // 'e' followed by U+0301, three bytes, comes out as U+00E9, two bytes. An ICU failure here or
    // above returns the input instead of throwing.
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    std::string result;
    composed.toUTF8String(result);
    return result;
}

} // namespace vandrel
