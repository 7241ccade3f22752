#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// How far a stash creation or application got. A creation writes
//   objectsRetained -> publicationAttempted -> published -> (cleanupStarted)* -> cleaned,
// ending early in cleanupIncomplete (a cleanup step failed or stopped) or unknown (stopped before
// cleanup without a confirmed publication). An application writes
//   applyPrepared -> applyAttempted -> applied | conflicts | unknown.
// Nothing follows cleanupIncomplete or unknown.
enum class StashRecoveryPhase {
    objectsRetained,
    publicationAttempted,
    published,
    cleanupStarted,
    cleanupIncomplete,
    cleaned,
    applyPrepared,
    applyAttempted,
    applied,
    conflicts,
    unknown,
};

constexpr auto rawValueTable(StashRecoveryPhase) {
    using enum StashRecoveryPhase;
    return std::array{
        std::pair{objectsRetained, std::string_view("objectsRetained")},
        std::pair{publicationAttempted, std::string_view("publicationAttempted")},
        std::pair{published, std::string_view("published")},
        std::pair{cleanupStarted, std::string_view("cleanupStarted")},
        std::pair{cleanupIncomplete, std::string_view("cleanupIncomplete")},
        std::pair{cleaned, std::string_view("cleaned")},
        std::pair{applyPrepared, std::string_view("applyPrepared")},
        std::pair{applyAttempted, std::string_view("applyAttempted")},
        std::pair{applied, std::string_view("applied")},
        std::pair{conflicts, std::string_view("conflicts")},
        std::pair{unknown, std::string_view("unknown")},
    };
}

// One checkpoint of a stash operation, a JSON document of its own in the operation's recovery
// artifact. Checkpoints are written for inspection and export only; nothing reads them back to replay
// an operation, so decoding checks nothing beyond the shape and the phase name.
struct StashRecoveryCheckpoint {
    static constexpr std::int64_t currentVersion = 1;

    // Every checkpoint is written with `currentVersion`; a decoded one keeps the number it was read with.
    std::int64_t version = currentVersion;
    // The stash commit the operation is about: the prepared stash commit when creating, the stash
    // being applied when applying.
    GitObjectID sourceObjectID;
    // The HEAD the stash is based on when creating; the reviewed HEAD that receives it when applying.
    GitObjectID receivingHEAD;
    // The paths of the review token, in its order; the same in every checkpoint of one operation.
    std::vector<RepositoryPath> paths;
    StashRecoveryPhase phase = StashRecoveryPhase::unknown;
    // The paths whose cleanup has finished; empty before cleanup and for an application.
    std::vector<RepositoryPath> completedPaths;

    static StashRecoveryCheckpoint make(GitObjectID sourceObjectID, GitObjectID receivingHEAD,
                                        std::vector<RepositoryPath> paths, StashRecoveryPhase phase,
                                        std::vector<RepositoryPath> completedPaths = {});

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const StashRecoveryCheckpoint&, const StashRecoveryCheckpoint&) = default;
};

extern template struct JSONForm<StashRecoveryCheckpoint>;

} // namespace vandrel
