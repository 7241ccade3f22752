/*
 * Checks that text Qt could take for markup, shortcut marks or direction controls reaches the user
 * as written. Texts go through the plain-text helpers into widgets, and the test support reads
 * back what the widgets show. Names are also followed into stash, activity and library sentences,
 * where two forms must stay apart: shown text marks a reordering control, while copied text keeps
 * the exact characters. The last test runs the other way, from typing in an editor to the message
 * its store holds.
 */
#include "VandrelUI/Activity/ActivityRecordDetail.hpp"
#include "VandrelUI/Activity/RecoveryConfirmationSheet.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/LibraryBranchDetails.hpp"
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"
#include "VandrelUI/Library/Window/LibrarySelectionInspector.hpp"
#include "VandrelUI/Library/Window/LibrarySheets.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Stashes/StashViews.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Tags/TagViews.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyCommitComposer.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Text of a repository or of the user through the real widgets that show it: tool tips, labels, menu
// and button titles, and message boxes, on the offscreen platform.
namespace vandrel {
namespace plain_text_display_tests {

using testing::hostileTexts;
using testing::shownText;
using testing::shownTitle;
using testing::shownToolTip;
using testing::showsWholeOrElided;

// Finds a label by the object name Qt gives it inside the box, or returns null. Qt makes the
// informative label only once a non-empty informative text is set, so set the texts before calling
// this.
QLabel* messageLabel(const QMessageBox& box, const char* name) {
    return box.findChild<QLabel*>(QString::fromLatin1(name));
}

TEST(PlainTextDisplayTests, EveryHostileTextShowsExactlyInToolTipsLabelsTitlesAndMessageBoxes) {
    // A copy, because hostileTexts returns one static list shared by its callers; the texts added
    // below stay in this test.
    std::vector<std::string> texts = hostileTexts();
    // Line breaks and runs of spaces are kept too, in the lines after the first.
    texts.push_back("<b>x</b>\n\nsecond  line\twith a tab\n");
    // Qt::mightBeRichText looks for a tag before the first line break, so Qt takes this text for
    // plain although markup follows. A tool tip that was merely escaped, without being made
    // recognisably rich, would show its escapes here.
    texts.push_back("plain first line\n<b>x</b> second");
    for (const std::string& text : texts) {
        // Cut to 40 bytes because one of the texts is 2000 long.
        SCOPED_TRACE(text.substr(0, 40));
        const QString qtText = QString::fromStdString(text);
        QWidget owner;
        owner.resize(200, 100);
        owner.setToolTip(plainToolTip(qtText));
        owner.show();
        // The two checks take different routes: the first sends the widget a tool tip event, the
        // second calls QToolTip::showText as a menu does. They also cover both argument types,
        // QString and std::string.
        EXPECT_EQ(shownToolTip(owner), text);
        EXPECT_EQ(shownToolTip(plainToolTip(text)), text);

        std::unique_ptr<QLabel> label(plainTextLabel(qtText, nullptr));
        EXPECT_EQ(shownText(*label), text);

        QMenu menu;
        // "R&D" has to arrive here as "R&&D", which shownTitle reads back as "R&D". Passed on
        // unchanged it would read back as "RD", with D as the shortcut.
        EXPECT_EQ(shownTitle(menu.addAction(literalTitle(qtText))->text()), text);
        QPushButton button(literalTitle(text));
        EXPECT_EQ(shownTitle(button.text()), text);

        QMessageBox box;
        setPlainMessageTexts(box, qtText, qtText);
        EXPECT_EQ(shownText(*messageLabel(box, "qt_msgbox_label")), text);
        EXPECT_EQ(shownText(*messageLabel(box, "qt_msgbox_informativelabel")), text);
    }
}

// A name Git accepts with a right-to-left override: set into a sentence, it shows the control as a mark
// and sits between isolates, so the words after it stay in order; the stash, activity and library
// builders all set it so.
TEST(PlainTextDisplayTests, ADirectionControlInANameIsMarkedAndIsolatedInEverySentenceThatNamesIt) {
    // Drawn raw, the override turns the letters after it round: "niam" would look like "main", and
    // "tcejorp" below like "project".
    const std::string branch = "\u202Eniam";
    const std::string folder = "/work/\u202Etcejorp";
    // The form expected inside a sentence: a first-strong isolate (U+2068), the path with its
    // override spelled out between angle brackets, then the closing isolate (U+2069).
    const std::string shownFolder = "\u2068/work/\u27E8U+202E\u27E9tcejorp\u2069";
    const std::string objectID(40, 'a');

    StashPreviewFileModel stashFiles;
    // Only the original path holds a control; the new path is ordinary, so the display text
    // checked further down must come out without marks.
    stashFiles.setFiles({StashPreviewFile{.path = RepositoryPath::fromText("new.txt"),
                                          .originalPath = RepositoryPath::fromText("\u202Etxt.old"),
                                          .isStaged = true}});
    const QModelIndex stashRow = stashFiles.index(0);

    // The kind selects the sentence: deletedBranch names the reference and trackedDiscard names
    // the folder. The records are otherwise built from the same hostile names.
    const auto activity = [&](RecoveryArtifactKind kind) {
        return RepositoryActivityRecord::make(
            UUID::random(), std::nullopt,
            RepositoryIdentity{
                .stableID = UUID::random(), .displayName = "\u202Etcejorp", .canonicalPath = folder},
            RepositoryActivityKind::branch, RepositoryActivitySource::user,
            ActivitySubject::make("Delete Branch"), RepositoryActivityOutcome::completed, Date{0}, Date{0},
            std::nullopt,
            RecoveryArtifactManifest::make(UUID::random(), RecoveryArtifactManifest::currentVersion, kind, {},
                                           std::nullopt, 0, Date{0}, Date{0},
                                           RecoveryArtifactAvailability::available),
            GitObjectID{objectID}, std::nullopt, GitReferenceName::make("refs/heads/" + branch),
            std::nullopt);
    };

    namespace library = library_window_testing;
    // The override is in both the branch and its upstream, since the row names the one and its
    // help text the other.
    RepositoryLibrarySnapshot::Repository repository =
        library::repositoryWith(library::summaryOn(library::named(branch), "origin/" + branch));
    // Set before the row is built and before busy is copied, so both carry this name.
    repository.displayName = "\u202Etcejorp";
    const LibraryRepositoryPresentation row =
        LibraryRepositoryPresentation::make(repository, std::nullopt, library::now);
    RepositoryLibrarySnapshot::Repository busy = repository;
    // Puts an operation in progress into the summary, which the group removal notice counts as its
    // "1 active Git operation".
    busy.summary->operation = RepositoryLauncherOperationSummary{};

    // Pairs of built text and expected text. A name set among other words is marked and isolated;
    // row.branch stands alone with no words to protect, so it is marked only. The removal notice
    // is optional, and value_or turns a missing one into a failed comparison.
    const std::vector<std::pair<std::string, std::string>> sentences{
        {stashFiles.data(stashRow, StashPreviewFileModel::renamedFromRole).toString().toStdString(),
         "Renamed from \u2068\u27E8U+202E\u27E9txt.old\u2069"},
        {RecoveryTexts::consequenceSentence(activity(RecoveryArtifactKind::deletedBranch), folder),
         "Recreate \u2068refs/heads/\u27E8U+202E\u27E9niam\u2069 at exactly " + objectID +
             " only if that reference is still absent."},
        {RecoveryTexts::consequenceSentence(activity(RecoveryArtifactKind::trackedDiscard), folder),
         "Apply only the recorded tracked working-copy patch to " + shownFolder +
             " after verifying its checksum and applicability."},
        {row.branch, "\u27E8U+202E\u27E9niam"},
        {*row.divergenceHelp,
         "Last known comparison with the local copy of \u2068origin/\u27E8U+202E\u27E9niam\u2069. "
         "The remote has not been checked in this session."},
        {RepositoryRemovalSheet::title({repository}),
         "Remove \u201C\u2068\u27E8U+202E\u27E9tcejorp\u2069\u201D?"},
        {GroupRemovalSheet::operationNotice({busy}).value_or(""),
         "1 active Git operation in \u2068\u27E8U+202E\u27E9tcejorp\u2069 will move unchanged; Vandrel never "
         "continues or aborts them."},
    };
    for (const auto& [sentence, expected] : sentences) {
        EXPECT_EQ(sentence, expected);
        // Kept apart from the exact wording: if a sentence and its expected text are both changed,
        // a raw override must still not get in.
        EXPECT_EQ(sentence.find("\u202E"), std::string::npos) << sentence;
    }
    EXPECT_EQ(stashFiles.data(stashRow, Qt::DisplayRole).toString(), QStringLiteral("new.txt"));

    // What is copied stays the exact name: the record's exact context and the library's branch.
    const std::string context =
        ActivityDetailTexts::exactContextText(activity(RecoveryArtifactKind::deletedBranch));
    // The label before the name and the line break after it pin both ends, so an added mark or
    // isolate would make the search fail.
    EXPECT_NE(context.find("Repository: " + folder + "\n"), std::string::npos) << context;
    EXPECT_NE(context.find("Reference: refs/heads/" + branch + "\n"), std::string::npos) << context;
    LibraryBranchDetailsView details(*LibraryBranchDetailsSnapshot::make(repository));
    details.show();
    EXPECT_EQ(details.findChild<QLabel*>("vandrel.library.branchDetails.value")->text().toStdString(),
              "\u27E8U+202E\u27E9niam");
    EXPECT_EQ(details.findChild<QLabel*>("vandrel.library.branchDetails.name")->text().toStdString(),
              "\u27E8U+202E\u27E9tcejorp");
    // The clipboard outlives this view, so the test stops if the click fails instead of comparing
    // what was there before. The label shows the mark, yet the copy must hold the raw override.
    ASSERT_TRUE(testing::clickWhenReady(details, "vandrel.library.branchDetails.copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), branch);
}

// A sentence keeps the isolates the program set its names in, and shows every other reordering control.
TEST(PlainTextDisplayTests, ASentenceShowsItsControlsButKeepsTheIsolatesAroundItsNames) {
    // A pair of isolates is kept when it is closed and holds no raw control. isolatedNameText has
    // already spelled out the override, so its pair survives; in the fifth case the override is
    // still raw, so the pair is spelled out along with it. An opening or closing isolate without
    // its partner is spelled out too.
    const struct {
        const char* name;
        std::string sentence;
        std::string shown;
    } cases[] = {
        {"no control", "Nothing to show.", "Nothing to show."},
        {"a name set in", "Deleted " + isolatedNameText("\u202Eniam") + ".",
         "Deleted \u2068\u27E8U+202E\u27E9niam\u2069."},
        {"two names set in", isolatedNameText("a") + ", " + isolatedNameText("b"),
         "\u2068a\u2069, \u2068b\u2069"},
        {"a control outside the names", "\u202Eniam " + isolatedNameText("a"),
         "\u27E8U+202E\u27E9niam \u2068a\u2069"},
        {"an isolate that holds a control", "\u2068\u202Eniam\u2069",
         "\u27E8U+2068\u27E9\u27E8U+202E\u27E9niam\u27E8U+2069\u27E9"},
        {"an isolate never closed", "open \u2068name", "open \u27E8U+2068\u27E9name"},
        {"a lone close", "name\u2069 closed", "name\u27E8U+2069\u27E9 closed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(visibleSentence(test.sentence).toStdString(), test.shown);
    }
}

TEST(PlainTextDisplayTests, AnInformativeTextShowsEveryLineEvenAfterItWasClearedAndSetAgain) {
    // The configuration import asks about each risky line it would write; markup in one of them must
    // not hide the next.
    const std::string risks = "alias.a = !true <b><!--\ncore.sshcommand = ssh -i /tmp/key";
    QMessageBox box;
    setPlainMessageTexts(box, QStringLiteral("Import values that run programs?"),
                         QString::fromStdString(risks));
    box.show();
    // shownText follows the label's own format: left on automatic, the "<b>" would switch it to
    // HTML and this comparison would fail.
    EXPECT_EQ(shownText(*messageLabel(box, "qt_msgbox_informativelabel")), risks);

    // Clearing lets Qt drop the label; setting again makes a new one beside the one still being deleted.
    setPlainInformativeText(box, {});
    setPlainInformativeText(box, QStringLiteral("<b>x</b>"));
    // A search for a single label could return the one being deleted, so each label of that name
    // is checked.
    for (QLabel* label : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // The box must return the text as it was set, not an escaped form.
    EXPECT_EQ(box.informativeText(), QStringLiteral("<b>x</b>"));
}

TEST(PlainTextDisplayTests, TheLibraryInspectorShowsNamesPathsAndHelpExactly) {
    LibraryInspectorView view;
    // Too narrow for the 2000-byte text, so a label may shorten it; the checks below accept the
    // whole text or one ellipsis with the true start and end around it.
    view.resize(600, 56);
    view.show();
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        // One view serves all the texts, so apply has to replace what the previous round left. The
        // help repeats the text on a second line, which puts markup after a line break as well.
        view.apply(
            {.title = text, .path = "/home/someone/" + text, .detail = text, .help = text + "\n" + text},
            VandrelDensity::comfortable);
        EXPECT_TRUE(showsWholeOrElided(shownText(*view.titleLabel()), text)) << shownText(*view.titleLabel());
        EXPECT_TRUE(showsWholeOrElided(shownText(*view.pathLabel()), "/home/someone/" + text))
            << shownText(*view.pathLabel());
        EXPECT_TRUE(showsWholeOrElided(shownText(*view.detailLabel()), text))
            << shownText(*view.detailLabel());
        // Tool tips are compared whole, since they are where a shortened text can still be read in
        // full.
        EXPECT_EQ(shownToolTip(*view.titleLabel()), text);
        EXPECT_EQ(shownToolTip(*view.pathLabel()), "/home/someone/" + text);
        EXPECT_EQ(shownToolTip(*view.detailLabel()), text + "\n" + text);
    }
}

// The message editors over a real window store and its stash and tag stores.
class MessageEditorTests : public store_testing::RepositoryActionTests {};

// What the user types reaches the store as typed: a no-break space and a line separator stay
// themselves, where the editor's plain-text reading would make a space and a line break of them; a
// paragraph separator is the editor's own line break. The editor keeps its text and caret.
TEST_F(MessageEditorTests, EveryMessageEditorHandsItsStoreTheTextAsTyped) {
    // Git can neither stash nor tag without a commit, so one is made before the store starts.
    repository_.commitFile("a.txt", "a\n", "First");
    const std::shared_ptr<RepositoryStore> store = startedStore();
    const auto stashes = std::dynamic_pointer_cast<RepositoryStashStore>(store->subStores().stashes);
    ASSERT_NE(stashes, nullptr);
    RepositoryTagStore& tags = *store->subStores().tags;
    // The view is a function so that an editor is created only in its own round; the loop owns the
    // result and deletes it at the end of that round. The lambdas capture this test's locals by
    // reference and must not outlive it.
    struct Editor {
        const char* name;
        std::function<QWidget*()> view;
        const char* field;
        std::function<std::string()> stored;
    };
    const std::vector<Editor> editors{
        {"commit message", [&] { return new WorkingCopyCommitComposer(store); }, "commit.message",
         [&] { return store->commitMessage(); }},
        {"stash message", [&] { return new StashReviewSheet(stashes, StashReviewDestination::create); },
         "vandrel.stashes.message", [&] { return stashes->creationMessage(); }},
        {"tag annotation", [&] { return new TagEditor(tags); }, "vandrel.tag.annotation",
         [&] { return tags.creationMessage(); }},
    };
    // 15 UTF-16 units, three of them the special characters. A hex escape runs on through any hex
    // digits after it, so a word following one must not begin with a digit or a letter from a to
    // f.
    const QString typed = QString::fromUtf8("Fix\xC2\xA0it\xE2\x80\xA8now\xE2\x80\xA9then");
    for (const Editor& editor : editors) {
        SCOPED_TRACE(editor.name);
        const std::unique_ptr<QWidget> view(editor.view());
        view->show();
        auto* field = view->findChild<QPlainTextEdit*>(QString::fromLatin1(editor.field));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->insertPlainText(typed);
        EXPECT_EQ(editor.stored(), "Fix\xC2\xA0it\xE2\x80\xA8now\nthen");
        EXPECT_EQ(typedPlainText(*field).toStdString(), editor.stored());
        // The paragraph break counts as one position, so the caret belongs at 15, the end of the
        // text. Writing the stored message back into the field could move it.
        EXPECT_EQ(field->textCursor().position(), typed.size());
    }
}

} // namespace plain_text_display_tests
} // namespace vandrel
