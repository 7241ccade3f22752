/*
 * Runs stash reviews against real Git repositories in temporary folders and compares the outcome
 * with exact sentences, paths and object IDs. A test puts the repository into some state, then
 * asks the session to preview a stash creation, verify a stash's commit graph or preview an apply.
 * An obstacle the review can describe comes back as a blocking reason inside the preview, while a
 * graph it does not support or a repository that changed during the review is thrown as a failure.
 * The tests of such changes depend on a strict order: set the hold, start the review on another
 * thread, wait until its request is held, alter the repository or session, release, and only then
 * collect the result.
 */
#include "RepositoryEngine/Readers/ConflictFileAccess.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vandrel {
namespace stash_review_tests {

using namespace session_testing;
using testing::TemporaryRepository;

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// An empty list still yields a selected-files scope, just one with no paths. That is a different
// case from the working copy scope, and the creation review answers it with its own sentence.
StashCreateScope selected(std::initializer_list<std::string_view> list) {
    std::vector<RepositoryPath> paths;
    for (const auto bytes : list) {
        paths.push_back(path(bytes));
    }
    return StashCreateScope::selectedFiles(std::move(paths));
}

// Returns the failure instead of letting it escape, so a test can inspect its message, request and
// exit code. Nothing comes back when the action succeeds. Exceptions of unrelated types are not
// caught here and end the calling test.
std::optional<GitCommandFailure> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// A repository whose objects are named by SHA-256, with one commit of "README".
TemporaryRepository sha256Repository() {
    TemporaryRepository repository = TemporaryRepository::create();
    // Git fixes the hash of a repository when it is initialised and will not convert an existing
    // one, so the Git folder has to go before the second init. The user name and email are set
    // again afterwards because the local configuration was deleted with it.
    std::filesystem::remove_all(repository.gitDirectory());
    repository.git({"init", "--quiet", "-b", "main", "--object-format=sha256"});
    repository.git({"config", "user.name", std::string(testing::testUserName)});
    repository.git({"config", "user.email", std::string(testing::testUserEmail)});
    repository.commitFile("README", "first\n", "First");
    return repository;
}

// The predicate runs only for stash operations, since the null test comes first and stops the
// evaluation. A predicate that counts its calls can therefore rely on not seeing other kinds of
// request.
bool isStashOperation(const GitRequest& request, const auto& matches) {
    const auto* stash = std::get_if<GitRequest::StashOperation>(&request.value());
    return stash != nullptr && matches(stash->operation.value);
}

TEST(StashStatusReadTests, StatusReadThatCannotStartGitGivesNothing) {
    auto fixture = openSession();
    GitBackendDescriptor missingGit = systemGitBackend();
    // Only the executable differs from the working session: same repository, same kind of
    // executor. The read that succeeds further down shows that the empty answer comes from Git not
    // starting and not from the state of the repository.
    missingGit.executableURL = *FileURL::fromPath("/nonexistent/vandrel/git");
    auto session = RepositorySession::make(
        urlOf(fixture.repository.path()), missingGit,
        RepositorySession::Dependencies{.executor = realExecutorFor(fixture.repository)});
    EXPECT_FALSE(session->readStatusIfAvailable());
    const std::optional<GitResponse> answer = fixture.session->readStatusIfAvailable();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->responseCase(), GitResponse::Case::status);
}

// ---- creation review ----

TEST(StashCreationReviewTests, BlocksWithTheSentenceOfTheLastFailingCheck) {
    // One row per obstacle. The reason is the complete sentence, so a change of wording in the
    // session must be repeated here. When a state trips several checks, the row expects the
    // sentence of the one that comes last.
    struct Case {
        std::string name;
        std::function<void(TemporaryRepository&)> prepare;
        StashCreateScope scope;
        bool includeUntracked;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](TemporaryRepository&) {}, StashCreateScope::workingCopy(), true,
         "Nothing to save."},
        {"empty selection",
         [](TemporaryRepository& repository) { repository.writeFile("README", "edited\n"); }, selected({}),
         false, "Select one or more changed files."},
        {"selected file no longer changed",
         [](TemporaryRepository& repository) { repository.writeFile("README", "edited\n"); },
         selected({"README", "gone"}), false, "A selected file is no longer changed. Refresh the selection."},
        {"sparse checkout",
         [](TemporaryRepository& repository) {
             repository.git({"config", "core.sparseCheckout", "true"});
             repository.writeFile("README", "edited\n");
         },
         StashCreateScope::workingCopy(), false,
         "Creating stashes with sparse checkout is not supported. Nothing will be changed."},
        {"assume-unchanged",
         [](TemporaryRepository& repository) {
             // The edit is staged before the flag is set. With either flag on, Git stops reporting
             // working file differences for that path, so a merely edited README would no longer
             // count as changed and the review would stop at a different sentence. The staged
             // difference from HEAD stays visible.
             repository.writeFile("README", "staged\n");
             repository.stage({"README"});
             repository.git({"update-index", "--assume-unchanged", "README"});
         },
         selected({"README"}), false,
         "Intent-to-add, assume-unchanged or skip-worktree index flags are not supported for selected files. "
         "Clear those flags before creating a stash."},
        {"skip-worktree",
         [](TemporaryRepository& repository) {
             repository.writeFile("README", "staged\n");
             repository.stage({"README"});
             repository.git({"update-index", "--skip-worktree", "README"});
         },
         selected({"README"}), false,
         "Intent-to-add, assume-unchanged or skip-worktree index flags are not supported for selected files. "
         "Clear those flags before creating a stash."},
        {"intent-to-add",
         [](TemporaryRepository& repository) {
             // Intent-to-add records the path in the index without its content. No selection is
             // needed to trip the check: the working copy scope takes in the new path by itself.
             repository.writeFile("new.txt", "new\n");
             repository.git({"add", "--intent-to-add", "new.txt"});
         },
         StashCreateScope::workingCopy(), false,
         "Intent-to-add, assume-unchanged or skip-worktree index flags are not supported for selected files. "
         "Clear those flags before creating a stash."},
        {"symbolic link in the index replaced by a file",
         [](TemporaryRepository& repository) {
             // The link is committed first, so HEAD and the index both hold it as a symbolic link
             // while the disk holds a regular file. The review has to look at the recorded entry,
             // because the file on disk alone would look ordinary.
             std::filesystem::create_symlink("README", repository.path() / "link");
             repository.stage({"link"});
             repository.commit("Link");
             std::filesystem::remove(repository.path() / "link");
             repository.writeFile("link", "now a file\n");
         },
         StashCreateScope::workingCopy(), false,
         "The selection contains a symlink, submodule or conflicted index entry. The whole selection is "
         "blocked."},
        {"conflict",
         [](TemporaryRepository& repository) {
             // The branch is created before either edit, so both sides change README from the same
             // commit and the merge has to stop. Git reports that stop with a failing exit status,
             // which is why the merge goes through the call whose result is ignored.
             repository.createBranch("other");
             repository.commitFile("README", "ours\n", "Ours");
             repository.checkout("other");
             repository.commitFile("README", "theirs\n", "Theirs");
             repository.checkout("main");
             (void)repository.tryGit({"merge", "other"});
         },
         StashCreateScope::workingCopy(), false,
         "The selection contains an unsupported submodule, conflict or copy. The whole selection is "
         "blocked."},
        {"untracked name that is not UTF-8",
         [](TemporaryRepository& repository) { repository.writeFile("bad\xff.txt", "x\n"); },
         StashCreateScope::workingCopy(), true,
         "An included untracked filename cannot be moved to Trash safely. The whole selection is blocked."},
        {"recreated attribute file",
         [](TemporaryRepository& repository) {
             // Removing the file from the index only leaves it on disk. The same path is then both
             // a staged deletion and an untracked file, the combination this row needs, and it
             // matters only because untracked files are included.
             repository.commitFile("docs/.gitattributes", "*.txt text\n", "Attributes");
             repository.git({"rm", "--quiet", "--cached", "docs/.gitattributes"});
         },
         StashCreateScope::workingCopy(), true,
         "A staged-deleted attribute file recreated as untracked cannot be cleaned safely in one stash. "
         "Exclude untracked files or separate this file before saving; nothing will be changed."},
    };
    for (const Case& testCase : cases) {
        // Every row gets its own repository, so flags, configuration and conflicts cannot leak
        // into the next one. The session is opened before the state is prepared, which means the
        // review must read the repository afresh.
        auto fixture = openSession();
        testCase.prepare(fixture.repository);
        const StashCreatePreview preview =
            fixture.session->previewStashCreation(testCase.scope, testCase.includeUntracked);
        EXPECT_EQ(preview.blockingReason, testCase.reason) << testCase.name;
        // The preview must carry the requested scope even when it is blocked.
        EXPECT_EQ(preview.scope, testCase.scope) << testCase.name;
    }
}

TEST(StashCreationReviewTests, RepositoryWithoutCommitsNeedsOneUnlessALaterCheckFails) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("a.txt", "a\n");
    // The gated executor wraps the real one, so Git still runs while the requests are counted by
    // kind.
    auto executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    auto session = openSessionOn(repository, executor);
    const StashCreatePreview preview = session->previewStashCreation(StashCreateScope::workingCopy(), true);
    EXPECT_EQ(preview.blockingReason, "Create an initial commit before saving a stash.");
    EXPECT_FALSE(preview.head);
    // Checked before the second review below, so the number belongs to a single review.
    EXPECT_EQ(executor->runCount(GitRequest::Case::stashOperation),
              4u); // two index reads, the flags, one attributes read: no tree of HEAD

    // Now two checks fail at once: there is still no commit, and sparse checkout is on. The sparse
    // checkout sentence replaces the earlier one, which shows that the review goes on after the
    // first obstacle.
    repository.git({"config", "core.sparseCheckout", "true"});
    EXPECT_EQ(session->previewStashCreation(StashCreateScope::workingCopy(), true).blockingReason,
              "Creating stashes with sparse checkout is not supported. Nothing will be changed.");
}

TEST(StashCreationReviewTests, SelectingOneSideOfARenameTakesBothAndPinsEverythingElse) {
    auto fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    repository.commitFile("old.txt", "content\n", "Old");
    repository.commitFile("kept.txt", "kept\n", "Kept");
    // Git stages a move at once, so the rename is a staged change, while the edit of kept.txt
    // stays unstaged and untracked.txt is unknown to the index. That gives one change to save and
    // two of different kinds to leave alone.
    repository.git({"mv", "old.txt", "new.txt"});
    repository.writeFile("kept.txt", "edited\n");
    repository.writeFile("untracked.txt", "u\n");

    const StashCreatePreview preview = fixture.session->previewStashCreation(selected({"new.txt"}), false);
    EXPECT_FALSE(preview.blockingReason);
    ASSERT_EQ(preview.files.size(), 1u);
    EXPECT_EQ(preview.files[0].path, path("new.txt"));
    EXPECT_EQ(preview.files[0].originalPath, path("old.txt"));
    EXPECT_TRUE(preview.files[0].isStaged);
    // One listed file, but two paths in the token, because a rename changes both names. Here
    // new.txt exists on disk and has a working file version, whereas old.txt is gone and has none;
    // its absence is part of what was reviewed.
    ASSERT_EQ(preview.token.paths.size(), 2u);
    EXPECT_EQ(preview.token.paths[0].path, path("new.txt"));
    EXPECT_TRUE(preview.token.paths[0].worktreeVersion);
    EXPECT_EQ(preview.token.paths[1].path, path("old.txt"));
    EXPECT_FALSE(preview.token.paths[1].worktreeVersion);
    // The edited file and the untracked one stay, pinned as outside paths.
    EXPECT_EQ(preview.remainingPathCount, 2);
    // Indexing by position also fixes the order of the paths: kept.txt comes before untracked.txt.
    // A change to that order would break this test and the comparison of whole previews below.
    ASSERT_EQ(preview.token.outsidePaths.size(), 2u);
    EXPECT_EQ(preview.token.outsidePaths[0].path, path("kept.txt"));
    EXPECT_EQ(preview.token.outsidePaths[1].path, path("untracked.txt"));
    EXPECT_EQ(preview.head->text().view(), repository.headObjectID());
    EXPECT_EQ(preview.currentBranch, "main");

    // Selecting the old path gives the same review; so does a second review of an unchanged repository.
    StashCreatePreview fromOld = fixture.session->previewStashCreation(selected({"old.txt"}), false);
    // The scope repeats what the caller asked for, so it is the one expected difference between
    // the two reviews. Once it is made equal, the comparison covers everything else, including the
    // token.
    fromOld.scope = preview.scope;
    EXPECT_EQ(fromOld, preview);
}

TEST(StashCreationReviewTests, FileEditedWhileTheReviewReadsFailsIt) {
    auto fixture = openSession();
    // The review reads the working file beside the held attributes read, so an edit can still land
    // before that read. The review then stands for the edited file, which is right, and the edit is
    // tried again with more time for the read to come first.
    std::optional<GitCommandFailure> failure;
    // At most eight rounds, ending with the first review that fails. The wait doubles each time:
    // 10 ms, 20 ms, 40 ms and so on up to 1280 ms, about 2.5 seconds in total if every round is
    // needed.
    for (int attempt = 0; attempt < 8 && !failure; ++attempt) {
        // The attempt number makes the content differ from that of earlier rounds, so each review
        // starts from a file that has really changed.
        fixture.repository.writeFile("README", "edited " + std::to_string(attempt) + "\n");
        fixture.executor->holdWhen([](const GitRequest& request) {
            return isStashOperation(request, [](const StashGitOperation::Value& value) {
                return std::holds_alternative<StashGitOperation::BatchAttributes>(value);
            });
        });
        auto review = std::async(std::launch::async, [&] {
            return fixture.session->previewStashCreation(StashCreateScope::workingCopy(), false);
        });
        // Without this wait the second edit could land before the review had read anything, and
        // there would be no change during the review to detect.
        ASSERT_TRUE(fixture.executor->waitUntilHeld());
        std::this_thread::sleep_for(std::chrono::milliseconds(10) * (1 << attempt));
        // Written while the attributes request is still held, so the review cannot finish before
        // the edit is on disk.
        fixture.repository.writeFile("README",
                                     "edited again by another program " + std::to_string(attempt) + "\n");
        fixture.executor->release();
        std::optional<StashCreatePreview> preview;
        // The future can be read only once, so the same call has to capture either the preview or
        // the failure. The preview stays empty when the review throws.
        failure = failureOf([&] { preview = review.get(); });
        if (!failure) {
            ASSERT_TRUE(preview);
            // This branch is reached when the edit came before the review's read of the file.
            // Passing is then correct, but only if the recorded version equals a snapshot taken
            // now; a version of the earlier content would mean that the change was missed.
            ASSERT_EQ(preview->token.paths.size(), 1u);
            EXPECT_EQ(
                preview->token.paths[0].worktreeVersion,
                ConflictFileAccess::snapshot(urlOf(fixture.repository.path()), path("README"), true).version)
                << "a review that passed must stand for the file as it is now";
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, RepositorySession::stashWorkingFileChangedMessage);
    // The absent exit code tells this failure apart from one that reports the exit status of a Git
    // command.
    EXPECT_FALSE(failure->exitCode);

    // A change of the status itself, made while any read the token is made of has not answered yet,
    // is caught by the second state read: that read starts only once they all have.
    const auto stashStep = []<class Step>(std::type_identity<Step>) {
        // Builds a hold predicate for one step type. The type arrives through an empty tag
        // argument, which lets the caller choose it in an ordinary call. The returned function
        // captures nothing, so it can be stored in the table after this call ends.
        return [](const GitRequest& request) {
            return isStashOperation(request, [](const StashGitOperation::Value& value) {
                return std::holds_alternative<Step>(value);
            });
        };
    };
    // Each read is held in a round of its own, since a second state read that started before any
    // one of them had answered could miss the change. Sparse checkout is matched by request case
    // because it is not a stash operation.
    const std::vector<std::pair<std::string, std::function<bool(const GitRequest&)>>> tokenReads{
        {"sparse checkout",
         [](const GitRequest& request) {
             return request.requestCase() == GitRequest::Case::sparseCheckoutEnabled;
         }},
        {"HEAD tree", stashStep(std::type_identity<StashGitOperation::TreeEntries>{})},
        {"index flags", stashStep(std::type_identity<StashGitOperation::IndexFlags>{})},
        {"attributes", stashStep(std::type_identity<StashGitOperation::BatchAttributes>{})},
    };
    int newFile = 0;
    for (const auto& [name, held] : tokenReads) {
        fixture.executor->holdWhen(held);
        auto second = std::async(std::launch::async, [&] {
            return fixture.session->previewStashCreation(StashCreateScope::workingCopy(), false);
        });
        ASSERT_TRUE(fixture.executor->waitUntilHeld()) << name;
        // The number rises each round because the files stay in place. Writing another-1.txt a
        // second time would leave the status as it was, and the review would have no change to
        // notice. The new file counts although this review excludes untracked files.
        fixture.repository.writeFile("another-" + std::to_string(++newFile) + ".txt", "new\n");
        fixture.executor->release();
        const auto changed = failureOf([&] { (void)second.get(); });
        ASSERT_TRUE(changed) << name;
        EXPECT_EQ(changed->message, RepositorySession::stashCreationStateChangedMessage) << name;
    }
}

TEST(StashCreationReviewTests, ReviewsWorkInARepositoryOfSHA256Objects) {
    TemporaryRepository repository = sha256Repository();
    repository.writeFile("README", "edited\n");
    auto session = openSessionOn(repository, realExecutorFor(repository));
    const StashCreatePreview preview = session->previewStashCreation(StashCreateScope::workingCopy(), false);
    EXPECT_FALSE(preview.blockingReason);
    ASSERT_TRUE(preview.head);
    // A SHA-256 object ID is 64 hexadecimal digits long, where SHA-1 has 40. Checking both the
    // head and the index entry shows that neither is cut to the shorter length.
    EXPECT_EQ(preview.head->text().size(), 64u);
    ASSERT_EQ(preview.token.paths.size(), 1u);
    ASSERT_EQ(preview.token.paths[0].indexEntries.size(), 1u);
    EXPECT_EQ(preview.token.paths[0].indexEntries[0].objectID.text().size(), 64u);
    EXPECT_TRUE(preview.canConfirm());

    // Stashing also puts README back to its committed content, which gives the apply review below
    // the clean working copy it requires. HEAD does not move, so the stash's base must equal the
    // head seen by the creation review.
    repository.git({"stash", "--quiet"});
    const GitObjectID stash{repository.revParse("stash@{0}")};
    EXPECT_EQ(session->verifyStashGraph(stash).baseObjectID, *preview.head);
    const StashApplyPreview apply = session->previewStashApply(stash, true);
    EXPECT_FALSE(apply.blockingReason);
    EXPECT_EQ(apply.receivingHEAD, preview.head);
}

// ---- graph verification ----

TEST(StashGraphVerificationTests, StashesMadeByGitVerifyWithTheirSavedFiles) {
    auto fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    const std::string base = repository.headObjectID();
    // README is changed twice with staging in between, so HEAD, the index and the working file
    // hold three different contents. The same path must then be listed once as staged and once as
    // unstaged.
    repository.writeFile("README", "staged\n");
    repository.stage({"README"});
    repository.writeFile("README", "unstaged\n");
    repository.git({"stash", "--quiet"});
    const GitObjectID plain{repository.revParse("stash@{0}")};

    const StashContents contents = fixture.session->verifyStashGraph(plain);
    EXPECT_EQ(contents.baseObjectID.text().view(), base);
    // Git stores a stash as a commit whose first parent is the HEAD it was made on and whose
    // second parent holds the index. A third parent exists only when untracked files were saved,
    // hence the empty untracked ID here.
    EXPECT_EQ(contents.indexObjectID.text().view(), repository.revParse("stash@{0}^2"));
    EXPECT_EQ(contents.worktreeObjectID, plain);
    EXPECT_FALSE(contents.untrackedObjectID);
    ASSERT_EQ(contents.staged.size(), 1u);
    EXPECT_EQ(contents.staged[0].path(), path("README"));
    ASSERT_EQ(contents.unstaged.size(), 1u);
    EXPECT_TRUE(contents.untracked.empty());

    repository.writeFile("new.txt", "untracked\n");
    repository.git({"stash", "--quiet", "-u"});
    // The newest stash is always entry 0, so this name now means a different commit than it did
    // for the first stash.
    const StashContents withUntracked =
        fixture.session->verifyStashGraph(GitObjectID{repository.revParse("stash@{0}")});
    ASSERT_TRUE(withUntracked.untrackedObjectID);
    EXPECT_EQ(withUntracked.untrackedObjectID->text().view(), repository.revParse("stash@{0}^3"));
    ASSERT_EQ(withUntracked.untracked.size(), 1u);
    EXPECT_EQ(withUntracked.untracked[0].path(), path("new.txt"));
    EXPECT_TRUE(withUntracked.staged.empty());

    // A staged rename is listed once with both paths, with its line counts.
    repository.git({"mv", "README", "moved.txt"});
    repository.git({"stash", "--quiet"});
    const StashContents renamed =
        fixture.session->verifyStashGraph(GitObjectID{repository.revParse("stash@{0}")});
    ASSERT_EQ(renamed.staged.size(), 1u);
    EXPECT_EQ(renamed.staged[0].changeKind, DiffFileChangeKind::renamed);
    EXPECT_EQ(renamed.staged[0].oldPath, path("README"));
    EXPECT_EQ(renamed.staged[0].newPath, path("moved.txt"));
    EXPECT_FALSE(renamed.staged[0].hasMissingCounts());
    // Moving the file with Git leaves the index and the working copy in agreement, so the rename
    // belongs to the staged list alone.
    EXPECT_TRUE(renamed.unstaged.empty());
}

TEST(StashGraphVerificationTests, HandBuiltGraphsOfAnotherShapeFail) {
    auto fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    const std::string base = repository.headObjectID();
    const std::string tree = repository.revParse("HEAD^{tree}");
    // Creates a commit straight from a tree without touching any branch. The order of the parents
    // matters: they become first, second and third parent as listed, and those positions give them
    // their roles in a stash graph. Every commit uses the tree of HEAD, so only the shape differs
    // between the cases.
    const auto commit = [&](std::vector<std::string> parents) {
        std::vector<std::string> arguments{"commit-tree", tree, "-m", "hand-built"};
        for (const std::string& parent : parents) {
            arguments.insert(arguments.end(), {"-p", parent});
        }
        return testing::trimmedLine(repository.git(arguments));
    };
    const std::string root = commit({});
    // The different message keeps this commit distinct from the first root. With equal tree,
    // author, time and message both would get the same object ID, and Git drops a repeated parent,
    // so the graph meant to have four parents would have three.
    const std::string otherRoot =
        testing::trimmedLine(repository.git({"commit-tree", tree, "-m", "another root"}));
    // The one well-formed index commit: its only parent is the base. The next two each break that
    // rule, one by descending from another commit and one by having a second parent.
    const std::string index = commit({base});
    const std::string unrelatedIndex = commit({root});
    const std::string mergedIndex = commit({base, root});
    const std::string untrackedWithParent =
        testing::trimmedLine(repository.git({"commit-tree", tree, "-p", root, "-m", "untracked"}));

    const std::string graph = "This object does not have a supported standard stash graph.";
    // Each row departs from the standard shape in one respect. The last one shortens a real commit
    // ID to 12 digits: Git itself would resolve such a prefix, but the verification demands the
    // full ID.
    const struct {
        std::string name;
        std::string objectID;
        std::string message;
    } cases[] = {
        {"one parent", commit({base}), graph},
        {"four parents", commit({base, index, root, otherRoot}), graph},
        {"index commit on another parent", commit({base, unrelatedIndex}), graph},
        {"index commit with two parents", commit({base, mergedIndex}), graph},
        {"untracked commit with a parent", commit({base, index, untrackedWithParent}),
         "The stash's untracked parent is not a supported root commit."},
        {"abbreviated object ID", base.substr(0, 12),
         "The stash source no longer exists or is not a commit."},
    };
    for (const auto& testCase : cases) {
        const auto failure =
            failureOf([&] { (void)fixture.session->verifyStashGraph(GitObjectID{testCase.objectID}); });
        ASSERT_TRUE(failure) << testCase.name;
        EXPECT_EQ(failure->message, testCase.message) << testCase.name;
        // The failure must name the stash list request, whichever check raised it.
        EXPECT_EQ(failure->request, GitRequest::stashes()) << testCase.name;
    }
    // The hand-built standard shape passes.
    EXPECT_NO_THROW((void)fixture.session->verifyStashGraph(GitObjectID{commit({base, index, root})}));
}

TEST(StashGraphVerificationTests, ClosedSessionEndsTheVerificationWithACancellation) {
    auto fixture = openSession();
    fixture.repository.writeFile("README", "edited\n");
    fixture.repository.git({"stash", "--quiet"});
    const GitObjectID stash{fixture.repository.revParse("stash@{0}")};
    // Held at the last read: every Git read succeeds, yet the session closed meanwhile.
    std::atomic<int> overviews = 0;
    fixture.executor->holdWhen([&](const GitRequest& request) {
        return isStashOperation(request, [&](const StashGitOperation::Value& value) {
            // The type test comes first, so only overview reads are counted, and the comparison
            // holds for the second one alone. With the two sides swapped, other stash reads would
            // raise the count and the hold would land elsewhere.
            return std::holds_alternative<StashGitOperation::ContentsOverview>(value) && ++overviews == 2;
        });
    });
    auto verification =
        std::async(std::launch::async, [&] { return fixture.session->verifyStashGraph(stash); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    // Closing has to come before the release. In the other order the verification could finish and
    // return its contents before the session was closed.
    fixture.session->close();
    fixture.executor->release();
    EXPECT_THROW((void)verification.get(), CancellationError);
}

// ---- apply review ----

struct ApplyFixture {
    // The stash ID belongs to the repository inside this session fixture and means nothing in
    // another one, so the two travel together.
    SessionFixture session;
    GitObjectID stash;
};

// A repository with a stash that changed "README" and saved the untracked "notes.txt", and a clean
// working copy.
ApplyFixture stashWithUntrackedFile() {
    ApplyFixture fixture{.session = openSession(), .stash = {}};
    TemporaryRepository& repository = fixture.session.repository;
    repository.writeFile("README", "stashed\n");
    repository.writeFile("notes.txt", "notes\n");
    repository.git({"stash", "--quiet", "-u"});
    // Resolved to an object ID straight away, since the position in the stash list would name
    // another commit as soon as a test makes a further stash.
    fixture.stash = GitObjectID{repository.revParse("stash@{0}")};
    return fixture;
}

TEST(StashApplyReviewTests, CleanWorkingCopyGivesAConfirmableReviewThatIsStable) {
    auto fixture = stashWithUntrackedFile();
    RepositorySession& session = *fixture.session.session;
    const StashApplyPreview preview = session.previewStashApply(fixture.stash, true);
    EXPECT_FALSE(preview.blockingReason);
    EXPECT_TRUE(preview.canConfirm());
    EXPECT_EQ(preview.receivingHEAD->text().view(), fixture.session.repository.headObjectID());
    EXPECT_EQ(preview.currentBranch, "main");
    EXPECT_TRUE(preview.restoreIndex);
    // The stash touches two paths: README through its tracked change and notes.txt through its
    // untracked part. Both must be in the token, because applying the stash writes to both.
    ASSERT_EQ(preview.token.paths.size(), 2u);
    EXPECT_EQ(preview.token.paths[0].path, path("README"));
    EXPECT_TRUE(preview.token.paths[0].worktreeVersion);
    EXPECT_EQ(preview.token.paths[0].indexEntries.size(), 1u);
    // A touched path that exists neither in the working copy nor in the index.
    EXPECT_EQ(preview.token.paths[1].path, path("notes.txt"));
    EXPECT_FALSE(preview.token.paths[1].worktreeVersion);
    EXPECT_TRUE(preview.token.paths[1].indexEntries.empty());
    // Compares the whole preview, token included. A value that varied between two reviews of the
    // same state would make an unchanged repository look changed.
    EXPECT_EQ(session.previewStashApply(fixture.stash, true), preview);
}

TEST(StashApplyReviewTests, BlocksWithTheSentenceOfTheLastFailingCheck) {
    // Here the reason is optional: a row without one expects a review that is not blocked.
    struct Case {
        std::string name;
        std::function<void(TemporaryRepository&)> prepare;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"an untracked file",
         [](TemporaryRepository& repository) { repository.writeFile("other.txt", "x\n"); },
         "Apply requires a clean working copy: no staged, unstaged, untracked or conflicting changes, and no "
         "active operation."},
        {"an ignored file elsewhere",
         [](TemporaryRepository& repository) {
             // The pattern goes into the exclude file inside the Git folder because a new
             // .gitignore would itself be an untracked file, and the working copy would no longer
             // be clean.
             repository.writeFile(".git/info/exclude", "*.log\n");
             repository.writeFile("build.log", "x\n");
         },
         std::nullopt},
        {"a staged change, reported after the dirty working copy",
         [](TemporaryRepository& repository) {
             // A staged file fails two checks: the working copy is not clean, and the index
             // differs from the tree of HEAD. The index check comes later, so its sentence is the
             // one reported.
             repository.writeFile("other.txt", "x\n");
             repository.stage({"other.txt"});
         },
         "The receiving index does not match the actual HEAD tree. Resolve staged changes or "
         "replacement-object "
         "state before Apply."},
        {"sparse checkout",
         [](TemporaryRepository& repository) {
             repository.git({"config", "core.sparseCheckout", "true"});
         },
         "Applying stashes with sparse checkout is not supported."},
        {"a touched path with the skip-worktree flag",
         [](TemporaryRepository& repository) {
             // Only the flag changes and README keeps its committed content, so the check for a
             // clean working copy passes and the flag is the obstacle left to report.
             repository.git({"update-index", "--skip-worktree", "README"});
         },
         "A touched file has intent-to-add, assume-unchanged or skip-worktree flags. Clear those flags and "
         "verify a clean working copy before Apply."},
        {"an ignored file at a saved untracked path",
         [](TemporaryRepository& repository) {
             // An ignored file does not make the working copy dirty, so the status alone would let
             // the apply go ahead. The collision shows only when the paths saved in the stash are
             // compared with what is on disk.
             repository.writeFile(".git/info/exclude", "notes.txt\n");
             repository.writeFile("notes.txt", "ignored\n");
         },
         "A saved file collides with an existing ignored or tracked path. Move that path explicitly before "
         "applying."},
        {"a folder at a saved file path",
         [](TemporaryRepository& repository) {
             // The trailing slash makes the pattern match folders only. The folder is ignored and
             // the working copy counts as clean, yet a file cannot be restored where a folder
             // stands.
             repository.writeFile(".git/info/exclude", "notes.txt/\n");
             repository.writeFile("notes.txt/inner", "ignored\n");
         },
         "A saved path collides with an existing directory, symlink or unsupported parent. Move it "
         "explicitly "
         "before applying."},
    };
    for (const Case& testCase : cases) {
        auto fixture = stashWithUntrackedFile();
        testCase.prepare(fixture.session.repository);
        const StashApplyPreview preview = fixture.session.session->previewStashApply(fixture.stash, false);
        EXPECT_EQ(preview.blockingReason, testCase.reason) << testCase.name;
    }
}

TEST(StashApplyReviewTests, SymbolicLinkAtATouchedPathBlocksButNotElsewhere) {
    auto fixture = openSession();
    TemporaryRepository& repository = fixture.repository;
    // The link is committed before the stash is made, so it is present in HEAD and the index but
    // is not among the paths the stash changes. The first review must therefore pass.
    std::filesystem::create_symlink("README", repository.path() / "link");
    repository.stage({"link"});
    repository.commit("Link");
    repository.writeFile("README", "stashed\n");
    repository.git({"stash", "--quiet"});
    const GitObjectID untouched{repository.revParse("stash@{0}")};
    EXPECT_FALSE(fixture.session->previewStashApply(untouched, false).blockingReason);

    // A saved untracked link, absent from the working copy once stashed.
    std::filesystem::create_symlink("README", repository.path() / "newlink");
    repository.git({"stash", "--quiet", "-u"});
    const GitObjectID touching{repository.revParse("stash@{0}")};
    EXPECT_EQ(
        fixture.session->previewStashApply(touching, false).blockingReason,
        "A touched stash or receiving path contains an unsupported symlink, submodule or conflicted index "
        "entry.");
}

TEST(StashApplyReviewTests, NotAStashFailsWithTheGraphSentence) {
    auto fixture = openSession();
    // An ordinary commit is given in place of a stash. The result is a thrown failure and not a
    // preview with a blocking reason, because without a valid graph there is nothing to review.
    const auto failure = failureOf([&] {
        (void)fixture.session->previewStashApply(GitObjectID{fixture.repository.headObjectID()}, false);
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, RepositorySession::unsupportedStashGraphMessage);
}

TEST(StashApplyReviewTests, ReceivingRepositoryChangedWhileTheReviewReadsFailsIt) {
    auto fixture = stashWithUntrackedFile();
    // Holding the attributes read stops the review partway, after it has begun with a clean
    // working copy and before it can return a result.
    fixture.session.executor->holdWhen([](const GitRequest& request) {
        return isStashOperation(request, [](const StashGitOperation::Value& value) {
            return std::holds_alternative<StashGitOperation::BatchAttributes>(value);
        });
    });
    auto review = std::async(
        std::launch::async, [&] { return fixture.session.session->previewStashApply(fixture.stash, false); });
    ASSERT_TRUE(fixture.session.executor->waitUntilHeld());
    // Had this edit been there from the start, the review would have returned a blocking reason
    // about the unclean working copy. Arriving in the middle, it must make the review throw, since
    // the readings no longer describe a single state.
    fixture.session.repository.writeFile("README", "edited meanwhile\n");
    fixture.session.executor->release();
    const auto failure = failureOf([&] { (void)review.get(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, RepositorySession::stashApplyStateChangedMessage);
}

} // namespace stash_review_tests
} // namespace vandrel
