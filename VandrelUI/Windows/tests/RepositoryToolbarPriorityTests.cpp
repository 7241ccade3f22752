/*
 * Checks which priorities toolbar actions get in a real main window, and when. A helper widget
 * inside the window's content changes the actions of the window's toolbar. It works later and not
 * within the call, so the test waits for the results.
 */
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/RepositoryToolbarPriority.hpp"

#include <QMainWindow>
#include <QToolBar>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_toolbar_priority_tests {

QAction* addNamedAction(QToolBar* toolbar, const char* name) {
    QAction* action = toolbar->addAction(QString::fromLatin1(name));
    // Actions are told apart by this name, not by their text.
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

TEST(RepositoryToolbarPriorityTests, KeyActionsStayHighAndActivityGoesLowAtTheNextUpdate) {
    QMainWindow window;
    auto* toolbar = window.addToolBar("Repository");
    QAction* fetch = addNamedAction(toolbar, "vandrel.fetch");
    QAction* activity = addNamedAction(toolbar, "vandrel.activity");
    QAction* other = addNamedAction(toolbar, "vandrel.stash");
    // Starts low and must still be low afterwards: an action the policy does not know is left
    // alone.
    other->setPriority(QAction::LowPriority);
    auto* content = new QWidget;
    window.setCentralWidget(content);
    auto* anchor = new RepositoryToolbarPriority(content);
    window.show();

    EXPECT_TRUE(testing::eventually([&] { return activity->priority() == QAction::LowPriority; }));
    EXPECT_EQ(fetch->priority(), QAction::HighPriority);
    EXPECT_EQ(other->priority(), QAction::LowPriority);

    // An action added after the last layout pass gets its priority at the next update.
    QAction* push = addNamedAction(toolbar, "vandrel.push");
    push->setPriority(QAction::LowPriority);
    anchor->schedulePriorityUpdate();
    // Still low right after the call, which proves that the update is only queued.
    EXPECT_EQ(push->priority(), QAction::LowPriority);
    EXPECT_TRUE(testing::eventually([&] { return push->priority() == QAction::HighPriority; }));
}

} // namespace repository_toolbar_priority_tests
} // namespace vandrel
