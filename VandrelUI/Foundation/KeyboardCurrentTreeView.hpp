#pragma once

#include <QTreeView>

namespace vandrel {

// A tree view that tells the accessibility bus of its current row only while it has the keyboard. Qt's
// tree view tells of it as a focus event whether or not it has the keyboard, and a list whose rows
// follow a store (a line staged in the diff, a section chosen by its key, a refresh) would move a screen
// reader away from where the keyboard is. The row is told of when the view takes the focus (the
// accessibility layer tells a view's current cell then).
class KeyboardCurrentTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace vandrel
