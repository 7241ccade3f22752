#pragma once

#include <string_view>

// The sentences of a window's network actions.
namespace vandrel::RepositorySyncActionText {
inline constexpr std::string_view pushingCommittedChanges = "Pushing committed changes\u2026";
inline constexpr std::string_view commitPushFailedPrefix = "Commit succeeded, but push failed. ";
inline constexpr std::string_view branchChangedWhilePreparing =
    "The branch changed while preparing. Cancel and review Force Push again.";
// The receipts of the toolbar's Pull and Push, completed by the names of the branches.
inline constexpr std::string_view pulledPrefix = "Pulled ";
inline constexpr std::string_view pulledWithMerge = " with merge";
inline constexpr std::string_view pulledWithRebase = " with rebase";
inline constexpr std::string_view pulledByFastForward = " by fast-forward";
inline constexpr std::string_view alreadyUpToDatePrefix = "Already up to date with ";
inline constexpr std::string_view pushedPrefix = "Pushed ";
inline constexpr std::string_view pushedTo = " to ";
inline constexpr std::string_view forcePushedPrefix = "Force pushed ";
inline constexpr std::string_view publishedPrefix = "Published ";
} // namespace vandrel::RepositorySyncActionText
