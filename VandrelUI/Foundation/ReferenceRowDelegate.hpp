#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

namespace vandrel {

// The symbols of reference rows, drawn with lines and curves rather than taken from a font: the
// fonts a desktop ships with may lack the characters that would stand for them.
enum class ReferenceSymbol { branch, remoteBranch, tag, commit };

// Draws `symbol` centred in `cell` (about 14 px square) in `color`.
void paintReferenceSymbol(QPainter& painter, const QRectF& cell, ReferenceSymbol symbol, const QColor& color);

// Paints a two-line reference row as the sidebar draws its rows: the symbol, the name (elided in the
// middle, bold and followed by its badge when current) and, under it, the secondary text in the small
// monospaced font (elided at its end). The rows hand it their parts through the roles below.
class ReferenceRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role {
        // The name on the first line (QString).
        nameRole = Qt::UserRole + 40,
        // The second line (QString).
        detailRole,
        // A `ReferenceSymbol`, as an int.
        symbolRole,
        // A short badge after the name, such as "Current" (QString, may be empty).
        badgeRole,
        // The checked-out reference: symbol and badge in the accent colour (bool).
        currentRole,
    };

    // Where a row draws its parts, and the texts as they fit.
    struct Layout {
        QRect symbol;
        QRect name;
        QRect badge;
        QRect detail;
        QString shownName;
        QString shownDetail;
    };

    explicit ReferenceRowDelegate(QObject* parent = nullptr);
    void setDensity(VandrelDensity density) { density_ = density; }

    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont nameFont(const QStyleOptionViewItem& option, bool current) const;
    QFont badgeFont(const QStyleOptionViewItem& option) const;
    QFont detailFont() const;

    VandrelDensity density_ = VandrelDensity::comfortable;
};

} // namespace vandrel
