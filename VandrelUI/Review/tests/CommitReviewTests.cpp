/*
 * Drives the commit review widgets over a real test repository, and checks smaller pieces such as
 * the file row delegate, the signature badge and the split over hand-built data. The
 * repository-based tests share a fixture that makes three commits; a test starts a store, selects
 * one of them and shows a review detail, then acts on it by clicks, keys, menus or store calls.
 * Results are read back from the review store, the widgets, the accessibility tree, the clipboard
 * or Git itself. Because the store loads in the background, the tests poll with eventually() until
 * a state holds before they go on to the next step. The split has its own fixture with a layout
 * store that counts how often it is asked to persist.
 */
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleRowChoiceTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitActionMenu.hpp"
#include "VandrelUI/Review/CommitCopyActions.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewSplit.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/CommitSummaryHeaders.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Review/HistoryCommitDetails.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace vandrel {
namespace commit_review_tests {

using namespace store_testing;
using testing::eventually;

// Fills in just the ID and the subject, so a test that needs dates or an author sets them itself.
// The ID is taken as given and need not exist in a repository.
CommitSummary commitNamed(const std::string& objectID, const std::string& subject = {}) {
    CommitSummary commit;
    commit.objectID = GitObjectID{objectID};
    commit.subject = subject;
    return commit;
}

// A path left out stays unset on that side of the file. Giving just the old path, as in
// fileAt(std::nullopt, "removed"), therefore describes a deleted file.
DiffFileSummary fileAt(std::optional<std::string> newPath,
                       std::optional<std::string> oldPath = std::nullopt) {
    DiffFileSummary file;
    if (newPath) {
        file.newPath = RepositoryPath::fromBytes(*newPath);
    }
    if (oldPath) {
        file.oldPath = RepositoryPath::fromBytes(*oldPath);
    }
    return file;
}

// Reads the text form alone; a test that cares whether other formats are left on the clipboard has
// to look at its MIME data.
std::string clipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

// A window store on a repository of three commits: the first adds three files, the second changes,
// adds and deletes one each, the third has a subject that reads like markup and a tag.
class CommitReviewTests : public RepositoryActionTests {
protected:
    // The commits build on each other, so their order is part of the fixture. a.txt grows by one
    // line per commit, which lets a test tell from its content where the working tree stands.
    // third_ ends up as HEAD on the current branch and carries the tag, and second_ is the commit
    // with three files to step through.
    CommitReviewTests() {
        repository_.writeFile("a.txt", "one\n");
        repository_.writeFile("b.txt", "bee\n");
        repository_.writeFile("dir/c.txt", "see\n");
        repository_.stageAll();
        first_ = repository_.commit("First files");
        repository_.writeFile("a.txt", "one\ntwo\n");
        repository_.writeFile("src/deep/path/file.txt", "deep\n");
        repository_.removeFile("b.txt");
        repository_.stageAll();
        second_ = repository_.commit("Change, add and delete");
        third_ = repository_.commitFile("a.txt", "one\ntwo\nthree\n", markupSubject);
        repository_.createTag("v1.0");
    }

    // A started store with the commit selected, and its review detail shown at `width`.
    std::unique_ptr<CommitReviewDetail> showReview(const std::shared_ptr<RepositoryStore>& store,
                                                   const std::string& commit, int width = 900) {
        // The commit is selected before the detail is built, so the detail finds a reviewed commit
        // from the start. The function returns once the file list is in, which is earlier than the
        // first file's diff; callers that need a diff wait for selectedPath() and pendingPath()
        // themselves.
        store->selectCommit(GitObjectID{commit});
        auto detail = std::make_unique<CommitReviewDetail>(store, nullptr);
        detail->resize(width, 600);
        testing::activate(*detail);
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
        // cannot stand in a function that returns one. The non-empty file list is part of the
        // condition because "not loading" alone would also hold before loading has begun.
        EXPECT_TRUE(eventually([&] {
            return detail->review().commit().has_value() && !detail->review().isLoadingOverview() &&
                   !detail->review().overview().files.empty();
        }));
        return detail;
    }

    // Kept as a constant so that the commit is made with the same text that the copy and details
    // tests compare against. The tags and the ampersand would vanish or change if a label took the
    // text as rich text.
    static constexpr std::string_view markupSubject = "<img src=x onerror=alert(1)> & <b>bold</b>";
    std::string first_;
    std::string second_;
    std::string third_;
};

TEST_F(CommitReviewTests, TheReviewTurnsToARailAt820AndBackToAShelfAt779) {
    auto store = startedStore();
    auto detail = showReview(store, second_, 820);
    // The split decides the orientation, while the two summary widgets are looked up by object
    // name because they belong to the detail around it.
    CommitReviewSplit* split = detail->split();
    ASSERT_NE(split, nullptr);
    auto* summary = detail->findChild<QWidget*>("vandrel.commit.summaryHeader");
    auto* strip = detail->findChild<QWidget*>("vandrel.commit.summaryStrip");

    struct Step {
        int width;
        Qt::Orientation orientation;
        bool fullSummary;
    };
    // A first width of 820 decides for the rail; the rail holds down to 780 and falls to a shelf at
    // 779; a shelf comes back to a rail only past 840.
    const Step steps[] = {{820, Qt::Horizontal, true},
                          {780, Qt::Horizontal, true},
                          {779, Qt::Vertical, false},
                          {840, Qt::Vertical, false},
                          {841, Qt::Horizontal, true}};
    // The steps run in this order on one detail, since the answer between the limits depends on
    // what came before. Width 780 keeps the rail it already has, and width 840 keeps the shelf
    // left by 779. Reordering the steps, or building a new detail for each, would change the
    // expected values.
    for (const Step& step : steps) {
        detail->resize(step.width, 600);
        ASSERT_TRUE(eventually([&] { return split->splitter()->orientation() == step.orientation; }))
            << step.width;
        EXPECT_TRUE(eventually([&] { return summary->isVisible() == step.fullSummary; })) << step.width;
        // The strip is the narrow form's replacement for the full header, so one of the two is
        // visible at a time. It can be checked without polling because the line above has waited
        // for the switch.
        EXPECT_EQ(strip->isVisible(), !step.fullSummary) << step.width;
    }
    // Side by side the files pane starts at the stored rail width.
    EXPECT_EQ(split->filesPane()->width(), static_cast<int>(store->reviewLayout().railWidth()));
}

// A screen reader's Toggle on a file's row chooses that file, as a click does, and the bus then reports
// that row, and no other, selected.
TEST_F(CommitReviewTests, AFileToggledThroughItsAccessibleRowIsTheFileReviewed) {
    auto store = startedStore();
    auto detail = showReview(store, second_);
    DiffFileRail* rail = detail->rail();
    ASSERT_NE(rail, nullptr);
    const std::vector<RepositoryPath> paths = rail->model()->paths();
    ASSERT_EQ(paths.size(), 3U);
    CommitReviewStore& review = detail->review();
    // Waits until the automatic choice of the first file has finished. Without this, the click
    // below could fall into that load and the test could not tell which of the two had set the
    // selection.
    ASSERT_TRUE(eventually([&] { return review.selectedPath() == paths[0] && !review.pendingPath(); }));
    QListView* list = rail->list();
    // Row 1 is chosen by mouse first, so the toggle that follows has to take the selection away
    // from a row the user picked, and not merely from the one the commit opened on.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_TRUE(eventually([&] { return review.selectedPath() == paths[1] && !review.pendingPath(); }));

    ASSERT_TRUE(testing::chooseAccessibleRow(list, 2, testing::AccessibleRowRoad::toggle));
    ASSERT_TRUE(eventually([&] { return review.selectedPath() == paths[2] && !review.pendingPath(); }));
    // The surface takes over the review's document after the review itself has changed, so it is
    // waited for separately before the rows are read.
    ASSERT_TRUE(eventually([&] { return detail->surface()->inputs().document == review.document(); }));
    // Checks the rows that must not be selected as well: a row still reported as selected after
    // the mouse click would fail at row 1.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(testing::accessibleRowSelected(list, row), row == 2) << row;
    }
}

TEST_F(CommitReviewTests, ArrowKeysStepThroughTheVisibleFilesAndShowTheirDiff) {
    auto store = startedStore();
    auto detail = showReview(store, second_);
    DiffFileRail* rail = detail->rail();
    ASSERT_NE(rail, nullptr);
    const std::vector<RepositoryPath> paths = rail->model()->paths();
    ASSERT_EQ(paths.size(), 3U);
    CommitReviewStore& review = detail->review();

    // The commit opens on its first file.
    ASSERT_TRUE(eventually([&] { return review.selectedPath() == paths[0] && !review.pendingPath(); }));

    // Without keyboard focus on the rail the keys are not the rail's.
    rail->searchBar()->field()->setFocus();
    ASSERT_TRUE(eventually([&] { return rail->searchBar()->field()->hasFocus(); }));
    EXPECT_EQ(rail->keyboardFocus(), std::nullopt);
    // sendEvent() delivers the key straight to the list although the search field has the focus.
    // The rail therefore has to notice by itself that the key is not meant for it.
    QKeyEvent ignored(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(rail->list(), &ignored);
    // Choosing a file takes time, so an unchanged selectedPath() would prove little right after
    // the key. An empty pendingPath() shows that no step was begun either.
    EXPECT_EQ(review.pendingPath(), std::nullopt);
    EXPECT_EQ(review.selectedPath(), paths[0]);

    rail->focusList();
    ASSERT_TRUE(eventually([&] { return rail->list()->hasFocus(); }));
    // One key press and the index in paths of the file that should be under review after it.
    struct Step {
        Qt::Key key;
        std::size_t expected;
    };
    // Down from the first file steps on; Down on the last and Up on the first stay put.
    const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2},
                          {Qt::Key_Up, 1},   {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
    // Index of the file shown before the current key press. It starts at 0 because the commit
    // opened on paths[0], and it tells real steps from presses at an end of the list.
    std::size_t before = 0;
    for (const Step& step : steps) {
        const QString path = decodedText(paths[step.expected].bytes);
        // The last element the focus was told to go to, by its name as told and by its id.
        QString lastFocus;
        QAccessible::Id lastFocused = 0;
        // Made anew for each step, so a focus event from an earlier press cannot satisfy a later
        // check. The variables it writes to are declared before it and so outlive it.
        testing::HeardAccessibilityEvents focuses([&](QAccessibleEvent& event) {
            if (QAccessibleInterface* about = event.accessibleInterface();
                event.type() == QAccessible::Focus && about != nullptr) {
                lastFocus = about->text(QAccessible::Name);
                // The ID is kept and not the interface pointer, because the interface handed over
                // with the event may be gone once the rail has rebuilt its rows. Looking the ID up
                // later shows whether the element that was announced can still be read.
                lastFocused = QAccessible::uniqueId(about);
            }
        });
        // The event is built by hand, and not sent with QTest::keyClick, so that its accepted flag
        // can be read afterwards. The key must also be accepted at the ends of the list, where it
        // moves nothing.
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(rail->list(), &press);
        EXPECT_TRUE(press.isAccepted());
        // The view follows the review on the next turn of the event loop.
        ASSERT_TRUE(eventually([&] {
            return review.selectedPath() == paths[step.expected] && !review.pendingPath() &&
                   detail->surface()->inputs().document == review.document();
        })) << path.toStdString();
        // A screen reader is told the file whose diff it reads next, as it reads the row, by an element
        // it can still read once the rail has followed the review.
        if (step.expected != before) {
            EXPECT_EQ(lastFocus, path);
            ASSERT_NE(lastFocused, 0U);
            QAccessibleInterface* toldRow = QAccessible::accessibleInterface(lastFocused);
            ASSERT_NE(toldRow, nullptr) << path.toStdString();
            EXPECT_EQ(toldRow->text(QAccessible::Name), path);
            // Besides the element that was announced, the list's own idea of its focused child
            // must name the same file, because a screen reader can ask for it at any time.
            QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rail->list())->focusChild();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text(QAccessible::Name), path);
            EXPECT_TRUE(row->text(QAccessible::Description).startsWith(QStringLiteral("Selected")))
                << row->text(QAccessible::Description).toStdString();
        }
        before = step.expected;
        // The rest of the loop looks inside the document, so a missing document or one without
        // files ends the test here.
        ASSERT_NE(review.document(), nullptr);
        ASSERT_FALSE(review.document()->files.empty());
        EXPECT_EQ(review.document()->files.front().path(), paths[step.expected]);
        EXPECT_EQ(detail->surface()->inputs().document, review.document());
        EXPECT_TRUE(detail->surface()->inputs().isReadOnly);
    }

    // The search narrows the steps to what it keeps; spaces alone keep everything.
    rail->searchBar()->setText(QStringLiteral("   "));
    EXPECT_EQ(rail->model()->rowCount(), 3);
    EXPECT_FALSE(rail->findChild<QLabel*>("vandrel.history.noMatchingFiles")->isVisible());
    // A search without a match has to show the label that says so, where the spaces above left it
    // hidden with all three rows in place.
    rail->searchBar()->setText(QStringLiteral("nothing-like-this"));
    EXPECT_EQ(rail->model()->rowCount(), 0);
    EXPECT_TRUE(rail->findChild<QLabel*>("vandrel.history.noMatchingFiles")->isVisible());
    // Upper case finds the lower-case "deep" in src/deep/path/file.txt, so the search ignores
    // case. It looks at the directories too, as the file's own name does not hold the word.
    rail->searchBar()->setText(QStringLiteral("DEEP"));
    ASSERT_EQ(rail->model()->rowCount(), 1);
    rail->list()->setFocus();
    // After the last step the review is on paths[0], which the search now hides. Down must still
    // reach the one visible row, so a step cannot depend on the reviewed file being in the
    // filtered list.
    QTest::keyClick(rail->list(), Qt::Key_Down);
    ASSERT_TRUE(eventually(
        [&] { return review.selectedPath() == RepositoryPath::fromBytes("src/deep/path/file.txt"); }));

    // Return on the focused row is the rail's; with Shift it is not.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    // A new key event starts out as accepted, so a false value afterwards shows that the event was
    // actively ignored on its way.
    QApplication::sendEvent(rail->list(), &shifted);
    EXPECT_FALSE(shifted.isAccepted());
}

// Selecting a commit shows its first file's diff without a click; a renamed file shows where it came
// from, and a file whose lines did not change says so instead of showing an empty diff.
TEST_F(CommitReviewTests, ACommitOpensOnItsFirstFileAndARenameShowsItsSource) {
    // Moved without any edit, so this rename has no changed lines. It also sorts before z.txt,
    // which makes it the file the commit opens on.
    repository_.git({"mv", "dir/c.txt", "dir/moved.txt"});
    repository_.git({"mv", "a.txt", "z.txt"});
    // One line is added to the moved file, so it is a rename with a diff. The 14 old bytes are all
    // kept in the 19 new ones, about 73 percent, which is well above the 50 percent that Git asks
    // for by default before it reports a rename.
    repository_.writeFile("z.txt", "one\ntwo\nthree\nfour\n");
    repository_.stageAll();
    const std::string renames = repository_.commit("Rename two files");
    // The store is started after the extra commit, so its first load of the repository already
    // includes it.
    auto store = startedStore();
    const auto label = [](QWidget* detail, const char* name) {
        return detail->findChild<QLabel*>(name)->text().toStdString();
    };

    // changesLines tells whether the diff table or the placeholder is expected. entryChange is the
    // placeholder's description and is not compared when there is a table.
    struct Case {
        std::string commit;
        std::string firstPath;
        bool changesLines;
        std::string entryChange;
    };
    // The expected text wraps the path in U+2068 and U+2069, the Unicode isolate marks, which keep
    // a path written right to left from reordering the words around it. Comparing against the
    // plain path would fail.
    for (const Case& c : {Case{second_, "a.txt", true, ""},
                          Case{renames, "dir/moved.txt", false, "Renamed from \u2068dir/c.txt\u2069"}}) {
        auto detail = showReview(store, c.commit);
        CommitReviewStore& review = detail->review();
        ASSERT_TRUE(eventually([&] {
            return review.selectedPath() == RepositoryPath::fromText(c.firstPath) && !review.pendingPath() &&
                   detail->surface()->inputs().document == review.document();
        })) << c.firstPath;
        // A table exists exactly when there are lines to show; for the pure rename the surface has
        // no table, and the placeholder's labels carry the message.
        EXPECT_EQ(detail->surface()->table() != nullptr, c.changesLines) << c.firstPath;
        if (c.changesLines) {
            EXPECT_GT(detail->surface()->table()->rowModel()->rowCount(), 0) << c.firstPath;
        } else {
            EXPECT_EQ(label(detail.get(), "vandrel.diff.placeholderTitle"), "No changed lines");
            EXPECT_EQ(label(detail.get(), "vandrel.diff.placeholderDescription"), c.entryChange);
        }
    }

    // The renamed file with new lines shows them under the name it came from.
    auto detail = showReview(store, renames);
    CommitReviewStore& review = detail->review();
    // z.txt is not the commit's first file, so it has to be chosen explicitly.
    review.selectPath(RepositoryPath::fromText("z.txt"));
    ASSERT_TRUE(eventually([&] {
        return review.selectedPath() == RepositoryPath::fromText("z.txt") && !review.pendingPath() &&
               detail->surface()->table() != nullptr;
    }));
    // The file is reached through the table's snapshot, so the old path is checked on the data the
    // table is drawing and not on the review's list of files.
    const FileDiff& shown = *detail->surface()->table()->snapshot()->file;
    EXPECT_EQ(shown.oldPath, RepositoryPath::fromText("a.txt"));
    // The added fourth line is the whole difference, hence a single hunk. If the rename were taken
    // as a deletion and an addition, there would be no old path to compare above.
    EXPECT_EQ(shown.hunks.size(), 1U);
    auto* entry = detail->findChild<QLabel*>("vandrel.diff.entryChange");
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text().toStdString(), "Renamed from \u2068a.txt\u2069");
}

// A commit's changed picture shows its parent's version beside the commit's, each with its size, and
// the toolbar offers Preview or Raw and the picture's options; Raw shows the binary change. A changed
// SVG previews the same way, and its Raw shows the text diff.
TEST_F(CommitReviewTests, ACommitsPicturesShowParentBesideCommitAndRawShowsTheirDiff) {
    // The SVG is spread over three lines with the colour on the middle one. A new colour then
    // changes that line alone, and the raw diff can be searched for it as one whole line.
    const auto badge = [](std::string_view colour) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">\n<rect width=\"120\" "
               "height=\"80\" fill=\"" +
               std::string(colour) + "\"/>\n</svg>\n";
    };
    repository_.writeFile("art/badge.svg", badge("#2f6fd6"));
    repository_.writeFile("art/logo.png", testing::pngFile(40, 30, Qt::red));
    repository_.stageAll();
    const std::string parent = repository_.commit("Add the artwork");
    repository_.writeFile("art/badge.svg", badge("#d63f2f"));
    repository_.writeFile("art/logo.png", testing::pngFile(60, 40, Qt::blue));
    repository_.stageAll();
    const std::string changed = repository_.commit("Recolour the artwork");
    auto store = startedStore();
    auto detail = showReview(store, changed, 1600);
    CommitReviewStore& review = detail->review();
    const RepositoryImagePreviewStore& pictures = review.diff().imagePreview();
    DiffToolbar& toolbar = *detail->toolbar();
    // Gives an empty string for a label that does not exist yet. It is called while polling, at
    // times when the preview's labels may not have been made.
    const auto label = [&](const char* name) {
        const auto* found = detail->findChild<QLabel*>(name);
        return found != nullptr ? found->text().toStdString() : std::string();
    };
    // The preview may be missing altogether or exist but be hidden, for example after a switch to
    // Raw; both count as not shown.
    const auto picturesShown = [&] {
        const ImagePreviewSurface* surface = detail->surface()->imagePreview();
        return surface != nullptr && surface->isVisible();
    };

    // The details are compared at their start and their end, so whatever stands between the
    // dimensions and the format is left unchecked.
    struct Case {
        std::string path;
        std::string beforeSize;
        std::string afterSize;
        std::string format;
    };
    // The SVG comes first in the commit's files, so the commit opens on it.
    for (const Case& c :
         {Case{"art/badge.svg", "120 \u00D7 80 \u00B7 ", "120 \u00D7 80 \u00B7 ", " \u00B7 SVG"},
          Case{"art/logo.png", "40 \u00D7 30 \u00B7 ", "60 \u00D7 40 \u00B7 ", " \u00B7 PNG"}}) {
        review.selectPath(RepositoryPath::fromText(c.path));
        // Waits for both versions to be decoded and for the details to end in this file's format.
        // The format matters on the second pass, where the labels could still describe the SVG.
        ASSERT_TRUE(eventually([&] {
            return review.selectedPath() == RepositoryPath::fromText(c.path) && !review.pendingPath() &&
                   pictures.before().readyPreview() != nullptr &&
                   pictures.after().readyPreview() != nullptr && picturesShown() &&
                   label("vandrel.imagePreview.after.details").ends_with(c.format);
        })) << c.path
            << ": " << label("vandrel.imagePreview.after.details");
        ImagePreviewSurface& surface = *detail->surface()->imagePreview();
        EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::before)) << c.path;
        EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::after)) << c.path;
        EXPECT_EQ(label("vandrel.imagePreview.before.title"), "Parent " + parent.substr(0, 8));
        EXPECT_EQ(label("vandrel.imagePreview.after.title"), "Commit " + changed.substr(0, 8));
        EXPECT_TRUE(label("vandrel.imagePreview.before.details").starts_with(c.beforeSize))
            << label("vandrel.imagePreview.before.details");
        EXPECT_TRUE(label("vandrel.imagePreview.after.details").starts_with(c.afterSize))
            << label("vandrel.imagePreview.after.details");
        EXPECT_TRUE(toolbar.filePresentationPicker()->isVisible()) << c.path;
        // On the second pass this also shows that choosing Raw for the SVG did not carry over to
        // the PNG, which opens in Preview.
        EXPECT_TRUE(toolbar.filePresentationPicker()->previewAction()->isChecked()) << c.path;
        ASSERT_NE(toolbar.imageOptions(), nullptr);
        EXPECT_TRUE(toolbar.imageOptions()->isVisible()) << c.path;

        // The file is left in Raw at the end of its pass, and the checks after the loop build on
        // that.
        QTest::mouseClick(toolbar.filePresentationPicker()->rawButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !picturesShown(); })) << c.path;
        EXPECT_TRUE(toolbar.filePresentationPicker()->rawAction()->isChecked()) << c.path;
        EXPECT_FALSE(toolbar.imageOptions()->isVisible()) << c.path;
    }
    // The picture's raw diff is its binary change; the SVG's raw diff, read again, is its text.
    EXPECT_EQ(label("vandrel.diff.placeholderTitle"), DiffSurfaceView::binaryChangeTitle);
    EXPECT_EQ(label("vandrel.diff.placeholderDescription"), DiffSurfaceView::binaryReadOnlyDescription);
    // Raw was chosen for this file during the first pass. Coming back to it must show the text
    // table and no pictures, although the PNG was opened in Preview in between.
    review.selectPath(RepositoryPath::fromText("art/badge.svg"));
    ASSERT_TRUE(eventually([&] {
        DiffTableView* table = detail->surface()->table();
        // The table may not exist while the file is still loading, so the poll answers false
        // before touching it.
        if (review.selectedPath() != RepositoryPath::fromText("art/badge.svg") || table == nullptr) {
            return false;
        }
        std::vector<std::string> changedLines;
        for (int row = 0; row < table->rowModel()->rowCount(); ++row) {
            changedLines.push_back(table->rowModel()->plainText(row).toStdString());
        }
        // The red fill is found on the added line alone, since the removed line carries the old
        // blue. One match therefore means that the new version is shown, and shown once.
        return std::ranges::count(changedLines, "<rect width=\"120\" height=\"80\" fill=\"#d63f2f\"/>") == 1;
    }));
    EXPECT_FALSE(picturesShown());
}

TEST_F(CommitReviewTests, ACommitsDiffOffersNoStagingAndSaysWhy) {
    auto store = startedStore();
    auto detail = showReview(store, second_);
    CommitReviewStore& review = detail->review();
    review.selectPath(RepositoryPath::fromText("a.txt"));
    // The snapshot is waited for as well as the table, because the checks below dereference it and
    // a table can exist before it has been given one.
    ASSERT_TRUE(eventually([&] {
        return review.selectedPath() == RepositoryPath::fromText("a.txt") && !review.pendingPath() &&
               detail->surface()->table() != nullptr && detail->surface()->table()->snapshot().has_value();
    }));
    const DiffSurfaceSnapshot& shown = *detail->surface()->table()->snapshot();
    ASSERT_NE(shown.file, nullptr);
    EXPECT_TRUE(shown.isReadOnly);
    EXPECT_EQ(detail->surface()->inputs().scopeTitle, "COMMIT " + second_.substr(0, 8) + " \u00B7 READ ONLY");
    // No hunk stage buttons, no interactive gutter, and the status says why instead of how to stage.
    EXPECT_FALSE(shown.showsPartialControls);
    EXPECT_FALSE(shown.canPartiallyStage);
    EXPECT_EQ(detail->surface()->findChild<QLabel*>("vandrel.diff.status")->text(),
              "Commit diffs are read only");
    EXPECT_FALSE(detail->surface()->findChild<QWidget*>("vandrel.diff.selectionBar")->isVisible());
    // The button bar being hidden would not stop a shortcut, so the action itself has to be
    // disabled too.
    EXPECT_FALSE(detail->surface()->applySelectionAction()->isEnabled());
}

// Lines chosen in a commit's diff stay chosen while the review around them changes (here its lines come
// to wrap), as they do in the working copy's diff.
TEST_F(CommitReviewTests, LinesChosenInACommitsDiffStayChosenWhenTheReviewChanges) {
    auto store = startedStore();
    auto detail = showReview(store, third_);
    CommitReviewStore& review = detail->review();
    review.selectPath(RepositoryPath::fromText("a.txt"));
    ASSERT_TRUE(eventually([&] {
        return review.selectedPath() == RepositoryPath::fromText("a.txt") && !review.pendingPath() &&
               detail->surface()->table() != nullptr && detail->surface()->table()->snapshot().has_value() &&
               detail->surface()->table()->rowModel()->rowCount() > 0;
    }));
    DiffTableView& table = *detail->surface()->table();
    const DiffRowModel& model = *table.rowModel();
    // Finds the first row that holds a change, passing over rows such as context. -1 stands for
    // "none yet", and the loop stops at the first hit; the assertion below keeps -1 from being
    // used as a row.
    int changedRow = -1;
    for (int row = 0; row < model.rowCount() && changedRow < 0; ++row) {
        changedRow = model.hasChange(row) ? row : -1;
    }
    ASSERT_GE(changedRow, 0);
    table.selectionModel()->select(model.index(changedRow, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting a row in the view must reach the diff store as the line IDs of that row. This
    // confirms that the selection is real before the test asks whether it survives.
    EXPECT_EQ(review.diff().selectedLineIDs(), model.changedLineIDs(changedRow));

    // Inverts the present setting instead of switching it on, so that there is a real change
    // whatever the default is.
    review.setWrapsLines(!review.wrapsLines());
    // The surface must have taken the new setting before the selection is read; otherwise the
    // check would look at the table as it was before the update and pass without proving anything.
    ASSERT_TRUE(eventually([&] { return detail->surface()->inputs().wrapsLines == review.wrapsLines(); }));
    const QModelIndexList selected = table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), changedRow);
}

// Between the review and what takes the focus in its diff (the toolbar's buttons, the diff's table) no
// nameless "layered pane" is read on the bus, which a screen reader speaks at every entry into them: the
// stack of the review's pages reads as layout it passes over.
TEST_F(CommitReviewTests, NoLayeredPaneStandsBetweenTheReviewAndItsDiff) {
    auto store = startedStore();
    auto detail = showReview(store, second_);
    // Without the table the surface would show a placeholder, and the longest path through the
    // stacked pages would go untested.
    ASSERT_TRUE(eventually([&] { return detail->surface()->table() != nullptr; }));
    std::vector<QWidget*> focusable{detail->surface()->table()};
    for (QToolButton* button : detail->findChildren<QToolButton*>()) {
        // Hidden buttons cannot take the focus, so their ancestors do not matter here.
        if (button->isVisible()) {
            focusable.push_back(button);
        }
    }
    QAccessibleInterface* review = QAccessible::queryAccessibleInterface(detail.get());
    for (QWidget* widget : focusable) {
        const std::string named = widget->objectName().toStdString();
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(element, nullptr) << named;
        // Climbs from the widget's parent up to the review. The widget's own role and the review's
        // are left out of the check, as the concern is what lies between them.
        for (element = element->parent(); element != nullptr && element != review;
             element = element->parent()) {
            EXPECT_NE(element->role(), QAccessible::LayeredPane)
                << named << " inside " << element->object()->metaObject()->className();
        }
        // The climb also ends when it runs out of parents. In that case the element is null and
        // this fails, so a widget that is not connected to the review cannot pass unnoticed.
        EXPECT_EQ(element, review) << named;
    }
}

TEST_F(CommitReviewTests, RowsAreUniformAndCutTheirPathAtTheStart) {
    auto store = startedStore();
    auto detail = showReview(store, second_);
    for (const auto& [density, height] :
         {std::pair{VandrelDensity::comfortable, 28}, std::pair{VandrelDensity::compact, 24}}) {
        CommitReviewStore& review = detail->review();
        // A rail of its own is built on the detail's review for each density, which lets the row
        // height be checked without changing the density of the detail.
        DiffFileRail rail(review, std::nullopt, density);
        rail.resize(200, 400);
        rail.show();
        EXPECT_TRUE(rail.list()->uniformItemSizes());
        EXPECT_EQ(rail.list()->sizeHintForRow(0), height);
        // The hint for row 0 is what the delegate asks for, while this is the height that the view
        // really gives to another row. With uniform sizes the two must agree.
        EXPECT_EQ(rail.list()->visualRect(rail.model()->index(1)).height(), height);
    }
    DiffFileSummary addedFile = fileAt("x");
    addedFile.changeKind = DiffFileChangeKind::added;
    addedFile.additions = 1;
    // With these flags the text begins with "Loading" and does not mention a selection. The counts
    // follow the number: one addition is singular, zero deletions is plural.
    EXPECT_EQ(DiffFileRowText::accessibilityValue(addedFile, false, true),
              "Loading, added, 1 addition, 0 deletions");
}

// A file row under the pointer is filled faintly with the text colour, more with increased contrast, and
// only while it is enabled, unselected and in the active window.
TEST(DiffFileRowTests, AHoveredRowIsFilledOnlyWhenEnabledUnselectedAndActive) {
    DiffFileListModel model;
    // b.txt is given as the selected path, so row 1 is the selected row in the model and row 0 is
    // a plain one. No file is pending.
    model.setFiles({fileAt("a.txt"), fileAt("b.txt")}, RepositoryPath::fromBytes("b.txt"), std::nullopt);
    QWidget host;
    VandrelTheme theme;
    theme.attach(&host);
    DiffFileRowDelegate delegate;
    // The fill's opacity where nothing but the fill is drawn: the row's top right corner.
    const auto fill = [&](int row, QStyle::State state) {
        QImage image(300, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // The theme is attached to the host, so passing the host along ties the painted row to the
        // contrast setting that is switched below.
        option.widget = &host;
        option.state = state;
        option.palette.setColor(QPalette::Text, Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(row));
        // Painting has to be finished before the image is read.
        painter.end();
        return qAlpha(image.pixel(image.width() - 2, 1)) / 255.0;
    };
    const QStyle::State resting = QStyle::State_Enabled | QStyle::State_Active;
    const QStyle::State hovered = resting | QStyle::State_MouseOver;
    // Alpha has 8 bits, so 0.045 cannot be met exactly: 0.045 × 255 is 11.475, which becomes 11 or
    // 12, or about 0.043 or 0.047. The tolerance of 0.005 takes in both.
    EXPECT_NEAR(fill(0, hovered), 0.045, 0.005);
    EXPECT_EQ(fill(0, resting), 0);
    EXPECT_EQ(fill(0, hovered & ~QStyle::State_Active), 0);
    EXPECT_EQ(fill(0, hovered & ~QStyle::State_Enabled), 0);
    // The selected row keeps its own fill, hovered or not.
    EXPECT_EQ(fill(1, hovered), fill(1, resting));
    // The same theme object is changed after the delegate has already painted, so the delegate
    // must look the contrast up at each painting and not keep an earlier value.
    theme.setHighContrast(true);
    EXPECT_NEAR(fill(0, hovered), 0.1, 0.005);
    theme.setHighContrast(false);

    // For review: a hovered row above the selected one and a resting one, light and dark.
    const auto folder = testing::screenshotFolder("VANDREL_FILE_ROW_SHOTS");
    // The checks are complete at this point. What follows writes pictures, and is skipped when no
    // folder has been set for them.
    if (!folder) {
        return;
    }
    model.setFiles({fileAt("src/hovered.txt"), fileAt("src/selected.txt"), fileAt("src/resting.txt")},
                   RepositoryPath::fromBytes("src/selected.txt"), std::nullopt);
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? testing::darkPalette() : QApplication::palette();
        QImage image(300, 3 * 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Base));
        QPainter painter(&image);
        for (int row = 0; row < 3; ++row) {
            QStyleOptionViewItem option;
            option.rect = QRect(0, row * 28, 300, 28);
            option.widget = &host;
            option.palette = palette;
            option.font = QApplication::font();
            option.fontMetrics = QFontMetrics(option.font);
            // The middle row gets the resting state like the last one. It is drawn as selected
            // because the model knows its path as the selected one, not because of a flag in the
            // option.
            option.state = row == 0 ? hovered : resting;
            delegate.paint(&painter, option, model.index(row));
        }
        painter.end();
        EXPECT_TRUE(image.save(QString::fromStdString(
            (*folder / (dark ? "file-row-hover-dark.png" : "file-row-hover-light.png")).string())));
    }
}

TEST_F(CommitReviewTests, AHardResetFromTheMenuMovesHEADToTheFullObjectID) {
    auto store = startedStore();
    auto detail = showReview(store, first_);
    QMenu* menu = detail->actionsButton()->menu();
    ASSERT_NE(menu, nullptr);
    auto* actionMenu = qobject_cast<CommitActionMenu*>(menu);
    ASSERT_NE(actionMenu, nullptr);

    struct Case {
        const char* item;
        QMessageBox::ButtonRole role;
        std::string button;
        std::string message;
    };
    // The hard reset alone has the destructive role, since it is the one that discards uncommitted
    // work. The soft reset's message names the commit by the first 8 characters of its ID.
    const Case cases[] = {
        {"vandrel.commit.reset.soft", QMessageBox::AcceptRole, "Reset --soft",
         "Moves the current branch to " + first_.substr(0, 8) + " and keeps index and working tree changes."},
        {"vandrel.commit.reset.mixed", QMessageBox::AcceptRole, "Reset --mixed",
         "Moves the branch and resets the index. Working tree files are kept."},
        {"vandrel.commit.reset.hard", QMessageBox::DestructiveRole, "Reset --hard",
         "Moves the branch and replaces index and working tree content. Uncommitted changes will be lost."},
    };
    for (const Case& entry : cases) {
        auto* item = menu->findChild<QAction*>(entry.item);
        ASSERT_NE(item, nullptr) << entry.item;
        EXPECT_TRUE(item->isEnabled());
        // Triggering the item returns while the confirmation is open, so the test can go on to
        // inspect the box. A confirmation that blocked here would hang the test.
        item->trigger();
        QMessageBox* box = actionMenu->resetConfirmation();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(eventually([&] { return box->isVisible(); }));
        auto* confirm = box->findChild<QPushButton*>("vandrel.commit.resetConfirm");
        EXPECT_EQ(confirm->text().toStdString(), entry.button);
        EXPECT_EQ(box->buttonRole(confirm), entry.role) << entry.item;
        EXPECT_EQ(box->informativeText().toStdString(), entry.message);
        EXPECT_EQ(box->text(), QStringLiteral("Reset current branch?"));
        // Automatic fetch waits while the confirmation is up, and goes on once it is dismissed.
        EXPECT_TRUE(store->isReviewPresented());
        ASSERT_TRUE(testing::clickWhenReady(*box, "vandrel.commit.resetCancel"));
        // The old box must be gone before the next item is triggered; otherwise
        // resetConfirmation() could hand back the previous box with the wrong texts.
        ASSERT_TRUE(eventually([&] { return actionMenu->resetConfirmation() == nullptr; }));
        EXPECT_FALSE(actionMenu->pendingReset().has_value());
        EXPECT_FALSE(store->isReviewPresented());
        // Checked after every cancel: the branch must still be at the third commit, so that
        // opening the dialog has not already started the reset.
        EXPECT_EQ(repository_.headObjectID(), third_);
    }

    // Leaves an uncommitted edit behind, so the hard reset has something to discard. The refresh
    // then lets the store see the edit before the reset is requested.
    repository_.writeFile("a.txt", "uncommitted\n");
    refreshed(*store);
    menu->findChild<QAction*>("vandrel.commit.reset.hard")->trigger();
    QMessageBox* box = actionMenu->resetConfirmation();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testing::clickWhenReady(*box, "vandrel.commit.resetConfirm"));
    // The reset runs in the background, and HEAD and the files may be read only after the store
    // has come to rest.
    settled(*store);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(repository_.headObjectID(), first_);
    // "one\n" is the content from the first commit, so both the uncommitted edit and the lines
    // added by the later commits are gone.
    EXPECT_EQ(repository_.readFile("a.txt"), "one\n");
    // HEAD still names the branch, which shows that the branch itself was moved. Checking out the
    // commit would have given the same object ID but a detached HEAD.
    EXPECT_EQ(git({"symbolic-ref", "--short", "HEAD"}), "main\n");
    // The reflog names the commit by its full ID, never by an abbreviation.
    EXPECT_NE(git({"reflog", "-1", "--format=%gs"}).find(first_), std::string::npos);
}

TEST_F(CommitReviewTests, CopyActionsReplaceTheClipboardWithOneTextEach) {
    auto store = startedStore();
    auto detail = showReview(store, third_);
    // The commit's menu is the diff toolbar's: its commit button opens the actions of the reviewed commit.
    QToolButton* button = detail->actionsButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QStringLiteral("vandrel.diff.commitActions"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    auto* commitMenu = qobject_cast<CommitActionMenu*>(button->menu());
    ASSERT_NE(commitMenu, nullptr);
    EXPECT_EQ(commitMenu->commit().objectID, GitObjectID{third_});
    QMenu* menu = commitMenu;
    const QList<QAction*> actions = menu->actions();
    // The loop below indexes the first three actions by position, so fewer than three ends the
    // test here. Further entries may follow them.
    ASSERT_GE(actions.size(), 3);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"vandrel.commit.copyHash", third_},
        {"vandrel.commit.copyShortHash", third_.substr(0, 8)},
        {"vandrel.commit.copySubject", std::string(markupSubject)},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Puts HTML on the clipboard before each copy. If a copy only added its text, the old HTML
        // would remain and another program could paste that instead. The clipboard takes ownership
        // of the object, so it is not deleted here.
        auto* previous = new QMimeData();
        previous->setHtml(QStringLiteral("<b>old</b>"));
        QGuiApplication::clipboard()->setMimeData(previous);
        QAction* action = actions[static_cast<qsizetype>(index)];
        EXPECT_EQ(action->objectName().toStdString(), expected[index].first);
        action->trigger();
        EXPECT_EQ(clipboardText(), expected[index].second);
        EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
    }
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Copy Commit Hash"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Copy Short Hash"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Copy Subject"));

    // A SHA-256 name still gives 8 characters; an empty subject copies an empty text.
    const std::string longID(64, 'a');
    const CommitSummary commit = commitNamed(longID);
    // The short form is cut to a fixed length and does not depend on the length of the hash: 64
    // characters give 8, just as the repository's own IDs do above.
    CommitCopyTarget{commit}.copy(CommitCopyTarget::Field::shortHash);
    EXPECT_EQ(clipboardText(), "aaaaaaaa");
    CommitCopyTarget{commit}.copy(CommitCopyTarget::Field::subject);
    // The clipboard held "aaaaaaaa" from the copy before, so an empty result means that the empty
    // subject really replaced it and was not skipped.
    EXPECT_EQ(clipboardText(), "");
}

TEST_F(CommitReviewTests, TheToolbarsCommitMenuFollowsTheReviewedCommitAndItsFocusButtonTogglesFocus) {
    auto store = startedStore();
    // The review is focused only in History.
    store->selectSection(RepositorySection::history);
    ASSERT_TRUE(eventually([&] { return !store->isHistoryScopeLoading(); }));
    auto detail = showReview(store, third_);
    // Fetches the menu from the button on every call, so the result stays right even if the button
    // is given a new menu when the commit changes. Without a menu it returns an empty string,
    // which matches no commit.
    const auto menuCommit = [&] {
        auto* menu = qobject_cast<CommitActionMenu*>(detail->actionsButton()->menu());
        return menu != nullptr ? menu->commit().objectID.rawValue.str() : std::string();
    };
    EXPECT_EQ(menuCommit(), third_);
    // The selection is changed in the store, with the detail left alone, so the menu has to follow
    // the reviewed commit by itself.
    store->selectCommit(GitObjectID{first_});
    ASSERT_TRUE(eventually([&] { return menuCommit() == first_; }));
    // No second commit menu stands beside the toolbar.
    EXPECT_EQ(detail->findChild<QToolButton*>("vandrel.commit.actions"), nullptr);

    auto* focus = detail->findChild<QToolButton*>("vandrel.diff.focusButton");
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible());
    EXPECT_EQ(focus->defaultAction()->text(), QStringLiteral("Focus Review"));
    // The store's layout state changes first and the button's text follows, hence the two separate
    // waits. The second click must lead back, which shows that the button toggles.
    QTest::mouseClick(focus, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return store->reviewLayout().isFocused(); }));
    ASSERT_TRUE(
        eventually([&] { return focus->defaultAction()->text() == QStringLiteral("Back to History"); }));
    QTest::mouseClick(focus, Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return !store->reviewLayout().isFocused(); }));
}

TEST_F(CommitReviewTests, CtrlIShowsTheDetailsAsPlainText) {
    auto store = startedStore();
    auto detail = showReview(store, third_);
    // The focus is put in the file list, so the shortcut is tested from where a user reading the
    // files would press it.
    detail->rail()->list()->setFocus();
    QTest::keyClick(detail->rail()->list(), Qt::Key_I, Qt::ControlModifier);
    HistoryCommitDetails* details = nullptr;
    // The popup is looked up again on each poll, and the pointer that was found last is kept for
    // the checks below.
    ASSERT_TRUE(eventually([&] {
        details = detail->findChild<HistoryCommitDetails*>("vandrel.commit.details");
        return details != nullptr && details->isVisible();
    }));
    EXPECT_EQ(details->size(), QSize(480, 380));
    EXPECT_TRUE(details->windowFlags().testFlag(Qt::Popup));
    // A screen reader finds it as a dialog under the review, with its lines and its copy button.
    QAccessibleInterface* dialog = testing::findAccessible(
        detail.get(), [](QAccessibleInterface* element) { return element->role() == QAccessible::Dialog; });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->object(), details);
    EXPECT_EQ(dialog->text(QAccessible::Name), "Commit Details");
    EXPECT_NE(testing::findAccessibleNamed(details, "Copy commit information"), nullptr);
    auto* subject = details->findChild<QLabel*>("vandrel.commit.details.subject");
    EXPECT_EQ(subject->textFormat(), Qt::PlainText);
    EXPECT_EQ(subject->text().toStdString(), markupSubject);
    EXPECT_NE(testing::findAccessibleNamed(details, subject->text()), nullptr);
    EXPECT_EQ(details->findChild<QLabel*>("vandrel.commit.details.objectID")->text().toStdString(), third_);
    // The two references are the branch that HEAD is on and the tag made by the fixture. The
    // branch is counted once, together with HEAD.
    EXPECT_EQ(details->findChild<QLabel*>("vandrel.commit.details.referenceCount")->text(),
              QStringLiteral("Branches & Tags (2)"));
    QStringList rows;
    for (QLabel* row : details->findChildren<QLabel*>("vandrel.commit.details.reference")) {
        // Branch and tag names come from the repository just as the subject does, so they too must
        // be shown as written.
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
        rows.push_back(row->text());
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("HEAD: \u2068main\u2069"),
                                 QStringLiteral("Tag: \u2068v1.0\u2069")}));
    // Every commit here was committed when it was authored: one date line.
    EXPECT_EQ(details->findChild<QLabel*>("vandrel.commit.details.authored"), nullptr);
    details->close();

    // The summary headers show the subject as it is too.
    for (QLabel* label : detail->findChildren<QLabel*>("vandrel.commit.subject")) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST(CommitDetailsTests, ReferencesReadAndCopyAsTheirShortNames) {
    const std::vector<CommitDetailsReference> references =
        commitDetailsReferences({"HEAD -> refs/heads/main", "refs/remotes/origin/main", "tag: refs/tags/v1",
                                 "refs/heads/team/x", "HEAD"});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"main", "HEAD: \u2068main\u2069"},
        {"origin/main", "Remote branch: \u2068origin/main\u2069"},
        {"v1", "Tag: \u2068v1\u2069"},
        {"team/x", "Local branch: \u2068team/x\u2069"},
        {"HEAD", "HEAD"}};
    ASSERT_EQ(references.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(references[index].name, expected[index].first);
        EXPECT_EQ(references[index].description, expected[index].second);
    }

    CommitSummary lonely = commitNamed(std::string(40, 'b'), "Lonely");
    // The two dates differ on purpose. A separate "Authored" line is expected when the commit was
    // made at another time than it was written.
    lonely.authoredAt = Date{100};
    lonely.committedAt = Date{200};
    // An empty list of references must still give the heading, now with a count of 0, and a label
    // saying that there are none.
    HistoryCommitDetails details(lonely, {});
    EXPECT_EQ(details.findChild<QLabel*>("vandrel.commit.details.referenceCount")->text(),
              QStringLiteral("Branches & Tags (0)"));
    EXPECT_NE(details.findChild<QLabel*>("vandrel.commit.details.noReferences"), nullptr);
    EXPECT_TRUE(
        details.findChild<QLabel*>("vandrel.commit.details.authored")->text().startsWith("Authored "));
}

TEST(SignatureBadgeTests, EachStatusReadsItsTextAndAnUnsignedCommitShowsNone) {
    using enum SignatureStatus;
    // Several statuses share a text on purpose: a good signature of unknown validity reads as
    // verified, and an expired key reads like an expired signature.
    const std::vector<std::pair<SignatureStatus, const char*>> cases{
        {good, "Verified signature"},
        {goodUnknownValidity, "Verified signature"},
        {bad, "Bad signature"},
        {expired, "Expired signature"},
        {expiredKey, "Expired signature"},
        {revokedKey, "Revoked key"},
        {missingKey, "Missing key"},
        {cannotCheck, "Cannot verify"},
        {unknown, "Unknown signature"}};
    QWidget host;
    SignatureBadge badge(&host);
    // isVisible() is true only when the parent is shown as well, so the host has to be shown
    // before the badge's visibility means anything.
    host.show();
    for (const auto& [status, text] : cases) {
        badge.setStatus(status);
        EXPECT_TRUE(badge.isVisible()) << text;
        // Compares the end of the text, so something may stand before the words. The accessible
        // name is compared in full and must have the words alone after its prefix. The qualified
        // call reads the text that the label holds.
        EXPECT_TRUE(badge.QLabel::text().endsWith(QString::fromUtf8(text))) << text;
        EXPECT_EQ(badge.accessibleName(), QStringLiteral("Signature: ") + QString::fromUtf8(text));
    }
    // Comes after the other statuses, so the badge has a text and is visible at this point. It has
    // to hide and also drop the old text.
    badge.setStatus(unsigned_);
    EXPECT_FALSE(badge.isVisible());
    EXPECT_TRUE(badge.QLabel::text().isEmpty());
}

// Debian's default fonts (DejaVu) have no symbol for a person: a character no installed font has would
// show as an empty box, so the author's mark is drawn.
TEST(CommitSummaryHeaderTests, TheAuthorLineHoldsOnlyCharactersItsFontDrawsBesideADrawnMark) {
    CommitSummary commit = commitNamed(std::string(40, 'c'), "Subject");
    commit.authorName = "Ada";
    commit.authorEmail = "ada@example.com";
    QWidget host;
    // The host owns the header as its parent and deletes it, so the test does not.
    auto* header = new CommitSummaryHeader(&host);
    header->setCommit(commit);
    host.show();
    auto* author = header->findChild<QLabel*>("vandrel.commit.author");
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->text(), QStringLiteral("Ada  <ada@example.com>"));
    const QFontMetrics metrics(author->font());
    // Goes through whole code points and not UTF-16 units, since a character outside the basic
    // plane would otherwise be tested as two halves that no font contains.
    for (const uint character : author->text().toUcs4()) {
        EXPECT_TRUE(metrics.inFontUcs4(character)) << "U+" << std::hex << character;
    }
    auto* mark = header->findChild<QWidget*>("vandrel.commit.authorMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(mark->size().isEmpty());
    // Both positions are mapped into the header, because the two widgets need not share a parent.
    // The right edge of the mark must lie to the left of where the author's label begins.
    EXPECT_LT(mark->mapTo(header, QPoint(mark->width(), 0)).x(), author->mapTo(header, QPoint(0, 0)).x());
}

TEST(FocusReviewHeaderTests, AdjacentCommitsAndFilePositionFollowTheLoadedLists) {
    std::vector<CommitSummary> history;
    for (const char letter : {'a', 'b', 'c'}) {
        history.push_back(commitNamed(std::string(40, letter)));
    }
    const GitObjectID first{std::string(40, 'a')};
    const GitObjectID last{std::string(40, 'c')};
    const GitObjectID gone{std::string(40, 'd')};
    // The offset counts along the loaded list: the first entry has no neighbour at -1 and the last
    // none at +1. A commit that is not in the list, or an empty list, has no neighbours either, so
    // both answer false.
    EXPECT_FALSE(FocusReviewHeader::canSelectAdjacentCommit(history, first, -1));
    EXPECT_TRUE(FocusReviewHeader::canSelectAdjacentCommit(history, first, +1));
    EXPECT_TRUE(FocusReviewHeader::canSelectAdjacentCommit(history, last, -1));
    EXPECT_FALSE(FocusReviewHeader::canSelectAdjacentCommit(history, last, +1));
    EXPECT_FALSE(FocusReviewHeader::canSelectAdjacentCommit(history, gone, -1));
    EXPECT_FALSE(FocusReviewHeader::canSelectAdjacentCommit({}, first, +1));

    std::vector<DiffFileSummary> files;
    for (const char* path : {"x", "y", "z"}) {
        files.push_back(fileAt(path));
    }
    // A deleted file has just an old path, so the lookup has to fall back to that path to find it
    // as the fourth of four.
    files.push_back(fileAt(std::nullopt, "removed"));
    EXPECT_EQ(FocusReviewHeader::filePosition(files, RepositoryPath::fromBytes("z")),
              QStringLiteral("3 of 4 files"));
    EXPECT_EQ(FocusReviewHeader::filePosition(files, RepositoryPath::fromBytes("removed")),
              QStringLiteral("4 of 4 files"));
    // Without a selected file the position is 0 and the total still counts. The word "file" takes
    // the singular when the total is 1, as the last check shows.
    EXPECT_EQ(FocusReviewHeader::filePosition(files, std::nullopt), QStringLiteral("0 of 4 files"));
    EXPECT_EQ(FocusReviewHeader::filePosition({}, std::nullopt), QStringLiteral("0 of 0 files"));
    EXPECT_EQ(FocusReviewHeader::filePosition({fileAt("x")}, RepositoryPath::fromBytes("x")),
              QStringLiteral("1 of 1 file"));
}

// ---- the split alone, over plain panes ----

class CommitReviewSplitTests : public ::testing::Test {
protected:
    // Builds a shown split whose two panes are empty widgets, so sizes depend on the split alone.
    // Splits made in the same test share layout_. The wait for exposure matters, because the
    // splitter's sizes are not settled before the window has been laid out.
    std::unique_ptr<CommitReviewSplit> makeSplit(HistoryReviewLayoutMode mode, VandrelDensity density,
                                                 QSize size) {
        auto split = std::make_unique<CommitReviewSplit>(
            layout_, [](VandrelDensity, QWidget* parent) { return new QWidget(parent); },
            [](VandrelDensity, QWidget* parent) { return new QWidget(parent); }, mode, density);
        split->resize(size);
        split->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(split.get()));
        return split;
    }

    // Drags the divider by `delta` along the split, as the user does.
    static void drag(CommitReviewSplit& split, int delta) {
        // Handle 1 is the divider between the two panes; QSplitter also has a handle 0, which is
        // hidden at the front.
        QSplitterHandle* handle = split.splitter()->handle(1);
        const QPoint centre = handle->rect().center();
        // The shift follows the direction in which the split is laid out: sideways for a rail,
        // downwards for a shelf. A positive delta makes the files pane larger.
        const QPoint moved = split.splitter()->orientation() == Qt::Horizontal ? centre + QPoint(delta, 0)
                                                                               : centre + QPoint(0, delta);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(handle, moved);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, moved);
        // Gives the event loop a short time to deliver whatever the release has queued before the
        // caller reads the sizes.
        QTest::qWait(20);
    }

    // Counts the calls to the layout store's persist callback. It is declared before the store, so
    // it is initialised before the store that refers to it exists.
    int persisted_ = 0;
    // Starts without a saved state, so the tests work with the store's default sizes.
    RepositoryReviewLayoutStore layout_{std::nullopt,
                                        [this](const RepositoryReviewLayoutState&) { ++persisted_; }};
};

TEST_F(CommitReviewSplitTests, ResizesAndRepeatedModesStoreNothing) {
    auto split = makeSplit(HistoryReviewLayoutMode::rail, VandrelDensity::comfortable, {900, 500});
    // A split 900 wide places the rail at its stored width; the window's own resizes store nothing.
    EXPECT_EQ(split->filesExtent(), layout_.railWidth());
    split->resize(1000, 500);
    split->update(HistoryReviewLayoutMode::rail, VandrelDensity::comfortable);
    // Neither the first placement, nor the wider window, nor the repeated mode may count as a
    // user's choice. If they did, merely resizing the window would overwrite the width that the
    // user had set.
    EXPECT_EQ(persisted_, 0);

    // The same mode again moves nothing.
    const int stored = persisted_;
    split->update(HistoryReviewLayoutMode::rail, VandrelDensity::comfortable);
    EXPECT_EQ(persisted_, stored);
    // The stored width may have a fraction while the splitter works in whole pixels, so a
    // difference of one is accepted.
    EXPECT_NEAR(split->filesExtent(), layout_.railWidth(), 1);
}

TEST_F(CommitReviewSplitTests, TheShelfKeepsItsLimitsAndACompactShelfSettlesAtItsOwnHeight) {
    // In compact density a height close to the comfortable default of 116 is taken as "not chosen
    // by the user" and gives way to 104, so 116.5 becomes 104. A height of 118 is far enough away
    // to count as a choice and is kept. Comfortable density leaves 116 as it is.
    EXPECT_EQ(CommitReviewSplit::shelfTargetHeight(116.5, VandrelDensity::compact), 104);
    EXPECT_EQ(CommitReviewSplit::shelfTargetHeight(118, VandrelDensity::compact), 118);
    EXPECT_EQ(CommitReviewSplit::shelfTargetHeight(116, VandrelDensity::comfortable), 116);

    auto split = makeSplit(HistoryReviewLayoutMode::shelf, VandrelDensity::compact, {700, 600});
    EXPECT_EQ(split->splitter()->orientation(), Qt::Vertical);
    // The stored default of 116 is the comfortable one: compact settles at 104.
    EXPECT_EQ(split->filesExtent(), 104);
    // A compact shelf goes no higher than 152.
    drag(*split, 200);
    EXPECT_EQ(layout_.shelfHeight(), 152);
    EXPECT_EQ(split->filesExtent(), 152);

    // The rail's diff keeps 240 points: in a 300-point focus split the rail stays at its 120 minimum.
    auto focus = makeSplit(HistoryReviewLayoutMode::focus, VandrelDensity::comfortable, {300, 400});
    EXPECT_EQ(focus->splitter()->orientation(), Qt::Horizontal);
    EXPECT_EQ(focus->filesExtent(), 120);
}

} // namespace commit_review_tests
} // namespace vandrel
