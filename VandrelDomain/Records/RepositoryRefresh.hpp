#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelPlatform/Date.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// One part of a repository's state that is read on its own.
enum class RepositoryRefreshComponent {
    status,
    references,
    history,
    stashes,
    remotes,
    lfs,
    submodules,
    operation,
    configuration
};

constexpr auto rawValueTable(RepositoryRefreshComponent) {
    using enum RepositoryRefreshComponent;
    return std::array{
        std::pair{status, std::string_view("status")},
        std::pair{references, std::string_view("references")},
        std::pair{history, std::string_view("history")},
        std::pair{stashes, std::string_view("stashes")},
        std::pair{remotes, std::string_view("remotes")},
        std::pair{lfs, std::string_view("lfs")},
        std::pair{submodules, std::string_view("submodules")},
        std::pair{operation, std::string_view("operation")},
        std::pair{configuration, std::string_view("configuration")},
    };
}

// The window or application event behind a lifecycle refresh.
enum class RepositoryRefreshLifecycle {
    focus,
    appActivated,
    tabSelected,
    becameVisible,
    wake,
    manualFallback,
    manualRetry
};

constexpr auto rawValueTable(RepositoryRefreshLifecycle) {
    using enum RepositoryRefreshLifecycle;
    return std::array{
        std::pair{focus, std::string_view("focus")},
        std::pair{appActivated, std::string_view("appActivated")},
        std::pair{tabSelected, std::string_view("tabSelected")},
        std::pair{becameVisible, std::string_view("becameVisible")},
        std::pair{wake, std::string_view("wake")},
        std::pair{manualFallback, std::string_view("manualFallback")},
        std::pair{manualRetry, std::string_view("manualRetry")},
    };
}

// What a refresh must re-read. Pending impacts accumulate in place, so the fields are meant to change.
struct RepositoryRefreshImpact {
    std::unordered_set<RepositoryRefreshComponent> components;
    // Absent: any working-tree path may be affected. Present and empty: none is.
    std::optional<std::unordered_set<RepositoryPath>> worktreePaths;
    bool indexChanged = false;
    bool headChanged = false;

    // Everything, as after a complete refresh.
    static const RepositoryRefreshImpact& full();
    // Everything but history: window and application events do not move HEAD by themselves.
    static const RepositoryRefreshImpact& lifecycleRefresh();
    // A changed index file touches no working-tree path.
    static const RepositoryRefreshImpact& indexChange();
    // Changed working-tree files.
    static RepositoryRefreshImpact worktreeChange(std::unordered_set<RepositoryPath> paths);

    // Commutative and associative; an impact without a path set absorbs any path set.
    RepositoryRefreshImpact unionWith(const RepositoryRefreshImpact& other) const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryRefreshImpact&, const RepositoryRefreshImpact&) = default;
};

extern template struct JSONForm<RepositoryRefreshImpact>;

// Why a refresh was asked for.
struct RepositoryRefreshReason {
    struct Lifecycle {
        static constexpr std::string_view jsonCaseName = "lifecycle";
        RepositoryRefreshLifecycle event;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
    };
    struct Filesystem {
        static constexpr std::string_view jsonCaseName = "filesystem";
        RepositoryRefreshImpact impact;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Filesystem&, const Filesystem&) = default;
    };
    struct ConfigurationChanged {
        static constexpr std::string_view jsonCaseName = "configurationChanged";
        friend bool operator==(const ConfigurationChanged&, const ConfigurationChanged&) = default;
    };
    // The watcher is watching again after a failure and may have missed changes meanwhile.
    struct WatcherRecovery {
        static constexpr std::string_view jsonCaseName = "watcherRecovery";
        friend bool operator==(const WatcherRecovery&, const WatcherRecovery&) = default;
    };

    using Value = std::variant<Lifecycle, Filesystem, ConfigurationChanged, WatcherRecovery>;
    Value value;

    RepositoryRefreshImpact impact() const;

    friend bool operator==(const RepositoryRefreshReason&, const RepositoryRefreshReason&) = default;
};

extern template struct JSONForm<RepositoryRefreshReason>;

// Whether every reason is the window or the program coming back (focus, activation, a tab chosen,
// visibility, wake), none a refresh the user asked for nor its fallback. False without reasons.
bool areOnlyComingBack(const std::unordered_set<RepositoryRefreshReason>& reasons);

// One part whose read failed.
struct RepositoryRefreshFailure {
    RepositoryRefreshComponent component;
    std::string message;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryRefreshFailure&, const RepositoryRefreshFailure&) = default;
};

extern template struct JSONForm<RepositoryRefreshFailure>;

// What the refresh behind a published snapshot did and what failed.
struct RepositoryRefreshMetadata {
    RepositoryRefreshImpact impact;
    std::unordered_set<RepositoryRefreshReason> reasons;
    std::unordered_set<RepositoryRefreshComponent> successfulComponents;
    std::vector<RepositoryRefreshFailure> failures;
    // When each part was last read successfully, possibly by an earlier refresh.
    std::map<RepositoryRefreshComponent, Date> lastSuccessfulRead;

    std::unordered_set<RepositoryRefreshComponent> failedComponents() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryRefreshMetadata&, const RepositoryRefreshMetadata&) = default;
};

extern template struct JSONForm<RepositoryRefreshMetadata>;

} // namespace vandrel
