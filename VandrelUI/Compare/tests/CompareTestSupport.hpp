#pragma once

#include "TestSupport/HistoryImport.hpp"
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>

// A window store on a real repository with two diverged branches, a remote-tracking branch with its
// symbolic HEAD, an annotated tag and an unrelated root, and its compare store.
namespace vandrel::compare_testing {

class CompareFixture : public store_testing::RepositoryActionTests {
protected:
    CompareFixture() {
        repository_.writeFile("shared.txt", "one\ntwo\nthree\n");
        repository_.stageAll();
        base_ = repository_.commit("Base");
        repository_.createBranch("topic");
        repository_.writeFile("a.txt", "alpha\n");
        repository_.writeFile("shared.txt", "one\nTWO\nthree\n");
        repository_.stageAll();
        mainTip_ = repository_.commit("Main change");
        repository_.checkout("topic");
        repository_.writeFile("b.txt", "bravo\n");
        repository_.stageAll();
        topicFirst_ = repository_.commit("Topic first");
        topicTip_ = repository_.commitFile("c.txt", "charlie\n", "<img src=x onerror=alert(1)> Topic second");
        repository_.checkout("main");
        repository_.createTag("release-10", base_, "Release ten");
        repository_.createTag("release-2", mainTip_, "Release two");
        git({"update-ref", "refs/remotes/origin/main", mainTip_});
        git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    }

    // The started window store; its compare store is `compare()`.
    std::shared_ptr<RepositoryStore> opened() {
        store_ = startedStore();
        return store_;
    }

    RepositoryCompareStore& compare() const {
        return dynamic_cast<RepositoryCompareStore&>(*store_->subStores().compare);
    }

    static CompareEndpoint branch(const std::string& name) {
        return CompareEndpoint::reference(GitReferenceName::make("refs/heads/" + name).value());
    }
    static CompareEndpoint commitEndpoint(const std::string& id) { return CompareEndpoint::commit(GitObjectID{id}); }

    // Runs Compare on the draft and waits for its result.
    static void compared(RepositoryCompareStore& compare) {
        const std::uint64_t before = compare.snapshotRevision();
        compare.compare();
        EXPECT_TRUE(testing::eventually(
            [&] { return !compare.isLoading() && compare.snapshotRevision() != before; }));
    }

    // A branch `name` of `count` commits with no history in common with the others.
    void importUnrelatedBranch(const std::string& name, int count) {
        testing::HistoryImport history;
        for (int index = 1; index <= count; ++index) {
            history.commit("refs/heads/" + name, name + " " + std::to_string(index));
        }
        history.run(repository_);
    }

    std::shared_ptr<RepositoryStore> store_;
    std::string base_;
    std::string mainTip_;
    std::string topicFirst_;
    std::string topicTip_;
};

} // namespace vandrel::compare_testing
