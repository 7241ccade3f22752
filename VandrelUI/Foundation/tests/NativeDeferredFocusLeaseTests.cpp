/*
 * Checks when a lease taken for a widget still lets a later focus change go ahead. The tests build
 * a NativeDeferredFocusLease, change the windows, focus, selection or input, and ask isStillValid
 * again. The lease compares against what held when it was constructed, so the order of steps
 * before and after that point decides the result. Some changes fail the check only while they
 * last; a click or key press ends the lease.
 */
#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace vandrel {
namespace native_deferred_focus_lease_tests {

using testing::activate;

// A window with a search field holding "history" and a button; the field has the keyboard.
struct FocusFixture {
    FocusFixture() {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit("history", &window);
        field->setObjectName("vandrel.test.search");
        button = new QPushButton("Go", &window);
        layout->addWidget(field);
        layout->addWidget(button);
        window.resize(300, 120);
        activate(window);
        field->setFocus();
        // Selects "hist". It comes last, after whatever activation or gaining the focus does to
        // the selection.
        field->setSelection(0, 4);
    }
    QWidget window;
    // Both are children of window, which deletes them.
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

TEST(NativeDeferredFocusLeaseTests, AnyClickOrKeyPressSpendsTheLeaseEvenWithoutAFocusChange) {
    FocusFixture fixture;
    {
        NativeDeferredFocusLease lease(fixture.field);
        EXPECT_TRUE(lease.isStillValid(fixture.field));
        QTest::mouseClick(fixture.field, Qt::RightButton);
        EXPECT_FALSE(lease.isStillValid(fixture.field));
    }
    {
        NativeDeferredFocusLease lease(fixture.field);
        // Shift types nothing and the button lacks the focus, so text, selection and focus widget
        // stay as they were.
        QTest::keyClick(fixture.button, Qt::Key_Shift);
        EXPECT_FALSE(lease.isStillValid(fixture.field));
        lease.retire();
        lease.retire();
        EXPECT_TRUE(lease.isRetired());
    }
}

TEST(NativeDeferredFocusLeaseTests, ChecksTheFocusWidgetAndTheEditorSelectionInOrder) {
    FocusFixture fixture;
    NativeDeferredFocusLease sameSelection(fixture.field);
    fixture.field->setSelection(0, 4);
    EXPECT_TRUE(sameSelection.isStillValid(fixture.field));

    // Selects "ist": the caret stays at 4 and only the start moves, from 0 to 1.
    fixture.field->setSelection(1, 3);
    EXPECT_FALSE(sameSelection.isStillValid(fixture.field));
    // A failed comparison does not spend the lease; restoring the selection makes it valid again.
    fixture.field->setSelection(0, 4);
    EXPECT_TRUE(sameSelection.isStillValid(fixture.field));

    fixture.button->setFocus();
    EXPECT_FALSE(sameSelection.isStillValid(fixture.field));

    // A focus widget that is not a text editor: only the window and the focus widget count.
    NativeDeferredFocusLease onButton(fixture.field);
    // Replaces the text and drops the selection, which must not matter because the button had the
    // focus when this lease was made.
    fixture.field->setText("changed");
    EXPECT_TRUE(onButton.isStillValid(fixture.field));

    fixture.field->hide();
    EXPECT_FALSE(onButton.isStillValid(fixture.field));
}

TEST(NativeDeferredFocusLeaseTests, ModalWindowOrAnotherActiveWindowMakesTheCheckFail) {
    FocusFixture fixture;
    NativeDeferredFocusLease lease(fixture.field);
    {
        QDialog modal;
        // Keeps the dialog from becoming the active window, so the failure comes from the modal
        // window alone.
        modal.setAttribute(Qt::WA_ShowWithoutActivating);
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        EXPECT_FALSE(lease.isStillValid(fixture.field));
    }
    EXPECT_TRUE(lease.isStillValid(fixture.field));

    // The window active at the request closed and another one is active now.
    FocusFixture second;
    auto first = std::make_unique<QWidget>();
    first->resize(100, 100);
    activate(*first);
    NativeDeferredFocusLease madeWhileFirstWasActive(second.field);
    // Destroys the window the lease was made under; the target's own window being active does not
    // make up for it.
    first.reset();
    activate(second.window);
    EXPECT_FALSE(madeWhileFirstWasActive.isStillValid(second.field));
}

TEST(NativeDeferredFocusLeaseTests, LeaseMadeWithoutAWindowAcceptsTheActiveWindowItLandsIn) {
    auto* field = new QLineEdit("search");
    NativeDeferredFocusLease lease(field);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Gives the field its parent, and so its window, after the lease was made.
    layout->addWidget(field);
    window.resize(200, 80);
    activate(window);
    EXPECT_TRUE(lease.isStillValid(field));

    QWidget other;
    other.resize(100, 100);
    activate(other);
    EXPECT_FALSE(lease.isStillValid(field));
}

TEST(NativeDeferredFocusLeaseTests, NoActiveWindowThenAndNowPassesTheActiveWindowStep) {
    FocusFixture fixture;
    QApplication::setActiveWindow(nullptr);
    // If a window stayed active, the test could pass without reaching this case.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    NativeDeferredFocusLease lease(fixture.field);
    EXPECT_TRUE(lease.isStillValid(fixture.field));
}

} // namespace native_deferred_focus_lease_tests
} // namespace vandrel
