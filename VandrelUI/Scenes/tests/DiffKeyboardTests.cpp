#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The keyboard in a real window's diff of a real repository: where Tab and Escape take it, and which
// line Space stages after the rows changed.
namespace vandrel {
namespace diff_keyboard_tests {

using testing::eventually;
using testing::TemporaryRepository;

class DiffKeyboardTests : public scene_testing::SceneFixture {
protected:
    DiffKeyboardTests() {
        repository_.commitFile("f.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n", "lines");
        // One hunk of two deletions.
        repository_.writeFile("f.txt", "one\nthree\nfive\nsix\nseven\n");
    }

    // Opens the window on the unstaged diff of f.txt, with the keyboard on the diff's first change, the
    // line `first`.
    void openOnFirstChange(const char* first = "two") {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText("f.txt"), .staged = false});
        ASSERT_NO_FATAL_FAILURE(awaitDiff("f.txt", first));
        table_->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == table_; }));
        QTest::keyClick(table_, Qt::Key_Down);
        ASSERT_EQ(selectedTexts(), first);
    }

    void openWindow() {
        manager_ = std::make_unique<VandrelWindowManager>(inputs());
        window_ = openLoaded(*manager_, repository_.path());
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        store_ = window_->sceneView()->store();
    }

    // Until the diff shown is that of `path` and holds the line `line`; the table becomes `table_`.
    void awaitDiff(const char* path, const char* line) {
        ASSERT_TRUE(eventually([&] {
            for (DiffTableView* shown : window_->findChildren<DiffTableView*>("vandrel.diff.table")) {
                table_ = shown->isVisible() && shown->rowModel()->file() != nullptr ? shown : table_.data();
            }
            return table_ != nullptr &&
                   table_->rowModel()->file()->path() == RepositoryPath::fromText(path) && rowOf(line) >= 0 &&
                   !store_->subStores().diffReview->pendingPath();
        }));
    }

    WorkingCopyOutline* fileList() const {
        return window_->findChild<WorkingCopyOutline*>("vandrel.workingCopy.files");
    }

    // A click on the unstaged file `path` in the Working Copy's list.
    void clickFile(const char* path) {
        WorkingCopyOutline* list = fileList();
        ASSERT_NE(list, nullptr);
        QModelIndex index;
        ASSERT_TRUE(eventually([&] {
            index = list->indexOf(WorkingCopyFileTree::Identity::file(
                ChangeSelection{.path = RepositoryPath::fromText(path), .staged = false}));
            return index.isValid();
        })) << path;
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    }

    // A click on the text of the `nth` row showing `text`, past its marker and numbers.
    void clickLineText(const QString& text, int nth = 0) {
        const int row = rowOf(text, nth);
        ASSERT_GE(row, 0) << text.toStdString();
        const QModelIndex index = table_->model()->index(row, 0);
        table_->scrollTo(index);
        const QRect rect = table_->visualRect(index);
        QTest::mouseClick(table_->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.left() + rect.width() * 3 / 4, rect.top() + rect.height() / 2));
    }

    // Sends a key to the widget with the keyboard, as a keyboard would.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // Until the index holds changed lines of `path` and no line is being applied.
    bool stagedSettled(const char* path) const {
        return !stagedLines(path).empty() && store_->subStores().diffReview->partialApplyState().isIdle() &&
               !store_->subStores().diffReview->pendingPath();
    }

    // Shows History with its first commit and gives the keyboard to the diff of its review, which
    // becomes `table_`.
    void showHistoryDiff() {
        store_->selectSection(RepositorySection::history);
        ASSERT_TRUE(eventually([&] { return !store_->snapshot().history.empty(); }));
        store_->selectCommit(store_->snapshot().history.front().objectID);
        const QPointer<DiffTableView> workingCopy = table_;
        ASSERT_TRUE(eventually([&] {
            for (DiffTableView* shown : window_->findChildren<DiffTableView*>("vandrel.diff.table")) {
                if (shown != workingCopy && shown->isVisible() && shown->rowModel()->file() != nullptr) {
                    table_ = shown;
                }
            }
            return table_ != workingCopy;
        }));
        table_->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == table_; }));
    }

    std::string focusedName() const {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr ? focused->objectName().toStdString() : "nothing";
    }

    void TearDown() override {
        if (window_ != nullptr) {
            window_->close();
        }
        SceneFixture::TearDown();
    }

    int rowOf(const QString& text, int nth = 0) const {
        const DiffRowModel& model = *table_->rowModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (!model.visualRow(row).isHeader && model.plainText(row) == text && nth-- == 0) {
                return row;
            }
        }
        return -1;
    }

    // The texts of the selected rows, joined by commas.
    std::string selectedTexts() const {
        QStringList texts;
        for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
            texts << table_->rowModel()->plainText(index.row());
        }
        return texts.join(u',').toStdString();
    }

    // A repository of the test's own in place of the fixture's, of files given as their path, the text
    // committed and the text since.
    void startOver(const std::vector<std::array<std::string, 3>>& files) {
        repository_ = TemporaryRepository::create();
        for (const auto& [path, committed, changed] : files) {
            repository_.commitFile(path, committed, "files");
        }
        for (const auto& [path, committed, changed] : files) {
            repository_.writeFile(path, changed);
        }
    }

    // "line 1" to "line `count`", a line each, with the lines of `replaced` in their places.
    static std::string numberedLines(int count, const std::map<int, std::string>& replaced = {}) {
        std::string text;
        for (int line = 1; line <= count; ++line) {
            const auto replacement = replaced.find(line);
            text +=
                (replacement != replaced.end() ? replacement->second : "line " + std::to_string(line)) + "\n";
        }
        return text;
    }

    std::string cached(const char* path = nullptr) const {
        std::vector<std::string> arguments{"diff", "--cached", "-U0", "--no-color"};
        if (path != nullptr) {
            arguments.insert(arguments.end(), {"--", path});
        }
        return repository_.git(arguments);
    }

    // The changed lines of the index (of `path` alone when given), marker included.
    std::vector<std::string> stagedLines(const char* path = nullptr) const {
        std::vector<std::string> lines;
        std::istringstream diff(cached(path));
        for (std::string line; std::getline(diff, line);) {
            if ((line.starts_with('+') || line.starts_with('-')) && !line.starts_with("+++") &&
                !line.starts_with("---")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    bool stagedOnlyTwo() const { return stagedLines() == std::vector<std::string>{"-two"}; }

    // Lets queued focus moves and any staging that was started run to their end.
    void settle() const {
        QTest::qWait(200);
        EXPECT_TRUE(
            eventually([&] { return !store_->subStores().diffReview->partialApplyState().isApplying(); }));
        QTest::qWait(100);
    }

    bool focusInTable() const {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && (focus == table_ || table_->isAncestorOf(focus));
    }

    TemporaryRepository repository_ = TemporaryRepository::create();
    std::unique_ptr<VandrelWindowManager> manager_;
    WindowHost* window_ = nullptr;
    std::shared_ptr<RepositoryStore> store_;
    QPointer<DiffTableView> table_;
};

TEST_F(DiffKeyboardTests, TabAndShiftTabFromADiffLineReachTheControlsBeforeAndAfterTheDiff) {
    openOnFirstChange();
    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {"F6", Qt::Key_F6, Qt::NoModifier},
        {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier},
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys.keys);
        table_->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == table_; }));
        QTest::keyClick(table_, keys.key, keys.modifiers);
        QWidget* reached = QApplication::focusWidget();
        ASSERT_NE(reached, nullptr);
        EXPECT_FALSE(focusInTable()) << "focus stayed on " << reached->objectName().toStdString();
        EXPECT_TRUE(window_->isAncestorOf(reached));
        // Moving the keyboard away chose no other line.
        EXPECT_EQ(selectedTexts(), "two");
    }
}

TEST_F(DiffKeyboardTests, EscapeFromTheFindBarLeavesTheKeyboardOnTheLineAndSpaceStagesOnlyIt) {
    openOnFirstChange();
    QTest::keyClick(table_, Qt::Key_F, Qt::ControlModifier);
    auto* field = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(field), nullptr);
    QTest::keyClicks(field, "seven");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), table_.data());
    EXPECT_EQ(selectedTexts(), "two");
    // Where the keyboard is: the file list would stage the whole file.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return !cached().empty(); }));
    settle();
    EXPECT_TRUE(stagedOnlyTwo()) << cached();
}

// Escape goes back to the list the diff's file was chosen from: the Working Copy's files, the files of
// History's review.
TEST_F(DiffKeyboardTests, EscapeFromADiffLineGoesBackToTheListItsFileWasChosenFrom) {
    openOnFirstChange();
    QTest::keyClick(table_, Qt::Key_Escape);
    EXPECT_EQ(focusedName(), "vandrel.workingCopy.files");
    EXPECT_EQ(selectedTexts(), "two");
    ASSERT_NO_FATAL_FAILURE(showHistoryDiff());
    QTest::keyClick(table_, Qt::Key_Escape);
    EXPECT_EQ(focusedName(), "vandrel.history.fileList");
}

// Ctrl+2 and Ctrl+1 show History and the Working Copy; the diff the keyboard was in stays shown, and the
// keyboard goes on to the list of the section shown rather than staying in that diff.
TEST_F(DiffKeyboardTests, ChoosingASectionFromADiffLineGivesTheKeyboardToThatSectionsList) {
    openOnFirstChange();
    QTest::keyClick(table_, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(store_->selectedSection(), RepositorySection::history);
    EXPECT_TRUE(eventually([&] { return focusedName() == "vandrel.history.table"; })) << focusedName();
    ASSERT_NO_FATAL_FAILURE(showHistoryDiff());
    QTest::keyClick(table_, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(store_->selectedSection(), RepositorySection::workingCopy);
    EXPECT_TRUE(eventually([&] { return focusedName() == "vandrel.workingCopy.files"; })) << focusedName();
}

// Back from History's list to the Working Copy, whose diff the keyboard had left for History: the
// keyboard goes to the files, not into the diff that comes back with them.
TEST_F(DiffKeyboardTests, BackFromHistorysListTheKeyboardGoesToTheFilesNotIntoTheDiff) {
    openOnFirstChange();
    QTest::keyClick(table_, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return focusedName() == "vandrel.history.table"; })) << focusedName();
    testing::ToldToAScreenReader told;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(store_->selectedSection(), RepositorySection::workingCopy);
    ASSERT_NO_FATAL_FAILURE(awaitDiff("f.txt", "two"));
    EXPECT_TRUE(eventually([&] { return focusedName() == "vandrel.workingCopy.files"; })) << focusedName();
    settle();
    EXPECT_EQ(focusedName(), "vandrel.workingCopy.files");
    // Nor is a screen reader taken into the diff, whose chosen line comes back with it.
    for (const QString& focus : told.focuses()) {
        EXPECT_FALSE(focus.contains(QStringLiteral(" line "))) << focus.toStdString();
    }
}

// Space stages the line it is on; the rows read again afterwards choose no other line, not even an equal
// one that takes the staged line's place, and the keyboard's line goes on to the next change (not back to
// the top of the diff), which Space stages next.
TEST_F(DiffKeyboardTests, AfterSpaceStagesALineNoOtherLineIsChosenAndTheKeyboardGoesToTheNextChange) {
    const struct {
        const char* name;
        // The file as committed and as changed since; none for the fixture's.
        const char* committed;
        const char* worktree;
        const char* first;
        const char* next;
    } cases[] = {
        {"the next deletion", nullptr, nullptr, "two", "four"},
        {"an equal line", "one\nsame\nsame\nfour\n", "one\nfour\n", "same", "same"},
        {"in a later hunk", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", "a\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n", "b",
         "l"},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        if (change.committed != nullptr) {
            repository_ = TemporaryRepository::create();
            repository_.commitFile("f.txt", change.committed, "lines");
            repository_.writeFile("f.txt", change.worktree);
            window_->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ASSERT_NO_FATAL_FAILURE(openOnFirstChange(change.first));
        QTest::keyClick(table_, Qt::Key_Space);
        ASSERT_TRUE(eventually([&] { return !cached().empty(); }));
        settle();
        EXPECT_EQ(selectedTexts(), "");
        // Where the keyboard is: the file list would stage the rest of the file.
        EXPECT_EQ(focusedName(), "vandrel.diff.table");
        EXPECT_EQ(table_->keyboardRow(), rowOf(change.next));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        const char sign = std::string_view(change.next) == "l" ? '+' : '-';
        EXPECT_EQ(stagedLines(), (std::vector<std::string>{std::string("-") + change.first,
                                                           sign + std::string(change.next)}))
            << cached();
    }
}

// Pictures of where the keyboard is, light and dark, for people to look at: the diff's line after Space
// staged the one before it, and the commit message's quiet Expand button holding the keyboard. Runs only
// when VANDREL_WORKSPACE_SHOTS names the folder to write them to.
TEST_F(DiffKeyboardTests, PicturesOfTheKeyboardOnTheNextLineAndOnQuietButtons) {
    const auto folder = testing::screenshotFolder("VANDREL_WORKSPACE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_WORKSPACE_SHOTS is not set";
    }
    // As the program draws: its style rings a flat button that holds the keyboard.
    installVandrelStyle();
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::string suffix = dark ? "-dark.png" : "-light.png";
        if (window_ != nullptr) {
            window_->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            repository_ = TemporaryRepository::create();
            repository_.commitFile("f.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n", "lines");
            repository_.writeFile("f.txt", "one\nthree\nfive\nsix\nseven\n");
        }
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        ASSERT_NO_FATAL_FAILURE(openOnFirstChange("two"));
        window_->resize(1280, 760);
        QTest::keyClick(table_, Qt::Key_Space);
        ASSERT_TRUE(eventually([&] { return !cached().empty(); }));
        settle();
        ASSERT_EQ(table_->keyboardRow(), rowOf("four"));
        EXPECT_TRUE(testing::saveGrab(*window_, *folder, "diff-line-after-staged-space" + suffix));
        auto* expand = window_->findChild<QWidget*>("commit.composer.expand");
        ASSERT_NE(expand, nullptr);
        expand->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return expand->hasFocus(); }));
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*window_, *folder, "quiet-button-expand" + suffix));
        // Each section has one; the unstaged changes' is shown.
        QWidget* discardAll = nullptr;
        for (QWidget* button : window_->findChildren<QWidget*>("workingCopy.unstaged.discardAll")) {
            discardAll = button->isVisible() ? button : discardAll;
        }
        ASSERT_NE(discardAll, nullptr);
        discardAll->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return discardAll->hasFocus(); }));
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*window_, *folder, "quiet-button-discard-all-ring" + suffix));
    }
    QApplication::setPalette(original);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// An edit from elsewhere adds a line just above the chosen addition: the chosen line stays chosen, and
// Space stages it rather than the new line.
TEST_F(DiffKeyboardTests, AnEditFromElsewhereKeepsTheChosenLineAndSpaceStagesIt) {
    repository_.writeFile("f.txt", "one\nadded\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    openOnFirstChange("added");
    repository_.writeFile("f.txt", "zero\none\nadded\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    ASSERT_TRUE(eventually([&] { return rowOf("zero") >= 0; }));
    settle();
    EXPECT_EQ(selectedTexts(), "added");
    EXPECT_EQ(QApplication::focusWidget(), table_.data()) << focusedName();
    QTest::keyClick(table_, Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return !cached().empty(); }));
    settle();
    EXPECT_EQ(stagedLines(), std::vector<std::string>{"+added"}) << cached();
}

// A click on a line's text chooses that line, and Space stages it, even where the keyboard's line was
// another: here the line chosen in the file's earlier visit, which its diff brings back.
TEST_F(DiffKeyboardTests, SpaceStagesTheLineWhoseTextWasClicked) {
    startOver({{"a.txt", numberedLines(40), numberedLines(40, {{10, "LINE TEN r"}, {30, "LINE THIRTY r"}})},
               {"notes.md", "notes\n", "more notes\n"}});
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(eventually([&] { return fileList() != nullptr && fileList()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickFile("a.txt"));
    ASSERT_NO_FATAL_FAILURE(awaitDiff("a.txt", "LINE TEN r"));
    ASSERT_NO_FATAL_FAILURE(clickLineText("LINE TEN r"));
    ASSERT_EQ(selectedTexts(), "LINE TEN r");

    // Space stages notes.md, and the list moves on to a.txt, whose diff comes back with its line chosen.
    ASSERT_NO_FATAL_FAILURE(clickFile("notes.md"));
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == fileList(); })) << focusedName();
    ASSERT_TRUE(eventually([&] {
        return store_->selectedChange() ==
               ChangeSelection{.path = RepositoryPath::fromText("notes.md"), .staged = false};
    }));
    press(Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return !cached("notes.md").empty(); }));
    ASSERT_NO_FATAL_FAILURE(awaitDiff("a.txt", "LINE TEN r"));
    ASSERT_TRUE(eventually([&] { return selectedTexts() == "LINE TEN r"; })) << selectedTexts();

    ASSERT_NO_FATAL_FAILURE(clickLineText("LINE THIRTY r"));
    EXPECT_EQ(selectedTexts(), "LINE THIRTY r");
    ASSERT_EQ(focusedName(), "vandrel.diff.table");
    press(Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return stagedSettled("a.txt"); }));
    EXPECT_EQ(stagedLines("a.txt"), std::vector<std::string>{"+LINE THIRTY r"}) << cached("a.txt");
}

// Of two equal added neighbours, the one chosen stays the only one chosen when an editor saves the file
// again, and the selection bar's key stages only it.
TEST_F(DiffKeyboardTests, AnOutsideSaveKeepsOnlyTheChosenOfTwoEqualLines) {
    startOver({{"f.txt", "one\ntwo\n", "one\n}\n}\ntwo\n"}});
    ASSERT_NO_FATAL_FAILURE(openWindow());
    store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText("f.txt"), .staged = false});
    ASSERT_NO_FATAL_FAILURE(awaitDiff("f.txt", "}"));
    ASSERT_GE(rowOf("}", 1), 0);
    ASSERT_NO_FATAL_FAILURE(clickLineText("}", 1));
    ASSERT_EQ(selectedTexts(), "}");
    const int chosenRow = table_->selectionModel()->selectedRows().front().row();

    repository_.writeFile("f.txt", "zero\none\n}\n}\ntwo\n");
    ASSERT_TRUE(
        eventually([&] { return rowOf("zero") >= 0 && !store_->subStores().diffReview->pendingPath(); }));
    ASSERT_TRUE(eventually([&] { return !table_->selectionModel()->selectedRows().empty(); }));
    EXPECT_EQ(selectedTexts(), "}");
    auto* count = window_->findChild<QLabel*>("vandrel.diff.selectionCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "1 changed line selected");
    EXPECT_EQ(table_->selectionModel()->selectedRows().front().row(), chosenRow + 1);
    press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return stagedSettled("f.txt"); }));
    EXPECT_EQ(stagedLines("f.txt"), std::vector<std::string>{"+}"}) << cached("f.txt");
}

// The image of `widget`'s rectangle `area` as drawn now.
QImage drawn(QWidget& widget, const QRect& area) {
    return widget.grab(area).toImage();
}

// From the file list, Tab reaches the lines of a three-hunk diff that comes back with a line chosen in an
// earlier visit (the selection bar's button among the Tab stops), passing only stops that can be seen;
// Down then moves on to the next line. The list's row and the diff's line that hold the keyboard are
// drawn as such.
TEST_F(DiffKeyboardTests, TabFromTheFileListReachesTheDiffsLinesWhateverTheSelectionBarShows) {
    startOver({{"a.txt", numberedLines(60),
                numberedLines(60, {{5, "CHANGED 5"}, {25, "CHANGED 25"}, {45, "CHANGED 45"}})},
               {"b.txt", "b\n", "b changed\n"}});
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickFile("a.txt"));
    ASSERT_NO_FATAL_FAILURE(awaitDiff("a.txt", "CHANGED 25"));
    ASSERT_EQ(table_->rowModel()->file()->hunks.size(), 3U);
    ASSERT_NO_FATAL_FAILURE(clickLineText("CHANGED 25"));
    ASSERT_NO_FATAL_FAILURE(clickFile("b.txt"));
    ASSERT_NO_FATAL_FAILURE(awaitDiff("b.txt", "b changed"));
    ASSERT_NO_FATAL_FAILURE(clickFile("a.txt"));
    ASSERT_NO_FATAL_FAILURE(awaitDiff("a.txt", "CHANGED 25"));
    ASSERT_TRUE(eventually([&] { return selectedTexts() == "CHANGED 25"; })) << selectedTexts();
    auto* applySelection = window_->findChild<QWidget*>("vandrel.diff.applySelection");
    ASSERT_TRUE(eventually([&] { return applySelection != nullptr && applySelection->isVisible(); }));
    WorkingCopyOutline* list = fileList();
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == list; })) << focusedName();

    // The list's current row is ringed while the list has the keyboard.
    const QRect listRow = list->visualRect(list->currentIndex());
    const QRect wholeListRow(0, listRow.top(), list->viewport()->width(), listRow.height());
    const QImage listWithKeyboard = drawn(*list->viewport(), wholeListRow);

    std::vector<std::string> stops;
    for (int stop = 0; stop < 30 && !focusInTable(); ++stop) {
        press(Qt::Key_Tab);
        QWidget* reached = QApplication::focusWidget();
        ASSERT_NE(reached, nullptr);
        stops.push_back(reached->objectName().toStdString());
        EXPECT_TRUE(reached->isVisible() && reached->width() > 0 && reached->height() > 0) << stops.back();
        ASSERT_NE(reached, list) << "back at the list without reaching the diff";
    }
    ASSERT_TRUE(focusInTable()) << ::testing::PrintToString(stops);
    EXPECT_EQ(QApplication::focusWidget(), table_.data());
    EXPECT_NE(drawn(*list->viewport(), wholeListRow), listWithKeyboard);
    // Ctrl+F there is the diff's own find, which Escape leaves for the line again.
    press(Qt::Key_F, Qt::ControlModifier);
    DiffSurfaceView* surface = nullptr;
    for (QWidget* parent = table_; surface == nullptr && parent != nullptr; parent = parent->parentWidget()) {
        surface = qobject_cast<DiffSurfaceView*>(parent);
    }
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->findBar()->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), surface->findBar()->field()) << focusedName();
    press(Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), table_.data()) << focusedName();

    // On to the next change, the third hunk's deletion.
    press(Qt::Key_Down);
    EXPECT_EQ(selectedTexts(), "line 45");
    const int next = rowOf("line 45");
    EXPECT_EQ(table_->keyboardRow(), next);
    // The line that holds the keyboard is ringed; back in the list, it is drawn as a chosen line only.
    const QRect line = table_->visualRect(table_->model()->index(next, 0));
    const QImage lineWithKeyboard = drawn(*table_->viewport(), line);
    press(Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), list) << focusedName();
    EXPECT_NE(drawn(*table_->viewport(), line), lineWithKeyboard);
}

} // namespace diff_keyboard_tests
} // namespace vandrel
