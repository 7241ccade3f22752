/*
 * Checks that hostile texts from a repository reach the screen unaltered, in labels and in tool
 * tips. The fixture makes a repository whose subjects, paths and branches are those texts; each
 * test then opens real views on a store, waits with eventually for the text to arrive, and
 * compares what is shown with the original string. Where a label may be too narrow, a shortened
 * form passes but the tool tip must hold the whole text. The last test needs no such history,
 * since it makes opening the repository fail with the text as its message.
 */
#include "VandrelUI/Configuration/BackendInspector.hpp"
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/History/HistoryTableModel.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorOutline.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorView.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"
#include "VandrelUI/Scenes/WindowHost.hpp"
#include "VandrelUI/Scenes/tests/SceneTestSupport.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyView.hpp"

#include <QAction>
#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

// Text of a repository as the repository window shows it: commit subjects, paths, branch names, the
// commit identity, configuration values, the Git program's path and a failure, each one of the hostile
// texts, through the real views over a real repository, on the offscreen platform.
namespace vandrel {
namespace repository_text_display_tests {

using namespace store_testing;
using testing::eventually;
using testing::hostileTexts;
using testing::shownText;
using testing::shownToolTip;
using testing::showsWholeOrElided;

// A repository with a commit per hostile text, its subject the text and its one file named by it, each
// file changed again in the working tree, and a branch for each text that Git takes as a branch name.
class RepositoryTextDisplayTests : public RepositoryActionTests {
protected:
    // The changes come in a second loop, after the last commit, so none of them can slip into a
    // commit. The branches are made there too and so start at the same commit, which lets a later
    // switch between them carry the changed files along without conflict.
    RepositoryTextDisplayTests() {
        for (const std::string& text : hostileTexts()) {
            commits_[text] = repository_.commitFile(text, "first\n", text);
        }
        for (const std::string& text : hostileTexts()) {
            repository_.writeFile(text, "changed\n");
            if (isBranchName(text)) {
                repository_.createBranch(text);
                branches_.push_back(text);
            }
        }
    }

    // Git itself decides: check-ref-format exits with 0 for a name it accepts. A refusal is an
    // ordinary answer here, read from the exit code.
    bool isBranchName(const std::string& text) const {
        return repository_.tryGit({"check-ref-format", "--branch", text}).exitCode == 0;
    }

    // The tool tip of the item view's row, where the pointer rests on it.
    static std::string rowToolTip(QAbstractItemView& view, const QModelIndex& index) {
        // The row is scrolled into view first, because visualRect answers in viewport coordinates
        // and the centre of a row further down would lie outside the visible area.
        view.scrollTo(index);
        return shownToolTip(*view.viewport(), view.visualRect(index).center());
    }

    // Maps each text to the ID of the commit that has it as subject and file name. Iteration
    // follows the sorted order of the texts, not the order of the commits.
    std::map<std::string, std::string> commits_;
    // The texts that are branch names too, in the order hostileTexts gives them.
    std::vector<std::string> branches_;
};

// Walks the commits through one history table and one review detail. Selecting a commit in the
// store is what moves the review on, so each pass waits for the review to reach its commit before
// reading any label.
TEST_F(RepositoryTextDisplayTests, HistoryRowsAndTheCommitReviewShowSubjectsAndPathsExactly) {
    // If Git took fewer names than expected, the loops over branches_ in other tests would check
    // less without failing, so the number is pinned here.
    ASSERT_EQ(branches_.size(), 4U) << "the texts without spaces are branch names";
    auto store = startedStore();
    store->selectSection(RepositorySection::history);
    QWidget window;
    window.resize(1100, 700);
    auto* history = new HistoryView(store, &window);
    history->resize(window.size());
    window.show();
    HistoryTableView& table = *history->table();
    // The rows must match the snapshot and the history must be final, since rows looked up while
    // it is still loading could move.
    ASSERT_TRUE(eventually([&] {
        return table.historyModel().rowCount() == static_cast<int>(store->snapshot().history.size()) &&
               !store->isHistoryScopeLoading() && !store->snapshot().isHistoryProvisional;
    }));

    auto detail = std::make_unique<CommitReviewDetail>(store, nullptr);
    detail->resize(900, 600);
    testing::activate(*detail);
    const std::string root = repository_.path().string();
    for (const auto& entry : commits_) {
        const std::string& text = entry.first;
        const std::string& commit = entry.second;
        SCOPED_TRACE(text.substr(0, 40));
        // The row's tool tip: subject, full ID, author, dates.
        const int row = table.historyModel().rowOf(GitObjectID{commit});
        ASSERT_GE(row, 0);
        const std::string tip = rowToolTip(table, table.historyModel().index(row, HistoryTableModel::graph));
        // Two checks with different aims: the first shows that the view passes on the model's text
        // unchanged, the second that this text really starts with the subject and the full commit
        // ID.
        EXPECT_EQ(tip, HistoryTableModel::commitToolTip(table.historyModel().commitAt(row)).toStdString());
        EXPECT_TRUE(tip.starts_with(text + "\n" + commit + "\n")) << tip;

        // The review of the commit: its subject in both headers, its file in the rail and the diff.
        store->selectCommit(GitObjectID{commit});
        CommitReviewStore& review = detail->review();
        // Right after the selection the review can still hold the commit of the previous pass, so
        // the object ID is compared as well as the loading state. One file is expected because
        // each commit adds just one.
        ASSERT_TRUE(eventually([&] {
            return review.commit() && review.commit()->objectID == GitObjectID{commit} &&
                   !review.isLoadingOverview() && review.overview().files.size() == 1;
        }));
        auto* header = detail->findChild<QWidget*>("vandrel.commit.summaryHeader");
        EXPECT_EQ(shownText(*header->findChild<QLabel*>("vandrel.commit.subject")), text);
        auto* strip = detail->findChild<QWidget*>("vandrel.commit.summaryStrip");
        // The strip is checked through its tool tip, which starts with the same two lines as the
        // history row's.
        EXPECT_TRUE(shownToolTip(*strip).starts_with(text + "\n" + commit + "\n")) << shownToolTip(*strip);

        DiffFileRail* rail = detail->rail();
        ASSERT_NE(rail, nullptr);
        ASSERT_TRUE(eventually([&] { return rail->model()->rowCount() == 1; }));
        EXPECT_EQ(rowToolTip(*rail->list(), rail->model()->index(0)), text);

        // The path is built from the raw bytes of the text, the same ones the file was named with.
        const RepositoryPath path = RepositoryPath::fromBytes(text);
        review.selectPath(path);
        auto* shownPath = detail->findChild<QLabel*>("vandrel.diff.path");
        ASSERT_TRUE(eventually([&] { return shownPath->isVisible() && !shownPath->text().isEmpty(); }));
        // The header has limited room, so a shortened path passes here; the next check asks the
        // tool tip for all of it.
        EXPECT_TRUE(showsWholeOrElided(shownText(*shownPath), text)) << shownText(*shownPath);
        EXPECT_EQ(shownToolTip(*shownPath), text);

        // The path's copy menu names what each item copies.
        std::unique_ptr<QMenu> copies(FileCopyActions::menu(FileCopyTarget::make(path, root), nullptr));
        // The expected file name is what follows the last slash: "a/b.txt" gives "b.txt". Without
        // a slash rfind returns npos, adding 1 wraps to 0, and the whole text is expected.
        EXPECT_EQ(shownToolTip(copies->findChild<QAction*>("vandrel.file.copyFilename")->toolTip()),
                  text.substr(text.rfind('/') + 1));
        EXPECT_EQ(shownToolTip(copies->findChild<QAction*>("vandrel.file.copyPath")->toolTip()),
                  root + "/" + text);
    }
}

// Keeps one window open while the repository changes beneath it. Git is run directly for each
// identity and branch, so the store has to be told to read again before the labels can follow.
TEST_F(RepositoryTextDisplayTests, WorkingCopyComposerAndSidebarShowPathsBranchesAndIdentityExactly) {
    auto store = startedStore();
    QWidget window;
    auto* theme = new VandrelTheme(&window);
    theme->attach(&window);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new WorkingCopyView(store, &window);
    layout->addWidget(view);
    window.resize(720, 900);
    testing::activate(window);
    WorkingCopyOutline& outline = *view->outline();
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto identity =
            WorkingCopyFileTree::Identity::file({.path = RepositoryPath::fromBytes(text), .staged = false});
        // The outline fills in its own time, so the row is awaited by its identity: the path on
        // the unstaged side, where the fixture's second write put it.
        ASSERT_TRUE(eventually([&] { return outline.indexOf(identity).isValid(); }));
        EXPECT_EQ(rowToolTip(outline, outline.indexOf(identity)), text);
    }

    // The identity the composer names, as the repository's configuration gives it.
    auto* name = window.findChild<QLabel*>("commitIdentity.nameSummary");
    auto* email = window.findChild<QLabel*>("commitIdentity.emailSummary");
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        git({"config", "user.name", text});
        git({"config", "user.email", text + "@example.com"});
        // The settings were written by Git behind the store's back. Both are in place before this
        // one reading, so the wait below watches the name alone.
        store->readConfiguration(false);
        ASSERT_TRUE(eventually([&] { return name->text() == QString::fromStdString(text); }));
        EXPECT_EQ(shownText(*name), text);
        EXPECT_EQ(shownToolTip(*name), text);
        EXPECT_EQ(shownText(*email), text + "@example.com");
        EXPECT_EQ(shownToolTip(*email), text + "@example.com");
    }

    // The branch a commit goes to.
    auto* branch = window.findChild<QLabel*>("commit.receivingBranch");
    for (const std::string& text : branches_) {
        SCOPED_TRACE(text.substr(0, 40));
        // The working tree is full of changes, yet the switch goes through because the branches
        // share one commit. The refresh after it is what brings the new branch to the store.
        git({"switch", "--quiet", text});
        refreshed(*store);
        ASSERT_TRUE(eventually([&] { return branch->text() == QString::fromStdString(text); }));
        EXPECT_EQ(shownText(*branch), text);
        EXPECT_EQ(shownToolTip(*branch), text);
    }

    // The sidebar's branch rows.
    WorkerPool pool;
    {
        // The navigator is handed the address of the pool and must not outlive it. The inner block
        // ends the sidebar and the navigator, in that order, before the pool is shut down.
        RepositoryNavigatorStore navigator(store->snapshot(), RepositorySection::workingCopy, std::nullopt,
                                           &pool);
        RepositoryNavigatorView sidebar(navigator, [](const RepositoryNavigatorAction&) {});
        sidebar.resize(320, 900);
        sidebar.show();
        // The tree is built in the background: equal generations mean that the latest build asked
        // for has also been installed.
        ASSERT_TRUE(
            eventually([&] { return navigator.installedGeneration() == navigator.buildGeneration(); }));
        QCoreApplication::processEvents();
        // Pushes the installed tree through to the outline now, so that the rows exist when they
        // are expanded and looked up below.
        sidebar.coordinator().flush();
        auto& tree = *sidebar.findChild<NavigatorOutlineView*>("vandrel.repositoryNavigator.outline");
        // A row inside a collapsed group has no rectangle on screen, and so no place to rest the
        // pointer for its tool tip.
        tree.expandAll();
        NavigatorOutlineModel& model = sidebar.coordinator().model();
        for (const std::string& text : branches_) {
            SCOPED_TRACE(text.substr(0, 40));
            const QModelIndex row = model.indexOf(RepositoryNavigatorItemID{"ref:refs/heads/" + text});
            ASSERT_TRUE(row.isValid());
            const RepositoryNavigatorNode& node = model.box(row)->node;
            // A row may show only the end of a branch's name, so the title has to be a tail of it:
            // for "feature/x" both "x" and the full name would pass.
            EXPECT_TRUE(text.ends_with(node.title)) << node.title;
            // The tool tip is the node's help text or, where it has none, its title.
            EXPECT_EQ(rowToolTip(tree, row), node.helpText.value_or(node.title));
        }
    }
    pool.shutDown();
}

// Follows configuration text through three places: the values in the panel's table, the warning
// before an import, and the path of the Git program in the inspector.
TEST_F(RepositoryTextDisplayTests, ConfigurationValuesTheImportConfirmationAndTheGitPathShowExactly) {
    const std::vector<std::string>& texts = hostileTexts();
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // The text is only the value; the key is numbered, as in display.value0, because Git
        // restricts what a key may contain and the number is enough to find the row again.
        git({"config", "display.value" + std::to_string(index), texts[index]});
    }
    // A value that opens markup and a comment, before the line that runs a program.
    const std::filesystem::path file = repository_.temporaryFolder() / "shared.gitconfig";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the panel can read it.
    std::ofstream(file) << "[alias]\n\ta = \"!true <b><!--\"\n[core]\n\tsshCommand = ssh -i /tmp/key\n";
    const QString chosen = QString::fromStdString(file.string());
    auto store = startedStore();
    // These two functions stand in for the file dialogs: import gets the prepared file at once,
    // and export gets nothing, as if the user had cancelled.
    GitConfigurationPanel panel(store, GitConfigurationPanelFiles{
                                           .chooseImportFile = [chosen](QWidget*) { return chosen; },
                                           .chooseExportFile = [](QWidget*) { return std::nullopt; },
                                       });
    panel.resize(560, 640);
    panel.show();
    const GitConfigurationTableModel& model = *panel.model();
    for (std::size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(texts[index].substr(0, 40));
        // The list holds the other settings of this Git as well, so the row is searched by key. It
        // stays at -1 when the key is absent, which the check after the loop turns into a failure.
        int row = -1;
        for (int candidate = 0; candidate < model.rowCount(); ++candidate) {
            if (model.entry(candidate).key == "display.value" + std::to_string(index)) {
                row = candidate;
            }
        }
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowToolTip(*panel.table(), model.index(row, GitConfigurationTableModel::value)),
                  texts[index]);
    }

    panel.importConfiguration();
    ASSERT_TRUE(eventually([&] { return panel.importDialog() != nullptr; }));
    ASSERT_TRUE(testing::clickWhenReady(*panel.importDialog(), "vandrel.configurationImport.merge"));
    ASSERT_TRUE(eventually([&] { return panel.risksDialog() != nullptr; }));
    // This is the name Qt gives the informative label inside a QMessageBox. Reading the label, and
    // not just the box's property, shows what is drawn.
    const std::string risks =
        shownText(*panel.risksDialog()->findChild<QLabel*>("qt_msgbox_informativelabel"));
    EXPECT_EQ(risks, panel.risksDialog()->informativeText().toStdString());
    // Were the label to take its text as markup, the tag would vanish and the opened comment could
    // swallow the lines after it, with the ssh command among them. Finding both values in full
    // rules that out.
    EXPECT_NE(risks.find("alias.a = !true <b><!--"), std::string::npos) << risks;
    // The file says sshCommand, but Git writes section and variable names in lower case when it
    // lists them.
    EXPECT_NE(risks.find("core.sshcommand = ssh -i /tmp/key"), std::string::npos) << risks;
    ASSERT_TRUE(testing::clickWhenReady(*panel.risksDialog(), "vandrel.configurationImportRisks.cancel"));
    ASSERT_TRUE(eventually([&] { return panel.risksDialog() == nullptr; }));

    // The Git program the window runs, found under a folder named by each text.
    const std::string git = systemGitBackend().executableURL.path();
    for (std::size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(texts[index].substr(0, 40));
        // For the first text this is git-0/<text>/git under the temporary folder. The numbered
        // folder keeps the links apart, and a text with slashes simply becomes several nested
        // folders, which create_directories makes in one go.
        const std::filesystem::path link =
            repository_.temporaryFolder() / ("git-" + std::to_string(index)) / texts[index] / "git";
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(git, link);
        auto session = RepositorySession::make(
            urlOf(repository_.path()), GitBackendDescriptor::makeSystem(urlOf(link), {2, 39, 0}, false),
            RepositorySession::Dependencies{.executor = std::make_shared<CountingExecutor>(repository_)});
        {
            // The store and the inspector live in a block of their own, so both are gone before
            // the session they use is closed.
            auto other = RepositoryStore::make(RepositoryStoreConfiguration{.session = session});
            BackendInspector inspector(other);
            inspector.resize(420, 200);
            inspector.show();
            auto* path = inspector.findChild<QLabel*>("vandrel.backendInspector.path");
            // The label may shorten a long path, so either form passes; the tool tip has to give
            // the whole path of the link, not of the program it points to.
            EXPECT_TRUE(showsWholeOrElided(shownText(*path), link.string())) << shownText(*path);
            EXPECT_EQ(shownToolTip(*path), link.string());
        }
        session->close();
    }
}

class UnavailableRepositoryTextTests : public scene_testing::SceneFixture {};

// Opens a window for a repository that exists, with a session maker that throws. The text travels
// as the exception's message to the description label, so any change made to it on the way shows
// up.
TEST_F(UnavailableRepositoryTextTests, TheRepositoryUnavailableMessageShowsTheFailureExactly) {
    const testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        VandrelSceneInputs sceneInputs = inputs();
        sceneInputs.dependencies.checkGitInstallation = {};
        // The text is captured by copy, so the function stays valid whenever the window manager
        // calls it.
        sceneInputs.dependencies.makeSession = [text](const FileURL&, bool, std::optional<GitBackendKind>,
                                                      std::stop_token) -> std::shared_ptr<RepositorySession> {
            throw std::runtime_error(text);
        };
        VandrelWindowManager manager(sceneInputs);
        // A guarded pointer, because the window belongs to the manager and may be deleted on
        // closing; it then reads as null instead of dangling.
        QPointer<WindowHost> window = manager.openRepositoryWindow(folderURL(repository.path()));
        ASSERT_TRUE(eventually([&] { return find(window, "vandrel.repositoryUnavailable") != nullptr; }));
        EXPECT_EQ(shownText(*find<QLabel>(window, "vandrel.repositoryUnavailable.description")), text);
        window->close();
    }
}

} // namespace repository_text_display_tests
} // namespace vandrel
