#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The Git work a library row can start without opening the repository's window, in menu order.
enum class LibraryQuickAction { fetch, pullMerge, pullRebase, push, refresh };

inline constexpr std::array allLibraryQuickActions{LibraryQuickAction::fetch, LibraryQuickAction::pullMerge,
                                                   LibraryQuickAction::pullRebase, LibraryQuickAction::push,
                                                   LibraryQuickAction::refresh};

namespace LibraryQuickActionText {
inline constexpr std::string_view selectOneRepository = "Select one repository.";
inline constexpr std::string_view restoreAccessFirst =
    "Locate the repository or restore access before running Git operations.";
inline constexpr std::string_view refreshStatusFirst = "Refresh repository status first.";
inline constexpr std::string_view finishActiveOperation = "Finish or abort the active Git operation first.";
inline constexpr std::string_view checkOutBranchFirst = "Check out a local branch with a commit first.";
inline constexpr std::string_view finishOpenLibraryOperation =
    "Finish or cancel the open Library operation first.";

// The refusals of the quick action machinery.
inline constexpr std::string_view stale = "The branch, HEAD, upstream or repository changed since this action "
                                          "was selected. Refresh Library and try again.";
inline constexpr std::string_view activeOperation =
    "Finish or abort the active Git operation before running Pull or Push.";
inline constexpr std::string_view noRemotes = "No remotes are configured. Open the repository to add one.";
} // namespace LibraryQuickActionText

// "Fetch", "Pull with Merge", "Pull with Rebase", "Push", "Refresh Status".
std::string_view libraryQuickActionTitle(LibraryQuickAction action);
std::string_view libraryQuickActionRawValue(LibraryQuickAction action);
// Exactly the five raw values ("fetch", "pullMerge", …); nothing for any other text.
std::optional<LibraryQuickAction> libraryQuickActionFromRawValue(std::string_view text);

// One request to run a quick action, with the head and upstream the user saw, so the run can refuse a
// repository that moved on since.
struct LibraryQuickActionRequest {
    UUID id = UUID::random();
    UUID repositoryID;
    std::string repositoryName;
    FileURL url;
    LibraryQuickAction action = LibraryQuickAction::fetch;
    std::optional<RepositoryLauncherHead> expectedHead;
    std::optional<std::string> expectedUpstream;

    // Whether a snapshot the quick action read itself still shows the repository, and for everything but
    // Fetch the branch and upstream, that the request was made for.
    bool matches(const RepositorySnapshot& snapshot) const;

    friend bool operator==(const LibraryQuickActionRequest&, const LibraryQuickActionRequest&) = default;
};

// Why the action cannot run on the repository now, or none when it can.
std::optional<std::string_view>
libraryQuickActionUnavailableReason(const RepositoryLibrarySnapshot::Repository* repository,
                                    LibraryQuickAction action);

} // namespace vandrel
