#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"

#include <QWidget>
#include <functional>
#include <stop_token>
#include <string_view>

namespace vandrel {

namespace GitSetupContentText {
inline constexpr std::string_view title = "Git Is Needed";
inline constexpr std::string_view explanation =
    "Vandrel works with the Git installed on this computer, version 2.39.0 or later. Install Git and "
    "Git LFS with your distribution's package manager, then check again.";
inline constexpr std::string_view installCommand = "sudo apt install git git-lfs";
inline constexpr std::string_view checkAgain = "Check Again";
} // namespace GitSetupContentText

// What a repository window shows when its load stopped for lack of a usable Git: why, what to
// install, and a way to try again. `probe` verifies a Git with the window's backend override;
// `onReady` reloads the window once a Git is found. The window owns the returned widget
// ("vandrel.gitSetup").
QWidget* makeGitSetupContent(const GitInstallationIssue& issue, bool allowsSystemGit,
                             std::function<GitBackendDescriptor(std::stop_token)> probe,
                             std::function<void()> onReady, QWidget* parent);

} // namespace vandrel
