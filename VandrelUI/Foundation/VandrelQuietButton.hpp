#pragma once

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace vandrel {

class VandrelTheme;

// The fill behind a quiet button's label: none at rest, soft on hover, stronger while pressed, and none
// at all when the button is disabled or its window is not active.
struct VandrelQuietButtonStyle {
    static constexpr double disabledLabelOpacity = 0.45;
    static constexpr double cornerRadius = 6;

    struct State {
        bool isEnabled = true;
        bool appearsActive = true;
        bool isPressed = false;
        bool isHovered = false;
        bool isIncreasedContrast = false;
    };

    static double fillOpacity(const State& state);
};

// A button that shows only its label at rest. Hover changes of the fill fade in and out (unless the
// theme reduces motion); presses, enabling and activation change it at once.
class VandrelQuietButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit VandrelQuietButton(const QString& text, QWidget* parent = nullptr,
                                VandrelTheme* theme = nullptr);

    bool isHovered() const { return hovered_; }
    VandrelQuietButtonStyle::State styleState() const;
    // The fill opacity the state asks for, and the one drawn now (they differ while a hover fades).
    double fillOpacity() const { return VandrelQuietButtonStyle::fillOpacity(styleState()); }
    double displayedFillOpacity() const { return displayedFill_; }
    double labelOpacity() const { return isEnabled() ? 1 : VandrelQuietButtonStyle::disabledLabelOpacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);
    // Moves the drawn fill to the state's, fading only for a hover change of an active, enabled,
    // unpressed button.
    void settleFill(bool hoverChanged);

    QPointer<VandrelTheme> theme_;
    QVariantAnimation* fade_ = nullptr;
    bool hovered_ = false;
    double displayedFill_ = 0;
};

} // namespace vandrel
