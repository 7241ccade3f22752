#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Conflict/tests/ConflictResolverTestSupport.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

// The find bar of a resolver shown in a real workspace, over a real stopped merge.
namespace vandrel {
namespace conflict_find_focus_tests {

using namespace store_testing;
using testing::eventually;

using conflict_resolver_test_support::pathNamed;

class ConflictFindFocusTests : public conflict_resolver_test_support::ConflictResolverTests {};

// Escape from the find bar gives the keyboard back to the pane searched, which the workspace leaves it on.
TEST_F(ConflictFindFocusTests, EscapeFromTheFindBarLeavesTheKeyboardOnThePaneSearched) {
    divergeFiles({{"a.txt", "alpha\nshared\nomega\n"}}, {{"a.txt", "alpha\nours shared\nomega\n"}},
                 {{"a.txt", "alpha\ntheirs shared\nomega\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    store_ = startedStore();
    RepositoryWorkspaceView view(store_,
                                 RepositoryWorkspaceView::Options{.displayName = "Find", .openWindow = {}});
    view.resize(2000, 800);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QPointer<ConflictResolverView> resolver;
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(std::chrono::milliseconds(0));
        resolver = view.findChild<ConflictResolverView*>("vandrel.conflict.resolver");
        return store_->selectedChange() == ChangeSelection{.path = pathNamed("a.txt"), .staged = false} &&
               resolver != nullptr && resolver->isVisible() && resolver->resultEditor() != nullptr &&
               !resolver->markerNavigation().isScanning() && !resolver->resultEditor()->hasPendingAction();
    }));
    for (const char* name : {"vandrel.conflict.result", "vandrel.conflict.oursPane.text"}) {
        SCOPED_TRACE(name);
        QWidget* pane = std::string_view(name) == "vandrel.conflict.result"
                            ? resolver->resultEditor()
                            : resolver->findChild<QWidget*>(name);
        ASSERT_NE(pane, nullptr);
        pane->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == pane; }));
        QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
        TextFindBar* bar = resolver->findBar();
        ASSERT_TRUE(bar->isOpen());
        QTest::keyClicks(bar->field(), "shared");
        QTest::keyClick(bar->field(), Qt::Key_Escape);
        EXPECT_FALSE(bar->isOpen());
        QTest::qWait(200);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, pane) << (focused != nullptr ? focused->objectName().toStdString() : "nothing");
    }
}

} // namespace conflict_find_focus_tests
} // namespace vandrel
