#include "VandrelUI/Scenes/GitSetupContent.hpp"

#include "VandrelUI/Setup/GitSetupView.hpp"

namespace vandrel {

QWidget* makeGitSetupContent(const GitInstallationIssue& issue, bool allowsSystemGit,
                             std::function<GitBackendDescriptor(std::stop_token)> probe,
                             std::function<void()> onReady, QWidget* parent) {
    // A window has nothing to close the set-up into: it stays until a check finds Git.
    auto* view = new GitSetupView(issue, allowsSystemGit, std::move(probe), std::move(onReady), {}, parent);
    view->setMinimumSize(560, 520);
    return view;
}

} // namespace vandrel
