/*
 * Drives the fetch, upstream, commit-and-push and force push sheets with simulated keys and clicks
 * against Git repositories, then checks what Git, the store and a screen reader report. A test
 * usually arranges branches through the fixture's repositories, starts the store, shows the
 * window, performs an action on the store and looks up the sheet by its object name. Sheets open
 * and close as events are processed, so the lookups poll. Confirming hands work to the store, so
 * settled() comes before the repositories are read. Derived fixtures hold a pull midway or prepare
 * a rewritten branch for force pushing, and a last test compares the drawn symbols without a
 * fixture.
 */
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Sync/SyncSheetChrome.hpp"
#include "VandrelUI/Sync/SyncSheets.hpp"
#include "VandrelUI/Sync/tests/SyncTestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>

namespace vandrel::sync_testing {
namespace sync_sheets_tests {

// Adds a host window and sheet lookups to the repositories and store of the base fixture. The
// sheets are built on store_, so startedStore() comes before showWindow() in the tests that use
// both. Tests that need no sheet, such as the rejected push after a commit, leave the window out.
class SyncSheetsTests : public SyncFixture {
protected:
    // The window the sheets are shown over, with the store's sheets bound to it.
    void showWindow() {
        // Assigning here destroys a window left from an earlier call, which is how a test can go
        // through several windows in turn with the same store.
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 600);
        testing::activate(*window_);
        sheets_ = new RepositorySyncSheets(store_, window_.get());
    }

    // Polls until the window has a visible descendant of this exact type and object name. On a
    // timeout the expectation fails, yet the last lookup is still returned: null when nothing
    // matched, or a sheet that exists but is hidden. Callers therefore assert on null before they
    // use the pointer.
    template <class Sheet>
    Sheet* sheet(const char* name) {
        Sheet* found = nullptr;
        EXPECT_TRUE(testing::eventually([&] {
            // The search goes by type as well as by name, so a widget with the right name but
            // another class is not found.
            found = window_->findChild<Sheet*>(QString::fromLatin1(name));
            return found != nullptr && found->isVisible();
        })) << name;
        return found;
    }

    // Counts a sheet as closed when it is destroyed and also when it is merely hidden, so the
    // result does not depend on when the dialog is deleted. A name that matches no dialog gives
    // true at once, so a misspelled name would pass here.
    bool sheetClosed(const char* name) {
        return testing::eventually([&] {
            auto* found = window_->findChild<QDialog*>(QString::fromLatin1(name));
            return found == nullptr || !found->isVisible();
        });
    }

    // The sheets share one object name for their confirming button, so the search has to start
    // from the sheet in question rather than from the window. The result is null when the sheet
    // has no such button, and callers dereference it directly.
    static QPushButton* primary(QWidget* sheet) {
        return sheet->findChild<QPushButton*>(QStringLiteral("vandrel.sync.primary"));
    }
    // A missing label reads as an empty string. Comparing with a non-empty text therefore also
    // proves that the label exists, while a check for emptiness cannot tell a blank label from an
    // absent one.
    static QString labelText(QWidget* sheet, const char* name) {
        auto* label = sheet->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr ? label->text() : QString();
    }

    // Acts on the checked-out branch, which must have an upstream, as Git fails otherwise. Tests
    // call it before startedStore(), so that the store begins with a branch for which fetch, push
    // or pull has to ask for a destination.
    void unsetUpstream() { repository_.git({"branch", "--unset-upstream"}); }

    // Owned by this derived fixture, so it is destroyed before the members of the base class, the
    // store that the sheets use among them.
    std::unique_ptr<QWidget> window_;
    RepositorySyncSheets* sheets_ = nullptr;
};

TEST_F(SyncSheetsTests, FetchWithoutUpstreamOpensTheChooserThatFetchesNothingUntilARemoteIsChosen) {
    // The branch is created on the remote, fetched and then deleted there, which leaves a stale
    // origin/gone in the local clone. A pruning fetch would remove it, so its presence later tells
    // whether such a fetch has run.
    remote_->git({"branch", "gone", branch_});
    repository_.git({"fetch", "--quiet", "origin"});
    remote_->git({"branch", "-D", "gone"});
    unsetUpstream();
    startedStore();
    showWindow();

    // The action counts as performed although it has so far only opened a sheet.
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::fetch));
    auto* chooser = sheet<FetchRemoteChooser>("vandrel.sync.fetchChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->size(), FetchRemoteChooser::sheetSize);
    // The sheet's window is titled by what it does, not by the application.
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Fetch Remote"));
    auto* remotes = chooser->findChild<QComboBox*>(QStringLiteral("vandrel.sync.fetchChooser.remote"));
    ASSERT_NE(remotes, nullptr);
    // The picker starts on a placeholder instead of preselecting origin, so there is nothing to
    // confirm yet: the button is disabled and Return must leave the sheet open.
    EXPECT_EQ(remotes->currentText(), QStringLiteral("Choose a remote"));
    EXPECT_FALSE(primary(chooser)->isEnabled());
    QTest::keyClick(chooser, Qt::Key_Return);
    EXPECT_TRUE(chooser->isVisible());

    // Escape closes the chooser and fetches nothing.
    QTest::keyClick(chooser, Qt::Key_Escape);
    EXPECT_TRUE(sheetClosed("vandrel.sync.fetchChooser"));
    // Cancelling is checked in three places: the presentation flag is cleared, the store is idle,
    // and the stale origin/gone is still listed, which it would not be after a pruning fetch.
    EXPECT_FALSE(sync_->isFetchChooserPresented());
    EXPECT_FALSE(store_->isLoading());
    EXPECT_NE(repository_.git({"branch", "-r"}).find("origin/gone"), std::string::npos);

    // Opens the chooser a second time. Both pointers are looked up again, because the widgets of
    // the closed sheet may be gone.
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::fetch));
    chooser = sheet<FetchRemoteChooser>("vandrel.sync.fetchChooser");
    ASSERT_NE(chooser, nullptr);
    remotes = chooser->findChild<QComboBox*>(QStringLiteral("vandrel.sync.fetchChooser.remote"));
    // One Down moves from the placeholder to origin. The choice reaches the sync state at once,
    // before anything is confirmed, and that enables the button.
    QTest::keyClick(remotes, Qt::Key_Down);
    EXPECT_EQ(sync_->selectedFetchRemoteName(), "origin");
    EXPECT_TRUE(primary(chooser)->isEnabled());
}

// Uses the same stale origin/gone as the test before, but confirms the sheet. Its disappearance
// proves both that the fetch ran and that it pruned, since a plain fetch would have kept it.
TEST_F(SyncSheetsTests, ReturnInTheFetchChooserFetchesTheChosenRemoteWithPruning) {
    remote_->git({"branch", "gone", branch_});
    repository_.git({"fetch", "--quiet", "origin"});
    remote_->git({"branch", "-D", "gone"});
    unsetUpstream();
    startedStore();
    showWindow();
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::fetch));
    auto* chooser = sheet<FetchRemoteChooser>("vandrel.sync.fetchChooser");
    ASSERT_NE(chooser, nullptr);
    QTest::keyClick(chooser->findChild<QComboBox*>(QStringLiteral("vandrel.sync.fetchChooser.remote")),
                    Qt::Key_Down);
    // Return goes to the sheet rather than to the picker, so it is the sheet's own confirming key
    // that is tested.
    QTest::keyClick(chooser, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.fetchChooser"));
    // A closed sheet does not prove that the fetch has finished, so the store has to settle before
    // the remote-tracking branches are read.
    settled();
    EXPECT_EQ(repository_.git({"branch", "-r"}).find("origin/gone"), std::string::npos);
}

// The new branch has no upstream and one commit of its own, so pushing has to ask where to
// publish. That the remote's feature ends at the local head shows the commit itself arrived and
// not just a branch name.
TEST_F(SyncSheetsTests, PushWithoutDestinationPublishesTheBranchAndSetsItsUpstream) {
    repository_.git({"checkout", "--quiet", "-b", "feature"});
    repository_.commitFile("b.txt", "two\n", "feature work");
    startedStore();
    showWindow();

    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::push));
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    // The same editor serves publishing and tracking with one width and two heights. A push uses
    // the publishing height, while the pull test further down expects the tracking height.
    EXPECT_EQ(editor->size(), QSize(UpstreamEditorView::width, UpstreamEditorView::publishingHeight));
    EXPECT_EQ(labelText(editor, "vandrel.sync.header.title"), QStringLiteral("Publish Branch"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Publish Branch"));
    EXPECT_EQ(primary(editor)->text(), QStringLiteral("Publish Branch"));
    // The line joins the remote and the full reference with a colon: origin and feature give
    // origin:refs/heads/feature after the arrow.
    EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote"),
              QStringLiteral("\u2192 origin:refs/heads/feature"));

    // An invalid branch name disables the button and says why.
    auto* branch =
        testing::awaitedChild<QLineEdit>(*editor, QStringLiteral("vandrel.sync.upstreamEditor.branch"));
    ASSERT_NE(branch, nullptr);
    // Selecting the text first makes the typed characters replace the suggested name instead of
    // extending it. Git allows no two consecutive dots in a reference name, so a..b is refused.
    branch->selectAll();
    QTest::keyClicks(branch, QStringLiteral("a..b"));
    EXPECT_FALSE(primary(editor)->isEnabled());
    EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.warning"),
              QStringLiteral("The remote or branch name is not valid."));
    // Return must respect the disabled button, or the sheet would confirm a name that Git rejects.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    // Typing the valid name again has to lift the refusal; a warning state that stuck would leave
    // the sheet impossible to confirm.
    branch->selectAll();
    QTest::keyClicks(branch, QStringLiteral("feature"));
    ASSERT_TRUE(primary(editor)->isEnabled());

    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    // The remote branch must hold the local head, and the local branch must now track it. Either
    // could succeed without the other, so both are checked.
    EXPECT_EQ(remoteTip("feature"), repository_.headObjectID());
    EXPECT_EQ(upstreamOf("feature"), "origin/feature");
}

// A branch name too long for the sheet keeps both its ends in the Local Branch row and the start of each
// destination line, each marked as shortened, inside the sheet; a screen reader still hears it whole.
TEST_F(SyncSheetsTests, ALongBranchNameIsShortenedInsideTheUpstreamEditorAndReadWhole) {
    // The pieces add up to 8 + 40 + 8 + 40 + 4 = 100 characters. Start, middle and end differ, so
    // the shortened text shows which part was dropped.
    const std::string name = "feature/" + std::string(40, 'a') + "-middle-" + std::string(40, 'z') + "-end";
    repository_.git({"checkout", "--quiet", "-b", name});
    startedStore();
    showWindow();
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::push));
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    // Maps the label's rectangle into the editor's coordinates and asks for three things: it is
    // visible, it lies wholly within the sheet, and its text is no wider than its contents. The
    // last is needed because a label can lie inside the sheet and still cut off its text.
    const auto inside = [editor](const QLabel* label) {
        const QRect area(label->mapTo(editor, QPoint(0, 0)), label->size());
        return label->isVisible() && editor->rect().contains(area) &&
               label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    auto* local = editor->findChild<QLabel*>(QStringLiteral("vandrel.sync.upstreamEditor.localBranch"));
    ASSERT_NE(local, nullptr);
    // The width available to the label is known only once the sheet is laid out, so this polls.
    // The failure message names QWidget::width() explicitly because the editor has a constant of
    // its own called width, which hides the method.
    EXPECT_TRUE(testing::eventually([&] { return inside(local); }))
        << local->mapTo(editor, QPoint(0, 0)).x() << "+" << local->width() << " in "
        << editor->QWidget::width();
    // Start, end and an ellipsis together mean that the name was shortened in the middle, so both
    // its prefix and its last characters stay readable.
    EXPECT_TRUE(local->text().startsWith(QStringLiteral("feature/aaa"))) << local->text().toStdString();
    EXPECT_TRUE(local->text().endsWith(QStringLiteral("zzz-end"))) << local->text().toStdString();
    EXPECT_TRUE(local->text().contains(QChar(0x2026))) << local->text().toStdString();
    const QString whole = QString::fromStdString(name);
    // The accessible name has to be set apart from the drawn text, otherwise a screen reader would
    // read the shortened form.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(local)->text(QAccessible::Name), whole);
    // These lines are shortened at the end instead, so the ellipsis is their last character. Both
    // accessible names still finish with refs/heads/ and the 100 characters of the name.
    for (const char* line :
         {"vandrel.sync.upstreamEditor.destinationLocal", "vandrel.sync.upstreamEditor.destinationRemote"}) {
        auto* label = editor->findChild<QLabel*>(QString::fromLatin1(line));
        ASSERT_NE(label, nullptr) << line;
        EXPECT_TRUE(inside(label)) << line;
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << line << ": " << label->text().toStdString();
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(label)
                        ->text(QAccessible::Name)
                        .endsWith(QStringLiteral("refs/heads/") + whole))
            << line;
    }
    // Pictures are extra output: without a folder the checks above stand alone.
    if (const auto folder = testing::screenshotFolder("VANDREL_SYNC_SHOTS")) {
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? testing::darkPalette()
                                          : QApplication::style()->standardPalette());
            // Lets the widgets receive the palette change before the picture is taken.
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(*editor, *folder,
                                          dark ? "upstream-editor-long-name-dark.png"
                                               : "upstream-editor-long-name-light.png"));
        }
        // The palette belongs to the whole application, so a dark one left in place would carry
        // over into later tests.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
}

// Both remote pickers are read by their label, with the remote they show as their value.
TEST_F(SyncSheetsTests, TheRemotePickersAreReadAsRemoteWithTheirChoiceAsValue) {
    unsetUpstream();
    startedStore();
    showWindow();
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::fetch));
    auto* chooser = sheet<FetchRemoteChooser>("vandrel.sync.fetchChooser");
    ASSERT_NE(chooser, nullptr);
    // A picker that is not found gives a null object, for which Qt returns a null interface, so
    // the assertion below covers a missing widget too.
    QAccessibleInterface* fetched = QAccessible::queryAccessibleInterface(
        chooser->findChild<QComboBox*>(QStringLiteral("vandrel.sync.fetchChooser.remote")));
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->text(QAccessible::Name), QStringLiteral("Remote"));
    EXPECT_EQ(fetched->text(QAccessible::Value), QStringLiteral("Choose a remote"));
    // Both halves share one store and window, so the chooser is cancelled, and seen to be closed,
    // before the push opens the next sheet.
    QTest::keyClick(chooser, Qt::Key_Escape);
    ASSERT_TRUE(sheetClosed("vandrel.sync.fetchChooser"));

    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::push));
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    QAccessibleInterface* published = QAccessible::queryAccessibleInterface(
        editor->findChild<QComboBox*>(QStringLiteral("vandrel.sync.upstreamEditor.remote")));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->text(QAccessible::Name), QStringLiteral("Remote"));
    // Unlike the fetch chooser, the upstream editor starts with a remote already chosen, so its
    // value is a real name and not the placeholder.
    EXPECT_EQ(published->text(QAccessible::Value), QStringLiteral("origin"));
}

// The other clone puts the remote one commit ahead. The fetch brings that commit into the local
// origin branch without moving the checked-out one, so the editor can list the destination while
// the pull still has something to do.
TEST_F(SyncSheetsTests, PullWithRebaseWithoutUpstreamSetsItAndPullsInOneOperation) {
    other_->commitFile("c.txt", "three\n", "from the other clone");
    other_->git({"push", "--quiet", "origin", branch_});
    repository_.git({"fetch", "--quiet", "origin"});
    unsetUpstream();
    startedStore();
    showWindow();

    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::pullRebase));
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), QSize(UpstreamEditorView::width, UpstreamEditorView::trackingHeight));
    EXPECT_EQ(labelText(editor, "vandrel.sync.header.title"), QStringLiteral("Choose Upstream"));
    // In Qt button text a single & marks a shortcut letter and a literal one is written doubled,
    // so the title is compared through shownTitle() and not as raw text.
    EXPECT_EQ(testing::shownTitle(primary(editor)->text()), "Set Upstream & Pull with Rebase");
    auto* list =
        editor->findChild<QListWidget*>(QStringLiteral("vandrel.sync.upstreamEditor.remoteBranches"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    // The remote branch with the same name as the local one is preselected, so Return alone would
    // be enough to confirm.
    EXPECT_EQ(list->currentItem()->text(), QString::fromStdString("origin/" + branch_));
    // The characters U+2068 and U+2069 isolate the reference, so that right-to-left letters in a
    // branch name cannot reorder the words around it.
    EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote"),
              QString::fromStdString("tracks \u2068refs/remotes/origin/" + branch_ + "\u2069"));
    {
        // Entering the destinations tells a screen reader the preselected one.
        testing::activate(*editor->window());
        // The recorder lives only within this block, so the focus changes caused by typing into
        // the filter below are not part of what it reports.
        testing::ToldToAScreenReader told;
        list->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(testing::eventually([&] { return told.lastFocus() == list->currentItem()->text(); }))
            << told.lastFocus().toStdString();
    }

    // A filter with surrounding spaces and another case matches as trimmed and case-blind.
    auto* filter =
        testing::awaitedChild<QLineEdit>(*editor, QStringLiteral("vandrel.sync.upstreamEditor.filter"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, QStringLiteral("  NOTHING  "));
    // Filtered rows are taken out of the list and not just hidden, so the count itself drops to
    // zero and the label for no matches takes their place.
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(
        editor->findChild<QLabel*>(QStringLiteral("vandrel.sync.upstreamEditor.noMatches"))->isVisible());
    filter->selectAll();
    QTest::keyClicks(filter,
                     QString::fromStdString("  " + QString::fromStdString(branch_).toUpper().toStdString()));
    EXPECT_EQ(list->count(), 1);
    // The list was empty a moment ago, so this also shows that a filter without matches does not
    // leave the sheet impossible to confirm once a match is back.
    ASSERT_TRUE(primary(editor)->isEnabled());

    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    EXPECT_EQ(upstreamOf(branch_), "origin/" + branch_);
    // The local branch has no commits of its own, so a finished pull ends exactly at the remote's
    // tip. The log and status commands in the message run only if the comparison fails.
    EXPECT_EQ(repository_.headObjectID(), remoteTip(branch_))
        << repository_.git({"log", "--oneline", "--all", "-5"})
        << repository_.git({"status", "--short", "--branch"});
}

// The Local Branch and Destination rows are each one element that reads its texts in order.
TEST_F(SyncSheetsTests, TheUpstreamEditorsRowsAreEachOneElementCombiningTheirTexts) {
    repository_.git({"fetch", "--quiet", "origin"});
    unsetUpstream();
    startedStore();
    showWindow();
    ASSERT_TRUE(store_->perform(RepositoryToolbarAction::pullRebase));
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    const QString tracks = QString::fromStdString("tracks \u2068refs/remotes/origin/" + branch_ + "\u2069");
    // Pins the drawn sentence first, because the expected reading of the destination row is built
    // from it.
    ASSERT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote"), tracks);
    // For a branch called feature the destination row would read: Destination, refs/heads/feature,
    // tracks refs/remotes/origin/feature, with the last reference between isolates.
    const std::pair<const char*, QString> rows[] = {
        {"vandrel.sync.upstreamEditor.localRow", QString::fromStdString("Local Branch, " + branch_)},
        {"vandrel.sync.upstreamEditor.destination",
         QString::fromStdString("Destination, refs/heads/" + branch_ + ", ") + tracks},
    };
    for (const auto& [name, spoken] : rows) {
        SCOPED_TRACE(name);
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(editor->findChild<QWidget*>(QString::fromLatin1(name)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name), spoken);
        // A row that reads its texts as one must not offer them again as children. The search
        // after the loop checks the same across the whole editor for the tracking sentence.
        EXPECT_EQ(row->childCount(), 0);
    }
    EXPECT_EQ(testing::findAccessibleNamed(editor, tracks), nullptr);
}

// "Set Upstream & Pull" with the pull held back in the executor once the upstream is set.
class HeldPullTests : public SyncSheetsTests {
protected:
    // A failed expectation must not leave the pull waiting: the fixture waits for the session to end.
    void TearDown() override {
        // The executor may be absent if a test ended early. After a passing test this is a second
        // release, so releasing has to be harmless when nothing is held any more.
        if (executor_) {
            executor_->release();
        }
    }

    // Tells a pull from other requests in two steps. A request that is no command gives a null
    // pointer and passes through, and so does a command other than a pull. That is what lets the
    // upstream be set and its snapshot be read while the pull waits.
    static bool isPull(const GitRequest& request) {
        const auto* command = std::get_if<GitRequest::Command>(&request.value());
        return command != nullptr &&
               std::holds_alternative<RepositoryCommand::PullTarget>(command->command.value);
    }

    // Confirms the upstream review of Pull with Rebase and waits until the pull is held, the new
    // upstream's snapshot having reached the window.
    void confirmUntilThePullIsHeld() {
        other_->commitFile("c.txt", "three\n", "from the other clone");
        other_->git({"push", "--quiet", "origin", branch_});
        repository_.git({"fetch", "--quiet", "origin"});
        unsetUpstream();
        startedStore();
        // The hold has to be in place before the action starts, or the pull could run through
        // before anything stopped it.
        executor_->hold(isPull);
        ASSERT_TRUE(store_->perform(RepositoryToolbarAction::pullRebase));
        ASSERT_TRUE(sync_->hasPendingUpstreamDraft());
        // No window is shown in these tests, so the draft is confirmed on the store directly and
        // not by a key in the sheet.
        store_->confirmUpstreamDraft();
        // Two separate events are awaited: the pull has reached the executor, and the snapshot
        // with the new upstream has been applied. Either may come first, so one does not stand for
        // the other.
        ASSERT_TRUE(testing::eventually([&] { return executor_->isHolding(); }));
        ASSERT_TRUE(testing::eventually([&] { return sync_->currentBranchUpstream().has_value(); }));
    }

    // Watches the repository's head first, because the pull may no longer be the window's current
    // operation, as after the refresh below, and an idle store would then not prove that it has
    // finished. The store's own state and the final branch are checked after that.
    void releasedAndSettled() {
        executor_->release();
        EXPECT_TRUE(testing::eventually([&] { return repository_.headObjectID() == remoteTip(branch_); }));
        settled();
        EXPECT_EQ(store_->errorMessage(), std::nullopt);
        EXPECT_EQ(upstreamOf(branch_), "origin/" + branch_);
        EXPECT_EQ(repository_.headObjectID(), remoteTip(branch_));
    }
};

TEST_F(HeldPullTests, TheWindowStaysBusyUntilThePullReturns) {
    confirmUntilThePullIsHeld();
    // The snapshot published after the upstream step has been applied; the pull has not run yet.
    QTest::qWait(100);
    // Applying the snapshot of the first step must not make the window look idle. Fetch stays
    // disabled with the reason for a running operation, and performing it anyway is refused.
    EXPECT_TRUE(store_->isLoading());
    EXPECT_TRUE(store_->isRunningMultiStepOperation());
    EXPECT_EQ(store_->actionState(RepositoryToolbarAction::fetch).disabledReason,
              std::string(RepositoryActionText::operationRunning));
    EXPECT_FALSE(store_->perform(RepositoryToolbarAction::fetch));
    // Proves that the pull is really still held; without this the busy state could belong to a
    // pull that had already moved the branch.
    EXPECT_NE(repository_.headObjectID(), remoteTip(branch_));
    releasedAndSettled();
    EXPECT_FALSE(store_->isRunningMultiStepOperation());
}

TEST_F(HeldPullTests, AnOperationStartedMeanwhileDoesNotStopThePull) {
    confirmUntilThePullIsHeld();
    // A refresh becomes the window's operation while the pull waits for its turn.
    store_->refresh();
    // The refresh has taken over as the window's operation, so the multi-step flag is down
    // although the pull is still to come. Releasing it must nevertheless bring the branch to the
    // remote's tip.
    EXPECT_FALSE(store_->isRunningMultiStepOperation());
    releasedAndSettled();
}

TEST_F(SyncSheetsTests, ATrackingReviewWhoseRemoteTrackingNameIsInvalidStaysOpenAndKeepsTheUpstream) {
    startedStore();
    showWindow();
    // A configured remote whose name Git accepts, yet refs/remotes/<it>/<branch> is no valid reference
    // name.
    RepositorySnapshot withRemote = store_->snapshot();
    // The altered copy gets a revision one above the current one, so that it counts as newer than
    // what the store holds: 4 becomes 5, and a missing revision becomes 1.
    withRemote.publicationRevision = withRemote.publicationRevision.value_or(0) + 1;
    withRemote.remotes.push_back(
        GitRemote{.name = "bad..name", .fetchURLs = {"/tmp/x"}, .pushURLs = {"/tmp/x"}});
    store_->handle(RepositoryEvent{RepositoryEvent::Snapshot{withRemote}});
    // Guards the premise of the test: the remote name alone is valid, so the refusal below must
    // come from the tracking reference built out of it.
    ASSERT_TRUE(GitRemoteName::make("bad..name"));
    const std::optional<GitReference> branch = sync_->currentBranch();
    ASSERT_TRUE(branch);
    sync_->beginUpstreamChange(*branch);
    // The draft is copied, changed and put back. Reading it without a check relies on
    // beginUpstreamChange() having just created it.
    UpstreamDraft draft = *sync_->pendingUpstreamDraft();
    draft.remoteName = "bad..name";
    sync_->setPendingUpstreamDraft(draft);

    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(primary(editor)->isEnabled());
    EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.warning"),
              QStringLiteral("The remote or branch name is not valid."));

    // Confirms on the store itself, past the disabled button, so the store has to refuse on its
    // own. The draft stays pending, no operation starts and Git's upstream is unchanged.
    store_->confirmUpstreamDraft();
    EXPECT_TRUE(sync_->hasPendingUpstreamDraft());
    EXPECT_FALSE(store_->isLoading());
    EXPECT_EQ(upstreamOf(branch_), "origin/" + branch_);
}

// A remote named U+202E + "nigiro" is drawn neither as "origin" nor reversed: the upstream editor's list
// and its tracking sentence show the control as a mark, the toolbar's sentences set the name between
// isolates, and choosing it hands Git the exact name.
TEST_F(SyncSheetsTests, ARemoteNameWithADirectionControlIsMarkedInTheUpstreamEditorAndGivenToGitExactly) {
    const std::string spoof = "\u202Enigiro";
    // The control character is written out as its code point between angle brackets, followed by
    // the unchanged letters. This is the form for display; Git keeps the raw name.
    const std::string shown = "\u27E8U+202E\u27E9nigiro";
    // The second remote points at the same repository as origin, so fetching it yields a branch
    // with the same name, and the two rows differ only in their remote.
    repository_.addRemote(spoof, remote_->path().string());
    repository_.git({"fetch", "--quiet", spoof});
    startedStore();
    showWindow();
    const std::optional<GitReference> branch = sync_->currentBranch();
    ASSERT_TRUE(branch);
    sync_->beginUpstreamChange(*branch);
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    auto* list =
        editor->findChild<QListWidget*>(QStringLiteral("vandrel.sync.upstreamEditor.remoteBranches"));
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> found =
        list->findItems(QString::fromStdString(shown + "/" + branch_), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // The raw name must not appear in the list in addition to the marked one.
    EXPECT_TRUE(list->findItems(QString::fromStdString(spoof), Qt::MatchContains).isEmpty());
    // The text of the row is no longer the name that Git knows, so from here on the editor has to
    // map the chosen row back to the exact remote.
    list->setCurrentItem(found.front());
    EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote").toStdString(),
              "tracks \u2068refs/remotes/" + shown + "/" + branch_ + "\u2069");
    ASSERT_TRUE(primary(editor)->isEnabled());

    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
    settled();
    EXPECT_EQ(upstreamOf(branch_), spoof + "/" + branch_);
    // Reads the remote's name on its own from the branch configuration, where the raw control
    // character must have survived and the display mark must not appear.
    EXPECT_EQ(trimmed(repository_.git({"config", "branch." + branch_ + ".remote"})), spoof);
    // The new upstream reaches the window with the snapshot read after the change, which a loaded machine
    // may deliver after the store has gone idle.
    const std::string summary = "Synced with \u2068" + shown + "/" + branch_ + "\u2069";
    EXPECT_TRUE(testing::eventually([&] { return sync_->branchSyncSummary() == summary; }))
        << sync_->branchSyncSummary();
    EXPECT_EQ(store_->actionState(RepositoryToolbarAction::fetch).help,
              "Fetch and prune \u2068" + shown + "\u2069. Your working files will not change.");
}

TEST_F(SyncSheetsTests, CommitAndPushWithoutDestinationReviewsItFirst) {
    repository_.git({"checkout", "--quiet", "-b", "feature"});
    startedStore();
    showWindow();
    const std::string before = repository_.headObjectID();
    // Stages a file and submits a commit that is to be pushed. The refresh has to come before the
    // submission, since the file is staged behind the store's back and the store would otherwise
    // not know of it.
    const auto stageAndSubmit = [&](const std::string& content) {
        repository_.writeFile("b.txt", content);
        repository_.stage({"b.txt"});
        refreshed();
        store_->setCommitMessage("Publish it");
        store_->setPushAfterCommit(true);
        store_->submitCommit();
    };

    stageAndSubmit("two\n");
    auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    // The editor is the one used for a plain push, with the same height, but its title and button
    // name the commit too, because confirming now does both.
    EXPECT_EQ(labelText(editor, "vandrel.sync.header.title"), QStringLiteral("Commit & Publish"));
    EXPECT_EQ(testing::shownTitle(primary(editor)->text()), "Commit & Push");
    EXPECT_EQ(editor->height(), UpstreamEditorView::publishingHeight);
    // While the submission waits for its destination, another commit is blocked, and the reason
    // given tells the user how to go on.
    EXPECT_EQ(store_->commitActionState().disabledReason,
              "Confirm or cancel the submitted commit's push destination first.");

    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
    // Cancelling drops the submission but keeps the typed message, and the unchanged head shows
    // that nothing was committed before the review.
    EXPECT_EQ(store_->pendingCommitSubmission(), nullptr);
    EXPECT_EQ(store_->commitMessage(), "Publish it");
    EXPECT_EQ(repository_.headObjectID(), before);

    // Submits again without staging, typing or setting the push option anew, so all three must
    // have survived the cancelled review for the editor to open and the commit to succeed.
    store_->submitCommit();
    editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    // The head has moved, the remote branch holds the new commit and the upstream is set, so one
    // confirmation carried out the whole sequence.
    EXPECT_NE(repository_.headObjectID(), before);
    EXPECT_EQ(remoteTip("feature"), repository_.headObjectID());
    EXPECT_EQ(upstreamOf("feature"), "origin/feature");
}

// The other clone pushes first and the local one does not fetch, so Git rejects the push as not a
// fast-forward. The branch still has its upstream, so no review comes in between and no window is
// needed.
TEST_F(SyncSheetsTests, ARejectedPushAfterCommitKeepsTheCommitAndSaysSo) {
    other_->commitFile("c.txt", "three\n", "from the other clone");
    other_->git({"push", "--quiet", "origin", branch_});
    startedStore();
    repository_.writeFile("b.txt", "two\n");
    repository_.stage({"b.txt"});
    refreshed();
    const std::string before = repository_.headObjectID();
    store_->setCommitMessage("Behind the remote");
    store_->setPushAfterCommit(true);
    store_->submitCommit();
    settled();
    ASSERT_TRUE(store_->errorMessage());
    EXPECT_TRUE(store_->errorMessage()->starts_with("Commit succeeded, but push failed. "))
        << *store_->errorMessage();
    // The local head has moved although the push failed, and the remote does not hold it: the
    // commit is neither undone nor half published.
    EXPECT_NE(repository_.headObjectID(), before);
    EXPECT_NE(remoteTip(branch_), repository_.headObjectID());
}

// Pictures of the upstream editor over its window for review, light and dark, when
// VANDREL_SYNC_SHOTS names a folder.
TEST_F(SyncSheetsTests, UpstreamEditorPictures) {
    const auto folder = testing::screenshotFolder("VANDREL_SYNC_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_SYNC_SHOTS is not set";
    }
    repository_.git({"checkout", "--quiet", "-b", "feature/sheets"});
    startedStore();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : QApplication::style()->standardPalette());
        // A fresh window for each palette, over the same store.
        showWindow();
        ASSERT_TRUE(store_->perform(RepositoryToolbarAction::push));
        auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
        ASSERT_NE(editor, nullptr);
        // Runs the event loop for a moment so that the sheet is laid out and painted before it is
        // grabbed.
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*editor, *folder,
                                      dark ? "upstream-editor-dark.png" : "upstream-editor-light.png"));
        // Withdraws the pending draft, so that the next round's push opens the review from the
        // start.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
        // Removes the first window before the next is built; showWindow() alone would create the
        // new one while the old one still existed.
        window_.reset();
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// Sheets for replacing a remote tip. Tests first call rewriteLocalBranch(), which also starts the
// store and shows the window, and then readyPreview(), or beginForcePush() directly when they want
// to see the sheet before its preparation is done.
class ForcePushSheetTests : public SyncSheetsTests {
protected:
    // The local branch rewritten, so that only a force push replaces the remote's tip.
    void rewriteLocalBranch() {
        // Amending replaces the last commit with a new one that has another ID, so the remote's
        // tip is no longer an ancestor of the local branch.
        repository_.git({"commit", "--quiet", "--amend", "-m", "rewritten"});
        startedStore();
        showWindow();
    }

    // Opens the review and waits until it can be confirmed. The sheet shows before its destination
    // has been checked, so the draft is awaited first and the enabled button after it. Failed
    // waits do not stop the function, and the returned pointer may be null, so callers assert on
    // it.
    ForcePushPreview* readyPreview() {
        EXPECT_TRUE(store_->beginForcePush());
        auto* preview = sheet<ForcePushPreview>("vandrel.sync.forcePush");
        EXPECT_TRUE(testing::eventually([&] { return sync_->hasPendingForcePushDraft(); }))
            << store_->forcePushError().value_or("");
        // The sheet redraws on the stores' next announcement.
        EXPECT_TRUE(testing::eventually([&] { return preview != nullptr && primary(preview)->isEnabled(); }));
        return preview;
    }
};

TEST_F(ForcePushSheetTests, TheReviewShowsWholeObjectIDsAndConfirmingReplacesTheRemoteTip) {
    // Read before the rewrite, although amending leaves the remote alone: it is the ID the review
    // must present as the one it expects to replace.
    const std::string remoteBefore = remoteTip(branch_);
    rewriteLocalBranch();
    ForcePushPreview* preview = readyPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->size(), ForcePushPreview::sheetSize);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Force Push with Lease"));
    // The labels are compared with the whole IDs, so a shortened ID in the review would fail here.
    EXPECT_EQ(labelText(preview, "vandrel.sync.forcePush.localObjectID"),
              QString::fromStdString(repository_.headObjectID()));
    EXPECT_EQ(labelText(preview, "vandrel.sync.forcePush.expectedObjectID"),
              QString::fromStdString("Expected " + remoteBefore));
    EXPECT_EQ(labelText(preview, "vandrel.sync.forcePush.remoteReference"),
              QString::fromStdString("origin \u00B7 refs/heads/" + branch_));
    EXPECT_FALSE(labelText(preview, "vandrel.sync.forcePush.destination").isEmpty());
    ASSERT_TRUE(primary(preview)->isEnabled());

    QTest::keyClick(preview, Qt::Key_Return);
    EXPECT_TRUE(sheetClosed("vandrel.sync.forcePush"));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    // The remote now ends at the rewritten commit, which an ordinary push would not have achieved.
    EXPECT_EQ(remoteTip(branch_), repository_.headObjectID());
}

// Each row is one element named as the review names it; nothing inside it is read a second time.
TEST_F(ForcePushSheetTests, TheLocalAndRemoteRowsAreEachOneElementWithoutChildren) {
    const std::string remoteBefore = remoteTip(branch_);
    rewriteLocalBranch();
    ForcePushPreview* preview = readyPreview();
    ASSERT_NE(preview, nullptr);
    // Taken after the rewrite, since amending has changed the ID that the local row must read out.
    const std::string local = repository_.headObjectID();
    const std::pair<const char*, std::string> rows[] = {
        {"vandrel.sync.forcePush.localRow",
         "Local branch \u2068refs/heads/" + branch_ + "\u2069, commit " + local},
        {"vandrel.sync.forcePush.remoteRow", "Remote \u2068origin\u2069, branch \u2068refs/heads/" + branch_ +
                                                 "\u2069, expected commit " + remoteBefore},
    };
    // Each row is plain static text with a single name that holds its reference and its whole
    // commit ID, and it has no children to step into.
    for (const auto& [name, spoken] : rows) {
        SCOPED_TRACE(name);
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(preview->findChild<QWidget*>(QString::fromLatin1(name)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), spoken);
        EXPECT_EQ(row->role(), QAccessible::StaticText);
        EXPECT_EQ(row->childCount(), 0);
    }
    // The values drawn inside the rows must not turn up as elements of their own, or a screen
    // reader would read them twice.
    for (const char* value :
         {"vandrel.sync.forcePush.localObjectID", "vandrel.sync.forcePush.expectedObjectID",
          "vandrel.sync.forcePush.remoteReference"}) {
        EXPECT_EQ(testing::findAccessibleNamed(preview, labelText(preview, value)), nullptr) << value;
    }
}

// Pictures of the force push review, light and dark, when VANDREL_SYNC_SHOTS names a folder; the sheet
// keeps its size whatever its window's.
TEST_F(ForcePushSheetTests, ReviewPictures) {
    const auto folder = testing::screenshotFolder("VANDREL_SYNC_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_SYNC_SHOTS is not set";
    }
    // The commit is amended and the store started once, outside the loop. The shared helper would
    // also show a window, and here that has to happen again for each palette.
    repository_.git({"commit", "--quiet", "--amend", "-m", "rewritten"});
    startedStore();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : QApplication::style()->standardPalette());
        showWindow();
        ForcePushPreview* preview = readyPreview();
        ASSERT_NE(preview, nullptr);
        QTest::qWait(100);
        EXPECT_TRUE(
            testing::saveGrab(*preview, *folder, dark ? "force-push-dark.png" : "force-push-light.png"));
        QTest::keyClick(preview, Qt::Key_Escape);
        EXPECT_TRUE(sheetClosed("vandrel.sync.forcePush"));
        window_.reset();
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

TEST_F(ForcePushSheetTests, APushFromAnotherCloneAfterPreparationMakesTheLeasedPushFail) {
    rewriteLocalBranch();
    ForcePushPreview* preview = readyPreview();
    ASSERT_NE(preview, nullptr);
    // The other clone still has the original commit, so its ordinary push succeeds and moves the
    // remote after the review has recorded the tip it expects.
    other_->commitFile("c.txt", "three\n", "from the other clone");
    other_->git({"push", "--quiet", "origin", branch_});
    // Read after that push: it is the tip that the lease must protect.
    const std::string theirs = remoteTip(branch_);

    QTest::keyClick(preview, Qt::Key_Return);
    settled();
    ASSERT_TRUE(store_->errorMessage());
    EXPECT_FALSE(store_->errorMessage()->empty());
    // The recorded tip no longer matches, so Git refuses to overwrite, and the other clone's
    // commit is still there.
    EXPECT_EQ(remoteTip(branch_), theirs);
}

TEST_F(ForcePushSheetTests, TheCheckingIndicatorIsNamedByWhatItChecks) {
    rewriteLocalBranch();
    // Starts the review directly, because readyPreview() would wait until the checking is over.
    ASSERT_TRUE(store_->beginForcePush());
    auto* preview = sheet<ForcePushPreview>("vandrel.sync.forcePush");
    ASSERT_NE(preview, nullptr);
    auto* checking = preview->findChild<QWidget*>(QStringLiteral("vandrel.sync.forcePush.checking"));
    ASSERT_NE(checking, nullptr);
    // The indicator is found by its type, being the progress bar inside the checking area. It
    // shows no words of its own, so its accessible name has to say what is going on.
    auto* indicator = checking->findChild<QProgressBar*>();
    ASSERT_NE(indicator, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(indicator);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Checking the exact push destination\u2026"));
}

TEST_F(ForcePushSheetTests, ACommitWhilePreparingFailsTheReviewAndEscapeCancelsIt) {
    rewriteLocalBranch();
    ASSERT_TRUE(store_->beginForcePush());
    // The branch moves before the preparation's answer is applied (it arrives through the event loop).
    RepositorySnapshot moved = store_->snapshot();
    // Raises the revision by one so that the altered copy counts as newer than the snapshot the
    // store holds.
    moved.publicationRevision = moved.publicationRevision.value_or(0) + 1;
    for (GitReference& reference : moved.references.edit()) {
        if (reference.fullName == "refs/heads/" + branch_) {
            // Points the local branch at the remote's tip, the commit from before the amend. It
            // therefore differs from the one the preparation started with, while the repository on
            // disk is left untouched.
            reference.objectID = GitObjectID{ObjectIDText(remoteTip(branch_))};
        }
    }
    // Delivered directly and before the sheet is looked up: that lookup processes events, which
    // could let the preparation finish first and the review succeed.
    store_->handle(RepositoryEvent{RepositoryEvent::Snapshot{moved}});
    auto* preview = sheet<ForcePushPreview>("vandrel.sync.forcePush");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(testing::eventually([&] { return !store_->isPreparingForcePush(); }));
    EXPECT_EQ(store_->forcePushError(),
              "The branch changed while preparing. Cancel and review Force Push again.");
    // The store has the error first and the sheet follows when it redraws, so the label is awaited
    // separately.
    EXPECT_TRUE(
        testing::eventually([&] { return !labelText(preview, "vandrel.sync.forcePush.error").isEmpty(); }));
    EXPECT_EQ(labelText(preview, "vandrel.sync.forcePush.error"),
              QStringLiteral("The branch changed while preparing. Cancel and review Force Push again."));
    EXPECT_FALSE(primary(preview)->isEnabled());

    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_TRUE(sheetClosed("vandrel.sync.forcePush"));
    EXPECT_FALSE(store_->isForcePushPresented());
    // Cancelling clears the error too, so that the next review does not open with an old message.
    EXPECT_EQ(store_->forcePushError(), std::nullopt);
}

// A screen reader chooses a destination as a click does: after a click on alpha, beta chosen through its
// accessible row (its Toggle action, or the list's row selection) is the destination shown, the one row the
// bus reports selected, and the upstream that confirming sets.
TEST_F(SyncSheetsTests, ADestinationChosenThroughItsAccessibleRowIsTheUpstreamSet) {
    // Both branches are made from the same commit, so the rows differ in name alone and the
    // upstream set at the end tells which one was chosen.
    for (const char* name : {"alpha", "beta"}) {
        other_->git({"push", "--quiet", "origin", "HEAD:refs/heads/" + std::string(name)});
    }
    repository_.git({"fetch", "--quiet", "origin"});
    startedStore();
    showWindow();
    // Goes through the whole choice once for each accessible way of choosing a row.
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        ASSERT_TRUE(store_->perform(RepositoryToolbarAction::changeUpstream));
        auto* editor = sheet<UpstreamEditorView>("vandrel.sync.upstreamEditor");
        ASSERT_NE(editor, nullptr);
        auto* list =
            editor->findChild<QListWidget*>(QStringLiteral("vandrel.sync.upstreamEditor.remoteBranches"));
        ASSERT_NE(list, nullptr);
        // Gives -1 when no row has this text. The list returns a null item for that index, so the
        // assertions below catch a missing branch.
        const auto rowOf = [&](const QString& text) {
            const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
            return found.isEmpty() ? -1 : list->row(found.front());
        };
        QListWidgetItem* alpha = list->item(rowOf(QStringLiteral("origin/alpha")));
        ASSERT_NE(alpha, nullptr);
        // The item's rectangle is in viewport coordinates, so the click has to go to the viewport
        // and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(alpha).center());
        EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote").toStdString(),
                  "tracks \u2068refs/remotes/origin/alpha\u2069");

        const int beta = rowOf(QStringLiteral("origin/beta"));
        ASSERT_GE(beta, 0);
        // With alpha already chosen by the click, the accessible choice has to move the selection
        // and not merely create one.
        ASSERT_TRUE(testing::chooseAccessibleRow(list, beta, road));
        EXPECT_EQ(labelText(editor, "vandrel.sync.upstreamEditor.destinationRemote").toStdString(),
                  "tracks \u2068refs/remotes/origin/beta\u2069");
        // Goes over the whole list, so alpha must be reported as no longer selected, not just beta
        // as selected.
        for (int row = 0; row < list->count(); ++row) {
            EXPECT_EQ(testing::accessibleRowSelected(list, row), row == beta)
                << list->item(row)->text().toStdString();
        }
        ASSERT_TRUE(primary(editor)->isEnabled());
        QTest::mouseClick(primary(editor), Qt::LeftButton);
        EXPECT_TRUE(sheetClosed("vandrel.sync.upstreamEditor"));
        settled();
        EXPECT_EQ(upstreamOf(branch_), "origin/beta");
        // Puts the original upstream back, so that the second round cannot pass on the origin/beta
        // left by the first. The refresh tells the store of a change made directly in Git.
        repository_.git({"branch", "--quiet", "--set-upstream-to", "origin/" + branch_});
        refreshed();
    }
}

// Needs neither a store nor a repository, only a widget for the icons, so it uses no fixture.
TEST(SyncSheetChromeTests, ThePullPushAndRefreshSymbolsAreDrawnNotTheFallback) {
    QWidget widget;
    // Renders an icon to an image of fixed size, so that icons can be compared by their pixels.
    const auto image = [&](const QIcon& icon) { return icon.pixmap(18, 18).toImage(); };
    // The standard icon that would stand in for a symbol without a drawing; a symbol that renders
    // the same pixels counts as not drawn.
    const QImage fallback =
        image(widget.style()->standardIcon(QStyle::SP_FileDialogInfoView, nullptr, &widget));
    std::vector<QImage> drawn;
    for (const std::string_view symbol : {"arrow.down.to.line", "arrow.up.to.line", "arrow.clockwise"}) {
        SCOPED_TRACE(std::string(symbol));
        drawn.push_back(image(syncSymbolIcon(symbol, &widget)));
        EXPECT_FALSE(drawn.back().isNull());
        EXPECT_NE(drawn.back(), fallback);
    }
    // Each its own: a pull does not look like a push.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[0], drawn[2]);
    EXPECT_NE(drawn[1], drawn[2]);
}

} // namespace sync_sheets_tests
} // namespace vandrel::sync_testing
