/*
 * Drives real Qt widgets to check when item view rows and quiet buttons show a hover or press
 * fill, and how strong it is. The widget tests build a theme and a view or button, activate the
 * window, and then steer the pointer or change a setting before comparing the result with exact
 * numbers. Rows are checked by reported opacity and by grabbed pixels, since a right number does
 * not show that anything was painted. Effects that arrive through the event loop are polled with
 * eventually(); those read directly are expected to hold without waiting. The button's state table
 * is checked without a widget.
 */
#include "VandrelUI/Foundation/NativeInteractiveRowView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/VandrelQuietButton.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace vandrel {
namespace interactive_row_and_quiet_button_tests {

using testing::activate;

// Moves the cursor itself and also sends the widget a move event, so that code asking QCursor and
// code handling the event see the same place. The position is in the widget's own coordinates:
// callers pass the viewport, because visualRect() answers in viewport coordinates.
void movePointer(QWidget* widget, QPoint local) {
    QCursor::setPos(widget->mapToGlobal(local));
    QTest::mouseMove(widget, local);
    QApplication::processEvents();
}

// Members are destroyed in reverse order, so the view goes before the model and the theme that it
// uses. Keep the view declared after both.
struct RowFixture {
    RowFixture() {
        view.setObjectName("vandrel.test.rows");
        view.setHeaderHidden(true);
        for (const char* title : {"one", "two", "three", "four"}) {
            model.appendRow(new QStandardItem(title));
        }
        view.setModel(&model);
        rows = new NativeInteractiveRowView(&view, &theme);
        view.resize(300, 300);
    }
    QModelIndex row(int number) const { return model.index(number, 0); }
    // Samples three pixels in from the right edge at the row's middle height, clear of the short
    // titles drawn at the left. Two unselected rows can therefore differ there only by their
    // background. grab() renders the viewport afresh, so the pixel shows the present state.
    QRgb pixelAtRightOf(int number) {
        const QRect area = view.visualRect(row(number));
        return view.viewport()->grab().toImage().pixel(view.viewport()->width() - 3, area.center().y());
    }

    VandrelTheme theme;
    QStandardItemModel model;
    QTreeView view;
    NativeInteractiveRowView* rows = nullptr;
};

TEST(InteractiveRowTests, HoverFillsOnlyTheUnselectedRowUnderThePointerInTheActiveWindow) {
    RowFixture fixture;
    activate(fixture.view);
    movePointer(fixture.view.viewport(), fixture.view.visualRect(fixture.row(1)).center());
    EXPECT_TRUE(
        testing::eventually([&] { return fixture.rows->pointerRow() == QModelIndex(fixture.row(1)); }));
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(1)), 0.045);
    // The neighbouring row is the control: it has the same state apart from the pointer, so it
    // must report zero and look different.
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(2)), 0);
    EXPECT_NE(fixture.pixelAtRightOf(1), fixture.pixelAtRightOf(2));

    // Contrast is read back with no pointer movement or event processing in between, so the
    // opacity has to follow the theme at once: 0.045 becomes 0.1. It is set back because the later
    // checks expect 0.045.
    fixture.theme.setHighContrast(true);
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(1)), 0.1);
    fixture.theme.setHighContrast(false);

    // The pointer stays on the row while it is selected, so a zero here comes from the selection.
    // The selection is cleared before the drop target is tried, or it would hide the effect of the
    // drop target.
    fixture.view.selectionModel()->select(fixture.row(1),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(1)), 0);
    fixture.view.selectionModel()->clearSelection();

    fixture.rows->setDropTarget(fixture.row(1));
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(1)), 0);
    // An invalid index means no drop target, and the hover comes back although the pointer has not
    // moved.
    fixture.rows->setDropTarget({});
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(1)), 0.045);

    // The window loses the keyboard: the fill goes at once, and returns without any pointer movement.
    QWidget other;
    other.resize(100, 100);
    activate(other);
    EXPECT_TRUE(testing::eventually([&] { return fixture.rows->hoverOpacity(fixture.row(1)) == 0.0; }));
    activate(fixture.view);
    EXPECT_TRUE(testing::eventually([&] { return fixture.rows->hoverOpacity(fixture.row(1)) == 0.045; }));
}

TEST(InteractiveRowTests, DisabledHostOrFeedbackShowsNoHoverUntilTurnedOnAgain) {
    RowFixture fixture;
    NativeRowHoverEnvironment environment;
    activate(fixture.view);
    movePointer(fixture.view.viewport(), fixture.view.visualRect(fixture.row(0)).center());
    EXPECT_TRUE(testing::eventually([&] { return fixture.rows->hoverOpacity(fixture.row(0)) == 0.045; }));

    // The environment is given the view, not the row behaviour, yet the behaviour attached to that
    // view has to report the change. The pointer rests on row 0 throughout, so the return to 0.045
    // shows that its row is not forgotten while hover is off.
    environment.apply(false, &fixture.view);
    EXPECT_FALSE(fixture.rows->isEnvironmentEnabled());
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(0)), 0);
    environment.apply(true, &fixture.view);
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(0)), 0.045);

    fixture.rows->setFeedbackEnabled(false);
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(0)), 0);
    fixture.rows->setFeedbackEnabled(true);
    EXPECT_DOUBLE_EQ(fixture.rows->hoverOpacity(fixture.row(0)), 0.045);

    // With row 0 hidden and no header shown, the second row moves up to the top of the viewport.
    // The point (5, 5) then lies at the second row's height, so row 0 must no longer be the
    // pointer's row.
    fixture.view.setRowHidden(0, {}, true);
    movePointer(fixture.view.viewport(), QPoint(5, 5));
    EXPECT_TRUE(
        testing::eventually([&] { return fixture.rows->pointerRow() != QModelIndex(fixture.row(0)); }));
}

TEST(InteractiveRowTests, RowsTakeTheirHeightFromTheDensity) {
    RowFixture fixture;
    activate(fixture.view);
    EXPECT_EQ(fixture.view.visualRect(fixture.row(0)).height(), 32);
    // The new height is polled because the view may lay its rows out again later, from the event
    // loop.
    fixture.theme.setDensity(VandrelDensity::compact);
    EXPECT_TRUE(testing::eventually([&] { return fixture.view.visualRect(fixture.row(0)).height() == 24; }));
}

// A delegate of the view's own, drawing its cells and asking the row behaviour for the hover behind them.
class OwnRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Differs from the 32 and 24 that the density gives, so a row height taken from the theme
    // would be noticed.
    static constexpr int height = 40;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The fill goes first so that the cell's text lands on top of it; painted afterwards, it
        // would tint the text.
        NativeInteractiveRowView::fillHover(painter, option, index);
        QStyledItemDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }
};

// A view whose cells are drawn by its own delegate keeps that delegate and its row heights, and shows
// the same hover under the pointer, following the contrast of the theme it is attached to.
TEST(InteractiveRowTests, AViewWithItsOwnDelegateKeepsItAndShowsTheHoverBehindItsCells) {
    VandrelTheme theme;
    QStandardItemModel model;
    for (const char* title : {"one", "two", "three"}) {
        model.appendRow(new QStandardItem(title));
    }
    QTreeView view;
    theme.attach(&view);
    view.setHeaderHidden(true);
    view.setModel(&model);
    auto* own = new OwnRowDelegate(&view);
    view.setItemDelegate(own);
    // No theme is passed here, so the contrast change further down can reach the hover only
    // through the theme attached to the view.
    NativeInteractiveRowView* rows = NativeInteractiveRowView::trackHover(&view);
    view.resize(300, 300);
    EXPECT_EQ(view.itemDelegate(), own);
    EXPECT_EQ(NativeInteractiveRowView::of(&view), rows);
    activate(view);
    EXPECT_EQ(view.visualRect(model.index(0, 0)).height(), OwnRowDelegate::height);

    const auto pixelAtRightOf = [&](int number) {
        const QRect area = view.visualRect(model.index(number, 0));
        return view.viewport()->grab().toImage().pixel(view.viewport()->width() - 3, area.center().y());
    };
    movePointer(view.viewport(), view.visualRect(model.index(1, 0)).center());
    EXPECT_TRUE(testing::eventually([&] { return rows->pointerRow() == model.index(1, 0); }));
    EXPECT_DOUBLE_EQ(rows->hoverOpacity(model.index(1, 0)), 0.045);
    EXPECT_NE(pixelAtRightOf(1), pixelAtRightOf(2));
    theme.setHighContrast(true);
    EXPECT_DOUBLE_EQ(rows->hoverOpacity(model.index(1, 0)), 0.1);
    theme.setHighContrast(false);

    NativeRowHoverEnvironment environment;
    environment.apply(false, &view);
    EXPECT_DOUBLE_EQ(rows->hoverOpacity(model.index(1, 0)), 0);
    // With hover off, both rows are unselected and bare at the sampled spot, so their pixels must
    // match again.
    EXPECT_EQ(pixelAtRightOf(1), pixelAtRightOf(2));
}

TEST(QuietButtonTests, FillFollowsTheStateTable) {
    using State = VandrelQuietButtonStyle::State;
    // Fields left out keep the defaults of State, which amount to an enabled button in an active
    // window: a press alone gives 0.09. Being disabled outranks both press and hover, and an
    // inactive window outranks hover.
    const std::pair<State, double> cases[] = {
        {{.isEnabled = false, .isPressed = true, .isHovered = true}, 0},
        {{.appearsActive = false, .isHovered = true}, 0},
        {{.isPressed = true}, 0.09},
        {{.isPressed = true, .isIncreasedContrast = true}, 0.16},
        {{.isHovered = true}, 0.045},
        {{.isHovered = true, .isIncreasedContrast = true}, 0.1},
        {{}, 0},
    };
    for (const auto& [state, expected] : cases) {
        EXPECT_DOUBLE_EQ(VandrelQuietButtonStyle::fillOpacity(state), expected);
    }
}

// The pointer crossing the button's edge, as the window system reports it. Synthetic pointer moves would
// depend on what earlier tests left in Qt's pointer tracking.
void pointerEnters(QWidget* widget) {
    // The same centre point is given relative to the widget, its window and the screen, as the
    // event needs all three. sendEvent() delivers before it returns, so callers can check the
    // hover on the next line.
    const QPointF inside = QRectF(widget->rect()).center();
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

void pointerLeaves(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// The button is a child of the window, which is declared after the theme. Both widgets are thus
// gone before the theme is destroyed.
struct ButtonFixture {
    ButtonFixture() {
        window.resize(200, 100);
        auto* layout = new QVBoxLayout(&window);
        button = new VandrelQuietButton("Fetch", &window, &theme);
        button->setObjectName("vandrel.test.quietButton");
        layout->addWidget(button);
    }
    VandrelTheme theme;
    QWidget window;
    VandrelQuietButton* button = nullptr;
};

TEST(QuietButtonTests, HoverFadesWhilePressAndReducedMotionChangeTheFillAtOnce) {
    ButtonFixture fixture;
    activate(fixture.window);
    pointerEnters(fixture.button);
    EXPECT_TRUE(fixture.button->isHovered());
    // fillOpacity() is the value the state asks for, displayedFillOpacity() the one on its way
    // there. The second is read before the event loop runs again, so the fade cannot have finished
    // yet.
    EXPECT_DOUBLE_EQ(fixture.button->fillOpacity(), 0.045);
    EXPECT_LT(fixture.button->displayedFillOpacity(), 0.045);
    EXPECT_TRUE(testing::eventually([&] { return fixture.button->displayedFillOpacity() == 0.045; }));

    QTest::mousePress(fixture.button, Qt::LeftButton, {}, fixture.button->rect().center());
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0.09);
    // The pointer has not left, so releasing falls back to the hover value of 0.045 instead of
    // zero, and without a fade.
    QTest::mouseRelease(fixture.button, Qt::LeftButton, {}, fixture.button->rect().center());
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0.045);

    pointerLeaves(fixture.button);
    EXPECT_FALSE(fixture.button->isHovered());
    EXPECT_TRUE(testing::eventually([&] { return fixture.button->displayedFillOpacity() == 0.0; }));
    // Set only after the fill has faded to zero, so the 0.045 read right after entering cannot be
    // a remnant of the earlier hover.
    fixture.theme.setReducesMotion(true);
    pointerEnters(fixture.button);
    EXPECT_TRUE(fixture.button->isHovered());
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0.045);
}

TEST(QuietButtonTests, DisabledOrInactiveButtonsShowNoFillAndNoStaleHover) {
    ButtonFixture fixture;
    // Without fades the displayed opacity equals the wanted one at once, so the checks below need
    // no waiting for an animation.
    fixture.theme.setReducesMotion(true);
    activate(fixture.window);
    pointerEnters(fixture.button);
    EXPECT_TRUE(fixture.button->isHovered());

    fixture.button->setEnabled(false);
    EXPECT_DOUBLE_EQ(fixture.button->labelOpacity(), 0.45);
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0);
    fixture.button->setEnabled(true);
    EXPECT_DOUBLE_EQ(fixture.button->labelOpacity(), 1);

    QWidget other;
    other.resize(100, 100);
    activate(other);
    EXPECT_TRUE(testing::eventually([&] { return !fixture.button->isHovered(); }));
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0);
    // Unlike the rows, a button does not regain its hover when its window becomes active again;
    // that would take another enter event.
    activate(fixture.window);
    EXPECT_FALSE(fixture.button->isHovered());
    EXPECT_DOUBLE_EQ(fixture.button->displayedFillOpacity(), 0);
}

} // namespace interactive_row_and_quiet_button_tests
} // namespace vandrel
