#pragma once

#include <string_view>

// The sentences of a window's network actions.
namespace vandrel::RepositorySyncActionText {
inline constexpr std::string_view pushingCommittedChanges = "Pushing committed changes\u2026";
inline constexpr std::string_view commitPushFailedPrefix = "Commit succeeded, but push failed. ";
inline constexpr std::string_view branchChangedWhilePreparing =
    "The branch changed while preparing. Cancel and review Force Push again.";
} // namespace vandrel::RepositorySyncActionText
