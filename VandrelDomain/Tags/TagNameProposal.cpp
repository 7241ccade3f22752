#include "VandrelDomain/Tags/TagNameProposal.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/BranchNameProposal.hpp"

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
