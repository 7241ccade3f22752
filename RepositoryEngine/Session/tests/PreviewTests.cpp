/*
 * Checks what a repository session answers, and when it refuses, for commit checkout previews,
 * rebase previews and conflict documents. The tests build real Git histories through the fixture's
 * repository and compare the session's answer with IDs read from Git. The preview tests refresh
 * the session after changing the repository and before asking; conflict documents are read without
 * a refresh. Where timing matters, a read runs on a second thread while the executor holds its Git
 * at a chosen request, so that an event falls in the middle of the read. The executor also counts
 * runs per request, which shows that a reload or a refusal did not read what it should skip.
 */
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace preview_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// Copies by length, so zero bytes inside the text are kept; the binary conflict test depends on
// this.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

GitObjectID objectID(std::string_view text) {
    return GitObjectID{ObjectIDText(text)};
}

// The result of make is dereferenced without a check, so the text must be a full reference name
// that make accepts, such as "refs/heads/main".
GitReferenceName reference(std::string_view text) {
    return *GitReferenceName::make(text);
}

// The message of the GitCommandFailure `action` throws; fails the test for anything else.
std::string failureMessage(const std::function<void()>& action) {
    // A GitCommandFailure gives its message. Another standard exception, or no exception, records
    // a test failure and gives an empty string, so the caller's comparison still runs and the test
    // goes on.
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure.message;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no failure";
    return {};
}

bool holdsCase(GitRequest::Case requestCase, const GitRequest& request) {
    return request.requestCase() == requestCase;
}

// ---- commit checkout preview ----

TEST(CommitCheckoutPreviewTests, OrdersLocalBranchesByCodePointAndRemoteBranchesAsNames) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    // Kept before the later commit: the preview is asked for this commit while HEAD has moved one
    // past it.
    const std::string head = repository.headObjectID();
    // The names tell the two orders apart: an upper-case initial, a slash, and the numbers 10 and
    // 9 after the same letter.
    for (const char* name : {"feature/b", "Feature", "a10", "a9"}) {
        repository.createBranch(name);
    }
    TemporaryRepository remote = repository.makeBareRemote("origin");
    repository.git({"update-ref", "refs/remotes/origin/a10", head});
    repository.git({"update-ref", "refs/remotes/origin/a9", head});
    // The remote's default-branch alias and a branch of a remote that is not configured stay out.
    repository.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    repository.git({"update-ref", "refs/remotes/gone/main", head});
    // Moves main off the target commit, so main is no longer among the matching local branches
    // while origin/main still is among the remote ones.
    repository.commitFile("later.txt", "later\n", "Later");
    const RepositorySnapshot snapshot = fixture.session->refreshAll();

    const CommitCheckoutPreview preview = fixture.session->makeCommitCheckoutPreview(objectID(head));

    std::vector<std::string> local;
    for (const GitReferenceName& name : preview.matchingLocalBranches) {
        local.push_back(name.text());
    }
    // Code points compare one character at a time: "F" (70) comes before "a" (97), and "a10"
    // before "a9" because "1" is less than "9".
    EXPECT_EQ(local, (std::vector<std::string>{"refs/heads/Feature", "refs/heads/a10", "refs/heads/a9",
                                               "refs/heads/feature/b"}));
    std::vector<std::string> remoteBranches;
    for (const RemoteBranchTarget& target : preview.matchingRemoteBranches) {
        remoteBranches.push_back(target.id());
    }
    // Here the digits compare as a number, so a9 comes before a10, the reverse of the local order.
    EXPECT_EQ(remoteBranches, (std::vector<std::string>{"origin/a9", "origin/a10", "origin/main"}));

    std::vector<GitReferenceName> existing;
    for (const GitReference& ref : snapshot.references) {
        if (ref.kind == GitReferenceKind::localBranch) {
            existing.push_back(reference(ref.fullName));
        }
    }
    // Every local branch in the order of the snapshot, main included, and not just those at the
    // target commit.
    EXPECT_EQ(preview.existingLocalBranches, existing);
    EXPECT_EQ(preview.currentBranch, reference("refs/heads/main"));
    // The expected HEAD is the later commit that is checked out now, not the commit the preview is
    // about.
    EXPECT_EQ(preview.target.expectedCurrentHEAD, objectID(repository.headObjectID()));
    EXPECT_EQ(preview.targetSubject, "First");
    EXPECT_TRUE(preview.isReadyForCheckout());
    EXPECT_FALSE(preview.activeOperation);
}

TEST(CommitCheckoutPreviewTests, CommitKnownOnlyThroughARemoteBranchHasNoSubject) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    // The path is never read: the test writes the remote-tracking reference by hand, and the
    // remote has to be configured for its branch to be listed.
    repository.addRemote("origin", (repository.temporaryFolder() / "unused.git").string());
    // commit-tree writes a commit without moving a branch or HEAD, so until the next reference is
    // made nothing leads to it.
    std::string fetched = repository.git({"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "Fetched"});
    // Cuts the newline Git prints after the ID. With 40 digits the last other character is at
    // index 39, so the erase starts at 40.
    fetched.erase(fetched.find_last_not_of('\n') + 1);
    repository.git({"update-ref", "refs/remotes/origin/fetched", fetched});
    fixture.session->refreshAll();
    // The commit is a child of HEAD, so a history limited to HEAD does not contain it, and the
    // preview has no place to take a subject from.
    fixture.session->selectHistoryScope(HistoryScope::head());

    const CommitCheckoutPreview preview = fixture.session->makeCommitCheckoutPreview(objectID(fetched));
    EXPECT_FALSE(preview.targetSubject);
    ASSERT_EQ(preview.matchingRemoteBranches.size(), 1u);
    EXPECT_EQ(preview.matchingRemoteBranches.front().id(), "origin/fetched");
    EXPECT_TRUE(preview.matchingLocalBranches.empty());
}

TEST(CommitCheckoutPreviewTests, CountsEachChangedPathOnceAndReportsTheStoppedMerge) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    repository.commitFile("a.txt", "base\n", "Base");
    repository.commitFile("old.txt", "moved\n", "Old");
    repository.createBranch("theirs");
    repository.commitFile("a.txt", "ours\n", "Ours");
    repository.checkout("theirs");
    repository.commitFile("a.txt", "theirs\n", "Theirs");
    repository.checkout("main");
    // Both branches changed a.txt from "base", so the merge has to stop; the rest of the test
    // needs the stopped state.
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
    // A staged rename of a file the merge does not touch: one change that involves two paths.
    repository.git({"mv", "old.txt", "new.txt"});
    fixture.session->refreshAll();

    const CommitCheckoutPreview preview =
        fixture.session->makeCommitCheckoutPreview(objectID(repository.revParse("theirs")));

    EXPECT_EQ(preview.changedPathCount, 2) << "the conflict and the rename, without the rename's source";
    EXPECT_EQ(preview.conflictCount, 1);
    EXPECT_EQ(preview.activeOperation, RepositoryOperationKind::merge);
    // The target is the tip of theirs and not HEAD, so this refusal comes from the stopped merge
    // and not from detaching at the current commit.
    EXPECT_FALSE(preview.allowsDestination(CommitCheckoutDestination::detached()));
}

TEST(CommitCheckoutPreviewTests, DetachedHeadHasNoCurrentBranchAndRefusesDetachingAtItself) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    const std::string first = repository.headObjectID();
    const std::string second = repository.commitEmpty("Second");
    // Checking out an object ID instead of a branch name detaches HEAD, here at the first commit.
    repository.checkout(first);
    fixture.session->refreshAll();

    const CommitCheckoutPreview atHead = fixture.session->makeCommitCheckoutPreview(objectID(first));
    EXPECT_FALSE(atHead.currentBranch);
    EXPECT_FALSE(atHead.allowsDestination(CommitCheckoutDestination::detached()));
    // HEAD has not moved since the previous preview; the target alone turns the refusal into a
    // permission.
    const CommitCheckoutPreview elsewhere = fixture.session->makeCommitCheckoutPreview(objectID(second));
    EXPECT_TRUE(elsewhere.allowsDestination(CommitCheckoutDestination::detached()));
}

TEST(CommitCheckoutPreviewTests, RefusesAnUnknownCommitAnUnbornBranchAndAClosedSession) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    const std::string first = repository.headObjectID();
    // HEAD now names a branch without a commit, while the first commit still exists through main.
    repository.git({"checkout", "--orphan", "fresh"});
    fixture.session->refreshAll();

    // A well-formed ID that names no object. HEAD is unborn here as well, yet the answer is about
    // the commit, so the target is checked before the need for a first commit is reported.
    EXPECT_EQ(failureMessage([&] {
                  (void)fixture.session->makeCommitCheckoutPreview(
                      objectID("0123456789012345678901234567890123456789"));
              }),
              RepositorySession::checkoutCommitUnavailableMessage);
    // Written out instead of using failureMessage because the request and the exit code of the
    // failure are checked too.
    try {
        (void)fixture.session->makeCommitCheckoutPreview(objectID(first));
        ADD_FAILURE() << "an unborn branch was accepted";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, RepositorySession::checkoutNeedsFirstCommitMessage);
        EXPECT_EQ(failure.request, GitRequest::command(RepositoryCommand::checkout(first)));
        EXPECT_FALSE(failure.exitCode);
    }

    // The branch is still unborn, but once the session is closed the answer is a cancellation and
    // no longer the message about the first commit.
    fixture.session->close();
    EXPECT_THROW((void)fixture.session->makeCommitCheckoutPreview(objectID(first)), CancellationError);
}

// ---- rebase preview ----

// A history with every relation a rebase can meet: "same" behind main, "twin" at main, "ahead" one commit
// past "same", "feature" with two commits of its own and a merge while main moved on, "other" unrelated.
struct RebaseHistory {
    // Must stay declared before the repository reference, which binds to a member of it: members
    // are initialised in the order of their declaration.
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    // The commit where same, ahead, feature and helper start, and so the merge base of every
    // related pair the tests compare.
    std::string base;

    RebaseHistory() {
        base = repository.commitFile("base.txt", "base\n", "Base");
        // These four branches are made before main gets its next commit; made later, they would
        // contain it and no pair would diverge.
        repository.createBranch("same");
        repository.createBranch("ahead");
        repository.createBranch("feature");
        repository.createBranch("helper");
        repository.commitFile("main.txt", "main\n", "Main moves on");
        // Made after main moved, so both names stand at one commit.
        repository.createBranch("twin");
        repository.checkout("ahead");
        repository.commitFile("ahead.txt", "ahead\n", "Ahead");
        repository.checkout("helper");
        repository.commitFile("helper.txt", "helper\n", "Helper");
        repository.checkout("feature");
        repository.commitFile("one.txt", "one\n", "Feature one");
        repository.commitFile("two.txt", "two\n", "Feature two");
        // Leaves feature with three ordinary commits past the base (one, two and helper) and one
        // merge commit, which are the counts the diverged preview must give.
        repository.git({"merge", "--no-ff", "-m", "Merge helper", "helper"});
        // An orphan checkout keeps the index and files of feature; the removal after it clears
        // them, so the new root starts from an empty tree. The constructor ends on this branch, so
        // a test has to check out the branch it needs.
        repository.git({"checkout", "--orphan", "other"});
        repository.git({"rm", "-rfq", "."});
        repository.commitFile("other.txt", "other\n", "Other root");
    }

    // Takes short branch names and reads both object IDs at the time of the call. A target built
    // before a branch moves keeps the old ID, so build it after the last commit.
    RebaseTarget target(std::string_view source, std::string_view onto) {
        return RebaseTarget{.sourceReference = reference("refs/heads/" + std::string(source)),
                            .expectedSourceObjectID = objectID(repository.revParse(source)),
                            .targetReference = reference("refs/heads/" + std::string(onto)),
                            .targetObjectID = objectID(repository.revParse(onto))};
    }

    // The source has to be the checked-out branch, and the session has to be refreshed to know it,
    // before the preview is read. The default limit of 10 is more than the three commits any of
    // these histories replays.
    RebasePreview preview(std::string_view source, std::string_view onto, std::int64_t limit = 10,
                          std::int64_t skip = 0) {
        repository.checkout(source);
        fixture.session->refreshAll();
        return fixture.session->readRebasePreview(target(source, onto), limit, skip);
    }
};

TEST(RebasePreviewTests, GivesTheDispositionOfEachRelation) {
    RebaseHistory history;

    // The tip of same is the base itself, so main already contains its target and is one commit
    // past it.
    const RebasePreview same = history.preview("main", "same");
    EXPECT_EQ(same.disposition, RebaseDisposition::alreadyBased);
    EXPECT_EQ(same.mergeBaseObjectID, objectID(history.base));
    EXPECT_EQ(same.replayCount, 1) << "main's own commit past the target";
    const RebasePreview twin = history.preview("main", "twin");
    EXPECT_EQ(twin.disposition, RebaseDisposition::alreadyBased) << "the same commit on both sides";
    EXPECT_EQ(twin.replayCount, 0);

    // The other way round: same is an ancestor of ahead and has nothing of its own, so its branch
    // could simply move forward.
    const RebasePreview ahead = history.preview("same", "ahead");
    EXPECT_EQ(ahead.disposition, RebaseDisposition::fastForward);
    EXPECT_EQ(ahead.mergeBaseObjectID, objectID(history.base));

    // Each side has commits the other lacks: main has one past the base, feature has its own three
    // and the merge.
    const RebasePreview diverged = history.preview("feature", "main");
    EXPECT_EQ(diverged.disposition, RebaseDisposition::diverged);
    EXPECT_EQ(diverged.mergeBaseObjectID, objectID(history.base));
    EXPECT_EQ(diverged.replayCount, 3) << "the two feature commits and the helper commit, not the merge";
    EXPECT_EQ(diverged.mergeCommitCount, 1);
    std::vector<std::string> subjects;
    for (const RebaseCommit& commit : diverged.commits) {
        subjects.push_back(commit.subject);
    }
    EXPECT_EQ(subjects.size(), 3u);
    EXPECT_EQ(diverged.commitPageSkip, 0);

    // Runs from the earlier previews are already counted, so the check below compares with this
    // number. Without a merge base there is nothing to count, and the request must not run.
    const std::size_t countsBefore = history.fixture.executor->runCount(GitRequest::Case::rebaseReplayCount);
    const RebasePreview unrelated = history.preview("main", "other");
    EXPECT_EQ(unrelated.disposition, RebaseDisposition::unrelatedHistories);
    EXPECT_FALSE(unrelated.mergeBaseObjectID);
    EXPECT_EQ(unrelated.replayCount, 0);
    EXPECT_TRUE(unrelated.commits.empty());
    EXPECT_EQ(history.fixture.executor->runCount(GitRequest::Case::rebaseReplayCount), countsBefore);
}

TEST(RebasePreviewTests, ClampsThePageToOneCommitFromTheFirst) {
    RebaseHistory history;
    const RebasePreview full = history.preview("feature", "main");
    // A limit of 0 is raised to 1 and a skip of -3 to 0.
    const RebasePreview page = history.preview("feature", "main", 0, -3);
    ASSERT_EQ(page.commits.size(), 1u);
    // Git limits before it reverses: a page of one is the newest commit to replay.
    EXPECT_EQ(page.commits.front(), full.commits.back());
    EXPECT_EQ(page.commitPageSkip, 0);
    // The count covers all commits to replay, three here, even when the page holds one.
    EXPECT_EQ(page.replayCount, full.replayCount);
}

TEST(RebasePreviewTests, RefusesADetachedHeadAndAStoppedOperation) {
    RebaseHistory history;
    TemporaryRepository& repository = history.repository;
    repository.checkout("main");
    // Read while main is checked out. The next line detaches HEAD at the same commit, so both IDs
    // in the target stay true and the missing current branch is the one reason to refuse.
    const RebaseTarget target = history.target("main", "ahead");
    repository.checkout(repository.revParse("main"));
    history.fixture.session->refreshAll();
    EXPECT_EQ(failureMessage([&] { (void)history.fixture.session->readRebasePreview(target, 10, 0); }),
              WorkflowGuardMessages::rebaseCurrentBranchChanged);

    repository.checkout("main");
    // main and same now both change base.txt, which makes the merge below stop with a conflict.
    repository.commitFile("base.txt", "main side\n", "Main side");
    repository.checkout("same");
    repository.commitFile("base.txt", "same side\n", "Same side");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "same"}).succeeded());
    history.fixture.session->refreshAll();
    // HEAD is on main again and the target is built from the new tips, so what stands in the way
    // is the stopped merge. It ends the read as cancelled and not with a guard message.
    EXPECT_THROW((void)history.fixture.session->readRebasePreview(history.target("main", "ahead"), 10, 0),
                 CancellationError);
}

TEST(RebasePreviewTests, OvertakenPreviewEndsCancelledAndTheNewestAnswers) {
    RebaseHistory history;
    SessionFixture& fixture = history.fixture;
    history.repository.checkout("feature");
    fixture.session->refreshAll();
    // One target serves all three rounds, because none of the events moves a branch.
    const RebaseTarget target = history.target("feature", "main");
    GatedExecutor& executor = *fixture.executor;

    // Overtaken by a newer preview, by a change of the repository, and ended by closing the session: in
    // each case the older read's Git is held until the event and must not give an answer.
    const std::vector<std::pair<std::string, std::function<void()>>> overtakers{
        {"newer preview", [&] { (void)fixture.session->readRebasePreview(target, 10, 0); }},
        {"change",
         [&] {
             // Announces a change and its end without touching the repository. The IDs in the
             // target are still true, yet a read that began before the change must not answer.
             fixture.session->beginMutation();
             fixture.session->finishMutationExecution();
         }},
        {"close", [&] { fixture.session->close(); }},
    };
    // Closing has to be the last round, since the rounds share one session and no read succeeds
    // after it.
    for (const auto& [name, overtake] : overtakers) {
        SCOPED_TRACE(name);
        // Set before the older read starts; set later, its Git could pass before there was a gate.
        executor.holdWhen([](const GitRequest& request) {
            return holdsCase(GitRequest::Case::rebaseReplayCount, request);
        });
        // Needs its own thread: the call blocks while its Git is held, and this thread has to
        // cause the event and open the gate.
        auto older =
            std::async(std::launch::async, [&] { return fixture.session->readRebasePreview(target, 10, 0); });
        // Returns once the older read's Git is at the gate, so the event falls in the middle of
        // that read and not before it.
        ASSERT_TRUE(executor.waitUntilHeld());
        if (name == "newer preview") {
            // Also on its own thread, because the newer read asks for the same count and may wait
            // at the gate too. Waiting for it here, before the release, could then block for ever.
            auto newer = std::async(std::launch::async, overtake);
            // The newer read stops the older one's Git before it ever runs.
            EXPECT_THROW(older.get(), CancellationError);
            // Opened after the older read has ended, which proves that its cancellation did not
            // depend on the gate.
            executor.release();
            EXPECT_NO_THROW(newer.get());
        } else if (name == "change") {
            overtake();
            // Unlike in the other two rounds, the older read is let go before its result is
            // awaited: the change makes its answer void when it arrives.
            executor.release();
            EXPECT_THROW(older.get(), CancellationError);
        } else {
            overtake();
            EXPECT_THROW(older.get(), CancellationError) << "closing stops the held Git without a release";
            executor.release();
        }
    }
}

// ---- conflict document ----

// A conflict on "a.txt" between main ("ours\n") and "theirs" ("theirs\n") over "base\n", stopped in a
// merge.
void makeTextConflict(TemporaryRepository& repository, std::string_view path = "a.txt") {
    // The order makes the conflict: theirs branches off after the base and before our change, so
    // each side edits the same line. On return main is checked out with the merge stopped.
    repository.commitFile(path, "base\n", "Base");
    repository.createBranch("theirs");
    repository.commitFile(path, "ours\n", "Ours");
    repository.checkout("theirs");
    repository.commitFile(path, "theirs\n", "Theirs");
    repository.checkout("main");
    // A failed ASSERT leaves this helper and not the test that called it, and it compiles because
    // the helper returns void.
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
}

TEST(ConflictDocumentTests, ReadsEverySideOfATextConflictAndReusesUnchangedSidesOnReload) {
    SessionFixture fixture = openSession();
    makeTextConflict(fixture.repository);
    const RepositoryPath path{"a.txt"};
    GatedExecutor& executor = *fixture.executor;

    // No earlier document is passed, so there is nothing to reuse and all sides are read.
    const ConflictDocument document = fixture.session->readConflictDocument(path, std::nullopt);
    EXPECT_EQ(document.base, bytesOf("base\n"));
    EXPECT_EQ(document.ours, bytesOf("ours\n"));
    EXPECT_EQ(document.theirs, bytesOf("theirs\n"));
    ASSERT_TRUE(document.workingTree);
    // Git writes its conflict markers into the working file, so the expected text is taken from
    // the disk and not spelled out.
    EXPECT_EQ(std::string(document.workingTree->begin(), document.workingTree->end()),
              fixture.repository.readFile("a.txt"));
    EXPECT_FALSE(document.isBinary());
    ASSERT_TRUE(document.resolutionToken);
    // One index entry for each of base, ours and theirs.
    EXPECT_EQ(document.resolutionToken->indexEntries.size(), 3u);
    EXPECT_EQ(document.resolutionToken->expectedHEAD, objectID(fixture.repository.headObjectID()));
    ASSERT_TRUE(document.resolutionToken->operation);
    EXPECT_EQ(document.resolutionToken->operation->kind, RepositoryOperationKind::merge);
    // The count adds up over the test: 3 after this first read, still 3 after the reload, and 6
    // after a read whose earlier document belongs to another repository.
    EXPECT_EQ(executor.runCount(GitRequest::Case::conflictWorkingTreeObject), 3u);

    EXPECT_EQ(fixture.session->readConflictDocument(path, document), document);
    EXPECT_EQ(executor.runCount(GitRequest::Case::conflictWorkingTreeObject), 3u)
        << "a reload reads no side again";

    // The index entries in this copy still match, so the repository path alone must prevent reuse.
    // If the sides were reused, "stale" would show up in the result.
    ConflictDocument otherRepository = document;
    otherRepository.resolutionToken->canonicalRepositoryPath = "/elsewhere";
    otherRepository.ours = bytesOf("stale\n");
    EXPECT_EQ(fixture.session->readConflictDocument(path, otherRepository), document);
    EXPECT_EQ(executor.runCount(GitRequest::Case::conflictWorkingTreeObject), 6u);
}

TEST(ConflictDocumentTests, ReadsBinaryDeletedAndMissingWorkingFileConflicts) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    // The length is given because a plain literal would end at the zero byte and leave "bin". It
    // counts that byte: 3 + 1 + 4 = 8, and 10 for the longer text of theirs.
    const std::string binaryBase("bin\0base", 8);
    const std::string binaryOurs("bin\0ours", 8);
    const std::string binaryTheirs("bin\0theirs", 10);
    repository.commitFile("image.bin", binaryBase, "Binary base");
    repository.commitFile("gone.txt", "kept\n", "Gone base");
    repository.commitFile("removed.txt", "removed\n", "Removed base");
    repository.createBranch("theirs");
    repository.commitFile("image.bin", binaryOurs, "Binary ours");
    repository.commitFile("gone.txt", "changed here\n", "Gone ours");
    repository.commitFile("removed.txt", "changed too\n", "Removed ours");
    repository.checkout("theirs");
    repository.commitFile("image.bin", binaryTheirs, "Binary theirs");
    repository.git({"rm", "-q", "gone.txt", "removed.txt"});
    repository.commit("Delete on their side");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
    // Git left our version in the working tree when the merge stopped. Deleting it now keeps the
    // conflict in the index but leaves it without a working file.
    repository.removeFile("removed.txt");

    const ConflictDocument binary =
        fixture.session->readConflictDocument(RepositoryPath{"image.bin"}, std::nullopt);
    EXPECT_EQ(binary.ours, bytesOf(binaryOurs));
    EXPECT_EQ(binary.theirs, bytesOf(binaryTheirs));
    EXPECT_TRUE(binary.isBinary());

    const ConflictDocument deleted =
        fixture.session->readConflictDocument(RepositoryPath{"gone.txt"}, std::nullopt);
    EXPECT_EQ(deleted.base, bytesOf("kept\n"));
    EXPECT_EQ(deleted.ours, bytesOf("changed here\n"));
    // A side that deleted the file reads as empty bytes. The two index entries, where a full
    // conflict has three, tell it apart from a side with an empty file.
    EXPECT_TRUE(deleted.theirs.empty());
    EXPECT_EQ(deleted.resolutionToken->indexEntries.size(), 2u);
    // With one side deleted there is nothing to mix, so the working file is our version without
    // markers.
    EXPECT_EQ(deleted.workingTree, bytesOf("changed here\n"));

    const ConflictDocument missing =
        fixture.session->readConflictDocument(RepositoryPath{"removed.txt"}, std::nullopt);
    // A missing working file is no value, not empty content, and the token has no version for it.
    // The document is still given, with its sides.
    EXPECT_FALSE(missing.workingTree);
    EXPECT_FALSE(missing.resolutionToken->worktreeVersion);
    EXPECT_EQ(missing.ours, bytesOf("changed too\n"));
}

TEST(ConflictDocumentTests, RefusesAPathThatIsNoConflictAndAReadDuringAChange) {
    SessionFixture fixture = openSession();
    makeTextConflict(fixture.repository);
    fixture.repository.writeFile("plain.txt", "plain\n");

    EXPECT_EQ(failureMessage([&] {
                  (void)fixture.session->readConflictDocument(RepositoryPath{"plain.txt"}, std::nullopt);
              }),
              RepositorySession::unsupportedConflictMessage);

    // The change is left open during the read. The path is a real conflict, so the open change is
    // the reason for the refusal.
    fixture.session->beginMutation();
    EXPECT_THROW((void)fixture.session->readConflictDocument(RepositoryPath{"a.txt"}, std::nullopt),
                 CancellationError);
    fixture.session->finishMutationExecution();
    // Both refusals came before the sides were read.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::conflictWorkingTreeObject), 0u);
}

TEST(ConflictDocumentTests, RefusesADocumentWhoseStateMovedOrWhoseSessionClosedWhileItsSidesWereRead) {
    SessionFixture fixture = openSession();
    makeTextConflict(fixture.repository);
    const RepositoryPath path{"a.txt"};
    GatedExecutor& executor = *fixture.executor;

    const std::vector<std::pair<std::string, std::function<void()>>> moves{
        {"working file edited", [&] { fixture.repository.writeFile("a.txt", "resolved meanwhile\n"); }},
        {"change made",
         [&] {
             // Nothing on disk changes in this case: the session's own record of a change is
             // enough to reject the document.
             fixture.session->beginMutation();
             fixture.session->finishMutationExecution();
         }},
    };
    // Editing the working file does not touch the index, so a.txt is still a conflict when the
    // second round reads it.
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        executor.holdWhen([](const GitRequest& request) {
            return holdsCase(GitRequest::Case::conflictWorkingTreeObject, request);
        });
        auto read = std::async(std::launch::async,
                               [&] { return fixture.session->readConflictDocument(path, std::nullopt); });
        ASSERT_TRUE(executor.waitUntilHeld());
        move();
        executor.release();
        // get() throws the reading thread's exception again on this thread, where failureMessage
        // can catch it.
        EXPECT_EQ(failureMessage([&] { (void)read.get(); }),
                  RepositorySession::conflictChangedWhileLoadingMessage);
    }

    // A session closed meanwhile gives no document at all.
    executor.holdWhen([](const GitRequest& request) {
        return holdsCase(GitRequest::Case::conflictWorkingTreeObject, request);
    });
    auto read = std::async(std::launch::async,
                           [&] { return fixture.session->readConflictDocument(path, std::nullopt); });
    ASSERT_TRUE(executor.waitUntilHeld());
    fixture.session->close();
    executor.release();
    // The caller gets a cancellation here, not the message that the conflict changed while
    // loading.
    EXPECT_THROW((void)read.get(), CancellationError);
}

TEST(ConflictDocumentTests, RefusesLinkConflictsAndWorkingFilesReachedThroughLinks) {
    SessionFixture fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    namespace fs = std::filesystem;
    // Git stores the text of a link as its content, so a, b and c on the base and the two sides
    // conflict as three file versions would. The link's target does not have to exist.
    fs::create_symlink("a", repository.path() / "link");
    repository.stageAll();
    repository.commit("Link base");
    fs::create_directory(repository.path() / "folder");
    repository.commitFile("folder/inner.txt", "base\n", "Inner base");
    repository.commitFile("a.txt", "base\n", "Base");
    repository.createBranch("theirs");
    fs::remove(repository.path() / "link");
    fs::create_symlink("b", repository.path() / "link");
    repository.stageAll();
    repository.commit("Link ours");
    repository.commitFile("folder/inner.txt", "ours\n", "Inner ours");
    repository.commitFile("a.txt", "ours\n", "Ours");
    repository.checkout("theirs");
    fs::remove(repository.path() / "link");
    fs::create_symlink("c", repository.path() / "link");
    repository.stageAll();
    repository.commit("Link theirs");
    repository.commitFile("folder/inner.txt", "theirs\n", "Inner theirs");
    repository.commitFile("a.txt", "theirs\n", "Theirs");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());

    // Even with a regular file in its place, a conflict of links is not one a resolution can write.
    fs::remove(repository.path() / "link");
    // The index still holds three link versions, and the refusal rests on those, whatever kind of
    // file stands in the working tree.
    repository.writeFile("link", "resolved\n");
    EXPECT_EQ(failureMessage(
                  [&] { (void)fixture.session->readConflictDocument(RepositoryPath{"link"}, std::nullopt); }),
              RepositorySession::unsupportedConflictMessage);

    // A working file swapped for a link, or reached through a linked folder, is never followed.
    fs::remove(repository.path() / "a.txt");
    fs::create_symlink(repository.path() / "outside.txt", repository.path() / "a.txt");
    // The folder is moved and linked under its old name, so folder/inner.txt still opens with the
    // same content and the link on the way is the only thing that can cause a refusal.
    fs::rename(repository.path() / "folder", repository.path() / "real");
    fs::create_symlink("real", repository.path() / "folder");
    // The message tells which part of the path is the link: the file itself, or a folder above it.
    const std::vector<std::pair<std::string, std::string_view>> linked{
        {"a.txt", ConflictFileAccess::fileUnreadableMessage},
        {"folder/inner.txt", ConflictFileAccess::parentUnreadableMessage},
    };
    for (const auto& [path, message] : linked) {
        SCOPED_TRACE(path);
        // failureMessage accepts nothing but a GitCommandFailure, so the FileAccessError is caught
        // here.
        try {
            (void)fixture.session->readConflictDocument(RepositoryPath{path}, std::nullopt);
            ADD_FAILURE() << "a link was followed";
        } catch (const FileAccessError& error) {
            EXPECT_EQ(error.message, message);
        }
    }
    // All three refusals came before a side was read, so a link costs no Git run of this kind.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::conflictWorkingTreeObject), 0u);
}

} // namespace preview_tests
} // namespace vandrel
