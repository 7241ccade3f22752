#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"

#include "VandrelUI/Merge/RepositoryMergeStore.hpp"

#include <utility>

namespace vandrel {

MergeWorkspaceDetails::MergeWorkspaceDetails(RepositoryMergeStore& merge, RepositoryOperationContext context,
                                             QWidget* parent)
    : QWidget(parent), merge_(&merge), context_(std::move(context)) {
    setObjectName(QStringLiteral("vandrel.merge.workspaceDetails"));
}

void MergeWorkspaceDetails::setContext(RepositoryOperationContext context) { context_ = std::move(context); }

MergeOperationFooter::MergeOperationFooter(RepositoryMergeStore& merge, QWidget* parent)
    : QWidget(parent), merge_(&merge) {
    setObjectName(QStringLiteral("vandrel.merge.footer"));
}

}  // namespace vandrel
