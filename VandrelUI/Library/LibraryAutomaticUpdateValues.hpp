#pragma once

#include "RepositoryEngine/Coordination/RepositoryLibraryAutomaticFetchService.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vandrel {

// One library repository the automatic updates watch. Any field changing (the upstream included) makes
// the repository a changed one for the updater.
struct LibraryAutomaticUpdateInput {
    UUID id;
    FileURL url;
    // Always absent on this platform: there are no security-scoped bookmarks.
    std::optional<ByteBuffer> bookmark;
    std::optional<GitBackendKind> backend;
    bool enabled = true;
    // The checked-out branch as last probed, also when unborn; none for a detached HEAD.
    std::optional<std::string> branch;
    std::optional<std::string> upstream;

    friend bool operator==(const LibraryAutomaticUpdateInput&, const LibraryAutomaticUpdateInput&) = default;
};

// What a library row shows about its remote.
struct LibraryAutomaticUpdateState {
    bool isChecking = false;
    // The last completed check; none until the first one ends.
    std::optional<RepositoryLibraryAutomaticFetchResult> result;

    friend bool operator==(const LibraryAutomaticUpdateState&, const LibraryAutomaticUpdateState&) = default;
};

// The library's one clock: the date the probes and receipts are judged by, and the timers behind the
// periodic refresh, the delayed anchor save and the update timer. Qt timers and the system date in the
// program; a manual scheduler and date in tests.
struct RepositoryLibraryRefreshScheduling {
    std::function<Date()> now;
    std::shared_ptr<RepositoryStoreScheduler> timers;

    // The system date and precise Qt timers on the main thread.
    static RepositoryLibraryRefreshScheduling system();
};

} // namespace vandrel
