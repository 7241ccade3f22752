#pragma once

#include "RepositoryEngine/Coordination/FileOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelShell/VandrelDependencyOperations.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the activity window tests share: the real file journal and recovery catalog in a temporary
// folder, a journal reader that counts and can hold reads, and builders for records.
namespace vandrel::activity_testing {

// Passes every call to the file journal; counts the page reads and holds the chosen ones until released.
class GatedJournal final : public ActivityJournalReading {
public:
    explicit GatedJournal(std::shared_ptr<FileOperationJournal> journal) : journal_(std::move(journal)) {}

    ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                              std::int64_t limit) override {
        std::unique_lock lock(mutex_);
        const int number = ++reads_;
        // Read before waiting, so a held read answers with the journal as it was when it started.
        lock.unlock();
        ActivityPage page = journal_->activityPage(query, cursor, limit);
        lock.lock();
        if (heldReads_.contains(number)) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_.contains(number); });
            --waiting_;
        }
        return page;
    }

    EventStream<ActivityChange> activityChanges() override { return journal_->activityChanges(); }

    // Holds the read with this number (the first read is 1).
    void hold(int readNumber) {
        std::lock_guard lock(mutex_);
        heldReads_.insert(readNumber);
    }
    void release(int readNumber) {
        std::lock_guard lock(mutex_);
        released_.insert(readNumber);
        changed_.notify_all();
    }
    bool isWaiting() const {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::shared_ptr<FileOperationJournal> journal_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> heldReads_;
    std::set<int> released_;
    int reads_ = 0;
    int waiting_ = 0;
};

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary repository with one commit, the file journal and the catalog beside it, a session that
// records into both, and the restore a window is given: the recovery service's, recorded in the journal
// as the application records it.
struct ActivityFixture {
    testing::TemporaryFolder folder{"vandrel-activity"};
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    std::shared_ptr<FileOperationJournal> journal =
        std::make_shared<FileOperationJournal>(folder.path() / "operation-journal.json", 500, 30);
    std::shared_ptr<GatedJournal> reader = std::make_shared<GatedJournal>(journal);
    std::filesystem::path recoveryRoot = folder.path() / "Recovery";
    std::shared_ptr<RecoveryArtifactCatalog> catalog =
        std::make_shared<RecoveryArtifactCatalog>(recoveryRoot, RecoveryArtifactCatalog::defaultRetentionDays);
    std::shared_ptr<store_testing::CountingExecutor> executor =
        std::make_shared<store_testing::CountingExecutor>(repository);
    std::shared_ptr<RepositoryRecoveryService> service = std::make_shared<RepositoryRecoveryService>(
        catalog, RepositoryMutationCoordinator::shared());
    std::shared_ptr<RepositorySession> session;
    // Every branch name a restore was handed.
    std::shared_ptr<std::vector<std::optional<std::string>>> branchNames =
        std::make_shared<std::vector<std::optional<std::string>>>();
    // When set, a restore throws this instead of running.
    std::shared_ptr<std::function<void()>> failure = std::make_shared<std::function<void()>>();

    ActivityFixture() { repository.commitFile("notes.txt", "kept\n", "First"); }
    ~ActivityFixture() {
        if (session) {
            session->close();
        }
    }

    VandrelDependencies::RecoverActivity recoverActivity() {
        return [journal = journal, service = service, executor = executor, branchNames = branchNames,
                failure = failure](const RepositoryActivityRecord& record,
                                   const std::optional<std::string>& branchName, std::stop_token stop) {
            branchNames->push_back(branchName);
            const UUID id = UUID::random();
            journal->upsertActivity(RepositoryActivityRecord::make(
                id, record.id, record.repository, record.kind, RepositoryActivitySource::user,
                ActivitySubject::make(recoveryActivityTitle(record), record.subject.title),
                RepositoryActivityOutcome::running, SystemClock::shared().now(), std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
            try {
                if (*failure) {
                    (*failure)();
                }
                const std::optional<GitBranchName> branch =
                    branchName ? GitBranchName::make(*branchName) : std::nullopt;
                RepositoryRecoveryReceipt receipt =
                    service->restore(record, branch, store_testing::systemGitBackend(), executor, stop);
                journal->finishActivity(id, RepositoryActivityOutcome::completed, receipt.summary, std::nullopt);
                return receipt;
            } catch (const std::exception& error) {
                journal->finishActivity(id, RepositoryActivityOutcome::failed, error.what(), std::nullopt);
                throw;
            }
        };
    }

    // What the application hands the window: the journal (through the counting reader), the catalog
    // and the restore.
    VandrelDependencies dependencies() {
        VandrelDependencies made;
        made.activityJournal = reader;
        made.recoveryCatalog = catalog;
        made.recoverActivity = recoverActivity();
        made.preflightRecovery = [service = service, executor = executor](
                                     const RepositoryActivityRecord& record, std::stop_token stop) {
            return service->preflight(record, store_testing::systemGitBackend(), executor, stop);
        };
        made.planRecovery = [service = service, executor = executor](const RepositoryActivityRecord& record,
                                                                     std::stop_token stop) {
            return service->restorePlan(record, store_testing::systemGitBackend(), executor, stop);
        };
        return made;
    }

    std::unique_ptr<ActivityRecoveryStore> makeStore() {
        return std::make_unique<ActivityRecoveryStore>(reader, catalog, recoverActivity());
    }

    // A session over the repository, recording in the fixture's journal and recovery folder, refreshed.
    void openSession() {
        if (!session) {
            session = RepositorySession::make(store_testing::urlOf(repository.path()),
                                              store_testing::systemGitBackend(),
                                              RepositorySession::Dependencies{.executor = executor,
                                                                              .journal = journal,
                                                                              .recoveryFolder = recoveryRoot});
        }
        (void)session->refreshAll();
    }

    // The newest record that kept discarded changes.
    RepositoryActivityRecord newestDiscardRecord() const {
        for (const RepositoryActivityRecord& record : journal->activityPage({}, std::nullopt, 100).records) {
            if (record.recovery && record.recovery->kind == RecoveryArtifactKind::trackedDiscard) {
                return record;
            }
        }
        throw std::logic_error("no record kept discarded changes");
    }

    // Edits notes.txt and discards the edit through a real session; returns the discard's record.
    RepositoryActivityRecord discardEdit() {
        repository.writeFile("notes.txt", "kept\nedited\n");
        openSession();
        (void)session->execute(RepositoryCommand::discard({RepositoryPath::fromText("notes.txt")}));
        return newestDiscardRecord();
    }

    // Stops a rebase on a conflict, edits NOTES and resolves README, and skips the commit through a
    // real session's reviewed skip; returns the skip's record.
    RepositoryActivityRecord skipStoppedRebase() {
        repository.commitFile("NOTES", "notes\n", "Notes");
        repository.createBranch("topic");
        repository.commitFile("README", "main side\n", "Main side");
        repository.checkout("topic");
        (void)repository.commitFile("README", "topic side\n", "Topic side");
        (void)repository.tryGit({"rebase", "main"});
        repository.writeFile("NOTES", "the user's notes\n");
        repository.writeFile("README", "resolved\n");
        openSession();
        (void)session->performReviewedOperationStop(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}),
                                                    session->reviewOperationStop());
        return newestDiscardRecord();
    }

    // A record of its own around a fresh artifact of `kind`, written to the journal.
    RepositoryActivityRecord
    storeArtifactRecord(RecoveryArtifactKind kind, std::vector<RecoveryArtifactInput> inputs,
                        std::string repositoryPath, std::string title = "Recovered") {
        const UUID id = UUID::random();
        RecoveryArtifactManifest manifest = catalog->createArtifact(id, kind, inputs);
        RepositoryActivityRecord record = RepositoryActivityRecord::make(
            id, std::nullopt,
            RepositoryIdentity{.stableID = UUID::random(),
                               .displayName = std::filesystem::path(repositoryPath).filename().string(),
                               .canonicalPath = repositoryPath},
            RepositoryActivityKind::branch, RepositoryActivitySource::user, ActivitySubject::make(title),
            RepositoryActivityOutcome::completed, SystemClock::shared().now(), SystemClock::shared().now(),
            std::nullopt, std::move(manifest), GitObjectID{std::string(40, 'a')}, std::nullopt,
            GitReferenceName::make("refs/heads/gone"), std::nullopt);
        journal->upsertActivity(record);
        return record;
    }
};

// A finished record of the given kind, source and outcome in the repository at `path`.
inline RepositoryActivityRecord plainRecord(std::string title, RepositoryActivityKind kind,
                                            RepositoryActivitySource source, RepositoryActivityOutcome outcome,
                                            std::string path = "/work/project", double secondsAgo = 0) {
    const Date started{SystemClock::shared().now().secondsSince2001 - secondsAgo};
    return RepositoryActivityRecord::make(
        UUID::random(), std::nullopt,
        RepositoryIdentity{.stableID = UUID::random(),
                           .displayName = std::filesystem::path(path).filename().string(),
                           .canonicalPath = path},
        kind, source, ActivitySubject::make(title), outcome, started,
        outcome == RepositoryActivityOutcome::running ? std::nullopt : std::optional(started), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

inline RecoveryArtifactInput input(RecoveryArtifactComponentKind kind, std::string fileName, std::string bytes) {
    return RecoveryArtifactInput{.kind = kind, .fileName = std::move(fileName), .bytes = std::move(bytes)};
}

} // namespace vandrel::activity_testing
