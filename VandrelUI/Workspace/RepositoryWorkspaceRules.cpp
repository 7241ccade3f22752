/*
 * Turns stored widths, the current section and a few selection flags into column widths, a detail
 * route and a subtitle. The functions keep no state and don't call one another, so they can be
 * called in any order and the same input gives the same answer. Sizes come from the shared column
 * limits, and the subtitles are constants that outlive the call.
 */
#include "VandrelUI/Workspace/RepositoryWorkspaceRules.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace Limits = RepositoryColumnLimits;

RepositoryColumnWidths sidebarColumnWidths(double storedWidth) {
    // The finite test has to come first: std::max with a NaN as its first argument returns the
    // NaN. A stored 150 becomes 200, while a NaN or an infinity becomes 300.
    const double ideal =
        std::isfinite(storedWidth) ? std::max(storedWidth, Limits::sidebarMinimum) : Limits::sidebarFallback;
    return {.minimum = Limits::sidebarMinimum, .ideal = ideal, .maximum = Limits::maximum};
}

RepositoryColumnWidths contentColumnWidths(RepositorySection section, double storedWidth,
                                           double storedOperationWidth) {
    const double minimum =
        section == RepositorySection::history ? Limits::historyContentMinimum : Limits::contentMinimum;
    // The operation section's width passes through with neither the finite test nor the raise to
    // the minimum. Elsewhere the minimum depends on the section: a stored 200 stays 200 in history
    // but becomes 240 in branches.
    double ideal = storedOperationWidth;
    if (section != RepositorySection::operation) {
        ideal = std::isfinite(storedWidth) ? std::max(storedWidth, minimum) : Limits::contentFallback;
    }
    return {.minimum = minimum, .ideal = ideal, .maximum = Limits::maximum};
}

RepositoryColumnWidths detailColumnWidths(RepositorySection section, bool hasSelectedCommit) {
    const double ideal = section == RepositorySection::history && !hasSelectedCommit
                             ? Limits::historyDetailWithoutCommit
                             : Limits::detailIdeal;
    return {.minimum = Limits::detailMinimum, .ideal = ideal, .maximum = Limits::maximum};
}

double sizedSectionDetailWidth(double room) {
    // The minimum is applied last, so it wins in a narrow room: 400 gives 200, raised to 240. A
    // room of 1000 gives 500, and 1400 stops at 600.
    return std::max(Limits::detailMinimum,
                    std::min(room * Limits::sizedSectionDetailShare, Limits::sizedSectionDetailMaximum));
}

RepositoryDetailRoute detailRoute(const RepositoryDetailInputs& inputs) {
    // These three sections settle the route alone, whatever the flags say.
    switch (inputs.section) {
    case RepositorySection::compare:
        return RepositoryDetailRoute::compare;
    case RepositorySection::tags:
        return RepositoryDetailRoute::tag;
    case RepositorySection::stashes:
        return RepositoryDetailRoute::stash;
    default:
        break;
    }
    if (inputs.section == RepositorySection::workingCopy && inputs.hasBrowserContext) {
        return RepositoryDetailRoute::folderBrowser;
    }
    // Tested before the selection, so an open conflict document hides a selected change or commit.
    if (inputs.hasConflictDocument) {
        return RepositoryDetailRoute::conflict;
    }
    if (inputs.hasSelectedChange || inputs.hasSelectedCommit) {
        return RepositoryDetailRoute::review;
    }
    return RepositoryDetailRoute::empty;
}

std::string_view workspaceSubtitle(RepositorySection section, bool isReviewFocused,
                                   std::optional<RepositoryOperationKind> operationKind) {
    namespace Text = RepositoryWorkspaceText;
    if (isReviewFocused) {
        return Text::commitReview;
    }
    switch (section) {
    case RepositorySection::workingCopy:
        return Text::workingCopy;
    case RepositorySection::history:
        return Text::history;
    case RepositorySection::compare:
        return Text::compare;
    case RepositorySection::branches:
        return Text::branches;
    case RepositorySection::tags:
        return Text::tags;
    case RepositorySection::stashes:
        return Text::stashes;
    case RepositorySection::remotes:
        return Text::remotes;
    case RepositorySection::submodules:
        return Text::submodules;
    case RepositorySection::lfs:
        return Text::lfs;
    case RepositorySection::operation:
        break;
    }
    // Only the operation section gets here, and the kind must be known to be present before it is
    // dereferenced below.
    if (!operationKind) {
        return Text::operation;
    }
    switch (*operationKind) {
    case RepositoryOperationKind::merge:
        return Text::mergeInProgress;
    case RepositoryOperationKind::rebase:
        return Text::rebaseInProgress;
    case RepositoryOperationKind::cherryPick:
        return Text::cherryPickInProgress;
    case RepositoryOperationKind::revert:
        return Text::revertInProgress;
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return Text::operation;
}

} // namespace vandrel
