/*
 * Builds small Git repositories with telling histories and saves pictures of the History section,
 * light and dark, to a folder named by an environment variable. Each test first skips itself if
 * the variable is not set, then makes its commits, and then passes `shootLightAndDark` a callback
 * that shows History, waits for it to settle and grabs the window. The pictures are not compared
 * with earlier ones: a test fails when the table does not fill or a picture cannot be saved.
 */
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/History/HistoryTableView.hpp"
#include "VandrelUI/History/HistoryView.hpp"
#include "VandrelUI/Workspace/tests/WorkspaceScreenshotSupport.hpp"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace vandrel {
namespace history_screenshots {

using namespace store_testing;
using testing::eventually;

// Adds the step the callbacks share to the base fixture, which supplies the repository, the `git`
// helper and the windows.
class HistoryScreenshots : public WorkspaceScreenshotTests {
protected:
    // Shows History and waits until its table holds every commit of the store's snapshot.
    static void showHistory(QWidget& window, RepositoryStore& store) {
        store.selectSection(RepositorySection::history);
        // The view is looked up again on each try, since it may not exist right after the section
        // is selected. A failed wait returns only from this function, so callers wrap the call in
        // `ASSERT_NO_FATAL_FAILURE` to stop as well.
        ASSERT_TRUE(eventually([&] {
            const auto* history = window.findChild<HistoryView*>();
            return history != nullptr && history->isVisible() &&
                   history->table()->historyModel().rowCount() ==
                       static_cast<int>(store.snapshot().history.size());
        }));
    }
};

// Pictures of the History section of a repository window for people to look at; runs only when
// VANDREL_HISTORY_SHOTS names the folder to write them to.
TEST_F(HistoryScreenshots, HistoryWithGraphAndChips) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_HISTORY_SHOTS");
    // Skipping returns from the test before any commit is made, and `shots` is dereferenced only
    // after this check.
    if (!shots) {
        GTEST_SKIP() << "VANDREL_HISTORY_SHOTS is not set";
    }
    const std::filesystem::path& folder = *shots;
    repository_.commitFile("README.md", "first\n", "Initial layout of the storefront");
    repository_.createTag("v0.1");
    repository_.createBranch("feature/checkout");
    repository_.createBranch("fix/typo");
    repository_.checkout("feature/checkout");
    repository_.commitFile("cart.txt", "cart\n", "Add the shopping cart");
    repository_.commitFile("cart.txt", "cart 2\n", "Keep the cart between visits");
    repository_.checkout("fix/typo");
    repository_.commitFile("README.md", "fixed\n", "Fix a typo in the README");
    repository_.checkout("main");
    repository_.commitFile("price.txt", "1\n", "Show prices with two decimals");
    git({"merge", "--no-ff", "-m", "Merge branch 'feature/checkout'", "feature/checkout"});
    repository_.createTag("v0.2");
    // Writes the remote-tracking branches directly, so no remote is needed. HEAD is the merge here
    // and `HEAD~1` its first parent, the commit about prices. After the last commit below, main is
    // four commits ahead of origin/main: the two cart commits, the merge and the new one.
    git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
    git({"update-ref", "refs/remotes/origin/feature/checkout", "feature/checkout"});
    repository_.commitFile("price.txt", "2\n",
                           "Round prices the way the shop's accountant asked, which is a long subject "
                           "that wraps over more than one line in the description column");

    shootLightAndDark(QSize(1280, 760),
                      [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
                          ASSERT_NO_FATAL_FAILURE(showHistory(window, *store));
                          // Six commits can be reached from main alone, so index 2 exists once
                          // History has loaded.
                          store->selectCommit(store->snapshot().history[2].objectID);
                          // Keeps the event loop running, so that the selection and what it loads
                          // are drawn before the grab.
                          QTest::qWait(300);
                          const std::string name = dark ? "history-dark.png" : "history-light.png";
                          EXPECT_TRUE(testing::saveGrab(window, folder, name));
                      });
}

// History of a repository whose graph is 66 lanes wide at its widest, in a 1600 by 1000 window.
TEST_F(HistoryScreenshots, HistoryWithAWideGraph) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_HISTORY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_HISTORY_SHOTS is not set";
    }
    const std::string root =
        repository_.commitFile("README.md", "first\n", "Initial layout of the storefront");
    // Git ends its output with a newline, which must not become part of an argument. For "abc\n"
    // the last other character is at 2 and the text is cut from 3; with nothing but newlines `npos
    // + 1` wraps to 0 and the result is empty.
    const auto line = [](std::string text) {
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    };
    // Every commit made by `commit-tree` below reuses this tree, so moving main to the merge
    // changes no file.
    const std::string tree = line(git({"rev-parse", "HEAD^{tree}"}));
    std::vector<std::string> merge{"commit-tree", tree, "-m", "Merge 66 topic branches of the storefront"};
    for (int side = 0; side < 66; ++side) {
        // Each side commit is a child of the root and adds one `-p` pair to the merge. The number
        // in the message keeps the commits apart: with the same tree, parent, message and second,
        // Git would give them one ID, and the merge would have fewer than 66 different parents.
        merge.insert(merge.end(),
                     {"-p", line(git({"commit-tree", tree, "-p", root, "-m",
                                      "Topic " + std::to_string(side) + ": tidy the checkout page"}))});
    }
    // Until this line no branch leads to the merge or its side commits; `commit-tree` only writes
    // objects.
    git({"update-ref", "refs/heads/main", line(git(merge))});
    // Puts an ordinary commit above the merge, so the graph is seen going from one lane to its
    // full width and back. The history then has 1 + 66 + 1 + 1 = 69 commits.
    repository_.commitFile("price.txt", "1\n", "Show prices with two decimals");

    shootLightAndDark(
        QSize(1600, 1000), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
            ASSERT_NO_FATAL_FAILURE(showHistory(window, *store));
            QTest::qWait(300);
            EXPECT_TRUE(testing::saveGrab(window, *shots,
                                          dark ? "97-history-wide-dark.png" : "97-history-wide-light.png"));
        });
}

// History beside the selected commit in a history of merged topic branches with long subjects, as a
// large project's is, at 1600 by 1000 and at 1024 by 700.
TEST_F(HistoryScreenshots, HistoryBesideACommitOfALongHistory) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_HISTORY_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_HISTORY_SHOTS is not set";
    }
    repository_.commitFile("refs.c", "int refs_init(void);\n",
                           "refs: introduce the reference backend interface");
    const std::pair<const char*, const char*> topics[] = {
        {"ps/reftable-iteration-perf", "reftable: avoid the extra lookup for resolved references"},
        {"jk/fsck-tree-mode-check", "fsck: warn about tree entries whose mode Git itself never writes"},
        {"tb/pseudo-merge-bitmaps", "pack-bitmap: write pseudo-merge bitmaps for the most recent merges"},
        {"kn/update-ref-symref", "update-ref: add symref support for the transaction commands"},
        {"rs/diff-exit-code-fix", "diff: fix --exit-code with external diff on equal files"},
    };
    // All the branches are made before any of them gets a commit, so they fork from the same
    // commit and their lines run side by side.
    for (const auto& [branch, subject] : topics) {
        repository_.createBranch(branch, "main");
    }
    int index = 0;
    for (const auto& [branch, subject] : topics) {
        repository_.checkout(branch);
        // Each topic has its own file, topic0.c to topic4.c, so the merges below cannot conflict.
        const std::string file = "topic" + std::to_string(index++) + ".c";
        repository_.commitFile(file,
                               "static int read_ref(struct ref_store *refs, const char *name)\n{\n"
                               "    return refs_read_raw_ref(refs, name, &oid);\n}\n",
                               "builtin/rebase: do not assume that the branch name is valid when it "
                               "comes from the command line");
        repository_.commitFile(file,
                               "static int read_ref(struct ref_store *refs, const char *name)\n{\n"
                               "    return refs_read_raw_ref(refs, name, &oid, &flags);\n}\n",
                               subject);
    }
    repository_.checkout("main");
    for (const auto& [branch, subject] : topics) {
        // Main has not moved since the branches were made, so Git would only fast-forward the
        // first merge; `--no-ff` makes it a merge commit like the others. The history has 1 + 5 *
        // 2 + 5 = 16 commits.
        git({"merge", "--no-ff", "-m", std::string("Merge branch '") + branch + "' into next", branch});
    }

    for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
        shootLightAndDark(
            size, [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
                ASSERT_NO_FATAL_FAILURE(showHistory(window, *store));
                for (const CommitSummary& commit : store->snapshot().history) {
                    // Finds the commit by its subject, as IDs change from run to run. The text has
                    // to stay equal to the one in `topics`, or the picture is taken without this
                    // commit selected.
                    if (commit.subject == "diff: fix --exit-code with external diff on equal files") {
                        store->selectCommit(commit.objectID);
                    }
                }
                QTest::qWait(500);
                // Size and appearance are both in the name, as in history-long-1024x700-dark.png,
                // so the four pictures do not overwrite each other.
                const std::string name = "history-long-" + std::to_string(size.width()) + "x" +
                                         std::to_string(size.height()) + (dark ? "-dark.png" : "-light.png");
                EXPECT_TRUE(testing::saveGrab(window, *shots, name));
            });
        // A fatal failure in the callback returns only from the callback, so the loop has to look
        // for it before going on to the next size.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

} // namespace history_screenshots
} // namespace vandrel
