/*
 * Gives tests a repository with one commit and, on request, a real window on its Stashes section,
 * with helpers that find widgets by object name and click them. The constructor prepares only the
 * repository and session, so a test can shape the repository first and then call opened(), which
 * starts the store, shows the window and waits for the stash views. The helpers dereference store_
 * or workspace_ and so need opened() before them; widget pointers they return end with the window.
 */
#pragma once

#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"
#include "VandrelUI/Stashes/StashViews.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QDialog>
#include <QProgressBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

// A window on a real repository showing its Stashes section through the application's own views, with
// the stash review sheet the workspace presents.
namespace vandrel::stash_testing {

class StashFixture : public store_testing::RepositoryActionTests {
protected:
    StashFixture() {
        repository_.writeFile("a.txt", "alpha\n");
        repository_.writeFile("b.txt", "bravo\n");
        repository_.stageAll();
        repository_.commit("Base");
        // Kept in a member as well as given to the session, so a test can hold requests and reuse
        // it for a second session.
        executor_ = std::make_shared<store_testing::CountingExecutor>(repository_);
        session_ = store_testing::openSession(repository_, executor_);
    }

    // The window goes first, while the store it shows is still alive.
    ~StashFixture() override { workspace_.reset(); }

    // The started window store with the stash options kept in `saved_`, shown at the Stashes section.
    std::shared_ptr<RepositoryStore>
    opened(const std::optional<RepositoryWindowState>& state = std::nullopt) {
        RepositoryStoreConfiguration configuration = RepositoryStoreConfiguration::restoring(session_, state);
        // The call needs "this->", because the local variable above hides the inherited method of
        // the same name.
        const RepositoryStoreConfiguration base = this->configuration();
        configuration.scheduler = base.scheduler;
        configuration.subStores = base.subStores;
        // Each change lands in saved_, which a test can hand back to opened() to reopen the window
        // with the same options.
        configuration.persistStashOptions = [this](bool includeUntracked, bool restoreIndex) {
            saved_.stashIncludesUntracked = includeUntracked;
            saved_.stashRestoresIndex = restoreIndex;
        };
        store_ = RepositoryStore::make(std::move(configuration));
        store_->start();
        // Each try also advances the scheduler, so work waiting behind the handoff delay comes due
        // during the wait.
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return store_->didReceiveInitialSnapshot() && !store_->isLoading();
        }));
        workspace_ = std::make_unique<RepositoryWorkspaceView>(
            store_, RepositoryWorkspaceView::Options{.displayName = "Project",
                                                     .views = RepositoryWorkspaceViews::standard(),
                                                     .openWindow = {}});
        // Parented to the workspace, which deletes it.
        auto* theme = new VandrelTheme(workspace_.get());
        theme->attach(workspace_.get());
        workspace_->resize(1400, 860);
        workspace_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
        store_->selectSection(RepositorySection::stashes);
        EXPECT_TRUE(testing::eventually([&] { return list() != nullptr && detail() != nullptr; }));
        return store_;
    }

    // Casting to a reference throws if the sub-store is of another type, instead of yielding null.
    RepositoryStashStore& stashes() const {
        return dynamic_cast<RepositoryStashStore&>(*store_->subStores().stashes);
    }
    StashListView* list() const { return workspace_->findChild<StashListView*>("vandrel.stashes.listView"); }
    StashDetailView* detail() const {
        return workspace_->findChild<StashDetailView*>("vandrel.stashes.detail");
    }
    // Null while no review is up; tests wait for that to know that a sheet has closed.
    QDialog* sheet() const { return workspace_->sheet("vandrel.stashes.reviewSheet"); }
    StashReviewSheet* review() const {
        QDialog* dialog = sheet();
        return dialog != nullptr ? dialog->findChild<StashReviewSheet*>("vandrel.stashes.review") : nullptr;
    }

    // Refreshes the window after Git ran outside it.
    void refresh() { refreshed(*store_); }

    // Clicks the list row of the stash at `index` in the list as shown.
    void clickRow(int index) const {
        // Row rectangles are in viewport coordinates, so the click goes to the viewport. The index
        // counts rows left by the search.
        QListView* view = list()->list();
        const QRect rect = view->visualRect(view->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Waits for a review's preview to arrive with the sheet up.
    bool reviewReady() const {
        // The sheet is looked up again at each try, since it may appear only after the wait has
        // begun.
        return testing::eventually([&] {
            StashReviewSheet* shown = review();
            return shown != nullptr && shown->isVisible() && !stashes().isPreparingReview() &&
                   (stashes().createPreview() || stashes().applyPreview()) &&
                   !shown->progress()->isVisibleTo(shown);
        });
    }

    // Clicks a check box on its indicator.
    static void toggle(QWidget* box) {
        // On a box 20 pixels high this clicks at (8, 10), near its left edge.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    std::shared_ptr<store_testing::CountingExecutor> executor_;
    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<RepositoryWorkspaceView> workspace_;
    RepositoryWindowState saved_{};
};

} // namespace vandrel::stash_testing
