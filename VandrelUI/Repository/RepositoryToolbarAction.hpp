/*
 * Defines the repository actions as one enumeration, with a compile-time list for walking through
 * them, a fixed title for each and a value describing how an action looks in a window. The titles
 * need no repository, while a RepositoryActionState holds owned strings, because its text can
 * include names known only at run time.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The repository actions shared by the window's toolbar, the main menu and the command palette.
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

// Written by hand in enumeration order. The array's size follows from its entries, so an
// enumerator left out here still compiles and is merely skipped by code that walks the list.
inline constexpr std::array allRepositoryToolbarActions{
    RepositoryToolbarAction::fetch,           RepositoryToolbarAction::pullMerge,
    RepositoryToolbarAction::pullRebase,      RepositoryToolbarAction::push,
    RepositoryToolbarAction::merge,           RepositoryToolbarAction::forcePush,
    RepositoryToolbarAction::fetchPushRemote, RepositoryToolbarAction::refresh,
    RepositoryToolbarAction::changeUpstream,  RepositoryToolbarAction::unsetUpstream,
    RepositoryToolbarAction::configuration,   RepositoryToolbarAction::activity,
};

// The title an action carries where no repository decides it.
constexpr std::string_view defaultTitle(RepositoryToolbarAction action) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // one without a title.
    switch (action) {
    case RepositoryToolbarAction::fetch:
        return "Fetch";
    case RepositoryToolbarAction::pullMerge:
        return "Pull with Merge";
    case RepositoryToolbarAction::pullRebase:
        return "Pull with Rebase";
    case RepositoryToolbarAction::push:
        return "Push";
    case RepositoryToolbarAction::merge:
        return "Merge into Current Branch\u2026";
    case RepositoryToolbarAction::forcePush:
        return "Force Push with Lease\u2026";
    case RepositoryToolbarAction::fetchPushRemote:
        return "Fetch Push Remote";
    case RepositoryToolbarAction::refresh:
        return "Refresh Repository";
    case RepositoryToolbarAction::changeUpstream:
        return "Change Upstream\u2026";
    case RepositoryToolbarAction::unsetUpstream:
        return "Unset Upstream";
    case RepositoryToolbarAction::configuration:
        return "Git Configuration\u2026";
    case RepositoryToolbarAction::activity:
        return "Show Activity for This Repository";
    }
    // Reached only by a value outside the enumerators, such as a cast from 12; the title is then
    // empty.
    return {};
}

// What one action looks like in a repository window now; disabled while a reason is given.
struct RepositoryActionState {
    std::string title;
    std::string toolbarTitle;
    std::string systemImage;
    // Its presence alone disables the action, so even an empty string would count as a reason.
    std::optional<std::string> disabledReason;
    std::string help;

    friend bool operator==(const RepositoryActionState&, const RepositoryActionState&) = default;
};

} // namespace vandrel
