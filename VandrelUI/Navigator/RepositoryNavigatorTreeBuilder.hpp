/*
 * Declares the fixed texts of the sidebar, a value type for how a branch stands against its
 * upstream, and free functions that turn repository data into tree nodes and short row texts. Data
 * goes in by const reference, view or value and comes back as new values, so calls share no state
 * with one another. Texts that may be absent are returned as empty optionals, which a caller must
 * test before use.
 */
#pragma once

#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds the sidebar's tree from one input, and the texts of its rows. Pure functions of their
// arguments and the clock; they run on worker threads.

namespace vandrel {

namespace RepositoryNavigatorText {
// These are views of string literals, which live as long as the program, so holding one without
// copying it is fine.
inline constexpr std::string_view workspace = "WORKSPACE";
inline constexpr std::string_view workingCopy = "Working Copy";
inline constexpr std::string_view history = "History";
inline constexpr std::string_view compare = "Compare";
inline constexpr std::string_view pinned = "PINNED";
inline constexpr std::string_view recent = "RECENT";
inline constexpr std::string_view local = "LOCAL";
inline constexpr std::string_view remotes = "REMOTES";
inline constexpr std::string_view tags = "Tags";
inline constexpr std::string_view stashes = "Stashes";
inline constexpr std::string_view components = "COMPONENTS";
inline constexpr std::string_view submodules = "Submodules";
inline constexpr std::string_view lfs = "Git LFS";
inline constexpr std::string_view pinnedHelp = "Pinned branches and tags in this repository";
inline constexpr std::string_view recentHelp =
    "Recently checked out or compared branches and tags in this repository";
inline constexpr std::string_view detachedHead = "Detached HEAD";
inline constexpr std::string_view containsCurrentBranch = "Contains current branch: ";
inline constexpr std::string_view missing = "Missing";
inline constexpr std::string_view missingHelp =
    "Reference is no longer available. Remove this shortcut or refresh after recreating the reference.";
inline constexpr std::string_view mergeHint =
    "Complete Merge and Abort Merge are available from the Repository menu when valid.";
inline constexpr std::string_view operationHint =
    "Continue, Skip when supported, and Abort are available from the Repository menu when valid.";
inline constexpr std::string_view justNow = "just now";
// The count of a section whose contents are still being read, and what it says to assistive technology.
inline constexpr std::string_view loadingCount = "\u2026";
inline constexpr std::string_view loadingValue = "Loading";
inline constexpr std::string_view neverFetched = "Never fetched";
inline constexpr std::string_view autoFetchUnavailable = "Auto-fetch unavailable";
inline constexpr std::string_view signInRequired = "Sign in required";
inline constexpr std::string_view offline = "Offline";
inline constexpr std::string_view fetchFailed = "Fetch failed";
// The trailing space parts this prefix from what is appended: joined with justNow it reads
// "Fetched by Vandrel just now". Trimming it would run the words together.
inline constexpr std::string_view fetchedByVandrel = "Fetched by Vandrel ";
inline constexpr std::string_view neverFetchedByVandrel = "Never fetched by Vandrel";
inline constexpr std::string_view authenticationHelp = "Authentication required. Use Fetch to sign in.";
inline constexpr std::string_view offlineHelp = "Network fetch failed. Vandrel will retry with backoff.";
inline constexpr std::string_view failedHelp = "The last fetch failed. Use Fetch to retry.";
inline constexpr std::string_view unavailableHelp = "Automatic fetch unavailable: ";
inline constexpr std::string_view useFetchExplicitly = "Use Fetch explicitly.";
} // namespace RepositoryNavigatorText

// The counts are kept as numbers beside the texts, so code that needs them does not have to parse
// a text. A default-constructed summary has empty texts, zero counts and the secondary style.
struct TrackingSummary {
    std::string shortText{};
    std::string longText{};
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;
    RepositoryNavigatorStatusStyle style = RepositoryNavigatorStatusStyle::secondary;

    // Compares all members, so two summaries that differ in style alone are unequal. A member
    // added later is included without a change here.
    friend bool operator==(const TrackingSummary&, const TrackingSummary&) = default;
};

namespace RepositoryNavigatorTreeBuilder {

// The input is borrowed for the whole call, so on a worker thread it must stay alive and unchanged
// until the tree is returned. The tree itself belongs to the caller.
RepositoryNavigatorTree build(const RepositoryNavigatorTreeInput& input);

// With a filter: "shown of total"; without: the total, none when 0.
std::optional<std::string> countBadgeText(std::int64_t shown, std::int64_t total, bool isFiltering);
// Taking the present moment as an argument makes the result repeatable for a fixed pair of dates.
std::string relativeTimeText(Date date, Date now);
std::string relativeTimeText(Date date);
// The signature cannot check that the reference, the flag and the branch state belong together, so
// take all three from the same snapshot.
TrackingSummary trackingSummary(const GitReference& reference, bool isCurrent, const BranchState& branch);
// The title is separate from the reference, so a row's text need not be the reference's own name.
RepositoryNavigatorNode referenceNode(const GitReference& reference, const std::string& title,
                                      bool isCheckedOut, const BranchState& branch);
// The two optionals are independent: a remote can have a status without a recorded success, and
// the reverse.
std::string fetchStatusSummary(const std::optional<RemoteFetchStatus>& status,
                               const std::optional<Date>& lastSuccess);
std::string fetchStatusHelp(const std::string& remote, const std::optional<RemoteFetchStatus>& status,
                            const std::optional<Date>& lastSuccess);
std::optional<std::string> referenceCountText(const std::vector<GitReference>& references,
                                              GitReferenceKind kind);

// Whether `text` contains `query` regardless of letter case and diacritics.
bool containsIgnoringCase(std::string_view text, std::string_view query);
// White space and line breaks removed at both ends.
std::string trimmedQuery(std::string_view query);

} // namespace RepositoryNavigatorTreeBuilder

} // namespace vandrel
