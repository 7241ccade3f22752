/*
 * Builds fixed values for window tests, so that a test states just the fields it is about. The
 * pieces stack: a named head goes into a summary, and a summary goes into a snapshot repository,
 * while the state of an automatic check stands by itself. The summary and the repository share one
 * constant time.
 */
#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"

#include <optional>
#include <string>

// Records and summaries the library window tests build by hand.
namespace vandrel::library_window_testing {

// A constant instead of the system clock, so that values built from it are the same on each run.
inline const Date now{800'000'000};

// The starting point is a branch level with its upstream and without changes, conflicts or an
// operation; callers then raise single fields. Passing nullopt removes the upstream name alone:
// the comparison is set to known whatever is passed.
inline RepositoryLauncherSummary summaryOn(RepositoryLauncherHead head,
                                           std::optional<std::string> upstream = "origin/main") {
    return RepositoryLauncherSummary{.version = RepositoryLauncherSummary::currentVersion,
                                     .head = std::move(head),
                                     .upstream = std::move(upstream),
                                     .aheadCount = 0,
                                     .behindCount = 0,
                                     .upstreamComparison = UpstreamComparisonState::known,
                                     .changedCount = 0,
                                     .stagedCount = 0,
                                     .unstagedCount = 0,
                                     .untrackedCount = 0,
                                     .conflictCount = 0,
                                     .operation = std::nullopt,
                                     .observedAt = now};
}

// Each head gets the same object id, so two heads made here differ by name alone.
inline RepositoryLauncherHead named(std::string name) {
    return {RepositoryLauncherHead::Named{
        .name = std::move(name), .objectID = GitObjectID{"0123456789abcdef0123456789abcdef01234567"}}};
}

// The id is random, so two calls give two different repositories even with equal arguments.
// Availability is taken from the argument and not from the disk, so the path doesn't have to
// exist. A nullopt summary stands for a repository without a status.
inline RepositoryLibrarySnapshot::Repository
repositoryWith(std::optional<RepositoryLauncherSummary> summary,
               RepositoryAvailability availability = RepositoryAvailability::available) {
    return RepositoryLibrarySnapshot::Repository{.id = UUID::random(),
                                                 .url = *FileURL::fromPath("/work/projects/app/"),
                                                 .displayName = "app",
                                                 .alias = std::nullopt,
                                                 .groupID = std::nullopt,
                                                 .order = std::nullopt,
                                                 .lastOpenedAt = now,
                                                 .summary = std::move(summary),
                                                 .availability = availability,
                                                 .automaticFetchEnabled = true};
}

// The last success is passed apart from the outcome, so a check that failed can still carry the
// time of an earlier success.
inline LibraryAutomaticUpdateState checkResult(RepositoryLibraryAutomaticFetchOutcome outcome,
                                               std::optional<Date> lastSuccessfulAt,
                                               bool isChecking = false) {
    RepositoryLibraryAutomaticFetchResult result;
    result.outcome = std::move(outcome);
    result.lastSuccessfulAt = lastSuccessfulAt;
    return LibraryAutomaticUpdateState{.isChecking = isChecking, .result = std::move(result)};
}

} // namespace vandrel::library_window_testing
