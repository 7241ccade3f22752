#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// A pattern that ICU could not compile; the message names ICU's error and the offending offset.
class RegularExpressionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An ICU regular expression (icu::RegexPattern), compiled once and then used from any number of threads
// at once: every search makes its own matcher. The syntax and semantics are ICU's: inline flags such as
// "(?im)" at the start of the pattern, "\b" between a word and a non-word character, "\s" including line
// breaks, greedy quantifiers, alternatives tried from left to right. Texts go in and come out as UTF-8;
// ill-formed input bytes are read as U+FFFD. The engine keeps its backtracking state on the heap, never on
// the call stack, so megabytes of input are safe.
class RegularExpression {
public:
    // Throws RegularExpressionError when the pattern is not valid ICU syntax.
    explicit RegularExpression(std::string_view pattern);
    ~RegularExpression();
    RegularExpression(const RegularExpression&);
    RegularExpression& operator=(const RegularExpression&);
    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;

    const std::string& pattern() const noexcept;

    // True when the whole text matches the pattern.
    bool matchesWholeText(std::string_view text) const;
    // True when the pattern matches somewhere in the text.
    bool isFoundIn(std::string_view text) const;

    // The groups of the first match: element 0 is the whole match, element N the N-th parenthesised
    // group (absent when that group took no part in the match). No value when nothing matches.
    std::optional<std::vector<std::optional<std::string>>> firstMatch(std::string_view text) const;

    // Searches the whole text from its start and replaces every match, not only the first; after a
    // match the search goes on behind it, so matches never overlap and inserted text is not searched
    // again. In the template "$1" stands for what the first group matched (as written in the text),
    // "\" takes the next character literally, and everything else is copied unchanged. A text without
    // any match comes back byte for byte, ill-formed bytes included.
    std::string replacingAllMatches(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace vandrel
