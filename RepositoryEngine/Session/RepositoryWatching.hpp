#pragma once

#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelPlatform/EventStream.hpp"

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
    // An unbounded stream of the events under `roots`; ending the reader ends the watch.
    [[nodiscard]] virtual EventStream<RepositoryWatchEvent>
    watch(const RepositoryWatchRoots& roots) const = 0;
};

} // namespace vandrel
