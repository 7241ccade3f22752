#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Where hidden recovery references live: one folder per activity record, inside the user's repository.
inline constexpr std::string_view hiddenRecoveryReferencePrefix = "refs/vandrel/recovery/";

// The reference a recovery step changes.
struct RecoveryReferenceTarget {
    // A local branch, by its full reference name.
    struct LocalBranch {
        static constexpr std::string_view jsonCaseName = "localBranch";
        GitReferenceName reference;
        static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &LocalBranch::reference)}; }
        friend bool operator==(const LocalBranch&, const LocalBranch&) = default;
    };
    // A tag, by its full reference name.
    struct Tag {
        static constexpr std::string_view jsonCaseName = "tag";
        GitReferenceName reference;
        static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Tag::reference)}; }
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    // The hidden reference that keeps one object for an activity record; the engine uses the component
    // "original".
    struct Hidden {
        static constexpr std::string_view jsonCaseName = "hidden";
        UUID activityID;
        std::string component;
        static constexpr auto jsonFields() {
            return std::tuple{jsonField("activityID", &Hidden::activityID),
                              jsonField("component", &Hidden::component)};
        }
        friend bool operator==(const Hidden&, const Hidden&) = default;
    };

    using Value = std::variant<LocalBranch, Tag, Hidden>;
    Value value;

    static RecoveryReferenceTarget localBranch(GitReferenceName reference) {
        return {LocalBranch{std::move(reference)}};
    }
    static RecoveryReferenceTarget tag(GitReferenceName reference) { return {Tag{std::move(reference)}}; }
    static RecoveryReferenceTarget hidden(UUID activityID, std::string component) {
        return {Hidden{activityID, std::move(component)}};
    }

    // The full name of the reference: a branch's or tag's name unchanged, or the hidden reference name.
    std::string canonicalName() const;

    // Whether a recovery update may change this reference: a local branch only under refs/heads/, a tag
    // only under refs/tags/ (exact, case-sensitive prefixes), a hidden reference only when its component
    // is not empty, since an empty one leaves a name ending in "/" that Git rejects.
    bool isValidMutationTarget() const;

    // The component as it stands in a hidden reference name: letters, marks, numbers (any script) and
    // "-" are kept, every other scalar becomes one "-". Nothing is collapsed, trimmed or normalised, so
    // the result has as many scalars as the component and never adds a level to the name.
    static std::string sanitizeComponent(std::string_view component);

    // "refs/vandrel/recovery/", the activity ID in lower case, "/", and the sanitised component.
    static std::string hiddenReferenceName(const UUID& activityID, std::string_view component);

    friend bool operator==(const RecoveryReferenceTarget&, const RecoveryReferenceTarget&) = default;
};

extern template struct JSONForm<RecoveryReferenceTarget>;

// One guarded change of one reference. Only a target that passes `isValidMutationTarget` is ever turned
// into a Git command.
struct RecoveryReferenceUpdate {
    RecoveryReferenceTarget target;
    // Present: the reference is created or moved to this object. Absent: the reference is deleted.
    std::optional<GitObjectID> newObjectID;
    // Present: Git changes the reference only while it points at this object; all zeros means it must
    // not exist yet. Absent: the change is unconditional.
    std::optional<GitObjectID> expectedOldObjectID;

    static constexpr auto jsonFields() {
        using U = RecoveryReferenceUpdate;
        return std::tuple{jsonField("target", &U::target), jsonField("newObjectID", &U::newObjectID),
                          jsonField("expectedOldObjectID", &U::expectedOldObjectID)};
    }

    friend bool operator==(const RecoveryReferenceUpdate&, const RecoveryReferenceUpdate&) = default;
};

extern template struct JSONForm<RecoveryReferenceUpdate>;

// A dropped stash to put back as the newest stash entry.
struct RecoveryStashRestore {
    // The stash commit as the activity record recorded it.
    GitObjectID objectID;
    // The activity that dropped it; written into the restored entry's message.
    UUID activityID;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("objectID", &RecoveryStashRestore::objectID),
                          jsonField("activityID", &RecoveryStashRestore::activityID)};
    }

    friend bool operator==(const RecoveryStashRestore&, const RecoveryStashRestore&) = default;
};

extern template struct JSONForm<RecoveryStashRestore>;

// Where a recovery patch is applied.
enum class RecoveryPatchDestination {
    // The working tree only (unstaged changes).
    worktree,
    // The index and the working tree together (staged changes).
    indexAndWorktree,
};

constexpr auto rawValueTable(RecoveryPatchDestination) {
    using enum RecoveryPatchDestination;
    return std::array{
        std::pair{worktree, std::string_view("worktree")},
        std::pair{indexAndWorktree, std::string_view("indexAndWorktree")},
    };
}

// A saved patch to check or apply. The recovery service sends each patch first with `checksOnly` and
// applies it only when the check succeeded.
struct RecoveryPatchApplication {
    // The patch exactly as it was produced and stored.
    std::vector<std::uint8_t> bytes;
    RecoveryPatchDestination destination;
    // True: Git only checks that the patch would apply, and changes nothing.
    bool checksOnly;

    static constexpr auto jsonFields() {
        return std::tuple{jsonField("bytes", &RecoveryPatchApplication::bytes),
                          jsonField("destination", &RecoveryPatchApplication::destination),
                          jsonField("checksOnly", &RecoveryPatchApplication::checksOnly)};
    }

    friend bool operator==(const RecoveryPatchApplication&, const RecoveryPatchApplication&) = default;
};

extern template struct JSONForm<RecoveryPatchApplication>;

} // namespace vandrel
