#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/tests/FileCopyAccessibilityTestSupport.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Stashes/tests/StashTestSupport.hpp"
#include "VandrelUI/WorkingCopy/WorkingCopyOutline.hpp"

#include <QLabel>
#include <QListView>
#include <gtest/gtest.h>

// The rows and paths of a repository window that show one file of the repository, as assistive
// technology meets them: each offers "Copy Filename" and "Copy File Path" for its own file.
namespace vandrel {
namespace file_copy_accessibility_tests {

using testing::eventually;
using testing::expectFileCopyActions;
using testing::findAccessibleNamed;

// Two files added in one commit, one of them saved in a stash and changed again in the working tree.
class FileCopyAccessibilityTests : public stash_testing::StashFixture {
protected:
    FileCopyAccessibilityTests() {
        repository_.writeFile("src/main.c", "one\n");
        repository_.writeFile("src/util.c", "util\n");
        repository_.stageAll();
        added_ = repository_.commit("Add the sources");
        repository_.writeFile("src/main.c", "stashed\n");
        git({"stash", "push", "-m", "saved"});
        repository_.writeFile("src/main.c", "two\n");
    }

    // The element of the row, found under the view by the name the row's model gives it.
    static QAccessibleInterface* rowElement(QAbstractItemView& view, const QModelIndex& index) {
        const QString name = index.data(Qt::AccessibleTextRole).toString();
        return findAccessibleNamed(&view, name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name);
    }

    std::string root() const { return store_->snapshot().repositoryURL.path(); }

    std::string added_;
};

TEST_F(FileCopyAccessibilityTests, StashWorkingCopyDiffAndReviewRowsCopyTheirOwnFile) {
    opened();
    const std::string mainPath = root() + "/src/main.c";

    // A stash's file row; the groups' headers copy nothing.
    ASSERT_TRUE(eventually([&] { return list()->rows()->rowCount() == 1; }));
    clickRow(0);
    ASSERT_TRUE(
        eventually([&] { return stashes().contents().has_value() && detail()->fileList()->isVisible(); }));
    QListView& stashFiles = *detail()->fileList();
    const int stashRow = detail()->fileRows()->fileRow(StashFileSelection{
        .group = StashContentGroup::unstaged, .path = RepositoryPath::fromText("src/main.c")});
    ASSERT_GE(stashRow, 0);
    expectFileCopyActions(rowElement(stashFiles, stashFiles.model()->index(stashRow, 0)), "main.c", mainPath);
    for (int row = 0; row < stashFiles.model()->rowCount(); ++row) {
        if (detail()->fileRows()->allRows()[static_cast<std::size_t>(row)].kind ==
            StashFileListModel::Kind::header) {
            expectFileCopyActions(rowElement(stashFiles, stashFiles.model()->index(row, 0)), std::nullopt,
                                  std::nullopt);
        }
    }

    // The path in the header of the stash's diff, which shows that file.
    auto* shownPath = detail()->surface()->findChild<QLabel*>("vandrel.diff.path");
    ASSERT_NE(shownPath, nullptr);
    ASSERT_TRUE(eventually([&] {
        return shownPath->isVisible() && shownPath->accessibleName() == QStringLiteral("src/main.c");
    }));
    expectFileCopyActions(findAccessibleNamed(shownPath, QStringLiteral("src/main.c")), "main.c", mainPath);

    // The Working Copy's row, read as its path, side and state.
    store_->selectSection(RepositorySection::workingCopy);
    WorkingCopyOutline* outline = nullptr;
    const auto identity = WorkingCopyFileTree::Identity::file(
        {.path = RepositoryPath::fromText("src/main.c"), .staged = false});
    ASSERT_TRUE(eventually([&] {
        outline = workspace_->findChild<WorkingCopyOutline*>("vandrel.workingCopy.files");
        return outline != nullptr && outline->isVisible() && outline->indexOf(identity).isValid();
    }));
    QAccessibleInterface* workingCopyRow = findAccessibleNamed(outline, "src/main.c, Unstaged, M");
    expectFileCopyActions(workingCopyRow, "main.c", mainPath);

    // The review's file rail: each row copies its own file, and the reviewed one reads as selected.
    CommitReviewDetail review(store_, nullptr);
    review.resize(900, 600);
    testing::activate(review);
    store_->selectCommit(GitObjectID{added_});
    CommitReviewStore& commit = review.review();
    ASSERT_TRUE(eventually([&] {
        return commit.commit() && commit.commit()->objectID == GitObjectID{added_} &&
               !commit.isLoadingOverview() && review.rail() != nullptr &&
               review.rail()->model()->rowCount() == 2;
    }));
    commit.selectPath(RepositoryPath::fromText("src/util.c"));
    QListView& rail = *review.rail()->list();
    ASSERT_TRUE(eventually([&] {
        return rail.model()->index(1, 0).data(DiffFileListModel::selectedRole).toBool() &&
               !rail.model()->index(0, 0).data(DiffFileListModel::selectedRole).toBool();
    }));
    for (const auto& [file, selected] : {std::pair{"main.c", false}, std::pair{"util.c", true}}) {
        SCOPED_TRACE(file);
        QAccessibleInterface* row =
            findAccessibleNamed(&rail, QStringLiteral("src/") + QString::fromUtf8(file));
        expectFileCopyActions(row, file, root() + "/src/" + file);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state().selected, selected);
    }
}

} // namespace file_copy_accessibility_tests
} // namespace vandrel
