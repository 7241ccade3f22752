#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Merge/tests/MergeTestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

namespace vandrel {
namespace merge_sheet_tests {

using merge_testing::MergeFixture;
using testing::eventually;

// Types each character as a key press that carries it, as a keyboard layout or an input method does
// for the characters QTest's Latin-1 key clicks cannot send.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

class MergeSheetTests : public MergeFixture {
protected:
    // `feature` one commit ahead of main, which can fast-forward to it.
    std::string aheadFeature() {
        repository_.createBranch("feature");
        repository_.checkout("feature");
        const std::string tip = repository_.commitFile("feature.txt", "feature\n", "Feature work");
        repository_.checkout("main");
        return tip;
    }

    // `feature` and main each with a commit of their own; `conflicting` changes the same line.
    void divergedFeature(bool conflicting) {
        repository_.createBranch("feature");
        repository_.checkout("feature");
        if (conflicting) {
            repository_.commitFile("shared.txt", "one\nFEATURE\nthree\n", "Feature edit");
        } else {
            repository_.commitFile("feature.txt", "feature\n", "Feature work");
        }
        repository_.checkout("main");
        repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
    }

    void started() {
        click("vandrel.merge.start");
        ASSERT_TRUE(
            eventually([&] { return !merge().presentation().isPerforming() && !merge().isPresented(); }));
        settle();
    }

    std::string headOf(const std::string& revision) const { return repository_.revParse(revision); }
};

TEST_F(MergeSheetTests, SourcesAreSortedFilteredAndChosenWithTheirDefaultMessage) {
    for (const char* branch : {"release-10", "release-2", "Zeta", "alpha", "feature"}) {
        repository_.createBranch(branch);
    }
    repository_.createTag("v1.0");
    const testing::TemporaryRepository remote = repository_.makeBareRemote();
    git({"push", "--quiet", "origin", "feature"});
    git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repository_.checkout("feature");
    opened();
    openedSheet();
    // Nothing nameless reaches a screen reader: the header's symbol and the idle spinner are hidden, and
    // every Tab stop has a name; the method is read by its label with its choice as its value.
    EXPECT_EQ(testing::marksOnScreen(*sheet()), std::vector<std::string>{});
    EXPECT_EQ(testing::namelessTabStops(*sheet()), std::vector<std::string>{});
    QAccessibleInterface* method =
        QAccessible::queryAccessibleInterface(child<QComboBox>("vandrel.merge.mode"));
    EXPECT_EQ(method->text(QAccessible::Name), QStringLiteral("Method"));
    EXPECT_EQ(method->text(QAccessible::Value), child<QComboBox>("vandrel.merge.mode")->currentText());

    EXPECT_EQ(listedSources(), (std::vector<std::string>{"refs/heads/alpha", "refs/heads/main",
                                                         "refs/heads/release-2", "refs/heads/release-10",
                                                         "refs/heads/Zeta", "refs/remotes/origin/feature",
                                                         "refs/remotes/origin/main", "refs/tags/v1.0"}));
    auto* search = child<QLineEdit>("vandrel.merge.search");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(search)->text(QAccessible::Name),
              QStringLiteral("Search branches and tags"));
    // Offscreen windows are never active: the field is the sheet's focus widget.
    ASSERT_TRUE(eventually([&] { return sheet()->focusWidget() == search; }));
    QTest::keyClicks(search, " MAIN ");
    EXPECT_EQ(merge().query(), " MAIN ");
    EXPECT_EQ(listedSources(), (std::vector<std::string>{"refs/heads/main", "refs/remotes/origin/main"}));
    EXPECT_FALSE(shown("vandrel.merge.noSources"));
    QTest::keyClicks(search, "zzz");
    EXPECT_TRUE(listedSources().empty());
    EXPECT_TRUE(shown("vandrel.merge.noSources"));
    search->clear();
    QTest::keyClick(search, Qt::Key_Backspace);
    merge().setQuery("");

    // Back on main: main leaves the list, feature returns; the choice writes its message.
    repository_.checkout("main");
    refreshedWindow();
    const std::vector<std::string> sources = listedSources();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "refs/heads/main"), 0);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "refs/heads/feature"), 1);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "refs/remotes/origin/HEAD"), 0);
    chooseSource("refs/remotes/origin/feature");
    EXPECT_EQ(merge().message(), "Merge 'origin/feature' into main");
    EXPECT_EQ(text("vandrel.merge.header.source"), QStringLiteral("origin/feature"));
    EXPECT_TRUE(shown("vandrel.merge.remoteNote"));
    auto* list = child<QListView>("vandrel.merge.sources");
    EXPECT_EQ(list->currentIndex().data(MergeSourceModel::identifierRole).toString(),
              QStringLiteral("vandrel.merge.source.refs/remotes/origin/feature"));
    EXPECT_EQ(list->currentIndex().data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Remote branch, \u2068origin/feature\u2069"));
}

TEST_F(MergeSheetTests, FastForwardMovesMainAndAForcedCommitKeepsTheMessageAsTyped) {
    const std::string tip = aheadFeature();
    opened();
    openedSheet();
    chooseSource("refs/heads/feature");
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Fast-Forward"));
    EXPECT_FALSE(shown("vandrel.merge.message"));
    // Return in the search field or on the method starts nothing; the merge has no default button.
    QTest::keyClick(child("vandrel.merge.search"), Qt::Key_Return);
    QTest::keyClick(child("vandrel.merge.mode"), Qt::Key_Return);
    settle();
    EXPECT_EQ(merge().mergeStartCount(), 0);
    EXPECT_EQ(text("vandrel.merge.disposition").toStdString(), MergeViewText::fastForwards);

    // The same preview with a merge commit: the message section appears holding the default text.
    auto* mode = child<QComboBox>("vandrel.merge.mode");
    mode->setCurrentIndex(1);
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Merge & Commit"));
    auto* message = child<QPlainTextEdit>("vandrel.merge.message");
    ASSERT_TRUE(message->isVisible());
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Merge 'feature' into main"));
    message->selectAll();
    QTest::keyClicks(message, "   ");
    EXPECT_EQ(merge().message(), "   ");
    settle();
    EXPECT_FALSE(child<QPushButton>("vandrel.merge.start")->isEnabled());
    // A no-break space and a line separator stay themselves; a paragraph separator is the editor's own
    // line break.
    message->clear();
    typeText(message,
             QString::fromUtf8("  Join feature <b>&amp;</b>\xC2\xA0main\xE2\x80\xA8to\xE2\x80\xA9it"));
    const std::string typed = "  Join feature <b>&amp;</b>\xC2\xA0main\xE2\x80\xA8to\nit";
    EXPECT_EQ(merge().message(), typed);
    started();
    const std::string merged = headOf("main");
    EXPECT_NE(merged, tip);
    EXPECT_EQ(git({"log", "-1", "--format=%B", "main"}), typed + "\n\n");
    EXPECT_EQ(git({"rev-parse", "main^2"}), tip + "\n");
    ASSERT_TRUE(merge().presentation().mergeReceipt());
    EXPECT_EQ(merge().presentation().mergeReceipt()->outcome, MergeReceiptOutcome::merged);

    // A plain fast-forward of a further commit moves main to it.
    repository_.checkout("feature");
    git({"merge", "--quiet", "--ff-only", "main"});
    const std::string next = repository_.commitFile("more.txt", "more\n", "More feature work");
    repository_.checkout("main");
    refreshedWindow();
    openedSheet();
    chooseSource("refs/heads/feature");
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Fast-Forward"));
    started();
    EXPECT_EQ(headOf("main"), next);
    EXPECT_EQ(merge().presentation().mergeReceipt()->outcome, MergeReceiptOutcome::fastForward);
}

TEST_F(MergeSheetTests, DivergedMergeEndsInItsReceiptAndAConflictInTheOperationContext) {
    divergedFeature(false);
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    EXPECT_EQ(text("vandrel.merge.disposition").toStdString(), MergeViewText::diverged);
    EXPECT_TRUE(shown("vandrel.merge.message"));
    EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Merge & Commit"));
    testing::activate(*workspace_);
    testing::ToldToAScreenReader told;
    started();
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    EXPECT_EQ(workspace_->mergeReceipt()->findChild<QLabel*>("vandrel.merge.receipt.title")->text(),
              QStringLiteral("Merge committed"));
    // The receipt is told once the window has settled, and the keyboard, left on the window itself by
    // the closed sheet, goes to it.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(QStringLiteral("Merge committed, From ")); }));
    EXPECT_TRUE(eventually([&] {
        return QApplication::focusWidget() != nullptr &&
               workspace_->mergeReceipt()->isAncestorOf(QApplication::focusWidget());
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "")
        << " active " << workspace_->isActiveWindow();
    EXPECT_EQ(git({"log", "-1", "--format=%s", "main"}), "Merge 'feature' into main\n");

    // A second branch that conflicts: the sheet closes, no receipt, and the repository holds the merge.
    repository_.createBranch("clash", base_);
    repository_.checkout("clash");
    repository_.commitFile("shared.txt", "one\nCLASH\nthree\n", "Clashing edit");
    repository_.checkout("main");
    refreshedWindow();
    ASSERT_TRUE(testing::clickWhenReady(*workspace_->mergeReceipt(), "vandrel.merge.receipt.dismiss"));
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() == nullptr; }));
    openedSheet("refs/heads/clash");
    previewRead();
    click("vandrel.merge.start");
    ASSERT_TRUE(eventually([&] { return !merge().isPresented() && !merge().presentation().isPerforming(); }));
    ASSERT_TRUE(eventually([&] { return sheet() == nullptr; }));
    EXPECT_FALSE(merge().presentation().mergeReceipt());
    EXPECT_FALSE(merge().pushAfterMerge());
    // The window follows the stopped merge into its operation section without waiting for a refresh.
    ASSERT_TRUE(merge().snapshot().operationContext.has_value());
    EXPECT_EQ(merge().snapshot().operationContext->kind, RepositoryOperationKind::merge);
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        return store_->snapshot().operationContext.has_value();
    }));
    EXPECT_EQ(store_->selectedSection(), RepositorySection::operation);
    EXPECT_EQ(store_->snapshot().operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(workspace_->mergeReceipt(), nullptr);
}

TEST_F(MergeSheetTests, AMergeWhoseGitDiedAfterCommittingShowsItsReceiptAndOffersToRemoveTheLockItLeft) {
    divergedFeature(false);
    // Git runs the post-merge hook once the merge commit is made and the branch moved.
    const std::filesystem::path hook = repository_.gitDirectory() / "hooks" / "post-merge";
    std::filesystem::create_directories(hook.parent_path());
    std::ofstream(hook) << "#!/bin/sh\n: > .git/HEAD.lock\nkill -9 $PPID\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    started();
    ASSERT_TRUE(eventually([&] { return workspace_->mergeReceipt() != nullptr; }));
    EXPECT_EQ(workspace_->mergeReceipt()->findChild<QLabel*>("vandrel.merge.receipt.title")->text(),
              QStringLiteral("Merge committed"));

    ASSERT_TRUE(eventually(
        [&] { return workspace_->errorAlert() != nullptr && workspace_->errorAlert()->isVisible(); }));
    EXPECT_EQ(
        workspace_->errorAlert()->findChild<QLabel*>("qt_msgbox_informativelabel")->text().toStdString(),
        "Git was stopped and left its lock file HEAD.lock. Every change fails until it is removed; it can "
        "be removed once no Git process runs in this repository.");
    auto* remove = workspace_->errorAlert()->findChild<QPushButton*>("vandrel.repository.removeStaleLock");
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists(repository_.gitDirectory() / "HEAD.lock"); }));
    EXPECT_TRUE(eventually(
        [&] { return workspace_->mergeReceipt() != nullptr && workspace_->errorAlert() == nullptr; }));
}

TEST_F(MergeSheetTests, IncomingCommitsPageAndAnOutsideCommitMakesThePreviewStale) {
    testing::HistoryImport history;
    const int root = history.commit("refs/heads/main", "Root");
    history.commit("refs/heads/feature", "Incoming 1", root);
    for (int index = 2; index <= 130; ++index) {
        history.commit("refs/heads/feature", "Incoming " + std::to_string(index));
    }
    history.run(repository_);
    git({"reset", "--quiet", "--hard", "main"});
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    auto* impact = sheet()->findChild<MergeImpactPane*>("vandrel.merge.impact");
    EXPECT_EQ(text("vandrel.merge.count"), QStringLiteral("130 incoming commits"));
    EXPECT_EQ(impact->commitRowCount(), 20);
    click("vandrel.merge.loadMore");
    previewRead();
    EXPECT_EQ(impact->commitRowCount(), 120);
    EXPECT_EQ(merge().preview()->commitPageSkip, 20);
    click("vandrel.merge.loadMore");
    previewRead();
    EXPECT_EQ(impact->commitRowCount(), 130);
    EXPECT_EQ(merge().preview()->commitPageSkip, 120);
    // Each page was appended to the rows above it.
    EXPECT_EQ(impact->commitListRebuildCount(), 0);
    EXPECT_EQ(impact->commitList()->toPlainText().count(u'\n'), 129);
    // The commits' text, a Tab stop, is read by its title.
    EXPECT_EQ(testing::namelessTabStops(*sheet()), std::vector<std::string>{});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(impact->commitList())->text(QAccessible::Name),
              QStringLiteral("Incoming Commits \u00B7 130"));
    EXPECT_FALSE(shown("vandrel.merge.loadMore"));

    EXPECT_TRUE(child<QPushButton>("vandrel.merge.start")->isEnabled());

    // A commit made outside: the preview is stale and starts nothing.
    repository_.commitEmpty("Outside one");
    refreshedWindow();
    EXPECT_TRUE(shown("vandrel.merge.stale"));
    EXPECT_FALSE(child<QPushButton>("vandrel.merge.start")->isEnabled());
    merge().startMerge();
    EXPECT_EQ(merge().mergeStartCount(), 0);

    // Refreshed, it lists the first page again; another outside commit refuses Load More.
    click("vandrel.merge.refreshPreview");
    previewRead();
    EXPECT_FALSE(shown("vandrel.merge.stale"));
    EXPECT_EQ(impact->commitRowCount(), 20);
    EXPECT_EQ(impact->commitListRebuildCount(), 1);
    EXPECT_TRUE(child<QPushButton>("vandrel.merge.loadMore")->isEnabled());
    repository_.commitEmpty("Outside two");
    refreshedWindow();
    EXPECT_TRUE(merge().isPreviewStale());
    EXPECT_FALSE(shown("vandrel.merge.loadMore"));
    const int reads = merge().previewReadCount();
    merge().loadPreview(true);
    previewRead();
    EXPECT_EQ(merge().previewError(), std::optional(std::string(MergeStoreText::sourceChanged)));
    EXPECT_EQ(impact->commitRowCount(), 20);
    EXPECT_GT(merge().previewReadCount(), reads);
    EXPECT_EQ(merge().mergeStartCount(), 0);
}

TEST_F(MergeSheetTests, BlockersKeepTheirOrder) {
    aheadFeature();
    opened();
    openedSheet("refs/heads/feature");
    previewRead();
    EXPECT_FALSE(shown("vandrel.merge.blocker"));
    repository_.writeFile("notes.txt", "untracked\n");
    refreshedWindow();
    EXPECT_TRUE(shown("vandrel.merge.blocker"));
    EXPECT_EQ(sheet()->findChild<MergeNote*>("vandrel.merge.blocker")->text().toStdString(),
              MergeStoreText::localChanges);
    EXPECT_FALSE(child<QPushButton>("vandrel.merge.start")->isEnabled());
    repository_.stage({"notes.txt"});
    git({"checkout", "--quiet", "--detach", "HEAD"});
    refreshedWindow();
    EXPECT_EQ(sheet()->findChild<MergeNote*>("vandrel.merge.blocker")->text().toStdString(),
              MergeStoreText::detachedHead);
    EXPECT_EQ(text("vandrel.merge.header.destination").toStdString(), MergeViewText::noCheckedOutBranch);
    EXPECT_FALSE(shown("vandrel.merge.checkedOut"));
    EXPECT_EQ(text("vandrel.merge.status"), QStringLiteral("Into: No checked-out branch"));
}

// A merge started here that stops for conflicts is no failed attempt: its Details tell the conflicts
// only, in a Merge Status that leaves Abort Merge… and Complete Merge in view inside the window, and once
// they are resolved the footer says the merge is ready, with nothing more to tell.
TEST_F(MergeSheetTests, AMergeStoppedForConflictsIsReadyOnceResolvedAndItsStatusLeavesTheButtonsInView) {
    divergedFeature(true);
    opened();
    workspace_->resize(1600, 1000);
    openedSheet("refs/heads/feature");
    previewRead();
    started();
    ASSERT_TRUE(merge().snapshot().operationContext.has_value());
    MergeOperationFooter* footer = nullptr;
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
        footer = workspace_->findChild<MergeOperationFooter*>();
        return footer != nullptr && footer->isVisible();
    }));
    auto* status = footer->findChild<QLabel*>("vandrel.merge.completionStatus");
    const QString conflict = QStringLiteral("1 file needs conflict resolution.");
    EXPECT_TRUE(eventually([&] { return status->text() == conflict; }));
    auto* details = footer->findChild<QPushButton*>("vandrel.merge.completionDetails");
    ASSERT_TRUE(details->isVisible());
    QTest::mouseClick(details, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return footer->popover() != nullptr && footer->popover()->isVisible(); }));
    EXPECT_EQ(footer->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.blocker")->text(), conflict);
    EXPECT_FALSE(
        footer->popover()->findChild<QLabel*>("vandrel.merge.statusPopover.diagnostic")->isVisible());
    const QRect window(workspace_->mapToGlobal(QPoint(0, 0)), workspace_->size());
    const QRect box = footer->popover()->frameGeometry();
    EXPECT_TRUE(window.contains(box));
    for (const char* name : {"vandrel.merge.abort", "vandrel.merge.complete"}) {
        auto* button = footer->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_TRUE(window.contains(shown)) << name;
        EXPECT_FALSE(box.intersects(shown)) << name;
    }
    footer->popover()->close();

    repository_.writeFile("shared.txt", "one\nBOTH\nthree\n");
    repository_.stage({"shared.txt"});
    refreshedWindow();
    EXPECT_TRUE(eventually([&] { return status->text() == QStringLiteral("Ready to create merge commit"); }))
        << status->text().toStdString();
    EXPECT_FALSE(details->isVisible());
    EXPECT_TRUE(footer->findChild<QPushButton*>("vandrel.merge.complete")->isEnabled());
}

// A screen reader chooses a source as a click does: after a click on alpha, beta chosen through its
// accessible row (its Toggle action, or the list's row selection) is "Merge from", the one row the bus
// reports selected, and what the confirmed fast-forward moves main to.
// Entering the sources by the keyboard tells a screen reader the chosen row, which the keys go on from,
// and each move tells the row it reaches, and nothing else.
TEST_F(MergeSheetTests, EnteringTheSourcesAndEachMoveTellTheCurrentRow) {
    for (const char* branch : {"alpha", "beta"}) {
        repository_.createBranch(branch);
    }
    opened();
    openedSheet();
    chooseSource("refs/heads/alpha");
    testing::activate(*sheet());
    auto* list = child<QListView>("vandrel.merge.sources");
    auto* search = child<QLineEdit>("vandrel.merge.search");
    search->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(eventually([&] { return search->hasFocus(); }));
    testing::ToldToAScreenReader told;
    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_TRUE(eventually([&] { return list->hasFocus(); }));
    EXPECT_TRUE(eventually([&] {
        return told.lastFocus() == QStringLiteral("Local branch, \u2068alpha\u2069");
    })) << told.lastFocus().toStdString();
    told.clear();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(eventually([&] {
        return told.lastFocus() == QStringLiteral("Local branch, \u2068beta\u2069");
    })) << told.lastFocus().toStdString();
    // The preview the move brings (its method picker shown again) is shown, not told: a status would be
    // heard with the whole sheet read again.
    previewRead();
    EXPECT_TRUE(told.statuses().empty()) << told.statuses().size();
}

TEST_F(MergeSheetTests, ASourceChosenThroughItsAccessibleRowIsTheOneMerged) {
    opened();
    for (const testing::AccessibleRowRoad road :
         {testing::AccessibleRowRoad::toggle, testing::AccessibleRowRoad::selectRow}) {
        SCOPED_TRACE(testing::roadName(road));
        const std::string suffix = road == testing::AccessibleRowRoad::toggle ? "-1" : "-2";
        std::string beta;
        for (const std::string& name : {"alpha" + suffix, "beta" + suffix}) {
            repository_.createBranch(name);
            repository_.checkout(name);
            const std::string tip = repository_.commitFile(name + ".txt", name + "\n", name);
            beta = tip;
            repository_.checkout("main");
        }
        refreshedWindow();
        openedSheet();
        chooseSource("refs/heads/alpha" + suffix);
        EXPECT_EQ(text("vandrel.merge.header.source").toStdString(), "alpha" + suffix);

        auto* list = child<QListView>("vandrel.merge.sources");
        const std::vector<std::string> names = listedSources();
        const auto rowOf = [&](const std::string& fullName) {
            return static_cast<int>(std::find(names.begin(), names.end(), fullName) - names.begin());
        };
        const int betaRow = rowOf("refs/heads/beta" + suffix);
        ASSERT_LT(betaRow, static_cast<int>(names.size()));
        ASSERT_TRUE(testing::chooseAccessibleRow(list, betaRow, road));
        previewRead();
        EXPECT_EQ(merge().selectedReference(), GitReferenceName::make("refs/heads/beta" + suffix));
        EXPECT_EQ(text("vandrel.merge.header.source").toStdString(), "beta" + suffix);
        EXPECT_EQ(list->currentIndex().row(), betaRow);
        for (int row = 0; row < static_cast<int>(names.size()); ++row) {
            EXPECT_EQ(testing::accessibleRowSelected(list, row), row == betaRow) << names[row];
        }
        // Ctrl+click takes the chosen row out of the selection; it stays chosen and selected.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualRect(list->model()->index(betaRow, 0)).center());
        settle();
        EXPECT_EQ(merge().selectedReference(), GitReferenceName::make("refs/heads/beta" + suffix));
        EXPECT_TRUE(testing::accessibleRowSelected(list, betaRow));
        EXPECT_EQ(text("vandrel.merge.start"), QStringLiteral("Fast-Forward"));
        started();
        EXPECT_EQ(headOf("main"), beta);
    }
}

} // namespace merge_sheet_tests
} // namespace vandrel
