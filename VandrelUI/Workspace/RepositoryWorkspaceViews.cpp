#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"

namespace vandrel {

RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.
    registerWorkingCopyViews(views);
    views.details[RepositoryDetailRoute::review] = [](const std::shared_ptr<RepositoryStore>& store,
                                                      QWidget* parent) -> QWidget* {
        return new DiffReviewSurface(store, parent);
    };
    return views;
}

} // namespace vandrel
