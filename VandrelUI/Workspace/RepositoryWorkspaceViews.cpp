#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include "VandrelUI/Review/CommitReviewDetail.hpp"

namespace vandrel {

RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.

    // Wraps the review page registered before it, so it stays last.
    registerCommitReviewViews(views);
    return views;
}

} // namespace vandrel
