#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/Library/RepositoryRemoval.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vandrel {

// Which place of the library outline a repository row stands in.
enum class RepositoryLibraryItemOccurrence {
    // In the repository's group, or in the ungrouped section.
    library,
    recent,
    // A valid identity, though the library window shows no rows with it.
    removed,
};

constexpr auto rawValueTable(RepositoryLibraryItemOccurrence) {
    using enum RepositoryLibraryItemOccurrence;
    return std::array{
        std::pair{library, std::string_view("library")},
        std::pair{recent, std::string_view("recent")},
        std::pair{removed, std::string_view("removed")},
    };
}

// The identity of one repository row of the library outline. One repository shown both in the recent
// section and in its group has two rows, so the place is part of the identity.
struct RepositoryLibraryItemID {
    using Occurrence = RepositoryLibraryItemOccurrence;

    UUID repositoryID;
    Occurrence occurrence;

    // The occurrence's text, ":", then the repository ID's upper-case text, as in "recent:0F1E...".
    std::string id() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryLibraryItemID&, const RepositoryLibraryItemID&) = default;
};

extern template struct JSONForm<RepositoryLibraryItemID>;

// Whether the library can reach a repository's folder and read its status. Persistence never stores
// it: every repository of a freshly read snapshot is `unknown` until the library store checks it.
enum class RepositoryAvailability {
    unknown,
    // Reachable, and its status was read.
    available,
    // Nothing, or no folder, at the recorded location.
    missing,
    // The folder exists, but its stored access grant could not be resolved or used.
    permissionRequired,
    // Not a Git repository.
    invalidRepository,
    // Reachable, but its status could not be read.
    unavailable,
};

constexpr auto rawValueTable(RepositoryAvailability) {
    using enum RepositoryAvailability;
    return std::array{
        std::pair{unknown, std::string_view("unknown")},
        std::pair{available, std::string_view("available")},
        std::pair{missing, std::string_view("missing")},
        std::pair{permissionRequired, std::string_view("permissionRequired")},
        std::pair{invalidRepository, std::string_view("invalidRepository")},
        std::pair{unavailable, std::string_view("unavailable")},
    };
}

// One group of the library.
struct RepositoryGroupSnapshot {
    UUID id;
    std::string name;
    // Position among the groups.
    double order;
    // Member repositories, in the order persistence lists them.
    std::vector<UUID> repositoryIDs;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryGroupSnapshot&, const RepositoryGroupSnapshot&) = default;
};

extern template struct JSONForm<RepositoryGroupSnapshot>;

// The whole library at one moment, rebuilt by persistence on every read and compared whole by the
// library store to decide whether anything changed.
struct RepositoryLibrarySnapshot {
    // One repository of the library.
    struct Repository {
        // Stays the same through aliasing, regrouping, relocation and removal with restoration.
        UUID id;
        // The working-copy folder.
        FileURL url;
        // The name recorded when the repository was added, relocated or restored elsewhere.
        std::string displayName;
        // Never blank when persistence wrote it: setting a blank alias clears it.
        std::optional<std::string> alias;
        // Absent for an ungrouped repository.
        std::optional<UUID> groupID;
        // Position within the group or the ungrouped section; absent when never given.
        std::optional<double> order;
        Date lastOpenedAt;
        // The last launcher summary known.
        std::optional<RepositoryLauncherSummary> summary;
        RepositoryAvailability availability;
        // False is the user's opt-out of automatic fetching for this repository.
        bool automaticFetchEnabled;

        // The alias when there is one, used as it is (even when empty), else the display name.
        const std::string& visibleName() const noexcept { return alias ? *alias : displayName; }

        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;

        friend bool operator==(const Repository&, const Repository&) = default;
    };

    // In the order persistence gives.
    std::vector<RepositoryGroupSnapshot> groups;
    // Every repository, grouped or not.
    std::vector<Repository> repositories;
    // The recent section, in the order it shows.
    std::vector<UUID> recentRepositoryIDs;
    // The receipts the library still keeps.
    std::vector<RemovedRepositoryReceipt> removedRepositories;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryLibrarySnapshot&, const RepositoryLibrarySnapshot&) = default;
};

extern template struct JSONForm<RepositoryLibrarySnapshot::Repository>;
extern template struct JSONForm<RepositoryLibrarySnapshot>;

} // namespace vandrel
