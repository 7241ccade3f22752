#include "VandrelUI/Foundation/StandardSymbolView.hpp"

#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vandrel {
namespace standard_symbol_view_tests {

// Whether any pixel of the view's drawing differs from its background.
bool drawsSomething(QWidget& view) {
    const QImage image = view.grab().toImage();
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

TEST(StandardSymbolView, ReadsItsSymbolOnlyWhenDrawnAndAgainAfterAStateChange) {
    QWidget bar;
    auto* layout = new QVBoxLayout(&bar);
    auto* symbol = new StandardSymbolView(QStyle::SP_MessageBoxWarning, 14, &bar);
    layout->addWidget(symbol);
    // Built and laid out, never drawn: nothing read, yet it holds its place.
    bar.adjustSize();
    EXPECT_EQ(symbol->size(), QSize(14, 14));
    EXPECT_FALSE(symbol->hasReadSymbol());

    EXPECT_TRUE(drawsSomething(*symbol));
    EXPECT_TRUE(symbol->hasReadSymbol());

    // Disabled, it draws the style's disabled form, read afresh.
    symbol->setEnabled(false);
    EXPECT_FALSE(symbol->hasReadSymbol());
    EXPECT_TRUE(drawsSomething(*symbol));
    EXPECT_TRUE(symbol->hasReadSymbol());
}

TEST(StandardSymbolView, AFieldGetsItsClearButtonOnceItHoldsText) {
    QLineEdit empty;
    enableClearButtonOnceFilled(empty);
    EXPECT_FALSE(empty.isClearButtonEnabled());
    empty.setText(QStringLiteral("feature"));
    EXPECT_TRUE(empty.isClearButtonEnabled());
    // Cleared and filled again, it keeps the button.
    empty.clear();
    EXPECT_TRUE(empty.isClearButtonEnabled());

    QLineEdit filled(QStringLiteral("restored"));
    enableClearButtonOnceFilled(filled);
    EXPECT_TRUE(filled.isClearButtonEnabled());
}

} // namespace standard_symbol_view_tests
} // namespace vandrel
