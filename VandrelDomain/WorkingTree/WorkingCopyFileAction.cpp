/*
 * Codes the parts of a batch file action as JSON and checks that its answers line up with what was
 * asked. A preview is compared with the request by action and ordered paths, and a result with the
 * preview by ordered paths; both go through one helper, so order and count matter as much as the
 * names. When a result does not line up, a replacement can be built with one unknown row per
 * target. The text of an outcome comes from visiting its variant, where the action matters just
 * for the completed case.
 */
#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto WorkingCopyFileTarget::jsonFields() {
    using T = WorkingCopyFileTarget;
    return std::tuple{jsonField("change", &T::change), jsonField("indexEntries", &T::indexEntries),
                      jsonField("worktreeVersion", &T::worktreeVersion)};
}

constexpr auto WorkingCopyFilePreview::jsonFields() {
    using P = WorkingCopyFilePreview;
    return std::tuple{jsonField("canonicalRepositoryPath", &P::canonicalRepositoryPath),
                      jsonField("action", &P::action), jsonField("targets", &P::targets),
                      jsonField("expectedHEAD", &P::expectedHEAD),
                      jsonField("expectedOperation", &P::expectedOperation)};
}

constexpr auto WorkingCopyFileOutcome::NotAttempted::jsonFields() {
    // The key differs from the member name, so the member can be renamed freely, while changing
    // the key changes the coded form.
    return std::tuple{jsonField("_0", &NotAttempted::message)};
}

constexpr auto WorkingCopyFileOutcome::Failed::jsonFields() {
    return std::tuple{jsonField("_0", &Failed::message)};
}

constexpr auto WorkingCopyFileOutcome::Unknown::jsonFields() {
    return std::tuple{jsonField("_0", &Unknown::message)};
}

constexpr auto WorkingCopyFileResult::jsonFields() {
    using R = WorkingCopyFileResult;
    return std::tuple{jsonField("path", &R::path), jsonField("outcome", &R::outcome),
                      jsonField("trashURL", &R::trashURL)};
}

constexpr auto WorkingCopyFilesResult::jsonFields() {
    return std::tuple{jsonField("rows", &WorkingCopyFilesResult::rows)};
}

namespace {

// The switch has no default, so a compiler can warn when an action is added without a label. A
// value outside the enumeration falls through to an empty label.
std::string_view completedLabel(WorkingCopyFileAction action) {
    switch (action) {
    case WorkingCopyFileAction::stage:
        return "Staged";
    case WorkingCopyFileAction::unstage:
        return "Unstaged";
    case WorkingCopyFileAction::discard:
        return "Changes discarded";
    case WorkingCopyFileAction::moveToTrash:
        return "Moved to Trash";
    }
    return {};
}

template <class Rows>
bool pathsFollowTargets(const Rows& rows, const std::vector<WorkingCopyFileTarget>& targets, auto pathOfRow) {
    // The form with both end iterators also compares the lengths: rows a, b do not match targets
    // a, b, c, nor do b, a match a, b. Two empty sequences match.
    return std::equal(rows.begin(), rows.end(), targets.begin(), targets.end(),
                      [&](const auto& row, const WorkingCopyFileTarget& target) {
                          return pathOfRow(row) == target.change.path;
                      });
}

} // namespace

bool WorkingCopyFilePreview::matchesRequest(WorkingCopyFileAction requestedAction,
                                            std::span<const RepositoryPath> requestedPaths) const {
    return action == requestedAction &&
           pathsFollowTargets(requestedPaths, targets,
                              [](const RepositoryPath& path) -> const RepositoryPath& { return path; });
}

// The returned view refers to constant text, so it stays valid after the outcome is gone.
std::string_view WorkingCopyFileOutcome::label(WorkingCopyFileAction action) const {
    return std::visit(
        [&](const auto& outcome) -> std::string_view {
            using Case = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Case, Completed>) {
                return completedLabel(action);
            } else if constexpr (std::is_same_v<Case, NotAttempted>) {
                return notAttemptedLabel;
            } else if constexpr (std::is_same_v<Case, Failed>) {
                return failedLabel;
            } else {
                // This branch takes every case not named above, so a case added to the variant
                // would get the unknown label unless it has its own branch.
                return unknownLabel;
            }
        },
        value);
}

// The view points into the string held by this outcome, so it must not be used after the outcome
// is changed or destroyed.
std::optional<std::string_view> WorkingCopyFileOutcome::message() const {
    return std::visit(
        [](const auto& outcome) -> std::optional<std::string_view> {
            if constexpr (std::is_same_v<std::decay_t<decltype(outcome)>, Completed>) {
                return std::nullopt;
            } else {
                // Every case but completed must have a message member, or this does not compile.
                return outcome.message;
            }
        },
        value);
}

bool WorkingCopyFilesResult::followsTargets(const WorkingCopyFilePreview& preview) const {
    return pathsFollowTargets(
        rows, preview.targets,
        [](const WorkingCopyFileResult& row) -> const RepositoryPath& { return row.path; });
}

WorkingCopyFilesResult WorkingCopyFilesResult::incomplete(const WorkingCopyFilePreview& preview) {
    WorkingCopyFilesResult result;
    result.rows.reserve(preview.targets.size());
    // Walking the targets in order gives a result that itself passes followsTargets for the same
    // preview.
    for (const auto& target : preview.targets) {
        result.rows.push_back(WorkingCopyFileResult{.path = target.change.path,
                                                    .outcome = WorkingCopyFileOutcome::unknown(std::string(
                                                        WorkingCopyFileOutcome::incompleteResultMessage)),
                                                    .trashURL = std::nullopt});
    }
    return result;
}

// The header declares these instantiations extern, so the definitions have to be here. They come
// last because the field tables have deduced return types and must be defined before the coding
// code uses them.
template struct JSONForm<WorkingCopyFileTarget>;
template struct JSONForm<WorkingCopyFilePreview>;
template struct JSONForm<WorkingCopyFileOutcome>;
template struct JSONForm<WorkingCopyFileResult>;
template struct JSONForm<WorkingCopyFilesResult>;

} // namespace vandrel
