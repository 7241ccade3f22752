/*
 * Paints a label with a translucent fill behind it that tracks the button's state. The input and
 * state handlers let QAbstractButton update itself first, then settleFill takes a snapshot through
 * styleState, works out the target opacity and either jumps to it or starts the fade. The fade
 * writes displayedFill_ and asks for a repaint, and paintEvent takes the fill's opacity from that
 * field.
 */
#include "VandrelUI/Foundation/VandrelQuietButton.hpp"

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vandrel {

double VandrelQuietButtonStyle::fillOpacity(const State& state) {
    // The order of the tests is the priority: a disabled button gets 0 even while hovered, and a
    // hovered one that is pressed gets 0.09, not 0.045.
    if (!state.isEnabled || !state.appearsActive) {
        return 0;
    }
    if (state.isPressed) {
        return state.isIncreasedContrast ? 0.16 : 0.09;
    }
    if (state.isHovered) {
        return state.isIncreasedContrast ? 0.1 : 0.045;
    }
    return 0;
}

VandrelQuietButton::VandrelQuietButton(const QString& text, QWidget* parent, VandrelTheme* theme)
    : QAbstractButton(parent), theme_(theme), fade_(new QVariantAnimation(this)) {
    setText(text);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        displayedFill_ = value.toDouble();
        update();
    });
    if (theme != nullptr) {
        // A theme change can alter the contrast and with it the target opacity, so the fill is
        // settled at once.
        connect(theme, &VandrelTheme::changed, this, [this] { settleFill(false); });
    }
}

VandrelQuietButtonStyle::State VandrelQuietButton::styleState() const {
    return {.isEnabled = isEnabled(),
            .appearsActive = window()->isActiveWindow(),
            .isPressed = isDown(),
            .isHovered = hovered_,
            .isIncreasedContrast = theme_ && theme_->isHighContrast()};
}

QSize VandrelQuietButton::sizeHint() const {
    // A label measuring 40 by 16 gives 56 by 24: 8 on either side, 4 above and below.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return {text.width() + 2 * VandrelDesign::Spacing::small,
            text.height() + VandrelDesign::Spacing::xSmall * 2};
}

void VandrelQuietButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (displayedFill_ > 0) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(static_cast<float>(displayedFill_));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), VandrelQuietButtonStyle::cornerRadius,
                             VandrelQuietButtonStyle::cornerRadius);
        painter.fillPath(shape, fill);
    }
    if (hasFocus()) {
        paintKeyboardFrame(painter, rect(), palette(), false);
    }
    // Set after the fill and the focus frame, so that only the label is dimmed on a disabled
    // button.
    painter.setOpacity(labelOpacity());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void VandrelQuietButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void VandrelQuietButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void VandrelQuietButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // A hidden button forgets the hover, so it does not come back highlighted when the pointer has
    // moved on.
    setHovered(false);
}

void VandrelQuietButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        settleFill(false);
    }
}

bool VandrelQuietButton::event(QEvent* event) {
    const bool handled = QAbstractButton::event(event);
    // The window passes its activation on to its children as these two events.
    if (event->type() == QEvent::WindowDeactivate) {
        // Coming back to the window shows no stale hover until the pointer moves over the button again.
        hovered_ = false;
        settleFill(false);
    } else if (event->type() == QEvent::WindowActivate) {
        settleFill(false);
    }
    return handled;
}

void VandrelQuietButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    // isDown() reflects the press only after the base class has handled it, so the fill is settled
    // last.
    settleFill(false);
}

void VandrelQuietButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    settleFill(false);
}

void VandrelQuietButton::setHovered(bool hovered) {
    // Repeated reports of the same hover do not restart the fade.
    if (hovered_ != hovered) {
        hovered_ = hovered;
        settleFill(true);
    }
}

void VandrelQuietButton::settleFill(bool hoverChanged) {
    const auto state = styleState();
    const double target = VandrelQuietButtonStyle::fillOpacity(state);
    const bool reducesMotion = theme_ && theme_->reducesMotion();
    const bool fades =
        hoverChanged && state.isEnabled && state.appearsActive && !state.isPressed && !reducesMotion;
    // A fade still running would overwrite displayedFill_ on its next step, so it is stopped
    // before either path.
    fade_->stop();
    if (fades && target != displayedFill_) {
        const auto& animation = VandrelDesign::quickAnimation();
        // Starts from what is drawn now: if the pointer leaves when the fill has reached 0.02, it
        // fades from 0.02 to 0 without first jumping to 0.045.
        fade_->setStartValue(displayedFill_);
        fade_->setEndValue(target);
        fade_->setEasingCurve(animation.curve);
        fade_->setDuration(animation.durationMilliseconds);
        fade_->start();
        return;
    }
    displayedFill_ = target;
    update();
}

} // namespace vandrel

#include "moc_VandrelQuietButton.cpp"
