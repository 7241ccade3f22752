#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

// The file-operation review store over a real session on a temporary repository. Its engine functions
// are the session's, each with a seam through which a test changes what the engine answers or holds
// the work back until it lets go, so that wrong answers and late outcomes can be seen to be handled.
namespace vandrel {
namespace repository_file_operation_store_tests {

namespace fs = std::filesystem;
using testing::eventually;

std::vector<RepositoryPath> pathsOf(std::initializer_list<std::string_view> names) {
    std::vector<RepositoryPath> paths;
    for (const std::string_view name : names) {
        paths.push_back(RepositoryPath::fromText(name));
    }
    return paths;
}

// Work on the pool that waits until the test lets it go.
class Gate {
public:
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    bool isHolding() {
        const std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// What the window's completion was handed.
struct Completed {
    std::optional<WorkingCopyFilesResult> result;
    std::optional<RepositorySnapshot> snapshot;
    std::optional<std::string> message;
};

class RepositoryFileOperationStoreTests : public ::testing::Test {
protected:
    RepositoryFileOperationStoreTests() {
        repository_.commitFile("a.txt", "a\n", "First");
        repository_.commitFile("b.txt", "b\n", "Second");
        session_ = RepositorySession::make(
            store_testing::urlOf(repository_.path()), store_testing::systemGitBackend(),
            RepositorySession::Dependencies{
                .executor = std::make_shared<store_testing::CountingExecutor>(repository_),
                .recoveryFolder = recoveryFolder()});
        store_ = std::make_shared<RepositoryFileOperationStore>(
            [this](const std::vector<RepositoryPath>& paths, WorkingCopyFileAction action,
                   std::stop_token stop) {
                loadGate_.pass();
                ++loads_;
                WorkingCopyFilePreview preview =
                    session_->previewWorkingCopyFileAction(paths, action, TaskContext{}.withStop(stop));
                return alterPreview_ ? alterPreview_(std::move(preview)) : preview;
            },
            [this](const WorkingCopyFilePreview& preview, const std::optional<WorkingCopyActionScope>& scope,
                   std::stop_token stop) {
                executeGate_.pass();
                if (failure_) {
                    throw std::runtime_error(*failure_);
                }
                WorkingCopyFilesResult result =
                    session_->performWorkingCopyFileAction(preview, scope, TaskContext{}.withStop(stop));
                return alterResult_ ? alterResult_(std::move(result)) : result;
            },
            [this] { return std::optional(session_->currentSnapshot()); }, &pool_);
    }

    ~RepositoryFileOperationStoreTests() override {
        loadGate_.open();
        executeGate_.open();
        store_->close();
        // The engine functions use the fixture: none may run once it is gone.
        pool_.shutDown();
        session_->close();
    }

    // Lets all work of the store end and hands its outcomes to the store; the store can start no
    // further work afterwards, so this ends a test.
    void drain() {
        loadGate_.open();
        executeGate_.open();
        pool_.shutDown();
        QCoreApplication::processEvents();
    }

    fs::path recoveryFolder() const { return repository_.temporaryFolder() / "Recovery"; }

    // Starts the action as the window does: discard and Move to Trash wait in the review.
    void begin(WorkingCopyFileAction action, std::vector<RepositoryPath> paths, bool withScope = true) {
        const bool presented =
            action == WorkingCopyFileAction::discard || action == WorkingCopyFileAction::moveToTrash;
        RepositoryFileOperationRequest request{
            .action = action,
            .paths = std::move(paths),
            .actionScope = withScope ? std::optional(WorkingCopyActionScope{}) : std::nullopt,
            .presented = presented};
        request.willExecute = [this] { ++willExecuteCalls_; };
        request.completion = [this](const std::optional<WorkingCopyFilesResult>& result,
                                    const std::optional<RepositorySnapshot>& snapshot,
                                    const std::optional<std::string>& message) {
            completions_.push_back(Completed{result, snapshot, message});
        };
        store_->begin(std::move(request));
    }

    bool reviewReady() const { return store_->canConfirm(); }
    bool resultShown() const { return store_->result().has_value(); }
    bool errorShown() const { return store_->errorMessage().has_value() && !store_->isBusy(); }

    // The bytes of every recovery artifact component with that file name.
    std::vector<std::string> recoveryComponents(std::string_view fileName) const {
        std::vector<std::string> found;
        if (!fs::exists(recoveryFolder())) {
            return found;
        }
        for (const auto& entry : fs::recursive_directory_iterator(recoveryFolder())) {
            if (entry.is_regular_file() && entry.path().filename() == fileName) {
                std::ifstream in(entry.path(), std::ios::binary);
                found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return found;
    }

    std::string porcelain() const {
        return repository_.git({"status", "--porcelain=v1", "--untracked-files=all"});
    }

    testing::TemporaryRepository repository_ = testing::TemporaryRepository::create();
    std::shared_ptr<RepositorySession> session_;
    WorkerPool pool_;
    Gate loadGate_;
    Gate executeGate_;
    std::atomic<int> loads_ = 0;
    std::function<WorkingCopyFilePreview(WorkingCopyFilePreview)> alterPreview_;
    std::function<WorkingCopyFilesResult(WorkingCopyFilesResult)> alterResult_;
    std::optional<std::string> failure_;
    int willExecuteCalls_ = 0;
    std::vector<Completed> completions_;
    std::shared_ptr<RepositoryFileOperationStore> store_;
};

TEST_F(RepositoryFileOperationStoreTests, APreviewOfOtherTargetsThanRequestedIsRefusedAndLeavesNoPreview) {
    struct Case {
        const char* name;
        WorkingCopyFileAction action;
        std::function<WorkingCopyFilePreview(WorkingCopyFilePreview)> alter;
    };
    const std::vector<Case> cases{
        {"the same files in another order", WorkingCopyFileAction::discard,
         [](WorkingCopyFilePreview preview) {
             std::reverse(preview.targets.begin(), preview.targets.end());
             return preview;
         }},
        {"one file missing", WorkingCopyFileAction::discard,
         [](WorkingCopyFilePreview preview) {
             preview.targets.pop_back();
             return preview;
         }},
        {"another action", WorkingCopyFileAction::discard,
         [](WorkingCopyFilePreview preview) {
             preview.action = WorkingCopyFileAction::stage;
             return preview;
         }},
        // Run at once, the refusal goes to the window, and nothing is staged.
        {"a stage of the same files in another order", WorkingCopyFileAction::stage,
         [](WorkingCopyFilePreview preview) {
             std::reverse(preview.targets.begin(), preview.targets.end());
             return preview;
         }},
    };
    repository_.writeFile("a.txt", "a changed\n");
    repository_.writeFile("b.txt", "b changed\n");
    const std::string before = porcelain();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        store_->dismiss();
        completions_.clear();
        alterPreview_ = each.alter;
        begin(each.action, pathsOf({"a.txt", "b.txt"}));
        ASSERT_TRUE(eventually([&] { return errorShown(); }));
        EXPECT_EQ(store_->errorMessage(),
                  "The file review did not match the exact selected files. Select them again.");
        EXPECT_FALSE(store_->preview());
        EXPECT_FALSE(store_->canConfirm());
        EXPECT_EQ(willExecuteCalls_, 0);
        if (each.action == WorkingCopyFileAction::stage) {
            ASSERT_EQ(completions_.size(), 1u);
            EXPECT_FALSE(completions_[0].result);
            EXPECT_EQ(completions_[0].message, store_->errorMessage());
            EXPECT_FALSE(store_->isPresented());
        } else {
            EXPECT_TRUE(completions_.empty());
            EXPECT_TRUE(store_->isPresented());
        }
    }
    EXPECT_EQ(porcelain(), before);
}

TEST_F(RepositoryFileOperationStoreTests, RowsThatDoNotFollowTheReviewedFilesMakeEveryFileUnknown) {
    struct Case {
        const char* name;
        std::function<WorkingCopyFilesResult(WorkingCopyFilesResult)> alter;
    };
    const std::vector<Case> cases{
        {"one row fewer",
         [](WorkingCopyFilesResult result) {
             result.rows.pop_back();
             return result;
         }},
        {"rows in another order",
         [](WorkingCopyFilesResult result) {
             std::reverse(result.rows.begin(), result.rows.end());
             return result;
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        store_->dismiss();
        completions_.clear();
        repository_.writeFile("a.txt", std::string("a ") + each.name + "\n");
        repository_.writeFile("b.txt", std::string("b ") + each.name + "\n");
        alterResult_ = each.alter;
        begin(WorkingCopyFileAction::discard, pathsOf({"a.txt", "b.txt"}));
        ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
        store_->execute();
        ASSERT_TRUE(eventually([&] { return resultShown(); }));
        const std::string incomplete = "The operation returned an incomplete result. Refresh and inspect "
                                       "this file before another action.";
        const WorkingCopyFilesResult expected{
            .rows = {WorkingCopyFileResult{.path = RepositoryPath::fromText("a.txt"),
                                           .outcome = WorkingCopyFileOutcome::unknown(incomplete),
                                           .trashURL = std::nullopt},
                     WorkingCopyFileResult{.path = RepositoryPath::fromText("b.txt"),
                                           .outcome = WorkingCopyFileOutcome::unknown(incomplete),
                                           .trashURL = std::nullopt}}};
        EXPECT_EQ(store_->result(), expected);
        EXPECT_FALSE(store_->isExecuting());
        EXPECT_TRUE(store_->isPresented());
        // The preview stays beside the rows, and the window hears of the same rows.
        EXPECT_TRUE(store_->preview());
        ASSERT_EQ(completions_.size(), 1u);
        EXPECT_EQ(completions_[0].result, expected);
        EXPECT_FALSE(store_->canConfirm());
    }
}

TEST_F(RepositoryFileOperationStoreTests, AStageOpensTheSheetOnlyWhenSomeFileDidNotComplete) {
    repository_.writeFile("a.txt", "a staged\n");
    repository_.writeFile("b.txt", "b staged\n");
    begin(WorkingCopyFileAction::stage, pathsOf({"a.txt", "b.txt"}));
    EXPECT_FALSE(store_->isPresented());
    ASSERT_TRUE(eventually([&] { return !completions_.empty(); }));
    EXPECT_FALSE(store_->isPresented());
    EXPECT_EQ(willExecuteCalls_, 1);
    EXPECT_EQ(porcelain(), "M  a.txt\nM  b.txt\n");
    ASSERT_TRUE(completions_[0].result);
    EXPECT_EQ(completions_[0].result->rows.size(), 2u);
    ASSERT_TRUE(completions_[0].snapshot);
    EXPECT_EQ(completions_[0].snapshot->status.changes.size(), 2u);
    EXPECT_FALSE(completions_[0].message);
    // The hooks went with the completion: a late expiry or dismissal reports nothing more.
    store_->dismiss();
    EXPECT_EQ(completions_.size(), 1u);

    repository_.writeFile("a.txt", "a again\n");
    repository_.writeFile("b.txt", "b again\n");
    alterResult_ = [](WorkingCopyFilesResult result) {
        result.rows[1].outcome = WorkingCopyFileOutcome::failed("Git refused this file.");
        return result;
    };
    begin(WorkingCopyFileAction::stage, pathsOf({"a.txt", "b.txt"}));
    ASSERT_TRUE(eventually([&] { return completions_.size() == 2; }));
    EXPECT_TRUE(store_->isPresented());
    ASSERT_TRUE(store_->result());
    EXPECT_EQ(store_->result()->rows[1].outcome, WorkingCopyFileOutcome::failed("Git refused this file."));
    EXPECT_EQ(completions_[1].result, store_->result());
    // The report can be read and closed, never confirmed again.
    EXPECT_FALSE(store_->canConfirm());
    store_->dismiss();
    EXPECT_FALSE(store_->isPresented());
}

TEST_F(RepositoryFileOperationStoreTests,
       AConfirmedDiscardRestoresTheCommittedFileAndKeepsTheEditsForRecovery) {
    repository_.writeFile("a.txt", "a edited by hand\n");
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    EXPECT_TRUE(store_->isPresented());
    EXPECT_TRUE(store_->isLoading());
    EXPECT_TRUE(store_->isWorking());
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    // Nothing runs before the confirmation.
    EXPECT_EQ(repository_.readFile("a.txt"), "a edited by hand\n");
    EXPECT_EQ(willExecuteCalls_, 0);
    store_->execute();
    EXPECT_TRUE(store_->isExecuting());
    EXPECT_FALSE(store_->canConfirm());
    ASSERT_TRUE(eventually([&] { return resultShown(); }));
    EXPECT_EQ(repository_.readFile("a.txt"), "a\n");
    EXPECT_EQ(porcelain(), "");
    EXPECT_EQ(store_->result()->rows,
              (std::vector{WorkingCopyFileResult{.path = RepositoryPath::fromText("a.txt"),
                                                 .outcome = WorkingCopyFileOutcome::completed(),
                                                 .trashURL = std::nullopt}}));
    const std::vector<std::string> patches = recoveryComponents("tracked-worktree.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_NE(patches[0].find("+a edited by hand"), std::string::npos) << patches[0];
    EXPECT_EQ(willExecuteCalls_, 1);
    ASSERT_EQ(completions_.size(), 1u);
    ASSERT_TRUE(completions_[0].snapshot);
    EXPECT_TRUE(completions_[0].snapshot->status.changes.empty());
    // The report stays on screen until the user closes it.
    EXPECT_TRUE(store_->isPresented());
    store_->dismiss();
    EXPECT_FALSE(store_->isPresented());
    EXPECT_TRUE(store_->result());
}

TEST_F(RepositoryFileOperationStoreTests, AnExpiryWhileThePreviewLoadsDropsItsLateAnswer) {
    repository_.writeFile("a.txt", "a edited\n");
    loadGate_.close();
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    ASSERT_TRUE(eventually([&] { return loadGate_.isHolding(); }));
    store_->expireFileScope();
    EXPECT_TRUE(store_->isFileScopeExpired());
    EXPECT_FALSE(store_->isLoading());
    EXPECT_EQ(store_->errorMessage(),
              "The file filter or working copy changed. Close this review and select the files again.");
    // Only closing the review leads on: it can neither be loaded again nor confirmed.
    store_->loadPreviewIfNeeded();
    EXPECT_FALSE(store_->isLoading());
    store_->execute();
    EXPECT_FALSE(store_->isExecuting());
    drain();
    EXPECT_EQ(loads_, 1);
    EXPECT_FALSE(store_->preview());
    EXPECT_FALSE(store_->isExecuting());
    EXPECT_TRUE(store_->isPresented());
    EXPECT_EQ(repository_.readFile("a.txt"), "a edited\n");
    EXPECT_TRUE(completions_.empty());
}

TEST_F(RepositoryFileOperationStoreTests, AnExpiryDuringARunLetsItReportAndAfterAResultChangesNothing) {
    repository_.writeFile("a.txt", "a edited\n");
    // While it runs: the flag is set, and the run still reports.
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    EXPECT_FALSE(store_->isFileScopeExpired());
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    executeGate_.close();
    store_->execute();
    ASSERT_TRUE(eventually([&] { return executeGate_.isHolding(); }));
    store_->expireFileScope();
    EXPECT_TRUE(store_->isFileScopeExpired());
    EXPECT_TRUE(store_->isExecuting());
    EXPECT_FALSE(store_->errorMessage());
    executeGate_.open();
    ASSERT_TRUE(eventually([&] { return resultShown(); }));
    EXPECT_EQ(repository_.readFile("a.txt"), "a\n");
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_TRUE(completions_[0].result);

    // After a result, or for a review without a scope, nothing changes.
    const std::optional<WorkingCopyFilePreview> shown = store_->preview();
    store_->expireFileScope();
    EXPECT_EQ(store_->preview(), shown);
    EXPECT_FALSE(store_->errorMessage());
    EXPECT_TRUE(store_->result());
    store_->dismiss();
    repository_.writeFile("b.txt", "b edited\n");
    begin(WorkingCopyFileAction::discard, pathsOf({"b.txt"}), false);
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    store_->expireFileScope();
    EXPECT_FALSE(store_->isFileScopeExpired());
    EXPECT_TRUE(store_->canConfirm());
}

TEST_F(RepositoryFileOperationStoreTests,
       AFailedRunInTheSheetKeepsItsHooksAndAFailedStageEndsWithItsMessage) {
    // The engine refuses a run on a file that changed since its review; the open sheet shows why, and
    // the window hears only that the run ended.
    repository_.writeFile("a.txt", "a edited\n");
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    repository_.writeFile("a.txt", "a edited again\n");
    store_->execute();
    ASSERT_TRUE(eventually([&] { return errorShown(); }));
    EXPECT_EQ(
        store_->errorMessage(),
        "The selected files, index or checkout changed. Review the selection again; nothing was changed.");
    EXPECT_FALSE(store_->preview());
    EXPECT_FALSE(store_->result());
    EXPECT_EQ(repository_.readFile("a.txt"), "a edited again\n");
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_FALSE(completions_[0].result);
    EXPECT_FALSE(completions_[0].message);
    EXPECT_TRUE(completions_[0].snapshot);

    // "Refresh Preview" reviews the file as it is now; its run reports through the same hooks.
    store_->loadPreviewIfNeeded();
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    store_->execute();
    ASSERT_TRUE(eventually([&] { return resultShown(); }));
    EXPECT_EQ(repository_.readFile("a.txt"), "a\n");
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_TRUE(completions_[1].result);
    EXPECT_EQ(willExecuteCalls_, 2);
    store_->dismiss();

    // Without a sheet the message goes to the window, credentials taken out, and the hooks go with it.
    repository_.writeFile("b.txt", "b edited\n");
    failure_ = "fatal: unable to access 'https://reviewer:hunter2secret@example.com/team/repo.git/'";
    begin(WorkingCopyFileAction::stage, pathsOf({"b.txt"}));
    ASSERT_TRUE(eventually([&] { return completions_.size() == 3; }));
    ASSERT_TRUE(store_->errorMessage());
    EXPECT_EQ(store_->errorMessage()->find("hunter2secret"), std::string::npos) << *store_->errorMessage();
    EXPECT_NE(store_->errorMessage()->find("<redacted>"), std::string::npos) << *store_->errorMessage();
    EXPECT_EQ(completions_[2].message, store_->errorMessage());
    EXPECT_FALSE(completions_[2].result);
    EXPECT_FALSE(store_->isPresented());
    EXPECT_EQ(porcelain(), " M b.txt\n");
}

TEST_F(RepositoryFileOperationStoreTests, RefreshPreviewLoadsAgainOverAPreviewOnScreen) {
    repository_.writeFile("a.txt", "a edited\n");
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    const WorkingCopyFilePreview first = *store_->preview();
    repository_.writeFile("a.txt", "a edited once more\n");
    store_->loadPreviewIfNeeded();
    EXPECT_TRUE(store_->isLoading());
    EXPECT_FALSE(store_->preview());
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    EXPECT_EQ(loads_, 2);
    EXPECT_NE(*store_->preview(), first);
}

TEST_F(RepositoryFileOperationStoreTests, ARunIsNeitherDismissedNorReportedOnceTheWindowCloses) {
    repository_.writeFile("a.txt", "a edited\n");
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    ASSERT_TRUE(eventually([&] { return reviewReady(); })) << store_->errorMessage().value_or("");
    executeGate_.close();
    store_->execute();
    ASSERT_TRUE(eventually([&] { return executeGate_.isHolding(); }));
    store_->dismiss();
    EXPECT_TRUE(store_->isPresented());
    EXPECT_TRUE(store_->isExecuting());

    store_->close();
    EXPECT_TRUE(store_->isClosed());
    EXPECT_FALSE(store_->isPresented());
    EXPECT_FALSE(store_->isExecuting());
    drain();
    EXPECT_FALSE(store_->result());
    EXPECT_TRUE(completions_.empty());
    // A closed store starts nothing.
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    EXPECT_FALSE(store_->isLoading());
    EXPECT_EQ(loads_, 1);
}

TEST_F(RepositoryFileOperationStoreTests, ChangesAreAnnouncedOncePerTurnAndOnlyWhenAValueChanged) {
    int announced = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(store_.get(), &RepositoryFileOperationStore::changed, &receiver, [&] { ++announced; });
    repository_.writeFile("a.txt", "a edited\n");
    loadGate_.close();
    // Presenting, loading and clearing the earlier state all land in one turn.
    begin(WorkingCopyFileAction::discard, pathsOf({"a.txt"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1);
    // A dismissal of a dismissed review changes nothing.
    store_->dismiss();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 2);
    store_->dismiss();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 2);
}

} // namespace repository_file_operation_store_tests
} // namespace vandrel
