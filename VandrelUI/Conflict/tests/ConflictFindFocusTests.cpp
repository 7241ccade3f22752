#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Conflict/tests/ConflictResolverTestSupport.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

// The find bar of a resolver shown in a real workspace, over a real stopped merge.
namespace vandrel {
namespace conflict_find_focus_tests {

using namespace store_testing;
using testing::eventually;

using conflict_resolver_test_support::pathNamed;

class ConflictFindFocusTests : public conflict_resolver_test_support::ConflictResolverTests {
protected:
    // Stops a merge of `path` at its conflict and shows its resolver in `view_`.
    void showResolver(const std::string& path = "a.txt", const std::string& base = "alpha\nshared\nomega\n",
                      const std::string& ours = "alpha\nours shared\nomega\n",
                      const std::string& theirs = "alpha\ntheirs shared\nomega\n") {
        divergeFiles({{path, base}}, {{path, ours}}, {{path, theirs}});
        ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
        store_ = startedStore();
        view_ = std::make_unique<RepositoryWorkspaceView>(
            store_, RepositoryWorkspaceView::Options{.displayName = "Find", .openWindow = {}});
        view_->resize(2000, 800);
        view_->show();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        ASSERT_TRUE(eventually([&] {
            scheduler_->advance(std::chrono::milliseconds(0));
            resolver_ = view_->findChild<ConflictResolverView*>("vandrel.conflict.resolver");
            return store_->selectedChange() == ChangeSelection{.path = pathNamed(path), .staged = false} &&
                   resolver_ != nullptr && resolver_->isVisible() && resolver_->resultEditor() != nullptr &&
                   !resolver_->markerNavigation().isScanning() &&
                   !resolver_->resultEditor()->hasPendingAction();
        }));
    }

    QWidget* pane(std::string_view name) const {
        return name == "vandrel.conflict.result" ? resolver_->resultEditor()
                                                 : resolver_->findChild<QWidget*>(QString::fromUtf8(name));
    }

    static std::string nameOf(const QWidget* widget) {
        return widget != nullptr ? widget->objectName().toStdString() : "nothing";
    }

    void TearDown() override {
        view_.reset();
        ConflictResolverTests::TearDown();
    }

    std::unique_ptr<RepositoryWorkspaceView> view_;
    QPointer<ConflictResolverView> resolver_;
};

// Escape from the find bar gives the keyboard back to the pane searched, which the workspace leaves it on.
TEST_F(ConflictFindFocusTests, EscapeFromTheFindBarLeavesTheKeyboardOnThePaneSearched) {
    ASSERT_NO_FATAL_FAILURE(showResolver());
    ConflictResolverView* resolver = resolver_;
    for (const char* name : {"vandrel.conflict.result", "vandrel.conflict.oursPane.text"}) {
        SCOPED_TRACE(name);
        QWidget* pane = this->pane(name);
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

// After Ctrl+F and Escape, Space is the Result's own: it replaces the Result's selection and stages
// nothing, where the file list would have taken it for the whole file.
TEST_F(ConflictFindFocusTests, SpaceAfterTheFindBarsEscapeTypesIntoTheResultOverItsSelection) {
    ASSERT_NO_FATAL_FAILURE(showResolver());
    auto* result = qobject_cast<QPlainTextEdit*>(pane("vandrel.conflict.result"));
    ASSERT_NE(result, nullptr);
    result->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == result; }));
    QTest::keyClick(result, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(resolver_->findBar()->isOpen());
    QTest::keyClicks(resolver_->findBar()->field(), "omega");
    QTest::keyClick(resolver_->findBar()->field(), Qt::Key_Escape);
    QTest::qWait(200);
    ASSERT_EQ(QApplication::focusWidget(), result) << nameOf(QApplication::focusWidget());
    const QString before = result->toPlainText();
    QTextCursor cursor = result->textCursor();
    const QString selected = cursor.selectedText();
    const int start = cursor.selectionStart();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::qWait(200);
    EXPECT_EQ(result->toPlainText().toStdString(),
              QString(before).replace(start, selected.size(), QStringLiteral(" ")).toStdString());
    EXPECT_NE(repository_.git({"ls-files", "--unmerged", "--", "a.txt"}), "");
}

// From a pane of the resolver, Ctrl+Tab and F6 move on to another control, as Tab does from a pane that
// keeps no Tab for itself, and Escape goes back to the list of conflicted files.
TEST_F(ConflictFindFocusTests, PaneKeysTakeTheKeyboardOutOfTheResolversPanes) {
    ASSERT_NO_FATAL_FAILURE(showResolver());
    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {"F6", Qt::Key_F6, Qt::NoModifier},
        {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier},
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
    };
    for (const char* name : {"vandrel.conflict.result", "vandrel.conflict.oursPane.text"}) {
        for (const auto& keys : cases) {
            SCOPED_TRACE(std::string(name) + " " + keys.keys);
            QWidget* left = pane(name);
            ASSERT_NE(left, nullptr);
            left->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == left; }));
            const QString text = qobject_cast<QPlainTextEdit*>(left)->toPlainText();
            QTest::keyClick(left, keys.key, keys.modifiers);
            QWidget* reached = QApplication::focusWidget();
            EXPECT_NE(reached, left) << nameOf(reached);
            EXPECT_TRUE(reached != nullptr && view_->isAncestorOf(reached)) << nameOf(reached);
            if (keys.key == Qt::Key_Escape) {
                EXPECT_EQ(nameOf(reached), "vandrel.operation.files");
            }
            EXPECT_EQ(qobject_cast<QPlainTextEdit*>(left)->toPlainText(), text);
        }
    }
}

// Tab moves the keyboard through the Result without typing over the range the program selected there:
// the first marker, which the Result selects when the file opens, or the caret's place after a whole
// version took the Result's text. What is saved and staged is then exactly the version chosen.
TEST_F(ConflictFindFocusTests, TabThroughTheResultTypesNothingOverWhatTheProgramSelected) {
    ASSERT_NO_FATAL_FAILURE(showResolver("c.txt", "l1\nl2\nl3\n", "l1\nMAIN\nl3\n", "l1\nTOPIC\nl3\n"));
    ConflictTextView* result = resolver_->resultEditor();
    const QString merged = result->text();
    ASSERT_EQ(result->selectedRange(), (ConflictTextRange{.location = 3, .length = 7}));
    auto* useWhole = resolver_->findChild<QPushButton*>("vandrel.conflict.oursPane.useWhole");
    ASSERT_NE(useWhole, nullptr);
    ASSERT_EQ(useWhole->text(), "Use Whole Current");
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), key, modifiers);
    };
    // Tab to the button from the Tab stop before it.
    QWidget* before = useWhole->previousInFocusChain();
    while (before != useWhole && !(before->isVisible() && before->isEnabled() &&
                                   (before->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)) {
        before = before->previousInFocusChain();
    }
    before->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return focused() == before; }));
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), useWhole) << nameOf(focused());

    // Tab, or Shift+Tab, until the keyboard is on `target`, through the stops between.
    const auto tabTo = [&](QWidget* target, bool backward) {
        for (int stop = 0; stop < 8 && focused() != target; ++stop) {
            press(backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
        }
        ASSERT_EQ(focused(), target) << nameOf(focused());
    };

    // Without the whole version first: in and on through the Result, whose marker stays.
    ASSERT_NO_FATAL_FAILURE(tabTo(result, false));
    press(Qt::Key_Tab);
    EXPECT_NE(focused(), result);
    EXPECT_EQ(result->text(), merged);
    EXPECT_EQ(store_->conflictResult(), merged.toStdString());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), result) << nameOf(focused());
    ASSERT_NO_FATAL_FAILURE(tabTo(useWhole, true));
    EXPECT_EQ(result->text(), merged);

    press(Qt::Key_Space);
    ASSERT_TRUE(
        eventually([&] { return result->text() == "l1\nMAIN\nl3\n" && !result->hasPendingAction(); }));
    EXPECT_EQ(result->selectedRange().length, 0);
    ASSERT_NO_FATAL_FAILURE(tabTo(result, false));
    press(Qt::Key_Tab);
    press(Qt::Key_F6);
    auto* save = resolver_->findChild<QPushButton*>("vandrel.conflict.saveAndStage");
    ASSERT_NE(save, nullptr);
    // The Result is scanned for markers on the window's clock.
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return save->isEnabled();
    })) << resolver_->resolutionStatus();
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] {
        return !store_->isResolvingConflict() && repository_.git({"ls-files", "--unmerged"}).empty();
    }));
    EXPECT_EQ(repository_.git({"show", ":c.txt"}), "l1\nMAIN\nl3\n");
    EXPECT_EQ(repository_.readFile("c.txt"), "l1\nMAIN\nl3\n");
}

} // namespace conflict_find_focus_tests
} // namespace vandrel
