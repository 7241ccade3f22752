#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vandrel {

class VandrelTheme;

// The row behaviour of every table and outline view: a quiet hover fill while the pointer rests on a
// row of the active window, never on a selected row or the drop target, and row heights from the
// density. It is the view's item delegate and watches the view's viewport and window; the view keeps
// Qt's own hover painting off, so the fill is the only hover shown.
class NativeInteractiveRowView final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double hoverOpacityStandard = 0.045;
    static constexpr double hoverOpacityIncreasedContrast = 0.1;

    // Becomes the view's delegate and starts watching it. Density and contrast come from `theme`
    // (comfortable and standard contrast without one).
    NativeInteractiveRowView(QAbstractItemView* view, VandrelTheme* theme = nullptr);

    // For a view whose cells are drawn by delegates of its own: watches the view without becoming its
    // delegate, so the view keeps its delegates and row heights, and those delegates draw the hover with
    // `fillHover`. Contrast comes from the theme the view is attached to.
    static NativeInteractiveRowView* trackHover(QAbstractItemView* view);
    // The row behaviour watching `view`, if any.
    static const NativeInteractiveRowView* of(const QWidget* view);
    // Fills the hover of the row of `index` over what another delegate of `option.widget` has drawn so
    // far (its cell's background); nothing when no row behaviour watches that view.
    static void fillHover(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);

    // Whether rows give hover feedback at all.
    void setFeedbackEnabled(bool enabled);
    bool isFeedbackEnabled() const { return feedbackEnabled_; }
    // The hosting view's enabled switch, carried by `NativeRowHoverEnvironment`.
    void setEnvironmentEnabled(bool enabled);
    bool isEnvironmentEnabled() const { return environmentEnabled_; }
    // The row a drag would drop onto, or none.
    void setDropTarget(const QModelIndex& index);

    // The row under the pointer while hover may show (column 0), or an invalid index.
    QModelIndex pointerRow() const { return pointerRow_; }
    // The opacity of the hover fill of the row of `index` (0 when none).
    double hoverOpacity(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NativeInteractiveRowView(QAbstractItemView* view, VandrelTheme* theme, bool becomesDelegate);

    // The theme contrast is read from: the one given, else for a watching-only row behaviour the one
    // its view is attached to.
    const VandrelTheme* theme() const;
    void fill(QPainter* painter, const QRect& area, const QModelIndex& index) const;
    // Takes the row under the current pointer position; repaints only when it changed.
    void updatePointerRow();
    void repaintRow(const QModelIndex& row) const;
    bool mayShowHover() const;

    // The view, or none once it is gone or being destroyed (a destroying view is no longer one).
    QAbstractItemView* view() const;

    QPointer<QObject> viewObject_;
    QPointer<VandrelTheme> theme_;
    QPointer<QWidget> watchedWindow_;
    bool watchesOnly_ = false;
    bool feedbackEnabled_ = true;
    bool environmentEnabled_ = true;
    QPersistentModelIndex pointerRow_;
    QPersistentModelIndex dropTarget_;
};

// The enabled switch of one table's host, shared by the code that updates the table: turning it off
// removes the hover of every row at once.
class NativeRowHoverEnvironment {
public:
    bool isEnabled() const { return isEnabled_; }
    void apply(bool isEnabled, QAbstractItemView* view);

private:
    bool isEnabled_ = true;
};

} // namespace vandrel
