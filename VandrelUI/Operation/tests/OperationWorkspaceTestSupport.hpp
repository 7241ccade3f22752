#pragma once

#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Operation/ActiveOperationWorkspace.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A window with its real merge and rebase stores on a real repository, its whole workspace on screen,
// and the stopped operations the tests finish in it.
namespace vandrel::operation_testing {

class OperationWorkspaceFixture : public store_testing::RepositoryActionTests {
protected:
    OperationWorkspaceFixture() {
        operations_ = nullptr;
        repository_.writeFile("shared.txt", "one\ntwo\nthree\n");
        repository_.stageAll();
        repository_.commit("Base");
    }

    ~OperationWorkspaceFixture() override {
        if (window_) {
            window_->close();
            window_.reset();
        }
    }

    // The window store (its first snapshot taken) in a workspace of the standard views, 1200 x 800.
    void opened(bool showsOperation = true) {
        store_ = startedStore();
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("operation"),
                                                 .managesWindowChrome = false};
        window_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(window_.get());
        theme_->attach(window_.get());
        window_->resize(1200, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        if (showsOperation) {
            store_->selectSection(RepositorySection::operation);
            ASSERT_TRUE(testing::eventually([&] { return workspace() != nullptr; }));
        }
        settle();
    }

    ActiveOperationWorkspace* workspace() const {
        return window_ ? window_->findChild<ActiveOperationWorkspace*>(QStringLiteral("vandrel.operation.workspace"))
                       : nullptr;
    }
    OperationFileList* list() const { return workspace() ? workspace()->fileList() : nullptr; }

    template <class Widget = QWidget>
    Widget* child(const char* name) const {
        ActiveOperationWorkspace* shown = workspace();
        return shown ? shown->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }

    // The text of a label or button of the workspace, once the pending renders ran.
    QString text(const char* name) const {
        settle();
        if (auto* button = child<QAbstractButton>(name)) {
            return QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
        auto* label = child<QLabel>(name);
        return label ? label->text() : QString();
    }

    // The title of the page the workspace shows now.
    QString pageTitle() const {
        settle();
        QWidget* page = workspace() ? workspace()->currentWidget() : nullptr;
        if (page == nullptr) {
            return {};
        }
        for (const char* name : {"vandrel.operation.placeholder.title", "vandrel.operation.empty.title",
                                 "vandrel.operation.retained.title"}) {
            if (auto* label = page->findChild<QLabel*>(QString::fromLatin1(name))) {
                return label->text();
            }
        }
        return page->objectName();
    }

    static void settle() {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Waits for the window to hold what Git now says, past a merge's hand-over.
    void refreshedWindow() {
        refreshed(*store_);
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return !store_->isLoading() && !store_->isBusy();
        }));
        settle();
    }

    // `topic` changes each named file one way and main another, both from the base; the merge of topic
    // into main then stops on all of them. `added` files come new from topic and end up staged.
    void conflictingTopic(const std::vector<std::string>& conflicted, const std::vector<std::string>& added = {}) {
        for (const std::string& name : conflicted) {
            repository_.writeFile(name, "base\n");
        }
        repository_.stageAll();
        repository_.commit("Files");
        repository_.createBranch("topic");
        repository_.checkout("topic");
        for (const std::string& name : conflicted) {
            repository_.writeFile(name, "topic\n");
        }
        for (const std::string& name : added) {
            repository_.writeFile(name, "added by topic\n");
        }
        repository_.stageAll();
        repository_.commit("Topic edits");
        repository_.checkout("main");
        for (const std::string& name : conflicted) {
            repository_.writeFile(name, "main\n");
        }
        repository_.stageAll();
        repository_.commit("Main edits");
    }

    // Merges topic into main with plain Git, which stops on the conflicts.
    void mergedWithGit() { EXPECT_FALSE(repository_.tryGit({"merge", "--no-edit", "topic"}).succeeded()); }

    // The window store's own merge of topic into main, as the merge sheet starts it.
    void mergedByWindow() {
        const std::string head = repository_.headObjectID();
        const std::string incoming = repository_.revParse("topic");
        const MergeTarget target{.destinationReference = GitReferenceName::make("refs/heads/main").value(),
                                 .expectedHEADObjectID = GitObjectID{head},
                                 .incomingReference = GitReferenceName::make("refs/heads/topic").value(),
                                 .incomingReferenceObjectID = GitObjectID{incoming},
                                 .incomingCommitObjectID = GitObjectID{incoming}};
        bool finished = false;
        store_->run(RepositoryCommand::of(RepositoryCommand::StartMerge{
                        .target = target, .mode = MergeMode::fastForwardWhenPossible, .message = "Merge topic"}),
                    RepositoryStore::RunOptions{.onFinish = [&] { finished = true; }});
        ASSERT_TRUE(testing::eventually([&] { return finished; })) << store_->errorMessage().value_or("");
    }

    // The row texts of the list: "Conflicts 2" for a header, the path for a file.
    std::vector<std::string> rows() const {
        settle();
        std::vector<std::string> shown;
        if (list() == nullptr) {
            return shown;
        }
        for (const OperationFileRow& row : list()->fileModel()->rows()) {
            shown.push_back(row.isGroup ? std::string(operationFileSectionTitle(row.section)) + " " +
                                              std::to_string(row.count)
                                        : row.change.path.text());
        }
        return shown;
    }

    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<RepositoryWorkspaceView> window_;
    VandrelTheme* theme_ = nullptr;
};

} // namespace vandrel::operation_testing
