/*
 * Compares, filters and hashes the records behind a reviewed quick operation. The key builders are
 * shared with the filter, which drops one branch's upstream settings so that the rest of two
 * configurations can be compared.
 */
#include "RepositoryEngine/Sync/LibrarySyncRecords.hpp"

#include <algorithm>
#include <iterator>

namespace vandrel {

// Absent values equal each other, so two readings of the same detached HEAD can match.
bool LibrarySyncFacts::sameReceivingBranch(const LibrarySyncFacts& other) const {
    return headName == other.headName && head == other.head && localReference == other.localReference &&
           localTip == other.localTip && operation == other.operation;
}

std::string upstreamRemoteKey(std::string_view branch) {
    return "branch." + std::string(branch) + ".remote";
}

std::string upstreamMergeKey(std::string_view branch) {
    return "branch." + std::string(branch) + ".merge";
}

std::vector<GitConfigurationEntry>
configurationWithoutUpstreamKeys(const std::vector<GitConfigurationEntry>& entries, std::string_view branch) {
    const std::string remoteKey = upstreamRemoteKey(branch);
    const std::string mergeKey = upstreamMergeKey(branch);
    std::vector<GitConfigurationEntry> kept;
    kept.reserve(entries.size());
    // Each matching entry is dropped, repeated ones too; keys of other branches stay.
    std::copy_if(
        entries.begin(), entries.end(), std::back_inserter(kept),
        [&](const GitConfigurationEntry& entry) { return entry.key != remoteKey && entry.key != mergeKey; });
    return kept;
}

} // namespace vandrel

std::size_t
std::hash<vandrel::LibrarySyncPreview>::operator()(const vandrel::LibrarySyncPreview& preview) const {
    using vandrel::hashCombine;
    using vandrel::hashValue;
    // Takes in each field that equality compares, so equal previews get equal hashes. A field
    // added to the hash must also take part in the comparison, or that rule breaks.
    std::size_t seed = std::hash<vandrel::UUID>{}(preview.id);
    hashCombine(seed, hashValue(preview.commands));
    hashCombine(seed, hashValue(preview.localReference));
    hashCombine(seed, hashValue(preview.localObjectID));
    hashCombine(seed, std::hash<vandrel::GitRemoteName>{}(preview.remote));
    hashCombine(seed, hashValue(preview.remoteReference));
    hashCombine(seed, std::hash<std::string>{}(preview.redactedEndpoint));
    return seed;
}
