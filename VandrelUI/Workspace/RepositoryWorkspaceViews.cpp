#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"

namespace vandrel {

RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.
    registerWorkingCopyViews(views);
    return views;
}

} // namespace vandrel
