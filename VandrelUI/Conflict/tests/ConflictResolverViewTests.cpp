#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Conflict/tests/ConflictResolverTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopoverPlacementTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace conflict_resolver_view_tests {

using namespace store_testing;
using testing::eventually;

using conflict_resolver_test_support::pathNamed;

class ConflictResolverViewTests : public conflict_resolver_test_support::ConflictResolverTests {
protected:
    // What comes up as soon as the file list is asked for the keyboard, before it takes it.
    enum class Meanwhile { nothing, aClickOnTheFilter, aModalDialog };
    void saveAndStageTheFirstOfThree(Meanwhile meanwhile);

    // In a window opened on a stopped merge of a file with three blocks, the resolver in `home` is on
    // the second block; away in another section and back, it is still there, with the Result's
    // selection and scroll where they were and the versions beside it on the same block. The Working
    // Copy is entered by hand; the Operation section is where the window opens.
    void keepsTheBlockAwayAndBack(RepositorySection home, RepositorySection away) {
        std::string base;
        std::string ours;
        std::string theirs;
        for (int line = 1; line <= 150; ++line) {
            const std::string number = std::to_string(line);
            const bool changed = line == 20 || line == 80 || line == 140;
            base += "line " + number + "\n";
            ours += (changed ? "ours " : "line ") + number + "\n";
            theirs += (changed ? "theirs " : "line ") + number + "\n";
        }
        divergeFiles({{"a.txt", base}}, {{"a.txt", ours}}, {{"a.txt", theirs}});
        ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
        store_ = startedStore();
        RepositoryWorkspaceView view(
            store_, RepositoryWorkspaceView::Options{.displayName = "Blocks", .openWindow = {}});
        // Wide enough for Current, Result and Incoming side by side in every section, History's wider
        // list included: the editors the test holds are never rebuilt for another arrangement.
        view.resize(2800, 800);
        view.show();
        // The launch selects the first conflict one turn after its first snapshot.
        ASSERT_TRUE(eventually([&] {
            scheduler_->advance(std::chrono::milliseconds(0));
            return store_->selectedSection() == RepositorySection::operation &&
                   store_->selectedChange() == ChangeSelection{.path = pathNamed("a.txt"), .staged = false};
        }));
        if (home == RepositorySection::workingCopy) {
            store_->selectSection(RepositorySection::workingCopy);
            store_->selectChange(ChangeSelection{.path = pathNamed("a.txt"), .staged = false});
        }
        QPointer<ConflictResolverView> resolver;
        ASSERT_TRUE(eventually([&] {
            resolver = view.findChild<ConflictResolverView*>("vandrel.conflict.resolver");
            return resolver != nullptr && resolver->isVisible() && resolver->resultEditor() != nullptr &&
                   !resolver->markerNavigation().isScanning() &&
                   resolver->markerNavigation().index().markers.size() == 9 &&
                   !resolver->resultEditor()->hasPendingAction();
        }));
        ConflictMarkerNavigation& navigation = resolver->markerNavigation();
        ConflictTextView* result = resolver->resultEditor();
        auto* current = resolver->findChild<ConflictTextView*>("vandrel.conflict.oursPane.text");
        auto* incoming = resolver->findChild<ConflictTextView*>("vandrel.conflict.theirsPane.text");
        ASSERT_TRUE(current != nullptr && incoming != nullptr);
        const std::vector<ConflictMarkerIndex::Marker> markers = navigation.index().markers;
        ASSERT_EQ(result->selectedRange(), markers[0].range);

        // On to the second block's start, which the versions beside the Result show too.
        auto* previous = resolver->findChild<QToolButton*>("vandrel.conflict.previousMarker");
        auto* next = testing::awaitedChild<QToolButton>(*resolver, "vandrel.conflict.nextMarker");
        ASSERT_NE(next, nullptr);
        for (std::size_t marker = 1; marker <= 3; ++marker) {
            QTest::mouseClick(next, Qt::LeftButton);
            ASSERT_TRUE(eventually([&] { return result->selectedRange() == markers[marker].range; }))
                << marker;
        }
        ASSERT_TRUE(eventually([&] {
            return navigation.hasExactSourceLocations() && !result->hasPendingAction() &&
                   !current->hasPendingAction() && !incoming->hasPendingAction();
        }));
        const ConflictTextRange currentBlock = navigation.oursReveal()->range;
        const ConflictTextRange incomingBlock = navigation.theirsReveal()->range;
        ASSERT_EQ(current->text().mid(static_cast<int>(currentBlock.location), 7), QStringLiteral("ours 80"));
        ASSERT_EQ(incoming->text().mid(static_cast<int>(incomingBlock.location), 9),
                  QStringLiteral("theirs 80"));
        ASSERT_TRUE(eventually([&] {
            return current->selectedRange() == currentBlock && incoming->selectedRange() == incomingBlock;
        }));
        const int scrolled = result->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);

        store_->selectSection(away);
        ASSERT_TRUE(eventually(
            [&] { return store_->selectedSection() == away && !store_->isHistoryScopeLoading(); }));
        if (away == RepositorySection::tags) {
            ASSERT_TRUE(eventually([&] { return !resolver->isVisible(); }));
            EXPECT_FALSE(navigation.isScanning());
        }
        store_->selectSection(home);
        // The section applies its file again a turn later; a shown-again resolver's rescan waits for the
        // window's clock.
        ASSERT_TRUE(eventually([&] {
            scheduler_->advance(ConflictMarkerNavigation::editDebounce);
            return resolver->isVisible() &&
                   resolver->findChild<QWidget*>("vandrel.conflict.header")->isVisible() &&
                   !store_->isRefreshingConflict() && !navigation.isScanning() &&
                   !result->hasPendingAction() &&
                   resolver->findChild<QLabel*>("vandrel.conflict.markerCount")->text() == "9 markers";
        }));
        EXPECT_EQ(resolver->resultEditor(), result);
        EXPECT_EQ(navigation.selectedLocation(), markers[3].range.location);
        EXPECT_EQ(result->selectedRange(), markers[3].range);
        EXPECT_EQ(result->verticalScrollBar()->value(), scrolled);
        EXPECT_TRUE(previous->isEnabled());
        EXPECT_EQ(current->selectedRange(), currentBlock);
        EXPECT_EQ(incoming->selectedRange(), incomingBlock);
        // Next goes on from there.
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_TRUE(eventually([&] { return result->selectedRange() == markers[4].range; }));
    }
};

TEST_F(ConflictResolverViewTests, NamesTheFileAndStepsThroughItsMarkers) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver();
    open("b.txt");
    EXPECT_EQ(labelText("vandrel.conflict.title"), "Resolve Conflict");
    EXPECT_EQ(labelText("vandrel.conflict.position"), "2 of 3");
    EXPECT_TRUE(labelText("vandrel.conflict.oursPane.title").startsWith("Current: "));
    EXPECT_FALSE(child<QLabel>("vandrel.conflict.origin")->isVisible());
    EXPECT_EQ(labelText("vandrel.conflict.markerCount"), "3 markers");

    // The first marker is selected and revealed without taking focus.
    ConflictTextView* result = resolver.resultEditor();
    ASSERT_TRUE(eventually(
        [&] { return result->selectedRange() == (ConflictTextRange{.location = 0, .length = 7}); }));
    EXPECT_EQ(resolver.markerNavigation().selectedLocation(), 0);
    EXPECT_FALSE(result->hasFocus());

    auto* previous = child<QToolButton>("vandrel.conflict.previousMarker");
    auto* next = child<QToolButton>("vandrel.conflict.nextMarker");
    EXPECT_FALSE(previous->isEnabled());
    std::vector<std::int64_t> visited;
    while (next->isEnabled()) {
        QTest::mouseClick(next, Qt::LeftButton);
        ASSERT_TRUE(eventually(
            [&] { return result->selectedRange().location != (visited.empty() ? 0 : visited.back()); }));
        visited.push_back(result->selectedRange().location);
        ASSERT_TRUE(eventually([&] { return labelText("vandrel.conflict.markerCount") == "3 markers"; }));
        ASSERT_LE(visited.size(), 3U);
    }
    ASSERT_EQ(visited.size(), 2U);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return result->selectedRange().location == visited.front(); }));

    // Typing rescans 0.1 s after the last keystroke, on the window's clock.
    result->moveCursor(QTextCursor::End);
    result->setFocus();
    QTest::keyClicks(result, "x");
    ASSERT_TRUE(eventually([&] { return labelText("vandrel.conflict.markerCount") == "Checking\u2026"; }));
    EXPECT_FALSE(next->isEnabled());
    scheduler_->advance(std::chrono::milliseconds(99));
    QTest::qWait(20);
    EXPECT_TRUE(resolver.markerNavigation().isScanning());
    scheduler_->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(eventually([&] { return labelText("vandrel.conflict.markerCount") == "3 markers"; }));
    EXPECT_TRUE(store_->hasUnsavedConflictResult());
    EXPECT_EQ(labelText("vandrel.conflict.draftNote"),
              "Unsaved Result draft \u2014 kept while switching files in this window.");
}

// A resolver made while the store already holds the file's document, as when the workspace builds it
// anew, counts the markers at once, and the document read again beside it does not wait for the clock.
TEST_F(ConflictResolverViewTests, AResolverOverAnAlreadyLoadedFileCountsItsMarkersAtOnce) {
    mergeThreeFiles();
    showResolver();
    open("b.txt");
    resolver_ = std::make_unique<ConflictResolverView>(store_);
    resolver_->resize(1200, 700);
    resolver_->show();
    store_->selectChange(ChangeSelection{.path = pathNamed("b.txt"), .staged = false});
    ASSERT_TRUE(eventually([&] {
        return !store_->isRefreshingConflict() && !resolver_->markerNavigation().isScanning() &&
               labelText("vandrel.conflict.markerCount") == "3 markers";
    }));
    EXPECT_FALSE(store_->hasUnsavedConflictResult());
}

TEST_F(ConflictResolverViewTests, LinesUpADiff3BlockInBothSidesButNotADuplicatedOne) {
    repository_.git({"config", "merge.conflictStyle", "diff3"});
    divergeFiles({{"a.txt", "top\nx\nend\n"}, {"d.txt", "1\nx\n2\nx\n3\n"}},
                 {{"a.txt", "top\nours\nend\n"}, {"d.txt", "1\nO\n2\nO\n3\n"}},
                 {{"a.txt", "top\ntheirs\nend\n"}, {"d.txt", "1\nT\n2\nT\n3\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    ASSERT_TRUE(eventually([&] { return resolver.markerNavigation().hasExactSourceLocations(); }));
    EXPECT_EQ(resolver.markerNavigation().oursReveal()->range,
              (ConflictTextRange{.location = 4, .length = 5}));
    EXPECT_EQ(resolver.markerNavigation().theirsReveal()->range,
              (ConflictTextRange{.location = 4, .length = 7}));
    EXPECT_TRUE(eventually([&] {
        return labelText("vandrel.conflict.alignment") ==
               "Whole-file sources \u2014 matching conflict text revealed; scrolling is independent.";
    }));
    auto* ours = child<ConflictTextView>("vandrel.conflict.oursPane.text");
    EXPECT_TRUE(
        eventually([&] { return ours->selectedRange() == (ConflictTextRange{.location = 4, .length = 5}); }));

    open("d.txt");
    ASSERT_TRUE(eventually([&] { return !resolver.markerNavigation().isAligningSources(); }));
    EXPECT_FALSE(resolver.markerNavigation().hasExactSourceLocations());
    EXPECT_TRUE(eventually([&] {
        return labelText("vandrel.conflict.alignment") ==
               "Whole-file sources \u2014 some conflict locations unavailable; scroll to compare.";
    }));
}

TEST_F(ConflictResolverViewTests, SavesAnEditedBlockByteForByte) {
    const std::string head = "one\xC2\xA0space\r\nsep\xE2\x80\xA8here\r\nlone\rcr\r\n";
    std::string filler;
    for (int line = 0; line < 120; ++line) {
        filler += "filler " + std::to_string(line) + "\r\n";
    }
    divergeFiles({{"a.txt", head + "mid\r\n" + filler}, {"b.txt", "b\n"}},
                 {{"a.txt", head + "ours\r\n" + filler}, {"b.txt", "b ours\n"}},
                 {{"a.txt", head + "theirs\r\n" + filler}, {"b.txt", "b theirs\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    ConflictTextView* result = resolver.resultEditor();
    const std::string working = repository_.readFile("a.txt");
    EXPECT_EQ(result->text().toStdString(), working);

    // The user replaces the whole block by typing over it.
    QTextCursor block = result->document()->find(QStringLiteral("<<<<<<<"));
    const QTextCursor end = result->document()->find(QStringLiteral(">>>>>>>"));
    block.setPosition(end.block().position() + end.block().length() - 1, QTextCursor::KeepAnchor);
    result->setTextCursor(block);
    result->setFocus();
    QTest::keyClicks(result, "resolved");
    const std::size_t start = working.find("<<<<<<<");
    const std::size_t stop = working.find_first_of("\r\n", working.find(">>>>>>>"));
    const std::string expected = working.substr(0, start) + "resolved" + working.substr(stop);
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == expected; }));
    scheduler_->advance(ConflictMarkerNavigation::editDebounce);
    auto* save = child<QPushButton>("vandrel.conflict.saveAndStage");
    ASSERT_TRUE(eventually([&] { return save->isEnabled(); }));
    EXPECT_EQ(resolver.resolutionStatus(),
              "Saves Result to this file and stages it. The merge remains open.");
    QTest::keyClick(result, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(
        eventually([&] {
            return !store_->isResolvingConflict() &&
                   repository_.git({"diff", "--name-only", "--diff-filter=U"}) == "b.txt\n";
        }));
    EXPECT_EQ(repository_.git({"show", ":a.txt"}), expected);
    EXPECT_EQ(repository_.readFile("a.txt"), expected);
}

// The find bar searches the editor with the focus; in the Result it selects and scrolls, never edits.
TEST_F(ConflictResolverViewTests, FindSearchesThePaneWithTheFocusAndLeavesTheResultAndItsUndoAlone) {
    divergeFiles({{"a.txt", "alpha\nshared\nomega\n"}}, {{"a.txt", "alpha\nours Shared\nomega\n"}},
                 {{"a.txt", "alpha\ntheirs shared shared\nomega\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    ConflictTextView* result = resolver.resultEditor();
    TextFindBar* bar = resolver.findBar();
    auto* count = bar->findChild<QLabel*>("vandrel.find.count");
    const QString text = result->text();
    const std::string stored = store_->conflictResult();
    const int undoSteps = result->document()->availableUndoSteps();
    const bool undoable = result->document()->isUndoAvailable();

    result->setFocus();
    QTest::keyClick(result, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isOpen());
    QTest::keyClicks(bar->field(), "shared");
    ASSERT_TRUE(eventually([&] { return count->text() == QStringLiteral("1 of 3"); }))
        << count->text().toStdString();
    EXPECT_EQ(result->textCursor().selectedText(), QStringLiteral("Shared"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(count->text(), QStringLiteral("2 of 3"));
    EXPECT_EQ(result->textCursor().selectedText(), QStringLiteral("shared"));
    bar->findChild<QAbstractButton*>("vandrel.find.matchCase")->click();
    ASSERT_TRUE(eventually([&] { return count->text() == QStringLiteral("1 of 2"); }));
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count->text(), QStringLiteral("2 of 2"));

    EXPECT_EQ(result->text(), text);
    EXPECT_EQ(store_->conflictResult(), stored);
    EXPECT_EQ(result->document()->availableUndoSteps(), undoSteps);
    EXPECT_EQ(result->document()->isUndoAvailable(), undoable);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), result);
    EXPECT_TRUE(result->extraSelections().isEmpty());

    // A side pane with the focus is the one searched.
    auto* ours = child<ConflictTextView>("vandrel.conflict.oursPane.text");
    ASSERT_NE(ours, nullptr);
    ours->setFocus();
    QTest::keyClick(ours, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isOpen());
    EXPECT_EQ(bar->target(), ours);
    ASSERT_TRUE(eventually([&] { return count->text() == QStringLiteral("No matches"); }));
    bar->findChild<QAbstractButton*>("vandrel.find.matchCase")->click();
    ASSERT_TRUE(eventually([&] { return count->text() == QStringLiteral("1 of 1"); }));
    EXPECT_EQ(ours->textCursor().selectedText(), QStringLiteral("Shared"));
    EXPECT_EQ(result->text(), text);
    EXPECT_EQ(result->document()->availableUndoSteps(), undoSteps);
}

// Copy, paste and drop carry the file's own characters: a no-break space, U+2028 and U+2029 as they
// are, and each line break in the form its text holds.
TEST_F(ConflictResolverViewTests, CopyPasteAndDropCarryTheFilesOwnCharacters) {
    const std::string head = "one\xC2\xA0space\r\nsep\xE2\x80\xA8here\xE2\x80\xA9para\nlone\rcr\r\n";
    divergeFiles({{"a.txt", head + "mid\r\n"}}, {{"a.txt", head + "ours\r\n"}},
                 {{"a.txt", head + "theirs\r\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    ConflictTextView* result = resolver.resultEditor();
    const std::string working = repository_.readFile("a.txt");
    ASSERT_EQ(store_->conflictResult(), working);
    QClipboard* clipboard = QApplication::clipboard();
    const auto clipped = [&] { return clipboard->text().toStdString(); };

    // A source pane copies its version exactly.
    auto* ours = child<ConflictTextView>("vandrel.conflict.oursPane.text");
    ours->setFocus();
    QTest::keyClick(ours, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ours, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipped(), head + "ours\r\n");

    // The whole Result copied and pasted over itself is the same bytes.
    QSignalSpy edits(result, &ConflictTextView::textEdited);
    result->setFocus();
    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipped(), working);
    QTest::keyClick(result, Qt::Key_V, Qt::ControlModifier);
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().front().toString().toStdString(), working);
    EXPECT_EQ(store_->conflictResult(), working);

    // Pasted at the end, it keeps its own breaks beside the Result's.
    result->moveCursor(QTextCursor::End);
    QTest::keyClick(result, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(store_->conflictResult(), working + working);

    // A text dropped from elsewhere comes in as it is.
    QMimeData dragged;
    dragged.setText(QString::fromUtf8("x\xC2\xA0y\nz\rw\xE2\x80\xA8"));
    const QPoint there = result->cursorRect().center();
    QDragEnterEvent enter(there, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(result->viewport(), &enter);
    QDropEvent drop(QPointF(there), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(result->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(store_->conflictResult(), working + working + dragged.text().toStdString());
}

// Tags hides the resolver, which scans the Result again once it is back.
TEST_F(ConflictResolverViewTests, ASectionSwitchKeepsTheChosenMarkerAndTheResultsPlace) {
    keepsTheBlockAwayAndBack(RepositorySection::workingCopy, RepositorySection::tags);
}

// The window opens on the stopped merge in the Operation section and selects its first conflict there;
// another section sets the conflict aside, and the section reapplies its file on the way back.
TEST_F(ConflictResolverViewTests, TheMergeWorkspaceKeepsTheChosenMarkerAcrossAnotherSection) {
    keepsTheBlockAwayAndBack(RepositorySection::operation, RepositorySection::tags);
}

// Resolves a.txt of the three conflicted files with ours and presses Save and Stage Resolution, after
// which the file list is asked to take the keyboard for the next conflicted file; `meanwhile` comes up
// as soon as it is asked, before it takes it: the user clicks the filter above the list, or a modal
// dialog opens.
void ConflictResolverViewTests::saveAndStageTheFirstOfThree(Meanwhile meanwhile) {
    mergeThreeFiles();
    store_ = startedStore();
    RepositoryWorkspaceView view(store_,
                                 RepositoryWorkspaceView::Options{.displayName = "Blocks", .openWindow = {}});
    // Wide enough that the resolver shows its three columns, each source with its own button, whatever
    // widths the sidebar and the file list were left at.
    view.resize(1900, 800);
    testing::activate(view);
    store_->selectSection(RepositorySection::workingCopy);
    store_->selectChange(ChangeSelection{.path = pathNamed("a.txt"), .staged = false});
    QPointer<ConflictResolverView> resolver;
    ASSERT_TRUE(eventually([&] {
        resolver = view.findChild<ConflictResolverView*>("vandrel.conflict.resolver");
        return resolver != nullptr && resolver->isVisible() && store_->conflictDocument() &&
               store_->conflictDocument()->path == pathNamed("a.txt") && !store_->isRefreshingConflict();
    }));
    auto* save = testing::awaitedChild<QPushButton>(*resolver, "vandrel.conflict.saveAndStage");
    ASSERT_NE(save, nullptr);
    // With the markers left, the primary button is drawn as disabled as it is.
    EXPECT_TRUE(testing::drawsLikeAnyDisabledButton(*save));
    ASSERT_TRUE(testing::clickWhenReady(*resolver, "vandrel.conflict.oursPane.useWhole"));
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == "a ours\n"; }));
    // The Result is scanned for markers on the window's clock once its editor holds the new text.
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return save->isEnabled();
    })) << resolver->resolutionStatus();
    save->setFocus(Qt::MouseFocusReason);
    auto* filter = testing::awaitedChild<QLineEdit>(view, "vandrel.workingCopy.filter");
    ASSERT_NE(filter, nullptr);
    const std::uint64_t focusRequests = store_->conflictFileFocusRequest();
    bool cameUp = false;
    QMessageBox dialog(QMessageBox::Information, "Vandrel", "Meanwhile", QMessageBox::Ok);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (meanwhile != Meanwhile::nothing) {
        // The file list hears the request first: it was told of the store's changes before this was.
        QObject::connect(store_.get(), &RepositoryStore::selectionChanged, filter, [&] {
            if (!cameUp && store_->conflictFileFocusRequest() != focusRequests) {
                cameUp = true;
                if (meanwhile == Meanwhile::aClickOnTheFilter) {
                    QTest::mouseClick(filter, Qt::LeftButton, Qt::NoModifier,
                                      QPoint(8, filter->height() / 2));
                } else {
                    dialog.show();
                }
            }
        });
    }
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(eventually(
        [&] {
            return !store_->isResolvingConflict() && store_->selectedChange() &&
                   store_->selectedChange()->path == pathNamed("b.txt");
        },
        10000));
    auto* outline = view.findChild<WorkingCopyOutline*>();
    ASSERT_NE(outline, nullptr);
    if (meanwhile != Meanwhile::nothing) {
        // The store tells its views on its next turn.
        ASSERT_TRUE(eventually([&] { return cameUp; }));
        QCoreApplication::processEvents();
        if (meanwhile == Meanwhile::aClickOnTheFilter) {
            EXPECT_EQ(QApplication::focusWidget(), filter)
                << (QApplication::focusWidget() != nullptr
                        ? QApplication::focusWidget()->objectName().toStdString()
                        : std::string("no focus"));
        } else {
            // Nor is it taken behind the dialog, to be found there once the dialog is gone.
            EXPECT_NE(view.window()->focusWidget(), outline);
            dialog.close();
        }
        return;
    }
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == outline; }))
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString()
                                                   : std::string("no focus"));
    EXPECT_EQ(outline->currentIndex(), outline->indexOf(WorkingCopyFileTree::Identity::file(
                                           ChangeSelection{.path = pathNamed("b.txt"), .staged = false})));
}

// Saving moves the selection on to the next conflicted file, and the keyboard goes with it: to that
// file's row, not to wherever the disabled button would pass it (the sidebar's filter).
TEST_F(ConflictResolverViewTests, AfterSaveAndStageTheKeyboardIsOnTheNextConflictedFile) {
    saveAndStageTheFirstOfThree(Meanwhile::nothing);
}

// The file list takes the keyboard a moment after it was asked, and only if nothing happened meanwhile:
// a click before then keeps the keyboard where the user put it, and a modal dialog keeps it from the list.
TEST_F(ConflictResolverViewTests, AClickBeforeTheFileListTakesTheKeyboardAfterSavingKeepsItThere) {
    saveAndStageTheFirstOfThree(Meanwhile::aClickOnTheFilter);
}

TEST_F(ConflictResolverViewTests,
       AModalDialogUpBeforeTheFileListTakesTheKeyboardAfterSavingKeepsItFromTheList) {
    saveAndStageTheFirstOfThree(Meanwhile::aModalDialog);
}

TEST_F(ConflictResolverViewTests, UseWholeAsksOnlyOverEditsAndCanBeUndone) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    auto* useOurs = child<QPushButton>("vandrel.conflict.oursPane.useWhole");
    EXPECT_EQ(useOurs->text(), "Use Whole Current");
    QTest::mouseClick(useOurs, Qt::LeftButton);
    EXPECT_EQ(resolver.replaceConfirmation(), nullptr);
    EXPECT_EQ(store_->conflictResult(), "a ours\n");
    EXPECT_TRUE(eventually([&] { return resolver.resultEditor()->text() == "a ours\n"; }));

    ConflictTextView* result = resolver.resultEditor();
    result->moveCursor(QTextCursor::End);
    result->setFocus();
    QTest::keyClicks(result, "mine");
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == "a ours\nmine"; }));
    QTest::mouseClick(child<QPushButton>("vandrel.conflict.theirsPane.useWhole"), Qt::LeftButton);
    ASSERT_NE(resolver.replaceConfirmation(), nullptr);
    EXPECT_EQ(resolver.replaceConfirmation()->text(), "Replace the entire Result?");
    EXPECT_EQ(resolver.pendingReplacement(), ConflictSource::replayed);
    EXPECT_FALSE(store_->automaticFetchReviewOwners().empty());
    ASSERT_TRUE(testing::clickWhenReady(*resolver.replaceConfirmation(),
                                        "vandrel.conflict.replaceConfirmation.replace"));
    ASSERT_TRUE(eventually([&] { return result->text() == "a theirs\n"; }));
    EXPECT_EQ(resolver.pendingReplacement(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return store_->automaticFetchReviewOwners().empty(); }));
    result->undo();
    EXPECT_TRUE(eventually([&] { return store_->conflictResult() == "a ours\nmine"; }));
}

// A file that begins with a byte-order mark: neither the Result nor a pane shows the mark, no edit loses
// it, a Result back at the file's text is no draft, and the saved resolution begins with it.
TEST_F(ConflictResolverViewTests, KeepsAByteOrderMarkThroughEditsAndTheSave) {
    const std::string mark = "\xEF\xBB\xBF";
    divergeFiles({{"a.txt", mark + "top\nmid\nend\n"}, {"b.txt", "b\n"}},
                 {{"a.txt", mark + "top\nours\nend\n"}, {"b.txt", "b ours\n"}},
                 {{"a.txt", mark + "top\ntheirs\nend\n"}, {"b.txt", "b theirs\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    const std::string working = repository_.readFile("a.txt");
    ASSERT_TRUE(working.starts_with(mark + "top\n<<<<<<<"));
    ConflictTextView* result = resolver.resultEditor();
    auto* ours = child<ConflictTextView>("vandrel.conflict.oursPane.text");
    EXPECT_TRUE(result->document()->toPlainText().startsWith(QStringLiteral("top\n<<<<<<<")));
    EXPECT_EQ(ours->document()->toPlainText(), QStringLiteral("top\nours\nend\n"));
    EXPECT_EQ(ours->text().toStdString(), mark + "top\nours\nend\n");
    EXPECT_FALSE(store_->hasUnsavedConflictResult());

    result->setFocus();
    const auto typed = [&](QTextCursor::MoveOperation where, const char* keys, const std::string& expected) {
        result->moveCursor(where);
        QTest::keyClicks(result, keys);
        return eventually([&] { return store_->conflictResult() == expected; });
    };
    ASSERT_TRUE(typed(QTextCursor::Start, "x", mark + "x" + working.substr(mark.size())));
    EXPECT_TRUE(store_->hasUnsavedConflictResult());
    result->undo();
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == working; }));
    EXPECT_FALSE(store_->hasUnsavedConflictResult());
    ASSERT_TRUE(typed(QTextCursor::End, "y", working + "y"));
    QTest::keyClick(result, Qt::Key_Backspace);
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == working; }));
    EXPECT_FALSE(store_->hasUnsavedConflictResult());
    EXPECT_EQ(labelText("vandrel.conflict.draftNote"),
              "Result starts with the working file, including Git\u2019s automatic merges.");

    // The block replaced in one edit, then saved and staged from the window.
    QTextCursor block = result->document()->find(QStringLiteral("<<<<<<<"));
    const QTextCursor end = result->document()->find(QStringLiteral(">>>>>>>"));
    block.setPosition(end.block().position() + end.block().length() - 1, QTextCursor::KeepAnchor);
    result->setTextCursor(block);
    QTest::keyClicks(result, "resolved");
    const std::string expected = mark + "top\nresolved\nend\n";
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == expected; }));
    scheduler_->advance(ConflictMarkerNavigation::editDebounce);
    auto* save = child<QPushButton>("vandrel.conflict.saveAndStage");
    ASSERT_TRUE(eventually([&] { return save->isEnabled(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(eventually(
        [&] {
            return !store_->isResolvingConflict() &&
                   repository_.git({"diff", "--name-only", "--diff-filter=U"}) == "b.txt\n";
        },
        10000));
    EXPECT_EQ(repository_.git({"show", ":a.txt"}), expected);
    EXPECT_EQ(repository_.readFile("a.txt"), expected);
}

// A whole version of a long file is read into a document off the main thread, as a newly opened file
// is; one undo brings the edited Result back, line breaks and all, and the next undoes the edit.
TEST_F(ConflictResolverViewTests, UseWholeOfALongFileLoadsInTheBackgroundAndUndoesInOneStep) {
    const auto lines = [](const char* middle) {
        std::string text;
        for (int line = 0; line < 8000; ++line) {
            text += "line " + std::to_string(line) + (line % 3 == 0 ? "\r\n" : line % 3 == 1 ? "\n" : "\r");
            if (line == 4000) {
                text += std::string(middle) + "\r\n";
            }
        }
        return text;
    };
    divergeFiles({{"long.txt", lines("mid")}}, {{"long.txt", lines("ours")}},
                 {{"long.txt", lines("theirs")}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("long.txt");
    ConflictTextView* result = resolver.resultEditor();
    ASSERT_GE(result->text().size(), ConflictTextView::backgroundLoadUnits);
    ASSERT_TRUE(eventually([&] { return !result->isLoading(); }, 20000));
    const std::string working = repository_.readFile("long.txt");
    result->setFocus();
    result->moveCursor(QTextCursor::End);
    QTest::keyClicks(result, "mine");
    const std::string edited = working + "mine";
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == edited; }));

    const QPointer<QTextDocument> editedDocument = result->document();
    QTest::mouseClick(child<QPushButton>("vandrel.conflict.oursPane.useWhole"), Qt::LeftButton);
    ASSERT_NE(resolver.replaceConfirmation(), nullptr);
    ASSERT_TRUE(testing::clickWhenReady(*resolver.replaceConfirmation(),
                                        "vandrel.conflict.replaceConfirmation.replace"));
    EXPECT_EQ(store_->conflictResult(), lines("ours"));
    ASSERT_TRUE(eventually(
        [&] {
            return result->text().toStdString() == lines("ours") && !result->isLoading() &&
                   result->document() != editedDocument;
        },
        20000));
    EXPECT_FALSE(result->isReadOnly());

    result->undo();
    EXPECT_EQ(result->document(), editedDocument.data());
    EXPECT_EQ(result->text().toStdString(), edited);
    EXPECT_EQ(result->document()->toRawText(),
              ConflictEditorText(QString::fromStdString(edited)).editorText());
    EXPECT_EQ(store_->conflictResult(), edited);
    result->undo();
    EXPECT_TRUE(eventually([&] { return store_->conflictResult() == working; }));
    EXPECT_FALSE(store_->hasUnsavedConflictResult());
}

// The Result of a long file takes edits as soon as its own document is made: the versions beside it
// are read in only afterwards, and then hold their whole text. An undo right after opening takes back
// the edit, never the loaded file.
TEST_F(ConflictResolverViewTests, TheLongResultTakesEditsBeforeTheVersionsBesideItAreReadIn) {
    const auto lines = [](const char* middle) {
        std::string text;
        for (int line = 0; line < 8000; ++line) {
            text += "line " + std::to_string(line) + "\n";
            if (line == 4000) {
                text += std::string(middle) + "\n";
            }
        }
        return text;
    };
    divergeFiles({{"long.txt", lines("mid")}, {"short.txt", "mid\n"}},
                 {{"long.txt", lines("ours")}, {"short.txt", "ours\n"}},
                 {{"long.txt", lines("theirs")}, {"short.txt", "theirs\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    // The editors, made for the first file shown, stay for the next.
    open("short.txt");
    ConflictTextView* ours = child<ConflictTextView>("vandrel.conflict.oursPane.text");
    ConflictTextView* theirs = child<ConflictTextView>("vandrel.conflict.theirsPane.text");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    bool sourceLoadedFirst = false;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    for (ConflictTextView* source : {ours, theirs}) {
        QObject::connect(source, &ConflictTextView::loaded, &receiver, [&] {
            sourceLoadedFirst = sourceLoadedFirst || resolver.resultEditor()->isLoading();
        });
    }
    open("long.txt");
    ConflictTextView* result = resolver.resultEditor();
    ASSERT_GE(result->text().size(), ConflictTextView::backgroundLoadUnits);
    ASSERT_TRUE(eventually([&] { return !result->isLoading(); }, 20000));
    EXPECT_FALSE(sourceLoadedFirst);
    EXPECT_FALSE(result->isReadOnly());
    const std::string working = repository_.readFile("long.txt");
    result->moveCursor(QTextCursor::Start);
    QTest::keyClicks(result, "x");
    EXPECT_EQ(store_->conflictResult(), "x" + working);

    result->undo();
    EXPECT_EQ(store_->conflictResult(), working);
    EXPECT_FALSE(result->document()->isUndoAvailable());
    result->undo();
    EXPECT_EQ(result->text().toStdString(), working);
    EXPECT_EQ(store_->conflictResult(), working);

    ASSERT_TRUE(eventually([&] { return !ours->isLoading() && !theirs->isLoading(); }, 20000));
    EXPECT_FALSE(sourceLoadedFirst);
    const auto shows = [](const ConflictTextView* editor, const std::string& text) {
        return editor->text().toStdString() == text &&
               editor->document()->toRawText() ==
                   ConflictEditorText(QString::fromStdString(text)).editorText();
    };
    EXPECT_TRUE(shows(ours, lines("ours")));
    EXPECT_TRUE(shows(theirs, lines("theirs")));
}

TEST_F(ConflictResolverViewTests, StatusFollowsItsPrecedenceAndTheFooterStacksWhenNarrow) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    auto* save = child<QPushButton>("vandrel.conflict.saveAndStage");
    auto* reload = child<QPushButton>("vandrel.conflict.reload");
    EXPECT_EQ(resolver.resolutionStatus(),
              "Remove the remaining conflict markers from Result before staging.");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(reload->isVisible());

    const auto resultIs = [&](std::string text) {
        store_->setConflictResult(std::move(text));
        if (!eventually([&] { return resolver.markerNavigation().isScanning(); })) {
            return false;
        }
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return eventually([&] {
            return !resolver.markerNavigation().isScanning() &&
                   resolver.resultEditor()->text().toStdString() == store_->conflictResult();
        });
    };
    ASSERT_TRUE(resultIs("kept\n=======\nline\n"));
    EXPECT_TRUE(eventually([&] { return save->isEnabled(); }));
    ASSERT_TRUE(resultIs("kept\n>>>>>>> topic\n"));
    EXPECT_TRUE(eventually([&] { return !save->isEnabled(); }));

    // Changed on disk comes before every blocker and offers Reload.
    repository_.writeFile("a.txt", "outside\n");
    store_->loadConflictDocument(pathNamed("a.txt"), true);
    ASSERT_TRUE(eventually([&] { return store_->conflictChangedOnDisk(); }));
    EXPECT_EQ(resolver.resolutionStatus(), "File changed on disk \u2014 Result draft kept.");
    EXPECT_TRUE(eventually([&] { return reload->isVisible() && !save->isEnabled(); }));

    // 399 wide stacks the actions at the trailing edge in a taller footer; 400 keeps one row.
    resolver.resize(399, 700);
    ASSERT_TRUE(eventually([&] { return resolver.isNarrowFooter(); }));
    auto* footer = child<QWidget>("vandrel.conflict.footer");
    EXPECT_EQ(footer->height(), 108);
    EXPECT_TRUE(eventually([&] { return save->geometry().top() > reload->geometry().bottom(); }));
    EXPECT_EQ(save->geometry().right(), reload->geometry().right());
    EXPECT_EQ(resolver.arrangement(), ConflictArrangement::vertical);
    resolver.resize(400, 700);
    ASSERT_TRUE(eventually([&] { return !resolver.isNarrowFooter(); }));
    EXPECT_EQ(footer->height(), 80);
    EXPECT_TRUE(eventually([&] { return save->geometry().top() == reload->geometry().top(); }));
}

TEST_F(ConflictResolverViewTests, SavesAWholeBinaryVersionAtOnceAndNotesADeletion) {
    const std::string ours("ours\0bin", 8);
    divergeFiles({{"bin.dat", std::string("base\0bin", 8)}, {"gone.dat", std::string("g\0", 2)}},
                 {{"bin.dat", ours}, {"gone.dat", std::string("g2\0", 3)}},
                 {{"bin.dat", std::string("theirs\0bin", 10)}, {"gone.dat", ""}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ConflictResolverView& resolver = showResolver();
    open("gone.dat");
    auto* panel = child<QWidget>("vandrel.conflict.binary");
    ASSERT_TRUE(eventually([&] { return panel->isVisible(); }));
    EXPECT_TRUE(child<QPushButton>("vandrel.conflict.binary.ours")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("vandrel.conflict.binary.theirs")->isEnabled());
    EXPECT_TRUE(child<QLabel>("vandrel.conflict.binary.deletionNote")->isVisible());

    // The description wraps at the width the panel gives it and is shown whole, however narrow.
    auto* description = child<QLabel>("vandrel.conflict.binary.description");
    EXPECT_TRUE(description->wordWrap());
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    for (const int width : {420, 600, 1000}) {
        resolver.resize(width, 700);
        EXPECT_TRUE(eventually([&] {
            const int room = std::min(panel->width() - 48, 480);
            return panel->width() == width && description->width() == room &&
                   description->height() >= description->heightForWidth(room) &&
                   panel->rect().contains(description->geometry());
        })) << width;
    }

    open("bin.dat");
    auto* take = child<QPushButton>("vandrel.conflict.binary.ours");
    ASSERT_TRUE(eventually([&] {
        return take->isEnabled() && !child<QLabel>("vandrel.conflict.binary.deletionNote")->isVisible();
    }));
    EXPECT_EQ(take->text(), "Save && Stage Whole Current");
    QTest::mouseClick(take, Qt::LeftButton);
    ASSERT_TRUE(
        eventually([&] {
            return !store_->isResolvingConflict() &&
                   repository_.git({"diff", "--name-only", "--diff-filter=U"}) == "gone.dat\n";
        }));
    EXPECT_EQ(repository_.git({"show", ":bin.dat"}), ours);
}

// An unmerged index that no operation records, each file missing one stage: deleted on our side
// (stages 1 and 3) and added on both (stages 2 and 3).
TEST_F(ConflictResolverViewTests, ABareUnmergedIndexShowsTheStagesItHas) {
    repository_.writeFile("gone.txt", "gone\n");
    repository_.writeFile("keep.txt", "keep\n");
    repository_.stageAll();
    repository_.commit("base");
    repository_.createBranch("topic");
    repository_.git({"rm", "-q", "gone.txt"});
    repository_.writeFile("both.txt", "both ours\n");
    repository_.stageAll();
    repository_.commit("ours");
    repository_.checkout("topic");
    repository_.writeFile("gone.txt", "gone theirs\n");
    repository_.writeFile("both.txt", "both theirs\n");
    repository_.stageAll();
    repository_.commit("theirs");
    repository_.checkout("main");
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    // The merge is forgotten; its index stages stay.
    repository_.git({"update-ref", "-d", "MERGE_HEAD"});
    for (const char* file : {"MERGE_MSG", "MERGE_MODE"}) {
        std::filesystem::remove(repository_.gitDirectory() / file);
    }
    ASSERT_EQ(repository_.git({"ls-files", "-u", "--", "gone.txt"}).find(" 2\t"), std::string::npos);
    ASSERT_EQ(repository_.git({"ls-files", "-u", "--", "both.txt"}).find(" 1\t"), std::string::npos);

    ConflictResolverView& resolver = showResolver();
    open("gone.txt");
    const QString unmerged =
        QStringLiteral("Unmerged index \u2014 resolve and stage each conflict. No active merge or rebase is recorded.");
    EXPECT_EQ(labelText("vandrel.conflict.origin"), unmerged);
    EXPECT_EQ(labelText("vandrel.conflict.oursPane.title"), "OURS");
    EXPECT_TRUE(child<QLabel>("vandrel.conflict.oursPane.unavailable")->isVisible());
    EXPECT_TRUE(labelText("vandrel.conflict.oursPane.unavailable").startsWith("This version was deleted, not empty."));
    EXPECT_FALSE(child<QPushButton>("vandrel.conflict.oursPane.useWhole")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("vandrel.conflict.theirsPane.useWhole")->isEnabled());
    EXPECT_EQ(child<ConflictTextView>("vandrel.conflict.theirsPane.text")->text(), "gone theirs\n");
    EXPECT_EQ(resolver.resolutionStatus(),
              "Saves Result to this file and stages it. Resolve the remaining conflicts separately; HEAD is unchanged.");
    const auto menuOffersBase = [&] {
        auto* menu = child<QMenu>("vandrel.conflict.menu.items");
        emit menu->aboutToShow();
        return menu->findChild<QAction*>("vandrel.conflict.showBase") != nullptr;
    };
    EXPECT_TRUE(menuOffersBase());

    open("both.txt");
    EXPECT_EQ(labelText("vandrel.conflict.origin"), unmerged);
    EXPECT_FALSE(child<QLabel>("vandrel.conflict.oursPane.unavailable")->isVisible());
    EXPECT_EQ(child<ConflictTextView>("vandrel.conflict.oursPane.text")->text(), "both ours\n");
    EXPECT_EQ(child<ConflictTextView>("vandrel.conflict.theirsPane.text")->text(), "both theirs\n");
    EXPECT_TRUE(child<QPushButton>("vandrel.conflict.oursPane.useWhole")->isEnabled());
    EXPECT_FALSE(menuOffersBase());
    EXPECT_EQ(labelText("vandrel.conflict.markerCount"), "3 markers");
}

TEST_F(ConflictResolverViewTests, AStatusTooLongForTheFooterOpensInItsDetails) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver(420, 700);
    open("a.txt");
    auto* status = child<QLabel>("vandrel.conflict.status");
    auto* details = child<QPushButton>("vandrel.conflict.statusDetails");
    ASSERT_TRUE(eventually([&] { return details->isVisible() && !status->isVisible(); }));
    EXPECT_EQ(details->text(), "Resolution status \u2014 Details");
    testing::activate(resolver);
    QTest::mouseClick(details, Qt::LeftButton);
    auto* popover = child<QFrame>("vandrel.conflict.statusPopover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(eventually([&] { return popover->isVisible(); }));
    EXPECT_EQ(popover->width(), 320);
    auto* text = popover->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), resolver.resolutionStatus());
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->wordWrap());
    // A dialog under the resolver, opening on its text; Escape gives the focus back to Details.
    const QPointer<QFrame> open = popover;
    EXPECT_EQ(QApplication::focusWidget(), text);
    ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
        &resolver, popover, QAccessible::Dialog, QStringLiteral("Resolution Status"), details));
    EXPECT_TRUE(eventually([&] { return open.isNull(); }));

    // With room for the whole text the status is shown in place.
    resolver.resize(1200, 700);
    EXPECT_TRUE(eventually([&] { return status->isVisible() && !details->isVisible(); }));
}

// The status popover opens at the status row wholly on the screen: moved in from the screen's right edge,
// over the row near the screen's foot and under it where the screen has no room above.
TEST_F(ConflictResolverViewTests, TheStatusDetailsOpenAtTheStatusRowWhollyOnTheScreen) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver(420, 700);
    open("a.txt");
    auto* details = child<QPushButton>("vandrel.conflict.statusDetails");
    ASSERT_TRUE(eventually([&] { return details->isVisible(); }));
    const QRect available = resolver.screen()->availableGeometry();
    const QSize size = details->size();
    for (const QPoint at : {available.topLeft() + QPoint(available.width() - size.width() - 8, 4),
                            available.bottomRight() - QPoint(size.width() + 8, size.height() + 8)}) {
        SCOPED_TRACE(at.y());
        ASSERT_TRUE(testing::moveWindowToPutAnchorAt(*details, at));
        QTest::mouseClick(details, Qt::LeftButton);
        QPointer<QFrame> popover = child<QFrame>("vandrel.conflict.statusPopover");
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(
            testing::liesOnTheScreenBesideItsAnchor(*popover, testing::globalBounds(*details), available));
        popover->close();
        ASSERT_TRUE(eventually([&] { return popover.isNull(); }));
    }
}

// Each kind of stopped operation, and conflicts that no operation records.
TEST_F(ConflictResolverViewTests, LabelsEachKindOfConflict) {
    struct Kind {
        const char* name;
        std::vector<std::string> command;
        const char* oursTitle;
        const char* origin;
    };
    const std::vector<Kind> kinds{
        {"rebase", {"rebase", "main", "topic"}, "ONTO TARGET (OURS)", nullptr},
        {"cherry-pick", {"cherry-pick", "topic"}, "CURRENT BRANCH (OURS)", nullptr},
        {"revert", {"revert", "--no-edit", "HEAD"}, "CURRENT BRANCH (OURS)", nullptr},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        repository_ = testing::TemporaryRepository::create();
        session_.reset();
        divergeFiles({{"a.txt", "a\n"}}, {{"a.txt", "a ours\n"}}, {{"a.txt", "a theirs\n"}});
        if (std::string_view(kind.name) == "revert") {
            repository_.writeFile("a.txt", "a later\n");
            repository_.stageAll();
            repository_.commit("later");
            repository_.git({"revert", "--no-edit", "HEAD"});
            repository_.writeFile("a.txt", "a again\n");
            repository_.stageAll();
            repository_.commit("again");
            ASSERT_FALSE(repository_.tryGit({"revert", "--no-edit", "HEAD~2"}).succeeded());
        } else {
            ASSERT_FALSE(repository_.tryGit(kind.command).succeeded());
        }
        showResolver();
        open("a.txt");
        EXPECT_EQ(labelText("vandrel.conflict.oursPane.title"), kind.oursTitle);
        EXPECT_FALSE(child<QLabel>("vandrel.conflict.origin")->isVisible());
        resolver_.reset();
        store_.reset();
        session_->close();
    }

    // `git stash apply` records no operation: an unmerged index to Vandrel.
    repository_ = testing::TemporaryRepository::create();
    session_.reset();
    repository_.commitFile("a.txt", "a\n", "base");
    repository_.writeFile("a.txt", "stashed\n");
    repository_.git({"stash"});
    repository_.commitFile("a.txt", "committed\n", "moved");
    ASSERT_FALSE(repository_.tryGit({"stash", "apply"}).succeeded());
    showResolver();
    open("a.txt");
    EXPECT_EQ(labelText("vandrel.conflict.oursPane.title"), "OURS");
    EXPECT_EQ(
        labelText("vandrel.conflict.origin"),
        "Unmerged index \u2014 resolve and stage each conflict. No active merge or rebase is recorded.");
    EXPECT_EQ(resolver_->resolutionStatus(),
              "Remove the remaining conflict markers from Result before staging.");
}

ConflictTextView::Inputs editorInputs(const char* path, QString text,
                                      std::shared_ptr<ConflictEditorViewportStore> store) {
    return ConflictTextView::Inputs{.text = std::move(text),
                                    .isEditable = true,
                                    .accessibilityLabel = QStringLiteral("Result"),
                                    .documentID = pathNamed(path),
                                    .viewportStore = std::move(store)};
}

TEST(ConflictTextViewTests, KeepsEachFilesPlaceAndAppliesRequestsOnce) {
    QString longText;
    for (int line = 0; line < 300; ++line) {
        longText += QStringLiteral("line %1 ").arg(line) + QString(200, QLatin1Char('w')) + QLatin1Char('\n');
    }
    auto store = std::make_shared<ConflictEditorViewportStore>();
    ConflictTextView editor;
    // A focus request before the editor has a size waits for its first layout.
    ConflictTextView::Inputs a = editorInputs("a.txt", longText, store);
    a.focusRequest = 1;
    editor.apply(a);
    editor.resize(400, 300);
    testing::activate(editor);
    ASSERT_TRUE(eventually([&] { return editor.hasFocus(); }));

    QTextCursor somewhere(editor.document()->findBlockByNumber(150));
    editor.setTextCursor(somewhere);
    editor.verticalScrollBar()->setValue(120);
    editor.horizontalScrollBar()->setValue(40);
    const ConflictTextRange placed = editor.selectedRange();
    editor.apply(editorInputs("b.txt", QStringLiteral("b\n"), store));
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    editor.apply(a);
    ASSERT_TRUE(
        eventually([&] { return !editor.hasPendingAction() && editor.verticalScrollBar()->value() == 120; }));
    EXPECT_EQ(editor.selectedRange(), placed);
    EXPECT_EQ(editor.horizontalScrollBar()->value(), 40);
    EXPECT_FALSE(editor.document()->isUndoAvailable());

    // A reveal scrolls vertically only, once per id, and only for its own document.
    ConflictTextView::Inputs revealing = a;
    revealing.reveal = ConflictMarkerReveal{
        .id = 7, .documentID = pathNamed("a.txt"), .range = {.location = 10 * 209, .length = 4}};
    editor.apply(revealing);
    ASSERT_TRUE(eventually([&] { return editor.selectedRange().location == 10 * 209; }));
    EXPECT_LT(editor.verticalScrollBar()->value(), 120);
    EXPECT_EQ(editor.horizontalScrollBar()->value(), 40);
    editor.verticalScrollBar()->setValue(200);
    editor.apply(revealing);
    QTest::qWait(20);
    EXPECT_EQ(editor.verticalScrollBar()->value(), 200);
    revealing.reveal->id = 8;
    revealing.reveal->documentID = pathNamed("b.txt");
    editor.apply(revealing);
    QTest::qWait(20);
    EXPECT_EQ(editor.verticalScrollBar()->value(), 200);
    // Beyond the end: an empty range at the end.
    revealing.reveal->documentID = pathNamed("a.txt");
    revealing.reveal->range = {.location = 10'000'000, .length = 3};
    editor.apply(revealing);
    ASSERT_TRUE(eventually([&] {
        return editor.selectedRange() == (ConflictTextRange{.location = longText.size(), .length = 0});
    }));

    // An outside replacement of the same file keeps the undo history; an undo brings the text back.
    editor.setFocus();
    QTest::keyClicks(&editor, "typed");
    const QString typed = editor.text();
    ConflictTextView::Inputs replaced = revealing;
    replaced.text = QStringLiteral("short\r\ntext\r\n");
    editor.apply(replaced);
    EXPECT_EQ(editor.text(), replaced.text);
    editor.undo();
    EXPECT_EQ(editor.text(), typed);

    // A rebuilt editor with the same store replays neither the reveal nor the focus request.
    QTextCursor early(editor.document());
    early.setPosition(5);
    editor.setTextCursor(early);
    ConflictTextView rebuilt;
    rebuilt.resize(400, 300);
    rebuilt.show();
    ConflictTextView::Inputs again = revealing;
    again.focusRequest = 1;
    rebuilt.apply(again);
    ASSERT_TRUE(eventually([&] { return !rebuilt.hasPendingAction(); }));
    QTest::qWait(20);
    EXPECT_EQ(rebuilt.selectedRange(), (ConflictTextRange{.location = 5, .length = 0}));
    EXPECT_EQ(store->lastFocusRequest, 1);
}

// The editor follows each change of its document without reading the whole text back; every step
// must give what the whole read-back gives: breaks kept by position, new ones in the file's first form.
TEST(ConflictTextViewTests, FollowsEachEditAsAWholeReadBackWould) {
    ConflictTextView editor;
    editor.resize(400, 300);
    editor.show();
    editor.apply(editorInputs("a.txt", QStringLiteral("a\r\nb\nc\rd\u00A0e\r\nf"), nullptr));
    struct Edit {
        int position;
        int removed;
        QString inserted;
        QString text;
    };
    // U+2029 is the editor's break; the text column is the file as saved.
    const std::vector<Edit> edits{
        {2, 0, QStringLiteral("X"), QStringLiteral("a\r\nXb\nc\rd\u00A0e\r\nf")},
        {3, 0, QStringLiteral("\u2029"), QStringLiteral("a\r\nX\r\nb\nc\rd\u00A0e\r\nf")},
        {5, 1, QString(), QStringLiteral("a\r\nX\r\nbc\rd\u00A0e\r\nf")},
        {4, 6, QStringLiteral("Y\u2028Z\u2029W\u2029"), QStringLiteral("a\r\nX\r\nY\u2028Z\rW\r\n\r\nf")},
        {11, 1, QString(), QStringLiteral("a\r\nX\r\nY\u2028Z\rW\r\n\r\n")},
        {11, 0, QStringLiteral("end"), QStringLiteral("a\r\nX\r\nY\u2028Z\rW\r\n\r\nend")},
        {0, 4, QString(), QStringLiteral("Y\u2028Z\rW\r\n\r\nend")},
        {0, 10, QStringLiteral("all\u2029new"), QStringLiteral("all\rnew")},
    };
    for (const Edit& edit : edits) {
        QTextCursor cursor(editor.document());
        cursor.setPosition(edit.position);
        cursor.setPosition(edit.position + edit.removed, QTextCursor::KeepAnchor);
        if (edit.inserted.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            cursor.insertText(edit.inserted);
        }
        EXPECT_EQ(editor.text(), edit.text) << edit.position << " " << edit.removed;
        editor.moveCursor(QTextCursor::End);
        EXPECT_EQ(editor.selectedRange().location, edit.text.size());
    }
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("Y\u2028Z\rW\r\n\r\nend"));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.text(), QStringLiteral("Y\u2028Z\rW\r\n\r\nen"));
}

TEST(ConflictTextViewTests, ReadsALongFileInTheBackgroundWhileItsRequestsWait) {
    QString first;
    QString second;
    constexpr int lines = 8000;
    for (int line = 0; line < lines; ++line) {
        first += QStringLiteral("line %1\u00A0\r\n").arg(line);
        second += QStringLiteral("other line %1\n").arg(line);
    }
    // A CR LF is one unit in the editor.
    ASSERT_GE(first.size() - lines, ConflictTextView::backgroundLoadUnits);
    ASSERT_GE(second.size(), ConflictTextView::backgroundLoadUnits);
    auto store = std::make_shared<ConflictEditorViewportStore>();
    ConflictTextView editor;
    editor.resize(400, 300);
    testing::activate(editor);
    editor.apply(editorInputs("first.txt", first, store));
    EXPECT_TRUE(editor.isLoading());
    // The file chosen last is the one shown, however the readings end.
    ConflictTextView::Inputs inputs = editorInputs("second.txt", second, store);
    const std::int64_t location = second.indexOf(QStringLiteral("other line 5000"));
    inputs.reveal = ConflictMarkerReveal{
        .id = 1, .documentID = pathNamed("second.txt"), .range = {.location = location, .length = 5}};
    inputs.focusRequest = 1;
    editor.apply(inputs);
    EXPECT_TRUE(editor.isLoading());
    EXPECT_TRUE(editor.isReadOnly());
    EXPECT_EQ(editor.text(), second);
    EXPECT_TRUE(editor.document()->isEmpty());
    EXPECT_TRUE(editor.hasPendingAction());

    ASSERT_TRUE(eventually([&] { return !editor.isLoading() && !editor.hasPendingAction(); }));
    EXPECT_EQ(editor.document()->blockCount(), lines + 1);
    EXPECT_FALSE(editor.isReadOnly());
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_EQ(editor.selectedRange(), (ConflictTextRange{.location = location, .length = 5}));
    EXPECT_TRUE(editor.viewport()->rect().intersects(editor.cursorRect()));
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    QTest::keyClicks(&editor, "x");
    QString typed = second;
    typed.replace(location, 5, QStringLiteral("x"));
    EXPECT_EQ(editor.text(), typed);

    // Back to the first file: read in again, in its own line breaks.
    editor.apply(editorInputs("first.txt", first, store));
    ASSERT_TRUE(eventually([&] { return !editor.isLoading(); }));
    EXPECT_EQ(editor.text(), first);
    editor.moveCursor(QTextCursor::End);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.text(), first + QStringLiteral("\r\n"));
}

// An editor told to load after another waits, drawing from its text, until that one holds its document,
// whether its own text is shorter or another file's comes meanwhile; one that waits for nothing loads
// at once.
TEST(ConflictTextViewTests, ReadsALongFileInOnlyAfterTheEditorItLoadsAfter) {
    const auto text = [](const char* word, int lines) {
        QString made;
        for (int line = 0; line < lines; ++line) {
            made += QStringLiteral("%1 %2\n").arg(QLatin1String(word)).arg(line);
        }
        return made;
    };
    const QString firstText = text("first", 20000);
    const QString laterText = text("later", 9000);
    ASSERT_GE(laterText.size(), ConflictTextView::backgroundLoadUnits);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new ConflictTextView(&window);
    auto* later = new ConflictTextView(&window);
    column->addWidget(first);
    column->addWidget(later);
    window.resize(400, 600);
    window.show();
    later->setLoadsAfter(first);
    bool firstWasLoading = false;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    const QMetaObject::Connection watch = QObject::connect(later, &ConflictTextView::loaded, &receiver, [&] {
        firstWasLoading = firstWasLoading || first->isLoading();
    });

    first->apply(editorInputs("a.txt", firstText, nullptr));
    ConflictTextView::Inputs readOnly = editorInputs("b.txt", text("other", 9000), nullptr);
    readOnly.isEditable = false;
    later->apply(readOnly);
    readOnly.text = laterText;
    readOnly.documentID = pathNamed("c.txt");
    later->apply(readOnly);
    EXPECT_TRUE(first->isLoading());
    EXPECT_TRUE(later->isLoading());
    EXPECT_TRUE(later->isWaitingToLoad());
    EXPECT_FALSE(first->isWaitingToLoad());
    EXPECT_EQ(later->shownLineCount(), 9001);

    ASSERT_TRUE(eventually([&] { return !first->isLoading() && !later->isLoading(); }, 20000));
    EXPECT_FALSE(firstWasLoading);
    EXPECT_EQ(first->text(), firstText);
    EXPECT_EQ(later->text(), laterText);
    EXPECT_EQ(later->document()->toRawText(), ConflictEditorText(laterText).editorText());
    EXPECT_EQ(later->document()->blockCount(), 9001);

    // The first editor gone, nothing is waited for.
    QObject::disconnect(watch);
    delete first;
    readOnly.text = firstText;
    readOnly.documentID = pathNamed("a.txt");
    later->apply(readOnly);
    EXPECT_FALSE(later->isWaitingToLoad());
    ASSERT_TRUE(eventually([&] { return !later->isLoading(); }, 20000));
    EXPECT_EQ(later->document()->toRawText(), ConflictEditorText(firstText).editorText());
}

// While a long file's document is made, the editor draws the lines in view from the text: what its
// document shows once it holds the file, pixel for pixel, where the waiting reveal or restore puts them.
TEST(ConflictTextViewTests, DrawsALongFileWhileLoadingAsItsDocumentThenShowsIt) {
    QString text;
    constexpr int lines = 8000;
    for (int line = 0; line < lines; ++line) {
        text += QStringLiteral("line %1\t\u00A0").arg(line) + QString(line % 7 * 20, QLatin1Char('w')) +
                (line % 2 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    }
    ASSERT_GE(text.size(), ConflictTextView::backgroundLoadUnits);
    const auto lineStart = [&](int line) {
        return line == 0 ? 0 : text.indexOf(QStringLiteral("line %1\t").arg(line));
    };
    struct Case {
        const char* name;
        std::optional<ConflictTextRange> reveal;
        std::optional<ConflictEditorViewportStore::Viewport> saved;
        bool scrolls;
    };
    const std::vector<Case> cases{
        {"nothing waiting", std::nullopt, std::nullopt, false},
        {"a reveal in view", ConflictTextRange{.location = lineStart(3) + 2, .length = 6}, std::nullopt, false},
        {"a reveal far down", ConflictTextRange{.location = lineStart(5000), .length = 7}, std::nullopt, true},
        {"a reveal on the last line", ConflictTextRange{.location = lineStart(lines - 1) + 1, .length = 3},
         std::nullopt, true},
        {"a saved place",
         std::nullopt,
         ConflictEditorViewportStore::Viewport{
             .selection = {.location = lineStart(3004) + 5, .length = 9}, .horizontal = 40, .vertical = 3000},
         true},
    };
    std::uint64_t revealID = 0;
    for (const Case& test : cases) {
        auto store = std::make_shared<ConflictEditorViewportStore>();
        if (test.saved) {
            store->viewports[pathNamed("long.txt")] = *test.saved;
        }
        // Focus elsewhere: the caret an editor with focus draws once it takes edits is no line of the file.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* elsewhere = new QLineEdit(&window);
        column->addWidget(elsewhere);
        auto* shown = new ConflictTextView(&window);
        ConflictTextView& editor = *shown;
        editor.setFixedSize(420, 300);
        column->addWidget(shown);
        window.show();
        elsewhere->setFocus();
        ConflictTextView::Inputs inputs = editorInputs("long.txt", text, store);
        if (test.reveal) {
            inputs.reveal =
                ConflictMarkerReveal{.id = ++revealID, .documentID = pathNamed("long.txt"), .range = *test.reveal};
        }
        editor.apply(inputs);
        ASSERT_TRUE(editor.isLoading()) << test.name;
        EXPECT_EQ(editor.shownLineCount(), lines + 1) << test.name;
        EXPECT_TRUE(editor.document()->isEmpty()) << test.name;
        const std::int64_t top = editor.loadingTopLine();
        EXPECT_EQ(top > 0, test.scrolls) << test.name;
        const QImage loading = editor.viewport()->grab().toImage();

        ASSERT_TRUE(eventually([&] { return !editor.isLoading() && !editor.hasPendingAction(); }))
            << test.name;
        EXPECT_EQ(editor.verticalScrollBar()->value(), top) << test.name;
        if (test.reveal) {
            EXPECT_EQ(editor.selectedRange(), *test.reveal) << test.name;
        }
        EXPECT_TRUE(loading == editor.viewport()->grab().toImage()) << test.name;
    }
}

// Keys typed while a long file's document is made change the text at once, in its own line breaks, with
// their undo; a click places the caret; any other key waits for the document and reaches it in order.
// Once the document comes it holds every edit, each a step of its undo history.
TEST(ConflictTextViewTests, TakesTypingWhileALongFileLoadsAndMakesItInItsDocument) {
    QString text;
    for (int line = 0; line < 8000; ++line) {
        // The file's breaks are CR LF but for one LF, which an undone deletion must bring back as it was.
        text += QStringLiteral("line %1").arg(line) + (line == 6 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    }
    ASSERT_GE(text.size() - 8000, ConflictTextView::backgroundLoadUnits);
    auto store = std::make_shared<ConflictEditorViewportStore>();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* elsewhere = new QLineEdit(&window);
    column->addWidget(elsewhere);
    auto* editor = new ConflictTextView(&window);
    editor->setFixedSize(420, 300);
    column->addWidget(editor);
    testing::activate(window);
    elsewhere->setFocus();
    const qsizetype line3 = text.indexOf(QStringLiteral("line 3\r\n"));
    ConflictTextView::Inputs inputs = editorInputs("long.txt", text, store);
    inputs.reveal = ConflictMarkerReveal{.id = 1,
                                         .documentID = pathNamed("long.txt"),
                                         .range = {.location = line3, .length = 4},
                                         .focusesEditor = true};
    QSignalSpy edited(editor, &ConflictTextView::textEdited);
    editor->apply(inputs);
    ASSERT_TRUE(editor->isLoading());
    EXPECT_TRUE(editor->takesEdits());
    EXPECT_TRUE(editor->hasFocus());

    // Over the revealed "line": "line 3" becomes "ab 3", then "a 3", "a" CR LF " 3" and "a" CR LF "3";
    // the last deletion is undone and redone.
    QTest::keyClicks(editor, "ab");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Delete);
    QString expected = text;
    expected.replace(line3, 5, QStringLiteral("a\r\n"));
    EXPECT_EQ(editor->text(), expected);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QString(expected).insert(line3 + 3, QLatin1Char(' ')));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), expected);
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().at(0).toString(), expected);
    EXPECT_EQ(editor->selectedRange(), (ConflictTextRange{.location = line3 + 3, .length = 0}));
    EXPECT_TRUE(editor->isLoading());
    EXPECT_TRUE(editor->document()->isEmpty());

    // A click past the end of the editor's eighth line, "line 6", puts the caret after it: Delete takes
    // its LF away, and the undo brings the LF back, not the file's CR LF.
    const QTextDocument* shown = editor->document();
    const qreal lineHeight =
        shown->documentLayout()->blockBoundingRect(shown->firstBlock()).height() - shown->documentMargin();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(400, static_cast<int>(shown->documentMargin() + 7.5 * lineHeight)));
    const qsizetype line6End = expected.indexOf(QStringLiteral("line 6\n")) + 6;
    EXPECT_EQ(editor->selectedRange(), (ConflictTextRange{.location = line6End, .length = 0}));
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QString(expected).remove(line6End, 1));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), expected);

    // End waits for the document, and the key typed after it waits behind it.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "Z");
    EXPECT_EQ(editor->text(), expected);

    ASSERT_TRUE(eventually([&] { return !editor->isLoading() && !editor->hasPendingAction(); }));
    const qsizetype line7End = expected.indexOf(QStringLiteral("line 7\r\n")) + 6;
    expected.insert(line7End, QLatin1Char('Z'));
    EXPECT_EQ(editor->text(), expected);
    EXPECT_EQ(editor->document()->toRawText(), ConflictEditorText(expected).editorText());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_FALSE(editor->isReadOnly());
    int steps = 0;
    while (editor->document()->isUndoAvailable() && steps < 100) {
        editor->undo();
        ++steps;
    }
    EXPECT_EQ(editor->text(), text);
    EXPECT_EQ(edited.last().at(0).toString(), text);
}

// Canonically equivalent is not equal: an edit that only changes the normal form is still a draft.
TEST(ConflictResolverLabelTests, ANormalisationOnlyEditStaysADraft) {
    ConflictDocument document;
    document.path = pathNamed("a.txt");
    const std::string composed = "caf\xC3\xA9\n";
    const std::string decomposed = "cafe\xCC\x81\n";
    document.workingTree = std::vector<std::uint8_t>(composed.begin(), composed.end());
    ConflictDrafts drafts;
    drafts.update(document, decomposed);
    EXPECT_TRUE(drafts.entries.contains(document.path));
    drafts.update(document, composed);
    EXPECT_TRUE(drafts.entries.empty());
}

TEST(ConflictResolverLabelTests, FollowTheOperationAndLetAStashWin) {
    const auto reference = [](std::string_view text) { return GitReferenceName::make(text); };
    const GitObjectID commit{ObjectIDText("0123456789abcdef0123456789abcdef01234567")};
    const auto documentWith = [](std::optional<RepositoryOperationContext> context,
                                 std::optional<StashConflictCorrelation> stash = std::nullopt) {
        ConflictDocument document;
        document.resolutionToken = ConflictResolutionToken{};
        document.resolutionToken->operation = std::move(context);
        document.resolutionToken->stashCorrelation = std::move(stash);
        return std::optional(document);
    };
    const auto contextOf = [](RepositoryOperationKind kind) {
        RepositoryOperationContext context{};
        context.kind = kind;
        return context;
    };
    RepositoryOperationContext merge = contextOf(RepositoryOperationKind::merge);
    merge.branchReference = reference("refs/heads/main");
    merge.targetReference = reference("refs/remotes/origin/topic");
    RepositoryOperationContext bareMerge = contextOf(RepositoryOperationKind::merge);
    bareMerge.targetObjectID = commit;
    RepositoryOperationContext rebase = contextOf(RepositoryOperationKind::rebase);
    rebase.targetReference = reference("refs/heads/main");
    rebase.currentCommitObjectID = commit;
    RepositoryOperationContext bareRebase = contextOf(RepositoryOperationKind::rebase);
    const std::vector<std::tuple<const char*, std::optional<ConflictDocument>, std::string, std::string>>
        cases{
            {"merge", documentWith(merge), "Current: \u2068main\u2069", "Incoming: \u2068origin/topic\u2069"},
            {"merge without references", documentWith(bareMerge), "Current: Unavailable",
             "Incoming: 01234567"},
            {"rebase", documentWith(rebase), "ONTO \u2068MAIN\u2069 (OURS)", "REPLAYED 01234567 (THEIRS)"},
            {"rebase without references", documentWith(bareRebase), "ONTO TARGET (OURS)",
             "REPLAYED COMMIT (THEIRS)"},
            {"cherry-pick", documentWith(contextOf(RepositoryOperationKind::cherryPick)),
             "CURRENT BRANCH (OURS)", "CHERRY-PICKED COMMIT (THEIRS)"},
            {"revert", documentWith(contextOf(RepositoryOperationKind::revert)), "CURRENT BRANCH (OURS)",
             "REVERTED COMMIT (THEIRS)"},
            {"stash wins", documentWith(merge, StashConflictCorrelation{.sourceOID = commit}),
             "CURRENT (OURS)", "STASH (THEIRS)"},
            {"no operation", documentWith(std::nullopt), "OURS", "THEIRS"},
            {"no document", std::nullopt, "OURS", "THEIRS"},
        };
    for (const auto& [name, document, ours, theirs] : cases) {
        SCOPED_TRACE(name);
        const ConflictSourceLabels labels = conflictSourceLabels(document);
        EXPECT_EQ(labels.oursTitle, ours);
        EXPECT_EQ(labels.theirsTitle, theirs);
    }
    EXPECT_EQ(conflictSourceLabels(documentWith(merge)).theirsAction, "Use Whole Incoming");
    EXPECT_EQ(conflictMarkerCountText(false, ConflictMarkerIndex{.markers = {{}}, .isTruncated = false}),
              "1 marker");
    EXPECT_EQ(conflictMarkerCountText(false, ConflictMarkerIndex{.markers = {}, .isTruncated = true}),
              "0+ markers");
    EXPECT_EQ(conflictArrangement(900), ConflictArrangement::threeColumns);
    EXPECT_EQ(conflictArrangement(899.5), ConflictArrangement::horizontal);
    EXPECT_EQ(conflictArrangement(620), ConflictArrangement::horizontal);
    EXPECT_EQ(conflictArrangement(619.5), ConflictArrangement::vertical);
    EXPECT_EQ(conflictSourceNamed("replayed"), ConflictSource::replayed);
    EXPECT_EQ(conflictSourceNamed("theirs"), std::nullopt);
}

} // namespace conflict_resolver_view_tests
} // namespace vandrel
