#include "VandrelUI/Foundation/StandardSymbolView.hpp"

#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>

namespace vandrel {

StandardSymbolView::StandardSymbolView(QStyle::StandardPixmap symbol, int extent, QWidget* parent)
    : QWidget(parent), symbol_(symbol), extent_(extent) {
    setFixedSize(extent, extent);
}

void StandardSymbolView::paintEvent(QPaintEvent* /*event*/) {
    if (pixmap_.isNull()) {
        pixmap_ = style()
                      ->standardIcon(symbol_, nullptr, this)
                      .pixmap(QSize(extent_, extent_), devicePixelRatio(),
                              isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    QPainter painter(this);
    const QSizeF size = pixmap_.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap_);
}

void StandardSymbolView::changeEvent(QEvent* event) {
    // Another style or state draws another pixmap: it is read again at the next draw.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::EnabledChange) {
        pixmap_ = QPixmap();
        update();
    }
    QWidget::changeEvent(event);
}

void enableClearButtonOnceFilled(QLineEdit& field) {
    if (!field.text().isEmpty()) {
        field.setClearButtonEnabled(true);
        return;
    }
    QObject::connect(
        &field, &QLineEdit::textChanged, &field, [&field] { field.setClearButtonEnabled(true); },
        Qt::SingleShotConnection);
}

} // namespace vandrel
