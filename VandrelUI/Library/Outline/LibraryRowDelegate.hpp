#pragma once

#include "VandrelUI/Foundation/ShapedTextLabel.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/Outline/LibraryRowView.hpp"

#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>

class QTreeView;

namespace vandrel {

class NativeInteractiveRowView;
struct LibraryOutlineItem;

// The title's match of the search text, ignoring case and accents, in UTF-16 positions of the title;
// none for an empty (or blank) query or no match. Only the first match counts.
std::optional<std::pair<qsizetype, qsizetype>> libraryTitleMatch(const QString& title, const QString& query);

// Row heights are fixed by row family and density, never measured.
int libraryRowHeight(bool isHeader, VandrelDensity density);

// Paints every outline row from its `LibraryRowView`, one per node id, configured anew for each paint
// (an equal configuration does no work). The info button is hit-tested here.
class LibraryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What the outline knows about a row beyond its node.
    struct RowContext {
        VandrelDensity density = VandrelDensity::comfortable;
        QString query;
        bool showsSeparator = false;
        bool separatorTouchesSelection = false;
        Date now;
    };

    LibraryRowDelegate(QTreeView* view, VandrelTheme* theme, NativeInteractiveRowView* hover,
                       std::function<RowContext(const QModelIndex&)> context);

    // The row view of a node, configured for the index as it is now; none for an invalid index.
    LibraryRowView* configuredRow(const QModelIndex& index) const;
    // Forgets the rows of nodes no longer shown.
    void pruneRows(const std::function<bool(const RepositoryLibraryNodeID&)>& keep);
    // Told the repository after its row is painted (first-draw measurement).
    void setRepositoryRowPainted(std::function<void(const UUID&)> painted) {
        repositoryRowPainted_ = std::move(painted);
    }
    // The info button's rectangle in viewport coordinates, or an empty rectangle when it is hidden.
    QRect branchInfoRect(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void branchDetailsRequested(const vandrel::RepositoryLibraryNodeID& id, const QRect& anchor);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QColor roleColor(VandrelDesign::ColorRole role) const;
    void paintSymbol(QPainter* painter, LibraryRowSymbol symbol, const QRectF& frame,
                     const QColor& color) const;
    static void drawSymbol(QPainter* painter, LibraryRowSymbol symbol, const QRectF& frame,
                           const QColor& color);
    // The labels of one row as last painted, each shaped once for its text, font and width: a repaint of
    // a row whose texts did not change (a refresh that found nothing new, hover, an expose) draws their
    // glyphs without eliding or shaping them again.
    struct RowLabels {
        QString title;
        QFont titleFont;
        double titleWidth = -1;
        QString shownTitle;
        ShapedTextLine titleLine;
        ShapedTextLabel subtitle;
        ShapedTextLabel branch;
        ShapedTextLabel branchContinuation;
        ShapedTextLabel working;
        ShapedTextLabel divergence;
        ShapedTextLabel recency;
        ShapedTextLabel count;
    };
    // Symbol, colour, size and offset from the pixel grid (in 64ths), pixel ratio (in 64ths).
    using SymbolKey = std::tuple<int, QRgb, int, int, int, int, int>;

    QPointer<QTreeView> view_;
    QPointer<VandrelTheme> theme_;
    QPointer<NativeInteractiveRowView> hover_;
    std::function<RowContext(const QModelIndex&)> context_;
    std::function<void(const UUID&)> repositoryRowPainted_;
    mutable std::unordered_map<RepositoryLibraryNodeID, LibraryRowView> rows_;
    mutable std::unordered_map<RepositoryLibraryNodeID, RowLabels> labels_;
    mutable std::map<SymbolKey, QPixmap> symbols_;
};

} // namespace vandrel
