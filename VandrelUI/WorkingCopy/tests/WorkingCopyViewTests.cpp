#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Environment/GitUserEnvironment.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/CountingStyle.hpp"
#include "VandrelUI/Foundation/tests/PopoverPlacementTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PopupOnTheBusTestSupport.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/WorkingCopy/IgnoreFilesSheet.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyCommitComposer.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyFileActionSheet.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

// The Working Copy section on the offscreen platform, against real repositories and a real session.
namespace vandrel {
namespace working_copy_view_tests {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TemporaryRepository;
using Identity = WorkingCopyFileTree::Identity;
namespace fs = std::filesystem;

constexpr std::string_view invalidName = "f\x80";

GitBackendDescriptor systemGit() {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return GitBackendDescriptor::makeSystem(FileURL::fromPath(candidate.string()).value(), {2, 39, 0},
                                                    false);
        }
    }
    throw std::runtime_error("no git on PATH");
}

class WorkingCopyViewTests : public ::testing::Test {
protected:
    WorkingCopyViewTests() : repository_(TemporaryRepository::create()) {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome_ = previous;
        }
        fs::create_directories(dataHome());
        ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", dataHome().c_str());
    }

    ~WorkingCopyViewTests() override {
        window_.reset();
        store_.reset();
        if (session_) {
            session_->close();
        }
        if (previousDataHome_) {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", previousDataHome_->c_str());
        } else {
            ProcessEnvironment::changeProgramVariable("XDG_DATA_HOME", std::nullopt);
        }
    }

    fs::path dataHome() const { return repository_.temporaryFolder() / "data"; }

    // The committed files every fixture starts from.
    void commitBase(std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            repository_.writeFile(name, std::string(name) + "\n");
        }
        repository_.stageAll();
        repository_.commit("base");
    }

    // Git runs with the repository's sandbox, but without the fixed author of the test helpers, so that
    // the identity the window hands a commit is the one Git records. With `home`, the program runs with
    // HOME naming that folder and no global file forced on Git, and finds the user's folders as the
    // application does.
    void open(bool keepsTestAuthor = true, const std::optional<fs::path>& home = std::nullopt) {
        ProcessEnvironment environment;
        for (const std::string& entry : repository_.gitEnvironment()) {
            const std::size_t equals = entry.find('=');
            const std::string key = entry.substr(0, equals);
            if (!keepsTestAuthor && (key == "GIT_AUTHOR_NAME" || key == "GIT_AUTHOR_EMAIL" ||
                                     key == "GIT_COMMITTER_NAME" || key == "GIT_COMMITTER_EMAIL")) {
                continue;
            }
            if (home && (key == "GIT_CONFIG_GLOBAL" || key == "XDG_CONFIG_HOME")) {
                continue;
            }
            environment.set(key, entry.substr(equals + 1));
        }
        std::optional<GitUserEnvironment> user;
        if (home) {
            environment.set("HOME", home->string());
            user = GitUserEnvironment::capture(environment);
        }
        auto executor = std::make_shared<GitCLIExecutor>(
            GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                .maximumCollectedOutputBytes = 134'217'728,
                                .automaticFetchTimeout = 120s,
                                .userEnvironment = user},
            GitCLIExecutor::ConfigurationWriteAccess{}, std::move(environment));
        session_ =
            RepositorySession::make(FileURL::fromPath(repository_.path().string()).value(), systemGit(),
                                    RepositorySession::Dependencies{.executor = std::move(executor)});
        store_ = RepositoryStore::make(RepositoryStoreConfiguration{.session = session_});
        store_->start();
        const bool started =
            eventually([&] { return store_->didReceiveInitialSnapshot() && !store_->isLoading(); });
        ASSERT_TRUE(started) << "snapshot " << store_->didReceiveInitialSnapshot() << " loading "
                             << store_->isLoading() << " error " << store_->errorMessage().value_or("none");
        window_ = std::make_unique<QWidget>();
        auto* theme = new VandrelTheme(window_.get());
        theme->attach(window_.get());
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new WorkingCopyView(store_, window_.get());
        layout->addWidget(view_);
        window_->resize(720, 900);
        testing::activate(*window_);
        ASSERT_TRUE(eventually([&] { return outline().model()->rowCount() > 0; }));
    }

    WorkingCopyOutline& outline() const { return *view_->outline(); }

    QModelIndex row(std::string_view path, bool staged = false) const {
        return outline().indexOf(Identity::file({.path = RepositoryPath::fromBytes(path), .staged = staged}));
    }
    QModelIndex folder(std::string_view path, bool staged = false) const {
        return outline().indexOf(
            Identity::directory({.path = RepositoryPath::fromBytes(path), .staged = staged}));
    }

    void click(const QModelIndex& index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        ASSERT_TRUE(index.isValid());
        outline().scrollTo(index);
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, modifiers,
                          outline().visualRect(index).center());
    }

    void refreshUntil(const std::function<bool()>& condition) {
        store_->refresh();
        ASSERT_TRUE(eventually([&] { return !store_->isLoading() && condition(); }));
    }

    // A committed geometry.txt with both its lines changed in the working copy, and the window on it.
    void openOnTwoChangedLines() {
        repository_.writeFile("geometry.txt", "one\ntwo\n");
        repository_.stageAll();
        repository_.commit("base");
        repository_.writeFile("geometry.txt", "ONE\nTWO\n");
        ASSERT_NO_FATAL_FAILURE(open());
    }

    WorkingCopyCommitComposer& composer() const {
        auto* found = window_->findChild<WorkingCopyCommitComposer*>();
        EXPECT_NE(found, nullptr);
        return *found;
    }

    template <class T>
    T* find(const char* name) const {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }

    // The shown one: cells of rows a reload replaced may linger hidden until they are deleted.
    template <class T>
    T* visible(const char* name) const {
        for (T* child : window_->findChildren<T*>(QString::fromLatin1(name))) {
            if (child->isVisible()) {
                return child;
            }
        }
        return nullptr;
    }

    QString countText(bool staged) const {
        auto* label = visible<QLabel>(staged ? "workingCopy.staged.count" : "workingCopy.unstaged.count");
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }

    std::string cachedNames() const { return repository_.git({"diff", "--cached", "--name-only"}); }

    static ChangeSelection unstaged(std::string_view path) {
        return ChangeSelection{.path = RepositoryPath::fromBytes(path), .staged = false};
    }

    TemporaryRepository repository_;
    std::optional<std::string> previousDataHome_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<QWidget> window_;
    WorkingCopyView* view_ = nullptr;
};

TEST_F(WorkingCopyViewTests, ListAndTreeShowSectionsCountsLettersBadgesAndChainedFolders) {
    commitBase({"README", "a.txt", "old.txt", "conflict.txt", "src/app/main.c", "src/app/util.c"});
    const std::string mainBranch = repository_.git({"rev-parse", "--abbrev-ref", "HEAD"});
    repository_.createBranch("other");
    repository_.checkout("other");
    repository_.commitFile("conflict.txt", "theirs\n", "theirs");
    repository_.checkout(mainBranch.substr(0, mainBranch.find('\n')));
    repository_.commitFile("conflict.txt", "ours\n", "ours");
    ASSERT_NE(repository_.tryGit({"merge", "other"}).exitCode, 0);
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    repository_.writeFile("a.txt", "staged and more\n");
    repository_.git({"mv", "old.txt", "new.txt"});
    repository_.writeFile("src/app/main.c", "changed\n");
    repository_.writeFile("src/app/util.c", "changed\n");
    repository_.writeFile("u.txt", "untracked\n");
    repository_.writeFile(invalidName, "bytes\n");
    ASSERT_NO_FATAL_FAILURE(open());

    EXPECT_EQ(visible<QLabel>("workingCopy.staged.title")->text(), QStringLiteral("Staged"));
    EXPECT_EQ(countText(true), QStringLiteral("2"));
    EXPECT_EQ(countText(false), QStringLiteral("6"));
    struct Case {
        std::string_view path;
        bool staged;
        const char* letter;
        const char* badge;
        const char* directory;
    };
    const Case cases[] = {
        {"a.txt", true, "M", "Partial", "Repository root"},
        {"new.txt", true, "R", "", "Repository root"},
        {"conflict.txt", false, "U", "Conflict", "Repository root"},
        {"u.txt", false, "?", "", "Repository root"},
        {"src/app/main.c", false, "M", "", "src/app/"},
        {invalidName, false, "?", "", "Repository root"},
    };
    for (const Case& entry : cases) {
        const QModelIndex index = row(entry.path, entry.staged);
        ASSERT_TRUE(index.isValid()) << entry.path;
        EXPECT_EQ(index.data(WorkingCopyFileModel::statusLetterRole).toString(), QLatin1String(entry.letter))
            << entry.path;
        EXPECT_EQ(index.data(WorkingCopyFileModel::badgeRole).toString(), QLatin1String(entry.badge))
            << entry.path;
        EXPECT_EQ(index.data(WorkingCopyFileModel::directoryLineRole).toString(),
                  QLatin1String(entry.directory))
            << entry.path;
    }
    EXPECT_EQ(row("new.txt", true).data(Qt::ToolTipRole).toString(),
              QStringLiteral("old.txt \u2192 new.txt"));
    EXPECT_EQ(row(invalidName).data(Qt::DisplayRole).toString(), QStringLiteral("f\uFFFD"));
    EXPECT_TRUE(row("a.txt", true)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral(", Partially staged")));
    EXPECT_FALSE(outline().viewport()->grab().isNull());

    // The folders' rows draw the style's folder symbol: its images are asked for ahead of the tree.
    ImageFormatsAhead imageFormats;
    EXPECT_FALSE(ImageFormatsAhead::wasAsked());
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    ASSERT_TRUE(eventually([&] { return folder("src/app").isValid(); }));
    EXPECT_TRUE(ImageFormatsAhead::wasAsked());
    EXPECT_EQ(folder("src/app").data(Qt::DisplayRole).toString(), QStringLiteral("src/app"));
    EXPECT_EQ(folder("src").data(Qt::DisplayRole).toString(), QStringLiteral("src/app"));
    EXPECT_EQ(folder("src/app").data(WorkingCopyFileModel::countTextRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(outline().model()->rowCount(folder("src/app")), 2);
    EXPECT_FALSE(outline().viewport()->grab().isNull());

    // The folders' symbol is asked of the style once, not for each folder's row at each frame.
    testing::CountingStyle counting;
    outline().setStyle(&counting);
    static_cast<void>(outline().viewport()->grab());
    static_cast<void>(outline().viewport()->grab());
    EXPECT_EQ(counting.asked[QStyle::SP_DirIcon], 1);
    outline().setStyle(nullptr);
}

// Once the last change is gone the section says so under its symbol, which a screen reader passes over;
// the next change takes the empty state away again.
TEST_F(WorkingCopyViewTests, ACleanWorkingCopyShowsItsSymbolAndTextsUntilAFileChanges) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* overlay = find<QWidget>("vandrel.workingCopy.emptyState");
    EXPECT_FALSE(overlay->isVisible());

    repository_.writeFile("a.txt", "a.txt\n");
    ASSERT_NO_FATAL_FAILURE(refreshUntil([&] { return store_->snapshot().status.changes.empty(); }));
    ASSERT_TRUE(eventually([&] { return overlay->isVisible(); }));
    QStringList texts;
    for (const QLabel* label : overlay->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{"Working copy is clean", "There are no staged or unstaged changes."}));
    auto* symbol = find<QLabel>("vandrel.workingCopy.emptyState.symbol");
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->size(), QSize(36, 36));
    QColor faint = view_->palette().color(QPalette::PlaceholderText);
    faint.setAlphaF(0.7F);
    const qreal ratio = symbol->devicePixelRatioF();
    EXPECT_EQ(symbol->pixmap().toImage(), drawnSymbol("checkmark.circle", 36, faint, ratio).toImage());
    EXPECT_NE(symbol->pixmap().toImage(),
              drawnSymbol("doc.text.magnifyingglass", 36, faint, ratio).toImage());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(symbol)->state().invisible);

    repository_.writeFile("a.txt", "changed again\n");
    ASSERT_NO_FATAL_FAILURE(refreshUntil([&] { return !store_->snapshot().status.changes.empty(); }));
    EXPECT_TRUE(eventually([&] { return !overlay->isVisible(); }));
}

// A long branch name is cut in its middle in the composer's context line, never widening the section;
// the whole name stays its help and what a screen reader reads, and the staged count is never cut.
TEST_F(WorkingCopyViewTests, ALongReceivingBranchIsCutInItsMiddleAndTheSectionKeepsItsWidth) {
    commitBase({"a.txt"});
    const std::string branch = "feature/" + std::string(160, 'x') + "-end";
    repository_.createBranch(branch);
    repository_.checkout(branch);
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* name = find<QLabel>("commit.receivingBranch");
    ASSERT_TRUE(eventually([&] { return name->text() == QString::fromStdString(branch); }));
    EXPECT_EQ(name->toolTip(), QString::fromStdString(branch));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name),
              QString::fromStdString(branch));
    EXPECT_LT(view_->minimumSizeHint().width(), 400);
    window_->resize(420, 900);
    auto* staged = find<QLabel>("commit.stagedCount");
    ASSERT_TRUE(eventually([&] { return view_->width() == 420; }));
    EXPECT_LE(name->geometry().right(), staged->geometry().left());
    EXPECT_GE(staged->width(), staged->fontMetrics().horizontalAdvance(staged->text()));
}

// The rows follow the window's density as soon as it changes, with no change of the store, and a name is
// drawn smaller in the compact density whatever height its row has.
TEST_F(WorkingCopyViewTests, TheRowsFollowTheWindowsDensityAtOnce) {
    commitBase({"a.txt", "src/b.txt"});
    repository_.writeFile("a.txt", "changed\n");
    repository_.writeFile("src/b.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* delegate = qobject_cast<WorkingCopyFileDelegate*>(outline().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QFont base = outline().font();
    EXPECT_EQ(delegate->nameFont(base, false).pixelSize(), 13);
    VandrelTheme* theme = VandrelTheme::of(window_.get());
    theme->setDensity(VandrelDensity::compact);
    // A list keeps its row height in both densities.
    EXPECT_EQ(delegate->nameFont(base, false).pixelSize(), 12);
    EXPECT_EQ(outline().visualRect(row("a.txt")).height(), 38);

    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    ASSERT_TRUE(eventually([&] { return folder("src").isValid(); }));
    EXPECT_TRUE(eventually([&] { return outline().visualRect(row("a.txt")).height() == 26; }));
    theme->setDensity(VandrelDensity::comfortable);
    EXPECT_TRUE(eventually([&] { return outline().visualRect(row("a.txt")).height() == 32; }));
    EXPECT_TRUE(eventually([&] { return outline().visualRect(folder("src")).height() == 32; }));
    EXPECT_EQ(delegate->nameFont(base, true).pixelSize(), 13);
    EXPECT_EQ(delegate->nameFont(base, true).weight(), QFont::Medium);
}

TEST_F(WorkingCopyViewTests, ClickSelectAllAndCollapsingKeepTheStoreInStep) {
    commitBase({"a.txt", "b.txt", "c.txt", "src/app/main.c", "src/app/util.c"});
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    for (const char* name : {"b.txt", "c.txt", "src/app/main.c", "src/app/util.c"}) {
        repository_.writeFile(name, "changed\n");
    }
    ASSERT_NO_FATAL_FAILURE(open());

    click(row("b.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("b.txt"); }));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set<ChangeSelection>{unstaged("b.txt")}));
    auto* count = view_->findChild<QLabel*>(QStringLiteral("vandrel.workingCopy.selectionCount"));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(count);
    // One file: nothing shown and nothing spoken.
    ASSERT_TRUE(eventually([&] { return spoken->state().invisible; }));
    EXPECT_EQ(spoken->text(QAccessible::Name), QString());
    EXPECT_EQ(count->text(), QString());

    QTest::keyClick(&outline(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 5; }));
    EXPECT_TRUE(
        eventually([&] { return spoken->text(QAccessible::Name) == QStringLiteral("5 selected files"); }));
    EXPECT_FALSE(spoken->state().invisible);
    EXPECT_EQ(count->text(), QStringLiteral("5 selected"));
    EXPECT_FALSE(store_->workingCopyBrowserContext());
    EXPECT_EQ(store_->selectedChange(), unstaged("b.txt"));

    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    ASSERT_TRUE(eventually([&] { return folder("src/app").isValid(); }));
    QTest::keyClick(&outline(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 5; }));
    EXPECT_FALSE(store_->workingCopyBrowserContext()) << "Select All never takes folder rows";

    click(row("src/app/main.c"));
    click(row("src/app/util.c"), Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 2; }));
    outline().collapse(folder("src/app"));
    ASSERT_TRUE(eventually([&] { return store_->workingCopyBrowserContext().has_value(); }));
    ASSERT_NE(store_->workingCopyBrowserContext()->directory(), nullptr);
    EXPECT_EQ(store_->workingCopyBrowserContext()->directory()->path.bytes, "src/app");
    EXPECT_TRUE(store_->workingCopySelections().empty());
    EXPECT_TRUE(store_->workingCopyFileListState().collapsedDirectories.contains(
        WorkingCopyDirectoryID{.path = RepositoryPath::fromText("src/app"), .staged = false}));
}

// What a screen reader finds in the section: the stash button named also as an icon, no glyph read aloud,
// and no identity update announced while nothing updates.
TEST_F(WorkingCopyViewTests, AScreenReaderMeetsTheNamedControlsAndNoneOfTheMarks) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    window_->resize(500, 900);
    auto* stash = find<QPushButton>("vandrel.workingCopy.stash");
    ASSERT_TRUE(eventually([&] { return stash->text().isEmpty(); }));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(stash);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Stash Changes\u2026"));
    // The list/tree picker is a named group of its two options.
    QAccessibleInterface* picker =
        QAccessible::queryAccessibleInterface(find<QWidget>("vandrel.workingCopy.fileView"));
    EXPECT_EQ(picker->role(), QAccessible::Grouping);
    EXPECT_EQ(picker->text(QAccessible::Name), QStringLiteral("File view"));
    ASSERT_EQ(picker->childCount(), 2);
    EXPECT_EQ(picker->child(0)->text(QAccessible::Name), QStringLiteral("List"));
    EXPECT_EQ(picker->child(1)->text(QAccessible::Name), QStringLiteral("Tree"));

    const auto marks = [] {
        return testing::accessibleTextsOnScreen([](const QString& text) {
            return text == QStringLiteral("\u2387") || text == StatusMarks::busy() ||
                   text == QStringLiteral("Updating commit identity");
        });
    };
    QAccessibleInterface* activity =
        QAccessible::queryAccessibleInterface(find<QLabel>("commitIdentity.activity"));
    ASSERT_TRUE(eventually([&] { return !store_->isLoadingConfiguration() && activity->state().invisible; }));
    EXPECT_EQ(marks(), std::vector<std::string>{});
}

// The commit's indicator is read, as a busy indicator and never as its glyph, only while a commit runs.
TEST_F(WorkingCopyViewTests, TheCommitIndicatorIsReadOnlyWhileACommitRuns) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    repository_.stageAll();
    // The hook holds the commit until the test lets it go (or half a minute has passed).
    const fs::path release = repository_.temporaryFolder() / "release";
    const fs::path hook = repository_.gitDirectory() / "hooks" / "pre-commit";
    fs::create_directories(hook.parent_path());
    std::ofstream(hook) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << release.string()
                        << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
    fs::permissions(hook, fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(open());
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(find<QLabel>("commit.progress"));
    EXPECT_TRUE(progress->state().invisible);

    auto* message = find<QPlainTextEdit>("commit.message");
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Change a"));
    auto* commit = find<QPushButton>("commit.submit");
    ASSERT_TRUE(eventually([&] { return commit->isEnabled(); }));
    QTest::mouseClick(commit, Qt::LeftButton);
    const bool shown = eventually([&] { return !progress->state().invisible; });
    const bool busy = progress->state().busy;
    const QString name = progress->text(QAccessible::Name);
    std::ofstream(release) << "go\n";
    ASSERT_TRUE(shown);
    EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(busy);
    EXPECT_EQ(name, QString());

    ASSERT_TRUE(eventually([&] { return repository_.git({"log", "-1", "--format=%s"}) == "Change a\n"; }));
    EXPECT_TRUE(eventually([&] { return progress->state().invisible; }));
}

// The section headers' buttons and the no-matches row's are elements of their rows, pressed as a click.
TEST_F(WorkingCopyViewTests, TheHeaderButtonsAreElementsOfTheirRowsAndPressAsAClick) {
    commitBase({"a.txt", "b.txt"});
    repository_.writeFile("a.txt", "changed\n");
    repository_.writeFile("b.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const auto button = [&](const char* name) {
        QAccessibleInterface* element = testing::findAccessibleNamed(&outline(), QString::fromUtf8(name));
        return element != nullptr && element->role() == QAccessible::Button ? element : nullptr;
    };
    ASSERT_TRUE(eventually([&] { return button("Stage All") != nullptr; }));
    QAccessibleInterface* discard = button("Discard All\u2026");
    ASSERT_NE(discard, nullptr);
    EXPECT_FALSE(discard->state().disabled);
    QAccessibleInterface* unstage = button("Unstage All");
    ASSERT_NE(unstage, nullptr);
    EXPECT_TRUE(unstage->state().disabled) << "nothing is staged";
    // They read in the accent colour while they can be pressed, and greyed while they cannot.
    const QColor accent = VandrelTheme::of(window_.get())->color(VandrelDesign::ColorRole::accent);
    for (const char* name : {"workingCopy.unstaged.action", "workingCopy.unstaged.discardAll"}) {
        const QPalette& shown = visible<QPushButton>(name)->palette();
        EXPECT_EQ(shown.color(QPalette::Active, QPalette::ButtonText), accent) << name;
        EXPECT_EQ(shown.color(QPalette::Inactive, QPalette::ButtonText), accent) << name;
    }
    EXPECT_NE(visible<QPushButton>("workingCopy.staged.action")
                  ->palette()
                  .color(QPalette::Disabled, QPalette::ButtonText),
              accent);

    QAccessibleInterface* stage = button("Stage All");
    EXPECT_FALSE(stage->state().disabled);
    EXPECT_TRUE(stage->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    stage->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(eventually([&] { return cachedNames() == "a.txt\nb.txt\n"; }));
    ASSERT_TRUE(eventually(
        [&] { return button("Unstage All") != nullptr && !button("Unstage All")->state().disabled; }));

    store_->setWorkingCopyFilterText("nothing matches this");
    ASSERT_TRUE(eventually([&] { return button("Clear Filter") != nullptr; }));
    button("Clear Filter")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(eventually([&] { return store_->workingCopyFilterText().empty(); }));
}

// A screen reader reads a section's row by its elements: the title and count come before the buttons.
TEST_F(WorkingCopyViewTests, ASectionHeaderIsReadByItsTitleAndCountBeforeItsButtons) {
    commitBase({"a.txt", "b.txt"});
    repository_.writeFile("a.txt", "changed\n");
    repository_.writeFile("b.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const auto row = [&](const QString& title) {
        return testing::findAccessible(&outline(), [&](QAccessibleInterface* element) {
            return element->role() == QAccessible::TreeItem && element->text(QAccessible::Name) == title;
        });
    };
    const auto elements = [](QAccessibleInterface* cell) {
        QStringList read;
        for (int index = 0; cell != nullptr && index < cell->childCount(); ++index) {
            QAccessibleInterface* element = cell->child(index);
            read << (element->role() == QAccessible::Button ? QStringLiteral("button ")
                                                            : QStringLiteral("text ")) +
                        element->text(QAccessible::Name);
        }
        return read;
    };
    ASSERT_TRUE(eventually([&] { return row(QStringLiteral("Unstaged")) != nullptr; }));
    EXPECT_EQ(elements(row(QStringLiteral("Unstaged"))),
              QStringList({"text Unstaged", "text 2", "button Discard All\u2026", "button Stage All"}));
    EXPECT_EQ(elements(row(QStringLiteral("Staged"))),
              QStringList({"text Staged", "text 0", "button Unstage All"}));
}

TEST_F(WorkingCopyViewTests, SpaceStagesTheProvenSelectionOnceAndNothingWhenTheStoreMovedOn) {
    commitBase({"b.txt", "c.txt", "d.txt", "e.txt", "src/app/main.c", "src/app/util.c"});
    for (const char* name : {"b.txt", "c.txt", "d.txt", "e.txt", "src/app/main.c", "src/app/util.c"}) {
        repository_.writeFile(name, "changed\n");
    }
    ASSERT_NO_FATAL_FAILURE(open());

    click(row("b.txt"));
    click(row("c.txt"), Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 2; }));
    QTest::keyClick(&outline(), Qt::Key_Space);
    EXPECT_EQ(outline().lastSpaceDisposition(), WorkingCopySpaceDisposition::delivered);
    ASSERT_TRUE(eventually([&] { return cachedNames() == "b.txt\nc.txt\n"; }));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("d.txt"); }));
    ASSERT_TRUE(eventually([&] { return outline().selectionModel()->isSelected(row("d.txt")); }));

    // Holding Space: the repeats are consumed and stage nothing.
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(&outline(), &held);
        EXPECT_EQ(outline().lastSpaceDisposition(), WorkingCopySpaceDisposition::repeatConsumed);
    }
    // The store's selection moved on before the outline showed it: the rows prove nothing.
    store_->setWorkingCopySelection({unstaged("e.txt")}, unstaged("e.txt"));
    QTest::keyClick(&outline(), Qt::Key_Space);
    EXPECT_EQ(outline().lastSpaceDisposition(), WorkingCopySpaceDisposition::rejectedProjection);
    EXPECT_EQ(outline().lastProjectionFailure(), WorkingCopyProjectionFailure::differentSelections);
    QTest::qWait(300);
    EXPECT_EQ(cachedNames(), "b.txt\nc.txt\n");

    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    ASSERT_TRUE(eventually([&] { return folder("src/app").isValid(); }));
    click(folder("src/app"));
    ASSERT_TRUE(eventually([&] { return store_->workingCopyBrowserContext().has_value(); }));
    QTest::keyClick(&outline(), Qt::Key_Space);
    EXPECT_EQ(outline().lastSpaceDisposition(), WorkingCopySpaceDisposition::deliveredDirectory);
    ASSERT_TRUE(
        eventually([&] { return cachedNames() == "b.txt\nc.txt\nsrc/app/main.c\nsrc/app/util.c\n"; }));
}

TEST_F(WorkingCopyViewTests, ReviewedDiscardRestoresAndDeleteMovesToTheTrash) {
    commitBase({"gone.txt", "keep.txt"});
    repository_.removeFile("gone.txt");
    repository_.writeFile(invalidName, "bytes\n");
    repository_.writeFile("trash-me.txt", "bytes\n");
    ASSERT_NO_FATAL_FAILURE(open());

    // Discard of a deleted file: reviewed, confirmed with Ctrl+Return, the file is back.
    std::unique_ptr<QMenu> menu(outline().contextMenuForRow(row("gone.txt"), nullptr));
    ASSERT_NE(menu, nullptr);
    QAction* discard = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Discard Changes\u2026")) {
            discard = action;
        }
    }
    ASSERT_NE(discard, nullptr);
    ASSERT_TRUE(discard->isEnabled());
    discard->trigger();
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() != nullptr; }));
    WorkingCopyFileActionSheet* sheet = view_->fileActionSheet();
    auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("vandrel.fileAction.confirm"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("vandrel.fileAction.title"))->text(),
              QStringLiteral("Discard Changes"));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Discard Changes"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Discard Changes in 1 File"));
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    // The files it discards are read with the sheet, and every Tab stop has a name.
    EXPECT_TRUE(testing::readWithTheDialog(*sheet).contains(QStringLiteral("Selected files (1): gone.txt")))
        << testing::readWithTheDialog(*sheet).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(testing::namelessTabStops(*sheet), std::vector<std::string>{});
    // The footer's indicator (its 16-point slot) at rest is out of a screen reader's way.
    EXPECT_EQ(testing::marksOnScreen(*sheet), std::vector<std::string>{});
    int indicators = 0;
    for (QLabel* label :
         sheet->findChild<QWidget*>(QStringLiteral("vandrel.fileAction.footer"))->findChildren<QLabel*>()) {
        if (label->minimumSize() == QSize(16, 16) && label->maximumSize() == QSize(16, 16)) {
            ++indicators;
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(label)->state().invisible);
        }
    }
    EXPECT_EQ(indicators, 1);
    // The title keeps clear of the button's border.
    EXPECT_GE(confirm->width(), confirm->fontMetrics().horizontalAdvance(confirm->text()) + 2 * 10);
    // A discard is drawn in the error colour and confirmed by Ctrl+Return only: Return never discards.
    VandrelTheme* theme = VandrelTheme::of(window_.get());
    const auto filledWith = [&](const QPushButton* button, VandrelDesign::ColorRole role) {
        return button->palette().color(QPalette::Active, QPalette::Button) == theme->color(role) &&
               button->palette().color(QPalette::Active, QPalette::ButtonText) ==
                   theme->color(VandrelDesign::ColorRole::onAction);
    };
    EXPECT_TRUE(filledWith(confirm, VandrelDesign::ColorRole::error));
    EXPECT_FALSE(confirm->isDefault() || confirm->autoDefault());
    EXPECT_FALSE(fs::exists(repository_.path() / "gone.txt"));
    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet, Qt::Key_Return));
    EXPECT_FALSE(eventually([&] { return fs::exists(repository_.path() / "gone.txt"); }, 300));
    testing::ToldToAScreenReader told;
    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet, Qt::Key_Return, Qt::ControlModifier));
    // Git creates the file before it writes its bytes: wait for the content, not the name.
    EXPECT_TRUE(eventually([&] {
        return fs::exists(repository_.path() / "gone.txt") &&
               repository_.readFile("gone.txt") == "gone.txt\n";
    }));
    auto* done = testing::awaitedChild<QPushButton>(*sheet, QStringLiteral("vandrel.fileAction.done"));
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(eventually([&] { return done->isVisible(); }));
    // The summary counts the one file in the singular.
    const auto* outcome = sheet->findChild<QWidget*>(QStringLiteral("vandrel.fileAction.outcome"));
    ASSERT_NE(outcome, nullptr);
    const QList<QLabel*> reported = outcome->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("1 of 1 file completed");
    }));
    // The outcome is told, and the keyboard is on Done, not left where the confirming button was.
    EXPECT_TRUE(eventually([&] { return told.toldStatus(QStringLiteral("1 of 1 file completed")); }));
    EXPECT_EQ(sheet->focusWidget(), done);
    // Done is the default button in the action fill: Return closes the report.
    EXPECT_TRUE(filledWith(done, VandrelDesign::ColorRole::actionFill));
    EXPECT_TRUE(done->isDefault());
    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*sheet, Qt::Key_Return));
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() == nullptr; }));

    // Delete opens the Move to Trash review: a name that is not valid UTF-8 is shown by its bytes; an
    // untracked file confirmed goes to the freedesktop Trash and the report says so.
    refreshUntil([&] { return row(invalidName).isValid(); });
    click(row(invalidName));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged(invalidName); }));
    QTest::keyClick(&outline(), Qt::Key_Delete);
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() != nullptr; }));
    sheet = view_->fileActionSheet();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("vandrel.fileAction.title"))->text(),
              QStringLiteral("Move Files to Trash"));
    auto* hex = sheet->findChild<QLabel*>(QStringLiteral("vandrel.fileAction.hexName"));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->text(), QStringLiteral("66 80"));
    // The engine moves only exact, supported paths to the Trash: the review says so and cannot go on.
    auto* operations = dynamic_cast<RepositoryFileOperationStore*>(store_->subStores().fileOperations.get());
    ASSERT_TRUE(eventually([&] { return operations->errorMessage().has_value(); }));
    // The sheet redraws on the store's next announcement.
    EXPECT_TRUE(eventually(
        [&] { return sheet->findChild<QWidget*>(QStringLiteral("vandrel.fileAction.error")) != nullptr; }));
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("vandrel.fileAction.confirm"))->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() == nullptr; }));

    click(row("trash-me.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("trash-me.txt"); }));
    QTest::keyClick(&outline(), Qt::Key_Delete);
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() != nullptr; }));
    sheet = view_->fileActionSheet();
    confirm = sheet->findChild<QPushButton*>(QStringLiteral("vandrel.fileAction.confirm"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Move 1 File to Trash"));
    EXPECT_TRUE(filledWith(confirm, VandrelDesign::ColorRole::error));
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }))
        << operations->errorMessage().value_or("no error");
    EXPECT_TRUE(
        testing::readWithTheDialog(*sheet).contains(QStringLiteral("Selected files (1): trash-me.txt")))
        << testing::readWithTheDialog(*sheet).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(testing::namelessTabStops(*sheet), std::vector<std::string>{});
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        const auto labels = sheet->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [](QLabel* label) { return label->text() == QStringLiteral("Moved to Trash"); });
    }));
    EXPECT_FALSE(fs::exists(repository_.path() / "trash-me.txt"));
    EXPECT_TRUE(fs::exists(dataHome() / "Trash" / "files" / "trash-me.txt"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() == nullptr; }));
}

TEST_F(WorkingCopyViewTests, IgnoreOpensTheReviewForTheClickedUntrackedFileAndConfirmingWritesTheRule) {
    commitBase({"tracked.txt"});
    repository_.writeFile("tracked.txt", "changed\n");
    repository_.writeFile("build/out.log", "output\n");
    repository_.writeFile("notes.md", "notes\n");
    ASSERT_NO_FATAL_FAILURE(open());
    // The menu lives as long as the item is used: its actions run in the menu's context.
    std::vector<std::unique_ptr<QMenu>> menus;
    const auto ignoreItem = [&](std::string_view path) -> QAction* {
        menus.emplace_back(outline().contextMenuForRow(row(path), nullptr));
        if (!menus.back()) {
            return nullptr;
        }
        for (QAction* action : menus.back()->actions()) {
            if (action->text() == QStringLiteral("Ignore\u2026")) {
                return action;
            }
        }
        return nullptr;
    };
    // Only an untracked file can be ignored; a tracked one stays tracked whatever the rules say.
    QAction* tracked = ignoreItem("tracked.txt");
    ASSERT_NE(tracked, nullptr);
    EXPECT_FALSE(tracked->isEnabled());

    // Two files selected, the menu of one of them: the rule is for one file only.
    click(row("notes.md"));
    click(row("build/out.log"), Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 2; }));
    QAction* several = ignoreItem("notes.md");
    ASSERT_NE(several, nullptr);
    EXPECT_FALSE(several->isEnabled());
    click(row("build/out.log"));
    ASSERT_TRUE(eventually([&] { return store_->workingCopySelections().size() == 1; }));

    QAction* item = ignoreItem("build/out.log");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(eventually([&] { return view_->ignoreSheet() != nullptr; }));
    IgnoreFilesSheet* sheet = view_->ignoreSheet();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("vandrel.ignore.file"))->text(),
              QStringLiteral("build/out.log"));
    auto* add = sheet->findChild<QPushButton*>(QStringLiteral("vandrel.ignore.add"));
    auto* pattern = sheet->findChild<QLabel*>(QStringLiteral("vandrel.ignore.pattern"));
    ASSERT_TRUE(eventually([&] { return add->isEnabled(); }));
    EXPECT_EQ(add->text(), QStringLiteral("Add Ignore Rule"));
    EXPECT_EQ(pattern->text(), QStringLiteral("/build/out.log"));
    auto* extension = sheet->findChild<QRadioButton*>(QStringLiteral("vandrel.ignore.scope.fileExtension"));
    EXPECT_TRUE(extension->isVisible());
    EXPECT_EQ(extension->text(), QStringLiteral("All \u2068.log\u2069 files in this repository"));

    // The folder and its contents, confirmed with Ctrl+Return: the line lands in .gitignore and the
    // review closes once Git confirms the file is ignored.
    auto* folder = sheet->findChild<QRadioButton*>(QStringLiteral("vandrel.ignore.scope.folder"));
    ASSERT_TRUE(folder->isVisible());
    // On the button's circle: a radio button takes clicks on its circle and label only.
    QTest::mouseClick(folder, Qt::LeftButton, Qt::NoModifier, QPoint(6, folder->height() / 2));
    ASSERT_TRUE(eventually([&] { return add->isEnabled() && pattern->text() == QStringLiteral("/build/"); }))
        << pattern->text().toStdString();
    EXPECT_EQ(sheet->findChild<QComboBox*>(QStringLiteral("vandrel.ignore.folder"))->currentText(),
              QStringLiteral("build/"));
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return view_->ignoreSheet() == nullptr; }));
    EXPECT_EQ(repository_.readFile(".gitignore"), "/build/\n");
    refreshUntil([&] { return !row("build/out.log").isValid(); });
    EXPECT_TRUE(row(".gitignore").isValid());
}

TEST_F(WorkingCopyViewTests, OpenAndShowInFilesActOnlyUnderTheFilterTheirMenuWasBuiltFor) {
    commitBase({"a.txt", "b.txt"});
    repository_.writeFile("a.txt", "changed\n");
    repository_.writeFile("b.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    // Stands in for the desktop: it keeps the last file address it was asked to open.
    QTextBrowser desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "setSource");
    const auto item = [](QMenu& menu, const char* title) {
        for (QAction* action : menu.actions()) {
            if (action->text() == QString::fromUtf8(title)) {
                return action;
            }
        }
        throw std::runtime_error(std::string("no item ") + title);
    };

    std::unique_ptr<QMenu> stale(outline().contextMenuForRow(row("a.txt"), nullptr));
    ASSERT_NE(stale, nullptr);
    const std::uint64_t revision = store_->workingCopyFilterRevision();
    store_->setWorkingCopyFilterText("txt");
    ASSERT_TRUE(eventually([&] { return store_->workingCopyFilterRevision() != revision; }));
    item(*stale, "Open")->trigger();
    item(*stale, "Show in Files")->trigger();
    EXPECT_TRUE(desktop.source().isEmpty()) << desktop.source().toString().toStdString();

    std::unique_ptr<QMenu> current;
    ASSERT_TRUE(eventually([&] {
        current.reset(outline().contextMenuForRow(row("a.txt"), nullptr));
        return current != nullptr;
    }));
    const QString root = QString::fromStdString(store_->snapshot().repositoryURL.path());
    item(*current, "Show in Files")->trigger();
    EXPECT_EQ(desktop.source(), QUrl::fromLocalFile(root));
    item(*current, "Open")->trigger();
    EXPECT_EQ(desktop.source(), QUrl::fromLocalFile(root + QStringLiteral("/a.txt")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(WorkingCopyViewTests, FilterCountsMatchesAndClearsThroughTheStore) {
    commitBase({"a.txt", "b.txt", "c.txt"});
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    repository_.writeFile("b.txt", "changed\n");
    repository_.writeFile("c.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(countText(true), QStringLiteral("1"));
    EXPECT_EQ(countText(false), QStringLiteral("2"));

    auto* filter = find<QLineEdit>("vandrel.workingCopy.filter");
    QTest::keyClicks(filter, QStringLiteral("b.t"));
    ASSERT_TRUE(eventually([&] { return countText(false) == QStringLiteral("1 of 2"); }));
    EXPECT_EQ(countText(true), QStringLiteral("0 of 1"));
    EXPECT_EQ(visible<QPushButton>("workingCopy.unstaged.action")->text(),
              QStringLiteral("Stage Matching (1)"));
    EXPECT_EQ(visible<QPushButton>("workingCopy.unstaged.discardAll"), nullptr);

    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(filter, QStringLiteral("zzz"));
    ASSERT_TRUE(
        eventually([&] { return visible<QPushButton>("vandrel.workingCopy.clearFilter") != nullptr; }));
    EXPECT_EQ(visible<QLabel>("vandrel.workingCopy.noMatches")->text(), QStringLiteral("No matching files"));
    EXPECT_EQ(countText(false), QStringLiteral("0 of 2"));
    EXPECT_FALSE(visible<QPushButton>("workingCopy.unstaged.action")->isEnabled());
    QTest::mouseClick(visible<QPushButton>("vandrel.workingCopy.clearFilter"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return countText(false) == QStringLiteral("2"); }));
    EXPECT_EQ(store_->workingCopyFilterText(), "");
    EXPECT_EQ(filter->text(), QString());

    QTest::keyClicks(filter, QStringLiteral("c"));
    ASSERT_TRUE(eventually([&] { return store_->workingCopyFilterText() == "c"; }));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_EQ(store_->workingCopyFilterText(), "");
}

TEST_F(WorkingCopyViewTests, CtrlReturnCommitsTheDraftAndTheNextCommitIdentityServesOneCommit) {
    commitBase({"a.txt", "b.txt", "c.txt"});
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(eventually([&] { return store_->configuredIdentity().has_value(); }));
    const auto author = [&] { return repository_.git({"log", "-1", "--format=%an <%ae>"}); };
    const std::string configured =
        std::string(testing::testUserName) + " <" + std::string(testing::testUserEmail) + ">\n";

    auto* message = find<QPlainTextEdit>("commit.message");
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Add a"));
    ASSERT_EQ(store_->commitMessage(), "Add a");
    QTest::keyClick(message, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return repository_.git({"log", "-1", "--format=%s"}) == "Add a\n"; }));
    ASSERT_TRUE(eventually([&] { return message->toPlainText().isEmpty(); }));
    EXPECT_EQ(store_->commitMessage(), "");
    EXPECT_EQ(author(), configured);

    repository_.writeFile("b.txt", "staged\n");
    repository_.stage({"b.txt"});
    refreshUntil([&] { return store_->commitActionState().stagedCount == 1; });
    // The editor is made on the first click, not with the composer.
    EXPECT_EQ(view_->composer()->findChild<CommitIdentityEditor*>(), nullptr);
    QTest::mouseClick(find<QPushButton>("commitIdentity.change"), Qt::LeftButton);
    auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(eventually([&] { return editor->isVisible(); }));
    auto* name = testing::awaitedChild<QLineEdit>(*editor, QStringLiteral("commitIdentity.name"));
    ASSERT_NE(name, nullptr);
    auto* email = testing::awaitedChild<QLineEdit>(*editor, QStringLiteral("commitIdentity.email"));
    ASSERT_NE(email, nullptr);
    auto* save = testing::awaitedChild<QPushButton>(*editor, QStringLiteral("commitIdentity.save"));
    ASSERT_NE(save, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("  "));
    EXPECT_FALSE(save->isEnabled()) << "a blank name cannot be saved";
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" Ada Override "));
    email->selectAll();
    QTest::keyClicks(email, QStringLiteral("ada@example.com"));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return find<QLabel>("commitIdentity.source")->text() == QStringLiteral("Next commit override");
    }));
    EXPECT_EQ(find<QLabel>("commitIdentity.emailSummary")->text(), QStringLiteral("ada@example.com"));
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Add b"));
    QTest::keyClick(message, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return repository_.git({"log", "-1", "--format=%s"}) == "Add b\n"; }));
    EXPECT_EQ(author(), "Ada Override <ada@example.com>\n");
    ASSERT_TRUE(eventually([&] { return !store_->commitIdentityOverride(); }));

    repository_.writeFile("c.txt", "staged\n");
    repository_.stage({"c.txt"});
    refreshUntil([&] { return store_->commitActionState().stagedCount == 1; });
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Add c"));
    QTest::keyClick(message, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return repository_.git({"log", "-1", "--format=%s"}) == "Add c\n"; }));
    EXPECT_EQ(author(), configured);
}

// Stages the first of two changed lines of `name` in the index alone, as a line staged in the diff does.
void stageFirstLineOnly(TemporaryRepository& repository, std::string_view name, std::string_view content) {
    const fs::path blob = repository.temporaryFolder() / "first-line-only";
    std::ofstream(blob) << content;
    std::string object = repository.git({"hash-object", "-w", blob.string()});
    object.erase(object.find_last_not_of('\n') + 1);
    repository.git({"update-index", "--cacheinfo", "100644," + object + "," + std::string(name)});
}

// The receipts of a staged line and of a finished commit (the staged count, and the status a commit
// gives way to) are told as statuses, a screen reader speaking them wherever its focus is, once the
// burst of changes around them has passed; the keyboard stays where it was, and the status changing as
// the message is typed is not told.
TEST_F(WorkingCopyViewTests, AStagedLineAndAFinishedCommitAreToldAsStatuses) {
    ASSERT_NO_FATAL_FAILURE(openOnTwoChangedLines());
    auto* message = find<QPlainTextEdit>("commit.message");
    auto* count = find<QLabel>("commit.stagedCount");
    auto* status = find<QLabel>("commit.status");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(status, nullptr);
    for (QLabel* label : {count, status}) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Notification) << label->objectName().toStdString();
    }
    message->setFocus();
    ASSERT_TRUE(eventually([&] { return message->hasFocus(); }));

    std::vector<std::string> told;
    {
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow &&
                (event.object() == count || event.object() == status)) {
                told.push_back(event.accessibleInterface()->text(QAccessible::Name).toStdString());
            }
        });
        stageFirstLineOnly(repository_, "geometry.txt", "ONE\ntwo\n");
        refreshUntil([&] { return store_->commitActionState().stagedCount == 1; });
        EXPECT_EQ(told, std::vector<std::string>{}) << "told before the change settled";
        ASSERT_TRUE(eventually([&] { return !told.empty(); }));
        QTest::keyClicks(message, QStringLiteral("Round the area"));
        QTest::keyClick(message, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(eventually([&] {
            return repository_.git({"log", "-1", "--format=%s"}) == "Round the area\n";
        }));
        ASSERT_TRUE(eventually([&] { return told.size() >= 3 && !composer().hasReceiptsToTell(); }));
    }
    EXPECT_EQ(told, (std::vector<std::string>{"1 staged", "0 staged",
                                              std::string(CommitActionText::nothingStaged)}));
    EXPECT_TRUE(message->hasFocus());
}

// However long the burst of changes after a stage lasts (on a busy machine the lists' and the diff's
// updates and a screen reader's questions keep coming for seconds), the staged count is told only once
// it has passed, and once.
TEST_F(WorkingCopyViewTests, TheStagedCountIsToldOnceTheBurstAfterTheStageHasPassedHoweverLongItLasts) {
    ASSERT_NO_FATAL_FAILURE(openOnTwoChangedLines());
    auto* count = find<QLabel>("commit.stagedCount");
    ASSERT_NE(count, nullptr);

    std::vector<std::string> told;
    std::optional<std::vector<std::string>> toldDuringBurst;
    {
        const testing::HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow && event.object() == count) {
                told.push_back(event.accessibleInterface()->text(QAccessible::Name).toStdString());
            }
        });
        // The window goes on changing for a second and a half after the count has, one queued call after
        // another each telling the bus of a change, as the updates that follow a stage arrive.
        constexpr qint64 burstMilliseconds = 1500;
        QElapsedTimer sinceCount;
        std::function<void()> step = [&] {
            QAccessibleEvent changed(&composer(), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
            if (!sinceCount.isValid() && store_->commitActionState().stagedCount == 1) {
                sinceCount.start();
            }
            if (sinceCount.isValid() && sinceCount.elapsed() >= burstMilliseconds) {
                toldDuringBurst = told;
            } else {
                QMetaObject::invokeMethod(&composer(), step, Qt::QueuedConnection);
            }
        };
        QMetaObject::invokeMethod(&composer(), step, Qt::QueuedConnection);
        stageFirstLineOnly(repository_, "geometry.txt", "ONE\ntwo\n");
        store_->refresh();
        ASSERT_TRUE(eventually([&] { return toldDuringBurst.has_value(); }));
        ASSERT_TRUE(eventually([&] { return !composer().hasReceiptsToTell(); }));
    }
    EXPECT_EQ(toldDuringBurst, std::vector<std::string>{}) << "told while the window still changed";
    EXPECT_EQ(told, std::vector<std::string>{"1 staged"});
}

// The file list's rows change under a keyboard that is elsewhere (a line staged in the diff, a commit
// typed in the message): no focus event names one of its rows, which would move a screen reader's focus
// away from where the keyboard is; once the list has the keyboard its rows are told of again.
TEST_F(WorkingCopyViewTests, TheFileListTellsNoFocusOfItsRowsWhileTheKeyboardIsElsewhere) {
    repository_.writeFile("geometry.txt", "one\ntwo\n");
    repository_.writeFile("notes.txt", "notes\n");
    repository_.stageAll();
    repository_.commit("base");
    repository_.writeFile("geometry.txt", "ONE\nTWO\n");
    repository_.writeFile("notes.txt", "more notes\n");
    ASSERT_NO_FATAL_FAILURE(open());
    click(row("geometry.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("geometry.txt"); }));
    auto* message = find<QPlainTextEdit>("commit.message");
    message->setFocus();
    ASSERT_TRUE(eventually([&] { return message->hasFocus() && !outline().hasFocus(); }));

    std::vector<std::string> told;
    const auto focusOnTheList = [&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::Focus && event.object() == &outline()) {
            QAccessibleInterface* about = event.accessibleInterface();
            told.push_back(about != nullptr ? about->text(QAccessible::Name).toStdString() : std::string());
        }
    };
    {
        const testing::HeardAccessibilityEvents heard(focusOnTheList);
        stageFirstLineOnly(repository_, "geometry.txt", "ONE\ntwo\n");
        refreshUntil([&] { return row("geometry.txt", true).isValid(); });
        repository_.stage({"notes.txt"});
        refreshUntil([&] { return row("notes.txt", true).isValid() && !row("notes.txt").isValid(); });
        QTest::qWait(100);
    }
    EXPECT_EQ(told, std::vector<std::string>{});
    EXPECT_TRUE(message->hasFocus());

    {
        const testing::HeardAccessibilityEvents heard(focusOnTheList);
        outline().setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return !told.empty() && told.back() != "Working copy files"; }));
    }
    EXPECT_EQ(told.back().rfind("geometry.txt, Unstaged", 0), 0U) << told.back();
}

// The identity editor is a popup window: a screen reader finds it under the identity it edits, as the
// dialog "Commit Identity" with the name it starts from, whether "Change…" is clicked, pressed with the
// keyboard or pressed through the bus; the focus opens in it and Escape gives it back.
TEST_F(WorkingCopyViewTests, TheIdentityEditorIsListedUnderTheIdentityWithTheFocusWhicheverWayItOpens) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(eventually([&] { return store_->configuredIdentity().has_value(); }));
    auto* change = find<QPushButton>("commitIdentity.change");
    auto* message = find<QPlainTextEdit>("commit.message");
    QWidget* control = change->parentWidget();
    ASSERT_EQ(control->objectName(), QStringLiteral("commitIdentity.summary"));
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> roads{
        {"click",
         [&] {
             QTest::mouseClick(change, Qt::LeftButton);
             return change;
         }},
        {"space",
         [&] {
             change->setFocus();
             QTest::keyClick(change, Qt::Key_Space);
             return change;
         }},
        {"bus press",
         [&] {
             // The window the last road's editor left is active again before the keyboard is put in the
             // message: a busy machine may still be giving it back.
             testing::activate(*message->window());
             message->setFocus();
             (void)eventually([&] { return message->hasFocus(); });
             testing::doAccessibleAction(QAccessible::queryAccessibleInterface(change),
                                         QAccessibleActionInterface::pressAction());
             return message;
         }},
    };
    for (const auto& [road, openIt] : roads) {
        SCOPED_TRACE(road);
        QWidget* before = openIt();
        auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
        ASSERT_NE(editor, nullptr);
        auto* name = editor->findChild<QLineEdit*>(QStringLiteral("commitIdentity.name"));
        QAccessibleInterface* nameField = testing::findAccessible(
            editor, [&](QAccessibleInterface* element) { return element->object() == name; });
        ASSERT_NE(nameField, nullptr);
        EXPECT_EQ(nameField->text(QAccessible::Value).toStdString(), testing::testUserName);
        ASSERT_NO_FATAL_FAILURE(testing::expectPopupOnTheBusWithTheFocus(
            control, editor, QAccessible::Dialog, QStringLiteral("Commit Identity"), before));
    }
}

// The identity editor opens at "Change…" wholly on the screen, its "Apply to" row and Save with it: under
// the button near the screen's right edge, moved in from that edge, and over it near the screen's foot.
TEST_F(WorkingCopyViewTests, TheIdentityEditorOpensAtChangeWhollyOnTheScreen) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(eventually([&] { return store_->configuredIdentity().has_value(); }));
    auto* change = find<QPushButton>("commitIdentity.change");
    const QRect available = window_->screen()->availableGeometry();
    for (const QPoint at : testing::anchorPlacesNearTheScreensEdges(available, change->size())) {
        SCOPED_TRACE(at.y());
        ASSERT_TRUE(testing::moveWindowToPutAnchorAt(*change, at));
        QTest::mouseClick(change, Qt::LeftButton);
        auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(
            testing::liesOnTheScreenBesideItsAnchor(*editor, testing::globalBounds(*change), available));
        editor->close();
        ASSERT_TRUE(eventually([&] { return !editor->isVisible(); }));
    }
}

// While the identity editor is open an update waits: the application counts it as a draft in hand.
TEST_F(WorkingCopyViewTests, AnOpenIdentityEditorHoldsAnUpdateBack) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const ConflictDraftApplicationDelegate& application = ConflictDraftApplicationDelegate::shared();
    ASSERT_TRUE(eventually([&] { return !application.hasUnsavedDrafts(); }));
    QTest::mouseClick(find<QPushButton>("commitIdentity.change"), Qt::LeftButton);
    auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(eventually([&] { return editor->isVisible(); }));
    EXPECT_TRUE(application.hasUnsavedDrafts());
    EXPECT_FALSE(application.hasConflictDrafts());
    editor->close();
    ASSERT_TRUE(eventually([&] { return !editor->isVisible(); }));
    EXPECT_FALSE(application.hasUnsavedDrafts());
}

// The destination picker is read by its own title, which the row's shorter label "Apply to" does not
// stand in for, and tells its choice as its value and its text.
// The identity editor's buttons take no key: Return saves nothing, in a field or on Save itself.
TEST_F(WorkingCopyViewTests, ReturnInTheIdentityEditorSavesNothing) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    QTest::mouseClick(find<QPushButton>("commitIdentity.change"), Qt::LeftButton);
    auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
    ASSERT_NE(editor, nullptr);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("commitIdentity.name"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("commitIdentity.save"));
    ASSERT_TRUE(name != nullptr && save != nullptr);
    name->setText(QStringLiteral("Another Name"));
    editor->findChild<QLineEdit*>(QStringLiteral("commitIdentity.email"))
        ->setText(QStringLiteral("another@vandrel.invalid"));
    ASSERT_TRUE(save->isEnabled());
    for (QWidget* control : {static_cast<QWidget*>(name), static_cast<QWidget*>(save)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        testing::activate(*editor);
        control->setFocus();
        ASSERT_TRUE(eventually([&] { return control->hasFocus(); }));
        ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*editor, Qt::Key_Return));
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(store_->commitIdentityOverride().has_value());
    }
    save->click();
    EXPECT_TRUE(eventually([&] { return store_->commitIdentityOverride().has_value(); }));
}

TEST_F(WorkingCopyViewTests, TheIdentityPickerIsReadByItsTitleWithItsChoiceAsItsValue) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    QTest::mouseClick(find<QPushButton>("commitIdentity.change"), Qt::LeftButton);
    auto* editor = view_->composer()->findChild<CommitIdentityEditor*>();
    ASSERT_NE(editor, nullptr);
    auto* destination = editor->findChild<QComboBox*>(QStringLiteral("commitIdentity.destination"));
    ASSERT_NE(destination, nullptr);
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(destination);
    EXPECT_EQ(picker->role(), QAccessible::ComboBox);
    EXPECT_EQ(picker->text(QAccessible::Name), QStringLiteral("Apply identity to"));
    EXPECT_TRUE(picker->relations(QAccessible::Label).isEmpty());
    destination->setCurrentIndex(1);
    EXPECT_EQ(picker->text(QAccessible::Value), QStringLiteral("This repository"));
    ASSERT_NE(picker->textInterface(), nullptr);
    EXPECT_EQ(picker->textInterface()->text(0, picker->textInterface()->characterCount()),
              QStringLiteral("This repository"));
}

// Git reads the identity from the .gitconfig of the folder HOME names: a run under another HOME (a
// container, "sudo -E", a sandbox) shows and commits with that identity, as the user's own git would.
TEST_F(WorkingCopyViewTests, TheComposerShowsAndCommitsWithTheIdentityOfTheHomeFolderHOMENames) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "staged\n");
    repository_.stage({"a.txt"});
    const fs::path home = repository_.temporaryFolder() / "other-home";
    fs::create_directories(home);
    std::ofstream(home / ".gitconfig") << "[user]\n\tname = Home Folder User\n\temail = home@example.com\n";
    // The identity comes from the global file alone.
    repository_.git({"config", "--local", "--remove-section", "user"});
    ASSERT_NO_FATAL_FAILURE(open(false, home));

    ASSERT_TRUE(eventually([&] {
        return find<QLabel>("commitIdentity.nameSummary")->text() == QStringLiteral("Home Folder User");
    }));
    EXPECT_EQ(find<QLabel>("commitIdentity.emailSummary")->text(), QStringLiteral("home@example.com"));

    auto* message = find<QPlainTextEdit>("commit.message");
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Add a"));
    auto* commit = find<QPushButton>("commit.submit");
    ASSERT_TRUE(eventually([&] { return commit->isEnabled(); }));
    QTest::mouseClick(commit, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return repository_.git({"log", "-1", "--format=%s"}) == "Add a\n"; }));
    EXPECT_EQ(repository_.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
              "Home Folder User <home@example.com>|Home Folder User <home@example.com>\n");
}

// The rows a store change brings are laid out as the outline takes them: the frame that first draws them
// also has the scroll bar they need, not one drawn after the view's own layout timer.
TEST_F(WorkingCopyViewTests, TheScrollBarFollowsTheRowsInTheTurnThatBringsThem) {
    std::vector<std::string> names;
    for (int index = 0; index < 80; ++index) {
        names.push_back("file-" + std::to_string(index) + ".txt");
    }
    for (const std::string& name : names) {
        repository_.writeFile(name, name + "\n");
    }
    repository_.stageAll();
    repository_.commit("base");
    for (const std::string& name : names) {
        repository_.writeFile(name, "changed\n");
    }
    ASSERT_NO_FATAL_FAILURE(open());
    QScrollBar* bar = outline().verticalScrollBar();
    ASSERT_TRUE(eventually([&] { return bar->maximum() > 0; }));
    // Read in the same turn as the outline, right after it took each change.
    std::vector<int> maximaWhileFiltered;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                        &RepositoryStore::activityChanged, &RepositoryStore::settingsChanged}) {
        QObject::connect(store_.get(), signal, &receiver, [&] {
            if (store_->workingCopyFilterText() == "file-7.txt") {
                maximaWhileFiltered.push_back(bar->maximum());
            }
        });
    }
    store_->setWorkingCopyFilterText("file-7.txt");
    ASSERT_TRUE(eventually([&] { return !maximaWhileFiltered.empty(); }));
    EXPECT_EQ(maximaWhileFiltered.front(), 0);
}

// Only the first read of the configuration leaves the identity unknown: a read after it, such as the
// refresh after a fetch, keeps the identity line as it stands while it runs.
TEST_F(WorkingCopyViewTests, ARereadOfTheConfigurationKeepsTheIdentityLineAsItStands) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    const fs::path home = repository_.temporaryFolder() / "home-without-identity";
    fs::create_directories(home);
    repository_.git({"config", "--local", "--remove-section", "user"});
    ASSERT_NO_FATAL_FAILURE(open(false, home));
    auto* name = find<QLabel>("commitIdentity.nameSummary");
    auto* activity = find<QLabel>("commitIdentity.activity");
    ASSERT_TRUE(eventually([&] {
        return store_->hasReadConfiguration() && !store_->isLoadingConfiguration() &&
               name->text() == QStringLiteral("Identity not configured");
    }));
    std::vector<std::string> whileReading;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(store_.get(), &RepositoryStore::settingsChanged, &receiver, [&] {
        if (store_->isLoadingConfiguration()) {
            whileReading.push_back((name->text() + QStringLiteral("|") + activity->text()).toStdString());
        }
    });
    store_->readConfiguration(false);
    ASSERT_TRUE(eventually([&] { return !store_->isLoadingConfiguration(); }));
    ASSERT_FALSE(whileReading.empty());
    for (const std::string& seen : whileReading) {
        EXPECT_EQ(seen, "Identity not configured|");
    }
}

TEST_F(WorkingCopyViewTests, ExpandingTheComposerAnimatesTheEditorUnlessMotionIsReduced) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* message = find<QPlainTextEdit>("commit.message");
    auto* expand = find<QPushButton>("commit.composer.expand");
    const bool expanded = store_->commitComposerExpanded();
    const int before = message->height();

    // The editor passes through heights between the two sizes before it settles.
    QTest::mouseClick(expand, Qt::LeftButton);
    ASSERT_EQ(store_->commitComposerExpanded(), !expanded);
    EXPECT_EQ(message->height(), before);
    std::set<int> heights;
    ASSERT_TRUE(eventually([&] {
        heights.insert(message->height());
        return std::abs(message->height() - before) == 80;
    }));
    const int after = message->height();
    EXPECT_TRUE(std::any_of(
        heights.begin(), heights.end(),
        [&](int height) { return height > std::min(before, after) && height < std::max(before, after); }))
        << heights.size() << " heights";

    // With reduced motion the editor takes its size at once, without passing through others.
    VandrelTheme::of(view_)->setReducesMotion(true);
    for (const int target : {before, after}) {
        heights.clear();
        QTest::mouseClick(expand, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] {
            heights.insert(message->height());
            return message->height() == target;
        }));
        EXPECT_TRUE(std::all_of(heights.begin(), heights.end(),
                                [&](int height) { return height == before || height == after; }));
    }
}

TEST_F(WorkingCopyViewTests, ASelectedIndentedRowIsFilledFromTheLeftEdgeInOneColour) {
    commitBase({"src/lib/parse.c", "top.txt"});
    repository_.writeFile("src/lib/parse.c", "changed\n");
    repository_.writeFile("top.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    store_->setWorkingCopyFileListMode(WorkingCopyFileListMode::tree);
    ASSERT_TRUE(eventually([&] { return row("src/lib/parse.c").isValid(); }));
    click(row("src/lib/parse.c"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("src/lib/parse.c"); }));
    // The keyboard's ring, drawn along the row's edges while the list has it, is no part of the fill.
    outline().clearFocus();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            window_->setPalette(testing::darkPalette());
        }
        QCoreApplication::processEvents();
        const QImage image = outline().viewport()->grab().toImage();
        const QRect rect = outline().visualRect(row("src/lib/parse.c"));
        ASSERT_GT(rect.left(), 14) << "the row is indented";
        // The top line of the row holds no text: from the left edge to the right one it is all
        // selection, with no seam where the cell begins.
        const int y = static_cast<int>(rect.top() * image.devicePixelRatio()) + 1;
        const QColor fill = image.pixelColor(image.width() - 2, y);
        EXPECT_NE(fill, outline().palette().color(QPalette::Base));
        std::vector<int> other;
        for (int x = 0; x < image.width() - 1; ++x) {
            if (image.pixelColor(x, y) != fill) {
                other.push_back(x);
            }
        }
        EXPECT_TRUE(other.empty()) << other.size() << " pixels differ, the first at x=" << other.front()
                                   << ": " << image.pixelColor(other.front(), y).name().toStdString()
                                   << " against " << fill.name().toStdString();
    }
}

// A file's menu opened outside the selection acts on that file alone and rings its row while it is open;
// the menu of a selected row rings nothing.
TEST_F(WorkingCopyViewTests, TheRowWhoseMenuIsOpenIsRingedWhileItIsOutsideTheSelection) {
    commitBase({"a.txt", "b.txt", "c.txt"});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        repository_.writeFile(name, "changed\n");
    }
    ASSERT_NO_FATAL_FAILURE(open());
    click(row("a.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("a.txt"); }));
    // Whether the top edge of the row, inset by a pixel, is drawn apart from the row below it.
    const auto ringed = [&](std::string_view path) {
        const QImage image = outline().viewport()->grab().toImage();
        const QRect rect = outline().visualRect(row(path));
        const double ratio = image.devicePixelRatio();
        const int x = static_cast<int>(outline().viewport()->width() * 0.75 * ratio);
        return image.pixelColor(x, static_cast<int>((rect.top() + 1) * ratio)) !=
               image.pixelColor(x, static_cast<int>((rect.top() + 4) * ratio));
    };
    const auto openMenu = [&](std::string_view path) {
        const QPoint at = outline().visualRect(row(path)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline().viewport()->mapToGlobal(at));
        QApplication::sendEvent(outline().viewport(), &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    ASSERT_FALSE(ringed("c.txt"));

    QMenu* menu = openMenu("c.txt");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(outline().contextIdentity(), Identity::file(unstaged("c.txt")));
    EXPECT_TRUE(ringed("c.txt"));
    EXPECT_FALSE(ringed("b.txt"));
    EXPECT_EQ(store_->workingCopySelections(), (std::unordered_set<ChangeSelection>{unstaged("a.txt")}));
    menu->close();
    EXPECT_EQ(outline().contextIdentity(), std::nullopt);
    EXPECT_FALSE(ringed("c.txt"));

    menu = openMenu("a.txt");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(outline().contextIdentity(), std::nullopt);
    menu->close();
}

// The Menu key opens the current row's menu on its first item, which a screen reader speaks as it opens; a
// right click opens it with nothing chosen.
TEST_F(WorkingCopyViewTests, TheMenuKeyOpensTheRowMenuOnItsFirstItem) {
    commitBase({"a.txt"});
    repository_.writeFile("a.txt", "changed\n");
    ASSERT_NO_FATAL_FAILURE(open());
    click(row("a.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("a.txt"); }));
    for (const auto reason : {QContextMenuEvent::Keyboard, QContextMenuEvent::Mouse}) {
        const QPoint at = outline().visualRect(row("a.txt")).center();
        QContextMenuEvent event(reason, at, outline().viewport()->mapToGlobal(at));
        QApplication::sendEvent(outline().viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QCoreApplication::processEvents();
        if (reason == QContextMenuEvent::Keyboard) {
            ASSERT_TRUE(eventually([&] { return menu->activeAction() != nullptr; }));
            EXPECT_EQ(menu->activeAction(), menu->actions().front());
        } else {
            EXPECT_EQ(menu->activeAction(), nullptr);
        }
        menu->close();
        QCoreApplication::processEvents();
    }
}

// Clearing the filter brings the list back to where it stood before filtering began, or, when a row was
// chosen while filtering, to that row.
TEST_F(WorkingCopyViewTests, ClearingTheFilterReturnsToTheRowsBeforeItOrToTheRowChosenWhileFiltering) {
    std::vector<std::string> names;
    for (int index = 0; index < 60; ++index) {
        names.push_back((index < 10 ? "f0" : "f") + std::to_string(index) + ".txt");
    }
    for (const std::string& name : names) {
        repository_.writeFile(name, name + "\n");
    }
    repository_.stageAll();
    repository_.commit("base");
    for (const std::string& name : names) {
        repository_.writeFile(name, "changed\n");
    }
    ASSERT_NO_FATAL_FAILURE(open());
    auto* filter = find<QLineEdit>("vandrel.workingCopy.filter");
    QScrollBar& bar = *outline().verticalScrollBar();
    const auto top = [&] { return outline().indexAt(QPoint(1, 1)); };

    bar.setValue(bar.value() + outline().visualRect(row("f30.txt")).top() + 7);
    ASSERT_EQ(top(), row("f30.txt"));
    QTest::keyClicks(filter, QStringLiteral("f5"));
    ASSERT_TRUE(
        eventually([&] { return store_->workingCopyFilterText() == "f5" && !row("f30.txt").isValid(); }));
    EXPECT_EQ(bar.value(), 0) << "a new query starts at the top";
    QTest::keyClick(filter, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return row("f30.txt").isValid(); }));
    EXPECT_EQ(top(), row("f30.txt"));
    EXPECT_EQ(-outline().visualRect(top()).top(), 7);

    QTest::keyClicks(filter, QStringLiteral("f5"));
    ASSERT_TRUE(eventually([&] { return !row("f30.txt").isValid(); }));
    click(row("f58.txt"));
    ASSERT_TRUE(eventually([&] { return store_->selectedChange() == unstaged("f58.txt"); }));
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return row("f30.txt").isValid(); }));
    // Scrolled into view as the tree view does it: its bottom edge at the viewport's.
    const QRect chosen = outline().visualRect(row("f58.txt"));
    EXPECT_GE(chosen.top(), 0);
    EXPECT_LE(chosen.bottom(), outline().viewport()->height());
    EXPECT_NE(top(), row("f30.txt"));
}

// Ten committed files "match0.txt" … "match9.txt" and "other.txt", each changed since.
void changeTenMatchesAndAnother(TemporaryRepository& repository) {
    std::vector<std::string> names;
    for (int index = 0; index < 10; ++index) {
        names.push_back("match" + std::to_string(index) + ".txt");
    }
    names.push_back("other.txt");
    for (const std::string& name : names) {
        repository.writeFile(name, name + "\n");
    }
    repository.stageAll();
    repository.commit("base");
    for (const std::string& name : names) {
        repository.writeFile(name, "changed\n");
    }
}

// While filtering, a section header too narrow for its title, count and stage button on one line moves the
// button to its second line in place of what the section means for the commit; without a filter, or wide
// enough, the header keeps both lines as they are.
TEST_F(WorkingCopyViewTests, ANarrowFilteredSectionHeaderMovesItsStageButtonToTheSecondLine) {
    changeTenMatchesAndAnother(repository_);
    ASSERT_NO_FATAL_FAILURE(open());
    const auto header = [&] {
        return qobject_cast<WorkingCopySectionCell*>(
            outline().indexWidget(outline().indexOf(Identity::section(false))));
    };
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->height(), 53);
    // The width at which title, count and button just fit one line.
    const auto oneLine = [&] {
        WorkingCopySectionCell& cell = *header();
        return 44 + cell.titleLabel()->sizeHint().width() + cell.countLabel()->sizeHint().width() +
               cell.actionButton()->sizeHint().width();
    };
    const auto onFirstLine = [&] { return header()->actionButton()->geometry().top() == 4; };
    const auto showsWholly = [&] {
        WorkingCopySectionCell& cell = *header();
        QPushButton& button = *cell.actionButton();
        return button.width() >= button.sizeHint().width() && cell.rect().contains(button.geometry());
    };
    // The header as the column's width leaves it: the window itself cannot be made that narrow here.
    const auto narrowTo = [&](int width) {
        header()->resize(width, header()->height());
        return header()->width() == width;
    };

    ASSERT_TRUE(narrowTo(oneLine() - 30));
    EXPECT_TRUE(onFirstLine()) << "without a filter the header never goes narrow";
    EXPECT_TRUE(header()->subtitleLabel()->isVisible());
    EXPECT_EQ(header()->subtitleLabel()->text(), QStringLiteral("Not included in commit"));

    QTest::keyClicks(find<QLineEdit>("vandrel.workingCopy.filter"), QStringLiteral("match"));
    ASSERT_TRUE(eventually(
        [&] { return header()->actionButton()->text() == QStringLiteral("Stage Matching (10)"); }));
    EXPECT_EQ(header()->countLabel()->text(), QStringLiteral("10 of 11"));
    ASSERT_TRUE(narrowTo(oneLine() - 30));
    EXPECT_FALSE(onFirstLine());
    EXPECT_EQ(header()->actionButton()->geometry().bottom(), header()->height() - 5);
    EXPECT_TRUE(showsWholly());
    EXPECT_FALSE(header()->subtitleLabel()->isVisible());
    EXPECT_GE(header()->countLabel()->width(), header()->countLabel()->sizeHint().width());

    ASSERT_TRUE(narrowTo(oneLine() + 30));
    EXPECT_TRUE(onFirstLine());
    EXPECT_TRUE(showsWholly());
    EXPECT_TRUE(header()->subtitleLabel()->isVisible());
}

// Pictures of a narrow filtered section header and of a row ringed while its menu is open, light and dark,
// for people to look at; runs only when VANDREL_WORKING_COPY_SHOTS names the folder to write them to.
TEST_F(WorkingCopyViewTests, NarrowHeaderAndRingedMenuRowPictures) {
    const auto shots = testing::screenshotFolder("VANDREL_WORKING_COPY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_WORKING_COPY_SHOTS is not set";
    }
    changeTenMatchesAndAnother(repository_);
    repository_.stage({"other.txt"});
    ASSERT_NO_FATAL_FAILURE(open());
    const QPalette original = QApplication::palette();
    auto* filter = find<QLineEdit>("vandrel.workingCopy.filter");
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        window_->resize(720, 900);
        click(row("match1.txt"));
        const QPoint at = outline().visualRect(row("match3.txt")).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline().viewport()->mapToGlobal(at));
        QApplication::sendEvent(outline().viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::qWait(200);
        EXPECT_TRUE(
            testing::saveGrabWithSheet(*window_, *menu, *shots, "working-copy-menu-target-" + look + ".png"));
        menu->close();
        QTest::keyClicks(filter, QStringLiteral("match"));
        ASSERT_TRUE(eventually([&] { return !row("other.txt", true).isValid(); }));
        window_->resize(720, 600);
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(*window_, *shots, "working-copy-wide-filter-" + look + ".png"));
        // The window cannot be made narrow enough here: the header as a narrow column leaves it.
        auto* header = qobject_cast<WorkingCopySectionCell*>(
            outline().indexWidget(outline().indexOf(Identity::section(false))));
        ASSERT_NE(header, nullptr);
        for (const int width : {200, 300}) {
            header->resize(width, header->height());
            EXPECT_TRUE(testing::saveGrab(*header, *shots,
                                          "working-copy-header-" + std::to_string(width) + "-filtered-" +
                                              look + ".png"));
        }
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return row("other.txt", true).isValid(); }));
    }
    QApplication::setPalette(original);
}

TEST(WorkingCopyLayoutTests, ComposerBudgetAndEditorHeightFollowTheColumnRule) {
    EXPECT_EQ(WorkingCopyView::composerMaximumHeight(400, false), 202);
    EXPECT_EQ(WorkingCopyView::composerMaximumHeight(400, true), 172);
    EXPECT_EQ(WorkingCopyView::composerMaximumHeight(180, false), 0);
    EXPECT_EQ(WorkingCopyView::composerMaximumHeight(std::numeric_limits<double>::infinity(), false), 0);
    struct Case {
        double maximum;
        double preferred;
        int expected;
    };
    // Six other rows of 20 points, insets of 8 and spacings of 8 between seven rows: 184 points.
    const Case cases[] = {{0, 160, 80},
                          {1000, 80, 80},
                          {1000, 160, 160},
                          {304, 160, 120},
                          {304, 80, 80},
                          {1000, 40, 80},
                          {1000, std::numeric_limits<double>::quiet_NaN(), 80}};
    for (const Case& entry : cases) {
        EXPECT_EQ(composerEditorHeight(entry.maximum, entry.preferred, 120, 8, 8, 7), entry.expected)
            << entry.maximum << " " << entry.preferred;
    }
    EXPECT_EQ(FileActionSheetText::hexadecimalBytes("\x66\x80"), "66 80");
    EXPECT_EQ(FileActionSheetText::hexadecimalBytes(""), "");
    EXPECT_EQ(FileActionSheetText::confirmTitle(WorkingCopyFileAction::discard, 3),
              "Discard Changes in 3 Files");
}

// Pictures of a discard's review and of its outcome over a window of each size, light and dark, for
// people to look at; runs only when VANDREL_WORKING_COPY_SHOTS names the folder to write them to.
TEST_F(WorkingCopyViewTests, DiscardReviewAndOutcomePictures) {
    const auto shots = testing::screenshotFolder("VANDREL_WORKING_COPY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_WORKING_COPY_SHOTS is not set";
    }
    commitBase({"notes.txt", "src/main.c"});
    repository_.writeFile("notes.txt", "edited\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            const std::string name = std::string(dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width()) + "x" + std::to_string(size.height());
            repository_.writeFile("notes.txt", "edited\n");
            refreshUntil([&] { return row("notes.txt").isValid(); });
            window_->resize(size);
            std::unique_ptr<QMenu> menu(outline().contextMenuForRow(row("notes.txt"), nullptr));
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("Discard Changes\u2026")) {
                    action->trigger();
                }
            }
            ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() != nullptr; }));
            WorkingCopyFileActionSheet* sheet = view_->fileActionSheet();
            auto* confirm =
                testing::awaitedChild<QPushButton>(*sheet, QStringLiteral("vandrel.fileAction.confirm"));
            ASSERT_NE(confirm, nullptr);
            ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
            QTest::qWait(200);
            EXPECT_TRUE(testing::saveGrab(*sheet, *shots, "discard-review-" + name + ".png"));
            QTest::mouseClick(confirm, Qt::LeftButton);
            auto* done =
                testing::awaitedChild<QPushButton>(*sheet, QStringLiteral("vandrel.fileAction.done"));
            ASSERT_NE(done, nullptr);
            ASSERT_TRUE(eventually([&] { return done->isVisible(); }));
            QTest::qWait(200);
            EXPECT_TRUE(testing::saveGrab(*sheet, *shots, "discard-outcome-" + name + ".png"));
            QTest::mouseClick(done, Qt::LeftButton);
            ASSERT_TRUE(eventually([&] { return view_->fileActionSheet() == nullptr; }));
        }
    }
    QApplication::setPalette(original);
}

} // namespace working_copy_view_tests
} // namespace vandrel
