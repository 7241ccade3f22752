#include "VandrelUI/Foundation/VandrelQuietButton.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"
#include "VandrelUI/Foundation/tests/CountingStyle.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace vandrel {
namespace vandrel_style_tests {

// The indicator of an unchecked radio button, drawn by `style` under `palette` on the window's colour.
QImage indicator(QStyle& style, const QPalette& palette) {
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.palette = palette;
    option.state = QStyle::State_Enabled | QStyle::State_Off;
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &painter);
    return image;
}

// The largest difference in lightness between any pixel and the window's colour.
int strongestContrast(const QImage& image, const QColor& window) {
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest =
                std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - window.lightness()));
        }
    }
    return strongest;
}

TEST(VandrelStyleTests, AnUncheckedRadioButtonStandsOutOnADarkWindowAndIsFusionsOwnOnALightOne) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    VandrelIndicatorStyle style(QStyleFactory::create("Fusion"));

    const QPalette dark = testing::darkPalette();
    const QColor darkWindow = dark.color(QPalette::Window);
    EXPECT_LT(strongestContrast(indicator(*fusion, dark), darkWindow), 24);
    EXPECT_GE(strongestContrast(indicator(style, dark), darkWindow), 48);

    const QPalette light = fusion->standardPalette();
    EXPECT_EQ(indicator(style, light), indicator(*fusion, light));
}

TEST(VandrelStyleTests, TheBarsExtensionSymbolsAreReadWhenDrawnAndOtherSymbolsAtOnce) {
    auto* counting = new testing::CountingStyle;
    VandrelIndicatorStyle style(counting);
    struct Case {
        QStyle::StandardPixmap symbol;
        int askedAtOnce;
    };
    for (const Case& item : {Case{QStyle::SP_ToolBarHorizontalExtensionButton, 0},
                             Case{QStyle::SP_ToolBarVerticalExtensionButton, 0},
                             Case{QStyle::SP_MessageBoxWarning, 1}, Case{QStyle::SP_DirClosedIcon, 1}}) {
        const QIcon icon = style.standardIcon(item.symbol);
        EXPECT_EQ(counting->asked[item.symbol], item.askedAtOnce) << item.symbol;
        EXPECT_FALSE(icon.pixmap(QSize(16, 16)).isNull()) << item.symbol;
        EXPECT_EQ(counting->asked[item.symbol], 1) << item.symbol;
    }
}

// A button given the keyboard without a key (as a sheet opens on it) is drawn apart from one without it,
// as Fusion draws it only once a key has moved the focus in the window.
TEST(VandrelStyleTests, AButtonThatHoldsTheKeyboardIsDrawnAsSuchHoweverTheKeyboardCameToIt) {
    VandrelIndicatorStyle style(QStyleFactory::create("Fusion"));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::array<QPushButton*, 2> buttons{};
    for (QPushButton*& button : buttons) {
        button = new QPushButton(QStringLiteral("Cancel"), &window);
        button->setStyle(&style);
        button->setFixedSize(100, 30);
        column->addWidget(button);
    }
    testing::activate(window);
    buttons[0]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::eventually([&] { return buttons[0]->hasFocus(); }));
    ASSERT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage withKeyboard = buttons[0]->grab().toImage();
    const QImage without = buttons[1]->grab().toImage();
    EXPECT_NE(withKeyboard, without);
    // The mark goes with the keyboard.
    buttons[1]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::eventually([&] { return buttons[1]->hasFocus(); }));
    EXPECT_EQ(buttons[0]->grab().toImage(), without);
    EXPECT_EQ(buttons[1]->grab().toImage(), withKeyboard);
}

// A flat button and a quiet one draw no panel at rest: holding the keyboard, each is ringed all the same,
// and the ring goes with the keyboard.
TEST(VandrelStyleTests, AFlatOrQuietButtonThatHoldsTheKeyboardIsRinged) {
    VandrelIndicatorStyle style(QStyleFactory::create("Fusion"));
    const std::array<std::pair<const char*, std::function<QAbstractButton*(QWidget*)>>, 2> kinds{{
        {"flat",
         [](QWidget* parent) {
             auto* button = new QPushButton(QStringLiteral("Discard All\u2026"), parent);
             button->setFlat(true);
             return button;
         }},
        {"quiet", [](QWidget* parent) { return new VandrelQuietButton(QStringLiteral("Edit"), parent); }},
    }};
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        std::array<QAbstractButton*, 2> buttons{};
        for (QAbstractButton*& button : buttons) {
            button = make(&window);
            button->setStyle(&style);
            button->setFixedSize(100, 30);
            column->addWidget(button);
        }
        testing::activate(window);
        buttons[0]->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testing::eventually([&] { return buttons[0]->hasFocus(); }));
        const QImage withKeyboard = buttons[0]->grab().toImage();
        const QImage without = buttons[1]->grab().toImage();
        // The ring, in the selection's colour, at the left edge's middle, where the label never reaches.
        const QColor ring = window.palette().color(QPalette::Highlight);
        const auto ringed = [&](const QImage& image) {
            const QColor edge = image.pixelColor(2, image.height() / 2);
            return std::abs(edge.hue() - ring.hue()) < 12 && std::abs(edge.value() - ring.value()) < 40;
        };
        EXPECT_TRUE(ringed(withKeyboard));
        EXPECT_FALSE(ringed(without));
        buttons[1]->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testing::eventually([&] { return buttons[1]->hasFocus(); }));
        EXPECT_EQ(buttons[0]->grab().toImage(), without);
        EXPECT_EQ(buttons[1]->grab().toImage(), withKeyboard);
    }
}

} // namespace vandrel_style_tests
} // namespace vandrel
