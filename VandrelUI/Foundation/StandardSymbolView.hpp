#pragma once

#include <QPixmap>
#include <QStyle>
#include <QWidget>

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

private:
    QStyle::StandardPixmap symbol_;
    int extent_;
    QPixmap pixmap_;
};

// Gives the field its clear button once it holds text (at once when it does already). The button's
// symbol is one of the style's: read for a field that stays empty, it would cost the first frame.
void enableClearButtonOnceFilled(QLineEdit& field);

} // namespace vandrel
