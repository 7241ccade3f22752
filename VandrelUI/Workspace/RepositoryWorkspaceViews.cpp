#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

namespace vandrel {

RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.
    return views;
}

} // namespace vandrel
