#pragma once

#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelPlatform/EventStream.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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
    // Every change made before the catch-up numbered `number` was asked for has been reported.
    struct CaughtUp {
        std::uint64_t number = 0;
        friend bool operator==(const CaughtUp&, const CaughtUp&) = default;
    };

    using Value = std::variant<Changed, RequiresRescan, Failed, CaughtUp>;
    Value value;

    friend bool operator==(const RepositoryWatchEvent&, const RepositoryWatchEvent&) = default;
};

// How the session asks a running watch to catch up: to report at once, without gathering them any longer,
// the changes made until now, followed by CaughtUp with the number asked for. Shared by the session and
// the watch; safe from any thread.
class RepositoryWatchCatchUp {
public:
    // False, with no answer to come, while no running watch is attached.
    bool ask(std::uint64_t number) {
        const std::lock_guard lock(mutex_);
        return asking_ && asking_(number);
    }

    // For the watch while it runs: `asking` takes each number and says whether an answer will come.
    // Once detach() returns, it is not called any more.
    void attach(std::function<bool(std::uint64_t)> asking) {
        const std::lock_guard lock(mutex_);
        asking_ = std::move(asking);
    }
    void detach() {
        const std::lock_guard lock(mutex_);
        asking_ = nullptr;
    }

private:
    std::mutex mutex_;
    std::function<bool(std::uint64_t)> asking_;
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

    // As watch(), with `catchUp` attached to the watch for as long as it runs, when the watch can catch
    // up. One that cannot (the default) leaves it unattached.
    [[nodiscard]] virtual EventStream<RepositoryWatchEvent>
    watchCatchingUp(const RepositoryWatchRoots& roots,
                    std::optional<std::chrono::system_clock::time_point> changedSince,
                    [[maybe_unused]] const std::shared_ptr<RepositoryWatchCatchUp>& catchUp) const {
        return watch(roots, changedSince);
    }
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
