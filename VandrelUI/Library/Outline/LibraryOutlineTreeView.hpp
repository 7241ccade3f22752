#pragma once

#include "VandrelUI/Foundation/KeyboardCurrentTreeView.hpp"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <functional>

namespace vandrel {

class NativeInteractiveRowView;
class RepositoryLibraryOutlineView;

// Filters what the user may select together: any number of repository rows, or of receipt rows, or
// one header row; repositories win over receipts and headers. The outline's own selections pass as
// they are.
class LibraryOutlineSelectionModel final : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit LibraryOutlineSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    void setFiltering(bool filtering) { filtering_ = filtering; }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    using QItemSelectionModel::select;

    // The rows the rule keeps of a proposed set, in tree order.
    static QModelIndexList filteredProposal(QModelIndexList proposed);

private:
    bool filtering_ = true;
};

// The library's tree: keys become outline commands, the context menu comes from the outline, the
// disclosure triangle and the cells sit 12 points further right, and the whole row carries the
// selection and hover fill.
// Its current row follows the library's selection, which a cleared search or a removal changes while the
// keyboard is elsewhere: the row is told to a screen reader only while the outline has the keyboard.
class LibraryOutlineTreeView final : public KeyboardCurrentTreeView {
    Q_OBJECT
public:
    static constexpr int cellShift = 12;

    explicit LibraryOutlineTreeView(RepositoryLibraryOutlineView& owner);

    void setHover(NativeInteractiveRowView* hover);
    // The disclosure triangle of a header row, in viewport coordinates.
    QRect disclosureRect(const QModelIndex& index) const;
    // How many layout passes of the view are running; scroll moves during one are not the user's.
    int layoutDepth() const { return layoutDepth_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RepositoryLibraryOutlineView& owner_;
    QPointer<NativeInteractiveRowView> hover_;
    int layoutDepth_ = 0;
};

} // namespace vandrel
