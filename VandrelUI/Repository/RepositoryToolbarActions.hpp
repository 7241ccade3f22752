#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

// The twelve repository-wide commands a window offers from its toolbar, main menu and command palette.
enum class RepositoryToolbarAction {
    fetch,
    pullMerge,
    pullRebase,
    push,
    merge,
    forcePush,
    fetchPushRemote,
    refresh,
    changeUpstream,
    unsetUpstream,
    configuration,
    activity,
};

constexpr auto rawValueTable(RepositoryToolbarAction) {
    using enum RepositoryToolbarAction;
    return std::array{std::pair{fetch, std::string_view("fetch")},
                      std::pair{pullMerge, std::string_view("pullMerge")},
                      std::pair{pullRebase, std::string_view("pullRebase")},
                      std::pair{push, std::string_view("push")},
                      std::pair{merge, std::string_view("merge")},
                      std::pair{forcePush, std::string_view("forcePush")},
                      std::pair{fetchPushRemote, std::string_view("fetchPushRemote")},
                      std::pair{refresh, std::string_view("refresh")},
                      std::pair{changeUpstream, std::string_view("changeUpstream")},
                      std::pair{unsetUpstream, std::string_view("unsetUpstream")},
                      std::pair{configuration, std::string_view("configuration")},
                      std::pair{activity, std::string_view("activity")}};
}

// How one action looks in a window right now.
struct RepositoryActionState {
    std::string title{};
    std::string toolbarTitle{};
    std::string systemImage{};
    // Absent when the action can run now.
    std::optional<std::string> disabledReason{};
    // The tooltip: the disabled reason whenever there is one.
    std::string help{};

    bool isEnabled() const noexcept { return !disabledReason; }

    friend bool operator==(const RepositoryActionState&, const RepositoryActionState&) = default;
};

// The sentences of the toolbar actions: the repository-dependent titles and help, and why an action is
// disabled.
namespace RepositoryActionText {
inline constexpr std::string_view windowClosed = "This repository window is closed.";
inline constexpr std::string_view operationRunning = "Wait for the current repository operation to finish.";
inline constexpr std::string_view reviewOpen = "Finish or cancel the open review first.";
inline constexpr std::string_view repositoryLoading = "Wait for the repository to load.";
inline constexpr std::string_view activeOperation = "Finish or abort the active Git operation first.";
inline constexpr std::string_view checkOutLocalBranch = "Check out a local branch first.";
inline constexpr std::string_view createFirstCommit = "Create the first commit on a local branch first.";
inline constexpr std::string_view noRemotes = "No remotes are configured. Add one in Manage Remotes.";
inline constexpr std::string_view noPushDestination =
    "Publish this branch or configure its push destination first.";
inline constexpr std::string_view noUpstream = "The current branch has no upstream.";
inline constexpr std::string_view repositoryMissing =
    "The repository folder was moved or deleted. Nothing can be changed until it is back.";

inline constexpr std::string_view fetchHelpPrefix = "Fetch and prune ";
inline constexpr std::string_view fetchHelpSuffix = ". Your working files will not change.";
inline constexpr std::string_view fetchHelpChooseRemote =
    "Choose a remote to fetch. Your working files will not change.";
inline constexpr std::string_view pushTitle = "Push";
inline constexpr std::string_view republishTitle = "Republish Branch\u2026";
inline constexpr std::string_view republishToolbarTitle = "Republish\u2026";
inline constexpr std::string_view publishTitle = "Publish Branch\u2026";
inline constexpr std::string_view publishToolbarTitle = "Publish\u2026";
inline constexpr std::string_view pushHelpPrefix = "Push the current branch to ";
inline constexpr std::string_view pushHelpPublish =
    "Choose a remote destination and publish the current branch.";
inline constexpr std::string_view fetchPushRemotePrefix = "Fetch ";
} // namespace RepositoryActionText

// The fixed presentation of an action: its menu title where no window is focused, its toolbar title,
// symbol and help when enabled. `push`, `fetch` and `fetchPushRemote` change some of these in a window.
struct RepositoryToolbarActionPresentation {
    std::string_view defaultTitle;
    std::string_view toolbarTitle;
    std::string_view systemImage;
    std::string_view help;
};

const RepositoryToolbarActionPresentation& presentationOf(RepositoryToolbarAction action);

// The menu item's title when no repository window is focused.
std::string defaultTitle(RepositoryToolbarAction action);

// The state shown for an action in a window whose store does not exist yet.
RepositoryActionState placeholderState(RepositoryToolbarAction action);

} // namespace vandrel
