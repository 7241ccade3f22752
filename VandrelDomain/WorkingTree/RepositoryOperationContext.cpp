/*
 * Derives three things from a stored operation context: a short state, a token that pins a stopped
 * merge to exact commits, and a restamped copy. All three methods are const and leave the context
 * as it was, so a caller has to keep the value that `updated` returns. The field tables serve the
 * JSON forms that are instantiated at the end.
 */
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryOperationState::Rebasing::jsonFields() {
    return std::tuple{jsonField("step", &Rebasing::step), jsonField("total", &Rebasing::total)};
}

constexpr auto RepositoryOperationContext::jsonFields() {
    using C = RepositoryOperationContext;
    return std::tuple{jsonField("kind", &C::kind),
                      jsonField("phase", &C::phase),
                      jsonField("origin", &C::origin),
                      jsonField("branchReference", &C::branchReference),
                      jsonField("originalHEAD", &C::originalHEAD),
                      jsonField("targetReference", &C::targetReference),
                      jsonField("targetObjectID", &C::targetObjectID),
                      jsonField("currentCommitObjectID", &C::currentCommitObjectID),
                      jsonField("currentCommitSubject", &C::currentCommitSubject),
                      jsonField("step", &C::step),
                      jsonField("total", &C::total),
                      jsonField("merge", &C::merge)};
}

RepositoryOperationState RepositoryOperationContext::state() const {
    using State = RepositoryOperationState;
    // There is no default label, so a compiler that checks enumeration switches can point out a
    // kind added later without a case here.
    switch (kind) {
    case RepositoryOperationKind::merge:
        return State{State::Merging{}};
    case RepositoryOperationKind::rebase:
        // Progress is passed on as stored, and either number may be absent: step 3 with no total
        // gives `Rebasing{3, nullopt}`.
        return State{State::Rebasing{step, total}};
    case RepositoryOperationKind::cherryPick:
        return State{State::CherryPicking{}};
    case RepositoryOperationKind::revert:
        return State{State::Reverting{}};
    case RepositoryOperationKind::bisectUnsupported:
        return State{State::BisectingUnsupported{}};
    }
    // Only reachable through a kind value outside the enumeration.
    return State{State::Idle{}};
}

std::optional<MergeOperationToken>
RepositoryOperationContext::mergeToken(const std::optional<GitObjectID>& currentHEAD) const {
    // `merge` is tested before it is dereferenced, so the order of these conditions matters. The
    // size check turns away a merge of several heads and also an empty list, which makes `front()`
    // below valid.
    if (kind != RepositoryOperationKind::merge || !merge || merge->unsupportedReason ||
        merge->headObjectIDs.size() != 1) {
        return std::nullopt;
    }
    // "refs/heads/main" passes; "refs/remotes/origin/main" and a bare "main" do not.
    if (!branchReference || !branchReference->text().starts_with("refs/heads/")) {
        return std::nullopt;
    }
    // Two absent optionals would compare equal, so the presence of both is checked before their
    // values.
    if (!originalHEAD || !currentHEAD || *originalHEAD != *currentHEAD) {
        return std::nullopt;
    }
    const GitObjectID& incomingCommit = merge->headObjectIDs.front();
    // Equality alone is not enough: two identical abbreviated IDs pass the comparison above and
    // are turned away here.
    if (!originalHEAD->isFullObjectID() || !currentHEAD->isFullObjectID() ||
        !incomingCommit.isFullObjectID()) {
        return std::nullopt;
    }
    return MergeOperationToken{.destinationReference = *branchReference,
                               .expectedHEADObjectID = *currentHEAD,
                               .originalHEADObjectID = *originalHEAD,
                               .incomingCommitObjectID = incomingCommit};
}

RepositoryOperationContext
RepositoryOperationContext::updated(std::optional<RepositoryOperationContextPhase> newPhase,
                                    std::optional<RepositoryOperationOrigin> newOrigin,
                                    std::optional<GitReferenceName> newTargetReference) const {
    // Absent arguments leave their fields alone, so this method cannot clear a target reference,
    // only replace it.
    RepositoryOperationContext copy = *this;
    if (newPhase) {
        copy.phase = *newPhase;
    }
    if (newOrigin) {
        copy.origin = *newOrigin;
    }
    if (newTargetReference) {
        copy.targetReference = std::move(newTargetReference);
    }
    return copy;
}

// These stay below the field tables: a function with a deduced return type cannot be used before
// its body has been seen.
template struct JSONForm<RepositoryOperationState>;
template struct JSONForm<RepositoryOperationContext>;

} // namespace vandrel
