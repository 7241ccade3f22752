#include "VandrelDomain/Tags/TagNameProposal.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <vector>

namespace vandrel {
namespace {

// Whether `longer` is `shorter` followed by "/" and more, byte for byte; nothing is copied, since the
// check runs once for every tag of the repository on every keystroke of the name.
bool liesBelow(std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && longer[shorter.size()] == '/' && utf8HasPrefix(shorter, longer);
}

bool liesInHierarchyOf(std::string_view proposedName, std::string_view existing) {
    return liesBelow(existing, proposedName) || liesBelow(proposedName, existing);
}

using OptionalText = std::optional<std::string>;

OptionalText textOf(const std::optional<GitTagName>& name) {
    return name ? OptionalText(name->rawValue()) : std::nullopt;
}

// Canonically equivalent texts are equal.
bool equalAsText(const OptionalText& first, const OptionalText& second) {
    if (first.has_value() != second.has_value()) {
        return false;
    }
    return !first || *first == *second || canonicallyComposed(*first) == canonicallyComposed(*second);
}

std::size_t textHash(const OptionalText& text) {
    return text ? std::hash<std::string>{}(canonicallyComposed(*text)) + 1 : 0;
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
                                ? BranchNameProposal::normalize(typedText)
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

bool operator==(const TagNameProposal& first, const TagNameProposal& second) {
    return equalAsText(first.rawInput, second.rawInput) &&
           equalAsText(first.proposedName, second.proposedName) &&
           equalAsText(textOf(first.tagName), textOf(second.tagName)) &&
           equalAsText(first.duplicate, second.duplicate) &&
           equalAsText(first.prefixConflict, second.prefixConflict);
}

} // namespace vandrel

std::size_t
std::hash<vandrel::TagNameProposal>::operator()(const vandrel::TagNameProposal& proposal) const noexcept {
    // Over the composed forms, so that proposals equal as text hash alike.
    using vandrel::textHash;
    std::size_t seed = textHash(proposal.rawInput);
    vandrel::hashCombine(seed, textHash(proposal.proposedName));
    vandrel::hashCombine(seed, textHash(vandrel::textOf(proposal.tagName)));
    vandrel::hashCombine(seed, textHash(proposal.duplicate));
    vandrel::hashCombine(seed, textHash(proposal.prefixConflict));
    return seed;
}
