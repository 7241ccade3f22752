#pragma once

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace vandrel {

// One of the style's standard symbols at a fixed size, read from the style when it is first drawn. The
// first symbol a run reads looks through the icon theme, which would cost a window's first frame
// milliseconds for symbols that are mostly hidden (the warning bars) or replaced before anyone sees them.
class StandardSymbolView final : public QWidget {
public:
    StandardSymbolView(QStyle::StandardPixmap symbol, int extent, QWidget* parent = nullptr);

    QStyle::StandardPixmap symbol() const noexcept { return symbol_; }
    // Whether the symbol was read: only once it was drawn.
    bool hasReadSymbol() const noexcept { return !pixmap_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QStyle::StandardPixmap symbol_;
    int extent_;
    QPixmap pixmap_;
};

// A page with lines under a magnifying glass, drawn in the palette's text colour (the disabled one while
// disabled) at a fixed size: the empty detail column's symbol. It is drawn rather than read, so that a
// window's first frame reads no image: the first image read loads every image format plugin first.
class DocumentSymbolView final : public QWidget {
public:
    explicit DocumentSymbolView(int extent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The style's symbol, asked of the style only when the icon is first drawn or described. For symbols
// that widgets set up front and show only now and then (a bar's extension button, made with every menu
// bar and tool bar, shows only when the bar is too narrow): read at once, each would cost the first frame
// an image read. A style that is gone by then is replaced by the application's.
QIcon deferredStandardIcon(QStyle* style, QStyle::StandardPixmap symbol);

// Gives the button the style's symbol once the button has been drawn. A symbol the style finds in the
// desktop's icon theme costs its first reader the parsing of the theme's index (milliseconds), which the
// window's first frame then does not wait for. Until then the button holds an empty symbol of its icon
// size, so that neither its size nor the layout around it changes when the symbol comes.
void setStandardIconAfterFirstPaint(QAbstractButton& button, QStyle::StandardPixmap symbol);

// Gives the field its clear button once it holds text (at once when it does already). The button's
// symbol is one of the style's: read for a field that stays empty, it would cost the first frame.
void enableClearButtonOnceFilled(QLineEdit& field);

} // namespace vandrel
