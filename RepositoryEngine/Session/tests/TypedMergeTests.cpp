#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace vandrel {
namespace typed_merge_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Command = RepositoryCommand;

GitReferenceName reference(std::string_view name) {
    return GitReferenceName::make(name).value();
}

// A session with a coordinator and a journal of its own.
struct MergeFixture {
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;

    RepositorySession& session() const { return *opened.session; }
    TemporaryRepository& repository() { return opened.repository; }
    GatedExecutor& executor() const { return *opened.executor; }

    // The merge activity of each journal entry, in the order the entries were begun.
    std::vector<std::pair<RepositoryActivityOutcome, MergeActivityContext>> mergeRecords() const {
        const ActivityPage page = journal->activityPage({}, std::nullopt, 1000);
        std::vector<std::pair<RepositoryActivityOutcome, MergeActivityContext>> found;
        for (const OperationJournalEntry& entry : journal->legacyEntries()) {
            for (const RepositoryActivityRecord& record : page.records) {
                if (record.id == entry.id && record.mergeContext) {
                    found.emplace_back(record.outcome, *record.mergeContext);
                }
            }
        }
        return found;
    }
};

MergeFixture openMergeFixture(std::shared_ptr<InMemoryOperationJournal> journal = nullptr) {
    auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
    if (!journal) {
        journal = std::make_shared<InMemoryOperationJournal>(500);
    }
    RepositorySession::Dependencies dependencies;
    dependencies.mutationCoordinator = coordinator.get();
    dependencies.journal = journal;
    SessionFixture opened = openSession(std::move(dependencies));
    return MergeFixture{
        .coordinator = std::move(coordinator), .journal = journal, .opened = std::move(opened)};
}

// The session's own preview of merging `incoming` into the checked-out branch, as the repository stands.
MergePreview previewOf(RepositorySession& session, std::string_view incoming) {
    return session.readMergePreview(reference(incoming), MergeCommitRequest::maximumLimit, 0);
}

std::vector<GitObjectID> parentsOf(const TemporaryRepository& repository, const GitObjectID& commit) {
    std::string line = repository.git({"rev-list", "--parents", "-n", "1", commit.rawValue});
    std::vector<GitObjectID> ids;
    std::istringstream stream(line);
    for (std::string id; stream >> id;) {
        ids.push_back(GitObjectID{id});
    }
    ids.erase(ids.begin());
    return ids;
}

bool hasMergeHead(const TemporaryRepository& repository) {
    return repository.tryGit({"rev-parse", "--verify", "--quiet", "MERGE_HEAD"}).succeeded();
}

// "topic" one commit ahead of main, or, with `diverged`, main one commit of its own ahead as well.
void makeTopic(TemporaryRepository& repository, bool diverged) {
    repository.createBranch("topic");
    repository.checkout("topic");
    repository.commitFile("topic.txt", "topic\n", "Topic");
    repository.checkout("main");
    if (diverged) {
        repository.commitFile("main.txt", "main\n", "Main");
    }
}

// "other" changes README's one line one way and main another way.
void makeConflict(TemporaryRepository& repository) {
    repository.createBranch("other");
    repository.commitFile("README", "main side\n", "Main side");
    repository.checkout("other");
    repository.commitFile("README", "other side\n", "Other side");
    repository.checkout("main");
}

// The token the window would make from the published stopped merge.
MergeOperationToken tokenOf(const RepositorySnapshot& snapshot) {
    EXPECT_TRUE(snapshot.operationContext);
    return snapshot.operationContext->mergeToken(snapshot.status.branch.objectID).value();
}

TEST(TypedMergeTests, AnUnmovedPreviewMergesAndYieldsAVerifiedReceipt) {
    struct Case {
        std::string name;
        bool diverged;
        MergeMode mode;
        std::optional<std::string> message;
        MergeReceiptOutcome outcome;
    };
    const std::vector<Case> cases{
        {"fast-forward without a message", false, MergeMode::fastForwardWhenPossible, std::nullopt,
         MergeReceiptOutcome::fastForward},
        {"a commit where a fast-forward was possible", false, MergeMode::alwaysCreateCommit,
         std::string("Merge topic"), MergeReceiptOutcome::merged},
        {"diverged", true, MergeMode::fastForwardWhenPossible, std::string("Merge topic"),
         MergeReceiptOutcome::merged},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        MergeFixture fixture = openMergeFixture();
        TemporaryRepository& repository = fixture.repository();
        makeTopic(repository, run.diverged);
        const MergePreview preview = previewOf(fixture.session(), "refs/heads/topic");
        const GitObjectID original = preview.target.expectedHEADObjectID;
        const GitObjectID incoming = preview.target.incomingCommitObjectID;

        const MergeExecutionResult result = fixture.session().startMerge(preview, run.mode, run.message);

        ASSERT_TRUE(result.receipt);
        const MergeReceipt& receipt = *result.receipt;
        const GitObjectID head{repository.headObjectID()};
        EXPECT_EQ(receipt.outcome, run.outcome);
        EXPECT_EQ(receipt.destinationReference, reference("refs/heads/main"));
        EXPECT_EQ(receipt.incomingReference, reference("refs/heads/topic"));
        EXPECT_EQ(receipt.incomingCommitObjectID, incoming);
        EXPECT_EQ(receipt.originalHEAD, original);
        EXPECT_EQ(receipt.resultingHEAD, head);
        if (run.outcome == MergeReceiptOutcome::fastForward) {
            EXPECT_EQ(head, incoming);
        } else {
            EXPECT_EQ(parentsOf(repository, head), (std::vector<GitObjectID>{original, incoming}));
            EXPECT_EQ(repository.git({"log", "-1", "--format=%s"}), "Merge topic\n");
        }
        EXPECT_EQ(result.snapshot.status.branch.objectID, head);
        EXPECT_FALSE(result.snapshot.operationContext);

        const auto records = fixture.mergeRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().first, RepositoryActivityOutcome::completed);
        EXPECT_EQ(records.front().second.mode, run.mode);
        EXPECT_EQ(records.front().second.originalHEAD, original);
        EXPECT_EQ(fixture.journal->legacyEntries().back().result->resultingHEAD, head);
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

// A post-merge hook that kills its Git: the merge commit is written, the merge state is not removed.
TEST(TypedMergeTests, AMergeWhoseGitDiedAfterMakingTheCommitIsCompletedNotPaused) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeTopic(repository, true);
    const std::filesystem::path hook = repository.gitDirectory() / "hooks" / "post-merge";
    std::filesystem::create_directories(hook.parent_path());
    repository.writeFile(".git/hooks/post-merge", "#!/bin/sh\nkill -9 $PPID\n");
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/topic");
    const GitObjectID original = preview.target.expectedHEADObjectID;
    const GitObjectID incoming = preview.target.incomingCommitObjectID;

    const MergeExecutionResult result =
        fixture.session().startMerge(preview, MergeMode::alwaysCreateCommit, std::string("Merge topic"));

    const GitObjectID head{repository.headObjectID()};
    EXPECT_EQ(parentsOf(repository, head), (std::vector<GitObjectID>{original, incoming}));
    ASSERT_TRUE(result.receipt);
    EXPECT_EQ(result.receipt->resultingHEAD, head);
    EXPECT_FALSE(hasMergeHead(repository));
    EXPECT_FALSE(result.snapshot.operationContext);
    const auto records = fixture.mergeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().first, RepositoryActivityOutcome::completed);
    EXPECT_EQ(fixture.journal->legacyEntries().back().result->resultingHEAD, head);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
}

TEST(TypedMergeTests, APreviewThatNoLongerHoldsIsRefusedAndNothingMerges) {
    using Change = std::function<void(TemporaryRepository&, const TemporaryRepository&)>;
    struct Case {
        std::string name;
        std::string incoming;
        MergeMode mode;
        std::optional<std::string> message;
        bool diverged;
        // Runs after the preview was made.
        Change change;
        std::string_view refusal;
    };
    const std::string topic = "refs/heads/topic";
    const MergeMode fastForward = MergeMode::fastForwardWhenPossible;
    const Change noChange = [](TemporaryRepository&, const TemporaryRepository&) {};
    const std::vector<Case> cases{
        {"an outside commit moved HEAD", topic, fastForward, std::nullopt, false,
         [](TemporaryRepository& repository, const TemporaryRepository&) {
             repository.commitFile("late.txt", "late\n", "Late");
         },
         RepositorySession::mergeTargetChangedMessage},
        {"an outside fetch moved the incoming remote-tracking branch", "refs/remotes/origin/topic",
         fastForward, std::nullopt, false,
         [](TemporaryRepository& repository, const TemporaryRepository& remote) {
             const std::string tree = remote.revParse("topic^{tree}");
             const std::string moved =
                 remote.git({"commit-tree", tree, "-p", remote.revParse("topic"), "-m", "Moved"});
             remote.git({"update-ref", "refs/heads/topic", moved.substr(0, moved.find('\n'))});
             repository.git({"fetch", "origin"});
         },
         RepositorySession::incomingReferenceChangedMessage},
        {"an annotated tag now names another tag object of the same commit", "refs/tags/v1", fastForward,
         std::nullopt, false,
         [](TemporaryRepository& repository, const TemporaryRepository&) {
             repository.git({"tag", "-f", "-a", "v1", "-m", "Second annotation", "topic"});
         },
         RepositorySession::incomingReferenceChangedMessage},
        {"an untracked file", topic, fastForward, std::nullopt, false,
         [](TemporaryRepository& repository, const TemporaryRepository&) {
             repository.writeFile("stray.txt", "stray\n");
         },
         RepositorySession::mergeNeedsCleanWorktreeMessage},
        {"the checked-out branch as the incoming reference", "refs/heads/main", fastForward, std::nullopt,
         false, noChange, RepositorySession::mergeTargetChangedMessage},
        {"a commit to make without a message", topic, MergeMode::alwaysCreateCommit, std::nullopt, false,
         noChange, RepositorySession::mergeMessageRequiredMessage},
        {"a diverged merge with a blank message", topic, fastForward, std::string(" \n\t\n"), true, noChange,
         RepositorySession::mergeMessageRequiredMessage},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        MergeFixture fixture = openMergeFixture();
        TemporaryRepository& repository = fixture.repository();
        const TemporaryRepository remote = repository.makeBareRemote("origin");
        makeTopic(repository, run.diverged);
        repository.createTag("v1", "topic", std::string("First annotation"));
        repository.git({"push", "origin", "topic"});
        repository.git({"fetch", "origin"});
        // A preview of the branch into itself can only be forged; it still must not run.
        const bool intoItself = run.incoming == "refs/heads/main";
        MergePreview preview = previewOf(fixture.session(), intoItself ? topic : run.incoming);
        preview.target.incomingReference = reference(run.incoming);
        run.change(repository, remote);
        const std::string headBefore = repository.headObjectID();

        const GitCommandFailure failure = thrownBy<GitCommandFailure>(
            [&] { (void)fixture.session().startMerge(preview, run.mode, run.message); });

        EXPECT_EQ(failure.message, run.refusal);
        EXPECT_FALSE(failure.exitCode);
        EXPECT_EQ(failure.request.requestCase(), GitRequest::Case::command);
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
        EXPECT_EQ(repository.headObjectID(), headBefore);
        EXPECT_FALSE(hasMergeHead(repository));
        EXPECT_TRUE(fixture.journal->legacyEntries().empty());
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

TEST(TypedMergeTests, APreviewWithNothingToMergeIsRefusedBeforeAnythingRuns) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeTopic(repository, false);
    repository.git({"merge", "--ff-only", "topic"});
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/topic");
    ASSERT_EQ(preview.disposition, MergeDisposition::alreadyIncluded);
    const std::size_t runsBefore = fixture.executor().totalRunCount();

    const GitCommandFailure failure = thrownBy<GitCommandFailure>([&] {
        (void)fixture.session().startMerge(preview, MergeMode::fastForwardWhenPossible, std::nullopt);
    });

    EXPECT_EQ(failure.message, MergePreview::noMergeToPerformMessage);
    EXPECT_EQ(failure.request, GitRequest::operationContext());
    EXPECT_EQ(fixture.executor().totalRunCount(), runsBefore);

    // A forged preview of an included commit is refused by the fresh merge bases instead.
    MergePreview forged = preview;
    forged.disposition = MergeDisposition::fastForward;
    EXPECT_EQ(thrownBy<GitCommandFailure>([&] {
                  (void)fixture.session().startMerge(forged, MergeMode::fastForwardWhenPossible,
                                                     std::nullopt);
              }).message,
              RepositorySession::incomingAlreadyIncludedMessage);
}

TEST(TypedMergeTests, AStoppedMergeIsCompletedUnderItsOriginalCorrelation) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeConflict(repository);
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/other");

    const MergeExecutionResult stopped =
        fixture.session().startMerge(preview, MergeMode::fastForwardWhenPossible, std::string("Merge other"));

    EXPECT_FALSE(stopped.receipt);
    ASSERT_TRUE(stopped.snapshot.operationContext);
    EXPECT_EQ(stopped.snapshot.operationContext->kind, RepositoryOperationKind::merge);
    EXPECT_EQ(stopped.snapshot.operationContext->phase, RepositoryOperationContextPhase::paused);
    EXPECT_EQ(stopped.snapshot.operationContext->targetReference, reference("refs/heads/other"));
    EXPECT_TRUE(hasMergeHead(repository));
    const MergeOperationToken token = tokenOf(stopped.snapshot);

    // Conflicts, an unstaged resolution, an untracked file or an empty message keep it stopped.
    const auto refusalOf = [&](const std::string& message) {
        return thrownBy<GitCommandFailure>([&] { (void)fixture.session().completeMerge(token, message); })
            .message;
    };
    EXPECT_EQ(refusalOf("Merge other"), RepositorySession::mergeCompletionNotReadyMessage);
    repository.writeFile("README", "both sides\n");
    repository.stage({"README"});
    repository.writeFile("README", "both sides, edited\n");
    EXPECT_EQ(refusalOf("Merge other"), RepositorySession::mergeCompletionNotReadyMessage);
    repository.stage({"README"});
    repository.writeFile("stray.txt", "stray\n");
    EXPECT_EQ(refusalOf("Merge other"), RepositorySession::mergeCompletionNotReadyMessage);
    repository.removeFile("stray.txt");
    EXPECT_EQ(refusalOf(" \n"), RepositorySession::mergeCompletionNotReadyMessage);
    EXPECT_TRUE(hasMergeHead(repository));

    const MergeExecutionResult completed = fixture.session().completeMerge(token, "Merge other");

    ASSERT_TRUE(completed.receipt);
    EXPECT_EQ(completed.receipt->outcome, MergeReceiptOutcome::merged);
    EXPECT_EQ(completed.receipt->incomingReference, reference("refs/heads/other"));
    const GitObjectID head{repository.headObjectID()};
    EXPECT_EQ(completed.receipt->resultingHEAD, head);
    EXPECT_EQ(parentsOf(repository, head), (std::vector<GitObjectID>{preview.target.expectedHEADObjectID,
                                                                     preview.target.incomingCommitObjectID}));
    EXPECT_FALSE(completed.snapshot.operationContext);
    EXPECT_EQ(repository.readFile("README"), "both sides, edited\n");

    const auto records = fixture.mergeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, RepositoryActivityOutcome::paused);
    EXPECT_EQ(records[1].first, RepositoryActivityOutcome::completed);
    EXPECT_EQ(records[1].second, records[0].second);
}

TEST(TypedMergeTests, AbortRestoresTheOriginalHeadEvenWithUnstagedChanges) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeConflict(repository);
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/other");
    const MergeOperationToken token =
        tokenOf(fixture.session()
                    .startMerge(preview, MergeMode::fastForwardWhenPossible, std::string("Merge"))
                    .snapshot);

    // A token of another merge is refused before Git runs.
    MergeOperationToken other = token;
    other.incomingCommitObjectID = preview.target.expectedHEADObjectID;
    EXPECT_EQ(thrownBy<GitCommandFailure>([&] { (void)fixture.session().abortMerge(other); }).message,
              RepositorySession::activeMergeChangedMessage);
    EXPECT_TRUE(hasMergeHead(repository));

    const MergeExecutionResult aborted = fixture.session().abortMerge(token);

    ASSERT_TRUE(aborted.receipt);
    EXPECT_EQ(aborted.receipt->outcome, MergeReceiptOutcome::aborted);
    EXPECT_EQ(aborted.receipt->resultingHEAD, preview.target.expectedHEADObjectID);
    EXPECT_EQ(GitObjectID{repository.headObjectID()}, preview.target.expectedHEADObjectID);
    EXPECT_FALSE(hasMergeHead(repository));
    EXPECT_EQ(repository.readFile("README"), "main side\n");
    const auto records = fixture.mergeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].first, RepositoryActivityOutcome::aborted);
    EXPECT_EQ(records[1].second.correlationID, records[0].second.correlationID);
}

TEST(TypedMergeTests, AfterARestartTheStoppedMergeContinuesTheActivityItsJournalHolds) {
    auto journal = std::make_shared<InMemoryOperationJournal>(500);
    MergeFixture first = openMergeFixture(journal);
    TemporaryRepository& repository = first.repository();
    makeConflict(repository);
    const MergeOperationToken token =
        tokenOf(first.session()
                    .startMerge(previewOf(first.session(), "refs/heads/other"),
                                MergeMode::fastForwardWhenPossible, std::string("Merge"))
                    .snapshot);
    const MergeActivityContext started = first.mergeRecords().front().second;
    first.session().close();

    // A new session on the same journal finds the open activity.
    const auto second = openSessionOn(repository, first.opened.executor,
                                      {.journal = journal, .mutationCoordinator = first.coordinator.get()});
    repository.writeFile("README", "resolved\n");
    repository.stage({"README"});
    ASSERT_TRUE(second->completeMerge(token, "Merge other").receipt);
    EXPECT_EQ(first.mergeRecords().back().second, started);

    // Without it in the journal, the completion starts a new activity from what Git shows.
    MergeFixture fresh = openMergeFixture();
    TemporaryRepository& elsewhere = fresh.repository();
    makeConflict(elsewhere);
    EXPECT_FALSE(elsewhere.tryGit({"merge", "other"}).succeeded());
    const MergeOperationToken outside = tokenOf(fresh.session().refreshAll());
    EXPECT_TRUE(fresh.session().abortMerge(outside).receipt);
    const auto records = fresh.mergeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records.front().second.mode);
    EXPECT_FALSE(records.front().second.incomingReference);
    EXPECT_EQ(records.front().second.incomingCommitObjectID, outside.incomingCommitObjectID);
    EXPECT_NE(records.front().second.correlationID, started.correlationID);
}

TEST(TypedMergeTests, TwoMergesAskedForAtOnceRunInTurnAndTheSecondSeesTheFirst) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeTopic(repository, false);
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/topic");
    // One through the entry point, one as a plain command: both take the typed road.
    auto viaEntryPoint = std::async(std::launch::async, [&] {
        return fixture.session()
            .startMerge(preview, MergeMode::fastForwardWhenPossible, std::nullopt)
            .receipt;
    });
    auto viaExecute = std::async(std::launch::async, [&] {
        (void)fixture.session().execute(
            Command::startMerge(preview.target, MergeMode::fastForwardWhenPossible, std::nullopt));
    });

    int merged = 0;
    int refused = 0;
    try {
        merged += viaEntryPoint.get().has_value() ? 1 : 0;
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, RepositorySession::mergeTargetChangedMessage);
        ++refused;
    }
    try {
        viaExecute.get();
        ++merged;
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, RepositorySession::mergeTargetChangedMessage);
        ++refused;
    }
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(GitObjectID{repository.headObjectID()}, preview.target.incomingCommitObjectID);
    EXPECT_EQ(fixture.mergeRecords().size(), 1u);
}

TEST(TypedMergeTests, ClosingTheSessionCancelsAQueuedMerge) {
    MergeFixture fixture = openMergeFixture();
    TemporaryRepository& repository = fixture.repository();
    makeTopic(repository, false);
    const MergePreview preview = previewOf(fixture.session(), "refs/heads/topic");
    const std::string headBefore = repository.headObjectID();
    repository.writeFile("notes.txt", "notes\n");
    fixture.executor().holdStreamsWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::command; });

    // A change that Git holds, and the merge queued behind it.
    auto running = std::async(std::launch::async, [&] {
        (void)fixture.session().execute(Command::stage({RepositoryPath{"notes.txt"}}));
    });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto merge = std::async(std::launch::async, [&] {
        return fixture.session().startMerge(preview, MergeMode::fastForwardWhenPossible, std::nullopt);
    });
    ASSERT_TRUE(eventually([&] { return fixture.session().inspect().mergeTaskCount == 1; }));

    fixture.session().close();
    fixture.executor().release();

    EXPECT_THROW(merge.get(), CancellationError);
    running.wait();
    EXPECT_EQ(repository.headObjectID(), headBefore);
    EXPECT_EQ(fixture.session().inspect().mergeTaskCount, 0u);
}

TEST(TypedMergeTests, VerificationAcceptsOnlyTheHeadTheCommandHadToLeave) {
    struct Case {
        std::string name;
        // Leaves the repository as a merge command might have; returns the command to verify.
        std::function<Command(TemporaryRepository&, const MergeTarget&)> arrange;
        std::optional<std::string_view> refusal;
    };
    const auto start = [](const MergeTarget& target, MergeMode mode) {
        return Command::startMerge(target, mode, std::string("Merge"));
    };
    const auto tokenFor = [](const MergeTarget& target) {
        return MergeOperationToken{.destinationReference = target.destinationReference,
                                   .expectedHEADObjectID = target.expectedHEADObjectID,
                                   .originalHEADObjectID = target.expectedHEADObjectID,
                                   .incomingCommitObjectID = target.incomingCommitObjectID};
    };
    const std::vector<Case> cases{
        {"a merge commit in parent order",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.git({"merge", "--no-ff", "-m", "Merge", "topic"});
             return start(target, MergeMode::alwaysCreateCommit);
         },
         std::nullopt},
        {"a merge commit with the parents swapped",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.checkout("topic");
             repository.git({"merge", "--no-ff", "-m", "Merge", "main"});
             const std::string swapped = repository.headObjectID();
             repository.checkout("main");
             repository.git({"reset", "--hard", swapped});
             return start(target, MergeMode::alwaysCreateCommit);
         },
         RepositorySession::unexpectedMergeParentsMessage},
        {"a fast-forward where a commit was asked for",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.git({"merge", "--ff-only", "topic"});
             return start(target, MergeMode::alwaysCreateCommit);
         },
         RepositorySession::unexpectedMergeParentsMessage},
        {"a merge still in progress",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.git({"merge", "--no-ff", "--no-commit", "topic"});
             return Command::completeMerge(tokenFor(target), "Merge");
         },
         RepositorySession::mergeNotFinishedMessage},
        {"another branch checked out",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.checkout("topic");
             return Command::abortMerge(tokenFor(target));
         },
         RepositorySession::mergeNotFinishedMessage},
        {"an abort that left HEAD elsewhere",
         [&](TemporaryRepository& repository, const MergeTarget& target) {
             repository.git({"merge", "--ff-only", "topic"});
             return Command::abortMerge(tokenFor(target));
         },
         RepositorySession::abortDidNotRestoreMessage},
        {"an abort back at the original HEAD",
         [&](TemporaryRepository&, const MergeTarget& target) {
             return Command::abortMerge(tokenFor(target));
         },
         std::nullopt},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        MergeFixture fixture = openMergeFixture();
        TemporaryRepository& repository = fixture.repository();
        makeTopic(repository, false);
        const MergeTarget target = previewOf(fixture.session(), "refs/heads/topic").target;
        const Command command = run.arrange(repository, target);
        if (run.refusal) {
            const GitCommandFailure failure =
                thrownBy<GitCommandFailure>([&] { (void)fixture.session().verifyMergeResult(command); });
            EXPECT_EQ(failure.message, *run.refusal);
            EXPECT_EQ(failure.request, GitRequest::command(command));
            EXPECT_FALSE(failure.exitCode);
        } else {
            EXPECT_EQ(fixture.session().verifyMergeResult(command), GitObjectID{repository.headObjectID()});
            EXPECT_EQ(fixture.session().currentSnapshot().status.branch.objectID,
                      GitObjectID{repository.headObjectID()});
        }
    }

    // Any other command is no merge: nothing is read.
    MergeFixture fixture = openMergeFixture();
    EXPECT_FALSE(fixture.session().verifyMergeResult(Command::stage({RepositoryPath{"README"}})));
    EXPECT_EQ(fixture.executor().totalRunCount(), 0u);
}

// A journal record of a merge activity, as the journal would hold it for some repository.
RepositoryActivityRecord mergeRecord(const RepositoryIdentity& repository,
                                     const MergeActivityContext& activity, RepositoryActivityOutcome outcome,
                                     double startedAt) {
    return RepositoryActivityRecord::make(
        UUID::random(), activity.correlationID, repository, RepositoryActivityKind::merge,
        RepositoryActivitySource::user, ActivitySubject::make("Merge"), outcome, Date{startedAt},
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, activity);
}

TEST(TypedMergeTests, TheJournalLookupFindsOnlyTheNewestOpenActivityOfThisRepository) {
    struct Record {
        // Which activity: its incoming reference names it in the lookup's answer.
        std::string activity;
        RepositoryActivityOutcome outcome;
        bool otherRepository = false;
    };
    struct Case {
        std::string name;
        // Oldest first.
        std::vector<Record> records;
        std::optional<std::string> found;
    };
    using enum RepositoryActivityOutcome;
    const std::vector<Case> cases{
        {"a paused activity that later completed",
         {{"refs/heads/a", paused}, {"refs/heads/a", completed}},
         std::nullopt},
        {"two paused activities of the same merge",
         {{"refs/heads/a", paused}, {"refs/heads/b", paused}},
         "refs/heads/b"},
        {"a paused activity of another repository",
         {{"refs/heads/a", paused}, {"refs/heads/b", paused, true}},
         "refs/heads/a"},
        {"an interrupted activity", {{"refs/heads/a", interrupted}}, "refs/heads/a"},
        {"an activity still running", {{"refs/heads/a", running}}, std::nullopt},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        MergeFixture fixture = openMergeFixture();
        TemporaryRepository& repository = fixture.repository();
        makeConflict(repository);
        EXPECT_FALSE(repository.tryGit({"merge", "other"}).succeeded());
        const GitObjectID head{repository.headObjectID()};
        const GitObjectID incoming{repository.revParse("other")};
        const RepositoryIdentity here = fromRepositoryURL(urlOf(repository.path()));
        RepositoryIdentity elsewhere = here;
        elsewhere.canonicalPath += "-elsewhere";
        std::map<std::string, UUID> correlations;
        double startedAt = 1000;
        for (const Record& record : run.records) {
            const UUID correlation = correlations.try_emplace(record.activity, UUID::random()).first->second;
            const MergeActivityContext activity{.correlationID = correlation,
                                                .destinationReference = reference("refs/heads/main"),
                                                .incomingReference = reference(record.activity),
                                                .incomingReferenceObjectID = incoming,
                                                .incomingCommitObjectID = incoming,
                                                .mode = MergeMode::fastForwardWhenPossible,
                                                .originalHEAD = head};
            fixture.journal->upsertActivity(mergeRecord(record.otherRepository ? elsewhere : here, activity,
                                                        record.outcome, startedAt++));
        }

        // The refresh takes the incoming reference of the activity it found for the stopped merge.
        const RepositorySnapshot snapshot = fixture.session().refreshAll();

        ASSERT_TRUE(snapshot.operationContext);
        const std::optional<GitReferenceName> expected =
            run.found ? std::optional(reference(*run.found)) : std::nullopt;
        EXPECT_EQ(snapshot.operationContext->targetReference, expected);
    }
}

} // namespace typed_merge_tests
} // namespace vandrel
