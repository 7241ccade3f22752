#include "VandrelDomain/Tags/TagNameProposal.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <algorithm>
#include <vector>

namespace vandrel {
namespace {

// Byte-wise text tests and the name normaliser shared with branch-name proposals; kept here until this
// file can call the shared ones.

bool utf8BytesEqual(std::string_view a, std::string_view b) noexcept {
    return a == b;
}

bool utf8HasPrefix(std::string_view prefix, std::string_view text) noexcept {
    return text.starts_with(prefix);
}

// The White_Space property is exactly the space, line and paragraph separators plus U+0009 to U+000D
// and U+0085, which is what the platform trims.
bool containsWhitespace(std::string_view text) {
    const std::u32string scalars = unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isWhitespaceOrNewline);
}

bool isReplacedScalar(char32_t scalar) {
    constexpr std::u32string_view forbidden = U"~^:?*[\\";
    return isWhitespaceOrNewline(scalar) || scalar < 0x20 || scalar == 0x7F ||
           forbidden.find(scalar) != std::u32string_view::npos;
}

void removeLeading(std::string& text, std::string_view characters) {
    text.erase(0, std::min(text.find_first_not_of(characters), text.size()));
}

void replaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size())) {
        text.replace(at, pattern.size(), replacement);
    }
}

// Every run of two or more "." becomes one "-".
std::string collapseDotRuns(std::string_view text) {
    std::string result;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t runEnd = std::min(text.find_first_not_of('.', index), text.size());
        if (text[index] == '.' && runEnd - index >= 2) {
            result.push_back('-');
            index = runEnd;
        } else {
            result.push_back(text[index]);
            ++index;
        }
    }
    return result;
}

std::string normalizeComponent(std::string component, bool isLast) {
    while (true) {
        if (isLast) {
            component.erase(component.find_last_not_of('.') + 1);
        }
        if (component.ends_with(".lock")) {
            component.erase(component.size() - 5);
            continue;
        }
        removeLeading(component, ".");
        return component;
    }
}

std::string normalize(std::string_view text) {
    if (GitBranchName::make(text).has_value() && !containsWhitespace(text)) {
        return std::string(text);
    }
    std::string rewritten;
    bool inReplacedRun = false;
    for (const char32_t scalar : unicodeScalars(trimWhitespaceAndNewlines(text))) {
        if (isReplacedScalar(scalar)) {
            if (!inReplacedRun) {
                rewritten.push_back('-');
            }
            inReplacedRun = true;
        } else {
            appendUTF8(rewritten, scalar);
            inReplacedRun = false;
        }
    }

    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= rewritten.size();) {
        const std::size_t end = std::min(rewritten.find('/', start), rewritten.size());
        if (end > start) {
            pieces.push_back(rewritten.substr(start, end - start));
        }
        start = end + 1;
    }

    std::vector<std::string> components;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        std::string component =
            collapseDotRuns(normalizeComponent(pieces[index], index + 1 == pieces.size()));
        replaceAll(component, "@{", "-");
        if (components.empty()) {
            removeLeading(component, "-.");
        }
        if (!component.empty()) {
            components.push_back(std::move(component));
        }
    }
    // The final piece may have been dropped, so clean whatever ends up last as a last component.
    while (!components.empty()) {
        std::string last = normalizeComponent(components.back(), true);
        if (!last.empty()) {
            components.back() = std::move(last);
            break;
        }
        components.pop_back();
    }

    std::string joined;
    for (const std::string& component : components) {
        if (!joined.empty()) {
            joined.push_back('/');
        }
        joined += component;
    }
    return joined;
}

bool liesInHierarchyOf(std::string_view proposedName, std::string_view existing) {
    return utf8HasPrefix(std::string(proposedName) + "/", existing) ||
           utf8HasPrefix(std::string(existing) + "/", proposedName);
}

} // namespace

TagNameProposal TagNameProposal::propose(std::string_view typedText,
                                         std::span<const std::string> existingNames) {
    TagNameProposal proposal{.rawInput = std::string(typedText),
                             .proposedName = {},
                             .tagName = std::nullopt,
                             .duplicate = std::nullopt,
                             .prefixConflict = std::nullopt};
    // A valid tag name holding a white-space scalar beyond ASCII (a no-break space) is normalised too.
    proposal.proposedName = !GitTagName::make(typedText).has_value() || containsWhitespace(typedText)
                                ? normalize(typedText)
                                : std::string(typedText);
    proposal.tagName = GitTagName::make(proposal.proposedName);

    // Two independent passes over the whole list, so a duplicate later in the list never hides an
    // earlier prefix conflict, nor the other way round.
    const auto duplicate =
        std::find_if(existingNames.begin(), existingNames.end(),
                     [&](const std::string& name) { return utf8BytesEqual(name, proposal.proposedName); });
    if (duplicate != existingNames.end()) {
        proposal.duplicate = *duplicate;
    }
    if (!proposal.proposedName.empty()) {
        const auto conflict =
            std::find_if(existingNames.begin(), existingNames.end(), [&](const std::string& name) {
                return !name.empty() && liesInHierarchyOf(proposal.proposedName, name);
            });
        if (conflict != existingNames.end()) {
            proposal.prefixConflict = *conflict;
        }
    }
    return proposal;
}

} // namespace vandrel

std::size_t
std::hash<vandrel::TagNameProposal>::operator()(const vandrel::TagNameProposal& proposal) const noexcept {
    std::size_t seed = std::hash<std::string>{}(proposal.rawInput);
    vandrel::hashCombine(seed, std::hash<std::string>{}(proposal.proposedName));
    vandrel::hashCombine(seed,
                         proposal.tagName ? std::hash<vandrel::GitTagName>{}(*proposal.tagName) + 1 : 0);
    vandrel::hashCombine(seed, proposal.duplicate ? std::hash<std::string>{}(*proposal.duplicate) + 1 : 0);
    vandrel::hashCombine(
        seed, proposal.prefixConflict ? std::hash<std::string>{}(*proposal.prefixConflict) + 1 : 0);
    return seed;
}
