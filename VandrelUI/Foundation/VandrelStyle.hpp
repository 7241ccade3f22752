#pragma once

#include <QProxyStyle>

namespace vandrel {

// Fusion outlines radio buttons and check boxes a shade darker than the window: on a dark window an
// unchecked radio button all but disappears. Over Fusion, this style outlines those indicators with a
// grey lighter than a dark window instead; on a light window it draws exactly as Fusion does.
// A button that holds the keyboard is drawn as such whichever way the keyboard came to it: Fusion marks it
// only once a key has moved the focus in its window, so a sheet opened on a button showed nothing.
// A flat push button, which draws no panel at rest, is ringed while it holds the keyboard, as a row is.
// It also hands out the bars' extension symbols, which every menu bar and tool bar sets up front and
// shows only when the bar is too narrow, to be read when first drawn instead of when the bar is made.
class VandrelIndicatorStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Marks the row that holds the keyboard in a view whose rows draw their selection themselves: a ring
// inside `rect`, in the selection's colour, or in its text's colour over a row filled with it.
void paintKeyboardFrame(QPainter& painter, const QRect& rect, const QPalette& palette, bool overSelection);

// Puts the indicator style over the application's style when that style is Fusion; any other style
// (a desktop's own) is left as it is.
void installVandrelStyle();

} // namespace vandrel
