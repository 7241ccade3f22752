/*
 * Compiles a pattern with ICU once and searches texts that it converts from UTF-8 to ICU's UTF-16
 * strings and back. Copies of an expression share one compiled pattern that is not changed after
 * construction. Each search converts its text, makes a matcher on it and turns a failed ICU status
 * into an exception, so "no match" is reported only for a search that ran to its end.
 */
#include "VandrelPlatform/RegularExpression.hpp"

#include <cstdint>
#include <limits>
#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <utility>

namespace vandrel {

// Defined here so that the header needs no ICU types. The pattern text is kept for pattern() and
// for the error message.
struct RegularExpression::Compiled {
    std::string pattern;
    std::unique_ptr<icu::RegexPattern> regex;
};

namespace {

[[noreturn]] void throwICUError(std::string_view what, UErrorCode status) {
    throw RegularExpressionError(std::string(what) + ": " + u_errorName(status));
}

// ICU's warnings are negative codes and pass; only codes above zero count as failures.
void check(UErrorCode status, std::string_view what) {
    if (U_FAILURE(status)) {
        throwICUError(what, status);
    }
}

// The limit is 2,147,483,647 / 2 = 1,073,741,823 bytes. A UTF-8 byte yields at most one UTF-16
// unit, so neither the cast below nor the converted length can overflow.
icu::UnicodeString unicodeFromUTF8(std::string_view text) {
    // ICU measures strings in 32-bit signed units.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
        throw std::length_error("text too long for a regular-expression search");
    }
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8FromUnicode(const icu::UnicodeString& text) {
    // toUTF8String appends to its argument, so the string has to start empty.
    std::string result;
    text.toUTF8String(result);
    return result;
}

// One matcher per search: a RegexPattern may be shared between threads, a RegexMatcher may not. The
// matcher reads `input` in place, so `input` must outlive it.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern,
                                               const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    // A null matcher with a good status is reported as a failed allocation, so that the message
    // does not name a success code.
    if (U_FAILURE(status) || !matcher) {
        throwICUError("cannot make a regular-expression matcher",
                      U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR);
    }
    // The backtracking stack lives on the heap; ICU's default cap of 8 MB could make a search of a very
    // long text fail, and a failed search must not silently leave text unreplaced.
    matcher->setStackLimit(0, status);
    check(status, "cannot lift the regular-expression stack limit");
    return matcher;
}

} // namespace

// A pattern beyond the length limit leaves with std::length_error, not RegularExpressionError. The
// flags argument is 0, so options come only from inline flags in the pattern.
RegularExpression::RegularExpression(std::string_view pattern) {
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = std::string(pattern);
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    compiled->regex.reset(icu::RegexPattern::compile(unicodeFromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled->regex) {
        throw RegularExpressionError("invalid regular expression \"" + compiled->pattern + "\": " +
                                     u_errorName(status) + " at offset " + std::to_string(parseError.offset));
    }
    // Handed over only once it has compiled, so a constructed expression holds a usable regex.
    compiled_ = std::move(compiled);
}

RegularExpression::~RegularExpression() = default;
// A copy shares the compiled pattern and costs a reference count, not a compilation.
RegularExpression::RegularExpression(const RegularExpression&) = default;
RegularExpression& RegularExpression::operator=(const RegularExpression&) = default;
// The source is left with a null compiled_, which the other methods dereference: assign to it
// before using it again.
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;

// The reference stays valid as long as some copy of this expression holds the compiled pattern.
const std::string& RegularExpression::pattern() const noexcept {
    return compiled_->pattern;
}

bool RegularExpression::matchesWholeText(std::string_view text) const {
    // Declared before the matcher, so that it is destroyed after it.
    const icu::UnicodeString input = unicodeFromUTF8(text);
    const auto matcher = makeMatcher(*compiled_->regex, input);
    UErrorCode status = U_ZERO_ERROR;
    // matches() must reach both ends of the text: "a+" does not match "aab" here, though isFoundIn
    // finds it.
    const bool matched = matcher->matches(status);
    check(status, "regular-expression match failed");
    return matched;
}

bool RegularExpression::isFoundIn(std::string_view text) const {
    const icu::UnicodeString input = unicodeFromUTF8(text);
    const auto matcher = makeMatcher(*compiled_->regex, input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    check(status, "regular-expression search failed");
    return found;
}

std::optional<std::vector<std::optional<std::string>>>
RegularExpression::firstMatch(std::string_view text) const {
    const icu::UnicodeString input = unicodeFromUTF8(text);
    const auto matcher = makeMatcher(*compiled_->regex, input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    check(status, "regular-expression search failed");
    if (!found) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> groups;
    const std::int32_t groupCount = matcher->groupCount();
    // groupCount leaves out group 0, the whole match, hence "<=". For "(a)|(b)" on "b" the count
    // is 2 and the result is "b", no value, "b".
    for (std::int32_t group = 0; group <= groupCount; ++group) {
        const std::int32_t start = matcher->start(group, status);
        check(status, "cannot read a regular-expression group");
        // ICU gives -1 for a group that took no part. A group that matched nothing has a real
        // start and becomes an empty string.
        if (start < 0) {
            groups.emplace_back(std::nullopt);
            continue;
        }
        const icu::UnicodeString value = matcher->group(group, status);
        check(status, "cannot read a regular-expression group");
        groups.emplace_back(utf8FromUnicode(value));
    }
    return groups;
}

std::string RegularExpression::replacingAllMatches(std::string_view text,
                                                   std::string_view replacementTemplate) const {
    const icu::UnicodeString input = unicodeFromUTF8(text);
    const auto matcher = makeMatcher(*compiled_->regex, input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    check(status, "regular-expression search failed");
    // Returns the caller's bytes rather than the converted text, in which ill-formed bytes have
    // become U+FFFD. The template is not looked at in this case.
    if (!found) {
        return std::string(text);
    }
    // replaceAll starts again from the beginning of the text.
    const icu::UnicodeString replaced = matcher->replaceAll(unicodeFromUTF8(replacementTemplate), status);
    // A template that names a group the pattern lacks fails here, but only when there is a match.
    // With "(\w+)=(\w+)" and "$2=$1", "a=b c=d" becomes "b=a d=c".
    check(status, "regular-expression replacement failed");
    return utf8FromUnicode(replaced);
}

} // namespace vandrel
