/*
 * Builds recovery checkpoints and gives them their JSON form. The field table's return type is
 * deduced from its body, so it must stay above the explicit instantiation that uses it.
 */
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto StashRecoveryCheckpoint::jsonFields() {
    using C = StashRecoveryCheckpoint;
    return std::tuple{jsonField("version", &C::version),
                      jsonField("sourceObjectID", &C::sourceObjectID),
                      jsonField("receivingHEAD", &C::receivingHEAD),
                      jsonField("paths", &C::paths),
                      jsonField("phase", &C::phase),
                      jsonField("completedPaths", &C::completedPaths)};
}

// Takes its arguments by value and moves them into the record, so a caller that writes several
// checkpoints of one operation passes a copy of `paths` each time. Whether `completedPaths` suits
// `paths` and `phase` is left to the caller.
StashRecoveryCheckpoint StashRecoveryCheckpoint::make(GitObjectID sourceObjectID, GitObjectID receivingHEAD,
                                                      std::vector<RepositoryPath> paths,
                                                      StashRecoveryPhase phase,
                                                      std::vector<RepositoryPath> completedPaths) {
    return StashRecoveryCheckpoint{.version = currentVersion,
                                   .sourceObjectID = std::move(sourceObjectID),
                                   .receivingHEAD = std::move(receivingHEAD),
                                   .paths = std::move(paths),
                                   .phase = phase,
                                   .completedPaths = std::move(completedPaths)};
}

// The header declares this instantiation extern, so other files link against the one made here.
template struct JSONForm<StashRecoveryCheckpoint>;

} // namespace vandrel
