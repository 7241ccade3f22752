#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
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
} // namespace LibraryQuickActionText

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

    friend bool operator==(const LibraryQuickActionRequest&, const LibraryQuickActionRequest&) = default;
};

// Why the action cannot run on the repository now, or none when it can.
std::optional<std::string_view>
libraryQuickActionUnavailableReason(const RepositoryLibrarySnapshot::Repository* repository,
                                    LibraryQuickAction action);

} // namespace vandrel
