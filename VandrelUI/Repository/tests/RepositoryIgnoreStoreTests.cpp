#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <stdexcept>

// The ignore-rule review's store over previews and saves that the test holds back and lets go in the
// order it chooses, so that late outcomes can be seen to be dropped.
namespace vandrel {
namespace repository_ignore_store_tests {

using testing::eventually;

RepositoryPath pathOf(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// Work held until the test opens its gate; a gate opened with a message makes the work throw it.
class Gates {
public:
    void wait(const std::string& key) {
        std::unique_lock lock(mutex_);
        ++waiting_[key];
        changed_.notify_all();
        changed_.wait(lock, [&] { return everything_ || opened_.contains(key); });
        if (!opened_.contains(key)) {
            return;
        }
        if (const std::optional<std::string>& failure = opened_.at(key)) {
            throw std::runtime_error(*failure);
        }
    }
    void open(const std::string& key, std::optional<std::string> failure = std::nullopt) {
        const std::lock_guard lock(mutex_);
        opened_[key] = std::move(failure);
        changed_.notify_all();
    }
    int waiting(const std::string& key) {
        const std::lock_guard lock(mutex_);
        return waiting_[key];
    }
    // Lets every held and later piece of work go.
    void openAll() {
        const std::lock_guard lock(mutex_);
        everything_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> waiting_;
    std::map<std::string, std::optional<std::string>> opened_;
    bool everything_ = false;
};

class RepositoryIgnoreStoreTests : public ::testing::Test {
protected:
    RepositoryIgnoreStoreTests()
        : store_(
              [this](const RepositoryPath& path, const IgnoreRule& rule, IgnoreDestination destination,
                     std::stop_token stop) {
                  const std::string key =
                      "preview " + path.text() + (destination == IgnoreDestination::local ? " local" : "");
                  gates_.wait(key);
                  if (stop.stop_requested()) {
                      const std::lock_guard lock(stoppedMutex_);
                      stopped_.push_back(key);
                  }
                  return IgnorePreview{.path = path,
                                       .rule = rule,
                                       .destination = destination,
                                       .pattern = "/" + path.text(),
                                       .destinationURL = FileURL::fromPath("/repository/.gitignore").value(),
                                       .alreadyPresent = path.text() == "present.log",
                                       .token = {}};
              },
              [this](const IgnorePreview& preview, std::stop_token) {
                  gates_.wait("save " + preview.path.text());
                  return saveResult_;
              },
              &pool_) {}

    ~RepositoryIgnoreStoreTests() override {
        gates_.openAll();
        pool_.shutDown();
    }

    // Waits until the preview of `key` is being computed, lets it finish and waits for the store.
    void letPreviewFinish(const std::string& key) {
        ASSERT_TRUE(eventually([&] { return gates_.waiting(key) > 0; }));
        gates_.open(key);
        ASSERT_TRUE(eventually([&] { return !store_.isLoading(); }));
    }

    std::vector<std::string> stopped() {
        const std::lock_guard lock(stoppedMutex_);
        return stopped_;
    }

    Gates gates_;
    std::mutex stoppedMutex_;
    // The previews whose work found itself stopped when it ended.
    std::vector<std::string> stopped_;
    WorkerPool pool_;
    IgnoreResult saveResult_ = IgnoreResult::make(true, true);
    RepositoryIgnoreStore store_;
};

TEST_F(RepositoryIgnoreStoreTests, APreviewOfAnEarlierFileOrChoiceIsDroppedAndOnlyTheLatestShows) {
    int changes = 0;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    QObject::connect(&store_, &RepositoryIgnoreStore::changed, &receiver, [&] { ++changes; });
    store_.present(pathOf("a/old.log"));
    EXPECT_TRUE(store_.isPresented());
    EXPECT_TRUE(store_.isLoading());
    EXPECT_FALSE(store_.canSave());
    store_.present(pathOf("b/new.log"));
    // Everything the two openings changed is heard once, after the calls returned.
    EXPECT_EQ(changes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    gates_.open("preview a/old.log");
    ASSERT_TRUE(eventually([&] { return stopped() == std::vector<std::string>{"preview a/old.log"}; }));
    ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview b/new.log"));
    ASSERT_TRUE(store_.preview());
    EXPECT_EQ(store_.preview()->path, pathOf("b/new.log"));
    EXPECT_TRUE(store_.canSave());

    // The choice already made starts nothing and tells no one; another destination loads its own
    // preview.
    QCoreApplication::processEvents();
    const int settled = changes;
    store_.selectRule(IgnoreRule::file());
    store_.selectDestination(IgnoreDestination::shared);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, settled);
    EXPECT_FALSE(store_.isLoading());
    store_.selectDestination(IgnoreDestination::local);
    EXPECT_TRUE(store_.isLoading());
    EXPECT_FALSE(store_.preview());
    ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview b/new.log local"));
    EXPECT_EQ(store_.preview()->destination, IgnoreDestination::local);

    // Hidden while a preview loads: the load is stopped and its late preview dropped.
    store_.present(pathOf("c/late.log"));
    ASSERT_TRUE(eventually([&] { return gates_.waiting("preview c/late.log") > 0; }));
    store_.dismiss();
    EXPECT_FALSE(store_.isPresented());
    EXPECT_FALSE(store_.isLoading());
    gates_.open("preview c/late.log");
    ASSERT_TRUE(eventually([&] { return stopped().size() == 2; }));
    QTest::qWait(50);
    EXPECT_FALSE(store_.preview());
    EXPECT_FALSE(store_.isLoading());
}

TEST_F(RepositoryIgnoreStoreTests, ASaveClosesOnlyWhatGitConfirmsAndAFailureNeedsANewPreview) {
    struct Case {
        const char* name;
        std::optional<bool> isIgnored;
        bool closes;
    };
    for (const Case& test : {Case{"confirmed", true, true}, Case{"not ignored", false, false},
                             Case{"unverified", std::nullopt, false}}) {
        SCOPED_TRACE(test.name);
        saveResult_ = IgnoreResult::make(test.isIgnored, true);
        const std::string file = std::string(test.name) + ".log";
        store_.present(pathOf(file));
        ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview " + file));
        store_.save();
        EXPECT_TRUE(store_.isSaving());
        EXPECT_TRUE(store_.isWorking());
        // While the rule is written nothing else starts and nothing closes the review.
        store_.dismiss();
        store_.present(pathOf("other.log"));
        store_.selectRule(IgnoreRule::fileExtension());
        EXPECT_TRUE(store_.isPresented());
        EXPECT_EQ(store_.path(), pathOf(file));
        gates_.open("save " + file);
        ASSERT_TRUE(eventually([&] { return !store_.isSaving(); }));
        EXPECT_EQ(store_.isPresented(), !test.closes);
        ASSERT_TRUE(store_.result());
        EXPECT_EQ(store_.result()->warning.has_value(), !test.closes);
        // A shown result refuses new choices until the review is opened again.
        store_.selectRule(IgnoreRule::fileExtension());
        EXPECT_EQ(store_.rule(), IgnoreRule::file());
        EXPECT_FALSE(store_.canSave());
        store_.dismiss();
    }

    // A rule that is already there can still be saved: the session checks its effect.
    saveResult_ = IgnoreResult::make(false, false);
    store_.present(pathOf("present.log"));
    ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview present.log"));
    ASSERT_TRUE(store_.preview() && store_.preview()->alreadyPresent);
    EXPECT_TRUE(store_.canSave());
    store_.save();
    gates_.open("save present.log");
    ASSERT_TRUE(eventually([&] { return store_.result().has_value(); }));
    EXPECT_FALSE(store_.result()->didAppend);
    EXPECT_TRUE(store_.isPresented());
    store_.dismiss();

    store_.present(pathOf("failing.log"));
    EXPECT_FALSE(store_.result());
    ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview failing.log"));
    store_.save();
    gates_.open("save failing.log", "The ignore file changed. Refresh the preview.");
    ASSERT_TRUE(eventually([&] { return !store_.isSaving(); }));
    EXPECT_EQ(store_.errorMessage(), "The ignore file changed. Refresh the preview.");
    EXPECT_FALSE(store_.preview());
    EXPECT_FALSE(store_.canSave());
    EXPECT_TRUE(store_.isPresented());
    store_.refreshPreview();
    EXPECT_FALSE(store_.errorMessage());
    EXPECT_TRUE(store_.isLoading());
}

TEST_F(RepositoryIgnoreStoreTests, ClosingDuringASaveDropsItsOutcomeAndRefusesAllLaterWork) {
    store_.present(pathOf("a.log"));
    ASSERT_NO_FATAL_FAILURE(letPreviewFinish("preview a.log"));
    store_.save();
    store_.close();
    EXPECT_FALSE(store_.isSaving());
    EXPECT_FALSE(store_.isPresented());
    gates_.open("save a.log");
    QTest::qWait(50);
    EXPECT_FALSE(store_.result());
    store_.present(pathOf("b.log"));
    EXPECT_FALSE(store_.isPresented());
}

TEST(RepositoryIgnoreStoreCandidates, FoldersAndExtensionFollowTheFile) {
    WorkerPool pool;
    RepositoryIgnoreStore store([](auto&&...) -> IgnorePreview { throw std::runtime_error("no preview"); },
                                [](auto&&...) -> IgnoreResult { throw std::runtime_error("no save"); },
                                &pool);
    EXPECT_TRUE(store.folderCandidates().empty());
    EXPECT_EQ(store.candidateExtension(), std::nullopt);
    store.refreshPreview();
    EXPECT_FALSE(store.isLoading());
    store.present(pathOf("a/b/c/archive.tar.gz"));
    EXPECT_EQ(store.folderCandidates(), (std::vector{pathOf("a/b/c"), pathOf("a/b"), pathOf("a")}));
    EXPECT_EQ(store.candidateExtension(), "gz");
    ASSERT_TRUE(eventually([&] { return store.errorMessage().has_value(); }));
    EXPECT_EQ(store.errorMessage(), "no preview");
    EXPECT_FALSE(store.preview());
}

} // namespace repository_ignore_store_tests
} // namespace vandrel
