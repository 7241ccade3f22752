#pragma once

#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelPlatform/EventStream.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

namespace vandrel {

// What the watcher reports about one repository.
struct RepositoryWatchEvent {
    // Paths changed; the impact says which parts of the snapshot to re-read.
    struct Changed {
        RepositoryRefreshImpact impact;
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    // Changes were lost or could not be described: everything must be re-read.
    struct RequiresRescan {
        friend bool operator==(const RequiresRescan&, const RequiresRescan&) = default;
    };
    // The watch could not be set up; no further event will come.
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    using Value = std::variant<Changed, RequiresRescan, Failed>;
    Value value;

    friend bool operator==(const RepositoryWatchEvent&, const RepositoryWatchEvent&) = default;
};

// Watches a repository's folders for the session.
class RepositoryWatching {
public:
    virtual ~RepositoryWatching() = default;
    // An unbounded stream of the events under `roots`; ending the reader ends the watch. With
    // `changedSince`, what changed under the roots from then until the folders are watched is reported
    // as well, as though they had been watched since.
    [[nodiscard]] virtual EventStream<RepositoryWatchEvent>
    watch(const RepositoryWatchRoots& roots,
          std::optional<std::chrono::system_clock::time_point> changedSince = std::nullopt) const = 0;
};

} // namespace vandrel

// Consistent with equality: the sets are hashed without regard to their order.
template <>
struct std::hash<vandrel::RepositoryWatchEvent> {
    std::size_t operator()(const vandrel::RepositoryWatchEvent& event) const noexcept {
        std::size_t seed = event.value.index();
        if (const auto* changed = std::get_if<vandrel::RepositoryWatchEvent::Changed>(&event.value)) {
            const auto& impact = changed->impact;
            for (const auto component : impact.components) {
                seed += std::hash<vandrel::RepositoryRefreshComponent>{}(component)*0x9e3779b97f4a7c15ULL;
            }
            if (impact.worktreePaths) {
                seed ^= 0x51ed270b27a5a8c3ULL;
                for (const auto& path : *impact.worktreePaths) {
                    seed += std::hash<vandrel::RepositoryPath>{}(path);
                }
            }
            seed = seed * 31 + (impact.indexChanged ? 2 : 0) + (impact.headChanged ? 1 : 0);
        }
        return seed;
    }
};
