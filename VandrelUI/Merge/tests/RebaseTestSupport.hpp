#pragma once

#include "VandrelUI/Merge/RebaseOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Merge/tests/MergeTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <string>

// A window store with its real rebase store on a real repository, shown in a workspace whose only
// companion is the rebase flow's sheets, and the steps a user takes in them.
namespace vandrel::rebase_testing {

class RebaseFixture : public store_testing::RepositoryActionTests {
protected:
    RebaseFixture() {
        operations_ = nullptr;
        repository_.writeFile("shared.txt", "one\ntwo\nthree\n");
        repository_.stageAll();
        base_ = repository_.commit("Base");
    }

    ~RebaseFixture() override {
        if (workspace_) {
            workspace_->close();
            workspace_.reset();
        }
    }

    void opened() {
        store_ = startedStore();
        RepositoryWorkspaceView::Options options{.displayName = QStringLiteral("rebase"),
                                                 .managesWindowChrome = false};
        options.views.companions.emplace_back(
            [](const std::shared_ptr<RepositoryStore>& store, RepositoryWorkspaceView& workspace) {
                new RebaseFlowSheets(store, &workspace);
            });
        workspace_ = std::make_unique<RepositoryWorkspaceView>(store_, std::move(options));
        theme_ = new VandrelTheme(workspace_.get());
        theme_->attach(workspace_.get());
        workspace_->resize(1200, 800);
        workspace_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace_.get()));
    }

    RepositoryRebaseStore& rebase() const { return *store_->rebase(); }

    template <class Widget = QDialog>
    Widget* dialog(const char* name) const {
        return workspace_ ? workspace_->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    RebasePreviewSheet* sheet() const { return dialog<RebasePreviewSheet>("vandrel.rebase.preview"); }

    std::optional<GitReference> reference(const std::string& fullName) const {
        for (const GitReference& candidate : store_->snapshot().references) {
            if (candidate.fullName == fullName) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    // Opens the preview as the menu command does (or onto the given target, as the sidebar does) and
    // waits for the sheet and its first preview.
    RebasePreviewSheet* openedSheet(const std::optional<std::string>& target = std::nullopt) {
        EXPECT_TRUE(store_->beginRebase(target ? reference(*target) : std::nullopt));
        EXPECT_TRUE(testing::eventually([&] { return sheet() != nullptr && sheet()->isVisible(); }));
        previewRead();
        return sheet();
    }

    void previewRead() {
        EXPECT_TRUE(testing::eventually([&] {
            return !rebase().isPreviewLoading() && (rebase().preview() || rebase().previewErrorMessage());
        }));
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    template <class Widget = QWidget>
    Widget* child(QWidget* parent, const char* name) const {
        return parent ? parent->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }

    QString text(QWidget* parent, const char* name) const {
        settle();
        if (auto* button = child<QAbstractButton>(parent, name)) {
            return QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
        auto* label = child<QLabel>(parent, name);
        return label ? label->text() : QString();
    }

    void click(QWidget* parent, const char* name) {
        settle();
        auto* button = child<QAbstractButton>(parent, name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Presses start, then lets the 0.1 s pass on the window's clock and waits for the rebase to return.
    void started() {
        click(sheet(), "vandrel.rebase.start");
        scheduler_->advance(RepositoryStore::rebaseStartDelay);
        ASSERT_TRUE(
            testing::eventually([&] { return !rebase().isPerforming() && rebase().rebaseStartCount() > 0; }));
        waitForWindow();
    }

    // Waits until the window and its rebase store hold what Git now says.
    void refreshedWindow() {
        refreshed(*store_);
        waitForWindow();
    }

    void waitForWindow() {
        EXPECT_TRUE(testing::eventually([&] {
            scheduler_->advance(RepositoryStore::operationWorkspaceHandoffDelay);
            return !store_->isLoading() && rebase().snapshot() == store_->snapshot() && !rebase().isPerforming();
        }));
        settle();
    }

    // The receipt bar's headline; empty without a bar.
    QString receipt() const {
        settle();
        auto* bar = workspace_->findChild<QWidget*>(QStringLiteral("vandrel.operation.receipt"));
        auto* headline = bar ? bar->findChild<QLabel*>(QStringLiteral("vandrel.operation.receipt.headline")) : nullptr;
        return headline ? headline->text() : QString();
    }

    // `feature` with one commit per subject, each changing the second line of the shared file from what
    // the commit before it left, and main with an edit of that line of its own.
    void conflictingFeature(const std::vector<std::string>& subjects) {
        repository_.createBranch("feature");
        repository_.checkout("feature");
        for (const std::string& subject : subjects) {
            repository_.commitFile("shared.txt", "one\n" + subject + "\nthree\n", subject);
        }
        repository_.checkout("main");
        repository_.commitFile("shared.txt", "one\nMAIN\nthree\n", "Main edit");
        repository_.checkout("feature");
    }

    // Keeps the file as main has it and stages it.
    void resolved() {
        repository_.writeFile("shared.txt", "one\nMAIN\nthree\n");
        git({"add", "shared.txt"});
        refreshedWindow();
    }

    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<RepositoryWorkspaceView> workspace_;
    VandrelTheme* theme_ = nullptr;
    std::string base_;
};

} // namespace vandrel::rebase_testing
