#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Backend/GitInstallationIssue.hpp"

#include <QWidget>
#include <functional>
#include <stop_token>

namespace vandrel {

// What a repository window shows when its load stopped for lack of a usable Git: the Git setup view,
// with why, what to install and a way to check again. `probe` verifies a Git with the window's backend
// override; `onReady` reloads the window once a check found a usable Git. The window owns the returned
// widget ("vandrel.gitSetup").
QWidget* makeGitSetupContent(const GitInstallationIssue& issue, bool allowsSystemGit,
                             std::function<GitBackendDescriptor(std::stop_token)> probe,
                             std::function<void()> onReady, QWidget* parent);

} // namespace vandrel
