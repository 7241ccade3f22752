#pragma once

#include "TestSupport/HistoryImport.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A window store with its real merge store on a real repository, shown in a workspace whose only
// companion is the merge sheet, and the steps a user takes in that sheet.
namespace vandrel::merge_testing {

class MergeFixture : public store_testing::RepositoryActionTests {
protected:
    MergeFixture() {
        operations_ = nullptr;
        repository_.writeFile("shared.txt", "one\ntwo\nthree\n");
        repository_.stageAll();
        base_ = repository_.commit("Base");
    }

    ~MergeFixture() override {
        if (workspace_) {
            workspace_->close();
            workspace_.reset();
        }
    }

    // The window store and its workspace, on screen.
    void opened() {
        store_ = startedStore();
        workspaceShown();
    }

    // A workspace, on screen, over the window store already made.
    void workspaceShown() {
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("merge"),
                                                 .managesWindowChrome = false};
        options.views.companions.emplace_back(
            [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                new MergeFlowSheets(store, &workspace);
            });
        workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(workspace_.get());
        theme_->attach(workspace_.get());
        workspace_->resize(1200, 800);
        workspace_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
    }

    RepositoryMergeStore& merge() const { return *store_->merge(); }

    MergePreviewSheet* sheet() const {
        return workspace_ ? workspace_->findChild<MergePreviewSheet*>("vandrel.merge.preview") : nullptr;
    }

    // Opens the sheet as the toolbar's Merge does and waits for it.
    MergePreviewSheet* openedSheet(const std::optional<std::string>& source = std::nullopt) {
        std::optional<GitReference> reference;
        if (source) {
            for (const GitReference& candidate : store_->snapshot().references) {
                if (candidate.fullName == *source) {
                    reference = candidate;
                }
            }
        }
        EXPECT_TRUE(store_->beginMerge(reference));
        EXPECT_TRUE(testing::eventually([&] { return sheet() != nullptr && sheet()->isVisible(); }));
        return sheet();
    }

    template <class Widget = QWidget>
    Widget* child(const char* name) const {
        MergePreviewSheet* shown = sheet();
        return shown ? shown->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }

    // The full names of the rows the source list shows, in order.
    std::vector<std::string> listedSources() const {
        settle();
        std::vector<std::string> names;
        auto* list = child<QListView>("vandrel.merge.sources");
        if (list == nullptr) {
            return names;
        }
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            names.push_back(
                list->model()->index(row, 0).data(MergeSourceModel::fullNameRole).toString().toStdString());
        }
        return names;
    }

    // Clicks the row of the source and waits for its first preview page.
    void chooseSource(const std::string& fullName) {
        auto* list = child<QListView>("vandrel.merge.sources");
        ASSERT_NE(list, nullptr);
        const std::vector<std::string> names = listedSources();
        const auto found = std::find(names.begin(), names.end(), fullName);
        ASSERT_NE(found, names.end()) << fullName;
        const QModelIndex index = list->model()->index(static_cast<int>(found - names.begin()), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        previewRead();
    }

    void previewRead() {
        ASSERT_TRUE(testing::eventually(
            [&] { return !merge().isPreviewLoading() && !merge().isLoadingMore() && merge().preview(); }));
        settle();
    }

    // Runs the announcements and the renders they queue.
    static void settle() {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    void click(const char* name) {
        settle();
        auto* button = child<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The sheet's state as a person sees it, once the pending renders ran.
    QString text(const char* name) const {
        settle();
        if (auto* button = child<QAbstractButton>(name)) {
            // A title shows "&" as it is written: doubled, so that it marks no shortcut.
            return QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
        auto* label = child<QLabel>(name);
        return label ? label->text() : QString();
    }

    bool shown(const char* name) const {
        settle();
        auto* widget = child(name);
        return widget != nullptr && widget->isVisible();
    }

    // main and topic both change a.txt and b.txt; topic also adds c.txt, which Git stages. The merge
    // runs outside the application, so Git prepares its message with its conflict notes. Sets `main_`
    // and `topic_` to the two tips.
    void stopConflictingMerge() {
        repository_.writeFile("a.txt", "a\n");
        repository_.writeFile("b.txt", "b\n");
        repository_.stageAll();
        repository_.commit("Two files");
        repository_.createBranch("topic");
        repository_.checkout("topic");
        repository_.writeFile("a.txt", "a topic\n");
        repository_.writeFile("b.txt", "b topic\n");
        repository_.writeFile("c.txt", "c\n");
        repository_.stageAll();
        topic_ = repository_.commit("Topic edits");
        repository_.checkout("main");
        repository_.writeFile("a.txt", "a main\n");
        repository_.writeFile("b.txt", "b main\n");
        repository_.stageAll();
        main_ = repository_.commit("Main edits");
        EXPECT_NE(repository_.tryGit({"merge", "topic"}).exitCode, 0);
    }

    // Waits for the window store and the merge store to see what Git now says.
    void refreshedWindow() {
        refreshed(*store_);
        EXPECT_TRUE(testing::eventually([&] { return merge().snapshot() == store_->snapshot(); }));
        QCoreApplication::processEvents();
    }

    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<RepositoryWorkspaceView> workspace_;
    VandrelTheme* theme_ = nullptr;
    std::string base_;
    std::string main_;
    std::string topic_;
};

} // namespace vandrel::merge_testing
