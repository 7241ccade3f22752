#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#endif

#include <QPointer>
#include <QWidget>

namespace vandrel {

class RepositoryMergeStore;

// The stopped merge's commit message panel, placed by the operation workspace between its file list
// and its footer. Everything it shows and edits lives in the merge store.
class MergeWorkspaceDetails : public QWidget {
    Q_OBJECT
public:
    MergeWorkspaceDetails(RepositoryMergeStore& merge, RepositoryOperationContext context,
                          QWidget* parent = nullptr);
    void setContext(RepositoryOperationContext context);

private:
    QPointer<RepositoryMergeStore> merge_;
    RepositoryOperationContext context_;
};

// The bar at the bottom of a stopped merge's workspace: its completion status, what still blocks it, and
// the abort and complete buttons.
class MergeOperationFooter : public QWidget {
    Q_OBJECT
public:
    explicit MergeOperationFooter(RepositoryMergeStore& merge, QWidget* parent = nullptr);

private:
    QPointer<RepositoryMergeStore> merge_;
};

}  // namespace vandrel
