#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"

#include <optional>
#include <string_view>

// The pure rules of a repository window's frame: how wide each column may be and starts, what the
// detail column shows, and what the window's subtitle says.
namespace vandrel {

struct RepositoryColumnWidths {
    double minimum = 0;
    double ideal = 0;
    double maximum = 0;

    friend bool operator==(const RepositoryColumnWidths&, const RepositoryColumnWidths&) = default;
};

namespace RepositoryColumnLimits {
inline constexpr double sidebarMinimum = 200;
inline constexpr double sidebarFallback = 300;
inline constexpr double historyContentMinimum = 180;
inline constexpr double contentMinimum = 240;
inline constexpr double contentFallback = 600;
inline constexpr double detailMinimum = 240;
inline constexpr double historyDetailWithoutCommit = 320;
inline constexpr double detailIdeal = 640;
inline constexpr double maximum = 1200;
// While a section sized by its view (History) asks for the width its rows need, the detail keeps this
// part of the room the two columns share, up to the width that shows a commit's title of some 65
// characters and a diff line of some 55: the list's rows and the commit they lead to are read together.
inline constexpr double sizedSectionDetailShare = 0.5;
inline constexpr double sizedSectionDetailMaximum = 600;
} // namespace RepositoryColumnLimits

// A stored width that is not a finite number (a damaged or missing record) starts at the fallback.
RepositoryColumnWidths sidebarColumnWidths(double storedWidth);
// The operation section keeps its own stored width as it is.
RepositoryColumnWidths contentColumnWidths(RepositorySection section, double storedWidth,
                                           double storedOperationWidth);
RepositoryColumnWidths detailColumnWidths(RepositorySection section, bool hasSelectedCommit);
// The detail's width beside a section sized by its view, of `room` for the content and the detail:
// its share, never below its minimum.
double sizedSectionDetailWidth(double room);

// What the detail column shows, first match wins in this order.
enum class RepositoryDetailRoute { compare, tag, stash, folderBrowser, conflict, review, empty };

struct RepositoryDetailInputs {
    RepositorySection section = RepositorySection::workingCopy;
    bool hasBrowserContext = false;
    bool hasConflictDocument = false;
    bool hasSelectedChange = false;
    bool hasSelectedCommit = false;
};

RepositoryDetailRoute detailRoute(const RepositoryDetailInputs& inputs);

namespace RepositoryWorkspaceText {
inline constexpr std::string_view commitReview = "Commit Review";
inline constexpr std::string_view workingCopy = "Working Copy";
inline constexpr std::string_view history = "History";
inline constexpr std::string_view compare = "Compare";
inline constexpr std::string_view branches = "Branches";
inline constexpr std::string_view tags = "Tags";
inline constexpr std::string_view stashes = "Stashes";
inline constexpr std::string_view remotes = "Remotes";
inline constexpr std::string_view submodules = "Submodules";
inline constexpr std::string_view lfs = "Git LFS";
inline constexpr std::string_view mergeInProgress = "Merge in Progress";
inline constexpr std::string_view rebaseInProgress = "Rebase in Progress";
inline constexpr std::string_view cherryPickInProgress = "Cherry-Pick in Progress";
inline constexpr std::string_view revertInProgress = "Revert in Progress";
inline constexpr std::string_view operation = "Operation";
// Between the window's name and its subtitle in the title bar.
inline constexpr std::string_view titleSeparator = " \u00b7 ";
} // namespace RepositoryWorkspaceText

// `operationKind` is the kind of the snapshot's operation context, none without a store or a context.
std::string_view workspaceSubtitle(RepositorySection section, bool isReviewFocused,
                                   std::optional<RepositoryOperationKind> operationKind);

} // namespace vandrel
