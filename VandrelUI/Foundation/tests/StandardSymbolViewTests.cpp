#include "VandrelUI/Foundation/StandardSymbolView.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/tests/CountingStyle.hpp"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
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

// A warning bar is built hidden with its window and shown only when there is a warning: its symbol asks
// for the image plugins only once the bar shows, not while the window's first frame is drawn.
TEST(StandardSymbolView, AsksForTheImagePluginsOnlyOnceItIsShown) {
    const ImageFormatsAhead imageFormats;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QWidget(&window);
    layout->addWidget(bar);
    (new QVBoxLayout(bar))->addWidget(new StandardSymbolView(QStyle::SP_MessageBoxWarning, 14, bar));
    bar->hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ImageFormatsAhead::wasAsked());

    bar->show();
    EXPECT_TRUE(ImageFormatsAhead::wasAsked());
}

// The darkest pixel of the view's drawing.
QColor darkest(QWidget& view) {
    const QImage image = view.grab().toImage();
    QColor found = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < found.lightness()) {
                found = image.pixelColor(x, y);
            }
        }
    }
    return found;
}

TEST(StandardSymbolView, TheDocumentSymbolIsDrawnInTheTextColourOfItsState) {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    DocumentSymbolView symbol(32);
    symbol.setPalette(palette);
    EXPECT_EQ(symbol.size(), QSize(32, 32));
    EXPECT_TRUE(drawsSomething(symbol));
    EXPECT_LT(darkest(symbol).lightness(), 40);
    symbol.setEnabled(false);
    EXPECT_NEAR(darkest(symbol).lightness(), 0x80, 12);
}

// The button is drawn first with an empty symbol of its icon size, then given the style's symbol once
// that drawing is done; its size stays the same.
TEST(StandardSymbolView, AButtonsSymbolIsAskedOfItsStyleOnlyAfterTheButtonWasDrawn) {
    testing::CountingStyle style;
    QPushButton button(QStringLiteral("Stash Changes\u2026"));
    button.setStyle(&style);
    setStandardIconAfterFirstPaint(button, QStyle::SP_DirClosedIcon);
    const QSize size = button.sizeHint();
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.icon().pixmap(button.iconSize()).toImage().pixelColor(4, 4).alpha(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(style.asked[QStyle::SP_DirClosedIcon], 0);

    (void)button.grab();
    EXPECT_EQ(style.asked[QStyle::SP_DirClosedIcon], 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(style.asked[QStyle::SP_DirClosedIcon], 1);
    EXPECT_EQ(button.sizeHint(), size);
    EXPECT_EQ(button.icon().pixmap(button.iconSize()).toImage(),
              style.standardIcon(QStyle::SP_DirClosedIcon).pixmap(button.iconSize()).toImage());

    // Drawn again, it asks nothing more.
    const int asked = style.asked[QStyle::SP_DirClosedIcon];
    (void)button.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(style.asked[QStyle::SP_DirClosedIcon], asked);
}

TEST(StandardSymbolView, ADeferredSymbolIsAskedOfItsStyleOnlyWhenFirstWantedAndThenKept) {
    testing::CountingStyle style;
    const QIcon icon = deferredStandardIcon(&style, QStyle::SP_ToolBarHorizontalExtensionButton);
    const QIcon copy = icon;
    EXPECT_EQ(style.asked[QStyle::SP_ToolBarHorizontalExtensionButton], 0);

    const QIcon direct = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage(), direct.pixmap(QSize(16, 16)).toImage());
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).toImage(), direct.pixmap(QSize(16, 16), 2.0).toImage());
    EXPECT_EQ(icon.availableSizes(), direct.availableSizes());
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(copy.isNull());
    // The direct call and one for the deferred icon, which its copy shares.
    EXPECT_EQ(style.asked[QStyle::SP_ToolBarHorizontalExtensionButton], 2);
}

TEST(StandardSymbolView, ADeferredSymbolWhoseStyleIsGoneComesFromTheApplicationsStyle) {
    auto* style = new testing::CountingStyle;
    const QIcon icon = deferredStandardIcon(style, QStyle::SP_ToolBarVerticalExtensionButton);
    delete style;
    const QIcon expected = QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage(), expected.pixmap(QSize(16, 16)).toImage());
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
