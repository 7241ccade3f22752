/*
 * Corrects what Fusion draws by handing it altered copies of the style options, so that Fusion
 * still does the drawing. Focus marks get a state flag and dark-window indicators a changed
 * palette in `drawPrimitive`, while `drawControl` lets the base style finish and then paints a
 * ring on top. `paintKeyboardFrame` is a free function, so views that paint their own rows can
 * share that ring. `installVandrelStyle` puts the style in place, and does so only over Fusion.
 */
#include "VandrelUI/Foundation/VandrelStyle.hpp"

#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace vandrel {

namespace {

// Lightness runs from 0 to 255; a window at exactly 128 already counts as light.
constexpr int middleGrey = 128;
// How far from the window's colour towards its text the outline goes.
constexpr float outlineWeight = 0.42F;
// Fusion darkens the window's colour by this factor for the outline.
constexpr int fusionOutlineDarkening = 140;

// Weight 0 gives `from` and weight 1 gives `to`; between them each channel stays within range.
// Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor& from, const QColor& to, float weight) {
    const auto channel = [weight](float start, float end) { return start + (end - start) * weight; };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()));
}

// The palette under which Fusion's own outline comes out as a visible grey on a dark window.
QPalette withVisibleOutline(QPalette palette) {
    const QColor window = palette.color(QPalette::Window);
    const QColor outline = mixed(window, palette.color(QPalette::WindowText), outlineWeight);
    // Lightening by the factor Fusion later darkens by cancels out, leaving the mixed grey. With a
    // window of grey 40 and text of 240 the mix is 40 + 200 * 0.42 = 124, stored as about 173,
    // which Fusion brings back to about 124.
    palette.setColor(QPalette::Window, outline.lighter(fusionOutlineDarkening));
    return palette;
}

} // namespace

void VandrelIndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                          QPainter* painter, const QWidget* widget) const {
    // The missing State_KeyboardFocusChange is part of the test, so the nested calls below, which
    // set it, fail the test and go on to the ordinary drawing: the recursion is one level deep.
    // Without a widget the cast gives null and the option is left as it came.
    if ((element == PE_PanelButtonCommand || element == PE_FrameFocusRect) && option != nullptr &&
        option->state.testFlag(State_HasFocus) && !option->state.testFlag(State_KeyboardFocusChange) &&
        qobject_cast<const QAbstractButton*>(widget) != nullptr) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // The caller's option is const, and copying it as its full type keeps the button's
            // features, text and icon for the base style.
            QStyleOptionButton copy(*button);
            copy.state |= State_KeyboardFocusChange;
            drawPrimitive(element, &copy, painter, widget);
            return;
        }
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFocusRect*>(option)) {
            QStyleOptionFocusRect copy(*frame);
            copy.state |= State_KeyboardFocusChange;
            drawPrimitive(element, &copy, painter, widget);
            return;
        }
    }
    const bool isIndicator = element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox;
    // The null test has to come before the palette is read.
    if (!isIndicator || option == nullptr ||
        option->palette.color(QPalette::Window).lightness() >= middleGrey) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        QStyleOptionButton copy(*button);
        copy.palette = withVisibleOutline(copy.palette);
        // The base class is called directly here; going through this override again could lighten
        // the palette a second time.
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
        return;
    }
    QStyleOption copy(*option);
    copy.palette = withVisibleOutline(copy.palette);
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
}

void VandrelIndicatorStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const {
    // The bevel is drawn first so that the ring ends up above it.
    QProxyStyle::drawControl(element, option, painter, widget);
    // Fusion shows a button's keyboard in the panel a flat button leaves out (unless pressed).
    if (element == CE_PushButtonBevel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button != nullptr && button->features.testFlag(QStyleOptionButton::Flat) &&
            button->state.testFlag(State_HasFocus) && !button->state.testAnyFlags(State_Sunken | State_On)) {
            paintKeyboardFrame(*painter, button->rect, button->palette, false);
        }
    }
}

QIcon VandrelIndicatorStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                          const QWidget* widget) const {
    if (standardIcon == SP_ToolBarHorizontalExtensionButton ||
        standardIcon == SP_ToolBarVerticalExtensionButton) {
        // The base style is passed on, not this one, whose own answer for these two symbols would
        // be this same call.
        return deferredStandardIcon(baseStyle(), standardIcon);
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void paintKeyboardFrame(QPainter& painter, const QRect& rect, const QPalette& palette, bool overSelection) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(palette.color(overSelection ? QPalette::HighlightedText : QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so an inset of 1.5 keeps the ring between 0.5 and
    // 2.5 inside the edge, and nothing is painted outside `rect`.
    painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    painter.restore();
}

void installVandrelStyle() {
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        // A desktop's own style may read images of its own as the first window is built.
        ImageFormatsAhead::start();
        return;
    }
    // The application owns the style it is given and deletes the one it replaces.
    QApplication::setStyle(new VandrelIndicatorStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

} // namespace vandrel
