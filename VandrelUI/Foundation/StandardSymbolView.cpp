#include "VandrelUI/Foundation/StandardSymbolView.hpp"

#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vandrel {

StandardSymbolView::StandardSymbolView(QStyle::StandardPixmap symbol, int extent, QWidget* parent)
    : QWidget(parent), symbol_(symbol), extent_(extent) {
    setFixedSize(extent, extent);
}

void StandardSymbolView::showEvent(QShowEvent* event) {
    // The symbol is read when the view is first drawn. A view kept hidden (a warning bar's) asks for
    // nothing: its window's first frame then does not share the loader's lock with the plugins' loading.
    ImageFormatsAhead::request();
    QWidget::showEvent(event);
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

DocumentSymbolView::DocumentSymbolView(int extent, QWidget* parent) : QWidget(parent) {
    setFixedSize(extent, extent);
}

void DocumentSymbolView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double extent = std::min(width(), height());
    const double line = std::max(1.0, extent / 16);
    const QColor ink =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const auto at = [extent](double x, double y) { return QPointF(x * extent, y * extent); };

    // The page, its top right corner folded down.
    QPainterPath page;
    page.moveTo(at(0.2, 0.1));
    page.lineTo(at(0.56, 0.1));
    page.lineTo(at(0.74, 0.28));
    page.lineTo(at(0.74, 0.9));
    page.lineTo(at(0.2, 0.9));
    page.closeSubpath();
    page.moveTo(at(0.56, 0.1));
    page.lineTo(at(0.56, 0.28));
    page.lineTo(at(0.74, 0.28));
    painter.setPen(QPen(ink, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(page);
    for (const double y : {0.42, 0.54, 0.66}) {
        painter.drawLine(at(0.3, y), at(0.5, y));
    }

    // The glass over the page's lower right, hiding what lies under its lens.
    const QPointF centre = at(0.66, 0.66);
    const double radius = 0.15 * extent;
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(ink, line * 1.6, Qt::SolidLine, Qt::RoundCap));
    const double reach = radius / std::sqrt(2.0);
    painter.drawLine(centre + QPointF(reach, reach), at(0.9, 0.9));
}

namespace {

// Asks the style for the symbol the first time anything about the icon is wanted, then answers from it.
class DeferredStandardIconEngine final : public QIconEngine {
public:
    DeferredStandardIconEngine(QStyle* style, QStyle::StandardPixmap symbol)
        : style_(style), symbol_(symbol) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    // Qt asks for the device pixels of `scale`; the icon's own pixmap call takes the size before it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(scale > 0 ? (QSizeF(size) / scale).toSize() : size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        icon().addFile(fileName, size, mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("vandrel.deferredStandardIcon"); }
    QIconEngine* clone() const override { return new DeferredStandardIconEngine(*this); }

private:
    QIcon& icon() {
        if (!icon_) {
            QStyle* style = style_ ? style_.data() : QApplication::style();
            icon_ = style != nullptr ? style->standardIcon(symbol_) : QIcon();
        }
        return *icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap symbol_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon deferredStandardIcon(QStyle* style, QStyle::StandardPixmap symbol) {
    return QIcon(new DeferredStandardIconEngine(style, symbol));
}

namespace {

// Sets the button's symbol once the button's first paint has been handed to the display.
class SymbolAfterFirstPaint final : public QObject {
public:
    SymbolAfterFirstPaint(QAbstractButton& button, QStyle::StandardPixmap symbol)
        : QObject(&button), button_(button), symbol_(symbol) {
        button.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && event->type() == QEvent::Paint) {
            button_.removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    button_.setIcon(button_.style()->standardIcon(symbol_, nullptr, &button_));
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QAbstractButton& button_;
    QStyle::StandardPixmap symbol_;
};

} // namespace

void setStandardIconAfterFirstPaint(QAbstractButton& button, QStyle::StandardPixmap symbol) {
    QPixmap empty(button.iconSize());
    empty.fill(Qt::transparent);
    button.setIcon(QIcon(empty));
    new SymbolAfterFirstPaint(button, symbol);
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
