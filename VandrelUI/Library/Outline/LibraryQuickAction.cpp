/*
 * Gives quick actions their menu titles and raw strings, and decides whether a request still fits
 * a repository snapshot. The lookup from text runs over the forward mapping, so each raw string is
 * written in one place.
 */
#include "VandrelUI/Library/Outline/LibraryQuickAction.hpp"

#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

namespace vandrel {

std::string_view libraryQuickActionTitle(LibraryQuickAction action) {
    switch (action) {
    case LibraryQuickAction::fetch:
        return "Fetch";
    case LibraryQuickAction::pullMerge:
        return "Pull with Merge";
    case LibraryQuickAction::pullRebase:
        return "Pull with Rebase";
    case LibraryQuickAction::push:
        return "Push";
    case LibraryQuickAction::refresh:
        return "Refresh Status";
    }
    // Reached only by a value outside the enumerators.
    return "Fetch";
}

std::string_view libraryQuickActionRawValue(LibraryQuickAction action) {
    switch (action) {
    case LibraryQuickAction::fetch:
        return "fetch";
    case LibraryQuickAction::pullMerge:
        return "pullMerge";
    case LibraryQuickAction::pullRebase:
        return "pullRebase";
    case LibraryQuickAction::push:
        return "push";
    case LibraryQuickAction::refresh:
        return "refresh";
    }
    return "fetch";
}

std::optional<LibraryQuickAction> libraryQuickActionFromRawValue(std::string_view text) {
    // An action missing from allLibraryQuickActions would not be found here. The comparison is
    // exact, so "Fetch" with a capital gives nothing.
    for (const LibraryQuickAction action : allLibraryQuickActions) {
        if (libraryQuickActionRawValue(action) == text) {
            return action;
        }
    }
    return std::nullopt;
}

bool LibraryQuickActionRequest::matches(const RepositorySnapshot& snapshot) const {
    // A session names its folder without the "/" that ends the library's directory URL.
    if (standardizedFileURL(snapshot.repositoryURL).fileSystemPath() != standardizedFileURL(url).fileSystemPath() ||
        snapshot.generation == 0) {
        // Another folder or a snapshot of generation 0 refuses every action, Fetch included.
        return false;
    }
    if (action == LibraryQuickAction::fetch) {
        return true;
    }
    // Without a recorded head there is nothing to compare, so the request is refused.
    if (!expectedHead) {
        return false;
    }
    const std::optional<RepositoryLauncherSummary> summary = RepositoryLauncherSummary::fromSnapshot(snapshot);
    // The upstreams are compared as optionals: none expected and none found is a match, while one
    // added since is not.
    return summary && summary->head == *expectedHead && summary->upstream == expectedUpstream;
}

} // namespace vandrel
