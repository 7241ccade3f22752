/*
 * Drives the command palette with real key presses and clicks in a window over a temporary
 * repository, and checks what it lists, what it announces to assistive technology and when a
 * command takes effect. Each test starts a store, lets openPalette bring up the palette, then
 * looks rows up by object name, a fixed prefix followed by the command id. Rows are replaced
 * whenever the query or the store changes, so they are looked up again after each change instead
 * of being kept. A chosen command waits in the scheduler, and a test lets it run by advancing that
 * scheduler by runDelay.
 */
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/Palette/CommandPaletteView.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace vandrel {
namespace command_palette_tests {

using namespace store_testing;
using testing::eventually;

// The rest of the context stays value-initialised: the kind alone decides which extra commands the
// palette lists, four for a rebase and three for a merge.
RepositoryOperationContext operationOf(RepositoryOperationKind kind) {
    RepositoryOperationContext context{};
    context.kind = kind;
    return context;
}

// Keeps the window alive for the length of a test. The presenter is a child of that window and the
// palette is opened over it, so resetting window_ destroys both, and a second openPalette call
// invalidates pointers from the first. The store stays with the test, since presenter and palette
// hold it only weakly.
class CommandPaletteTests : public RepositoryActionTests {
protected:
    // The tests that push HEAD to a remote need a commit to exist, as git cannot push an unborn
    // branch.
    CommandPaletteTests() { repository_.commitFile("a.txt", "one\n", "first"); }

    // The palette as the window shows it after Ctrl+Shift+P.
    CommandPaletteView* openPalette(const std::shared_ptr<RepositoryStore>& store) {
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 700);
        // A window shortcut fires only in the active window, so this has to come before the key
        // press.
        testing::activate(*window_);
        // The bare window has no menu action carrying Ctrl+Shift+P, so the presenter binds its own
        // shortcut here, which the next line then presses.
        presenter_ = new CommandPalettePresenter(window_.get(), store, hooks_, scheduler_);
        QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(store->isCommandPalettePresented());
        // The key press only sets a flag in the store; the presenter creates the palette when the
        // store signals the change, hence the wait. EXPECT is used because ASSERT cannot return
        // from a function with a result, so callers may receive null.
        EXPECT_TRUE(eventually([&] { return presenter_->palette() && presenter_->palette()->isVisible(); }));
        return presenter_->palette();
    }

    // The object names of the rows shown, in order, without the common prefix.
    static std::vector<std::string> rowIDs(const CommandPaletteView& palette) {
        std::vector<std::string> ids;
        const std::string prefix = "vandrel.commandPalette.command.";
        // The order comes from visibleCommands, computed afresh from the store and the current
        // query; the lookup then confirms that a row was really built for each of those commands.
        for (const CommandPaletteCommand& command : palette.visibleCommands()) {
            const auto* row = palette.findChild<QPushButton*>(QString::fromStdString(prefix + command.id));
            EXPECT_NE(row, nullptr) << command.id;
            ids.push_back(command.id);
        }
        return ids;
    }

    // Left empty: commands that depend on a hook are still listed, only disabled, so the counts
    // below include them.
    CommandPaletteHooks hooks_;
    std::unique_ptr<QWidget> window_;
    CommandPalettePresenter* presenter_ = nullptr;
};

// The 27 are fifteen commands at indexes 0 to 14 followed by twelve at 15 to 26. A rebase appends
// four, and a merge, which has no skip, appends three.
TEST_F(CommandPaletteTests, ListsTwentySevenCommandsAndFourMoreDuringARebase) {
    auto store = startedStore();
    CommandPaletteView* palette = openPalette(store);
    ASSERT_NE(palette, nullptr);
    const std::vector<std::string> ids = rowIDs(*palette);
    ASSERT_EQ(ids.size(), 27U);
    // The palette's own commands come first, then the twelve of the toolbar in the toolbar's order.
    EXPECT_EQ(ids.front(), "commit");
    EXPECT_EQ(ids[14], "rebase");
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 15, ids.end()),
              (std::vector<std::string>{"fetch", "pullMerge", "pullRebase", "push", "merge", "forcePush",
                                        "fetchPushRemote", "refresh", "changeUpstream", "unsetUpstream",
                                        "configuration", "activity"}));

    // The palette stays open throughout, so this also checks that the list follows the store
    // without being reopened.
    republished(*store, [](RepositorySnapshot& snapshot) {
        snapshot.operationContext = operationOf(RepositoryOperationKind::rebase);
    });
    // One rebuild creates all rows in a single pass, so once the abort row is there the other
    // three are too.
    ASSERT_TRUE(eventually([&] {
        return palette->findChild<QPushButton*>("vandrel.commandPalette.command.abortOperation") != nullptr;
    }));
    const std::vector<std::string> during = rowIDs(*palette);
    EXPECT_EQ(
        std::vector<std::string>(during.end() - 4, during.end()),
        (std::vector<std::string>{"operation", "continueOperation", "skipOperation", "abortOperation"}));

    republished(*store, [](RepositorySnapshot& snapshot) {
        snapshot.operationContext = operationOf(RepositoryOperationKind::merge);
    });
    // Absence can be tested by name because a rebuild takes old rows out of the widget tree at
    // once, even though they are deleted later.
    ASSERT_TRUE(eventually([&] {
        return palette->findChild<QPushButton*>("vandrel.commandPalette.command.skipOperation") == nullptr;
    }));
    // 27 + 3: the operation, continue and abort commands remain, and skip has gone.
    EXPECT_EQ(rowIDs(*palette).size(), 30U);
}

// A button reads a single ampersand as a mnemonic marker and would swallow it, so titles must be
// escaped before they become button text. One ampersand here comes from user data, the other from
// the palette's own wording.
TEST_F(CommandPaletteTests, RowTitlesShowAnAmpersandOfARemoteNameOrOfTheirOwnTextAsItIs) {
    const testing::TemporaryRepository remote = testing::TemporaryRepository::createBare();
    repository_.addRemote("R&D", remote.path().string());
    git({"push", "--quiet", "--set-upstream", "R&D", "HEAD"});
    auto store = startedStore();
    // Changes the commit command's title to the one with an ampersand.
    store->setPushAfterCommit(true);
    CommandPaletteView* palette = openPalette(store);
    ASSERT_NE(palette, nullptr);
    const auto shownTitle = [&](const char* id) {
        const auto* row =
            palette->findChild<QPushButton*>(QStringLiteral("vandrel.commandPalette.command.") + id);
        // A missing row yields a readable mismatch instead of a null dereference.
        return row != nullptr ? testing::shownTitle(row->text()) : std::string("<no row>");
    };
    // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark: they keep the
    // remote name's writing direction from reordering the text around it.
    EXPECT_EQ(shownTitle("fetchPushRemote"), "Fetch \u2068R&D\u2069");
    EXPECT_EQ(shownTitle("commit"), "Commit & Push");
}

// A screen reader reads each row by its title, an ampersand as it is, and the search field by its label.
TEST_F(CommandPaletteTests, TheBusNamesRowsByTheirTitlesAndTheSearchFieldByItsLabel) {
    const testing::TemporaryRepository remote = testing::TemporaryRepository::createBare();
    repository_.addRemote("R&D", remote.path().string());
    git({"push", "--quiet", "--set-upstream", "R&D", "HEAD"});
    auto store = startedStore();
    store->setPushAfterCommit(true);
    CommandPaletteView* palette = openPalette(store);
    ASSERT_NE(palette, nullptr);
    const std::vector<CommandPaletteCommand> commands = palette->visibleCommands();
    ASSERT_EQ(commands.size(), 27U);
    for (const CommandPaletteCommand& command : commands) {
        auto* row = palette->findChild<QPushButton*>(
            QString::fromStdString("vandrel.commandPalette.command." + command.id));
        ASSERT_NE(row, nullptr) << command.id;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(element, nullptr) << command.id;
        EXPECT_EQ(element->role(), QAccessible::Button) << command.id;
        // Compared with the unescaped command title, so an escape that leaked into the accessible
        // name, such as a doubled ampersand, would fail here.
        EXPECT_EQ(element->text(QAccessible::Name).toStdString(), command.title) << command.id;
    }
    const auto named = [&](const char* id) {
        auto* row = palette->findChild<QPushButton*>(QStringLiteral("vandrel.commandPalette.command.") + id);
        return QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(named("fetchPushRemote"), "Fetch \u2068R&D\u2069");
    EXPECT_EQ(named("commit"), "Commit & Push");

    QAccessibleInterface* search = QAccessible::queryAccessibleInterface(
        palette->findChild<QLineEdit*>("vandrel.commandPalette.search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->role(), QAccessible::EditableText);
    EXPECT_EQ(search->text(QAccessible::Name), "Search commands");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(palette)->text(QAccessible::Name), "Command Palette");
    // Every stop Tab reaches in the sheet is named: none is silent for a screen reader.
    for (QWidget* stop : palette->findChildren<QWidget*>()) {
        // Rows take no focus and are skipped by this condition; the search field and the scrolled
        // list are what it is meant to catch.
        if ((stop->focusPolicy() & Qt::TabFocus) && stop->isVisible() && stop->isEnabled()) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).isEmpty())
                << stop->metaObject()->className() << " " << stop->objectName().toStdString();
        }
    }
}

TEST_F(CommandPaletteTests, HistoryListsItsFourCommandsInOrderAndReturnRunsTheFirstLater) {
    auto store = startedStore();
    CommandPaletteView* palette = openPalette(store);
    auto* search = testing::awaitedChild<QLineEdit>(*palette, "vandrel.commandPalette.search");
    ASSERT_NE(search, nullptr);
    // The palette gives the field focus one event-loop turn after it is shown.
    ASSERT_TRUE(eventually([&] { return search->hasFocus(); }));
    // The row Return runs is the current one, drawn in the selection colours; it follows the query.
    const auto currentRowID = [&]() -> std::string {
        const QPushButton* row = palette->currentRow();
        return row != nullptr ? row->objectName().toStdString() : std::string("<none>");
    };
    // Samples a pixel two below the top edge at mid-width: inside the row's 5px padding, so above
    // the title's glyphs, and well away from the rounded corners.
    const auto highlighted = [&](const char* id) {
        auto* row = palette->findChild<QPushButton*>(QStringLiteral("vandrel.commandPalette.command.") + id);
        const QImage image = row->grab().toImage();
        return image.pixelColor(image.width() / 2, 2) == row->palette().color(QPalette::Highlight);
    };
    // On an empty query the first row is the palette's own "commit", not a command that reaches a remote.
    EXPECT_EQ(currentRowID(), "vandrel.commandPalette.command.commit");
    // Mixed case shows that letter case is ignored, and goToHEAD in the result shows that titles
    // are searched, not ids.
    QTest::keyClicks(search, "hiSTory");
    EXPECT_EQ(rowIDs(*palette),
              (std::vector<std::string>{"history", "allHistory", "currentHistory", "goToHEAD"}));
    EXPECT_EQ(currentRowID(), "vandrel.commandPalette.command.history");
    EXPECT_TRUE(highlighted("history"));
    EXPECT_FALSE(highlighted("allHistory"));
    // The query is not trimmed: with the trailing space no title matches any more.
    QTest::keyClicks(search, " ");
    EXPECT_TRUE(rowIDs(*palette).empty());
    EXPECT_EQ(currentRowID(), "<none>");
    // Return on an empty list does nothing and keeps the palette open.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());

    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, Qt::Key_Return);
    // The palette deletes itself on closing, which clears the presenter's guarded pointer.
    ASSERT_TRUE(eventually([&] { return presenter_->palette() == nullptr; }));
    EXPECT_FALSE(store->isCommandPalettePresented());
    EXPECT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    // With a delay of 180 ms, the section must be unchanged after 179 and switch on the last
    // millisecond.
    scheduler_->advance(CommandPaletteView::runDelay - std::chrono::milliseconds(1));
    EXPECT_EQ(store->selectedSection(), RepositorySection::workingCopy);
    scheduler_->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(store->selectedSection(), RepositorySection::history);
}

// The search field keeps the keyboard; the row Return runs is told to the bus as the focus once the
// query changed, and again, as a row made anew, at Down and Up, so that a screen reader speaks it each
// time. A query that matches nothing tells nothing.
TEST_F(CommandPaletteTests, TheRowReturnRunsIsToldAsTheFocusAsTheQueryChangesAndAtTheArrows) {
    auto store = startedStore();
    CommandPaletteView* palette = openPalette(store);
    auto* search = testing::awaitedChild<QLineEdit>(*palette, "vandrel.commandPalette.search");
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(eventually([&] { return search->hasFocus(); }));
    // The object pointer serves for identity comparison only, since the row behind it may already
    // have been deleted.
    struct Told {
        QObject* object;
        QString name;
    };
    std::vector<Told> told;
    const auto toldSince = [&](std::size_t before) {
        std::vector<QString> names;
        for (std::size_t at = before; at < told.size(); ++at) {
            names.push_back(told[at].name);
        }
        return names;
    };
    {
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::Focus && event.accessibleInterface() != nullptr) {
                told.push_back({event.object(), event.accessibleInterface()->text(QAccessible::Name)});
            }
        });
        QTest::keyClicks(search, "hiSTory");
        ASSERT_TRUE(eventually([&] { return !told.empty(); }));
        // Seven letters give one announcement: the first queues it, the others find it queued, and
        // the row is read only when the timer fires.
        EXPECT_EQ(toldSince(0), std::vector<QString>{"Show History"});
        EXPECT_EQ(told.back().object, palette->currentRow());

        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
            const std::size_t before = told.size();
            QObject* previous = told.back().object;
            QTest::keyClick(search, key);
            ASSERT_TRUE(eventually([&] { return told.size() > before; })) << key;
            EXPECT_EQ(toldSince(before), std::vector<QString>{"Show History"}) << key;
            // The old row is still alive while its replacement is built, so the two addresses are
            // sure to differ.
            EXPECT_NE(told.back().object, previous) << key;
            EXPECT_EQ(told.back().object, palette->currentRow()) << key;
        }

        const std::size_t before = told.size();
        QTest::keyClicks(search, "zzz");
        QTest::keyClick(search, Qt::Key_Down);
        // Gives a queued announcement the chance to fire; without these turns the unchanged count
        // would prove nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(told.size(), before);
    }
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->text(), "hiSTory" + QStringLiteral("zzz"));
}

TEST_F(CommandPaletteTests, ShowWorkingCopyRunsLaterButNeverAfterTheWindowClosed) {
    auto store = startedStore();
    // Starts away from the working copy, so that the command has a visible effect.
    store->selectSection(RepositorySection::history);
    ASSERT_EQ(store->selectedSection(), RepositorySection::history);

    CommandPaletteView* palette = openPalette(store);
    ASSERT_TRUE(testing::clickWhenReady(*palette, "vandrel.commandPalette.command.workingCopy"));
    ASSERT_TRUE(eventually([&] { return presenter_->palette() == nullptr; }));
    EXPECT_EQ(store->selectedSection(), RepositorySection::history);
    scheduler_->advance(CommandPaletteView::runDelay);
    EXPECT_EQ(store->selectedSection(), RepositorySection::workingCopy);

    store->selectSection(RepositorySection::history);
    // Reopens through the store's flag this time, without the shortcut.
    store->setCommandPalettePresented(true);
    ASSERT_TRUE(eventually([&] { return presenter_->palette() && presenter_->palette()->isVisible(); }));
    ASSERT_TRUE(
        testing::clickWhenReady(*presenter_->palette(), "vandrel.commandPalette.command.workingCopy"));
    // Closes the store between the click and the end of the delay. The test still holds the store,
    // so it is the check for a closed owner, not an expired pointer, that stops the command.
    store->close();
    scheduler_->advance(CommandPaletteView::runDelay);
    EXPECT_EQ(store->selectedSection(), RepositorySection::history);
}

TEST_F(CommandPaletteTests, ADisabledFirstCommandKeepsThePaletteOpen) {
    auto store = startedStore();
    CommandPaletteView* palette = openPalette(store);
    auto* search = testing::awaitedChild<QLineEdit>(*palette, "vandrel.commandPalette.search");
    ASSERT_NE(search, nullptr);
    // No commit is selected, so Focus Review cannot run.
    QTest::keyClicks(search, "Focus Review");
    ASSERT_EQ(rowIDs(*palette), std::vector<std::string>{"focusReview"});
    EXPECT_FALSE(palette->findChild<QPushButton*>("vandrel.commandPalette.command.focusReview")->isEnabled());
    // Return on a disabled command gives up before the palette is accepted. Advancing the full
    // delay afterwards shows that nothing was scheduled either.
    QTest::keyClick(search, Qt::Key_Return);
    scheduler_->advance(CommandPaletteView::runDelay);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_TRUE(store->isCommandPalettePresented());
}

} // namespace command_palette_tests
} // namespace vandrel
