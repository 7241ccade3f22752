#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vandrel {

// The identity of one outline row. Its text is stored in the settings (selection, expansion, scroll
// anchor), so the forms below are a stored format and compare as exact bytes.
struct RepositoryLibraryNodeID {
    std::string rawValue;

    static RepositoryLibraryNodeID recentSection() { return {"section:recent"}; }
    static RepositoryLibraryNodeID ungroupedSection() { return {"section:ungrouped"}; }
    static RepositoryLibraryNodeID removedSection() { return {"section:removed"}; }
    static RepositoryLibraryNodeID group(const UUID& groupID) { return {"group:" + groupID.text()}; }
    static RepositoryLibraryNodeID repository(const RepositoryLibraryItemID& item) { return {item.id()}; }
    static RepositoryLibraryNodeID receipt(const UUID& receiptID) {
        return {"removed-receipt:" + receiptID.text()};
    }

    friend bool operator==(const RepositoryLibraryNodeID&, const RepositoryLibraryNodeID&) = default;
    friend auto operator<=>(const RepositoryLibraryNodeID&, const RepositoryLibraryNodeID&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryLibraryNodeID> {
    std::size_t operator()(const vandrel::RepositoryLibraryNodeID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};

namespace vandrel {

namespace RepositoryLibraryText {
inline constexpr std::string_view recentSection = "Recent";
inline constexpr std::string_view ungroupedSection = "Ungrouped";
inline constexpr std::string_view removedSection = "Recently Removed";
} // namespace RepositoryLibraryText

struct RepositoryLibraryNodeKind {
    struct Section {
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Group {
        UUID groupID;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Repository {
        RepositoryLibraryItemID item;
        friend bool operator==(const Repository&, const Repository&) = default;
    };
    // Carries the receipt's own identity, not the repository's.
    struct Removed {
        UUID receiptID;
        friend bool operator==(const Removed&, const Removed&) = default;
    };

    std::variant<Section, Group, Repository, Removed> value;

    friend bool operator==(const RepositoryLibraryNodeKind&, const RepositoryLibraryNodeKind&) = default;
};

// One outline row. Equality covers every field, children included, so the store can tell whether a new
// tree shows anything new.
struct RepositoryLibraryNode {
    RepositoryLibraryNodeID id;
    RepositoryLibraryNodeKind kind;
    std::string title;
    // The folder path of a repository or receipt row.
    std::optional<std::string> subtitle;
    // A repository row's repository, with the live summary and availability merged in.
    std::optional<RepositoryLibrarySnapshot::Repository> repository;
    std::optional<RemovedRepositoryReceipt> receipt;
    std::vector<RepositoryLibraryNode> children;
    std::optional<LibraryAutomaticUpdateState> remoteUpdate;

    friend bool operator==(const RepositoryLibraryNode&, const RepositoryLibraryNode&) = default;
};

// The outcome of one batch moving library repositories to the Trash.
struct RepositoryLibraryBatchResult {
    struct Failure {
        FileURL url;
        std::string message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    UUID id = UUID::random();
    int moved = 0;
    int alreadyMissing = 0;
    std::vector<Failure> failures;

    // "Moved 1 · Already missing 0 · Failed 2": every part, whatever the counts.
    std::string summary() const;

    friend bool operator==(const RepositoryLibraryBatchResult&,
                           const RepositoryLibraryBatchResult&) = default;
};

struct RepositoryLibraryTreeInputs {
    const std::vector<RepositoryGroupSnapshot>& groups;
    const std::vector<RepositoryLibrarySnapshot::Repository>& repositories;
    const std::vector<UUID>& recentRepositoryIDs;
    const std::vector<RemovedRepositoryReceipt>& removedRepositories;
    // As typed; trimmed by the builder.
    std::string_view query;
    const std::unordered_map<UUID, RepositoryLauncherSummary>& liveSummaries;
    const std::unordered_map<UUID, RepositoryAvailability>& availability;
    const std::unordered_map<UUID, LibraryAutomaticUpdateState>& remoteUpdateStates;
    Date now;
};

// The outline: Recent (not while searching), the groups, Ungrouped, Recently Removed; sections with no
// rows are left out. Pure: depends only on its inputs and the user's locale.
std::vector<RepositoryLibraryNode> makeRepositoryLibraryTree(const RepositoryLibraryTreeInputs& inputs);

bool libraryGroupPrecedes(const RepositoryGroupSnapshot& a, const RepositoryGroupSnapshot& b);
bool libraryRepositoryPrecedes(const RepositoryLibrarySnapshot::Repository& a,
                               const RepositoryLibrarySnapshot::Repository& b);
// `query` is trimmed already. A container whose title matches keeps all its repositories.
std::vector<RepositoryLibrarySnapshot::Repository>
filterLibraryRepositories(std::vector<RepositoryLibrarySnapshot::Repository> repositories,
                          std::string_view containerTitle, std::string_view query);
bool repositoryMatchesLibraryQuery(const RepositoryLibrarySnapshot::Repository& repository,
                                   std::string_view query);
// Substring search that ignores letter case by the user's locale, and nothing else (accents count).
bool libraryTextContains(std::string_view text, std::string_view query);

} // namespace vandrel
