#include "VandrelUI/Foundation/ContentUnavailableView.hpp"

#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vandrel {

ContentUnavailableView::ContentUnavailableView(std::string_view symbolName, const QString& title,
                                               QWidget* parent)
    : QWidget(parent), symbolName_(symbolName), symbol_(new QLabel(this)),
      title_(plainTextLabel(title, this)) {
    symbol_->setAlignment(Qt::AlignCenter);
    // The symbol only illustrates the title: a screen reader reads the title alone.
    setHiddenFromAccessibility(*symbol_, true);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                               VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(symbol_);
    layout->addWidget(title_);
    layout->addStretch(1);
    drawSymbol();
}

void ContentUnavailableView::setTitle(const QString& title) {
    title_->setText(title);
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

void ContentUnavailableView::layOver(QAbstractScrollArea& list) {
    // A sibling of the list over its viewport rather than a child of either: the viewport's children
    // move with the rows when the list scrolls sideways, out of view, and a screen reader meets no child
    // of a list but its rows.
    setParent(list.parentWidget());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    list_ = &list;
    viewport_ = list.viewport();
    list.installEventFilter(this);
    viewport_->installEventFilter(this);
    followList();
}

void ContentUnavailableView::followList() {
    if (list_ != nullptr && viewport_ != nullptr) {
        setGeometry(QRect(list_->pos() + viewport_->pos(), viewport_->size()));
        raise();
    }
}

bool ContentUnavailableView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == list_.data() || watched == viewport_.data()) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        followList();
    }
    return QWidget::eventFilter(watched, event);
}

void ContentUnavailableView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        drawSymbol();
    }
}

void ContentUnavailableView::drawSymbol() {
    const QColor colour = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary,
                                               VandrelAppearance::fromPalette(palette()));
    symbol_->setPixmap(drawnSymbol(symbolName_, symbolSize, colour, devicePixelRatioF()));
}

} // namespace vandrel

#include "moc_ContentUnavailableView.cpp"
