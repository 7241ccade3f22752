#pragma once

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Runtime/TaskContext.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace vandrel {

class RepositorySession;

// What one library automatic fetch found or did. Compared and hashed by case and, for `failed`, by
// kind; never stored.
struct RepositoryLibraryAutomaticFetchOutcome {
    // A new success was recorded during the run and the fetch configuration held: a new summary was
    // read.
    struct Updated {
        static constexpr std::string_view jsonCaseName = "updated";
        friend bool operator==(const Updated&, const Updated&) = default;
    };
    // Fetched before and not failing since; nothing new this run.
    struct UpToDate {
        static constexpr std::string_view jsonCaseName = "upToDate";
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    // No named current branch, or its remote is missing, empty or ".".
    struct NoUpstream {
        static constexpr std::string_view jsonCaseName = "noUpstream";
        friend bool operator==(const NoUpstream&, const NoUpstream&) = default;
    };
    // A fetch runs elsewhere, automatic fetch is suspended, nothing is known yet, or the fetch gave up.
    struct Deferred {
        static constexpr std::string_view jsonCaseName = "deferred";
        friend bool operator==(const Deferred&, const Deferred&) = default;
    };
    // Automatic fetches of the remote wait until the user signs in.
    struct AuthenticationRequired {
        static constexpr std::string_view jsonCaseName = "authenticationRequired";
        friend bool operator==(const AuthenticationRequired&, const AuthenticationRequired&) = default;
    };
    struct Failed {
        static constexpr std::string_view jsonCaseName = "failed";
        RepositoryOperationFailureKind kind = RepositoryOperationFailureKind::unknown;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // The fetch configuration needs a manual Fetch, or it changed while the run fetched.
    struct Unavailable {
        static constexpr std::string_view jsonCaseName = "unavailable";
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    // The order is the order of the cases' hash discriminators.
    using Value =
        std::variant<Updated, UpToDate, NoUpstream, Deferred, AuthenticationRequired, Failed, Unavailable>;
    Value value;

    static RepositoryLibraryAutomaticFetchOutcome updated() { return {Updated{}}; }
    static RepositoryLibraryAutomaticFetchOutcome upToDate() { return {UpToDate{}}; }
    static RepositoryLibraryAutomaticFetchOutcome noUpstream() { return {NoUpstream{}}; }
    static RepositoryLibraryAutomaticFetchOutcome deferred() { return {Deferred{}}; }
    static RepositoryLibraryAutomaticFetchOutcome authenticationRequired() {
        return {AuthenticationRequired{}};
    }
    static RepositoryLibraryAutomaticFetchOutcome failed(RepositoryOperationFailureKind kind) {
        return {Failed{kind}};
    }
    static RepositoryLibraryAutomaticFetchOutcome unavailable() { return {Unavailable{}}; }

    friend bool operator==(const RepositoryLibraryAutomaticFetchOutcome&,
                           const RepositoryLibraryAutomaticFetchOutcome&) = default;
};

// The report of one run for one library row. The field table drives hashing only: the library window
// keeps results in its row state, which compares and hashes them.
struct RepositoryLibraryAutomaticFetchResult {
    // Only for `updated`: the summary read after the fetch.
    std::optional<RepositoryLauncherSummary> summary{};
    RepositoryLibraryAutomaticFetchOutcome outcome{};
    // The rest come from the first context the run resolved, and are absent when there was none.
    std::optional<GitRemoteName> remote{};
    std::optional<GitReferenceName> localReference{};
    std::optional<GitReferenceName> upstreamReference{};
    std::optional<std::string> configurationFingerprint{};
    std::optional<std::string> coordinationKey{};
    // Taken from the coordinator state the outcome was read from.
    std::optional<Date> lastSuccessfulAt{};
    // When the row's next regular automatic fetch falls due; absent while none can be named.
    std::optional<Date> nextEligibleAt{};
    std::optional<Date> retryAt{};

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryLibraryAutomaticFetchResult&,
                           const RepositoryLibraryAutomaticFetchResult&) = default;
};

extern template std::size_t
JSONForm<RepositoryLibraryAutomaticFetchResult>::hash(const RepositoryLibraryAutomaticFetchResult&);

// Serves the library's automatic updates: one silent fetch of a library repository's upstream when the
// shared automatic-fetch coordinator finds it due, and a fresh summary for the row after a new success.
// Each run makes a short-lived session of its own, which nobody else sees, and closes it before it
// returns. The service keeps no state; copies share the referenced objects.
struct RepositoryLibraryAutomaticFetchService {
    // The interval every reported next date is computed with, whatever interval the caller passed: the
    // row always shows the regular schedule.
    static constexpr std::chrono::seconds reportedInterval{300};

    // Handed to each run's session.
    std::shared_ptr<OperationJournaling> journal{};
    // Handed to each run's session; must outlive every run.
    RepositoryMutationCoordinator* mutationCoordinator = &RepositoryMutationCoordinator::shared();
    // Read before and after the fetch, and updated by the session's fetch; must outlive every run.
    AutomaticFetchCoordinator* automaticFetchCoordinator = &AutomaticFetchCoordinator::shared();
    // Where the current date comes from, for the run and its session; the system clock when null.
    const Clock* clock = nullptr;
    // Called with each run's session as soon as it is made, before any Git runs; for tests.
    std::function<void(const std::shared_ptr<RepositorySession>&)> sessionMade{};

    // One automatic fetch of the working tree at `repositoryURL` when one is due after `interval`, and
    // its report. Throws only CancellationError, when `context` is stopped at any point (a result made
    // meanwhile is dropped) or the session gave up; every other failure is reported as a result.
    RepositoryLibraryAutomaticFetchResult run(const FileURL& repositoryURL,
                                              const GitBackendDescriptor& backend,
                                              std::shared_ptr<GitCommandExecuting> executor,
                                              std::chrono::duration<double> interval,
                                              const TaskContext& context = {}) const;

    // What a coordinator state says when the run does not report a fresh success: the outcome, and the
    // next date for the reported interval where the outcome has one. The other fields stay empty.
    static RepositoryLibraryAutomaticFetchResult stateRule(const AutomaticFetchState& state, Date now);
};

} // namespace vandrel
