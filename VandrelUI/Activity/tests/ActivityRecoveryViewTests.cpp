/*
 * Drives the activity and recovery window the way a user would, over a fixture's journal, artifact
 * catalog and Git repository, then checks what the widgets, the store, the repository and a screen
 * reader's event log show. A typical test writes its records first, builds the Window helper so
 * that the first load finds them, waits for the loads to end, acts through a widget or the store,
 * and waits again, because loading, exporting and restoring finish on later turns of the event
 * loop. Widgets are looked up by object name, so renaming an object breaks the lookups here. Two
 * tests go through the window manager instead of the helper, and the screenshot code runs only
 * when VANDREL_ACTIVITY_SHOTS is set.
 */
#include "VandrelUI/Activity/ActivityRecordDetail.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/ActivityRecoveryView.hpp"
#include "VandrelUI/Activity/ActivityTable.hpp"
#include "VandrelUI/Activity/RecoveryConfirmationSheet.hpp"
#include "VandrelUI/Activity/tests/ActivityTestSupport.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Scenes/VandrelWindowManager.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace vandrel {
namespace activity_recovery_view_tests {

using namespace activity_testing;
using testing::eventually;
namespace fs = std::filesystem;
using Kind = RepositoryActivityKind;
using Source = RepositoryActivitySource;
using Outcome = RepositoryActivityOutcome;

// The window over the fixture's journal and catalog, with its own router and with the file choosers
// answering what the test sets.
struct Window {
    // The callbacks given to the window and its detail capture this, so a Window has to stay where
    // it was built: a copied or moved one would leave them writing into the old object. The
    // members they use are declared after the window and exist only once it has been constructed.
    explicit Window(ActivityFixture& f, int width = 1100)
        : window(f.dependencies(), [this](const FileURL& url) { opened.push_back(url.path()); }) {
        // The choosers answer from chosenFolder and chosenFile at the moment they are asked, so a
        // test sets the answer before it presses the button. Until then the answer is an empty
        // optional.
        window.view()->detail()->setChoosers([this](QWidget*) { return chosenFolder; },
                                             [this](QWidget*, const QString& name) {
                                                 proposedName = name.toStdString();
                                                 return chosenFile;
                                             });
        // The size is set before the first show, so the first layout is already made for the width
        // the test asks for.
        window.resize(width, 700);
        window.show();
    }

    ActivityRecoveryView& view() { return *window.view(); }
    ActivityRecoveryStore& store() { return window.view()->store(); }
    ActivityTable& table() { return *window.findChild<ActivityTable*>("vandrel.activity.table"); }
    template <class T>
    T* find(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // This says only that neither load is running at this moment, not that one has taken place.
    // Waits that need content therefore add a condition on what should have arrived, such as a
    // record count or the artifact's bytes.
    bool settled() { return !store().isLoading() && !store().isLoadingArtifact(); }
    // Restores the selected record through its sheet, confirmed once the sheet's check allows it.
    void restoreSelected() {
        QTest::mouseClick(find<QPushButton>("vandrel.activity.restore"), Qt::LeftButton);
        RecoveryConfirmationSheet* sheet = view().detail()->recoverySheet();
        // A failed ASSERT returns from this helper alone, not from the test that called it.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that they stop as well.
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(eventually([&] { return sheet->confirmButton()->isEnabled(); }));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The receipt is the proof that the restore took place: the end of recovering alone would
        // also be true of a restore that failed. Without a receipt the wait runs out and the
        // message carries the store's error.
        ASSERT_TRUE(eventually([&] { return !store().isRecovering() && store().recoveryReceipt(); }))
            << store().recoveryError().value_or("");
    }
    // Gives the rows from top to bottom as text, in spite of its name: a header's own text, or a
    // record's title. Two records under today's header read as {"TODAY", "Commit", "Pick one"}, so
    // one comparison checks the grouping, the filter and the order together.
    std::vector<std::string> rowIDs() {
        std::vector<std::string> ids;
        for (const ActivityTableItem& item : table().tableModel().items()) {
            // A header row holds no record, so the header has to be asked about first.
            ids.push_back(item.header ? *item.header : item.record->subject.title);
        }
        return ids;
    }

    ActivityRecoveryWindow window;
    // Collects the path of each folder the window asks to open, in order, in place of opening it.
    std::vector<std::string> opened;
    std::optional<std::string> chosenFolder;
    std::optional<std::string> chosenFile;
    // The name the export last offered to the file chooser, kept so that a test can check it.
    std::string proposedName;
};

// Follows one discarded edit through the whole window: its row, its preview, its export and its
// restore. The steps share one window and one repository, so their order matters: the export still
// needs the record as it was before the restore.
TEST(ActivityRecoveryView, ADiscardIsListedTodayPreviewedExportedAndRestored) {
    ActivityFixture f;
    const RepositoryActivityRecord discard = f.discardEdit();
    Window w(f);
    // The loads may not have begun when the window has just been shown, so settled alone could
    // hold too early. Waiting for the artifact's bytes as well shows that the record was selected
    // and its artifact read.
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().artifactBytes(); }));
    ASSERT_TRUE(eventually([&] { return w.rowIDs().size() >= 2; }));
    EXPECT_EQ(w.rowIDs()[0], "TODAY");
    // Row 0 is the day's header, so the record is item 1, and a record's item carries the record's
    // ID as text.
    EXPECT_EQ(w.table().tableModel().items()[1].id, discard.id.text());

    // The tracked patch shows in the read-only diff surface.
    auto* preview = w.find<QStackedWidget>("vandrel.activity.preview");
    // The preview is a stack of pages. Asking whether the current page holds the diff surface, at
    // whatever depth, tells that the patch page is the one on show.
    ASSERT_TRUE(
        eventually([&] { return preview->currentWidget()->isAncestorOf(w.view().detail()->diffSurface()); }));
    // Comparing with an empty list, rather than asking whether the list is empty, makes a failure
    // print the entries that should not be there.
    EXPECT_EQ(testing::marksOnScreen(*w.view().detail()), std::vector<std::string>{});
    // The header's accent bar, two points wide, is drawn and not read.
    int bars = 0;
    // The bar is recognised by its shape alone: visible, exactly 2 wide, at least 32 high and
    // filled with its own background. A change to its width or fill has to be made here too, or
    // the count below falls to 0.
    for (QWidget* bar : w.view().detail()->findChildren<QWidget*>()) {
        if (bar->isVisible() && bar->width() == 2 && bar->height() >= 32 && bar->autoFillBackground()) {
            ++bars;
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar)->state().invisible);
        }
    }
    EXPECT_EQ(bars, 1);
    // Every Tab stop of the record's details has a name.
    EXPECT_EQ(testing::namelessTabStops(*w.view().detail()), std::vector<std::string>{});
    const DiffSurfaceInputs& inputs = w.view().detail()->diffSurface()->inputs();
    EXPECT_TRUE(inputs.isReadOnly);
    EXPECT_EQ(inputs.scopeTitle, "TRACKED CHANGES");
    EXPECT_FALSE(inputs.partialCapability.isAvailable());
    EXPECT_EQ(w.find<QLabel>("vandrel.activity.component")->text(), "Tracked changes");

    // Export writes the catalog's bytes exactly, under the proposed name.
    const fs::path destination = f.folder.path() / "out.patch";
    // The chooser is asked during the click, so the destination has to be set by now.
    w.chosenFile = destination.string();
    auto* exportButton = w.find<QPushButton>("vandrel.activity.export");
    auto* progress = w.find<QWidget>("vandrel.activity.detail.progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisibleTo(w.view().detail()));
    // While the file is written the export cannot start again and the status row shows it runs; the
    // write ends on a worker, heard only once the event loop turns.
    exportButton->click();
    // Nothing that turns the event loop may come between the click and these three checks. A wait
    // here could let the export end first, and the running state would go unseen.
    ASSERT_TRUE(w.store().isExporting());
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(progress->isVisibleTo(w.view().detail()));
    // The file can exist before the store has heard that the write ended, so both are waited for.
    // The button and the progress row are checked only after that.
    ASSERT_TRUE(eventually([&] { return fs::exists(destination) && !w.store().isExporting(); }));
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_FALSE(progress->isVisibleTo(w.view().detail()));
    EXPECT_EQ(w.proposedName, "Vandrel-" + discard.id.text() + "-trackedPatch.patch");
    // The file is compared with the catalog's stored bytes rather than with text, so a changed
    // line ending or a lost last newline would fail.
    EXPECT_EQ(readBytes(destination), f.catalog->readComponent(discard.recovery->components.front()));

    auto* restore = w.find<QPushButton>("vandrel.activity.restore");
    ASSERT_TRUE(restore->isVisible());
    EXPECT_EQ(restore->text(), "Restore Discarded Changes\u2026");
    QTest::mouseClick(restore, Qt::LeftButton);
    RecoveryConfirmationSheet* sheet = w.view().detail()->recoverySheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(eventually([&] { return sheet->isVisible(); }));
    // U+2068 and U+2069 are the Unicode marks that open and close an isolated run of text. They
    // keep a path written in another direction from reordering the sentence around it, and they
    // are part of the expected string.
    EXPECT_EQ(sheet->findChild<QLabel*>("vandrel.activity.sheet.consequence")->text().toStdString(),
              "Apply only the recorded tracked working-copy patch to \u2068" + f.repository.path().string() +
                  "\u2069 after verifying its checksum and applicability.");
    // Taken before the restore is confirmed, so that a higher count further down shows the journal
    // was read again because of what happened since.
    const std::int64_t reads = w.store().journalReadCount();
    // The keyboard opens on Cancel, the restore having no field; the restore is checked before it can be
    // confirmed, and it is no default button: only a press of it restores.
    EXPECT_EQ(sheet->focusWidget(), sheet->cancelButton());
    EXPECT_FALSE(sheet->confirmButton()->isDefault());
    ASSERT_TRUE(eventually([&] { return sheet->confirmButton()->isEnabled(); }));
    // Made before the press, so that it is already listening when the receipt is announced.
    testing::ToldToAScreenReader told;
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    // The sheet goes away when the restore succeeds. Its raw pointer is not used after this wait.
    ASSERT_TRUE(eventually([&] {
        return !w.store().isRecovering() && w.view().detail()->recoverySheet() == nullptr;
    })) << w.store().recoveryError().value_or("");
    EXPECT_EQ(f.repository.readFile("notes.txt"), "kept\nedited\n");
    // The restore's receipt is told.
    ASSERT_TRUE(w.store().recoveryReceipt().has_value());
    const QString receipt = QString::fromStdString(w.store().recoveryReceipt()->summary);
    EXPECT_TRUE(eventually([&] { return told.toldStatus(receipt); })) << receipt.toStdString();
    // The restore is recorded, and the feed reads it (a finished working-copy restore without an
    // artifact of its own is routine work, which the default filters hide).
    ASSERT_TRUE(eventually([&] {
        // The record is searched for by title and outcome among all the store's records, because
        // the visible rows leave it out and its position is not what matters here.
        const auto& records = w.store().records();
        return w.store().journalReadCount() > reads &&
               std::any_of(records.begin(), records.end(), [](const auto& record) {
                   return record.subject.title == "Restore Discarded Changes" &&
                          record.outcome == Outcome::completed;
               });
    }));
}

// The confirmation of a skip's restore names the files it writes and those it leaves, once its check
// has read the repository, and the restore gives them back.
TEST(ActivityRecoveryView, TheSheetOfASkipsRestoreNamesTheFilesItWritesAndLeaves) {
    ActivityFixture f;
    const RepositoryActivityRecord skip = f.skipStoppedRebase();
    // The skip left two files to give back. Editing one of them afterwards splits them: NOTES can
    // be written again, while README has changed since and is to be left alone.
    f.repository.writeFile("README", "edited after the skip\n");
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.rowIDs().size() >= 2; }));
    // The record is selected by its ID, so the test does not depend on which one the window picks
    // first.
    w.store().selectRecord(skip.id);
    auto* restore = w.find<QPushButton>("vandrel.activity.restore");
    ASSERT_TRUE(eventually([&] { return restore->isVisible(); }));
    QTest::mouseClick(restore, Qt::LeftButton);
    RecoveryConfirmationSheet* sheet = w.view().detail()->recoverySheet();
    ASSERT_NE(sheet, nullptr);
    auto* files = sheet->findChild<QLabel*>("vandrel.activity.sheet.files");
    // The list of files comes from the check of the repository, as does leave to confirm, so the
    // label is read only when both are there.
    ASSERT_TRUE(eventually([&] { return sheet->confirmButton()->isEnabled() && files->isVisible(); }));
    EXPECT_EQ(files->text(), "Writes 1 file:\nNOTES\n\nLeaves 1 file as it is, changed since:\nREADME");
    // The text holds file names from the repository. A label left to guess its format could take a
    // name with markup in it for rich text.
    EXPECT_EQ(files->textFormat(), Qt::PlainText);
    EXPECT_NE(
        sheet->findChild<QLabel*>("vandrel.activity.sheet.consequence")->text().indexOf("staged entries"),
        -1);

    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return !w.store().isRecovering() && w.view().detail()->recoverySheet() == nullptr;
    })) << w.store().recoveryError().value_or("");
    // The two halves of the plan, seen on disk: NOTES has the user's text back, and README keeps
    // the edit made after the skip rather than the text the skip had set aside.
    EXPECT_EQ(f.repository.readFile("NOTES"), "the user's notes\n");
    EXPECT_EQ(f.repository.readFile("README"), "edited after the skip\n");
}

// One set of three records serves the default filter, the search, the scope picker and the
// picker's keyboard. Later steps rely on earlier ones: Escape has to empty the search before the
// scopes are browsed, and the scope chosen from the popup is where the arrow keys start.
TEST(ActivityRecoveryView, RoutineWorkIsHiddenTheSearchFieldFindsKindsAndALinkedPathIsOneScope) {
    ActivityFixture f;
    const fs::path real = f.folder.path() / "Project";
    // The folder and the link to it are really made on disk, since two spellings can be recognised
    // as one place only if the link can be followed.
    fs::create_directories(real);
    fs::create_symlink(real, f.folder.path() / "link");
    f.journal->upsertActivity(plainRecord("Background fetch", Kind::fetch, Source::automatic,
                                          Outcome::completed, real.string(), 30));
    // The last argument sets the age. Commit at 10 is therefore listed above Pick one at 20,
    // though it is written to the journal later.
    f.journal->upsertActivity(
        plainRecord("Pick one", Kind::cherryPick, Source::user, Outcome::completed, real.string(), 20));
    f.journal->upsertActivity(plainRecord("Commit", Kind::commit, Source::user, Outcome::completed,
                                          (f.folder.path() / "link").string(), 10));
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().records().size() == 3; }));
    // The store holds three records and the list shows two: a fetch that ran by itself and
    // completed is routine work, which the default filters hide.
    ASSERT_TRUE(eventually([&] {
        return w.rowIDs() == std::vector<std::string>{"TODAY", "Commit", "Pick one"};
    }));
    // The day's header is a group, read with its count; a record is an item of the list.
    QAccessibleInterface* today = testing::findAccessibleNamed(&w.table(), "TODAY, 2 activities");
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->role(), QAccessible::Grouping);
    // Row 0 is the header and row 1 the first record. The name is taken from the model, so the
    // test finds the element without spelling out its wording.
    QAccessibleInterface* record = testing::findAccessibleNamed(
        &w.table(), w.table().model()->index(1, 0).data(Qt::AccessibleTextRole).toString());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->role(), QAccessible::ListItem);

    QLineEdit* search = w.view().searchField();
    // The title "Pick one" does not contain the typed word. The record is found through its kind,
    // and the capitals show that case does not count.
    QTest::keyClicks(search, "CHERRYPICK");
    ASSERT_TRUE(eventually([&] { return w.rowIDs() == std::vector<std::string>{"TODAY", "Pick one"}; }));
    // One record is counted in the singular, in the status and in the day's header alike.
    EXPECT_EQ(w.find<QLabel>("vandrel.activity.status")->text(), "1 activity \u00B7 0 recoverable");
    EXPECT_NE(testing::findAccessibleNamed(&w.table(), "TODAY, 1 activity"), nullptr);
    // Escape empties the field.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());

    QComboBox* scope = w.view().scopePicker();
    // Two entries: all repositories, and one for the folder. Had the link and its target been kept
    // apart there would be three.
    ASSERT_TRUE(eventually([&] { return scope->count() == 2; }));
    EXPECT_EQ(scope->itemText(0), "All Repositories");
    // The entry's data carries the path used as the scope, here the folder's real path and not the
    // link's, while its text is what the user reads.
    EXPECT_EQ(scope->itemData(1).toString().toStdString(), real.string());
    // A screen reader reads the picker by its label, with the scope as its value.
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(scope);
    EXPECT_EQ(picker->role(), QAccessible::ComboBox);
    EXPECT_EQ(picker->text(QAccessible::Name), "Activity repository scope");
    EXPECT_EQ(picker->text(QAccessible::Value), "All Repositories");
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The signal is emitted by hand so that the view takes the choice.
    scope->setCurrentIndex(1);
    emit scope->activated(1);
    ASSERT_TRUE(eventually([&] { return w.store().repositoryScopePath().has_value(); }));
    // The value follows the choice on a later turn, so it is waited for. The next line makes sure
    // that the entry's text is a different one, or this wait would prove nothing.
    EXPECT_TRUE(eventually([&] { return picker->text(QAccessible::Value) == scope->itemText(1); }));
    EXPECT_NE(picker->text(QAccessible::Value), "All Repositories");

    // The picker's arrows browse the scopes: each is chosen and told, and the keyboard stays on the
    // picker once the list has followed.
    testing::activate(*scope->window());
    scope->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return scope->hasFocus(); }));
    // True when no timer below the table is running. A focus change still waiting on a timer would
    // otherwise come after the check that the picker kept the keyboard, and pass unseen.
    const auto settledFocus = [&] {
        const QList<QTimer*> timers = w.table().findChildren<QTimer*>();
        return std::none_of(timers.begin(), timers.end(), [](QTimer* timer) { return timer->isActive(); });
    };
    // The picker stands at entry 1. Up goes to entry 0, all repositories, where the store has no
    // scope path; Down returns to entry 1, where it has one. That is what the comparison with
    // index == 1 expresses.
    for (const auto& step : {std::pair{Qt::Key_Up, 0}, std::pair{Qt::Key_Down, 1}}) {
        const Qt::Key key = step.first;
        const int index = step.second;
        // A new listener for each step, so that what was announced in the step before cannot
        // satisfy this one.
        testing::ToldToAScreenReader told;
        QTest::keyClick(scope, key);
        ASSERT_TRUE(eventually([&] { return w.store().repositoryScopePath().has_value() == (index == 1); }));
        EXPECT_TRUE(eventually([&] { return told.toldStatus(scope->itemText(index)); })) << index;
        ASSERT_TRUE(eventually(settledFocus));
        // Lets whatever the last timer posted be delivered before the focus is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(scope->hasFocus()) << index;
    }
}

// The closed scope picker's arrows browse the scopes whatever each one shows, its records or the empty
// scope's Show All Activity: the keyboard stays on the picker once the list has shown the scope.
TEST(ActivityRecoveryView, TheScopePickersArrowsKeepTheKeyboardWhateverTheScopeShows) {
    ActivityFixture f;
    f.journal->upsertActivity(
        plainRecord("Commit", Kind::commit, Source::user, Outcome::completed, "/work/alpha", 10));
    // A completed working-copy action of the user's is routine and hidden by default. The scope of
    // beta thus has a record but nothing to list, which brings up the empty page.
    f.journal->upsertActivity(
        plainRecord("Stage README", Kind::workingCopy, Source::user, Outcome::completed, "/work/beta", 20));
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().records().size() == 2; }));
    auto* scope = w.find<QComboBox>("vandrel.activity.scope");
    // All repositories, alpha and beta, in that order, which the steps below count on.
    ASSERT_TRUE(eventually([&] { return scope->count() == 3; }));
    testing::activate(*scope->window());
    scope->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return scope->hasFocus(); }));
    const auto focusTimersIdle = [&] {
        const QList<QTimer*> timers = w.table().findChildren<QTimer*>();
        return std::none_of(timers.begin(), timers.end(), [](QTimer* timer) { return timer->isActive(); });
    };
    auto* scopedEmpty = w.find<QWidget>("vandrel.activity.scopedEmpty");
    struct Step {
        Qt::Key key;
        int index;
        bool showsAll;
    };
    // Traced from entry 0: Down to alpha at 1, which lists its commit; Down to beta at 2, which
    // shows the empty page; Up to alpha; Up to all repositories. The list is thus replaced by the
    // empty page once and brought back once, the two moments at which the keyboard could be taken
    // from the picker.
    for (const Step step : {Step{Qt::Key_Down, 1, false}, Step{Qt::Key_Down, 2, true},
                            Step{Qt::Key_Up, 1, false}, Step{Qt::Key_Up, 0, false}}) {
        QTest::keyClick(scope, step.key);
        // The index is read straight after the key, with no wait: the picker moves at once, and
        // only what the scope shows follows later.
        ASSERT_EQ(scope->currentIndex(), step.index);
        // The list is drawn a turn later; the focus it would hand over comes after that.
        QCoreApplication::processEvents();
        ASSERT_TRUE(eventually([&] { return scopedEmpty->isVisible() == step.showsAll; })) << step.index;
        ASSERT_TRUE(eventually(focusTimersIdle));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The application's focus widget is compared, so a failure shows the focus moved to some
        // other widget, wherever that widget sits.
        EXPECT_EQ(QApplication::focusWidget(), scope) << step.index;
    }
}

// The list takes the keyboard on its first record as the records arrive. A window the window manager
// activates only later (a busy machine) is told of that focus once it is active: a screen reader drops a
// focus told in an inactive window, and would say only the window's title.
TEST(ActivityRecoveryView, TheFirstRecordsFocusIsToldOnceTheWindowIsActiveNotBefore) {
    ActivityFixture f;
    f.journal->upsertActivity(
        plainRecord("Commit", Kind::commit, Source::user, Outcome::completed, "/work/alpha", 10));
    // A second window to hold the activation, so that the activity window can receive its records
    // while inactive.
    QWidget elsewhere;
    elsewhere.resize(240, 120);
    testing::ToldToAScreenReader told;
    Window w(f);
    testing::activate(elsewhere);
    // The window's own focus child is set even while the window is inactive. This waits until the
    // list has been given the focus, without asking for the window to be active.
    ASSERT_TRUE(eventually([&] { return w.window.focusWidget() == &w.table(); }));
    QCoreApplication::processEvents();
    // Guards the check below: in an active window the focus would rightly have been told already,
    // and a count of 0 would mean something else.
    ASSERT_FALSE(w.window.isActiveWindow());
    const QString table = QAccessible::queryAccessibleInterface(&w.table())->text(QAccessible::Name);
    // Counts how often the focus was told under the table's accessible name. The count is taken
    // afresh at each call, so the same function serves before and after the activation.
    const auto toldTable = [&] { return std::count(told.focuses().begin(), told.focuses().end(), table); };
    EXPECT_EQ(toldTable(), 0);
    testing::activate(w.window);
    // At least one, not exactly one: the rule is that the focus is told after activation, and
    // telling it twice would still meet it.
    EXPECT_TRUE(eventually([&] { return toldTable() >= 1; }));
    EXPECT_TRUE(w.table().hasFocus());
}

// Checks that a folder located for one record is not carried over to another, nor found again on
// returning. The folder is located for the deleted branch, the selection is made to move away by a
// filter, and then the first record is chosen again.
TEST(ActivityRecoveryView, AFolderLocatedForADeletedBranchStaysWithItsRecord) {
    ActivityFixture f;
    const RepositoryActivityRecord deleted = f.storeArtifactRecord(
        RecoveryArtifactKind::deletedBranch,
        {input(RecoveryArtifactComponentKind::retainedReference, "reference.txt", "refs/heads/gone\n")},
        "/work/moved", "Delete gone");
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == deleted.id; }));
    // The restore failed for lack of the folder: the error offers to locate it.
    *f.failure = [] {
        throw RepositoryRecoveryError::unavailable(RepositoryRecoveryService::repositoryUnavailableMessage);
    };
    // The store is called directly, without the sheet, since only the error left behind in the
    // detail is of interest here.
    w.store().recover(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !w.store().isRecovering(); }));
    auto* locate = w.find<QPushButton>("vandrel.activity.locate");
    ASSERT_TRUE(eventually([&] { return locate->isVisible(); }));
    const fs::path elsewhere = f.folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    w.chosenFolder = elsewhere.string();
    QTest::mouseClick(locate, Qt::LeftButton);
    ASSERT_TRUE(w.store().recoveryRepositoryOverrideURL());

    // With this filter on, the failed push is a record the list may select and the deleted
    // branch's is not meant to stay selected. The selection thus moves by itself, rather than by a
    // choice the test makes.
    w.store().setShowNeedsAttentionOnly(true);
    const RepositoryActivityRecord failed =
        plainRecord("Failed push", Kind::push, Source::user, Outcome::failed);
    f.journal->upsertActivity(failed);
    ASSERT_TRUE(eventually([&] {
        return w.settled() && w.store().selectedRecordID() && *w.store().selectedRecordID() != deleted.id;
    }));
    // The located folder belonged to the record that was selected then, so it is gone once the
    // selection has moved.
    EXPECT_FALSE(w.store().recoveryRepositoryOverrideURL());
    w.store().setShowNeedsAttentionOnly(false);
    w.store().selectRecord(deleted.id);
    ASSERT_TRUE(eventually([&] { return w.settled(); }));
    w.view().detail()->openRecordRepository();
    ASSERT_EQ(w.opened.size(), 1U);
    // Opening the first record again gives the path it was recorded with, as a folder with a
    // closing slash, and not the folder located earlier.
    EXPECT_EQ(w.opened.front(), "/work/moved/");
}

// A deleted branch's record lists the object it retained; its restore is checked first (a branch of that
// name made meanwhile is named, and the restore cannot be confirmed); once restored, it offers no restore.
TEST(ActivityRecoveryView, ARestoredBranchsRecordListsItsObjectAndNoLongerOffersRestore) {
    ActivityFixture f;
    // The commit is made and then reset away. No branch holds it any longer, but its object is
    // still in the repository, which is what the restore of the branch needs.
    const std::string tip = f.repository.commitFile("gone.txt", "gone\n", "Gone");
    f.repository.git({"reset", "--hard", "HEAD~1"});
    const RepositoryActivityRecord record = [&] {
        RepositoryActivityRecord made =
            f.storeArtifactRecord(RecoveryArtifactKind::deletedBranch,
                                  {input(RecoveryArtifactComponentKind::retainedReference,
                                         "retained-reference.txt", "refs/heads/gone\n" + tip + "\n")},
                                  f.repository.path().string(), "Delete Local Branch");
        // The fixture stores the record first, without the object. Writing it again under the same
        // ID adds the object, and this has to be done before the window reads the journal.
        made.beforeObjectID = GitObjectID{tip};
        f.journal->upsertActivity(made);
        return made;
    }();
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == record.id; }));

    auto* retained = w.find<QWidget>("vandrel.activity.retainedComponents");
    ASSERT_TRUE(eventually([&] { return retained->isVisible(); }));
    // One row for each component of the artifact, and this artifact was given one.
    const QList<QLabel*> rows = retained->findChildren<QLabel*>("vandrel.activity.retainedComponent");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(), "Retained Git object");
    EXPECT_EQ(w.view().detail()->findChild<QLabel*>("vandrel.activity.detail.preflight")->text(),
              "Recovery artifact \u00B7 1 component \u00B7 Available");

    // A branch of that name made meanwhile: the check names it and the restore cannot be confirmed.
    f.repository.createBranch("gone");
    auto* restore = w.find<QPushButton>("vandrel.activity.restore");
    ASSERT_TRUE(eventually([&] { return restore->isVisible(); }));
    EXPECT_EQ(restore->text(), "Restore Branch\u2026");
    QTest::mouseClick(restore, Qt::LeftButton);
    // A closed sheet may be deleted, so it is held by a QPointer, which turns null instead of
    // dangling.
    QPointer<RecoveryConfirmationSheet> sheet = w.view().detail()->recoverySheet();
    ASSERT_TRUE(sheet);
    auto* refusal = sheet->findChild<QLabel*>("vandrel.activity.sheet.failureMessage");
    // isVisibleTo asks whether the message would show whenever the sheet does, so the wait does
    // not hang on the sheet itself being on screen yet.
    ASSERT_TRUE(eventually([&] { return !w.store().isPreflighting() && refusal->isVisibleTo(sheet); }));
    EXPECT_EQ(refusal->text(),
              "A branch named gone already exists. Recovery does not move an existing branch.");
    // Copy Error leaves the message alone on the clipboard, whatever it held before.
    auto* held = new QMimeData;
    // The clipboard is given both plain and rich text beforehand. A copy that replaced the plain
    // text alone would leave the old HTML behind, which many programs would paste in preference.
    held->setText(QStringLiteral("before"));
    held->setHtml(QStringLiteral("<b>before</b>"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(held);
    sheet->findChild<QPushButton*>("vandrel.activity.sheet.copyError")->click();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), refusal->text());
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->close();

    // With the other branch gone, a new sheet is opened and makes its check again. The refusal the
    // first sheet had is not carried over, as the enabled button shows.
    f.repository.git({"branch", "-D", "gone"});
    QTest::mouseClick(restore, Qt::LeftButton);
    sheet = w.view().detail()->recoverySheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(eventually([&] { return sheet->confirmButton()->isEnabled(); }));
    EXPECT_EQ(sheet->statusLabel()->text(), "Ready for exact preflight");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !w.store().isRecovering() && w.store().recoveryReceipt(); }))
        << w.store().recoveryError().value_or("");
    // The branch is back at the very commit that was reset away, not merely back by name.
    EXPECT_EQ(f.repository.revParse("refs/heads/gone"), tip);
    EXPECT_FALSE(restore->isVisible());

    // Chosen again, with the receipt gone, the record reads from the journal that it was restored.
    w.store().selectRecord(std::nullopt);
    w.store().selectRecord(record.id);
    ASSERT_TRUE(eventually([&] {
        return w.settled() && !w.store().recoveryReceipt() &&
               w.store().isRestored(*w.store().selectedRecord());
    }));
    EXPECT_FALSE(restore->isVisibleTo(w.view().detail()));
    EXPECT_EQ(w.view().detail()->findChild<QLabel*>("vandrel.activity.state")->text(), "Inspect only");
    // Called directly, past the hidden button: the method itself refuses to open a sheet for a
    // record that is already restored.
    w.view().detail()->presentRecoverySheet();
    EXPECT_EQ(w.view().detail()->recoverySheet(), nullptr);
}

// A restored record keeps the manifest it was written with: the count of the recoverable records and
// their filter leave it out once it is restored, from its receipt at once and from the journal after.
TEST(ActivityRecoveryView, ARestoredRecordIsNoLongerCountedOrFilteredAsRecoverable) {
    ActivityFixture f;
    const std::string tip = f.repository.commitFile("gone.txt", "gone\n", "Gone");
    // The reset drops the commit from the branch but leaves its object in place, so the artifact's
    // reference to it can be restored.
    f.repository.git({"reset", "--hard", "HEAD~1"});
    RepositoryActivityRecord record =
        f.storeArtifactRecord(RecoveryArtifactKind::deletedBranch,
                              {input(RecoveryArtifactComponentKind::retainedReference,
                                     "retained-reference.txt", "refs/heads/gone\n" + tip + "\n")},
                              f.repository.path().string(), "Delete Local Branch");
    // The object is added to the record already stored and the record written again under its ID,
    // so the journal still holds one activity. That is the count the status shows below.
    record.beforeObjectID = GitObjectID{tip};
    f.journal->upsertActivity(record);
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == record.id; }));
    auto* status = w.find<QLabel>("vandrel.activity.status");
    EXPECT_TRUE(eventually([&] { return status->text() == "1 activity \u00B7 1 recoverable"; }))
        << status->text().toStdString();

    ASSERT_NO_FATAL_FAILURE(w.restoreSelected());
    ASSERT_EQ(f.repository.revParse("refs/heads/gone"), tip);
    // The record still holds its manifest as written.
    ASSERT_EQ(w.store().selectedRecord()->recovery->availability, RecoveryArtifactAvailability::available);
    EXPECT_EQ(w.store().visibleRecoverableCount(), 0);

    // Read again from the journal, with the restore's own record beside it and no receipt.
    w.store().selectRecord(std::nullopt);
    // Two records are visible: the deletion, and the restore that has been recorded meanwhile.
    // Waiting for the second shows that the journal was read after the restore.
    ASSERT_TRUE(eventually([&] {
        return w.settled() && !w.store().recoveryReceipt() && w.store().visibleRecords().size() == 2;
    }));
    EXPECT_TRUE(eventually([&] { return status->text() == "2 activities \u00B7 0 recoverable"; }))
        << status->text().toStdString();
    // Neither record passes: one has been restored, and the restore's own has nothing to recover.
    w.store().setShowRecoverableOnly(true);
    EXPECT_TRUE(w.store().visibleRecords().empty());
}

// "Recoverable" is read by one rule in the count, the filter, Next Recoverable (Alt+R) and the rows'
// text: after a real restore the restored record is none of them, beside the record of a Skip that Git
// refused.
TEST(ActivityRecoveryView, NextRecoverableVisitsWhatTheCountAndTheFilterCallRecoverable) {
    ActivityFixture f;
    // Committed before the topic branch is made, so the file belongs to both sides and to the
    // commit that a reset would go to.
    f.repository.commitFile("kept.txt", "kept\n", "Keep");
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    (void)f.repository.commitFile("README", "topic side\n", "Topic side");
    // Both sides changed README from the same base, so the rebase stops on a conflict and Git ends
    // with an exit code other than 0.
    ASSERT_NE(f.repository.tryGit({"rebase", "main"}).exitCode, 0);
    // Kept on disk but no longer in the index: Git refuses the Skip's reset rather than overwrite it.
    f.repository.git({"rm", "-q", "--cached", "kept.txt"});
    f.openSession();
    // An exception is let pass, because how the refusal is reported is not the matter here. The
    // two assertions that follow establish it instead: the rebase is still under way and the file
    // is still on disk.
    try {
        (void)f.session->performReviewedOperationStop(
            RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), f.session->reviewOperationStop());
    } catch (const std::exception&) {
    }
    ASSERT_TRUE(fs::exists(f.repository.path() / ".git" / "rebase-merge"));
    ASSERT_TRUE(fs::exists(f.repository.path() / "kept.txt"));
    // Back in the index, the file no longer stands in the way, and the abort can reset the
    // repository for the rest of the test.
    f.repository.git({"add", "kept.txt"});
    f.repository.git({"rebase", "--abort"});
    const RepositoryActivityRecord discard = f.discardEdit();

    Window w(f);
    // restoreSelected acts on whatever is selected, so the test first makes sure that the window
    // has settled on the discard.
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == discard.id; }));
    ASSERT_TRUE(eventually([&] { return w.find<QPushButton>("vandrel.activity.restore")->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(w.restoreSelected());
    ASSERT_EQ(f.repository.readFile("notes.txt"), "kept\nedited\n");

    // Read from the receipt at once and from the journal once the restore's own record is read.
    for (const bool fromJournal : {false, true}) {
        SCOPED_TRACE(fromJournal ? "from the journal" : "from the receipt");
        if (fromJournal) {
            w.store().selectRecord(std::nullopt);
            ASSERT_TRUE(eventually([&] {
                return w.settled() && !w.store().recoveryReceipt() && w.store().isRestored(discard);
            }));
        }
        // The IDs are kept in a set, so that they can be compared with those from the key and the
        // filter whatever order each yields. This set is the measure for the rest of the pass.
        std::set<std::string> counted;
        for (const RepositoryActivityRecord* record : w.store().visibleRecords()) {
            if (w.store().isRecoverable(*record)) {
                counted.insert(record->id.text());
            }
        }
        EXPECT_FALSE(counted.contains(discard.id.text()));
        // The last part of the status line is built from the size of the set, so the label is held
        // to the same number as the store's own rule.
        EXPECT_TRUE(eventually([&] {
            return w.find<QLabel>("vandrel.activity.status")
                ->text()
                .endsWith(QString::number(counted.size()) + QStringLiteral(" recoverable"));
        })) << w.find<QLabel>("vandrel.activity.status")->text().toStdString();

        // The rows say the same, the restored one "no recovery artifact".
        for (int row = 0; row < w.table().tableModel().rowCount(); ++row) {
            const ActivityTableItem& item = *w.table().tableModel().item(row);
            // Header rows carry no record and make no statement about recovery.
            if (item.record) {
                const QString text = w.table()
                                         .tableModel()
                                         .data(w.table().tableModel().index(row), Qt::AccessibleTextRole)
                                         .toString();
                // Two truth values are compared, so the check works both ways: a recoverable row
                // has to say so, and a row that is not recoverable must not.
                EXPECT_EQ(text.endsWith(QStringLiteral("recovery available")), counted.contains(item.id))
                    << text.toStdString();
            }
        }

        // Alt+R, pressed more often than there are records, lands on the recoverable ones only.
        w.store().selectRecord(discard.id);
        ASSERT_TRUE(eventually([&] { return w.settled(); }));
        testing::activate(w.window);
        w.table().setFocus();
        ASSERT_TRUE(eventually([&] { return w.table().hasFocus(); }));
        std::set<std::string> landed;
        // One press more than there are visible records, which is enough to go round the list and
        // start again: with 3 visible records, 4 presses.
        for (std::size_t press = 0; press <= w.store().visibleRecords().size(); ++press) {
            QTest::keyClick(&w.table(), Qt::Key_R, Qt::AltModifier);
            // Read straight after the key, so the key has to change the selection at once and not
            // on a later turn.
            const std::optional<UUID> selected = w.store().selectedRecordID();
            // A lost selection is noted as an empty text. That matches no record's ID, so the
            // comparison below would fail rather than pass over it.
            landed.insert(selected ? selected->text() : std::string());
        }
        // With nothing recoverable the selection stays where it was.
        EXPECT_EQ(landed, counted.empty() ? std::set<std::string>{discard.id.text()} : counted);

        w.store().setShowRecoverableOnly(true);
        std::set<std::string> filtered;
        for (const RepositoryActivityRecord* record : w.store().visibleRecords()) {
            filtered.insert(record->id.text());
        }
        EXPECT_EQ(filtered, counted);
        // Turned off again because the next pass builds its set from the visible records, which
        // the filter would have cut down beforehand.
        w.store().setShowRecoverableOnly(false);
    }
}

// Restoring a retained object asks for a new branch name, so this test is about the name field:
// its proposal, the names it refuses, and what the keyboard may and may not do there.
TEST(ActivityRecoveryView, TheSheetRefusesInvalidBranchNamesAndCreatesAValidOne) {
    ActivityFixture f;
    const std::string retained = f.repository.commitFile("lost.txt", "lost\n", "Lost");
    f.repository.git({"reset", "--hard", "HEAD~1"});
    const RepositoryActivityRecord record = [&] {
        RepositoryActivityRecord made =
            f.storeArtifactRecord(RecoveryArtifactKind::retainedObject,
                                  {input(RecoveryArtifactComponentKind::retainedReference,
                                         "retained-reference.txt", "refs/heads/main\n" + retained + "\n")},
                                  f.repository.path().string(), "Reset away");
        made.beforeObjectID = GitObjectID{retained};
        // The record has an object but names no reference, so there is no old branch to bring back
        // and the sheet offers to create a new one.
        made.referenceName.reset();
        f.journal->upsertActivity(made);
        return made;
    }();
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == record.id; }));
    auto* restore = w.find<QPushButton>("vandrel.activity.restore");
    ASSERT_TRUE(eventually([&] { return restore->isVisible(); }));
    EXPECT_EQ(restore->text(), "Create Recovery Branch\u2026");
    QTest::mouseClick(restore, Qt::LeftButton);
    RecoveryConfirmationSheet* sheet = w.view().detail()->recoverySheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->branchField(), nullptr);
    // The proposal is made from the first 8 digits of the object: one that starts with 1a2b3c4d5e
    // gives recovery/1a2b3c4d.
    EXPECT_EQ(sheet->branchField()->text().toStdString(), "recovery/" + retained.substr(0, 8));
    // The proposed name passes the check first. When the button is disabled below, it is therefore
    // the name that does it, not a check still running.
    ASSERT_TRUE(eventually([&] { return sheet->confirmButton()->isEnabled(); }));

    // Nothing, only spaces, and two dots in a row, which Git does not allow in a reference name.
    // The button and the reason are read without a wait, so they have to follow the text at once.
    for (const char* refused : {"", "   ", "a..b"}) {
        sheet->branchField()->setText(QString::fromLatin1(refused));
        EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << refused;
        EXPECT_TRUE(sheet->findChild<QLabel*>("vandrel.activity.sheet.branchReason")->isVisibleTo(sheet));
    }
    // The keyboard opens in the branch name, where a name is typed; Return there confirms nothing, a press
    // of the confirm button creates the branch.
    EXPECT_EQ(sheet->focusWidget(), sheet->branchField());
    sheet->branchField()->clear();
    // Typed through the keyboard rather than set, which also proves that the field is where the
    // keys go when the sheet opens.
    ASSERT_TRUE(testing::typeWhereTheKeyboardIs(*sheet, QStringLiteral("rescued")));
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet, Qt::Key_Return));
    // Gives a confirmation that Return had queued the chance to run, so that the three checks
    // below would see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view().detail()->recoverySheet(), sheet);
    EXPECT_FALSE(w.store().isRecovering());
    EXPECT_FALSE(w.store().recoveryReceipt());
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !w.store().isRecovering() && w.store().recoveryReceipt(); }))
        << w.store().recoveryError().value_or("");
    EXPECT_EQ(f.repository.revParse("refs/heads/rescued"), retained);
    // The fixture keeps the names handed to the recovery. The last one is the name as typed,
    // without the proposed prefix.
    EXPECT_EQ(f.branchNames->back(), std::optional<std::string>("rescued"));
}

// The sheet's closing status has to depend on the kind of failure. The same sheet is confirmed
// twice, once with an error that may leave changes behind and once with one raised before anything
// was touched.
TEST(ActivityRecoveryView, ARestoreWhoseRollbackFailedDoesNotSayNothingChanged) {
    ActivityFixture f;
    const RepositoryActivityRecord discard = f.discardEdit();
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecordID() == discard.id; }));
    QTest::mouseClick(w.find<QPushButton>("vandrel.activity.restore"), Qt::LeftButton);
    RecoveryConfirmationSheet* sheet = w.view().detail()->recoverySheet();
    ASSERT_NE(sheet, nullptr);
    // The failure hook is set only after this wait, so the sheet's own check passes and the error
    // strikes the restore itself.
    ASSERT_TRUE(eventually([&] { return sheet->statusLabel()->text() == "Ready for exact preflight"; }));

    *f.failure = [] {
        throw RepositoryRecoveryError::rollbackRequired(RepositoryRecoveryService::rollbackIncompleteMessage);
    };
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !w.store().isRecovering() && w.store().recoveryError(); }));
    // The sheet may follow the store by a turn. Waiting for the running text to go keeps the next
    // checks from reading it.
    ASSERT_TRUE(
        eventually([&] { return sheet->statusLabel()->text() != "Verifying exact repository state\u2026"; }));
    EXPECT_NE(sheet->statusLabel()->text(), "Nothing was changed");
    EXPECT_EQ(sheet->statusLabel()->text(), "The repository may have changed. Inspect it before continuing.");
    // A failed restore leaves the sheet open, which the second attempt below depends on.
    EXPECT_TRUE(sheet->isVisible());

    // A refusal made before anything changed says so.
    *f.failure = [] { throw RepositoryRecoveryError::preflight("Finish the merge first."); };
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sheet->statusLabel()->text() == "Nothing was changed"; }));
    // Locating a folder is offered when the repository cannot be found. This refusal is about the
    // state of a repository that was found.
    EXPECT_FALSE(sheet->findChild<QPushButton*>("vandrel.activity.sheet.locate")->isVisibleTo(sheet));
}

// Checks the edge between the two layouts from both sides, then the scope of Ctrl+F, then that a
// route is used up by the first showing. The route is placed before the window exists, since that
// is when it has to wait for one.
TEST(ActivityRecoveryView, WidthChoosesTheLayoutRoutesApplyOnceAndCtrlFFocusesTheSearch) {
    ActivityFixture f;
    f.journal->upsertActivity(plainRecord("Commit", Kind::commit, Source::user, Outcome::completed));
    // The router is shared by the whole process. A route left waiting by another test is taken out
    // first, or this window could apply it.
    ActivityRecoveryRouter& router = ActivityRecoveryRouter::shared();
    (void)router.takePendingRoute();
    router.route(ActivityRecoveryRoute::repository("/work/elsewhere", "Elsewhere"));
    Window w(f, 719);
    testing::activate(w.window);
    ASSERT_TRUE(eventually([&] { return w.settled() && !w.store().records().empty(); }));
    EXPECT_TRUE(w.view().isNarrow());
    EXPECT_EQ(w.store().repositoryScopeDisplayName(), std::string("Elsewhere"));
    // The window has taken the route out and not merely read it, which is why a later showing
    // finds nothing to apply.
    EXPECT_FALSE(router.pendingRoute());

    // The limit applies to the view, not to the window around it, so whatever the window adds is
    // put on top: a window of 719 with a view of 719 is resized to 720. One point of width thus
    // separates the narrow layout from the split one.
    w.window.resize(720 + (w.window.width() - w.view().width()), 700);
    ASSERT_TRUE(eventually([&] { return w.view().width() == 720; }));
    EXPECT_FALSE(w.view().isNarrow());
    EXPECT_TRUE(w.find<QSplitter>("vandrel.activity.split")->isVisible());

    // Ctrl+F from another control focuses the search field.
    w.store().showAllRepositories();
    ASSERT_TRUE(eventually([&] { return w.table().isVisible(); }));
    w.table().setFocus();
    ASSERT_TRUE(eventually([&] { return w.table().hasFocus(); }));
    QTest::keyClick(&w.table(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return w.view().searchField()->hasFocus(); }));

    // In another window, Ctrl+F is left alone.
    QMainWindow repositoryWindow;
    auto* field = new QLineEdit(&repositoryWindow);
    repositoryWindow.setCentralWidget(field);
    testing::activate(repositoryWindow);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(w.view().searchField()->hasFocus());

    // A second showing applies no route again.
    w.window.hide();
    w.window.show();
    ASSERT_TRUE(eventually([&] { return w.settled(); }));
    // The scope was cleared above by showing all repositories. Had the route been applied again it
    // would be /work/elsewhere.
    EXPECT_FALSE(w.store().repositoryScopePath());
}

// Two matters share one record: its change from running to failed has to be drawn in place, and
// the markup in its title and diagnostics has to be shown as typed.
TEST(ActivityRecoveryView, AFinishedRecordRedrawsOneRowAndDiagnosticsShowLiterally) {
    ActivityFixture f;
    RepositoryActivityRecord running = plainRecord("<b>Push</b>", Kind::push, Source::user, Outcome::running);
    f.journal->upsertActivity(
        plainRecord("Older", Kind::commit, Source::user, Outcome::completed, "/work/project", 60));
    f.journal->upsertActivity(running);
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.rowIDs().size() == 3; }));
    // Taken once the list stands. An unchanged count later means that the model reported one
    // changed row instead of rebuilding, which would lose the view's scroll position and focus.
    const std::int64_t resets = w.table().tableModel().resetCount();
    QSignalSpy changedRows(&w.table().tableModel(), &QAbstractItemModel::dataChanged);

    f.journal->finishActivity(running.id, Outcome::failed, std::string("<img src=x> & <b>bold</b>"),
                              std::nullopt);
    ASSERT_TRUE(eventually([&] { return changedRows.count() == 1; }));
    EXPECT_EQ(w.table().tableModel().resetCount(), resets);
    // Row 0 is the header, row 1 the push, row 2 the older commit. The push is the one that
    // finished.
    EXPECT_EQ(changedRows.front().at(0).toModelIndex().row(), 1);

    ASSERT_TRUE(
        eventually([&] { return w.find<QWidget>("vandrel.activity.section.diagnostics")->isVisible(); }));
    auto* diagnostics = w.find<QPlainTextEdit>("vandrel.activity.diagnostics");
    EXPECT_EQ(diagnostics->toPlainText(), "<img src=x> & <b>bold</b>");
    EXPECT_TRUE(diagnostics->isReadOnly());
    // Monospaced in the caption size.
    EXPECT_TRUE(QFontInfo(diagnostics->font()).fixedPitch());
    EXPECT_LT(diagnostics->font().pointSizeF(), w.view().detail()->font().pointSizeF());
    EXPECT_EQ(w.find<QLabel>("vandrel.activity.detail.title")->text(), "<b>Push</b>");
    // Goes through each label of the window, not just the known ones, so a label added later that
    // shows a title is covered too. By default a QLabel guesses whether its text is rich, and
    // these titles would be taken for it.
    for (QLabel* label : w.window.findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(w.find<QLabel>("vandrel.activity.detail.badge")->text(), "Failed");
}

// A long text must neither widen the pane nor be shortened in the label itself. The 300 letters
// without a break are far more than fit, so a label that asked for its full width would show at
// once in the size hint.
TEST(ActivityRecoveryView, ALongRepositoryPathAndReferenceAreCutInTheirMiddleInsideTheDetail) {
    ActivityFixture f;
    const std::string path = "/work/" + std::string(300, 'p') + "/project";
    RepositoryActivityRecord record =
        plainRecord("Commit", Kind::commit, Source::user, Outcome::completed, path);
    record.referenceName = GitReferenceName::make("refs/heads/" + std::string(200, 'r'));
    f.journal->upsertActivity(record);
    Window w(f, 1000);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecord() != nullptr; }));
    QApplication::processEvents();
    // The detail still fits its pane at the pane's narrowest, and the lines keep their whole texts.
    ActivityRecordDetail& detail = *w.view().detail();
    // The size hint is what a layout or a splitter goes by. If it grew with the path, the pane
    // could no longer be drawn at its stated minimum.
    EXPECT_LE(detail.minimumSizeHint().width(), ActivityRecoveryView::detailMinimumWidth);
    int pathLines = 0;
    for (QLabel* label : detail.findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("pppp")) && label->isVisible()) {
            ++pathLines;
            // The label still holds the whole path. The cut is therefore made in drawing, and
            // whatever reads the text gets it in full.
            EXPECT_EQ(label->text(), QStringLiteral("project \u00B7 ") + QString::fromStdString(path));
            EXPECT_EQ(label->toolTip(), QString::fromStdString(path));
        }
    }
    // Exactly one, which also shows that the loop did find the line: with no match its checks
    // would not have run at all.
    EXPECT_EQ(pathLines, 1);
    if (const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS")) {
        EXPECT_TRUE(testing::saveGrab(w.window, *folder, "activity-long-path-light.png"));
        const QPalette original = QApplication::palette();
        QApplication::setPalette(testing::darkPalette());
        {
            // A second window, built after the palette was changed. The inner block ends its life
            // before the original palette is put back.
            Window dark(f, 1000);
            ASSERT_TRUE(
                eventually([&] { return dark.settled() && dark.store().selectedRecord() != nullptr; }));
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(dark.window, *folder, "activity-long-path-dark.png"));
        }
        QApplication::setPalette(original);
    }
}

// A value with no break of its own (a 64-digit object ID, a long reference name) that does not fit beside
// its label goes under it, in the caption size, and wraps within the pane with every character shown; a
// value that fits stays beside its label on one line. What is copied is the value as it is.
TEST(ActivityRecoveryView, AValueTooLongForItsRowWrapsUnderItsLabelWithEveryCharacterShown) {
    ActivityFixture f;
    // 64 digits with no place to break. The halves differ, so a loss or a swap at the line's end
    // would show in the text.
    const QString objectID = QString(32, QLatin1Char('a')) + QString(32, QLatin1Char('b'));
    const QString reference = QStringLiteral("refs/heads/") + QString(200, QLatin1Char('r'));
    RepositoryActivityRecord record = plainRecord("Reset", Kind::reset, Source::user, Outcome::completed);
    record.beforeObjectID = GitObjectID{objectID.toStdString()};
    record.referenceName = GitReferenceName::make(reference.toStdString());
    f.journal->upsertActivity(record);
    struct Case {
        int windowWidth;
        const char* row;
        QString value;
        bool stacks;
    };
    // At 780 the object ID and the reference go under their labels, while the dash for a missing
    // ID stays beside its own. At 1400 the 64 digits fit beside the label, but the reference, 11 +
    // 200 = 211 characters, still does not.
    const std::vector<Case> cases{
        {780, "vandrel.activity.detail.before", objectID, true},
        {780, "vandrel.activity.detail.reference", reference, true},
        {780, "vandrel.activity.detail.after", QStringLiteral("\u2014"), false},
        {1400, "vandrel.activity.detail.before", objectID, false},
        {1400, "vandrel.activity.detail.reference", reference, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " at " + std::to_string(c.windowWidth));
        // A new window for each case, so each layout starts at its own width and does not inherit
        // one from the case before.
        Window w(f, c.windowWidth);
        ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecord() != nullptr; }));
        QApplication::processEvents();
        QScrollArea* sections = w.view().detail()->sections();
        auto* shown = w.find<QWidget>(c.row);
        ASSERT_NE(shown, nullptr);
        // The pane settles with no scroll bar across it.
        EXPECT_TRUE(eventually([&] { return !sections->horizontalScrollBar()->isVisible(); }));
        // The right edge is mapped into the visible part of the scroll area, because the value's
        // own coordinates say nothing about where the pane ends.
        EXPECT_LE(shown->mapTo(sections->viewport(), QPoint(shown->width(), 0)).x(),
                  sections->viewport()->width());
        auto* value = qobject_cast<QTextEdit*>(shown);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->toPlainText(), c.value);
        // Every line fits the value's width and the value is as tall as its lines.
        QTextLayout* lines = value->document()->firstBlock().layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            // Text widths are fractional and the viewport's is whole, hence the half point of
            // tolerance.
            EXPECT_LE(lines->lineAt(i).naturalTextWidth(), value->viewport()->width() + 0.5);
        }
        // One comparison for both kinds: a value under its label needs several lines, a value
        // beside it exactly one.
        EXPECT_EQ(lines->lineCount() > 1, c.stacks);
        // The document's height may be fractional and is rounded up, since a widget even slightly
        // shorter would cut the last line. The scroll bar's maximum of 0 says the same from the
        // other side: nothing is left to scroll to.
        EXPECT_GE(value->height(), std::ceil(value->document()->size().height()));
        EXPECT_EQ(value->verticalScrollBar()->maximum(), 0);
        auto* label = value->parentWidget()->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        // A screen reader reads the value with its label.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(value);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), label->text());
        EXPECT_TRUE(element->state().readOnly);
        if (c.stacks) {
            // Under the label and from the row's left edge, so the value has the full width of the
            // row to wrap in.
            EXPECT_LE(label->geometry().bottom(), value->geometry().top());
            EXPECT_EQ(value->x(), 0);
            EXPECT_LT(label->font().pointSizeF(), label->parentWidget()->font().pointSizeF());
        } else {
            // The label keeps its column of 96 here, so that values beside their labels line up
            // from row to row.
            EXPECT_EQ(label->width(), 96);
            EXPECT_GT(value->x(), label->geometry().right());
            EXPECT_EQ(label->font().pointSizeF(), label->parentWidget()->font().pointSizeF());
        }
        value->selectAll();
        value->copy();
        // The line breaks exist in the layout alone. The copied text has none of them and can be
        // pasted as one value.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.value);
    }
    if (const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS")) {
        for (const bool dark : {false, true}) {
            const QPalette original = QApplication::palette();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            {
                Window w(f, 780);
                ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecord() != nullptr; }));
                QScrollArea* sections = w.view().detail()->sections();
                auto* before = w.find<QWidget>("vandrel.activity.detail.before");
                ASSERT_TRUE(eventually(
                    [&] { return before->isVisible() && !sections->horizontalScrollBar()->isVisible(); }));
                EXPECT_TRUE(testing::saveGrab(w.window, *folder,
                                              dark ? "activity-wrapped-values-dark.png"
                                                   : "activity-wrapped-values-light.png"));
            }
            // Put back after the window of the block above is gone, so that the next round and the
            // next test start from the original palette.
            QApplication::setPalette(original);
        }
    }
}

// The sheet names its repository on one line cut in its middle, so a long path keeps its start and its
// last folder in view, the text and the tool tip the whole path. Its title follows a turn-back symbol that
// a screen reader passes over.
TEST(ActivityRecoveryView, TheSheetCutsALongRepositoryPathInItsMiddleUnderItsSymbolAndTitle) {
    ActivityFixture f;
    const QString path =
        QStringLiteral("/work/") + QString(300, QLatin1Char('p')) + QStringLiteral("/project");
    RepositoryActivityRecord record =
        plainRecord("Commit", Kind::commit, Source::user, Outcome::completed, path.toStdString());
    record.beforeObjectID = GitObjectID{std::string(64, 'c')};
    f.journal->upsertActivity(record);
    Window w(f);
    ASSERT_TRUE(eventually([&] { return w.settled() && w.store().selectedRecord() != nullptr; }));
    // The sheet is made directly rather than through the detail, and lives in this function. It is
    // declared after the window it uses as parent, so it is destroyed first and the parent does
    // not delete it.
    RecoveryConfirmationSheet sheet(w.store(), record, {}, {}, &w.window);
    sheet.show();
    auto* row = sheet.findChild<QLabel*>("vandrel.activity.sheet.repository");
    ASSERT_NE(row, nullptr);
    // Where the path is cut depends on the row's width, so the row has to be laid out before
    // anything is measured.
    ASSERT_TRUE(eventually([&] { return row->isVisible() && row->width() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(row->text(), path);
    EXPECT_EQ(row->toolTip(), path);
    EXPECT_LE(row->mapTo(&sheet, QPoint(row->width(), 0)).x(), sheet.width());
    // The expected line is worked out with the row's own font and inner width, so the test holds
    // whatever font the machine has.
    const QString cut = row->fontMetrics().elidedText(path, Qt::ElideMiddle, row->contentsRect().width());
    // Makes sure that the path really was cut and that both ends survive. Without this the
    // comparison of drawings could pass on a path that had fitted.
    ASSERT_TRUE(cut.startsWith(QStringLiteral("/work/pp")) && cut.endsWith(QStringLiteral("pp/project")) &&
                cut.contains(QChar(0x2026)))
        << cut.toStdString();
    // What the row draws is that line.
    QLabel drawn(cut);
    drawn.setTextFormat(Qt::PlainText);
    drawn.setFont(row->font());
    drawn.setPalette(row->palette());
    drawn.setForegroundRole(row->foregroundRole());
    drawn.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    drawn.resize(row->size());
    const auto drawing = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only the children flag is passed, not the one that draws the window's background. The
        // images thus hold the text on a transparent ground, and the different surroundings of the
        // two labels do not matter.
        widget.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(drawing(*row), drawing(drawn));

    auto* symbol = sheet.findChild<QLabel*>("vandrel.activity.sheet.symbol");
    auto* title = sheet.findChild<QLabel*>("vandrel.activity.sheet.title");
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(isHiddenFromAccessibility(*symbol));
    EXPECT_LT(symbol->geometry().right(), title->x());
    // Draws the expected symbol at the height of the title's font and at the label's own pixel
    // ratio. With either one different the images would not match, even for the same symbol.
    const auto symbolImage = [&](std::string_view name) {
        return drawnSymbol(name, QFontMetrics(title->font()).height(),
                           sheet.palette().color(QPalette::WindowText), symbol->devicePixelRatioF())
            .toImage();
    };
    EXPECT_EQ(symbol->pixmap().toImage(), symbolImage("arrow.counterclockwise.circle"));
    EXPECT_NE(symbol->pixmap().toImage(), symbolImage(""));
    // The consequence in the callout size; the note, the status and a failure's message in the caption
    // size: each smaller than the body.
    std::vector<QLabel*> smaller{sheet.findChild<QLabel*>("vandrel.activity.sheet.consequence"),
                                 sheet.statusLabel(),
                                 sheet.findChild<QLabel*>("vandrel.activity.sheet.failureMessage")};
    // The note has no lookup by object name here, so it is found by its text. The length is passed
    // along with the characters, so the conversion does not rely on a closing zero.
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(RecoveryTexts::note.data(), RecoveryTexts::note.size())) {
            smaller.push_back(label);
        }
    }
    // Three labels looked up by name or accessor, and exactly one note. A lookup that failed would
    // still be counted, as a null pointer, which is why the loop checks for null.
    ASSERT_EQ(smaller.size(), 4U);
    for (const QLabel* label : smaller) {
        ASSERT_NE(label, nullptr);
        EXPECT_LT(label->font().pointSizeF(), sheet.font().pointSizeF()) << label->objectName().toStdString();
    }
    if (const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS")) {
        EXPECT_TRUE(testing::saveGrab(sheet, *folder, "activity-sheet-long-path-light.png"));
        sheet.close();
        const QPalette original = QApplication::palette();
        QApplication::setPalette(testing::darkPalette());
        {
            Window dark(f);
            ASSERT_TRUE(
                eventually([&] { return dark.settled() && dark.store().selectedRecord() != nullptr; }));
            RecoveryConfirmationSheet darkSheet(dark.store(), record, {}, {}, &dark.window);
            darkSheet.show();
            ASSERT_TRUE(eventually([&] { return darkSheet.isVisible(); }));
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(darkSheet, *folder, "activity-sheet-long-path-dark.png"));
        }
        QApplication::setPalette(original);
    }
}

// Opens the window through the manager, as the application does, to check what the helper passes
// over: one window however often the scene is opened, its title and sizes, its place on the
// screen, and its deletion on closing.
TEST(ActivityRecoveryView, TheWindowSceneOpensOneActivityWindowOverTheApplicationsJournal) {
    ActivityFixture f;
    f.journal->upsertActivity(plainRecord("Commit", Kind::commit, Source::user, Outcome::completed));
    VandrelWindowManager manager(
        VandrelSceneInputs{.dependencies = f.dependencies(),
                           .runtime = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Production{}}});
    manager.openWindowScene(ActivityRecoveryRouter::windowIdentifier);
    // Held by a QPointer, which turns null when the window is deleted. The end of the test waits
    // for exactly that.
    QPointer<ActivityRecoveryWindow> first = manager.activityWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->windowTitle(), "Activity & Recovery");
    EXPECT_EQ(first->minimumSize(), QSize(640, 480));
    ASSERT_TRUE(eventually([&] { return first->view()->store().records().size() == 1; }));
    // Wholly on its screen, and at its default size the record's dates wrap in the detail rather than
    // widening it past the pane.
    const QRect available = first->screen()->availableGeometry();
    // The frame is compared, title bar and borders included, and waited for, because the window
    // system may place the window after it has been shown.
    EXPECT_TRUE(eventually([&] { return available.contains(first->frameGeometry()); }))
        << first->frameGeometry().y() << " + " << first->frameGeometry().height();
    auto* finished = first->findChild<QLabel*>("vandrel.activity.detail.finished");
    ASSERT_NE(finished, nullptr);
    ASSERT_TRUE(eventually([&] { return finished->isVisible() && !finished->text().isEmpty(); }));
    QApplication::processEvents();
    QScrollArea* sections = first->view()->detail()->sections();
    EXPECT_FALSE(sections->horizontalScrollBar()->isVisible());
    // The date's right edge in the coordinates of the visible area: it has to end inside the pane,
    // which a date kept on one line might not.
    EXPECT_LE(finished->mapTo(sections->viewport(), QPoint(finished->width(), 0)).x(),
              sections->viewport()->width());
    manager.openWindowScene(ActivityRecoveryRouter::windowIdentifier);
    // Opening the scene again finds the window that is there. The manager still names the same
    // object and no second window is made.
    EXPECT_EQ(manager.activityWindow(), first.data());
    first->close();
    ASSERT_TRUE(eventually([&] { return first.isNull(); }));
}

// The window the scene opens leads its Edit menu with "Search Activity…" and a separator; the item owns
// Ctrl+F there, the key still reaching the search field from another control.
TEST(ActivityRecoveryView, TheWindowsEditMenuLeadsWithSearchActivityWhichOwnsCtrlF) {
    ActivityFixture f;
    f.journal->upsertActivity(plainRecord("Commit", Kind::commit, Source::user, Outcome::completed));
    VandrelWindowManager manager(
        VandrelSceneInputs{.dependencies = f.dependencies(),
                           .runtime = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Production{}}});
    manager.openWindowScene(ActivityRecoveryRouter::windowIdentifier);
    QPointer<ActivityRecoveryWindow> window = manager.activityWindow();
    ASSERT_FALSE(window.isNull());
    auto* edit = window->menuBar()->findChild<QMenu*>("vandrel.menu.edit");
    ASSERT_NE(edit, nullptr);
    const QList<QAction*> items = edit->actions();
    // The three entries read below have to exist, since at does not allow an index past the end.
    ASSERT_GE(items.size(), 3);
    QAction* search = items.at(0);
    EXPECT_EQ(search->objectName(), "vandrel.activity.searchActivity");
    EXPECT_EQ(search->text(), "Search Activity\u2026");
    EXPECT_EQ(search->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(items.at(1)->isSeparator());
    EXPECT_EQ(items.at(2)->objectName(), "vandrel.menu.preferences");
    int ctrlFOwners = 0;
    // Menu actions and separate shortcuts are counted together. Two owners of one key in a window
    // make it ambiguous in Qt, and then neither of them is carried out as usual.
    for (const QAction* action : window->findChildren<QAction*>()) {
        ctrlFOwners += action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F) ? 1 : 0;
    }
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        ctrlFOwners += shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_F) ? 1 : 0;
    }
    EXPECT_EQ(ctrlFOwners, 1);

    testing::activate(*window);
    ActivityRecoveryView& view = *window->view();
    ASSERT_TRUE(
        eventually([&] { return view.store().records().size() == 1 && view.listPane()->isVisible(); }));
    auto* table = testing::awaitedChild<ActivityTable>(*window, "vandrel.activity.table");
    ASSERT_NE(table, nullptr);
    // Puts the focus back on the table before each way of starting the search. Otherwise the
    // second check would already be met by the first.
    const auto focusTable = [&] {
        table->setFocus();
        return eventually([&] { return table->hasFocus(); });
    };
    ASSERT_TRUE(focusTable());
    // The action is triggered without a key, so the menu entry is tested apart from its shortcut;
    // the key follows below.
    search->trigger();
    EXPECT_TRUE(eventually([&] { return view.searchField()->hasFocus(); }));
    ASSERT_TRUE(focusTable());
    QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(eventually([&] { return view.searchField()->hasFocus(); }));

    window->close();
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
}

// Saves the split layout and two restore sheets, light and dark, for a person to look at. One
// fixture serves both rounds, which works because the sheets are closed and not confirmed: nothing
// is restored, and the second round finds the same records.
TEST(ActivityRecoveryView, ScreenshotsOfTheSplitLayoutAndTheSheet) {
    const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_ACTIVITY_SHOTS is not set";
    }
    ActivityFixture f;
    f.journal->upsertActivity(
        plainRecord("Fetch origin", Kind::fetch, Source::user, Outcome::failed, "/work/project", 90'000));
    f.journal->upsertActivity(
        plainRecord("Merge topic", Kind::merge, Source::user, Outcome::paused, "/work/project", 4000));
    const RepositoryActivityRecord discard = f.discardEdit();
    const RepositoryActivityRecord skip = f.skipStoppedRebase();
    f.repository.writeFile("README", "edited after the skip\n");
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        {
            Window w(f, 1180);
            ASSERT_TRUE(eventually([&] { return w.settled() && w.store().artifactBytes(); }));
            // The discard is selected by its ID, and its artifact waited for, because the skip was
            // recorded later and the window may have chosen another record.
            w.store().selectRecord(discard.id);
            ASSERT_TRUE(eventually([&] { return w.settled() && w.store().artifactBytes(); }));
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(w.window, *folder,
                                          dark ? "activity-split-dark.png" : "activity-split-light.png"));
            // At the window's default width the dates wrap rather than widen the detail.
            w.window.resize(1040, 680);
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(w.window, *folder,
                                          dark ? "activity-default-size-dark.png"
                                               : "activity-default-size-light.png"));
            // Back to the wide size, so that the steps after the picture at the default size start
            // from the same layout in both rounds.
            w.window.resize(1180, 700);
            QApplication::processEvents();
            QTest::mouseClick(w.find<QPushButton>("vandrel.activity.restore"), Qt::LeftButton);
            RecoveryConfirmationSheet* sheet = w.view().detail()->recoverySheet();
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(
                eventually([&] { return sheet->isVisible() && sheet->confirmButton()->isEnabled(); }));
            EXPECT_TRUE(testing::saveGrab(*sheet, *folder,
                                          dark ? "activity-sheet-dark.png" : "activity-sheet-light.png"));
            sheet->close();
            // A widget deleted later goes only when its deferred-delete event is handled, which
            // processEvents does not do by itself. The event is sent here so that the first sheet
            // is gone before the next is asked for.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A skip's restore names the files it writes and those it leaves.
            w.store().selectRecord(skip.id);
            ASSERT_TRUE(eventually([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // The button is looked up afresh on each turn instead of being kept, and the wait
                // also asks that no earlier sheet is left.
                auto* button = w.find<QPushButton>("vandrel.activity.restore");
                return button != nullptr && button->isVisible() &&
                       w.view().detail()->recoverySheet() == nullptr;
            }));
            QApplication::processEvents();
            w.find<QPushButton>("vandrel.activity.restore")->click();
            QPointer<RecoveryConfirmationSheet> skipSheet;
            ASSERT_TRUE(eventually([&] {
                // Assigned within the wait, because the sheet may appear a turn after the click.
                // The message that follows tells how far it got: whether there was a sheet, a
                // refusal from the check, or a plan.
                skipSheet = w.view().detail()->recoverySheet();
                return skipSheet && skipSheet->isVisible() && skipSheet->confirmButton()->isEnabled() &&
                       skipSheet->findChild<QLabel*>("vandrel.activity.sheet.files")->isVisible();
            })) << (skipSheet ? "sheet" : "no sheet")
                << " " << w.store().preflightRefusal().value_or("-") << " "
                << (w.store().restorePlan() ? "plan" : "no plan");
            EXPECT_TRUE(
                testing::saveGrab(*skipSheet, *folder,
                                  dark ? "activity-skip-sheet-dark.png" : "activity-skip-sheet-light.png"));
            skipSheet->close();
        }
        QApplication::setPalette(original);
    }
}

// The restore sheets of a skip and an abort that kept a folder's file in the reset's way and an ignored
// file the rest of the rebase wrote over, over the window at 1600 by 1000.
TEST(ActivityRecoveryView, ScreenshotsOfTheRestoreOfEntriesInTheWayAndFilesTheRestOfTheRebaseWrote) {
    // Needs the same setting as the other pictures. The test is reported as skipped rather than
    // passed when it is missing.
    const auto folder = testing::screenshotFolder("VANDREL_ACTIVITY_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_ACTIVITY_SHOTS is not set";
    }
    for (const bool skips : {true, false}) {
        // A new fixture for each of the two ways, since a skip or an abort uses up the stopped
        // rebase and cannot be followed by the other.
        ActivityFixture f;
        f.repository.commitFile("a.txt", "a\n", "Add a.txt");
        f.repository.createBranch("topic");
        // README is changed on both sides, so the rebase stops at the topic's first commit, with
        // the one that adds config.local still to be applied.
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.commitFile("config.local", "committed config\n", "Config");
        (void)f.repository.tryGit({"rebase", "main"});
        // The tracked file is replaced by a folder of the same name holding a file of the user's.
        // A reset that wants a.txt back as a file finds this folder in its place.
        f.repository.removeFile("a.txt");
        f.repository.writeFile("a.txt/notes.txt", "the user's notes\n");
        // Listed as excluded, config.local counts as ignored, and Git may write over an ignored
        // file without refusing. The user's own text therefore has to be kept by the recovery
        // artifact.
        f.repository.writeFile(".git/info/exclude", "config.local\n");
        f.repository.writeFile("config.local", "the user's own config\n");
        f.openSession();
        (void)f.session->performReviewedOperationStop(
            skips ? RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}})
                  : RepositoryCommand::rebase(RebaseAction::abort()),
            f.session->reviewOperationStop());
        // Both ways leave a discard record, and the newest one is that of the stop just made.
        const RepositoryActivityRecord record = f.newestDiscardRecord();
        for (const bool dark : {false, true}) {
            const QPalette original = QApplication::palette();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            {
                Window w(f, 1600);
                // The helper sets a height of 700 for each width it is given, so the full size is
                // set again here.
                w.window.resize(1600, 1000);
                ASSERT_TRUE(eventually([&] { return w.settled(); }));
                w.store().selectRecord(record.id);
                auto* restore = w.find<QPushButton>("vandrel.activity.restore");
                ASSERT_TRUE(eventually([&] { return w.settled() && restore->isVisible(); }));
                QApplication::processEvents();
                restore->click();
                QPointer<RecoveryConfirmationSheet> sheet;
                ASSERT_TRUE(eventually([&] {
                    sheet = w.view().detail()->recoverySheet();
                    return sheet && sheet->isVisible() && sheet->confirmButton()->isEnabled() &&
                           sheet->findChild<QLabel*>("vandrel.activity.sheet.files")->isVisible();
                }));
                EXPECT_NE(sheet->findChild<QLabel*>("vandrel.activity.sheet.files")
                              ->text()
                              .indexOf("a.txt/notes.txt"),
                          -1);
                // Runs the event loop for 300 milliseconds, so that pending layout and drawing are
                // done before the picture is taken.
                QTest::qWait(300);
                // The name is put together from the way and the theme, for example
                // skip-restore-entries-in-the-way-dark.png, so the four pictures do not overwrite
                // one another.
                const std::string name = std::string(skips ? "skip" : "abort") +
                                         "-restore-entries-in-the-way" + (dark ? "-dark.png" : "-light.png");
                EXPECT_TRUE(testing::saveGrabWithSheet(w.window, *sheet, *folder, name));
                sheet->close();
            }
            QApplication::setPalette(original);
        }
    }
}

} // namespace activity_recovery_view_tests
} // namespace vandrel
