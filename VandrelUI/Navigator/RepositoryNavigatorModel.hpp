#pragma once

#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/Remotes/RemoteFetchStatus.hpp"
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The values of a repository window's sidebar: row identifiers, rows, the finished tree, the input of a
// build, the actions a row asks for, and the persisted state. All are plain values, built on any thread.

namespace vandrel {

// The stable identity of one sidebar row; selection, expansion and the scroll anchor survive rebuilds
// through it alone.
struct RepositoryNavigatorItemID {
    std::string rawValue;

    static constexpr std::string_view workspaceLabel = "label:workspace";
    static constexpr std::string_view activeOperation = "operation:active";
    static constexpr std::string_view localSection = "section:local";
    static constexpr std::string_view remotesSection = "section:remotes";
    static constexpr std::string_view componentsSection = "section:components";
    static constexpr std::string_view pinnedSection = "section:pinned";
    static constexpr std::string_view recentSection = "section:recent";

    static RepositoryNavigatorItemID fixed(std::string_view text) { return {std::string(text)}; }
    // The row that stands for a window section: the operation row, LOCAL, REMOTES, or a destination.
    static RepositoryNavigatorItemID forSection(RepositorySection section);
    static RepositoryNavigatorItemID destination(RepositorySection section);
    static RepositoryNavigatorItemID remote(std::string_view name);
    // `scope` is "local" or "remote:" and the remote's name.
    static RepositoryNavigatorItemID folder(std::string_view scope, std::string_view path);
    static RepositoryNavigatorItemID reference(std::string_view fullName);

    friend bool operator==(const RepositoryNavigatorItemID&, const RepositoryNavigatorItemID&) = default;
    friend auto operator<=>(const RepositoryNavigatorItemID&, const RepositoryNavigatorItemID&) = default;
};

using RepositoryNavigatorItemIDs = std::set<RepositoryNavigatorItemID>;

enum class RepositoryNavigatorSection { local, remotes, components, pinned, recent };

constexpr auto rawValueTable(RepositoryNavigatorSection) {
    using enum RepositoryNavigatorSection;
    return std::array{
        std::pair{local, std::string_view("local")},
        std::pair{remotes, std::string_view("remotes")},
        std::pair{components, std::string_view("components")},
        std::pair{pinned, std::string_view("pinned")},
        std::pair{recent, std::string_view("recent")},
    };
}

enum class RepositoryNavigatorStatusStyle { tertiary, secondary, warning, conflict };

// What a row stands for.
struct RepositoryNavigatorNodeKind {
    struct Label {
        friend bool operator==(const Label&, const Label&) = default;
    };
    struct Section {
        RepositoryNavigatorSection section;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Destination {
        RepositorySection section;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    struct Remote {
        std::string name;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    struct Folder {
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Reference {
        std::string fullName;
        GitReferenceKind kind = GitReferenceKind::other;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    struct DetachedHead {
        friend bool operator==(const DetachedHead&, const DetachedHead&) = default;
    };
    struct UnbornHead {
        std::string name;
        friend bool operator==(const UnbornHead&, const UnbornHead&) = default;
    };

    using Value =
        std::variant<Label, Section, Destination, Remote, Folder, Reference, DetachedHead, UnbornHead>;
    Value value;

    template <class Case>
    const Case* as() const noexcept {
        return std::get_if<Case>(&value);
    }
    // Sections, remotes and folders: the rows that open and close.
    bool isContainer() const noexcept;
    // The rows that can be selected and activated when available.
    bool isSelectable() const noexcept;
    bool isActiveOperation() const noexcept;
    bool isReferenceOfKind(GitReferenceKind kind) const noexcept;

    friend bool operator==(const RepositoryNavigatorNodeKind&, const RepositoryNavigatorNodeKind&) = default;
};

struct RepositoryNavigatorNode {
    RepositoryNavigatorItemID id;
    RepositoryNavigatorNodeKind kind;
    std::string title;
    std::optional<std::string> countText{};
    std::optional<std::string> collapsedSummary{};
    bool isCheckedOut = false;
    std::optional<std::string> checkedOutDescendantName{};
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;
    std::optional<std::string> trackingText{};
    bool hasUpstream = false;
    RepositoryNavigatorStatusStyle trackingStyle = RepositoryNavigatorStatusStyle::secondary;
    bool showsActivity = false;
    bool showsSummaryWhenExpanded = false;
    bool isReferenceAvailable = true;
    bool isPinned = false;
    bool canPin = true;
    std::optional<std::string> helpText{};
    std::string accessibilityValue{};
    std::vector<RepositoryNavigatorNode> children{};

    friend bool operator==(const RepositoryNavigatorNode&, const RepositoryNavigatorNode&) = default;
};

struct RepositoryNavigatorTree {
    std::vector<RepositoryNavigatorNode> roots;
    RepositoryNavigatorItemIDs expandableItemIDs;
    RepositoryNavigatorItemIDs referenceItemIDs;

    // The row with this identifier at any depth, or null.
    const RepositoryNavigatorNode* find(const RepositoryNavigatorItemID& id) const;

    friend bool operator==(const RepositoryNavigatorTree&, const RepositoryNavigatorTree&) = default;
};

struct RepositoryNavigatorTreeInput {
    RepositorySnapshot snapshot;
    std::string query;
    bool groupsBranchesByPrefix = true;
    std::map<std::string, RemoteFetchStatus> remoteFetchStatus;
    std::map<std::string, Date> lastSuccessfulFetchByRemote;
    std::vector<std::string> pinnedReferenceNames;
    std::vector<std::string> recentReferenceNames;

    // Stores the name lists normalised (at most 50 pinned, 8 recent).
    static RepositoryNavigatorTreeInput make(RepositorySnapshot snapshot, std::string query,
                                             bool groupsBranchesByPrefix,
                                             std::map<std::string, RemoteFetchStatus> remoteFetchStatus,
                                             std::map<std::string, Date> lastSuccessfulFetchByRemote,
                                             std::vector<std::string> pinnedReferenceNames,
                                             std::vector<std::string> recentReferenceNames);

    friend bool operator==(const RepositoryNavigatorTreeInput&,
                           const RepositoryNavigatorTreeInput&) = default;
};

// What a sidebar row or control asks the repository window to do.
struct RepositoryNavigatorAction {
    enum class Kind {
        select,
        activate,
        setExpanded,
        setScrollAnchor,
        manageLocalBranches,
        manageRemotes,
        newBranch,
        fetchAll,
        changeUpstream,
        unsetUpstream,
        rebaseOnto,
        mergeFrom,
        deleteBranch,
        cleanUpGoneBranches,
        continueOperation,
        skipOperation,
        abortOperation,
        clearFilter,
        compareWith,
        togglePin,
        clearRecentReferences,
    };

    Kind kind;
    // The row the action concerns; none for actions about no row (and for a scroll anchor of none).
    std::optional<RepositoryNavigatorItemID> item{};
    // `setExpanded` only.
    bool expanded = false;
    // `cleanUpGoneBranches` only: the folder whose branches are cleaned up.
    std::optional<std::string> prefix{};

    static RepositoryNavigatorAction about(Kind kind, RepositoryNavigatorItemID item) {
        return {.kind = kind, .item = std::move(item)};
    }
    static RepositoryNavigatorAction plain(Kind kind) { return {.kind = kind}; }

    friend bool operator==(const RepositoryNavigatorAction&, const RepositoryNavigatorAction&) = default;
};

// The list rules every pinned or recent name list passes through.
namespace RepositoryReferenceAccess {
inline constexpr std::int64_t pinnedLimit = 50;
inline constexpr std::int64_t recentLimit = 8;
inline constexpr std::size_t maximumNameBytes = 1024;

// Valid full reference names of at most 1024 bytes, each once, in input order, at most `limit`.
std::vector<std::string> normalizedNames(const std::vector<std::string>& names, std::int64_t limit);
// The name first, its older entry removed, at most 8.
std::vector<std::string> movingToFront(const std::string& name, const std::vector<std::string>& names);
// Whether the name survives the rules on its own.
bool isAcceptableName(const std::string& name);
} // namespace RepositoryReferenceAccess

// The persisted sidebar state with both name lists normalised.
RepositoryNavigatorRestorationState makeNavigatorRestorationState(
    std::int64_t version, std::optional<std::string> selectedItemID, std::set<std::string> expandedItemIDs,
    std::optional<std::string> scrollAnchorItemID, bool groupsBranchesByPrefix,
    std::vector<std::string> pinnedReferenceNames, std::vector<std::string> recentReferenceNames);

// The JSON text of the persisted sidebar state.
std::string encodeNavigatorRestorationState(const RepositoryNavigatorRestorationState& state);

class NavigatorRestorationDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a persisted sidebar state: "version" must be an integer, every other key falls back to its
// default when missing or of the wrong type. Throws NavigatorRestorationDecodingError.
RepositoryNavigatorRestorationState decodeNavigatorRestorationState(std::string_view json);

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryNavigatorItemID> {
    std::size_t operator()(const vandrel::RepositoryNavigatorItemID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
