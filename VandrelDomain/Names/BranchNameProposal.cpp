/*
 * Turns typed text into a proposed branch name, together with either a validated name or one
 * blocking reason. Text that already qualifies is kept as it is; otherwise it is trimmed, its
 * refused characters are replaced, and it is split at slashes, cleaned piece by piece and joined
 * again. The result then goes through GitBranchName's own rules and is compared with the existing
 * branches. The order of the cleaning steps matters, since one step can expose what another
 * removes.
 */
#include "VandrelDomain/Names/BranchNameProposal.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <vector>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto BranchNameProposal::BlockingReason::Duplicate::jsonFields() {
    return std::tuple{jsonField("existing", &Duplicate::existing)};
}

constexpr auto BranchNameProposal::BlockingReason::PrefixConflict::jsonFields() {
    return std::tuple{jsonField("existing", &PrefixConflict::existing)};
}

constexpr auto BranchNameProposal::jsonFields() {
    return std::tuple{jsonField("rawInput", &BranchNameProposal::rawInput),
                      jsonField("proposedName", &BranchNameProposal::proposedName),
                      jsonField("branchName", &BranchNameProposal::branchName),
                      jsonField("blockingReason", &BranchNameProposal::blockingReason)};
}

namespace {

constexpr std::string_view lockSuffix = ".lock";
constexpr std::string_view reservedBranchName = "HEAD";

// Characters Git refuses in a reference name besides control characters and white space.
bool isForbiddenInBranchName(char32_t scalar) {
    // Same set as in containsForbiddenShortNameCharacter in GitNames.cpp. A character added only
    // there would pass through here untouched and end as InvalidName instead of being replaced.
    constexpr std::u32string_view forbidden = U"~^:?*[\\";
    return forbidden.find(scalar) != std::u32string_view::npos;
}

bool isReplacedInBranchName(char32_t scalar) {
    return hasWhiteSpaceProperty(scalar) || scalar < 0x20 || scalar == 0x7F ||
           isForbiddenInBranchName(scalar);
}

// Every run of scalars Git would refuse becomes one "-". A "-" already in the text is kept as it is
// and never merges with a replacement, so "a - b" becomes "a---b".
std::string replaceRefusedScalars(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool inReplacedRun = false;
    for (const char32_t scalar : unicodeScalars(text)) {
        if (isReplacedInBranchName(scalar)) {
            if (!inReplacedRun) {
                result.push_back('-');
            }
            inReplacedRun = true;
        } else {
            appendUTF8(result, scalar);
            // A typed "-" also lands here and ends the run. "a ~ b" holds one run of three refused
            // scalars and gives "a-b".
            inReplacedRun = false;
        }
    }
    return result;
}

std::vector<std::string_view> nonEmptyComponents(std::string_view text) {
    // The views point into the given text, which must outlive them. "a//b/" gives "a" and "b".
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) {
            components.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return components;
}

// Two or more consecutive full stops become one "-".
std::string collapseDotRuns(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == '.' && index + 1 < text.size() && text[index + 1] == '.') {
            // The whole run is skipped at once: "a...b.c" gives "a-b.c", the single dot staying.
            while (index < text.size() && text[index] == '.') {
                ++index;
            }
            result.push_back('-');
        } else {
            result.push_back(text[index]);
            ++index;
        }
    }
    return result;
}

// Every "@{", left to right, becomes "-"; the "-" cannot form a new "@{".
std::string replaceReflogSyntax(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        if (text.substr(index).starts_with("@{")) {
            result.push_back('-');
            index += 2;
        } else {
            result.push_back(text[index]);
            ++index;
        }
    }
    return result;
}

void removeLeading(std::string& text, std::string_view characters) {
    text.erase(0, std::min(text.find_first_not_of(characters), text.size()));
}

std::string joinedComponents(const std::vector<std::string>& components) {
    std::string name;
    for (const auto& component : components) {
        if (!name.empty()) {
            name.push_back('/');
        }
        name += component;
    }
    return name;
}

} // namespace

bool utf8BytesEqual(std::string_view a, std::string_view b) noexcept {
    return a == b;
}

bool utf8HasPrefix(std::string_view prefix, std::string_view text) noexcept {
    return text.starts_with(prefix);
}

bool containsWhitespace(std::string_view text) {
    for (const char32_t scalar : unicodeScalars(text)) {
        if (hasWhiteSpaceProperty(scalar)) {
            return true;
        }
    }
    return false;
}

std::string BranchNameProposal::normalizeComponent(std::string_view component, bool isLast) {
    std::string text(component);
    while (true) {
        if (isLast) {
            // For nothing but dots, npos + 1 wraps to 0 and the text is emptied.
            text.erase(text.find_last_not_of('.') + 1);
        }
        if (text.ends_with(lockSuffix)) {
            text.erase(text.size() - lockSuffix.size());
            // Cutting the suffix may expose another ending, so the checks start over. As last
            // component, "x.lock..lock" goes to "x.lock.", "x.lock" and then "x".
            continue;
        }
        removeLeading(text, ".");
        return text;
    }
}

std::string BranchNameProposal::normalize(std::string_view rawInput) {
    // Of all white space, GitBranchName refuses only the ASCII characters, so the other Unicode
    // spaces need the second check.
    if (GitBranchName::make(rawInput) && !containsWhitespace(rawInput)) {
        return std::string(rawInput);
    }
    // Trimming comes first so that outer white space vanishes instead of turning into "-": " fix
    // bug " gives "fix-bug".
    const std::string replaced = replaceRefusedScalars(trimWhitespaceAndNewlines(rawInput));
    const auto components = nonEmptyComponents(replaced);

    std::vector<std::string> result;
    for (std::size_t index = 0; index < components.size(); ++index) {
        const bool isLast = index + 1 == components.size();
        // Dots at the edges are removed before runs are collapsed; the other way round, a later
        // component "..a" would become "-a" instead of "a".
        std::string component =
            replaceReflogSyntax(collapseDotRuns(normalizeComponent(components[index], isLast)));
        // A name may not start with "-". The test is on what was kept, not on the index: in
        // "~/fix" the first piece shrinks from "-" to nothing, and "fix" becomes the first.
        if (result.empty()) {
            removeLeading(component, "-.");
        }
        if (!component.empty()) {
            result.push_back(std::move(component));
        }
    }
    // When the final component was dropped, an earlier one has become last and must lose its trailing
    // dots and ".lock" too; that may empty it in turn.
    while (!result.empty()) {
        // "a./.." keeps "a." in the first pass, because a dot may end an inner component; with
        // ".." gone it is cut to "a" here.
        std::string last = normalizeComponent(result.back(), true);
        if (!last.empty()) {
            result.back() = std::move(last);
            break;
        }
        result.pop_back();
    }
    return joinedComponents(result);
}

BranchNameProposal BranchNameProposal::make(std::string_view rawInput,
                                            std::span<const std::string> existingBranchNames) {
    BranchNameProposal proposal{.rawInput = std::string(rawInput),
                                .proposedName = normalize(rawInput),
                                .branchName = std::nullopt,
                                .blockingReason = std::nullopt};
    const std::string& name = proposal.proposedName;
    auto validName = GitBranchName::make(name);

    const auto blockingReason = [&]() -> std::optional<BlockingReason> {
        if (name.empty()) {
            return BlockingReason{BlockingReason::Empty{}};
        }
        // GitBranchName refuses "HEAD" as well, so this has to be asked before the general
        // validity test, which would hide the reason.
        if (name == reservedBranchName) {
            return BlockingReason{BlockingReason::ReservedName{}};
        }
        if (!validName) {
            return BlockingReason{BlockingReason::InvalidName{}};
        }
        // Every existing name is checked for a duplicate before any is checked for a prefix conflict:
        // the same name is the more useful thing to tell.
        for (const auto& existing : existingBranchNames) {
            if (utf8BytesEqual(name, existing)) {
                return BlockingReason{BlockingReason::Duplicate{existing}};
            }
        }
        // The slash limits matches to whole components: "fix" conflicts with "fix/a" but not with
        // "fixes".
        const std::string nameFolder = name + "/";
        for (const auto& existing : existingBranchNames) {
            if (existing.empty()) {
                continue;
            }
            if (utf8HasPrefix(existing + "/", name) || utf8HasPrefix(nameFolder, existing)) {
                return BlockingReason{BlockingReason::PrefixConflict{existing}};
            }
        }
        return std::nullopt;
    }();

    if (blockingReason) {
        proposal.blockingReason = blockingReason;
    } else {
        // With no reason set, validName is known to hold a value, as its absence would have given
        // InvalidName.
        proposal.branchName = std::move(validName);
    }
    return proposal;
}

// The header declares this instantiation extern, so it is emitted here, after the field tables
// whose deduced return types it needs.
template std::size_t JSONForm<BranchNameProposal>::hash(const BranchNameProposal&);

} // namespace vandrel
