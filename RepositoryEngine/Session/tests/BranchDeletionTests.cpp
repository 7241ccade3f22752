/*
 * Runs branch deletion from preview to result against real repositories: a local one on main and a
 * bare remote. A test builds a preview, for remote steps first asks the server for the branch's
 * tip, and then passes the preview to the deletion. The gated executor lets a test pause or watch
 * a particular Git request and change the repository at that moment, as another program would.
 * Afterwards the tests compare the result rows with the references, the configuration and the
 * journal, including the hidden reference that retains a deleted tip.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace branch_deletion_tests {

using namespace session_testing;
using Outcome = BranchDeletionStepOutcome;

// A text that is no valid reference name makes value() throw, so a typing error in a test fails at
// once.
GitReferenceName referenceName(std::string_view text) {
    return GitReferenceName::make(text).value();
}

// Gives the refusal's message, or a fixed text when the operation succeeded, so that one string
// comparison covers both. Other exception types are not caught.
std::string failureMessage(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const GitCommandFailure& failure) {
        return failure.message;
    }
    return "(no failure)";
}

Outcome deleted() {
    return {Outcome::Deleted{}};
}
Outcome notRequested() {
    return {Outcome::NotRequested{}};
}
Outcome notAttempted(std::string message) {
    return {Outcome::NotAttempted{std::move(message)}};
}
Outcome notDeleted(std::string message) {
    return {Outcome::NotDeleted{std::move(message)}};
}
Outcome unknown(std::string message) {
    return {Outcome::Unknown{std::move(message)}};
}

// Requests that carry no repository command answer false without calling the predicate, so the
// helpers built on this can be given whatever request reaches the executor.
bool isCommand(const GitRequest& request, auto predicate) {
    const auto* command = std::get_if<GitRequest::Command>(&request.value());
    return command != nullptr && predicate(command->command);
}
bool isLocalDeletion(const GitRequest& request) {
    return isCommand(request, [](const RepositoryCommand& command) {
        return std::holds_alternative<RepositoryCommand::DeleteVerifiedBranch>(command.value);
    });
}
bool isRemoteDeletion(const GitRequest& request) {
    return isCommand(request, [](const RepositoryCommand& command) {
        return std::holds_alternative<RepositoryCommand::DeleteRemoteBranch>(command.value);
    });
}
// The credential policy is part of the test: a read of the server's branch tip under another
// policy does not match.
bool isSilentRemoteRead(const GitRequest& request) {
    const auto* read = std::get_if<GitRequest::BranchDeletionRemoteObjectID>(&request.value());
    return read != nullptr && read->credentials == CredentialInteractionPolicy::silent;
}

const std::string remoteNotConfirmed = "Remote deletion was not confirmed. The local branch was kept.";

// A repository on "main" with a bare remote "origin", a journal and a session.
struct DeletionFixture {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    testing::TemporaryRepository remote;
    std::shared_ptr<GatedExecutor> executor;
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    std::shared_ptr<RepositorySession> session;

    // The members are initialised in the order of their declaration, so the repository exists when
    // prepare commits to it and adds the remote. prepare is static because the fixture is still
    // under construction then. The session is opened last, on a repository that already has its
    // first commit and its origin.
    DeletionFixture() : remote(prepare(repository)) {
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        session = openSessionOn(repository, executor, {.journal = journal});
    }

    static testing::TemporaryRepository prepare(testing::TemporaryRepository& repository) {
        repository.commitFile("README", "first\n", "First");
        return repository.makeBareRemote("origin");
    }

    // A new commit on `branch` (created at main when missing), made as another program would.
    std::string commitOn(const std::string& branch, const std::string& message) {
        if (!repository.tryGit({"rev-parse", "--verify", "refs/heads/" + branch}).succeeded()) {
            repository.git({"branch", branch, "main"});
        }
        // The new commit keeps the branch's own tree and has the branch's tip as its parent, so
        // the branch gains a commit without a checkout and no file changes.
        const std::string tree = repository.revParse(branch + "^{tree}");
        std::string commit = repository.git({"commit-tree", tree, "-p", branch, "-m", message});
        // Drops the trailing newline of Git's output: for "ab12\n" the last other character is at
        // 3 and the text is cut from 4. Without this the ID would not equal the trimmed ones it is
        // compared with.
        commit.erase(commit.find_last_not_of('\n') + 1);
        repository.git({"update-ref", "refs/heads/" + branch, commit});
        return commit;
    }

    bool hasLocalBranch(const std::string& branch) const {
        return repository.tryGit({"rev-parse", "--verify", "refs/heads/" + branch}).succeeded();
    }
    bool remoteHasBranch(const std::string& branch) const {
        return remote.tryGit({"rev-parse", "--verify", "refs/heads/" + branch}).succeeded();
    }

    // Builds a preview for full reference names. The two flags ask for the local and the remote
    // step, and `checked` carries the server tip from an earlier remote check, if there was one.
    BranchDeletionPreview preview(const std::vector<std::string>& names, bool local, bool remoteStep,
                                  const std::optional<BranchRemoteDeletionTarget>& checked = std::nullopt) {
        std::vector<GitReferenceName> references;
        for (const std::string& name : names) {
            references.push_back(referenceName(name));
        }
        return session->previewBranchDeletion(references, local, remoteStep, checked);
    }

    std::vector<RepositoryActivityRecord> activities() const {
        return journal->activityPage({}, std::nullopt, 100).records;
    }
    // Finds the activity of the remote deletion by its title. Nothing is returned when no such
    // activity was recorded, which a test uses to show that no push was begun.
    std::optional<RepositoryActivityRecord> remoteActivity() const {
        for (const RepositoryActivityRecord& record : activities()) {
            if (record.subject.title == "Delete Remote Branch") {
                return record;
            }
        }
        return std::nullopt;
    }
    // The retained tip of the one journal entry for `branch`.
    std::optional<OperationJournalEntry> entryFor(const std::string& branch) const {
        // Entries without a context cannot be matched to a branch and are passed over.
        for (const OperationJournalEntry& entry : journal->legacyEntries()) {
            if (entry.context && entry.context->originalReference == referenceName("refs/heads/" + branch)) {
                return entry;
            }
        }
        return std::nullopt;
    }
    std::string hiddenTip(const OperationJournalEntry& entry) const {
        std::string id = entry.id.text();
        // The hidden reference spells the entry's ID in lower case: an ID beginning "A1B2" is
        // looked up under "a1b2". The lambda takes unsigned char because tolower is undefined for
        // negative values.
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
        return repository.revParse("refs/vandrel/recovery/" + id + "/original");
    }
};

// ---- review ----

TEST(BranchDeletionTests, BranchesHeldByWorktreesAreBlockedWithTheWorktreePath) {
    DeletionFixture fixture;
    testing::TemporaryRepository& repository = fixture.repository;
    const std::filesystem::path linked = repository.addWorktree("linked", "side");
    // Both branches change the same line of README, so the rebase below stops on a conflict. It
    // must fail: the test needs a worktree that is left in the middle of a rebase.
    std::ofstream(linked / "README") << "side\n";
    repository.git({"-C", linked.string(), "commit", "-am", "Side"});
    repository.commitFile("README", "main\n", "Main");
    ASSERT_FALSE(repository.tryGit({"-C", linked.string(), "rebase", "main"}).succeeded());

    // The blockers are compared as text, so the expected paths are resolved first. A temporary
    // folder reached through a link would otherwise be spelled differently.
    const std::string mainPath = std::filesystem::canonical(repository.path()).string();
    const std::string linkedPath = std::filesystem::canonical(linked).string();
    const std::string operation(RepositorySession::activeOperationBlocksDeletionMessage);
    const std::string reserved(RepositorySession::branchReservedByWorktreePrefix);

    const BranchDeletionPreview current = fixture.preview({"refs/heads/main"}, true, false);
    ASSERT_EQ(current.items.size(), 1U);
    // The branch main is checked out in the main worktree, which gives the first blocker. The
    // second comes from the rebase in the linked worktree: an operation there blocks a local
    // deletion here too.
    EXPECT_EQ(current.items[0].blockers, (std::vector<std::string>{reserved + mainPath, operation}));
    EXPECT_EQ(current.items[0].candidate.reservationPaths, std::vector<std::string>{mainPath});
    ASSERT_TRUE(current.items[0].comparison);
    EXPECT_TRUE(current.items[0].comparison->mergedIntoHEAD);
    EXPECT_FALSE(current.canDelete());

    // A rebase detaches HEAD, so side is no longer what the linked worktree has checked out. It
    // must still count as reserved, because the rebase will move it when it finishes.
    const BranchDeletionPreview rebased = fixture.preview({"refs/heads/side"}, true, false);
    EXPECT_EQ(rebased.items[0].blockers, (std::vector<std::string>{reserved + linkedPath, operation}));

    // Reservations and operations do not hold a branch on its remote.
    const BranchDeletionPreview remoteOnly = fixture.preview({"refs/heads/side"}, false, true);
    EXPECT_TRUE(remoteOnly.items[0].blockers.empty());
    // A preview without a local step carries no comparison for the branch, where the one for main
    // above had one.
    EXPECT_FALSE(remoteOnly.items[0].comparison);
}

TEST(BranchDeletionTests, CleanupListsGoneBranchesInsideTheFolderOnly) {
    DeletionFixture fixture;
    // The upstreams name branches that were not pushed to origin, so their remote-tracking
    // references do not exist and Git regards them as gone. The name feature-b shares the letters
    // of the folder but not its slash, and one name has a character outside ASCII.
    for (const std::string branch : {"feature/a", "feature-b", "feature/\xC3\xBC", "other"}) {
        fixture.repository.git({"branch", branch});
        fixture.repository.git({"config", "branch." + branch + ".remote", "origin"});
        fixture.repository.git({"config", "branch." + branch + ".merge", "refs/heads/" + branch});
    }
    // This branch lies inside the folder too, but its upstream exists, so neither list below may
    // contain it.
    fixture.repository.git({"branch", "--track", "feature/kept", "origin/main"});

    const auto names = [](const std::vector<BranchDeletionCandidate>& candidates) {
        std::vector<std::string> result;
        for (const BranchDeletionCandidate& candidate : candidates) {
            result.push_back(candidate.reference.text());
        }
        return result;
    };
    EXPECT_EQ(names(fixture.session->previewBranchFolderCleanup("refs/heads/feature")),
              (std::vector<std::string>{"refs/heads/feature/a", "refs/heads/feature/\xC3\xBC"}));
    // Without a folder the gone branches of the whole repository are listed, in byte order: "-" is
    // 0x2D and "/" is 0x2F, so feature-b comes before feature/a.
    EXPECT_EQ(names(fixture.session->previewBranchFolderCleanup(std::nullopt)),
              (std::vector<std::string>{"refs/heads/feature-b", "refs/heads/feature/a",
                                        "refs/heads/feature/\xC3\xBC", "refs/heads/other"}));
    // A folder is given as its full name below refs/heads/ with no slash at the end. The four
    // texts break that in turn: no folder at all, a closing slash, a tag folder and a short name.
    for (const std::string prefix : {"refs/heads/", "refs/heads/feature/", "refs/tags/feature", "feature"}) {
        EXPECT_EQ(failureMessage([&] { (void)fixture.session->previewBranchFolderCleanup(prefix); }),
                  RepositorySession::cleanupFolderInvalidMessage)
            << prefix;
    }
}

TEST(BranchDeletionTests, RemoteTrackingBranchesMapThroughFetchRefspecs) {
    DeletionFixture fixture;
    // One real read supplies the facts. Each case below replaces just the configuration, so no
    // refspec has to be written to the repository.
    const BranchDeletionState read = fixture.session->readBranchDeletionState();
    const GitObjectID tip = read.head.objectID.value();
    const auto entry = [](std::string key, std::string value) {
        return GitConfigurationEntry{.key = std::move(key),
                                     .value = std::move(value),
                                     .scope = GitConfigurationEntry::Scope::local,
                                     .origin = "file:.git/config"};
    };
    const std::string forced = "+refs/heads/*:refs/remotes/origin/*";
    struct Case {
        std::string name;
        std::vector<GitConfigurationEntry> configuration;
        std::string target;
        std::optional<std::string> server; // absent: refused with `refusal`
        std::string_view refusal = {};
    };
    // In the first case the prefix refs/remotes/origin/ is removed from the target, and the
    // remaining feature/x is put in place of the source's star. A repeated refspec yields the same
    // branch and counts once, whereas two remotes that write one namespace leave the owner
    // undecided. In the character case the prefix ends in "e" and the rest is a combining accent
    // that belongs to that letter, so the pattern must not match.
    const std::vector<Case> cases{
        {"forced wildcard",
         {entry("remote.origin.fetch", forced)},
         "refs/remotes/origin/feature/x",
         "refs/heads/feature/x"},
        {"exact",
         {entry("remote.origin.fetch", "refs/heads/main:refs/remotes/origin/main")},
         "refs/remotes/origin/main",
         "refs/heads/main"},
        {"same refspec twice",
         {entry("remote.origin.fetch", forced), entry("remote.origin.fetch", forced)},
         "refs/remotes/origin/main",
         "refs/heads/main"},
        {"two remotes writing one namespace",
         {entry("remote.origin.fetch", forced), entry("remote.mirror.fetch", forced)},
         "refs/remotes/origin/main",
         std::nullopt,
         RepositorySession::noSingleRemoteBranchMessage},
        {"negative refspec written with +",
         {entry("remote.origin.fetch", forced), entry("remote.other.fetch", "+^refs/heads/secret")},
         "refs/remotes/origin/main",
         std::nullopt,
         RepositorySession::negativeFetchRefspecMessage},
        {"mapping into tags",
         {entry("remote.origin.fetch", "refs/tags/*:refs/remotes/origin/*")},
         "refs/remotes/origin/v1",
         std::nullopt,
         RepositorySession::noSingleRemoteBranchMessage},
        {"key too short for a remote name",
         {entry("remote.fetch", forced)},
         "refs/remotes/origin/main",
         std::nullopt,
         RepositorySession::noSingleRemoteBranchMessage},
        {"prefix ends inside a character",
         {entry("remote.origin.fetch", "refs/heads/*:refs/remotes/origin/e*")},
         "refs/remotes/origin/e\u0301",
         std::nullopt,
         RepositorySession::noSingleRemoteBranchMessage},
        {"refspec without destination",
         {entry("remote.origin.fetch", "refs/heads/*")},
         "refs/remotes/origin/main",
         std::nullopt,
         RepositorySession::noSingleRemoteBranchMessage},
    };
    for (const Case& test : cases) {
        // A copy for each case, so no configuration carries over into the next.
        BranchDeletionState facts = read;
        facts.configuration = test.configuration;
        // The reference is built by hand and need not exist in the repository. Its short name is
        // the target without the 13 characters of refs/remotes/, for example origin/main.
        const GitReference reference{.fullName = test.target,
                                     .shortName =
                                         test.target.substr(std::string_view("refs/remotes/").size()),
                                     .objectID = tip,
                                     .upstream = std::nullopt,
                                     .symbolicTarget = std::nullopt,
                                     .kind = GitReferenceKind::remoteBranch,
                                     .sync = {}};
        if (test.server) {
            const BranchRemoteDeletionCandidate candidate =
                fixture.session->resolveRemoteDeletionCandidate(reference, facts);
            // The remote is taken from the configuration key and the server branch from the
            // refspec, while the tracking reference stays the one that was asked about.
            EXPECT_EQ(candidate.reference.text(), *test.server) << test.name;
            EXPECT_EQ(candidate.remote.text(), "origin") << test.name;
            EXPECT_EQ(candidate.trackingReference, referenceName(test.target)) << test.name;
            EXPECT_EQ(candidate.destination.remote.text(), "origin") << test.name;
        } else {
            EXPECT_EQ(failureMessage(
                          [&] { (void)fixture.session->resolveRemoteDeletionCandidate(reference, facts); }),
                      test.refusal)
                << test.name;
        }
    }
}

TEST(BranchDeletionTests, CheckRemoteReturnsTheServerTipAndRefusesAfterALocalCommit) {
    DeletionFixture fixture;
    fixture.commitOn("topic", "Topic");
    // The push creates the remote-tracking reference, and -u records it as the upstream. The
    // remote candidate below is derived from these. The branch lonely gets neither.
    fixture.repository.git({"push", "-u", "origin", "topic"});
    fixture.commitOn("lonely", "Lonely");

    const BranchDeletionPreview unchecked = fixture.preview({"refs/heads/topic"}, false, true);
    ASSERT_TRUE(unchecked.remoteCandidate);
    EXPECT_EQ(unchecked.remoteCandidate->trackingReference, referenceName("refs/remotes/origin/topic"));
    // Knowing which server branch is meant is not enough: until its tip has been read from the
    // server, the preview stays blocked.
    EXPECT_EQ(unchecked.blockers,
              std::vector<std::string>{std::string(RepositorySession::checkRemoteFirstMessage)});

    const BranchRemoteDeletionTarget target =
        fixture.session->checkRemoteBranchForDeletion(*unchecked.remoteCandidate);
    // The expected tip is read directly from the bare repository, so the check is compared with
    // the server and not with the local tracking reference.
    EXPECT_EQ(target.observedObjectID.text(), fixture.remote.revParse("refs/heads/topic"));
    const BranchDeletionPreview checked = fixture.preview({"refs/heads/topic"}, false, true, target);
    EXPECT_TRUE(checked.blockers.empty());
    EXPECT_TRUE(checked.canDelete());
    // A check of another branch does not count for this one.
    EXPECT_EQ(fixture.preview({"refs/heads/lonely"}, false, true, target).blockers,
              (std::vector<std::string>{std::string(RepositorySession::noSingleRemoteBranchMessage),
                                        std::string(RepositorySession::remoteTargetChangedMessage)}));

    // The candidate was made before this commit and still describes the earlier tip of topic. The
    // check has to notice that and refuse, although nothing changed on the server.
    fixture.commitOn("topic", "Later");
    EXPECT_EQ(failureMessage(
                  [&] { (void)fixture.session->checkRemoteBranchForDeletion(*unchecked.remoteCandidate); }),
              RepositorySession::remoteSourceChangedMessage);
}

// ---- local deletion ----

TEST(BranchDeletionTests, RunRefusesAnUnacknowledgedRiskAndAStalePreviewBeforeChangingAnything) {
    DeletionFixture fixture;
    fixture.commitOn("work", "Work");
    const BranchDeletionPreview preview = fixture.preview({"refs/heads/work"}, true, false);
    // The commit on work is not reachable from main, so deleting the branch could lose it and the
    // preview asks for an acknowledgement.
    ASSERT_TRUE(preview.requiresRiskAcknowledgement());
    EXPECT_EQ(failureMessage([&] { (void)fixture.session->deleteReviewedBranches(preview, false); }),
              RepositorySession::deletionNotAcknowledgedMessage);
    // The branch moves after the preview. The acknowledgement given in the next call covers the
    // earlier tip, so it must not let the newer commit be deleted.
    fixture.commitOn("work", "More");
    EXPECT_EQ(failureMessage([&] { (void)fixture.session->deleteReviewedBranches(preview, true); }),
              RepositorySession::deletionPreviewStaleMessage);
    EXPECT_TRUE(fixture.hasLocalBranch("work"));
    // Both refusals come before journaling: a refused run leaves no entry that could look like an
    // attempted deletion.
    EXPECT_TRUE(fixture.journal->legacyEntries().empty());
}

TEST(BranchDeletionTests, BranchMovedBetweenBranchesStopsTheRun) {
    DeletionFixture fixture;
    const std::string second = "fix/\xC3\xA4";
    // The elements of the list need one common type, so the std::string is passed as a C string
    // beside the literals.
    for (const std::string branch : {"one", second.c_str(), "three"}) {
        fixture.repository.git({"branch", branch});
    }
    const BranchDeletionPreview preview =
        fixture.preview({"refs/heads/one", "refs/heads/" + second, "refs/heads/three"}, true, false);
    ASSERT_TRUE(preview.canDelete());
    // The three branches point at main's own commit, so deleting them loses nothing and the run
    // below needs no acknowledgement.
    ASSERT_FALSE(preview.requiresRiskAcknowledgement());

    // The third reference read after the first branch's deletion is the second branch's first check.
    int readsAfterFirst = -1;
    // The counter is -1 until the first local deletion is seen, which sets it to 0. Reads of the
    // references then count 1 and 2 and pass, and the third is held. Later reads count on past 3,
    // so the gate closes once. A change in how often the session reads references moves this point
    // and the number has to follow.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        if (isLocalDeletion(request) && readsAfterFirst < 0) {
            readsAfterFirst = 0;
        } else if (readsAfterFirst >= 0 && request.requestCase() == GitRequest::Case::references) {
            return ++readsAfterFirst == 3;
        }
        return false;
    });
    // The deletion runs on its own thread because it blocks while its request is held. This thread
    // meanwhile moves the branch with a Git command that does not pass the gate, and then lets the
    // run go on.
    auto run = std::async(std::launch::async,
                          [&] { return fixture.session->deleteReviewedBranches(preview, false); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    fixture.commitOn(second, "Elsewhere");
    fixture.executor->release();
    const BranchDeletionResult result = run.get().result;

    const std::string changed = "Repository state changed. Review the remaining branches again.";
    ASSERT_EQ(result.rows.size(), 3U);
    EXPECT_EQ(result.rows[0],
              (BranchDeletionRowResult{referenceName("refs/heads/one"), deleted(), notRequested()}));
    // The branch that moved was examined and refused, so its row says not deleted. The one after
    // it was not reached and says not attempted, with the same reason.
    EXPECT_EQ(result.rows[1], (BranchDeletionRowResult{referenceName("refs/heads/" + second),
                                                       notDeleted(changed), notRequested()}));
    EXPECT_EQ(result.rows[2], (BranchDeletionRowResult{referenceName("refs/heads/three"),
                                                       notAttempted(changed), notRequested()}));
    EXPECT_FALSE(fixture.hasLocalBranch("one"));
    EXPECT_TRUE(fixture.hasLocalBranch(second));
    EXPECT_TRUE(fixture.hasLocalBranch("three"));

    const std::optional<OperationJournalEntry> entry = fixture.entryFor("one");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, OperationJournalOutcome::completed);
    ASSERT_TRUE(entry->recoveryArtifact);
    EXPECT_EQ(entry->recoveryArtifact->kind, RecoveryArtifactKind::deletedBranch);
    // The branch one was created at main, so the tip retained for it has to be main's commit.
    EXPECT_EQ(fixture.hiddenTip(*entry), fixture.repository.revParse("main"));
    // The second branch failed its first check, before anything was retained or journaled.
    EXPECT_FALSE(fixture.entryFor(second));
    EXPECT_FALSE(fixture.entryFor("three"));
}

TEST(BranchDeletionTests, CommitMadeJustBeforeTheDeletionKeepsTheBranch) {
    DeletionFixture fixture;
    const std::string reviewed = fixture.commitOn("work", "Work");
    // Git drops a branch's configuration section together with the branch. This entry shows later
    // whether a deletion that failed left the section alone.
    fixture.repository.git({"config", "branch.work.description", "kept with the branch"});
    const BranchDeletionPreview preview = fixture.preview({"refs/heads/work"}, true, false);
    ASSERT_TRUE(preview.requiresRiskAcknowledgement());

    // The gate closes on the deletion command itself. A commit made now comes after the session
    // has issued that command, so only the command's own comparison with the reviewed tip can
    // still save the branch.
    fixture.executor->holdWhen(isLocalDeletion);
    auto run = std::async(std::launch::async,
                          [&] { return fixture.session->deleteReviewedBranches(preview, true); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    const std::string concurrent = fixture.commitOn("work", "Concurrent");
    fixture.executor->release();
    const BranchDeletionResult result = run.get().result;

    ASSERT_EQ(result.rows.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<Outcome::NotDeleted>(result.rows[0].local.value));
    // The newer commit must still be the tip. A deletion by name alone would have taken it along.
    EXPECT_EQ(fixture.repository.revParse("refs/heads/work"), concurrent);
    EXPECT_EQ(fixture.repository.git({"config", "branch.work.description"}), "kept with the branch\n");
    const std::optional<OperationJournalEntry> entry = fixture.entryFor("work");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, OperationJournalOutcome::failed);
    // The tip was retained before the command ran, so the hidden reference holds the reviewed
    // commit and not the concurrent one, even though the deletion failed.
    EXPECT_EQ(fixture.hiddenTip(*entry), reviewed);
}

TEST(BranchDeletionTests, DeletionRemovesTheBranchConfigurationAndGoesOn) {
    DeletionFixture fixture;
    fixture.commitOn("first", "First");
    fixture.repository.git({"config", "branch.first.description", "goes with the branch"});
    fixture.repository.git({"branch", "second"});
    const BranchDeletionPreview preview =
        fixture.preview({"refs/heads/first", "refs/heads/second"}, true, false);
    // The acknowledgement is needed for first, whose commit is not in main. It covers the whole
    // run, including second, which carries no risk.
    const BranchDeletionResult result = fixture.session->deleteReviewedBranches(preview, true).result;
    ASSERT_EQ(result.rows.size(), 2U);
    EXPECT_EQ(result.rows[0].local, deleted());
    EXPECT_EQ(result.rows[1].local, deleted());
    // The lookup fails because the section went with the branch. The row of second shows that
    // removing it did not stop the run.
    EXPECT_FALSE(fixture.repository.tryGit({"config", "branch.first.description"}).succeeded());
}

// ---- remote deletion ----

struct PushedTopic {
    // The order of these members matters: the check fills the fixture's repositories and returns
    // the target, and the preview is then built from both. Declared in another order, they would
    // be used before they are initialised.
    DeletionFixture fixture;
    BranchRemoteDeletionTarget target;
    BranchDeletionPreview preview;

    PushedTopic()
        : target(check(fixture)), preview(fixture.preview({"refs/heads/topic"}, true, true, target)) {}

    // Follows the order a user has to keep: commit and push, preview without a check, then ask the
    // server. value() throws when the preview found no remote candidate, so a broken setup does
    // not go unnoticed.
    static BranchRemoteDeletionTarget check(DeletionFixture& fixture) {
        fixture.commitOn("topic", "Topic");
        fixture.repository.git({"push", "-u", "origin", "topic"});
        const BranchDeletionPreview unchecked = fixture.preview({"refs/heads/topic"}, true, true);
        return fixture.session->checkRemoteBranchForDeletion(unchecked.remoteCandidate.value());
    }
};

TEST(BranchDeletionTests, BothWaysDeletionDeletesOnTheRemoteFirstAndAcceptsTheGoneUpstream) {
    PushedTopic topic;
    DeletionFixture& fixture = topic.fixture;
    // Read before the run, because the branch is gone when the retained tip is compared with it.
    const std::string tip = fixture.repository.revParse("topic");
    ASSERT_TRUE(topic.preview.canDelete());
    ASSERT_TRUE(topic.preview.requiresRiskAcknowledgement());

    std::atomic<bool> localPresentAtPush = false;
    // The predicate serves as a hook here. It returns false for every request, so nothing is held,
    // but it runs as each request arrives and can look at the repository or change it at that
    // moment.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        if (isRemoteDeletion(request)) {
            // The local branch must still exist when the push is issued. If it were deleted first,
            // a failed push would leave the user without the local copy.
            localPresentAtPush = fixture.hasLocalBranch("topic");
        } else if (isSilentRemoteRead(request)) {
            // What a pruning fetch elsewhere would do meanwhile.
            fixture.repository.git({"update-ref", "-d", "refs/remotes/origin/topic"});
        }
        return false;
    });
    const BranchDeletionResult result = fixture.session->deleteReviewedBranches(topic.preview, true).result;

    ASSERT_EQ(result.rows.size(), 1U);
    EXPECT_EQ(result.rows[0],
              (BranchDeletionRowResult{referenceName("refs/heads/topic"), deleted(), deleted()}));
    EXPECT_TRUE(localPresentAtPush);
    EXPECT_FALSE(fixture.remoteHasBranch("topic"));
    EXPECT_FALSE(fixture.hasLocalBranch("topic"));
    const std::optional<OperationJournalEntry> entry = fixture.entryFor("topic");
    ASSERT_TRUE(entry);
    // The tracking reference that the preview knew disappeared during the run. The local deletion
    // must accept this as a result of the remote one and not stop as if the repository had
    // changed.
    EXPECT_EQ(entry->outcome, OperationJournalOutcome::completed);
    EXPECT_EQ(entry->recoveryArtifact.value().kind, RecoveryArtifactKind::deletedBranch);
    EXPECT_EQ(fixture.hiddenTip(*entry), tip);
    const std::optional<RepositoryActivityRecord> activity = fixture.remoteActivity();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(activity->subject.detail, "origin: refs/heads/topic");
    // The activity records the tip that the remote check observed, which is the value the server's
    // branch had before it was deleted.
    EXPECT_EQ(activity->beforeObjectID, topic.target.observedObjectID);
}

// The deletion pushes to the remote's URL, so Git leaves the remote-tracking reference behind; once the
// server is seen without the branch, the reference goes too, and the local branch tracks a gone
// upstream. A reference that moved meanwhile is another program's and stays.
TEST(BranchDeletionTests, AConfirmedRemoteDeletionDeletesTheRemoteTrackingReference) {
    // Each round builds its own repositories, since the first deletion uses up the remote branch.
    for (const bool movedMeanwhile : {false, true}) {
        SCOPED_TRACE(movedMeanwhile ? "moved meanwhile" : "untouched");
        PushedTopic topic;
        DeletionFixture& fixture = topic.fixture;
        const std::string main = fixture.repository.revParse("main");
        fixture.executor->holdWhen([&](const GitRequest& request) {
            if (movedMeanwhile && isSilentRemoteRead(request)) {
                // The reference now points at main instead of the tip that was checked. Deleting
                // it by name alone would discard another program's update.
                fixture.repository.git({"update-ref", "refs/remotes/origin/topic", main});
            }
            return false;
        });
        // The fixture's own preview asks for both steps. This one leaves the local branch in
        // place, so its upstream can be examined afterwards.
        const BranchDeletionPreview remoteOnly =
            fixture.preview({"refs/heads/topic"}, false, true, topic.target);
        const BranchDeletionResult result = fixture.session->deleteReviewedBranches(remoteOnly, true).result;

        ASSERT_EQ(result.rows.size(), 1U);
        EXPECT_EQ(result.rows[0],
                  (BranchDeletionRowResult{referenceName("refs/heads/topic"), notRequested(), deleted()}));
        EXPECT_FALSE(fixture.remoteHasBranch("topic"));
        EXPECT_TRUE(fixture.hasLocalBranch("topic"));
        // With tryGit a missing reference is a result to inspect and not a failure of the test.
        const testing::ProcessResult tracking =
            fixture.repository.tryGit({"rev-parse", "--verify", "-q", "refs/remotes/origin/topic"});
        if (movedMeanwhile) {
            EXPECT_EQ(fixture.repository.revParse("refs/remotes/origin/topic"), main);
        } else {
            EXPECT_FALSE(tracking.succeeded());
            // The branch's configuration still names the upstream, but its reference no longer
            // exists, and Git reports exactly that as gone.
            EXPECT_EQ(
                fixture.repository.git({"for-each-ref", "--format=%(upstream:track)", "refs/heads/topic"}),
                "[gone]\n");
        }
    }
}

TEST(BranchDeletionTests, ServerBranchMovedAfterCheckRemoteIsRefusedBeforeAnyPush) {
    PushedTopic topic;
    DeletionFixture& fixture = topic.fixture;
    // Moves the branch in the bare repository directly, so neither the local tracking reference
    // nor the preview learns of it. Only a new read of the server can reveal the change.
    fixture.remote.git({"update-ref", "refs/heads/topic", fixture.repository.revParse("main")});
    std::atomic<bool> pushed = false;
    fixture.executor->holdWhen([&](const GitRequest& request) {
        // Once a deletion push has been seen the flag stays set, whatever requests follow.
        pushed = pushed || isRemoteDeletion(request);
        return false;
    });
    const BranchDeletionResult result = fixture.session->deleteReviewedBranches(topic.preview, true).result;

    ASSERT_EQ(result.rows.size(), 1U);
    EXPECT_EQ(
        result.rows[0].remote,
        notDeleted("The remote branch changed since Check Remote. Review its new tip before deleting."));
    // The local step depends on a confirmed remote deletion. When that is refused, the branch is
    // not even tried and stays as it was.
    EXPECT_EQ(result.rows[0].local, notAttempted(remoteNotConfirmed));
    EXPECT_FALSE(pushed);
    EXPECT_FALSE(fixture.remoteActivity());
    EXPECT_TRUE(fixture.remoteHasBranch("topic"));
    EXPECT_TRUE(fixture.hasLocalBranch("topic"));
    // The journal entry was opened before the remote step was decided, so it exists and has to be
    // closed as failed, although no push ran and no activity was recorded.
    EXPECT_EQ(fixture.entryFor("topic").value().outcome, OperationJournalOutcome::failed);
}

TEST(BranchDeletionTests, KilledDeletionPushIsDecidedByTheVerificationRead) {
    PushedTopic topic;
    DeletionFixture& fixture = topic.fixture;
    // The server updates the branch, then the whole push dies with SIGKILL; never this test's group.
    const std::filesystem::path hook = fixture.remote.path() / "hooks" / "post-receive";
    std::filesystem::create_directories(hook.parent_path());
    // The fifth field of /proc/<pid>/stat is the process group, and $$ is the shell that runs the
    // hook. The group is compared with the test's own, written into the script here, and killed
    // only if it differs. Git runs post-receive after the references are updated, so the branch is
    // already gone when the push dies.
    std::ofstream(hook) << "#!/bin/sh\ngroup=$(awk '{print $5}' /proc/$$/stat)\n"
                        << "[ \"$group\" != \"" << getpgrp() << "\" ] && kill -9 -\"$group\"\nexit 0\n";
    // Git skips a hook that is not executable, and the push would then succeed normally.
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);

    const BranchDeletionResult result = fixture.session->deleteReviewedBranches(topic.preview, true).result;

    ASSERT_EQ(result.rows.size(), 1U);
    // The follow-up read finds the branch absent, but that does not prove that this push removed
    // it. The outcome is therefore unknown and not deleted.
    EXPECT_EQ(result.rows[0].remote, unknown("The server branch is absent, but the command result was not "
                                             "confirmed. The local branch was kept."));
    // An unknown remote outcome counts as not confirmed, so the local branch is kept just as it is
    // after a refusal.
    EXPECT_EQ(result.rows[0].local, notAttempted(remoteNotConfirmed));
    EXPECT_FALSE(fixture.remoteHasBranch("topic"));
    EXPECT_TRUE(fixture.hasLocalBranch("topic"));
    const std::optional<RepositoryActivityRecord> activity = fixture.remoteActivity();
    ASSERT_TRUE(activity);
    // Here the push did start, so unlike the refusal before a push there is an activity, and it
    // ends as failed even though the server lost the branch.
    EXPECT_EQ(activity->outcome, RepositoryActivityOutcome::failed);
}

} // namespace branch_deletion_tests
} // namespace vandrel
