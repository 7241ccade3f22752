#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/LibraryAutomaticUpdateValues.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

namespace LibraryRepositoryPresentationText {
inline constexpr std::string_view missing = "Repository moved or deleted";
inline constexpr std::string_view permissionRequired = "Grant Access\u2026";
inline constexpr std::string_view invalidRepository = "Not a Git repository";
inline constexpr std::string_view unavailable = "Status unavailable";
inline constexpr std::string_view checking = "Checking\u2026";
inline constexpr std::string_view checkingStatus = "Checking repository status";
inline constexpr std::string_view clean = "Clean";
inline constexpr std::string_view noUpstream = "No upstream";
inline constexpr std::string_view gone = "Gone";
inline constexpr std::string_view syncUnknown = "Sync unknown";
inline constexpr std::string_view synced = "Synced";
inline constexpr std::string_view cached = "Cached";
inline constexpr std::string_view offline = "Offline";
inline constexpr std::string_view fetchFailed = "Fetch failed";
inline constexpr std::string_view signInRequired = "Sign in required";
inline constexpr std::string_view manualFetchNeeded = "Manual Fetch needed";
inline constexpr std::string_view manualFetch = "Manual Fetch";
inline constexpr std::string_view signIn = "Sign in";
inline constexpr std::string_view checkingRemote = "Checking remote\u2026";
inline constexpr std::string_view automaticFetchOff =
    "Automatic Fetch is off for this repository. Manual Fetch and local updates are still available.";
} // namespace LibraryRepositoryPresentationText

// The short texts that present one library repository in a row: a pure function of the stored
// record, its automatic-update state and the time given.
struct LibraryRepositoryPresentation {
    std::string branch;
    std::string fullBranch;
    std::string working;
    std::string divergence;
    VandrelDesign::ColorRole workingRole = VandrelDesign::ColorRole::textSecondary;
    std::optional<std::string> divergenceHelp;
    std::optional<std::string> networkActivity;

    static LibraryRepositoryPresentation make(const RepositoryLibrarySnapshot::Repository& repository,
                                              const std::optional<LibraryAutomaticUpdateState>& remoteUpdate,
                                              Date now);

    friend bool operator==(const LibraryRepositoryPresentation&,
                           const LibraryRepositoryPresentation&) = default;
};

} // namespace vandrel
