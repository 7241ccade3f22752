/*
 * Drives the ignore-rule sheet the way a user would and checks three things against each other:
 * the labels the sheet shows, the state its store holds, and what ends up in the ignore files.
 * Each test calls `present()`, which writes an untracked file, opens the store for it and shows a
 * new sheet; the test then clicks or types and polls with `eventually`, because previews and saves
 * finish later. Widgets are found by object name, so those names tie the sheet to these tests.
 * Where a rule is written or checked, Git itself is asked whether the file is now ignored. A test
 * that opens a second sheet first ends the store's presentation and deletes the old sheet.
 */
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"
#include "VandrelUI/WorkingCopy/IgnoreFilesSheet.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

// The ignore-rule sheet on the offscreen platform, over a store bound to a real session on a temporary
// repository: what it offers for a file, and what its buttons and keys write.
namespace vandrel {
namespace ignore_files_sheet_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

// Holds one repository, session, store and host window per test. The sheet is not built here but
// in `present()`, since it needs a path to be about.
class IgnoreFilesSheetTests : public ::testing::Test {
protected:
    IgnoreFilesSheetTests()
        : repository_(TemporaryRepository::create()),
          executor_(std::make_shared<CountingExecutor>(repository_)),
          session_(RepositorySession::make(
              urlOf(repository_.path()), systemGitBackend(),
              RepositorySession::Dependencies{.executor = executor_,
                                              .recoveryFolder = repository_.temporaryFolder() / "recovery"})),
          store_(RepositoryIgnoreStore::forSession(session_, &pool_)) {
        // The first commit gives the repository a history, so a file written later by `present()`
        // is untracked beside a tracked one.
        repository_.writeFile("tracked.txt", "tracked\n");
        repository_.stageAll();
        repository_.commit("base");
        auto* theme = new VandrelTheme(&host_);
        theme->attach(&host_);
        host_.resize(800, 700);
    }

    // Lets go of held Git requests first, so a test that stopped early while holding one does not
    // leave work waiting. The sheet goes next, while the store it was given is still open; then
    // the store closes before its session, and the pool is shut down last. Deleting `sheet_` is
    // harmless when the test already did so, as it is null by then.
    ~IgnoreFilesSheetTests() override {
        executor_->release();
        delete sheet_;
        store_->close();
        session_->close();
        pool_.shutDown();
    }

    // Opens the sheet for `path`, as the working copy's "Ignore…" does, and waits for the first preview.
    void present(std::string_view path) {
        // The file has to exist before the store is asked about it. The assertions below return
        // only from this helper, which is why callers wrap it in `ASSERT_NO_FATAL_FAILURE`.
        // `sheet_` keeps just the newest sheet, so a caller that presents again deletes the
        // previous one first.
        repository_.writeFile(path, "untracked\n");
        store_->present(RepositoryPath::fromText(path));
        sheet_ = new IgnoreFilesSheet(*store_, &host_);
        testing::activate(host_);
        sheet_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_));
        // Both conditions are needed: the store can be done loading before the sheet has brought
        // its status label up to date.
        ASSERT_TRUE(
            eventually([&] { return !store_->isLoading() && text("vandrel.ignore.status").isEmpty(); }));
    }

    // Looks through all descendants of the sheet by object name. The default type suits checks of
    // visibility or enabled state; name a type to reach its own methods. It uses `EXPECT` because
    // a fatal assertion cannot stand in a function that returns a value, so a missing name is
    // recorded as a failure and null comes back.
    template <class T = QWidget>
    T* find(const char* name) const {
        T* found = sheet_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A missing label reads as empty text. A wait for emptiness would then succeed, but the test
    // still fails through the check in `find`.
    QString text(const char* name) const {
        auto* label = find<QLabel>(name);
        return label != nullptr ? label->text() : QString();
    }
    // The shown choices of "What to ignore", in order.
    QStringList scopes() const {
        // Choices that do not fit the file are hidden, not removed, hence the visibility filter.
        // `isVisible` also needs visible ancestors, so this gives an empty list before the sheet
        // is shown.
        QStringList shown;
        for (QRadioButton* button : find<>("vandrel.ignore.scope")->findChildren<QRadioButton*>()) {
            if (button->isVisible()) {
                shown << button->text();
            }
        }
        return shown;
    }
    // The same button serves a new rule and an existing one; its text tells which. It can still be
    // found while hidden.
    QPushButton* add() const { return find<QPushButton>("vandrel.ignore.add"); }

    // The file's bytes; empty when there is no such file.
    static std::string contents(const fs::path& file) {
        // Binary mode keeps line ends as written, so comparisons are of exact bytes.
        std::ifstream stream(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // Asks Git rather than the store, as an independent check. By default `check-ignore` does not
    // report a tracked path whatever the rules say, so this is meaningful for untracked files.
    bool gitIgnores(std::string_view path) const {
        return repository_.tryGit({"check-ignore", "-q", std::string(path)}).succeeded();
    }

    TemporaryRepository repository_;
    std::shared_ptr<CountingExecutor> executor_;
    std::shared_ptr<RepositorySession> session_;
    // Declared ahead of `store_` because members are built in declaration order, and the store is
    // handed this pool's address.
    WorkerPool pool_;
    std::shared_ptr<RepositoryIgnoreStore> store_;
    QWidget host_;
    // Becomes null by itself when the sheet is deleted, so tests may delete it and leave the
    // destructor to run unchanged.
    QPointer<IgnoreFilesSheet> sheet_;
};

// Runs a table of paths through the sheet, then follows the folder choice. The table fixes what
// counts as an extension: only the last suffix does, so `archive.tar.gz` offers `.gz`; a name that
// merely starts with a dot (`.env`) or ends in one (`notes.`) offers none. The folder choice
// appears only for files below the top level.
TEST_F(IgnoreFilesSheetTests, OffersTheChoicesThatFitTheFile) {
    struct Case {
        const char* path;
        QStringList scopes;
        // The line expected for "This file only"; null marks a path for which no rule can be
        // written.
        const char* pattern;
    };
    const QString file = QStringLiteral("This file only");
    const QString folder = QStringLiteral("Folder and its contents");
    // The suffix in a title stands between U+2068 and U+2069, the Unicode isolates that keep it in
    // one piece in text of either direction. The leading slash of each pattern ties it to the
    // repository's root, so `/README.md` does not match a file of that name in a subfolder.
    for (const Case& test :
         {Case{"README.md",
               {file, QStringLiteral("All \u2068.md\u2069 files in this repository")},
               "/README.md"},
          Case{"tools/Makefile", {file, folder}, "/tools/Makefile"},
          Case{"a/b/c/file.txt",
               {file, folder, QStringLiteral("All \u2068.txt\u2069 files in this repository")},
               "/a/b/c/file.txt"},
          Case{".env", {file}, "/.env"}, Case{"notes.", {file}, "/notes."},
          Case{"archive.tar.gz",
               {file, QStringLiteral("All \u2068.gz\u2069 files in this repository")},
               "/archive.tar.gz"},
          // Bytes that are not UTF-8 show replaced, and no line can be written for them.
          Case{"f\x80.txt", {file}, nullptr}}) {
        SCOPED_TRACE(test.path);
        ASSERT_NO_FATAL_FAILURE(present(test.path));
        EXPECT_EQ(text("vandrel.ignore.file"), QString::fromUtf8(test.path));
        EXPECT_EQ(scopes(), test.scopes);
        EXPECT_EQ(add()->text(), QStringLiteral("Add Ignore Rule"));
        if (test.pattern == nullptr) {
            EXPECT_TRUE(find<>("vandrel.ignore.error")->isVisible());
            EXPECT_EQ(text("vandrel.ignore.errorMessage"), qtText(IgnorePreview::unsupportedRuleMessage));
            EXPECT_FALSE(add()->isEnabled());
            // The same clean-up as at the end of the loop, needed here because `continue` skips
            // it.
            store_->dismiss();
            delete sheet_;
            continue;
        }
        EXPECT_EQ(text("vandrel.ignore.pattern"), QString::fromUtf8(test.pattern));
        EXPECT_TRUE(add()->isEnabled());
        // The file and the rule are read with the sheet; the choices under their titles, every Tab stop
        // named, the destination picker by its hidden label with its choice as its value.
        const QStringList read = testing::readWithTheDialog(*sheet_);
        for (const QString& subject : {QStringLiteral("Selected file: ") + QString::fromUtf8(test.path),
                                       QStringLiteral("Rule to add: ") + QString::fromUtf8(test.pattern)}) {
            EXPECT_TRUE(read.contains(subject)) << read.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_EQ(testing::namelessTabStops(*sheet_), std::vector<std::string>{});
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(find<>("vandrel.ignore.scope"));
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("What to ignore"));
        QAccessibleInterface* destination =
            QAccessible::queryAccessibleInterface(find<>("vandrel.ignore.destination"));
        EXPECT_EQ(destination->text(QAccessible::Name), QStringLiteral("Save rule in"));
        EXPECT_EQ(destination->text(QAccessible::Value),
                  QStringLiteral("Shared with the repository \u2014 .gitignore"));
        // The folder picker belongs to the folder choice, and the sheet opens with the file choice
        // made.
        EXPECT_FALSE(find<>("vandrel.ignore.folder")->isVisible());
        // The extension's note shows once that choice is made.
        if (auto* extension = find<QRadioButton>("vandrel.ignore.scope.fileExtension");
            extension->isVisible()) {
            // Clicks near the left edge, on the indicator. The default point is the widget's
            // centre, which in a wide radio button can lie past its text, where Qt does not count
            // a click.
            QTest::mouseClick(extension, Qt::LeftButton, Qt::NoModifier, QPoint(6, extension->height() / 2));
            EXPECT_EQ(store_->rule(), IgnoreRule::fileExtension());
            // Takes the second word of the title: from "All .md files in this repository" that is
            // ".md", still inside its two isolates. The note is expected to carry them as well.
            const QString suffix = extension->text().section(QLatin1Char(' '), 1, 1);
            ASSERT_TRUE(eventually([&] { return find<>("vandrel.ignore.extensionNote")->isVisible(); }));
            EXPECT_EQ(text("vandrel.ignore.extensionNote"),
                      QStringLiteral("Matches names ending in ") + suffix +
                          QStringLiteral(" at any depth, including folders with that suffix."));
        }
        store_->dismiss();
        delete sheet_;
    }

    // The folder choice starts at the file's own folder; the picker offers every folder above it.
    ASSERT_NO_FATAL_FAILURE(present("a/b/c/file.txt"));
    auto* folderScope = find<QRadioButton>("vandrel.ignore.scope.folder");
    QTest::mouseClick(folderScope, Qt::LeftButton, Qt::NoModifier, QPoint(6, folderScope->height() / 2));
    EXPECT_EQ(store_->rule(), IgnoreRule::folder(RepositoryPath::fromText("a/b/c")));
    // The rule changes with the click, but the pattern comes from a preview that arrives later, so
    // only the pattern is waited for. Its trailing slash limits the match to folders.
    ASSERT_TRUE(eventually([&] { return text("vandrel.ignore.pattern") == QStringLiteral("/a/b/c/"); }));
    auto* picker = find<QComboBox>("vandrel.ignore.folder");
    ASSERT_TRUE(picker->isVisible());
    QStringList folders;
    for (int index = 0; index < picker->count(); ++index) {
        folders << picker->itemText(index);
    }
    // Deepest folder first, ending at `a/`; the repository's root is not offered.
    EXPECT_EQ(folders, (QStringList{"a/b/c/", "a/b/", "a/"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("a/b/c/"));
    EXPECT_EQ(text("vandrel.ignore.folderText"), QStringLiteral("a/b/c/"));
    picker->setFocus();
    // One step down moves from `a/b/c/` to `a/b/`, and choosing in the picker changes the store's
    // rule at once.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(store_->rule(), IgnoreRule::folder(RepositoryPath::fromText("a/b")));
    ASSERT_TRUE(eventually([&] { return text("vandrel.ignore.pattern") == QStringLiteral("/a/b/"); }));
    EXPECT_EQ(text("vandrel.ignore.folderText"), QStringLiteral("a/b/"));
}

// Adds one rule to each destination in the same repository, so the second half also shows that a
// local rule leaves the shared file as the first half wrote it.
TEST_F(IgnoreFilesSheetTests, AddingARuleWritesTheChosenIgnoreFileAndGitConfirmsIt) {
    // The shared file, added with the button.
    ASSERT_NO_FATAL_FAILURE(present("README.md"));
    EXPECT_EQ(text("vandrel.ignore.destinationNote"),
              QStringLiteral("Commit .gitignore when you are ready to share this rule."));
    // Return alone adds nothing.
    sheet_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_));
    QTest::keyClick(sheet_, Qt::Key_Return);
    EXPECT_FALSE(store_->isSaving());
    EXPECT_TRUE(store_->isPresented());
    QTest::mouseClick(add(), Qt::LeftButton);
    // A rule that Git confirms ends the presentation without a further click. If the wait runs
    // out, the store's message is printed with the failure.
    ASSERT_TRUE(eventually([&] { return !store_->isPresented(); })) << store_->errorMessage().value_or("");
    EXPECT_EQ(repository_.readFile(".gitignore"), "/README.md\n");
    EXPECT_TRUE(gitIgnores("README.md"));
    delete sheet_;

    // The local exclude file, chosen in the picker and added with Ctrl+Return; the shared file stays.
    ASSERT_NO_FATAL_FAILURE(present("tools/Makefile"));
    auto* destination = find<QComboBox>("vandrel.ignore.destination");
    destination->setFocus();
    QTest::keyClick(destination, Qt::Key_Down);
    EXPECT_EQ(store_->destination(), IgnoreDestination::local);
    // Another destination means another preview, and the rule can be added only once that preview
    // is in.
    ASSERT_TRUE(eventually([&] { return add()->isEnabled(); }));
    EXPECT_EQ(text("vandrel.ignore.destinationNote"),
              QStringLiteral("Not committed or pushed. Linked worktrees share these local rules."));
    auto* location = find<QToolButton>("vandrel.ignore.location");
    EXPECT_FALSE(find<>("vandrel.ignore.locationPath")->isVisible());
    QTest::mouseClick(location, Qt::LeftButton);
    ASSERT_TRUE(find<>("vandrel.ignore.locationPath")->isVisible());
    const fs::path exclude = repository_.gitDirectory() / "info" / "exclude";
    // Both paths are resolved first, since the temporary folder may be reached through a symbolic
    // link. The weak form also accepts a file that does not exist.
    EXPECT_EQ(fs::weakly_canonical(text("vandrel.ignore.locationPath").toStdString()),
              fs::weakly_canonical(exclude));
    // Git's templates may already have put text in this file, so the expected result is the old
    // bytes plus one line.
    const std::string excludeBefore = contents(exclude);
    sheet_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_));
    QTest::keyClick(sheet_, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return !store_->isPresented(); })) << store_->errorMessage().value_or("");
    EXPECT_EQ(contents(exclude), excludeBefore + "/tools/Makefile\n");
    EXPECT_EQ(repository_.readFile(".gitignore"), "/README.md\n");
    EXPECT_TRUE(gitIgnores("tools/Makefile"));
}

// Return adds no rule wherever the keyboard is in the sheet, "Add Ignore Rule" itself included: only
// Ctrl+Return and a click add one.
TEST_F(IgnoreFilesSheetTests, ReturnOnAnyControlAddsNoRule) {
    ASSERT_NO_FATAL_FAILURE(present("README.md"));
    ASSERT_TRUE(add()->isEnabled());
    // Counts the controls really tested, so the loop cannot pass by skipping them all.
    int reached = 0;
    for (QWidget* control : sheet_->findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisible() || !control->isEnabled()) {
            continue;
        }
        SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
        control->setFocus();
        // A control that did not take the focus is skipped, because the key would reach a
        // different one.
        if (!control->hasFocus()) {
            continue;
        }
        ++reached;
        ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet_, Qt::Key_Return));
        EXPECT_FALSE(store_->isSaving());
        EXPECT_TRUE(store_->isPresented());
    }
    EXPECT_GT(reached, 3);
    // Checked once after the loop: no press on any of the controls wrote the file.
    EXPECT_FALSE(fs::exists(repository_.path() / ".gitignore"));
}

TEST_F(IgnoreFilesSheetTests, AnExistingRuleIsCheckedWithoutAddingItAgain) {
    // The line is there, but a later line takes it back, so Git still does not ignore the file.
    const std::string rules = "/notes.txt\n!/notes.txt\n";
    repository_.writeFile(".gitignore", rules);
    repository_.stageAll();
    repository_.commit("rules");
    ASSERT_NO_FATAL_FAILURE(present("notes.txt"));
    EXPECT_EQ(add()->text(), QStringLiteral("Check Existing Rule"));
    EXPECT_TRUE(find<>("vandrel.ignore.alreadyPresent")->isVisible());
    QTest::mouseClick(add(), Qt::LeftButton);
    // Unlike a confirmed rule, this one keeps the sheet open to show its outcome, because Git
    // still does not ignore the file.
    ASSERT_TRUE(eventually([&] { return find<>("vandrel.ignore.outcome")->isVisible(); }))
        << store_->errorMessage().value_or("");
    EXPECT_EQ(text("vandrel.ignore.outcomeTitle"), QStringLiteral("Rule checked"));
    EXPECT_EQ(text("vandrel.ignore.outcomeMessage"), qtText(IgnoreResult::stillNotIgnoredWarning));
    // Identical bytes show that the existing line was not appended a second time.
    EXPECT_EQ(repository_.readFile(".gitignore"), rules);
    EXPECT_FALSE(gitIgnores("notes.txt"));
    // Only "Done" is left, and the choices are closed until the sheet opens again.
    EXPECT_FALSE(add()->isVisible());
    EXPECT_FALSE(find<>("vandrel.ignore.cancel")->isVisible());
    EXPECT_TRUE(find<>("vandrel.ignore.done")->isVisible());
    EXPECT_FALSE(find<>("vandrel.ignore.destination")->isEnabled());
    EXPECT_FALSE(find<>("vandrel.ignore.scope.fileExtension")->isEnabled());
    // Escape closes a shown result like "Done".
    QTest::keyClick(sheet_, Qt::Key_Escape);
    EXPECT_FALSE(store_->isPresented());
}

TEST_F(IgnoreFilesSheetTests, EscapeDuringASaveLeavesTheSheetOpenAndTheSaveRunning) {
    ASSERT_NO_FATAL_FAILURE(present("build.log"));
    // The save's first Git request waits, before anything is written.
    executor_->hold([](const GitRequest&) { return true; });
    QTest::mouseClick(add(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    // The executor holding a request does not mean the sheet has redrawn, so the label gets its
    // own wait.
    ASSERT_TRUE(
        eventually([&] { return text("vandrel.ignore.status") == QStringLiteral("Adding rule\u2026"); }));
    EXPECT_FALSE(find<>("vandrel.ignore.cancel")->isEnabled());
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_FALSE(find<>("vandrel.ignore.destination")->isEnabled());
    QTest::keyClick(sheet_, Qt::Key_Escape);
    // The window's own close is tried as well as Escape; `close()` returns false when the widget
    // refuses the close event.
    EXPECT_FALSE(sheet_->close());
    // Runs the event loop for a moment, so that a close that was merely queued would take effect
    // before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(sheet_->isVisible());
    EXPECT_TRUE(store_->isPresented());
    EXPECT_TRUE(store_->isSaving());
    EXPECT_FALSE(fs::exists(repository_.path() / ".gitignore"));

    // Let go, the save ends as if nothing had been pressed.
    executor_->release();
    ASSERT_TRUE(eventually([&] { return !store_->isPresented(); })) << store_->errorMessage().value_or("");
    EXPECT_EQ(repository_.readFile(".gitignore"), "/build.log\n");
    EXPECT_TRUE(gitIgnores("build.log"));
}

// The footer's indicator is on the bus only while the sheet works, as a busy indicator named by what runs.
TEST_F(IgnoreFilesSheetTests, TheFootersIndicatorIsReadOnlyWhileARuleIsBeingAdded) {
    ASSERT_NO_FATAL_FAILURE(present("build.log"));
    // One interface is kept for the whole test: the label stays in place, and what it reports
    // changes as work starts.
    QAccessibleInterface* indicator =
        QAccessible::queryAccessibleInterface(find<QLabel>("vandrel.ignore.activity"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->state().invisible);
    EXPECT_TRUE(indicator->text(QAccessible::Name).isEmpty());

    executor_->hold([](const GitRequest&) { return true; });
    QTest::mouseClick(add(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    ASSERT_TRUE(eventually([&] { return !indicator->state().invisible; }));
    // A plain `QLabel` reports itself as static text, so this role has to come from the sheet.
    EXPECT_EQ(indicator->role(), QAccessible::ProgressBar);
    EXPECT_EQ(indicator->text(QAccessible::Name), QStringLiteral("Adding rule\u2026"));
    executor_->release();
    ASSERT_TRUE(eventually([&] { return !store_->isPresented(); })) << store_->errorMessage().value_or("");
}

TEST_F(IgnoreFilesSheetTests, AFailedPreviewShowsItsMessageAtTheTopAndCanBeRetried) {
    ASSERT_NO_FATAL_FAILURE(present("a/b/c/file.txt"));
    auto* folderScope = find<QRadioButton>("vandrel.ignore.scope.folder");
    QTest::mouseClick(folderScope, Qt::LeftButton, Qt::NoModifier, QPoint(6, folderScope->height() / 2));
    ASSERT_TRUE(eventually([&] { return add()->isEnabled(); }));
    // At its smallest the sheet's body must scroll. Starting from the bottom makes the later check
    // for position 0 prove that the error moved the view to the top.
    sheet_->resize(sheet_->minimumSize());
    QScrollBar* scroll = find<QScrollArea>("vandrel.ignore.body")->verticalScrollBar();
    ASSERT_TRUE(eventually([&] { return scroll->maximum() > 0; }));
    scroll->setValue(scroll->maximum());

    // Staged meanwhile, the file is no longer untracked: the next preview is refused.
    repository_.stage({"a/b/c/file.txt"});
    auto* destination = find<QComboBox>("vandrel.ignore.destination");
    destination->setFocus();
    QTest::keyClick(destination, Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return find<>("vandrel.ignore.error")->isVisible(); }));
    EXPECT_FALSE(text("vandrel.ignore.errorMessage").isEmpty());
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_TRUE(find<>("vandrel.ignore.previewState")->isVisible());
    EXPECT_EQ(text("vandrel.ignore.previewState"), QStringLiteral("Preview unavailable"));

    // Unstaged again, "Refresh Preview" brings the preview back.
    repository_.git({"rm", "--cached", "-q", "a/b/c/file.txt"});
    QTest::mouseClick(find<QPushButton>("vandrel.ignore.refresh"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return add()->isEnabled(); })) << store_->errorMessage().value_or("");
    EXPECT_FALSE(find<>("vandrel.ignore.error")->isVisible());
    // The folder rule chosen before the failure is still in force; the retry does not fall back to
    // the file choice.
    EXPECT_EQ(text("vandrel.ignore.pattern"), QStringLiteral("/a/b/c/"));
}

// Pictures of the sheet for README.md, light and dark, for people to look at: the extension rule for the
// local exclude file with its location shown, and an existing rule checked. Runs only when
// VANDREL_IGNORE_SHOTS names the folder to write them to.
TEST_F(IgnoreFilesSheetTests, Screenshots) {
    const auto folder = testing::screenshotFolder("VANDREL_IGNORE_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_IGNORE_SHOTS is not set";
    }
    // `*.md` makes the extension rule an existing one, while `!/README.md` keeps the file itself
    // from being ignored. Checking the rule therefore ends in a shown outcome that can be
    // pictured, instead of closing the sheet.
    const std::string rules = "*.md\n!/README.md\n";
    repository_.writeFile(".gitignore", rules);
    repository_.stageAll();
    repository_.commit("rules");
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // tests that run later in the same process.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The theme reads light or dark from the application's palette.
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        const std::string look = dark ? "dark" : "light";
        ASSERT_NO_FATAL_FAILURE(present("README.md"));
        auto* extension = find<QRadioButton>("vandrel.ignore.scope.fileExtension");
        QTest::mouseClick(extension, Qt::LeftButton, Qt::NoModifier, QPoint(6, extension->height() / 2));
        auto* destination = find<QComboBox>("vandrel.ignore.destination");
        destination->setFocus();
        QTest::keyClick(destination, Qt::Key_Down);
        ASSERT_TRUE(eventually([&] { return add()->isEnabled(); }));
        QTest::mouseClick(find<QToolButton>("vandrel.ignore.location"), Qt::LeftButton);
        // Gives layout and painting time to settle before the picture is taken.
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet_, *folder, "ignore-sheet-extension-" + look + ".png"));

        // Dismissed without adding, so the local exclude file is unchanged and the dark pass
        // starts from the same rules as the light one.
        store_->dismiss();
        delete sheet_;
        ASSERT_NO_FATAL_FAILURE(present("README.md"));
        // Looked up again because the earlier button was deleted along with its sheet.
        extension = find<QRadioButton>("vandrel.ignore.scope.fileExtension");
        QTest::mouseClick(extension, Qt::LeftButton, Qt::NoModifier, QPoint(6, extension->height() / 2));
        // Waits for the text rather than for an enabled button, which could still stem from the
        // preview of the file rule the sheet opened with.
        ASSERT_TRUE(eventually([&] { return add()->text() == QStringLiteral("Check Existing Rule"); }));
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet_, *folder, "ignore-sheet-existing-" + look + ".png"));
        QTest::mouseClick(add(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return find<>("vandrel.ignore.outcome")->isVisible(); }));
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*sheet_, *folder, "ignore-sheet-checked-" + look + ".png"));
        // Escape dismisses the shown result, leaving the store closed for the next pass.
        QTest::keyClick(sheet_, Qt::Key_Escape);
        delete sheet_;
    }
    QApplication::setPalette(original);
}

} // namespace ignore_files_sheet_tests
} // namespace vandrel
