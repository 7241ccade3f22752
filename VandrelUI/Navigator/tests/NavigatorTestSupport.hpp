#pragma once

#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <memory>

namespace vandrel::navigator_testing {

// A repository with the branches main, feature/a, a/b/c, a/d and e, the remote origin (holding main
// and topic) and the remote origin/eu (holding release), both bare, fetched; main is checked out.
struct NavigatorRepository {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    testing::TemporaryRepository origin = testing::TemporaryRepository::createBare();
    testing::TemporaryRepository europe = testing::TemporaryRepository::createBare();
    std::shared_ptr<RepositorySession> session;

    NavigatorRepository() {
        repository.commitFile("README.md", "hello\n", "First");
        for (const char* branch : {"feature/a", "a/b/c", "a/d", "e"}) {
            repository.createBranch(branch);
        }
        repository.addRemote("origin", origin.path().string());
        repository.addRemote("origin/eu", europe.path().string());
        repository.git({"push", "--quiet", "origin", "main:main", "main:topic"});
        repository.git({"push", "--quiet", "origin/eu", "main:release"});
        repository.git({"fetch", "--quiet", "--all"});
        session = store_testing::openSession(repository,
                                             std::make_shared<store_testing::CountingExecutor>(repository));
    }

    RepositorySnapshot snapshot() const { return session->refreshAll(); }
};

// The store over a fresh snapshot, with its own pool.
struct NavigatorFixture {
    NavigatorRepository repository;
    WorkerPool pool;
    std::unique_ptr<RepositoryNavigatorStore> store;
    int restorationCalls = 0;
    int invalidations = 0;

    explicit NavigatorFixture(
        const std::optional<RepositoryNavigatorRestorationState>& restoration = std::nullopt,
        RepositorySection section = RepositorySection::workingCopy) {
        store =
            std::make_unique<RepositoryNavigatorStore>(repository.snapshot(), section, restoration, &pool);
        store->restorationChanged = [this] { ++restorationCalls; };
        store->selectionInvalidated = [this] { ++invalidations; };
    }
    ~NavigatorFixture() {
        store.reset();
        pool.shutDown();
    }

    // Applies a snapshot and waits until its tree is installed.
    [[nodiscard]] bool applyFreshSnapshot() {
        store->applySnapshot(repository.snapshot());
        return settle();
    }
    // Waits until the newest rebuild has been installed.
    [[nodiscard]] bool settle() {
        return testing::eventually([&] { return store->installedGeneration() == store->buildGeneration(); });
    }
};

} // namespace vandrel::navigator_testing
