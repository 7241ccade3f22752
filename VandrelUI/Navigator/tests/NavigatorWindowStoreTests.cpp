/*
 * Most tests here drive a real Git repository through the window store and check what the sidebar,
 * the panes and Git itself then show. NavigatorWindow ties the three together: a test sends a
 * RepositoryNavigatorAction or clicks a button, the store acts on it, and the result is read back
 * from the store, the shared navigator store, a widget or a `git` call. Work that ends later is
 * polled with eventually(), while state set during the call is checked right after it. The branch
 * editor tests need no repository, since they hand the sheet their own save callback. The
 * submodule test builds its own session so that it can hold back one Git read.
 */
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/ReferenceRowDelegate.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/PaintedTextRecorder.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Navigator/BranchEditor.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorPanes.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Navigator/SubmoduleLocation.hpp"
#include "VandrelUI/Navigator/tests/NavigatorTestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vandrel {
namespace navigator_window_store_tests {

using navigator_testing::NavigatorRepository;
using testing::eventually;
using ItemID = RepositoryNavigatorItemID;
using Kind = RepositoryNavigatorAction::Kind;

// A window store whose sidebar is a real navigator store, over the navigator repository.
struct NavigatorWindow {
    // Declared first and so destroyed last: both stores are gone before the repository they were
    // built on.
    NavigatorRepository repository;
    // The window store gets this same object through its configuration, so a test can read here
    // what an action sent to `store` changed in the sidebar.
    std::shared_ptr<RepositoryNavigatorStore> navigator;
    std::shared_ptr<RepositoryStore> store;

    NavigatorWindow() {
        navigator = std::make_shared<RepositoryNavigatorStore>(repository.snapshot(),
                                                               RepositorySection::workingCopy, std::nullopt);
        RepositoryStoreConfiguration configuration{.session = repository.session};
        configuration.subStores.navigator = navigator;
        store = RepositoryStore::make(std::move(configuration));
        store->start();
        // Both conditions are needed, as a snapshot may have arrived while loading still goes on.
        // This is an EXPECT because ASSERT macros return from the function and cannot be used in a
        // constructor; if the wait fails, the test is marked failed but still runs.
        EXPECT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    }
    // A test may have closed the store itself, as the one on creating branches does, so close()
    // has to accept a second call.
    ~NavigatorWindow() { store->close(); }

    // Git's output keeps its line end, which is why callers compare with "topic\n" and not
    // "topic".
    std::string head() const { return repository.repository.git({"rev-parse", "--abbrev-ref", "HEAD"}); }
};

// Activating a remote branch runs no checkout by itself. It leaves a draft in the store, the bound
// view shows that draft as a sheet, and the click on the sheet's create button makes and checks
// out the branch.
TEST(NavigatorWindowStore, ActivatingARemoteBranchCreatesAndChecksOutItsTrackingBranch) {
    NavigatorWindow window;
    RepositoryNavigatorView view(*window.navigator, {});
    view.bindWindowStore(*window.store);
    view.show();

    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::activate, ItemID{"ref:refs/remotes/origin/topic"}));
    // The draft is set before handleNavigatorAction returns, so it needs no waiting. From
    // refs/remotes/origin/topic come two values: the name loses the remote ("topic"), while the
    // start point keeps it ("origin/topic").
    ASSERT_TRUE(window.store->pendingBranchDraft());
    EXPECT_EQ(window.store->pendingBranchDraft()->name, "topic");
    EXPECT_EQ(window.store->pendingBranchDraft()->startPoint, "origin/topic");
    ASSERT_TRUE(
        eventually([&] { return view.branchEditor() != nullptr && view.branchEditor()->isVisible(); }));
    BranchEditor& editor = *view.branchEditor();
    EXPECT_EQ(editor.findChild<QLabel*>("vandrel.branch.title")->text(), "Create Local Tracking Branch");
    EXPECT_EQ(editor.findChild<QLineEdit*>("vandrel.branch.name")->text(), "topic");
    EXPECT_EQ(editor.findChild<QLabel*>("vandrel.branch.proposedName")->text(), "topic");

    ASSERT_TRUE(testing::clickWhenReady(editor, "vandrel.branch.create"));
    // The sheet goes away once the branch is made, so the cleared draft and the new HEAD are
    // checked without further polling.
    ASSERT_TRUE(eventually([&] { return view.branchEditor() == nullptr; }));
    EXPECT_FALSE(window.store->pendingBranchDraft());
    EXPECT_EQ(window.head(), "topic\n");

    // The checked-out local branch activates nothing; another one is checked out.
    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::activate, ItemID{"ref:refs/heads/e"}));
    // A plain checkout opens no sheet whose closing would mark its end, so HEAD is polled from
    // Git.
    ASSERT_TRUE(eventually([&] { return window.head() == "e\n"; }));
}

// The callback given to createBranch has to run exactly once on both refusal paths: Git turning
// the name down, and a store that is already closed.
TEST(NavigatorWindowStore, CreatingABranchAnswersOnceAlsoWhenRefused) {
    NavigatorWindow window;
    int answers = 0;
    std::optional<std::string> message;
    window.store->handleNavigatorAction(RepositoryNavigatorAction::plain(Kind::newBranch));
    ASSERT_TRUE(window.store->pendingBranchDraft());
    EXPECT_EQ(window.store->pendingBranchDraft()->startPoint, "HEAD");
    // This is a copy, because the same draft is sent again after the store is closed.
    BranchDraft draft = *window.store->pendingBranchDraft();
    // "main" already exists in the repository, so the creation is bound to fail.
    draft.name = "main";
    window.store->createBranch(draft, [&](std::optional<std::string> answer) {
        ++answers;
        message = std::move(answer);
    });
    ASSERT_TRUE(eventually([&] { return answers > 0; }));
    // A message means refusal, while an empty answer means success. The draft stays pending after
    // a refusal, so what the user entered is not lost.
    ASSERT_TRUE(message);
    EXPECT_TRUE(window.store->pendingBranchDraft());

    window.store->close();
    answers = 0;
    window.store->createBranch(draft, [&](std::optional<std::string>) { ++answers; });
    // A fixed wait and not eventually(), which would stop at the first answer and miss a second
    // one. The counter was reset to 0, so exactly 1 means that the closed store answered and that
    // nothing came late from the first request.
    QTest::qWait(100);
    EXPECT_EQ(answers, 1);
}

TEST(NavigatorWindowStore, PushObjectsGoesOnlyToTheCurrentBranchsPushRemote) {
    NavigatorWindow window;
    // With no upstream set, the current branch has no push remote. The answer is then the refusal
    // alternative of the variant, with a reason to show, and not an empty remote name.
    const auto refusal = window.store->lfsPushRemote();
    ASSERT_TRUE(std::holds_alternative<NavigatorRefusal>(refusal));
    EXPECT_EQ(std::get<NavigatorRefusal>(refusal).reason, RepositoryNavigationText::noLFSPushRemote);

    // This changes the repository without going through the store, so the refresh() below is
    // needed for the store to notice it.
    window.repository.repository.git({"branch", "--set-upstream-to", "origin/main"});
    window.store->refresh();
    ASSERT_TRUE(eventually([&] {
        // The alternative is tested before std::get, which would throw as long as the answer is
        // still a refusal.
        const auto remote = window.store->lfsPushRemote();
        return std::holds_alternative<std::string>(remote) && std::get<std::string>(remote) == "origin";
    }));
}

TEST(NavigatorWindowStore, SidebarActionsReachTheirStores) {
    NavigatorWindow window;
    // Toggling the pin on this recent entry leaves nothing pinned. The branch entry for e, by
    // contrast, is stored under its full reference name, without the "ref:" prefix of the item ID.
    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::togglePin, ItemID{"recent:ref:refs/heads/gone"}));
    EXPECT_TRUE(window.navigator->pinnedReferenceNames().empty());
    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::togglePin, ItemID{"ref:refs/heads/e"}));
    EXPECT_EQ(window.navigator->pinnedReferenceNames(), std::vector<std::string>{"refs/heads/e"});
    // The kind of item decides the section: selecting a branch opens the history and marks that
    // row, while a "destination:" item opens the section it names.
    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::select, ItemID{"ref:refs/heads/a/d"}));
    EXPECT_EQ(window.store->selectedSection(), RepositorySection::history);
    EXPECT_EQ(window.navigator->selectedItemID(), "ref:refs/heads/a/d");
    window.store->handleNavigatorAction(
        RepositoryNavigatorAction::about(Kind::select, ItemID{"destination:tags"}));
    EXPECT_EQ(window.store->selectedSection(), RepositorySection::tags);
    // The focus request is a counter, so a repeated request still shows as a change. The test
    // compares it with the earlier value and assumes no starting number.
    const auto before = window.store->navigatorFilterFocusRequest();
    window.store->focusNavigatorFilter();
    EXPECT_EQ(window.store->navigatorFilterFocusRequest(), before + 1);
    window.navigator->setQuery("x");
    window.store->handleNavigatorAction(RepositoryNavigatorAction::plain(Kind::clearFilter));
    EXPECT_EQ(window.navigator->query(), "");
}

// The titles of a menu's items that would merge or rebase.
std::vector<std::string> mergeAndRebaseTitles(QMenu* menu) {
    std::vector<std::string> titles;
    // A missing menu gives the same empty list as a menu without such items. Where that difference
    // matters, the caller has to check the pointer separately.
    for (const QAction* action : menu != nullptr ? menu->actions() : QList<QAction*>{}) {
        const std::string title = action->text().toStdString();
        if (title.starts_with("Merge") || title.starts_with("Rebase")) {
            titles.push_back(title);
        }
    }
    // The helper takes ownership of the menu, so callers pass a fresh one and must not use it
    // afterwards. The titles are already copied, and deleting null does nothing.
    delete menu;
    return titles;
}

// The rule is checked at each place where main can be right-clicked here: its branch row, its
// pinned row and its row in the branches pane. The items offered for e show that the menus are
// otherwise filled.
TEST(NavigatorWindowStore, NoMenuOffersMergingOrRebasingTheCheckedOutBranchOntoItself) {
    NavigatorWindow window;
    window.navigator->togglePin("refs/heads/main");
    RepositoryNavigatorView view(*window.navigator, {});
    view.bindWindowStore(*window.store);
    view.show();
    const auto sidebarMenu = [&](const char* id) -> QMenu* {
        // Flushing first brings pending sidebar changes into the model, so the lookup does not
        // work on old rows.
        view.coordinator().flush();
        const auto* box = view.coordinator().model().box(view.coordinator().model().indexOf(ItemID{id}));
        return box != nullptr ? view.coordinator().makeMenu(*box, &view) : nullptr;
    };
    // Menus made before the window knows its current branch would offer nothing for e either, and
    // the checks on main would then pass without proving anything. So the test first waits until e
    // offers something and the pinned row exists.
    ASSERT_TRUE(eventually([&] {
        return !mergeAndRebaseTitles(sidebarMenu("ref:refs/heads/e")).empty() &&
               view.coordinator().model().indexOf(ItemID{"pinned:ref:refs/heads/main"}).isValid();
    }));
    // The names stand between U+2068 and U+2069, the Unicode marks that isolate text direction, so
    // a right-to-left branch name cannot reorder the rest of the title. They are invisible but
    // count in the comparison.
    EXPECT_EQ(
        mergeAndRebaseTitles(sidebarMenu("ref:refs/heads/e")),
        (std::vector<std::string>{"Merge \u201C\u2068e\u2069\u201D into \u201C\u2068main\u2069\u201D\u2026",
                                  "Rebase Current Branch onto \u2068e\u2069\u2026"}));
    for (const char* id : {"ref:refs/heads/main", "pinned:ref:refs/heads/main"}) {
        EXPECT_EQ(mergeAndRebaseTitles(sidebarMenu(id)), std::vector<std::string>{}) << id;
    }

    BranchListPane pane(*window.store);
    const auto paneMenu = [&](const std::string& branch) -> QMenu* {
        for (int row = 0; row < pane.list().count(); ++row) {
            // The separator after the name is part of the match. For "e", a row starting with "e "
            // or "e\n" fits, but one starting with "extra" does not.
            const std::string text = pane.list().item(row)->text().toStdString();
            if (text.starts_with(branch + " ") || text.starts_with(branch + "\n")) {
                return pane.menuForRow(row, &pane);
            }
        }
        return nullptr;
    };
    // For the same branch the pane offers the merge but, unlike the sidebar, no rebase.
    EXPECT_EQ(
        mergeAndRebaseTitles(paneMenu("e")),
        std::vector<std::string>{"Merge \u201C\u2068e\u2069\u201D into \u201C\u2068main\u2069\u201D\u2026"});
    EXPECT_EQ(mergeAndRebaseTitles(paneMenu("main")), std::vector<std::string>{});
    // This shows that main does have a menu, so the empty list above comes from its items and not
    // from a missing row.
    ASSERT_NE(paneMenu("main"), nullptr);
}

// Each row of the branches pane is drawn from its parts: the branch symbol, the name (with the
// "Current" badge on the checked-out branch) and the commit and tracking line; a row too narrow for its
// name draws it elided, never cut, with the badge whole.
TEST(NavigatorWindowStore, TheBranchesPaneDrawsSymbolNameBadgeAndDetailPerRow) {
    NavigatorWindow window;
    BranchListPane pane(*window.store);
    pane.resize(420, 600);
    pane.show();
    const auto rowOf = [&](const QString& name) {
        for (int row = 0; row < pane.list().count(); ++row) {
            if (pane.list().item(row)->data(ReferenceRowDelegate::nameRole).toString() == name) {
                return row;
            }
        }
        return -1;
    };
    // The rows arrive after the pane is shown, and rowOf gives -1 until then. Waiting for both
    // names keeps item() below from being asked for row -1.
    ASSERT_TRUE(eventually([&] { return rowOf("main") >= 0 && rowOf("origin/topic") >= 0; }));
    const QListWidgetItem& main = *pane.list().item(rowOf("main"));
    EXPECT_EQ(main.data(ReferenceRowDelegate::badgeRole).toString(), "Current");
    EXPECT_TRUE(main.data(ReferenceRowDelegate::currentRole).toBool());
    EXPECT_EQ(main.data(ReferenceRowDelegate::symbolRole).toInt(), static_cast<int>(ReferenceSymbol::branch));
    // Git ends the ID with a line break, hence trimmed(). Only the start of the detail is
    // compared, as the tracking state follows the commit.
    const QString mainID =
        QString::fromStdString(window.repository.repository.git({"rev-parse", "--short=8", "main"}))
            .trimmed();
    EXPECT_TRUE(main.data(ReferenceRowDelegate::detailRole).toString().startsWith(mainID))
        << main.data(ReferenceRowDelegate::detailRole).toString().toStdString();
    const QListWidgetItem& topic = *pane.list().item(rowOf("origin/topic"));
    EXPECT_TRUE(topic.data(ReferenceRowDelegate::badgeRole).toString().isEmpty());
    EXPECT_FALSE(topic.data(ReferenceRowDelegate::currentRole).toBool());

    auto* delegate = qobject_cast<ReferenceRowDelegate*>(pane.list().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // At 400 px everything fits. At 90 and 60 px the row has to give something up, which exercises
    // the elided name, the elided detail and the badge that may be dropped.
    for (const auto& [row, width] : std::vector<std::pair<int, int>>{
             {rowOf("main"), 400}, {rowOf("main"), 90}, {rowOf("main"), 60}, {rowOf("origin/topic"), 90}}) {
        const QModelIndex index = pane.list().model()->index(row, 0);
        const QString name = index.data(ReferenceRowDelegate::nameRole).toString();
        const bool current = index.data(ReferenceRowDelegate::currentRole).toBool();
        QStyleOptionViewItem option;
        option.initFrom(pane.list().viewport());
        option.font = pane.list().font();
        // The height is the delegate's own size hint, so the later checks on the top and bottom
        // edges also show that the hint leaves enough room for both lines.
        option.rect = QRect(QPoint(0, 0), QSize(width, delegate->sizeHint(option, index).height()));
        testing::PaintedTextRecorder device(option.rect.size());
        {
            // The painter has its own block so that painting has ended before the recorder is
            // read.
            QPainter painter(&device);
            delegate->paint(&painter, option, index);
        }
        // Made from the same option and index as the painting, so the rectangles and shortened
        // texts here can be compared with what was recorded.
        const ReferenceRowDelegate::Layout layout = delegate->layout(option, index);
        SCOPED_TRACE(name.toStdString() + " at " + std::to_string(width));
        EXPECT_GT(device.shapeCount(), 0) << "no symbol";
        // The name is whole or elided, never left out; the badge is whole where it is drawn at all.
        ASSERT_FALSE(layout.shownName.isEmpty());
        EXPECT_TRUE(device.hasText(layout.shownName));
        EXPECT_TRUE(layout.shownName == name || layout.shownName.contains(QChar(0x2026)))
            << layout.shownName.toStdString();
        EXPECT_EQ(device.hasText("Current"), current && !layout.badge.isNull());
        // A dropped badge passes as well, since a null rectangle does not reach past the row's
        // right edge.
        EXPECT_LE(layout.badge.right(), option.rect.right());
        EXPECT_TRUE(device.hasText(layout.shownDetail));
        EXPECT_LE(layout.detail.bottom(), option.rect.bottom());
        EXPECT_GE(layout.name.top(), option.rect.top());
        if (width == 400) {
            EXPECT_EQ(layout.shownName, "main");
            EXPECT_FALSE(layout.badge.isNull());
            EXPECT_EQ(layout.shownDetail, index.data(ReferenceRowDelegate::detailRole).toString());
        } else if (current) {
            // The commit, the upstream and the tracking state run past the narrow row.
            EXPECT_TRUE(layout.shownDetail.endsWith(QChar(0x2026))) << layout.shownDetail.toStdString();
        }
        // Makes sure that 90 px really is too narrow for "origin/topic". Otherwise the elided case
        // could go untested without anyone noticing.
        if (!current) {
            EXPECT_NE(layout.shownName, name) << "the remote branch's name fits 90 px";
        }
    }
}

// The pane's bottom bar spans the pane under the list: "New Branch…" with its plus symbol at the leading
// edge, 8 points inside the bar on every side, on the window colour that sets the bar apart from the list.
TEST(NavigatorWindowStore, TheBranchesPanesBottomBarPadsNewBranchOnTheBarBackground) {
    NavigatorWindow window;
    BranchListPane pane(*window.store);
    pane.resize(420, 300);
    pane.show();
    auto* bar = pane.findChild<QWidget*>("vandrel.branches.bar");
    ASSERT_NE(bar, nullptr);
    auto* newBranch = bar->findChild<QPushButton*>("vandrel.branches.newBranch");
    ASSERT_NE(newBranch, nullptr);
    EXPECT_EQ(newBranch->text(), "New Branch\u2026");
    EXPECT_FALSE(newBranch->icon().isNull());
    // The geometry below means something only after the layout has run, which shows in the bar
    // taking the pane's full width.
    ASSERT_TRUE(eventually([&] { return bar->isVisible() && bar->width() == pane.width(); }));
    // Both edges are mapped into the pane's coordinates, because y values of different widgets can
    // be compared only in a common parent.
    EXPECT_GE(bar->mapTo(&pane, QPoint(0, 0)).y(),
              pane.list().mapTo(&pane, QPoint(0, pane.list().height())).y());
    EXPECT_EQ(bar->mapTo(&pane, QPoint(0, bar->height())).y(), pane.height());
    EXPECT_EQ(newBranch->geometry().topLeft(), QPoint(8, 8));
    // QRect::bottom() is top + height - 1, hence the extra 1. For example, a 24 point button at y
    // = 8 has its bottom at 31, and in a bar 40 points high that gives 40 - 31 - 1 = 8.
    EXPECT_EQ(bar->height() - newBranch->geometry().bottom() - 1, 8);

    // A plain child widget paints no background of its own unless this is set, so the colour role
    // alone would change nothing on screen.
    EXPECT_TRUE(bar->autoFillBackground());
    EXPECT_EQ(bar->backgroundRole(), QPalette::Window);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            pane.setPalette(testing::darkPalette());
        }
        const QImage drawn = pane.grab().toImage();
        // The point (2, 2) lies within the 8 point padding, so the button cannot cover it. The
        // grabbed image is in device pixels, hence the scaling below: at a ratio of 2, a point at
        // (2, 200) is read at (4, 400).
        const QPoint corner = bar->mapTo(&pane, QPoint(2, 2));
        const QColor background = bar->palette().color(QPalette::Window);
        EXPECT_EQ(drawn.pixelColor(corner * drawn.devicePixelRatio()).rgb(), background.rgb());
        EXPECT_NE(background.rgb(), pane.list().palette().color(QPalette::Base).rgb());
    }
}

// The Branches pane with its bottom bar, light and dark; runs only when VANDREL_SHOT_DIRECTORY names the
// folder to write them to.
TEST(NavigatorWindowStore, SavesBranchesPaneScreenshotsWhenAsked) {
    const auto folder = testing::screenshotFolder("VANDREL_SHOT_DIRECTORY");
    // GTEST_SKIP returns from the test, so a normal run does not even build the repository.
    if (!folder) {
        GTEST_SKIP() << "set VANDREL_SHOT_DIRECTORY to save screenshots";
    }
    NavigatorWindow window;
    BranchListPane pane(*window.store);
    pane.resize(480, 260);
    pane.show();
    ASSERT_TRUE(eventually([&] { return pane.list().count() > 0; }));
    // Lets pending layout and paint events run before the grab, here and again after the palette
    // change.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(pane, *folder, "branches-pane-light.png"));
    pane.setPalette(testing::darkPalette());
    pane.setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(pane, *folder, "branches-pane-dark.png"));
}

// While the pane's new-branch sheet is shown, from "New Branch…" or from a remote branch's "Create Local
// Branch…", the window holds its automatic fetch and an update counts the sheet as an open draft; closing
// the sheet ends both.
TEST(NavigatorWindowStore, TheBranchesPanesDraftHoldsAutomaticFetchAndCountsAsAnOpenDraft) {
    NavigatorWindow window;
    BranchListPane pane(*window.store);
    pane.resize(420, 600);
    pane.show();
    // This is one shared object and not part of the window, so the test waits until it reports no
    // drafts before it opens its own.
    const ConflictDraftApplicationDelegate& updates = ConflictDraftApplicationDelegate::shared();
    ASSERT_TRUE(eventually([&] { return !updates.hasUnsavedDrafts(); }));
    ASSERT_FALSE(window.store->isReviewPresented());
    // The text of each pair only labels failures; the function opens the sheet. Both ways must end
    // in the same sheet and the same two holds.
    const auto openers = std::vector<std::pair<const char*, std::function<void()>>>{
        {"New Branch\u2026",
         [&] {
             QTest::mouseClick(pane.findChild<QPushButton*>("vandrel.branches.newBranch"), Qt::LeftButton);
         }},
        {"Create Local Branch\u2026",
         [&] {
             for (int row = 0; row < pane.list().count(); ++row) {
                 if (pane.list().item(row)->data(ReferenceRowDelegate::nameRole).toString() ==
                     "origin/topic") {
                     QMenu* menu = pane.menuForRow(row, &pane);
                     // Inside a lambda, a failed ASSERT leaves only the lambda. The test itself
                     // then stops at the wait for the sheet below.
                     ASSERT_NE(menu, nullptr);
                     // Relies on "Create Local Branch…" being the first item of a remote branch's
                     // menu. The action is triggered directly, so the menu is never shown and can
                     // be deleted at once.
                     menu->actions().front()->trigger();
                     delete menu;
                 }
             }
         }},
    };
    // The second round starts from what the first left behind, so it also shows that cancelling
    // leaves the pane able to open a new sheet.
    for (const auto& [opener, open] : openers) {
        SCOPED_TRACE(opener);
        open();
        ASSERT_TRUE(
            eventually([&] { return pane.branchEditor() != nullptr && pane.branchEditor()->isVisible(); }));
        EXPECT_TRUE(window.store->isReviewPresented());
        EXPECT_TRUE(updates.hasUnsavedDrafts());
        QTest::mouseClick(pane.branchEditor()->findChild<QPushButton*>("vandrel.branch.cancel"),
                          Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return pane.branchEditor() == nullptr; }));
        EXPECT_FALSE(window.store->isReviewPresented());
        EXPECT_FALSE(updates.hasUnsavedDrafts());
    }
}

TEST(BranchEditorSheet, VerdictsAndOneSavePerSubmit) {
    std::vector<BranchDraft> saved;
    // Keeps the sheet's completion, so the test decides when and how the save is answered. Until
    // it is called, the sheet counts as creating.
    BranchEditor::Completion pending;
    // "main" and "feature" are the existing branches against which the verdicts are worked out.
    BranchEditor editor("New Branch", BranchDraft{.name = "", .startPoint = "HEAD"}, {"main", "feature"},
                        [&](const BranchDraft& draft, BranchEditor::Completion completion) {
                            saved.push_back(draft);
                            pending = std::move(completion);
                        });
    editor.show();
    auto* name = testing::awaitedChild<QLineEdit>(editor, "vandrel.branch.name");
    ASSERT_NE(name, nullptr);
    auto* create = editor.findChild<QPushButton*>("vandrel.branch.create");
    auto* preview = editor.findChild<QLabel*>("vandrel.branch.proposedName");
    auto* verdict = editor.findChild<QLabel*>("vandrel.branch.verdict");
    EXPECT_EQ(preview->text(), "\u2014");
    EXPECT_EQ(verdict->text().toStdString(), BranchEditorText::empty);
    EXPECT_FALSE(create->isEnabled());

    // Git keeps branches as paths, so with "feature" present there can be no "feature/login".
    // "feat" is fine, because sharing letters is not sharing a path part. The order matters: "my
    // branch" comes last and stays in the field for the steps below.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HEAD", BranchEditorText::reserved},
        {"main", "A local branch named \u201C\u2068main\u2069\u201D already exists."},
        {"feature/login", "This name conflicts with the branch path \u201C\u2068"
                          "feature"
                          "\u2069\u201D. Choose another name."},
        {"feat", BranchEditorText::valid},
        {"my branch", BranchEditorText::adjusted},
    };
    for (const auto& [typed, expected] : cases) {
        name->setText(QString::fromStdString(typed));
        EXPECT_EQ(verdict->text().toStdString(), expected) << typed;
    }
    EXPECT_TRUE(create->isEnabled());
    // Return is pressed twice while the first save is unanswered. The second press has to be
    // ignored, so one draft is recorded and not two.
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1U);
    // The draft carries the adjusted name, while the field keeps what was typed.
    EXPECT_NE(saved.front().name, "my branch");
    EXPECT_EQ(name->text(), "my branch");
    EXPECT_TRUE(editor.isCreating());
    EXPECT_FALSE(create->isEnabled());
    // A sheet waiting for its answer refuses to close, so the outcome still has somewhere to
    // appear.
    editor.close();
    EXPECT_TRUE(editor.isVisible());

    // An answer with text is a failure: the sheet stays open, shows the text and can be submitted
    // again. Editing the start point clears the error, since it belonged to the earlier input.
    pending(std::string("fatal: nope"));
    EXPECT_FALSE(editor.isCreating());
    EXPECT_EQ(editor.creationError(), "fatal: nope");
    editor.findChild<QLineEdit*>("vandrel.branch.startPoint")->setText("main");
    EXPECT_FALSE(editor.creationError());
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(saved.size(), 2U);
    // An empty answer is success, and it is what closes the sheet.
    pending(std::nullopt);
    EXPECT_FALSE(editor.isVisible());
}

// "Create Branch" is the prominent default button in the action fill; the keyboard opens in the name,
// and Return there creates the branch.
TEST(BranchEditorSheet, CreateBranchIsTheDefaultButtonInTheActionFill) {
    QWidget window;
    // The theme and the sheet below are children of the window, which deletes them, so the test
    // does not.
    auto* theme = new VandrelTheme(&window);
    theme->attach(&window);
    window.show();
    std::vector<BranchDraft> saved;
    // The completion is never called here, so the sheet stays in its creating state; the test
    // looks only at the draft it sent.
    auto* editor = new BranchEditor(
        "New Branch", BranchDraft{.name = "", .startPoint = "HEAD"}, {"main"},
        [&](const BranchDraft& draft, const BranchEditor::Completion&) { saved.push_back(draft); }, &window);
    editor->open();
    auto* create = editor->findChild<QPushButton*>("vandrel.branch.create");
    EXPECT_TRUE(create->isDefault());
    // The Active colour group is named explicitly, so the result does not depend on whether the
    // test window has activation.
    EXPECT_EQ(create->palette().color(QPalette::Active, QPalette::Button),
              theme->color(VandrelDesign::ColorRole::actionFill));
    EXPECT_EQ(create->palette().color(QPalette::Active, QPalette::ButtonText),
              theme->color(VandrelDesign::ColorRole::onAction));
    auto* name = editor->findChild<QLineEdit*>("vandrel.branch.name");
    ASSERT_TRUE(eventually([&] { return editor->focusWidget() == name; }));
    // The keys go to whichever widget holds the focus and not straight to the name field, so a
    // draft named "topic" also proves that the focus was there.
    ASSERT_TRUE(testing::typeWhereTheKeyboardIs(*editor, QStringLiteral("topic")));
    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*editor, Qt::Key_Return));
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved.front().name, "topic");
}

// The title depends on whether the start point belongs to one of the given remotes, written short
// or as a full reference. "HEAD" belongs to none and gets the plain title.
TEST(BranchEditorSheet, TitleNamesTrackingBranchesOfKnownRemotes) {
    const std::vector<std::string> remotes{"origin"};
    EXPECT_EQ(branchEditorTitle(BranchDraft{.startPoint = "origin/feature"}, remotes),
              "Create Local Tracking Branch");
    EXPECT_EQ(branchEditorTitle(BranchDraft{.startPoint = "refs/remotes/origin/feature"}, remotes),
              "Create Local Tracking Branch");
    EXPECT_EQ(branchEditorTitle(BranchDraft{.startPoint = "HEAD"}, remotes), "New Branch");
}

// A window whose first state comes ahead of Git's submodule status (held here until the test has seen
// the state): the sidebar's Submodules row and the Submodules list say the submodules are loading, never
// that there are none; once the read ends they show what it found, none included.
TEST(NavigatorWindowStore, SubmodulesStillReadShowAsLoadingUntilTheirReadEnds) {
    struct Case {
        const char* name;
        bool addsSubmodule;
        // Empty means that the row shows no count at all: a repository without submodules is not
        // expected to show "0".
        std::optional<std::string> count;
        int rows;
    };
    for (const Case& test :
         {Case{"a submodule", true, "1", 1}, Case{"a .gitmodules naming none", false, {}, 0}}) {
        SCOPED_TRACE(test.name);
        testing::TemporaryRepository library = testing::TemporaryRepository::create();
        library.commitFile("lib.txt", "library\n", "library");
        testing::TemporaryRepository repository = testing::TemporaryRepository::create();
        repository.commitFile("README.md", "hello\n", "First");
        if (test.addsSubmodule) {
            // Current Git refuses local file transport for submodules by default, so it is allowed
            // for this one command without touching any configuration.
            repository.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add",
                            library.path().string(), "libs/core"});
            repository.git({"commit", "--quiet", "-m", "Add the library"});
        } else {
            // The file exists but names no submodule, so the window still has to wait for the read
            // before it may say that there are none.
            repository.commitFile(".gitmodules", "# none yet\n", "Submodules to come");
        }
        auto executor = std::make_shared<store_testing::CountingExecutor>(repository);
        // Set before the session opens, so that the first submodule read is caught. Other requests
        // pass, which lets the history load while this one waits.
        executor->hold(
            [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::submodules; });
        const auto session = store_testing::openSession(repository, executor);
        session->publishAheadOfSubmodules();
        auto navigator = std::make_shared<RepositoryNavigatorStore>(
            RepositorySnapshot::starting(session->repositoryURL(), Date{0}), RepositorySection::workingCopy,
            std::nullopt);
        RepositoryStoreConfiguration configuration{.session = session};
        configuration.subStores.navigator = navigator;
        const auto store = RepositoryStore::make(std::move(configuration));
        // Whatever fails below, the held read goes on and the window closes.
        struct CloseOnExit {
            store_testing::CountingExecutor& executor;
            RepositoryStore& store;
            ~CloseOnExit() {
                // Released before the close, so the store is not closed with the read still held.
                // A passing run has already released it, so release() has to accept a second call.
                // The object is declared after the store, so this also runs when an ASSERT leaves
                // the loop early.
                executor.release();
                store.close();
            }
        } const closeOnExit{*executor, *store};
        store->start();
        SubmoduleListPane pane(*store);
        pane.show();
        const auto* empty = pane.findChild<ContentUnavailableView*>("vandrel.submodules.empty");
        ASSERT_NE(empty, nullptr);
        const auto row = [&]() -> const RepositoryNavigatorNode* {
            // While a newer tree is being built the two generations differ, and null is returned
            // in place of a row from the old tree. The row is looked up anew on each call, because
            // a new tree may replace it.
            return navigator->installedGeneration() == navigator->buildGeneration()
                       ? navigator->tree().find(ItemID{"destination:submodules"})
                       : nullptr;
        };

        // A loaded history together with a held read proves that the state really came first.
        // Without that, the loading texts could belong to a window that had read nothing yet.
        ASSERT_TRUE(eventually([&] {
            return executor->isHolding() && !store->snapshot().history.empty() && row() != nullptr &&
                   row()->countText == "\u2026";
        }));
        EXPECT_TRUE(store->snapshot().awaitsSubmodules);
        EXPECT_EQ(row()->accessibilityValue, "Loading");
        EXPECT_EQ(pane.list().count(), 0);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->title().toStdString(), RepositoryPaneText::loadingSubmodules);

        executor->release();
        ASSERT_TRUE(eventually([&] {
            // The count is compared as an optional: "1" for the added submodule, and no value for
            // the file that names none.
            return !store->snapshot().awaitsSubmodules && row() != nullptr && row()->countText == test.count;
        }));
        EXPECT_EQ(pane.list().count(), test.rows);
        // The same placeholder serves both states, so after the read it has to be hidden when
        // there are rows, or change its text from loading to none.
        EXPECT_EQ(empty->isVisible(), test.rows == 0);
        if (test.rows == 0) {
            EXPECT_EQ(empty->title().toStdString(), RepositoryPaneText::noSubmodules);
        }
    }
}

TEST(SubmoduleLocation, RefusesPathsThatLeaveTheWorkingTree) {
    const FileURL repository = FileURL::fromPath("/work/repository").value();
    // A path is judged part by part and not by where it would end up. "a/../../b" climbs out of
    // the tree, but "a//b", "./a" and "a/." would stay inside and are refused too, for their empty
    // or dot parts. The empty path would name the repository itself.
    for (const char* path : {"", "..", "../outside", "a/../../b", "a//b", "./a", "a/.", "/abs"}) {
        EXPECT_FALSE(submoduleWorkingTreeURL(repository, RepositoryPath::fromText(path))) << path;
    }
    EXPECT_EQ(submoduleWorkingTreeURL(repository, RepositoryPath::fromText("libs/core"))->path(),
              "/work/repository/libs/core");
}

} // namespace navigator_window_store_tests
} // namespace vandrel
