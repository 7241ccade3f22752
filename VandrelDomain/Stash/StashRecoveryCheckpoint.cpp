#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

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

template struct JSONForm<StashRecoveryCheckpoint>;

} // namespace vandrel
