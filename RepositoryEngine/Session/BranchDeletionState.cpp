/*
 * Predicts what the deletion of a branch leaves behind and checks a later reading against it. The
 * local case edits a copy of the record, while the remote case takes an expected and a current
 * record and accepts only the differences the vanished remote-tracking reference explains. For
 * that it compares the record's fields first and then hands the references, pair by pair, to
 * matchesAfterUpstreamRemoval. The pairing is by position, so both lists must be in the same
 * order.
 */
#include "RepositoryEngine/Session/BranchDeletionState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <variant>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto BranchDeletionState::jsonFields() {
    using T = BranchDeletionState;
    // These names become keys of the JSON text that fingerprint() hashes, so renaming, adding or
    // dropping one changes the tokens.
    return std::tuple{jsonField("commonDirectory", &T::commonDirectory),
                      jsonField("references", &T::references), jsonField("configuration", &T::configuration),
                      jsonField("reservations", &T::reservations), jsonField("head", &T::head)};
}

// Must stay below jsonFields(): its return type is deduced, so it can't be used before its body
// has been seen.
template struct JSONForm<BranchDeletionState>;

namespace {

// A full name that GitReferenceName::make refuses matches no name, so without() keeps such a
// reference.
bool names(const GitReference& reference, const GitReferenceName& name) {
    const std::optional<GitReferenceName> valid = GitReferenceName::make(reference.fullName);
    return valid && *valid == name;
}

std::vector<GitReference> without(const std::vector<GitReference>& references, const GitReferenceName& name) {
    std::vector<GitReference> kept;
    kept.reserve(references.size());
    // Copying keeps the relative order, which the comparison by index below relies on.
    std::copy_if(references.begin(), references.end(), std::back_inserter(kept),
                 [&](const GitReference& reference) { return !names(reference, name); });
    return kept;
}

} // namespace

std::string BranchDeletionState::fingerprint() const {
    return jsonFingerprint(*this);
}

BranchDeletionState BranchDeletionState::afterLocalDeletion(const GitReferenceName& branch) const {
    BranchDeletionState after = *this;
    after.references = without(references, branch);
    const std::string prefix = "branch." + branch.localBranchName().value_or(branch.text()) + ".";
    std::erase_if(after.configuration,
                  [&](const GitConfigurationEntry& entry) { return entry.key.starts_with(prefix); });
    return after;
}

bool BranchDeletionState::matchesAfterRemoteDeletion(const BranchDeletionState& current,
                                                     const BranchRemoteDeletionCandidate& candidate,
                                                     const BranchDeletionState& expected) {
    if (current == expected) {
        return true;
    }
    // With no tracking reference the remote deletion explains no local difference, so only the
    // exact equality above counts.
    if (!candidate.trackingReference) {
        return false;
    }
    const GitReferenceName& tracking = *candidate.trackingReference;
    // HEAD is compared by selected fields instead of as a whole because its upstream counts may
    // have changed.
    if (current.commonDirectory != expected.commonDirectory ||
        current.configuration != expected.configuration || current.reservations != expected.reservations ||
        current.head.headName != expected.head.headName || current.head.objectID != expected.head.objectID ||
        current.head.upstreamName != expected.head.upstreamName) {
        return false;
    }
    // If three references were expected and one is the tracking reference, exactly two must be
    // left. A current list that still holds it has three and fails here, which also keeps the
    // index below in range for both lists.
    const std::vector<GitReference> remaining = without(expected.references, tracking);
    if (remaining.size() != current.references.size()) {
        return false;
    }
    for (std::size_t index = 0; index < remaining.size(); ++index) {
        if (!matchesAfterUpstreamRemoval(remaining[index], current.references[index], tracking)) {
            return false;
        }
    }
    return true;
}

bool matchesAfterUpstreamRemoval(const GitReference& expected, const GitReference& current,
                                 const GitReferenceName& tracking) {
    if (expected == current) {
        return true;
    }
    // Both pointers are null unless the state holds that alternative, so the one accepted change
    // is from Tracked to Gone. The null tests come before each dereference.
    const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&expected.sync.upstreamState.value);
    const auto* gone = std::get_if<BranchUpstreamState::Gone>(&current.sync.upstreamState.value);
    // A Gone state may lack the upstream's name, but a name it does carry must be the deleted one.
    if (tracked == nullptr || tracked->upstream != tracking || gone == nullptr ||
        (gone->upstream && *gone->upstream != tracking)) {
        return false;
    }
    if (expected.fullName != current.fullName || expected.shortName != current.shortName ||
        expected.objectID != current.objectID || expected.upstream != current.upstream ||
        expected.symbolicTarget != current.symbolicTarget || expected.kind != current.kind ||
        expected.sync.tipSubject != current.sync.tipSubject ||
        expected.sync.tipDate != current.sync.tipDate) {
        return false;
    }
    // The push reference may have vanished or stayed the same; a new or different one is a change
    // the deletion doesn't explain.
    return !current.sync.pushReference || current.sync.pushReference == expected.sync.pushReference;
}

} // namespace vandrel
