#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include "VandrelUI/History/HistoryView.hpp"

namespace vandrel {

RepositoryWorkspaceViews RepositoryWorkspaceViews::standard() {
    RepositoryWorkspaceViews views;
    // The sidebar, the sections' views, the detail panes, the configuration panel and the sheets
    // register here as they are built.
    views.sections[RepositorySection::history] = [](const std::shared_ptr<RepositoryStore>& store,
                                                    QWidget* parent) {
        return static_cast<QWidget*>(new HistoryView(store, parent));
    };
    return views;
}

} // namespace vandrel
