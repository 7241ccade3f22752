#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"

#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

namespace LibraryRepositoryText {
inline constexpr std::string_view missing = "Repository moved or deleted";
inline constexpr std::string_view permissionRequired = "Grant Access\u2026";
inline constexpr std::string_view invalidRepository = "Not a Git repository";
inline constexpr std::string_view unavailable = "Status unavailable";
inline constexpr std::string_view checking = "Checking\u2026";
inline constexpr std::string_view checkingStatus = "Checking repository status";
inline constexpr std::string_view detachedPrefix = "Detached ";
inline constexpr std::string_view unbornPrefix = "Unborn ";
inline constexpr std::string_view paused = " paused";
inline constexpr std::string_view merge = "Merge";
inline constexpr std::string_view rebase = "Rebase";
inline constexpr std::string_view cherryPick = "Cherry-pick";
inline constexpr std::string_view revert = "Revert";
inline constexpr std::string_view gitOperation = "Git operation";
inline constexpr std::string_view clean = "Clean";
inline constexpr std::string_view oneChange = "1 change";
inline constexpr std::string_view changesSuffix = " changes";
inline constexpr std::string_view oneConflict = "1 conflict";
inline constexpr std::string_view conflictsSuffix = " conflicts";
inline constexpr std::string_view noUpstream = "No upstream";
inline constexpr std::string_view gone = "Gone";
inline constexpr std::string_view syncUnknown = "Sync unknown";
inline constexpr std::string_view synced = "Synced";
inline constexpr std::string_view ahead = "\u2191";
inline constexpr std::string_view behind = "\u2193";
inline constexpr std::string_view offline = "Offline";
inline constexpr std::string_view fetchFailed = "Fetch failed";
inline constexpr std::string_view signInRequired = "Sign in required";
inline constexpr std::string_view manualFetchNeeded = "Manual Fetch needed";
inline constexpr std::string_view manualFetch = "Manual Fetch";
inline constexpr std::string_view signIn = "Sign in";
inline constexpr std::string_view cached = "Cached";
inline constexpr std::string_view checkingRemote = "Checking remote\u2026";
inline constexpr std::string_view neverCheckedPrefix = "Last known comparison with the local copy of ";
inline constexpr std::string_view neverCheckedSuffix = ". The remote has not been checked in this session.";
inline constexpr std::string_view comparedPrefix = "Compared with the local copy of ";
inline constexpr std::string_view lastCheckPrefix = ". Last successful remote check: ";
inline constexpr std::string_view lastCheckSuffix = ".";
inline constexpr std::string_view automaticFetchOff =
    "Automatic Fetch is off for this repository. Manual Fetch and local updates are still available.";
} // namespace LibraryRepositoryText

// The short texts the library shows for one repository, shared by its row and the selection inspector
// so that both read the same. Built afresh from the stored record, the automatic-update state and the
// caller's clock; reads nothing else.
struct LibraryRepositoryPresentation {
    // A comparison read after a successful fetch counts as fresh this long.
    static constexpr double freshComparisonSeconds = 300;

    std::string branch;
    std::string fullBranch;
    std::string working;
    std::string divergence;
    VandrelDesign::ColorRole workingRole = VandrelDesign::ColorRole::textSecondary;
    std::optional<std::string> divergenceHelp;
    std::optional<std::string> networkActivity;

    // `locale` writes the date of the last successful remote check.
    static LibraryRepositoryPresentation make(const RepositoryLibrarySnapshot::Repository& repository,
                                              const std::optional<LibraryAutomaticUpdateState>& updates,
                                              Date now, const QLocale& locale = QLocale());

    friend bool operator==(const LibraryRepositoryPresentation&,
                           const LibraryRepositoryPresentation&) = default;
};

// The folder's path as people read it: without the trailing "/" of a folder URL (the root stays "/").
std::string libraryFolderPath(const FileURL& url);

// "1 conflict", otherwise the count followed by " conflicts".
std::string libraryConflictText(std::int64_t count);
// The head as a row shows it: the branch, "Detached " and the short object name, or "Unborn " and the
// branch.
std::string libraryHeadText(const RepositoryLauncherHead& head);
// A date with the abbreviated month, the day, the hour, minutes and seconds in the locale's own form.
std::string libraryCheckDateText(Date date, const QLocale& locale);

} // namespace vandrel
