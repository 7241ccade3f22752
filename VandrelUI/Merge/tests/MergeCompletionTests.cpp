/*
 * Drives the end of a stopped merge through the real widgets and a real repository: completing it,
 * failing to complete it, and aborting it. The fixture has Git stop on conflicts, places the
 * details panel and the footer over the resulting snapshot, and finds the child widgets by object
 * name. The tests then click or type, refresh the window after changes made with Git directly, and
 * compare the labels, the merge store and the repository with one another. Widgets update through
 * the event loop, so lookups settle first, and a command's end is waited for before its outcome is
 * read. The last test checks the message helpers without a window.
 */
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Merge/tests/MergeTestSupport.hpp"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

namespace vandrel {
namespace merge_completion_tests {

using merge_testing::MergeFixture;
using testing::eventually;

// A merge that Git stopped in a real repository, with the stopped merge's details panel and footer
// placed the way the operation workspace places them.
class MergeCompletionTests : public MergeFixture {
protected:
    ~MergeCompletionTests() override {
        // The panel and footer are children of this widget and go with it, while the base fixture
        // that supplied their merge store still stands.
        host_.reset();
    }

    // A stopped merge with two conflicts and one staged file, and the panel and footer over it.
    void stoppedMerge() {
        // The order matters: Git has to stop before the window opens and refreshes, because the
        // panel below is built from the snapshot's operation context.
        stopConflictingMerge();
        opened();
        refreshedWindow();
        // The context is dereferenced to build the panel, so an absent one has to end the setup
        // here.
        ASSERT_TRUE(merge().snapshot().operationContext.has_value());
        host_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host_.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height, which keeps the panel and footer at the bottom of
        // the host.
        column->addStretch(1);
        details_ = new MergeWorkspaceDetails(merge(), *merge().snapshot().operationContext, host_.get());
        column->addWidget(details_);
        footer_ = new MergeOperationFooter(merge(), host_.get());
        column->addWidget(footer_);
        theme_->attach(host_.get());
        host_->resize(760, 420);
        host_->show();
        // Later checks use `isVisible()` and real mouse and key events, which need a window that
        // is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        settle();
    }

    // Settles both conflicts and stages the files, since staging is what clears Git's unmerged
    // entries. The merge stays stopped with just its commit to make, so the status can reach
    // "Ready to create merge commit".
    void resolved() {
        repository_.writeFile("a.txt", "a both\n");
        repository_.writeFile("b.txt", "b both\n");
        repository_.stage({"a.txt", "b.txt"});
        refreshedWindow();
        settle();
    }

    // Finds a named widget under the host after pending updates have run. The result is null when
    // the name is absent or the widget is not a `Widget`; the default type is enough for checks of
    // visibility and enablement. Hidden widgets are found too, so a test must ask for visibility
    // itself.
    template <class Widget = QWidget>
    Widget* part(const char* name) const {
        settle();
        return host_->findChild<Widget*>(QString::fromLatin1(name));
    }

    QString status() const { return part<QLabel>("vandrel.merge.completionStatus")->text(); }

    // Clicks as a user would. Visibility and enablement are checked first, because a click that a
    // disabled button ignores would otherwise surface as a puzzling failure later in the test. The
    // `ASSERT` macros return without a value, so this helper has to return void.
    void press(const char* name) {
        auto* button = part<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // An empty string stands for both a missing receipt and a receipt without its title label, so
    // comparing it with the expected title fails cleanly instead of dereferencing null.
    QString receiptTitle() const {
        QWidget* receipt = workspace_->mergeReceipt();
        auto* title = receipt ? receipt->findChild<QLabel*>("vandrel.merge.receipt.title") : nullptr;
        return title ? title->text() : QString();
    }

    // Searched from the workspace, not from the host: the sheet is no child of the panel or
    // footer. Tests wait for this to become null to know that the sheet is gone.
    MergeAbortSheet* abortSheet() const {
        return workspace_->findChild<MergeAbortSheet*>("vandrel.merge.abortConfirmation");
    }

    // Looks the sheet up anew on each call, so a name is resolved in the sheet that is open now
    // and not in one closed earlier. Null when no sheet is open.
    template <class Widget = QWidget>
    Widget* inSheet(const char* name) const {
        settle();
        MergeAbortSheet* sheet = abortSheet();
        return sheet ? sheet->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }

    // Waits for the running command to return, whether it succeeded or not. The receipt is a
    // separate matter: tests that expect one wait for it after this.
    void finished() {
        ASSERT_TRUE(eventually([&] { return !merge().presentation().isPerforming(); }));
        settle();
    }

    // Owns the panel and footer through Qt's parent link; the two raw pointers below are valid as
    // long as it lives.
    std::unique_ptr<QWidget> host_;
    MergeWorkspaceDetails* details_ = nullptr;
    MergeOperationFooter* footer_ = nullptr;
};

// Follows one merge from conflicts to commit, with the message edited before the conflicts are
// resolved, so that the edit has to survive the snapshots in between.
TEST_F(MergeCompletionTests, ResolvingAndCompletingCommitsTheMessageAsEdited) {
    stoppedMerge();
    // A copy, since the context it comes from is replaced by later snapshots and gone once the
    // merge is committed.
    const std::string prepared = *merge().snapshot().operationContext->merge->message;
    ASSERT_NE(prepared.find("# Conflicts:"), std::string::npos) << prepared;
    EXPECT_EQ(merge().completionMessage(), prepared);
    EXPECT_EQ(status(), QStringLiteral("2 files need conflict resolution."));
    EXPECT_TRUE(testing::drawsLikeAnyDisabledButton(*part<QPushButton>("vandrel.merge.complete")));
    EXPECT_TRUE(part<QPushButton>("vandrel.merge.abort")->isEnabled());

    // One requirement at a time: the count, not the message or anything after it.
    testing::activate(*host_);
    press("vandrel.merge.completionDetails");
    ASSERT_NE(footer_->popover(), nullptr);
    EXPECT_TRUE(footer_->popover()->isVisible());
    EXPECT_EQ(footer_->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.blocker")->text(),
              QStringLiteral("2 files need conflict resolution."));
    EXPECT_FALSE(footer_->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.diagnostic")->isVisible());
    EXPECT_EQ(testing::namelessTabStops(*footer_->popover()), std::vector<std::string>{});
    // A dialog under the footer, opening on the requirement; Escape gives the focus back to Details.
    EXPECT_EQ(QApplication::focusWidget(),
              footer_->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.blocker"));
    // A fatal failure inside the helper would leave just the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        footer_, footer_->popover(), QAccessible::Dialog, QStringLiteral("Merge Status"),
        part<QPushButton>("vandrel.merge.completionDetails")));
    settle();
    EXPECT_FALSE(footer_->showsRequirements());

    // Closed, the panel shows Git's first line; open, the whole message and the note about its notes.
    EXPECT_EQ(part<QLabel>("vandrel.merge.messageSummary")->text(), QStringLiteral("Merge branch 'topic'"));
    // The editor exists while the disclosure is closed, merely hidden. The same pointer is used to
    // the end of the test, so the panel must keep this widget across refreshes.
    auto* editor = part<QPlainTextEdit>("vandrel.merge.completionMessage");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isVisible());
    press("vandrel.merge.editMessage");
    EXPECT_TRUE(details_->showsMessage());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->height(), MergeWorkspaceDetails::editorHeight);
    EXPECT_EQ(editor->toPlainText().toStdString(), prepared);
    EXPECT_TRUE(part("vandrel.merge.conflictNotes")->isVisible());

    // The user replaces the message, Git's notes with it; the note stays, since Git prepared them.
    editor->setFocus();
    // Selects everything, so the first typed character replaces the prepared message, conflict
    // notes included.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Merge topic: both edits kept");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return);
    // The two Returns before this give "\n\n", a blank line after the subject. The leading spaces,
    // `&` and `<resolved>` show that nothing is trimmed or taken for markup on the way to the
    // commit.
    QTest::keyClicks(editor, "  a & b <resolved>");
    const std::string typed = "Merge topic: both edits kept\n\n  a & b <resolved>";
    EXPECT_EQ(merge().completionMessage(), typed);
    EXPECT_TRUE(part("vandrel.merge.conflictNotes")->isVisible());

    // Snapshots of the same stopped merge keep the edit.
    resolved();
    // `resolved()` has refreshed once already; this second snapshot has no change in the files,
    // and must leave the edit alone too.
    refreshedWindow();
    EXPECT_EQ(merge().completionMessage(), typed);
    EXPECT_EQ(editor->toPlainText().toStdString(), typed);
    EXPECT_EQ(status(), QStringLiteral("Ready to create merge commit"));
    EXPECT_FALSE(part("vandrel.merge.completionDetails")->isVisible());

    press("vandrel.merge.complete");
    finished();
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    EXPECT_EQ(receiptTitle(), QStringLiteral("Merge committed"));
    // `rev-list --parents` prints the commit and then its parents in order, so this proves a true
    // merge commit: the old main first, the merged topic second.
    EXPECT_EQ(git({"rev-list", "--parents", "-n", "1", "main"}),
              repository_.revParse("main") + " " + main_ + " " + topic_ + "\n");
    // Exactly as typed; Git adds only its final line break.
    EXPECT_EQ(git({"log", "-1", "--format=%B", "main"}), typed + "\n\n");
    EXPECT_FALSE(merge().snapshot().operationContext.has_value());
}

// The disclosure is read as its button, open or closed; its chevron is no picture of its own.
TEST_F(MergeCompletionTests, TheMessageDisclosureIsReadWithoutItsChevron) {
    stoppedMerge();
    // Each pass checks one state and then presses the button to reach the next: closed, press,
    // open, press. The accessible name must be the same in both.
    for (const bool open : {false, true}) {
        EXPECT_EQ(details_->showsMessage(), open);
        EXPECT_EQ(testing::marksOnScreen(*details_), std::vector<std::string>{}) << open;
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(part("vandrel.merge.editMessage"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Edit merge commit message"));
        press("vandrel.merge.editMessage");
    }
}

// Checks the order in which requirements are named: files to stage come before unsaved drafts, and
// drafts before an empty message. A running command hides them behind its own status.
TEST_F(MergeCompletionTests, StatusAndBlockerNameTheFirstThingMissing) {
    stoppedMerge();
    resolved();
    // `status` is the footer's short text and `blocker` the full sentence; no blocker means the
    // merge can be completed.
    struct Case {
        bool drafts;
        std::string message;
        std::string status;
        std::optional<std::string> blocker;
    };
    // The second message holds nothing but line breaks, a tab and a space, and must count as no
    // message at all.
    const std::vector<Case> cases{
        {true, "Merge", "Review unsaved Result drafts",
         "Review, save or discard unsaved Result drafts before completing."},
        {false, "\n\r\n\t ", "Enter a merge commit message", "Enter a merge commit message."},
        {false, "Merge", "Ready to create merge commit", std::nullopt},
    };
    for (const Case& test : cases) {
        // A new spy for each case counts from zero, and the old answer is read before the setters
        // run. From the second case to the third the answer goes from false to true, so a signal
        // is required; from the first to the second it stays false and the count is not checked.
        QSignalSpy announced(store_.get(), &RepositoryStore::activityChanged);
        const bool couldContinue = store_->canContinueActiveOperation();
        merge().setHasUnsavedResolutionDrafts(test.drafts);
        merge().setCompletionMessage(test.message);
        settle();
        // The window's Complete Merge command follows, and hears of it when it changes.
        EXPECT_EQ(store_->canContinueActiveOperation(), !test.blocker) << test.status;
        if (couldContinue != !test.blocker) {
            EXPECT_GT(announced.count(), 0) << test.status;
        }
        // Abort stays possible whatever is missing: a merge that cannot be completed yet can still
        // be given up.
        EXPECT_TRUE(store_->canAbortActiveOperation());
        EXPECT_EQ(merge().completionStatus(), test.status);
        EXPECT_EQ(status().toStdString(), test.status);
        EXPECT_EQ(merge().completionBlocker(), test.blocker);
        EXPECT_EQ(part<QPushButton>("vandrel.merge.complete")->isEnabled(), !test.blocker) << test.status;
        EXPECT_EQ(part("vandrel.merge.completionDetails")->isVisible(), test.blocker.has_value()) << test.status;
    }
    // While a command runs everything waits for it, though the merge is still stopped.
    merge().presentation().setPerforming(true);
    settle();
    EXPECT_EQ(status(), QStringLiteral("Updating merge\u2026"));
    EXPECT_TRUE(part<MergeActivityIndicator>("vandrel.merge.completionActivity")->isActive());
    EXPECT_FALSE(part("vandrel.merge.abort")->isEnabled());
    EXPECT_FALSE(part("vandrel.merge.complete")->isEnabled());
    EXPECT_FALSE(part("vandrel.merge.completionMessage")->isEnabled());
    // Called on the store directly, past the disabled buttons: the store itself has to refuse
    // while a command runs. The zero finish count shows that no completion was started.
    merge().completeMerge();
    merge().requestAbortMerge();
    EXPECT_FALSE(merge().isMergeAbortConfirmationPresented());
    EXPECT_EQ(merge().mergeFinishCount(), 0);
    merge().presentation().setPerforming(false);
    settle();
    EXPECT_FALSE(part<MergeActivityIndicator>("vandrel.merge.completionActivity")->isActive());
    EXPECT_TRUE(part("vandrel.merge.abort")->isEnabled());

    // A file left to stage comes before the drafts.
    repository_.writeFile("d.txt", "new\n");
    merge().setHasUnsavedResolutionDrafts(true);
    refreshedWindow();
    EXPECT_EQ(merge().completionStatus(), "1 file needs staging or removal.");
    EXPECT_EQ(merge().completionBlocker(), std::optional<std::string>("1 file needs staging or removal."));
}

// Uses a `pre-commit` hook to make Git refuse the commit. The merge must stay stopped, with the
// failure shown and the button still enabled for another attempt.
TEST_F(MergeCompletionTests, AFailedCompletionOffersARetryThatSucceeds) {
    stoppedMerge();
    resolved();
    const std::filesystem::path hook = repository_.gitDirectory() / "hooks" / "pre-commit";
    // The repository may have no hooks directory yet; an existing one is no error.
    std::filesystem::create_directories(hook.parent_path());
    {
        // The inner block closes the stream, so the script is written out and no longer open for
        // writing when Git runs it.
        std::ofstream script(hook);
        // The text goes to standard error, and the non-zero exit makes Git refuse the commit. Its
        // `<` and `&` show later whether the message is displayed literally.
        script << "#!/bin/sh\necho 'pre-commit: <refused> & stopped' >&2\nexit 1\n";
    }
    // Git skips a hook that is not executable, and the completion would then succeed.
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    press("vandrel.merge.complete");
    finished();
    ASSERT_TRUE(merge().presentation().diagnostic().has_value());
    EXPECT_NE(merge().presentation().diagnostic()->find("pre-commit: <refused> & stopped"), std::string::npos);
    EXPECT_EQ(status(), QStringLiteral("Previous attempt needs review \u00B7 Retry available"));
    EXPECT_TRUE(part<QPushButton>("vandrel.merge.complete")->isEnabled());
    press("vandrel.merge.completionDetails");
    ASSERT_NE(footer_->popover(), nullptr);
    // Nothing is missing from the merge, so the popover shows the failure alone, without a
    // requirement above it.
    EXPECT_FALSE(footer_->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.blocker")->isVisible());
    auto* failure = footer_->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.diagnostic");
    EXPECT_TRUE(failure->isVisible());
    // With automatic format detection a label could read `<refused>` as a tag and drop it from the
    // text on screen.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_EQ(failure->text().toStdString(), *merge().presentation().diagnostic());
    footer_->popover()->close();
    EXPECT_TRUE(merge().snapshot().operationContext.has_value());

    // With the hook gone the same press succeeds, and success must also clear the old diagnostic.
    std::filesystem::remove(hook);
    press("vandrel.merge.complete");
    finished();
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    EXPECT_EQ(receiptTitle(), QStringLiteral("Merge committed"));
    EXPECT_EQ(merge().presentation().diagnostic(), std::nullopt);
}

// The session's events travel apart from the command's result: on a busy machine its start, Git's lines
// and its end may all come after the result. None of them makes the refused completion look running or
// ready.
TEST_F(MergeCompletionTests, EventsOfARefusedCompletionArrivingAfterItsResultLeaveItsOutcomeShown) {
    stoppedMerge();
    resolved();
    const std::filesystem::path hook = repository_.gitDirectory() / "hooks" / "pre-commit";
    std::filesystem::create_directories(hook.parent_path());
    {
        std::ofstream script(hook);
        script << "#!/bin/sh\necho 'pre-commit: refused' >&2\nexit 1\n";
    }
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    // The token ties the command to this merge and to the commit the branch is on. It is needed to
    // build events for the same command that the button sends.
    const std::optional<MergeOperationToken> token =
        merge().snapshot().operationContext->mergeToken(merge().snapshot().status.branch.objectID);
    ASSERT_TRUE(token.has_value());
    press("vandrel.merge.complete");
    finished();
    ASSERT_EQ(status(), QStringLiteral("Previous attempt needs review \u00B7 Retry available"));

    const RepositoryCommand command = RepositoryCommand::completeMerge(*token, merge().completionMessage());
    // Wraps a phase as the event a user's command would cause. Each call makes a new random
    // identifier, so the start and the failure below do not share one.
    const auto operation = [&](RepositoryOperationPhase phase) {
        return RepositoryEvent{RepositoryEvent::Operation{RepositoryOperationEvent::forCommand(
            UUID::random(), command, RepositoryOperationSource::user, std::move(phase))}};
    };
    // The result is already in, so a late start must not set `isPerforming()` again; that would
    // disable both buttons with no further result to release them.
    store_->handle(operation(RepositoryOperationPhase{RepositoryOperationPhase::Started{}}));
    store_->handle(RepositoryEvent{RepositoryEvent::Progress{command, "pre-commit: refused"}});
    settle();
    EXPECT_EQ(status(), QStringLiteral("Previous attempt needs review \u00B7 Retry available"));
    EXPECT_TRUE(part<QPushButton>("vandrel.merge.complete")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("vandrel.merge.abort")->isEnabled());

    store_->handle(operation(RepositoryOperationPhase{
        RepositoryOperationPhase::Failed{RepositoryOperationFailureKind::unknown, "pre-commit: refused"}}));
    settle();
    EXPECT_EQ(status(), QStringLiteral("Previous attempt needs review \u00B7 Retry available"));
    // The late failure does update the diagnostic, to exactly the event's message, while the
    // status line stays as it was.
    EXPECT_EQ(merge().presentation().diagnostic(), std::optional<std::string>("pre-commit: refused"));
    EXPECT_FALSE(merge().presentation().isPerforming());
}

// Takes the abort sheet through three stages: the branch moves under it, another merge replaces
// the one it was opened for, and finally an abort goes through. The sheet is bound to what it
// showed when opened, and any difference disables it until it is opened again.
TEST_F(MergeCompletionTests, TheAbortSheetShowsTheFullTokenRefusesAMovedBranchAndRestoresHEAD) {
    stoppedMerge();
    press("vandrel.merge.abort");
    ASSERT_TRUE(eventually([&] { return abortSheet() != nullptr && abortSheet()->isVisible(); }));
    EXPECT_EQ(abortSheet()->size(), MergeAbortSheet::sheetSize);
    EXPECT_EQ(testing::namelessTabStops(*abortSheet()), std::vector<std::string>{});
    EXPECT_EQ(inSheet<QLabel>("vandrel.merge.abortConfirmation.destination")->text(), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(inSheet<QLabel>("vandrel.merge.abortConfirmation.originalHEAD")->text().toStdString(), main_);
    // Forty characters is a full SHA-1 identifier, so the equality above proves that the sheet
    // does not shorten it.
    EXPECT_EQ(main_.size(), 40u);
    // The exact identifiers are folded away until the tool button is clicked.
    EXPECT_FALSE(inSheet("vandrel.merge.abortConfirmation.currentHEAD")->isVisible());
    QTest::mouseClick(inSheet<QToolButton>("vandrel.merge.abortConfirmation.exactToken"), Qt::LeftButton);
    settle();
    EXPECT_EQ(inSheet<QLabel>("vandrel.merge.abortConfirmation.currentHEAD")->text().toStdString(),
              "Current HEAD: " + main_);
    EXPECT_EQ(inSheet<QLabel>("vandrel.merge.abortConfirmation.incomingMergeHead")->text().toStdString(),
              "Incoming MERGE_HEAD: " + topic_);
    EXPECT_FALSE(inSheet("vandrel.merge.abortConfirmation.warning")->isVisible());
    auto* abort = inSheet<QPushButton>("vandrel.merge.abortConfirmation.primary");
    EXPECT_TRUE(abort->isEnabled());
    // Qt lets Return press a default or auto-default button in a dialog, so the destructive button
    // must be neither.
    EXPECT_FALSE(abort->isDefault() || abort->autoDefault());

    // Return aborts nothing, whichever button has the focus.
    abort->setFocus();
    QTest::keyClick(abort, Qt::Key_Return);
    QTest::keyClick(abortSheet(), Qt::Key_Enter);
    settle();
    EXPECT_TRUE(merge().isMergeAbortConfirmationPresented());
    EXPECT_FALSE(merge().presentation().isPerforming());

    // The branch moves under the open sheet: it refuses until it is asked again.
    merge().setCompletionMessage("Typed before the branch moved");
    // Moves the branch without touching the index, the files or `MERGE_HEAD`: the merge is still
    // stopped, but HEAD is no longer the commit that the sheet displayed.
    git({"update-ref", "refs/heads/main", base_});
    refreshedWindow();
    settle();
    EXPECT_TRUE(inSheet("vandrel.merge.abortConfirmation.warning")->isVisible());
    EXPECT_FALSE(abort->isEnabled());
    EXPECT_FALSE(merge().canConfirmAbort());
    // Goes past the disabled button to show that the store refuses the abort by itself.
    merge().abortMerge();
    EXPECT_FALSE(merge().presentation().isPerforming());
    EXPECT_EQ(status(), QStringLiteral("Merge metadata needs attention"));
    EXPECT_FALSE(part<QPushButton>("vandrel.merge.abort")->isEnabled());
    QTest::keyClick(abortSheet(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return abortSheet() == nullptr; }));
    EXPECT_FALSE(merge().isMergeAbortConfirmationPresented());
    // Closing the sheet must leave the merge in place.
    EXPECT_TRUE(std::filesystem::exists(repository_.gitDirectory() / "MERGE_HEAD"));

    // Put back, asked again, aborted: the sheet closes as the abort starts.
    git({"update-ref", "refs/heads/main", main_});
    refreshedWindow();
    // Neither the move nor its undoing took what the user typed for this merge.
    EXPECT_EQ(merge().completionMessage(), "Typed before the branch moved");

    // Another merge stops in its place, one that could be aborted: this sheet was not about it.
    press("vandrel.merge.abort");
    ASSERT_TRUE(eventually([&] { return abortSheet() != nullptr && abortSheet()->isVisible(); }));
    EXPECT_FALSE(inSheet("vandrel.merge.abortConfirmation.warning")->isVisible());
    // The first merge is ended outside the window. A branch from main's parent then edits the same
    // file as main, so merging it conflicts again on the same destination branch, this time with a
    // different incoming commit.
    git({"merge", "--abort"});
    repository_.createBranch("other", main_ + "~1");
    repository_.checkout("other");
    const std::string other = repository_.commitFile("a.txt", "a other\n", "Other edit");
    repository_.checkout("main");
    // A conflict makes `git merge` exit with a non-zero code, which is the wanted outcome here.
    EXPECT_NE(repository_.tryGit({"merge", "other"}).exitCode, 0);
    refreshedWindow();
    settle();
    // The two answers differ on purpose: the store could abort the merge that is stopped now,
    // while the open sheet still stands for the earlier one and must refuse.
    EXPECT_TRUE(merge().canAbortMerge());
    EXPECT_TRUE(inSheet("vandrel.merge.abortConfirmation.warning")->isVisible());
    EXPECT_FALSE(inSheet("vandrel.merge.abortConfirmation.primary")->isEnabled());
    QTest::keyClick(abortSheet(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return abortSheet() == nullptr; }));

    press("vandrel.merge.abort");
    ASSERT_TRUE(eventually([&] { return abortSheet() != nullptr && abortSheet()->isVisible(); }));
    EXPECT_EQ(inSheet<QLabel>("vandrel.merge.abortConfirmation.incomingMergeHead")->text().toStdString(),
              "Incoming MERGE_HEAD: " + other);
    QTest::mouseClick(inSheet<QPushButton>("vandrel.merge.abortConfirmation.primary"), Qt::LeftButton);
    // Checked before any settling, since the confirmation has to close as the abort starts and not
    // when it returns.
    EXPECT_FALSE(merge().isMergeAbortConfirmationPresented());
    finished();
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    EXPECT_EQ(receiptTitle(), QStringLiteral("Merge aborted \u00B7 Original HEAD restored"));
    // An abort is proved by the repository and not by the receipt alone: HEAD, the merge marker
    // and the conflicted file's content are each back as before the merge.
    EXPECT_EQ(repository_.revParse("HEAD"), main_);
    EXPECT_FALSE(std::filesystem::exists(repository_.gitDirectory() / "MERGE_HEAD"));
    EXPECT_EQ(repository_.readFile("a.txt"), "a main\n");
    EXPECT_EQ(abortSheet(), nullptr);
}

TEST(MergeWorkspaceText, TheSummaryIsTheFirstNonEmptyLineAndOnlyGitsNotesShowTheNote) {
    // Besides `\n`, the breaks include `\r`, `\r\n`, vertical tab, form feed, U+0085, U+2028 and
    // U+2029. "\n\nThird line\nFourth" gives two empty lines and then "Third line". A line of
    // spaces is not empty and is returned untrimmed, and the placeholder stands in when no line
    // has any characters.
    const std::vector<std::pair<QString, QString>> summaries{
        {QStringLiteral("\n\nThird line\nFourth"), QStringLiteral("Third line")},
        {QStringLiteral("\r\n\rSubject"), QStringLiteral("Subject")},
        {QStringLiteral("\u2028\u2029\u0085\v\fSubject\u2028Body"), QStringLiteral("Subject")},
        {QStringLiteral("   "), QStringLiteral("   ")},
        {QStringLiteral("\n\n"), QStringLiteral("A message is required to complete the merge")},
        {QString(), QStringLiteral("A message is required to complete the merge")},
    };
    for (const auto& [message, summary] : summaries) {
        EXPECT_EQ(mergeMessageSummary(message), summary) << message.toStdString();
    }
    // Builds a paused merge with the given metadata; passing none gives a context whose `merge` is
    // absent.
    const auto context = [](std::optional<MergeOperationMetadata> metadata) {
        return RepositoryOperationContext{.kind = RepositoryOperationKind::merge,
                                          .phase = RepositoryOperationContextPhase::paused,
                                          .origin = RepositoryOperationOrigin::external,
                                          .merge = std::move(metadata)};
    };
    const auto prepared = [&](std::optional<std::string> message) {
        return context(MergeOperationMetadata{.headObjectIDs = {}, .message = std::move(message)});
    };
    EXPECT_TRUE(mergeMessageHasConflictNotes(prepared("Merge branch 'x'\n\n# Conflicts:\n#\ta.txt\n")));
    // The marker is matched with its exact capital letter, so a similar line in lower case does
    // not bring up the note.
    EXPECT_FALSE(mergeMessageHasConflictNotes(prepared("Merge branch 'x'\n\n# conflicts:\n#\ta.txt\n")));
    // Neither a missing message nor missing merge metadata may be dereferenced; both simply mean
    // no notes.
    EXPECT_FALSE(mergeMessageHasConflictNotes(prepared(std::nullopt)));
    EXPECT_FALSE(mergeMessageHasConflictNotes(context(std::nullopt)));
}

} // namespace merge_completion_tests
} // namespace vandrel
