/*
 * Runs a real repository session against temporary Git repositories and checks what it keeps
 * before a command that loses work, and which untracked files a discard moves away. Most tests
 * build a Fixture, put the repository into a state, call open() and then review() to publish a
 * snapshot, and only then call prepareRecovery, validatedDiscardPaths or verifyActionScope.
 * Results are read back from outside the session: hidden references through Git, stored patches
 * through a catalog on the same folder, trashed files through RecordingTrash, and the number of
 * Git requests through the gated executor. Refusals are compared by message, usually together with
 * a check that no reference, folder or moved file was left behind.
 */
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/RecoveryPreparation.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace vandrel {
namespace recovery_preparation_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

// Moves items into a folder of the test instead of the user's Trash and remembers what it was given.
struct RecordingTrash {
    fs::path folder;
    // Shared rather than held by value, because the service's callback keeps its own copy of the
    // pointer while the test reads the same list afterwards.
    std::shared_ptr<std::vector<std::string>> moved = std::make_shared<std::vector<std::string>>();

    // The callback captures the folder and the list by value, so the service does not depend on
    // this struct staying alive. It reports a failed move by throwing, so a returned path means
    // that the item has moved.
    std::shared_ptr<const WorkingCopyTrashing> service() const {
        return std::make_shared<SystemWorkingCopyTrashService>(
            [folder = folder, moved = moved](int parent, const std::string& name,
                                             const fs::path& original) -> std::optional<fs::path> {
                fs::create_directories(folder);
                // The target is named by the number of items moved so far, so the first becomes
                // "0" and the second "1". Two items with the same file name therefore never
                // overwrite each other.
                const fs::path target = folder / std::to_string(moved->size());
                // The name is resolved inside the already opened parent folder, not through the
                // full original path. A rename only works within one file system, which is why the
                // tests put the folder beside the repository.
                if (::renameat(parent, name.c_str(), AT_FDCWD, target.c_str()) != 0) {
                    throw fs::filesystem_error("rename", original,
                                               std::error_code(errno, std::generic_category()));
                }
                // Recorded only after the rename succeeded, so an empty list proves that nothing
                // was moved. It holds the original path, not the numbered target.
                moved->push_back(original.native());
                return target;
            });
    }
};

// Runs `afterStatus` once Git has answered a status read, before the session sees the answer: the
// moment between the session's check of the working copy and its use of what it read.
class StatusHookExecutor final : public GitCommandExecuting {
public:
    StatusHookExecutor(std::shared_ptr<GitCommandExecuting> inner, std::function<void()> afterStatus)
        : inner_(std::move(inner)), afterStatus_(std::move(afterStatus)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // The answer is complete before the hook runs, so the session receives a listing from
        // before the hook's change.
        GitResponse response = inner_->execute(request, repositoryURL, backend, std::move(stop));
        if (request.requestCase() == GitRequest::Case::status && afterStatus_) {
            // The exchange empties the member before the hook is called, so it runs for the first
            // status read only and later reads pass straight through.
            std::exchange(afterStatus_, nullptr)();
        }
        return response;
    }
    // Streams are passed on without the hook; only a status request made through execute sets it
    // off.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    std::function<void()> afterStatus_;
};

// The stored file name: what follows the artifact's folder.
std::string fileNameOf(const RecoveryArtifactComponent& component) {
    // "abc/index.patch" gives "index.patch". Without a slash, find returns npos, and npos + 1
    // wraps to 0, so the whole path comes back.
    return component.relativePath.substr(component.relativePath.find('/') + 1);
}

// One repository with a single commit, plus the doubles and the session that work on it. The
// member order matters: the commit, the trash folder and the executor are all initialised from the
// repository, and on destruction the session goes first and the repository last. The session stays
// null until open() is called, so review() and component() need it first.
struct Fixture {
    TemporaryRepository repository = TemporaryRepository::create();
    std::string firstCommit = repository.commitFile("README", "first\n", "First");
    RecordingTrash trash{.folder = repository.temporaryFolder() / "Trash"};
    // Runs real Git and counts requests by their case. The counts belong to the fixture, not to a
    // session, so they go on adding up if open() is called again.
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<RepositorySession> session;

    // A session with the given recovery folder ("Recovery" in the temporary folder when empty).
    void open(std::optional<fs::path> recoveryFolder = std::nullopt) {
        // Replaces any earlier session. State prepared before this call is what the session finds;
        // changes made after review() are what it has not seen yet.
        session =
            openSessionOn(repository, executor,
                          {.fileTrashService = trash.service(), .recoveryFolder = std::move(recoveryFolder)});
    }
    // The session's view of the repository now: what a user reviews.
    void review() const { (void)session->refreshAll(); }

    std::string hiddenReference(const UUID& activity) const {
        return RecoveryReferenceTarget::hiddenReferenceName(activity, "original");
    }
    // The object the reference names, or nothing when it does not exist.
    std::optional<std::string> resolve(const std::string& reference) const {
        // A missing reference is an expected answer here, so this uses tryGit and takes empty
        // output as "does not exist".
        const testing::ProcessResult result = repository.tryGit({"rev-parse", "--verify", "-q", reference});
        if (result.standardOutput.empty()) {
            return std::nullopt;
        }
        return testing::trimmedLine(result.standardOutput);
    }
    std::vector<std::string> recoveryReferences() const {
        const std::string listing =
            repository.git({"for-each-ref", "--format=%(refname)", "refs/vandrel/recovery/"});
        std::vector<std::string> names;
        std::string::size_type start = 0;
        // Splits the listing into lines without an empty last entry: "a\nb\n" gives "a" and "b".
        // If the last line has no newline, end is npos, substr stops at the end of the text, and
        // start is set to the size to finish the loop.
        while (start < listing.size()) {
            const auto end = listing.find('\n', start);
            names.push_back(listing.substr(start, end - start));
            start = end == std::string::npos ? listing.size() : end + 1;
        }
        return names;
    }
    // The stored bytes of the manifest's component with that file name.
    std::string component(const RecoveryArtifactManifest& manifest, std::string_view fileName) const {
        // A fresh catalog on the session's folder reads the bytes back from disk, so the tests see
        // what was really stored. The dereference requires a session opened with usable storage.
        RecoveryArtifactCatalog catalog(*session->recoveryRoot(),
                                        RecoveryArtifactCatalog::defaultRetentionDays);
        for (const RecoveryArtifactComponent& each : manifest.components) {
            if (fileNameOf(each) == fileName) {
                std::ifstream in(catalog.componentURL(each), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        // Records a failure without ending the test. Because of it, a caller that expects an empty
        // patch still fails when the component is absent, although the returned text is empty too.
        ADD_FAILURE() << "no component " << fileName;
        return {};
    }
    bool hasArtifactFolder() const {
        // Looks only at the default folder name, so the answer means something only when open()
        // was given no other folder. An absent folder and an empty one both count as no artifact.
        const fs::path root = repository.temporaryFolder() / "Recovery";
        return fs::exists(root) && !fs::is_empty(root);
    }
};

// Runs the operation and returns the message of the refusal. The failure must carry no exit code,
// which tells a refusal by the session from a Git process that ended with an error. Other
// exception types pass through and fail the test; a normal return gives a text that matches none
// of the expected messages.
template <class Operation>
std::string refusalOf(Operation&& operation) {
    try {
        std::forward<Operation>(operation)();
    } catch (const GitCommandFailure& failure) {
        EXPECT_FALSE(failure.exitCode);
        return failure.message;
    }
    return "(no refusal)";
}

// Returns the stored file names in manifest order, so comparing the result also checks the order
// of the components.
std::vector<std::string> kinds(const RecoveryArtifactManifest& manifest) {
    std::vector<std::string> names;
    for (const auto& each : manifest.components) {
        names.push_back(fileNameOf(each));
    }
    return names;
}

std::string toUpper(std::string text) {
    // The character goes through unsigned char because std::toupper is undefined for negative
    // values other than EOF, which a plain char may hold.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// ---- hard reset ----

TEST(RecoveryPreparation, HardResetKeepsPatchesAndHeadThatRestoreEveryChangeExactly) {
    Fixture f;
    // The byte e9 followed by a dot is not valid UTF-8, so this name survives only if paths are
    // handled as bytes all the way into the patch and back.
    const std::string nonUTF8 = "caf\xe9.txt";
    // The length is given because the content starts with a zero byte, at which a plain C string
    // would end: four escaped bytes, a space, six letters and a newline make 12.
    const std::string binary("\x00\x01\xff\xfe binary\n", 12);
    f.repository.writeFile("notes.txt", "one\ntwo\n");
    f.repository.writeFile("image.bin", binary);
    f.repository.writeFile(nonUTF8, "latin-1 name\n");
    f.repository.stageAll();
    const std::string original = f.repository.commit("Files");
    // Staged and unstaged changes of one file, a changed binary file, a change of the odd name, a staged
    // new file.
    f.repository.writeFile("notes.txt", "one\ntwo\nstaged\n");
    // Staging between the two writes gives the file three versions: two lines in HEAD, three in
    // the index, four in the working tree. Each patch must then carry exactly one added line.
    f.repository.stage({"notes.txt"});
    f.repository.writeFile("notes.txt", "one\ntwo\nstaged\nunstaged\n");
    f.repository.writeFile("image.bin", std::string("\x00\x02\xff", 3));
    f.repository.writeFile(nonUTF8, "changed\n");
    f.repository.writeFile("added.txt", "new\n");
    f.repository.stage({"added.txt", "image.bin"});
    // Both diffs are taken before the session opens. They serve twice: to show that preparation
    // changed nothing staged, and as the goal of the restore at the end.
    const std::string stagedBefore = f.repository.git({"diff", "--cached", "--binary"});
    const std::string unstagedBefore = f.repository.git({"diff", "--binary"});
    f.open();
    f.review();

    // The activity's ID becomes the manifest's ID and also part of the hidden reference name, so
    // one value finds both.
    const UUID activity = UUID::random();
    const RecoveryPreparation preparation =
        f.session->prepareRecovery(RepositoryCommand::reset(f.firstCommit, ResetMode::hard), activity);

    ASSERT_TRUE(preparation.manifest);
    EXPECT_EQ(preparation.manifest->id, activity);
    EXPECT_EQ(preparation.manifest->kind, RecoveryArtifactKind::hardReset);
    EXPECT_EQ(kinds(*preparation.manifest), (std::vector<std::string>{"index.patch", "worktree.patch"}));
    ASSERT_TRUE(preparation.context);
    EXPECT_EQ(preparation.context->originalReference, GitReferenceName::make("refs/heads/main"));
    EXPECT_EQ(preparation.context->originalObjectID, GitObjectID{original});
    EXPECT_EQ(preparation.context->targetObjectID, GitObjectID{f.firstCommit});
    // A hard reset records only the original reference and object and the target object; the
    // fields for other kinds of command stay empty.
    EXPECT_FALSE(preparation.context->targetReference || preparation.context->mergeBaseObjectID ||
                 preparation.context->replayCount || preparation.context->merge);
    // The name is spelled out here instead of taken from hiddenReference(), so the format itself
    // is checked, including the lower-case ID.
    std::string lowerActivity = activity.text();
    std::ranges::transform(lowerActivity, lowerActivity.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string hidden = "refs/vandrel/recovery/" + lowerActivity + "/original";
    EXPECT_EQ(f.resolve(hidden), original);
    // Preparation changed nothing of the working copy.
    EXPECT_EQ(f.repository.git({"diff", "--cached", "--binary"}), stagedBefore);
    EXPECT_EQ(f.repository.git({"rev-parse", "HEAD"}), original + "\n");

    // The reset runs, and everything Git could forget is forgotten.
    const fs::path indexPatch = f.repository.temporaryFolder() / "index.patch";
    const fs::path worktreePatch = f.repository.temporaryFolder() / "worktree.patch";
    // git apply reads its patch from a file, so the stored bytes are written out first. The
    // temporary stream is closed at the end of the statement, so the file is complete before Git
    // opens it.
    std::ofstream(indexPatch, std::ios::binary) << f.component(*preparation.manifest, "index.patch");
    std::ofstream(worktreePatch, std::ios::binary) << f.component(*preparation.manifest, "worktree.patch");
    // After this reset main no longer reaches the original commit. Expiring the reflogs and
    // pruning at once takes away Git's usual grace period, so the hidden reference has to keep the
    // commit alive.
    f.repository.git({"reset", "--hard", f.firstCommit});
    f.repository.git({"reflog", "expire", "--expire=now", "--all"});
    f.repository.git({"gc", "--prune=now", "--quiet"});
    EXPECT_NO_THROW(f.repository.git({"cat-file", "-e", original + "^{commit}"}));

    // Back to the kept HEAD, then the index patch to the index, then the working-tree patch on top.
    f.repository.git({"reset", "--hard", hidden});
    // This patch was made against HEAD, so it fits only an index that equals the kept commit,
    // which the reset just above provides.
    f.repository.git({"apply", "--cached", "--binary", indexPatch.native()});
    // The second patch was made against the index, not HEAD. Writing the index out first gives
    // notes.txt its "staged" line and creates added.txt; without this step the patch would meet
    // files in the wrong state.
    f.repository.git({"checkout-index", "--all", "--force"});
    f.repository.git({"apply", "--binary", worktreePatch.native()});
    EXPECT_EQ(f.repository.git({"diff", "--cached", "--binary"}), stagedBefore);
    EXPECT_EQ(f.repository.git({"diff", "--binary"}), unstagedBefore);
    EXPECT_EQ(f.repository.readFile("notes.txt"), "one\ntwo\nstaged\nunstaged\n");
    EXPECT_EQ(f.repository.readFile("image.bin"), std::string("\x00\x02\xff", 3));
    EXPECT_EQ(f.repository.readFile(nonUTF8), "changed\n");

    // The last argument is the final part of the hidden name, so this removes exactly the
    // reference checked above.
    f.session->releaseRetainedObject(GitObjectID{original}, activity, "original");
    EXPECT_EQ(f.resolve(hidden), std::nullopt);
}

TEST(RecoveryPreparation, HardResetOfCleanWorkingCopyStoresTwoEmptyPatchesForFullIDsInEitherCase) {
    Fixture f;
    f.open();
    f.review();
    const std::string head = f.repository.headObjectID();
    // The upper-case spelling names the same commit, so a full ID must be accepted in either case.
    for (const std::string& target : {head, toUpper(head)}) {
        SCOPED_TRACE(target);
        const RecoveryPreparation preparation =
            f.session->prepareRecovery(RepositoryCommand::reset(target, ResetMode::hard), UUID::random());
        ASSERT_TRUE(preparation.manifest);
        // The patch is empty but must still exist as a component: component() records a failure if
        // the file name is missing from the manifest.
        EXPECT_EQ(f.component(*preparation.manifest, "index.patch"), "");
        EXPECT_EQ(f.component(*preparation.manifest, "worktree.patch"), "");
        EXPECT_EQ(preparation.context->targetObjectID, GitObjectID{target});
    }
}

TEST(RecoveryPreparation, HardResetRefusesUnsafeStatesAndTargetsThatAreNotFullObjectIDs) {
    // Each case pairs a repository state with a reset target. The first six make the state
    // unacceptable while the target is a full ID; the last five leave the repository alone and
    // vary only the target.
    struct Case {
        const char* name;
        // Changes the repository before the review; returns the reset target.
        std::function<std::string(TemporaryRepository&)> setUp;
    };
    const auto head = [](TemporaryRepository& repository) { return repository.headObjectID(); };
    // Full IDs in these repositories have 40 digits. The last target adds 1 and 24 more to reach
    // 65, one beyond the 64 digits of a SHA-256 ID, so neither length fits.
    const std::vector<Case> cases{
        {"detached HEAD",
         [&](TemporaryRepository& r) {
             // Checking out an object ID instead of a branch name detaches HEAD.
             r.checkout(r.headObjectID());
             return head(r);
         }},
        {"unborn branch",
         [&](TemporaryRepository& r) {
             // The ID is read before the switch, because HEAD does not resolve to a commit on an
             // unborn branch.
             const std::string target = head(r);
             r.git({"checkout", "--orphan", "fresh"});
             return target;
         }},
        {"merge in progress",
         [&](TemporaryRepository& r) {
             // The two branches change different files, so the merge succeeds without conflicts.
             // Stopping before the commit leaves only the merge state itself as the reason to
             // refuse.
             r.createBranch("side");
             r.checkout("side");
             r.commitFile("side.txt", "side\n", "Side");
             r.checkout("main");
             r.commitFile("main.txt", "main\n", "Main");
             r.git({"merge", "--no-commit", "--no-ff", "side"});
             return head(r);
         }},
        {"conflict",
         [&](TemporaryRepository& r) {
             // Both branches change README, so the merge stops with a conflict and a non-zero exit
             // code; that is why it goes through tryGit.
             r.createBranch("side");
             r.checkout("side");
             r.commitFile("README", "side\n", "Side");
             r.checkout("main");
             r.commitFile("README", "main\n", "Main");
             (void)r.tryGit({"merge", "side"});
             return head(r);
         }},
        {"untracked file",
         [&](TemporaryRepository& r) {
             r.writeFile("loose.txt", "x\n");
             return head(r);
         }},
        {"submodule checked out at another commit",
         [&](TemporaryRepository& r) {
             TemporaryRepository library = TemporaryRepository::create();
             library.commitFile("lib.txt", "lib\n", "Library");
             // Current Git refuses to clone a submodule from a local path by default, so the file
             // protocol is allowed for this one command.
             r.git({"-c", "protocol.file.allow=always", "submodule", "add", library.path().native(), "lib"});
             r.commit("Add library");
             // The library gains a commit that is then pulled inside "lib", so the submodule
             // stands at another commit than the one recorded in the parent's HEAD.
             library.commitFile("lib.txt", "lib, later\n", "Later library");
             r.git({"-C", "lib", "pull", "-q", "origin", "main"});
             return head(r);
         }},
        {"branch name", [](TemporaryRepository&) { return std::string("main"); }},
        {"six-digit prefix", [&](TemporaryRepository& r) { return head(r).substr(0, 6); }},
        {"seven-digit prefix", [&](TemporaryRepository& r) { return head(r).substr(0, 7); }},
        {"39 digits", [&](TemporaryRepository& r) { return head(r).substr(0, 39); }},
        {"65 digits", [&](TemporaryRepository& r) { return head(r) + "0" + std::string(24, 'a'); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A new repository for each case, because the states set up here, such as an open merge or
        // an unborn branch, would spoil the next one.
        Fixture f;
        const std::string target = each.setUp(f.repository);
        f.open();
        f.review();
        EXPECT_EQ(refusalOf([&] {
                      (void)f.session->prepareRecovery(RepositoryCommand::reset(target, ResetMode::hard),
                                                       UUID::random());
                  }),
                  RepositorySession::hardResetPreconditionsMessage);
        // The refusal has to come before any effect: no hidden reference, no stored artifact, and
        // not even a read of the patches.
        EXPECT_TRUE(f.recoveryReferences().empty());
        EXPECT_FALSE(f.hasArtifactFolder());
        EXPECT_EQ(f.executor->runCount(GitRequest::Case::recoveryPatch), 0u);
    }
}

TEST(RecoveryPreparation, HardResetWithSparseCheckoutIsRefusedBeforeAnyPatchIsRead) {
    Fixture f;
    // The setting alone leads to the refusal; no sparse patterns are written. It has a message of
    // its own, different from the one for the other preconditions.
    f.repository.git({"config", "core.sparseCheckout", "true"});
    f.open();
    f.review();
    EXPECT_EQ(refusalOf([&] {
                  (void)f.session->prepareRecovery(
                      RepositoryCommand::reset(f.repository.headObjectID(), ResetMode::hard), UUID::random());
              }),
              RepositorySession::hardResetSparseCheckoutMessage);
    EXPECT_EQ(f.executor->runCount(GitRequest::Case::recoveryPatch), 0u);
    EXPECT_TRUE(f.recoveryReferences().empty());
}

// What the user reviewed is the published snapshot; a commit or a staged change Git shows now but the
// review did not must not be reset away (or retained wrongly) on the strength of the old view.
TEST(RecoveryPreparation, RefusesWhenHeadOrChangesMovedSinceTheReview) {
    struct Case {
        const char* name;
        RepositoryCommand command;
        std::function<void(TemporaryRepository&)> changeAfterReview;
    };
    // Moves HEAD to a new commit while the branch name stays the same.
    const auto commit = [](TemporaryRepository& r) { r.commitFile("later.txt", "later\n", "Later"); };
    // Leaves HEAD where it is and changes only the index, so comparing commits alone would not
    // notice it.
    const auto stage = [](TemporaryRepository& r) {
        r.writeFile("README", "edited\n");
        r.stage({"README"});
    };
    // The new branch starts at the same commit, so the object ID is unchanged and only the branch
    // name tells the two states apart.
    const auto switchBranch = [](TemporaryRepository& r) {
        r.createBranch("other");
        r.checkout("other");
    };
    // The commands are built before the fixture of each case exists, so this extra repository
    // supplies a full object ID for them.
    Fixture probe;
    const std::string head = probe.repository.headObjectID();
    const std::vector<Case> cases{
        {"hard reset after a commit", RepositoryCommand::reset(head, ResetMode::hard), commit},
        {"hard reset after a staged change", RepositoryCommand::reset(head, ResetMode::hard), stage},
        {"mixed reset after a commit", RepositoryCommand::reset("HEAD~1", ResetMode::mixed), commit},
        {"revert after a branch switch", RepositoryCommand::revert(GitObjectID{head}), switchBranch},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Fixture f;
        f.open();
        f.review();
        // No second review follows, so the session still holds the snapshot from before the change
        // while Git already reports the new state.
        each.changeAfterReview(f.repository);
        EXPECT_EQ(refusalOf([&] { (void)f.session->prepareRecovery(each.command, UUID::random()); }),
                  RepositorySession::reviewedStateChangedMessage);
        EXPECT_TRUE(f.recoveryReferences().empty());
        EXPECT_FALSE(f.hasArtifactFolder());
    }
}

TEST(RecoveryPreparation, StorageFailuresReleaseTheHiddenReferenceAgain) {
    struct Case {
        const char* name;
        bool hasStorage;
        // A function of the head ID rather than a finished command, because each case has its own
        // repository. The lambdas capture nothing, so they convert to a plain function pointer.
        RepositoryCommand (*command)(const std::string& head);
    };
    const std::vector<Case> cases{
        {"hard reset without storage", false,
         [](const std::string& head) { return RepositoryCommand::reset(head, ResetMode::hard); }},
        {"soft reset without storage", false,
         [](const std::string& head) { return RepositoryCommand::reset(head, ResetMode::soft); }},
        {"hard reset, catalog cannot write", true,
         [](const std::string& head) { return RepositoryCommand::reset(head, ResetMode::hard); }},
        {"soft reset, catalog cannot write", true,
         [](const std::string& head) { return RepositoryCommand::reset(head, ResetMode::soft); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Fixture f;
        // A relative folder locates no storage; a file in place of the folder makes every write fail.
        const fs::path blocked = f.repository.temporaryFolder() / "blocked";
        std::ofstream(blocked) << "not a folder";
        f.open(each.hasStorage ? blocked / "Recovery" : fs::path("relative"));
        f.review();
        const RepositoryCommand command = each.command(f.repository.headObjectID());
        // The two failures surface differently: missing storage is a refusal with its own message,
        // while a failed write reaches the caller as the file system's exception.
        if (each.hasStorage) {
            EXPECT_THROW((void)f.session->prepareRecovery(command, UUID::random()), fs::filesystem_error);
        } else {
            EXPECT_EQ(refusalOf([&] { (void)f.session->prepareRecovery(command, UUID::random()); }),
                      RepositorySession::recoveryStorageUnavailableMessage);
        }
        // One command creates the hidden reference and one deletes it. The count shows that the
        // reference really existed for a while; an empty list alone would also fit a session that
        // never created it.
        EXPECT_EQ(f.executor->runCount(GitRequest::Case::command), 2u) << "kept, then released";
        EXPECT_TRUE(f.recoveryReferences().empty());
    }
}

TEST(RecoveryPreparation, ClosedSessionPreparesNothingAndTrashesNothing) {
    Fixture f;
    f.repository.writeFile("loose.txt", "untracked\n");
    f.open();
    f.review();
    // The snapshot has been published and an untracked file is present, so the closed session is
    // the only reason that nothing is prepared or moved.
    f.session->close();
    EXPECT_THROW((void)f.session->prepareRecovery(
                     RepositoryCommand::reset(f.repository.headObjectID(), ResetMode::hard), UUID::random()),
                 CancellationError);
    EXPECT_THROW((void)f.session->validatedDiscardPaths(
                     RepositoryCommand::discard({RepositoryPath::fromText("loose.txt")}), std::nullopt),
                 CancellationError);
    EXPECT_TRUE(f.recoveryReferences().empty());
    EXPECT_TRUE(f.trash.moved->empty());
}

// ---- retained objects ----

TEST(RecoveryPreparation, RetainedReferenceNamesTheOriginalReferenceAndObject) {
    Fixture f;
    // The tag names the same commit as HEAD, so every case below expects the same object ID,
    // whether the command concerns a branch, the tag or a detached HEAD.
    f.repository.createTag("v1");
    const std::string head = f.repository.headObjectID();
    struct Case {
        const char* name;
        RepositoryCommand command;
        std::function<void(TemporaryRepository&)> setUp;
        RecoveryArtifactKind kind;
        // Empty means a detached HEAD, where there is no reference to name.
        std::optional<std::string> originalReference;
    };
    const std::vector<Case> cases{
        {"soft reset on a branch", RepositoryCommand::reset("HEAD", ResetMode::soft), nullptr,
         RecoveryArtifactKind::retainedObject, "refs/heads/main"},
        {"cherry-pick", RepositoryCommand::cherryPick(GitObjectID{head}), nullptr,
         RecoveryArtifactKind::retainedObject, "refs/heads/main"},
        {"rebase start", RepositoryCommand::rebase(RebaseAction::start("main")), nullptr,
         RecoveryArtifactKind::retainedObject, "refs/heads/main"},
        {"verified tag deletion",
         RepositoryCommand::deleteVerifiedTag(*GitReferenceName::make("refs/tags/v1"), GitObjectID{head}),
         nullptr, RecoveryArtifactKind::deletedTag, "refs/tags/v1"},
        // Last: it leaves HEAD detached.
        {"mixed reset on a detached HEAD", RepositoryCommand::reset("HEAD", ResetMode::mixed),
         [&](TemporaryRepository& r) { r.checkout(head); }, RecoveryArtifactKind::retainedObject,
         std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.setUp) {
            each.setUp(f.repository);
        }
        // The session is reopened for each case on the same repository, so the earlier hidden
        // references remain. A new activity ID gives each case its own name.
        f.open();
        f.review();
        const UUID activity = UUID::random();
        const RecoveryPreparation preparation = f.session->prepareRecovery(each.command, activity);
        ASSERT_TRUE(preparation.manifest);
        EXPECT_EQ(preparation.manifest->kind, each.kind);
        // The stored text has two lines, the reference and the object: "refs/heads/main" and then
        // the ID, or "detached" in place of the reference.
        EXPECT_EQ(f.component(*preparation.manifest, "retained-reference.txt"),
                  each.originalReference.value_or("detached") + "\n" + head + "\n");
        EXPECT_EQ(f.resolve(f.hiddenReference(activity)), head);
        ASSERT_TRUE(preparation.context);
        EXPECT_EQ(preparation.context->originalReference,
                  each.originalReference ? GitReferenceName::make(*each.originalReference) : std::nullopt);
        EXPECT_EQ(preparation.context->originalObjectID, GitObjectID{head});
        // Unlike the hard reset to a full ID, these commands leave the target object empty.
        EXPECT_FALSE(preparation.context->targetObjectID);
    }
}

TEST(RecoveryPreparation, CommandsWithNothingToKeepGetTheEmptyPreparation) {
    // None of these is refused here, not even the invalid branch name or the missing stash entry:
    // preparation finds nothing to keep and returns normally.
    const std::vector<std::pair<const char*, RepositoryCommand>> cases{
        {"rebase continue", RepositoryCommand::rebase(RebaseAction::continueRebase())},
        {"rebase abort", RepositoryCommand::rebase(RebaseAction::abort())},
        {"branch missing from the snapshot", RepositoryCommand::deleteBranch("gone", true)},
        {"invalid branch name", RepositoryCommand::deleteBranch("bad..name", false)},
        {"stash entry missing from the snapshot", RepositoryCommand::stashDrop(3)},
        {"stage", RepositoryCommand::stage({RepositoryPath::fromText("README")})},
        {"empty discard", RepositoryCommand::discard({})},
    };
    Fixture f;
    f.open();
    f.review();
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        // Equality with a default value means that neither a manifest nor a context was filled in.
        EXPECT_EQ(f.session->prepareRecovery(command, UUID::random()), RecoveryPreparation{});
    }
    EXPECT_TRUE(f.recoveryReferences().empty());
    EXPECT_FALSE(f.hasArtifactFolder());
}

TEST(RecoveryPreparation, HeadCommandsOnAnUnbornBranchKeepNothing) {
    Fixture f;
    f.repository.git({"checkout", "--orphan", "fresh"});
    f.open();
    f.review();
    // HEAD names no commit on the new branch, so there is no original object to retain. The first
    // commit still exists, so the revert's own target is a real one.
    for (const RepositoryCommand& command : {RepositoryCommand::reset("HEAD", ResetMode::mixed),
                                             RepositoryCommand::revert(GitObjectID{f.firstCommit})}) {
        EXPECT_EQ(f.session->prepareRecovery(command, UUID::random()), RecoveryPreparation{});
    }
    EXPECT_TRUE(f.recoveryReferences().empty());
}

// ---- tracked discard ----

TEST(RecoveryPreparation, TrackedDiscardStoresThePatchOfTrackedPathsOnly) {
    Fixture f;
    f.repository.commitFile("kept.txt", "same\n", "Kept");
    f.repository.writeFile("README", "edited\n");
    f.repository.writeFile("loose.txt", "untracked\n");
    f.open();
    f.review();
    const auto path = RepositoryPath::fromText;

    // One changed tracked file and one untracked file are asked for together; only the first can
    // be expressed as a diff, and the second must not hinder it.
    const RecoveryPreparation both = f.session->prepareRecovery(
        RepositoryCommand::discard({path("README"), path("loose.txt")}), UUID::random());
    ASSERT_TRUE(both.manifest);
    EXPECT_EQ(both.manifest->kind, RecoveryArtifactKind::trackedDiscard);
    // A discard moves no commit, so there is no original reference or object to describe.
    EXPECT_FALSE(both.context);
    const std::string patch = f.component(*both.manifest, "tracked-worktree.patch");
    // The expected patch compares the working tree with the index and is limited to README, with
    // full object IDs and binary content.
    EXPECT_EQ(patch, f.repository.git({"diff", "--binary", "--full-index", "--", "README"}));
    EXPECT_EQ(patch.find("loose.txt"), std::string::npos);

    // Unchanged tracked files give an empty patch, untracked files none at all: nothing is stored.
    EXPECT_EQ(f.session->prepareRecovery(RepositoryCommand::discard({path("kept.txt")}), UUID::random()),
              RecoveryPreparation{});
    EXPECT_EQ(f.session->prepareRecovery(RepositoryCommand::discard({path("loose.txt")}), UUID::random()),
              RecoveryPreparation{});
    EXPECT_TRUE(f.recoveryReferences().empty());
}

// More changed paths than one command line holds (2.3 MB of paths, 2 MiB with the environment): the
// patch is read in parts and kept whole.
TEST(RecoveryPreparation, TrackedDiscardOfMorePathsThanACommandLineHoldsKeepsTheWholePatch) {
    Fixture f;
    std::vector<RepositoryPath> paths;
    // Ten folders with 550 files make 5500 paths of about 419 bytes each, some 2.3 million bytes
    // in all. Each part of a path stays below the usual limit of 255 bytes for a name.
    for (int folder = 0; folder < 10; ++folder) {
        const std::string folderName =
            "folder-" + std::to_string(folder) + "-" + std::string(200, 'x') + "/" + std::string(200, 'y');
        fs::create_directories(f.repository.path() / folderName);
        for (int file = 0; file < 550; ++file) {
            paths.push_back(RepositoryPath::fromText(folderName + "/file-" + std::to_string(file)));
            std::ofstream(f.repository.path() / paths.back().bytes) << "before\n";
        }
    }
    // Staging everything with a single option avoids putting the paths on this command line.
    f.repository.git({"add", "-A"});
    f.repository.git({"commit", "-q", "-m", "many"});
    // Rewriting the files after the commit makes every one of them a change that the patch must
    // contain.
    for (const RepositoryPath& path : paths) {
        std::ofstream(f.repository.path() / path.bytes) << "after\n";
    }
    // Git lists a diff in byte order of the paths. The loop created file-2 before file-10, but
    // byte order puts file-10 first; with sorted paths, the parts joined together can equal one
    // undivided diff.
    std::sort(paths.begin(), paths.end(), [](const RepositoryPath& left, const RepositoryPath& right) {
        return left.bytes < right.bytes;
    });
    f.open();
    f.review();

    const RecoveryPreparation preparation =
        f.session->prepareRecovery(RepositoryCommand::discard(paths), UUID::random());
    ASSERT_TRUE(preparation.manifest);
    // The comparison diff names no paths, so Git can produce it in one run.
    EXPECT_EQ(f.component(*preparation.manifest, "tracked-worktree.patch"),
              f.repository.git({"diff", "--binary", "--full-index"}));
}

TEST(RecoveryPreparation, TrackedDiscardWithoutStorageIsRefusedUnlessNothingNeedsKeeping) {
    Fixture f;
    f.repository.writeFile("README", "edited\n");
    f.repository.writeFile("loose.txt", "untracked\n");
    // A relative folder locates no storage. The untracked path still gets the empty preparation,
    // because storage is needed only once there is a patch to keep; the changed README does need
    // it and is refused.
    f.open(fs::path("relative"));
    f.review();
    EXPECT_EQ(f.session->prepareRecovery(RepositoryCommand::discard({RepositoryPath::fromText("loose.txt")}),
                                         UUID::random()),
              RecoveryPreparation{});
    EXPECT_EQ(refusalOf([&] {
                  (void)f.session->prepareRecovery(
                      RepositoryCommand::discard({RepositoryPath::fromText("README")}), UUID::random());
              }),
              RepositorySession::recoveryStorageUnavailableMessage);
}

// ---- working-copy scope ----

TEST(WorkingCopyActionScope, RefusesAChangedStatusBeforeAskingTheCaller) {
    Fixture f;
    f.repository.writeFile("README", "edited\n");
    f.open();
    f.review();
    const RepositoryStatus reviewed = f.session->currentSnapshot().status;
    // Counts the calls of isCurrent, which shows whether the caller was asked at all and not only
    // what it answered.
    int asked = 0;
    const auto scope = [&](std::optional<RepositoryStatus> expected, bool current) {
        return WorkingCopyActionScope{.expectedStatus = std::move(expected), .isCurrent = [&asked, current] {
                                          ++asked;
                                          return current;
                                      }};
    };

    f.session->verifyActionScope(std::nullopt);
    // The single status read counted here comes from review().
    EXPECT_EQ(f.executor->runCount(GitRequest::Case::status), 1u) << "no scope reads nothing";
    // With an expected status, the session reads the status again, finds it equal and then asks
    // the caller once.
    f.session->verifyActionScope(scope(reviewed, true));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refusalOf([&] { f.session->verifyActionScope(scope(std::nullopt, false)); }),
              RepositorySession::actionScopeNotCurrentMessage);
    EXPECT_EQ(f.executor->runCount(GitRequest::Case::status), 2u) << "no expected status reads nothing";

    // How far the branch is ahead and the name of its upstream do not count as a change of the
    // working copy, so this scope is still accepted.
    RepositoryStatus upstreamMoved = reviewed;
    upstreamMoved.branch.aheadCount = 5;
    upstreamMoved.branch.upstreamName = "origin/main";
    f.session->verifyActionScope(scope(upstreamMoved, true));

    // Another commit ID, or one different flag on a single changed file, is enough for a refusal.
    // The edited README guarantees that changes[0] exists.
    RepositoryStatus otherCommit = reviewed;
    otherCommit.branch.objectID = GitObjectID{std::string(40, '1')};
    RepositoryStatus otherFlag = reviewed;
    otherFlag.changes[0].isSubmodule = true;
    // Reset because the scopes above have already asked the caller; from here on any call would
    // show up.
    asked = 0;
    for (const RepositoryStatus& expected : {otherCommit, otherFlag}) {
        EXPECT_EQ(refusalOf([&] { f.session->verifyActionScope(scope(expected, true)); }),
                  RepositorySession::workingCopyChangedMessage);
    }
    // The status is compared first, so a mismatch ends the check before the caller is consulted.
    EXPECT_EQ(asked, 0);
}

TEST(DiscardValidation, MovesUntrackedFilesToTheTrashAndLeavesTrackedOnesToGit) {
    Fixture f;
    f.repository.writeFile("README", "edited\n");
    f.repository.writeFile("loose.txt", "untracked\n");
    f.repository.writeFile("dir/deep.txt", "untracked\n");
    f.open();
    f.review();
    const auto path = RepositoryPath::fromText;

    // README is listed twice between and after the untracked files, to show what happens to order
    // and duplicates.
    const std::optional<RepositoryCommand> narrowed = f.session->validatedDiscardPaths(
        RepositoryCommand::discard({path("dir/deep.txt"), path("README"), path("loose.txt"), path("README")}),
        std::nullopt);

    ASSERT_TRUE(narrowed);
    // Only the tracked paths remain for Git. Order and repetition are kept as given: README
    // appears twice because it was asked for twice.
    EXPECT_EQ(*narrowed, RepositoryCommand::discard({path("README"), path("README")}));
    const std::string root = f.repository.path().native();
    // The files leave in the order of the request, each recorded with its full original path.
    EXPECT_EQ(*f.trash.moved, (std::vector<std::string>{root + "/dir/deep.txt", root + "/loose.txt"}));
    EXPECT_EQ(f.repository.readFile("README"), "edited\n");

    // A command that is not a discard comes back unchanged.
    const RepositoryCommand stage = RepositoryCommand::stage({path("README")});
    EXPECT_EQ(f.session->validatedDiscardPaths(stage, std::nullopt), stage);
}

TEST(DiscardValidation, ChecksTheScopeBeforeAnyFileLeavesEvenWhenAllPathsAreUntracked) {
    Fixture f;
    f.repository.writeFile("loose.txt", "untracked\n");
    f.open();
    f.review();
    RepositoryStatus stale = f.session->currentSnapshot().status;
    // An expected status without changes contradicts what Git reports, since loose.txt is there as
    // an untracked file.
    stale.changes.clear();
    const RepositoryCommand discard = RepositoryCommand::discard({RepositoryPath::fromText("loose.txt")});

    // The callback may be empty here because the status mismatch refuses first. The second call
    // turns this round: no expected status, and a caller that answers no.
    EXPECT_EQ(refusalOf([&] {
                  (void)f.session->validatedDiscardPaths(
                      discard, WorkingCopyActionScope{.expectedStatus = stale, .isCurrent = nullptr});
              }),
              RepositorySession::workingCopyChangedMessage);
    EXPECT_EQ(refusalOf([&] {
                  (void)f.session->validatedDiscardPaths(
                      discard, WorkingCopyActionScope{.expectedStatus = std::nullopt,
                                                      .isCurrent = [] { return false; }});
              }),
              RepositorySession::actionScopeNotCurrentMessage);
    // Untracked files are moved by this very method, not by a later Git command, so a check made
    // after it would come too late.
    EXPECT_TRUE(f.trash.moved->empty());
    EXPECT_EQ(f.repository.readFile("loose.txt"), "untracked\n");
}

TEST(DiscardValidation, SplitsPathsByWhatGitReportsNowNotByThePublishedStatus) {
    Fixture f;
    f.repository.writeFile("added.txt", "soon staged\n");
    f.open();
    f.review();
    // The published snapshot still lists this file as untracked, while Git now has it in the
    // index. Going by the snapshot would move it to the trash; going by Git leaves it in the
    // narrowed command.
    f.repository.stage({"added.txt"});
    f.repository.writeFile("added.txt", "soon staged, then edited\n");
    // This file is absent from the snapshot altogether, yet it must be recognised as untracked and
    // moved.
    f.repository.writeFile("later.txt", "untracked after the review\n");
    const auto path = RepositoryPath::fromText;

    const std::optional<RepositoryCommand> narrowed = f.session->validatedDiscardPaths(
        RepositoryCommand::discard({path("added.txt"), path("later.txt")}), std::nullopt);

    EXPECT_EQ(narrowed, RepositoryCommand::discard({path("added.txt")}));
    EXPECT_EQ(*f.trash.moved, (std::vector<std::string>{(f.repository.path() / "later.txt").native()}));
    EXPECT_EQ(f.repository.readFile("added.txt"), "soon staged, then edited\n");
}

TEST(DiscardValidation, TrashesANameThatIsNotUTF8AsItsOwnBytes) {
    Fixture f;
    const std::string latin1 = "caf\xe9.txt";
    // The bytes ef bf bd are the UTF-8 form of the replacement character, so this is the name that
    // a lossy conversion of the first one would give. Both files exist, so such a conversion would
    // move the wrong one.
    const std::string replaced = "caf\xef\xbf\xbd.txt";
    f.repository.writeFile(latin1, "latin-1\n");
    f.repository.writeFile(replaced, "replacement character\n");
    f.open();
    f.review();

    // The result is empty because the only path was untracked and has been moved, which leaves no
    // discard for Git to run.
    EXPECT_EQ(f.session->validatedDiscardPaths(
                  RepositoryCommand::discard({RepositoryPath::fromBytes(latin1)}), std::nullopt),
              std::nullopt);
    EXPECT_EQ(*f.trash.moved, (std::vector<std::string>{(f.repository.path() / latin1).native()}));
    EXPECT_EQ(f.repository.readFile(replaced), "replacement character\n");
}

TEST(DiscardValidation, RefusesAnUntrackedPathWhoseFolderBecameALinkOutsideTheTree) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    repository.writeFile("dir/victim.txt", "untracked\n");
    const fs::path outside = repository.temporaryFolder() / "outside";
    fs::create_directories(outside);
    // The outside file has the same name as the untracked one, so "dir/victim.txt" still leads to
    // an existing file once the folder is a link.
    std::ofstream(outside / "victim.txt") << "not in the repository\n";
    RecordingTrash trash{.folder = repository.temporaryFolder() / "Trash"};
    // The folder is swapped for a link right after Git has listed the file as untracked.
    auto executor = std::make_shared<StatusHookExecutor>(realExecutorFor(repository), [&] {
        fs::remove_all(repository.path() / "dir");
        fs::create_directory_symlink(outside, repository.path() / "dir");
    });
    // There is no review before the discard: its status read would use up the hook, which runs
    // only once, and the folder would be swapped too early.
    const auto session = openSessionOn(repository, executor, {.fileTrashService = trash.service()});

    EXPECT_EQ(refusalOf([&] {
                  (void)session->validatedDiscardPaths(
                      RepositoryCommand::discard({RepositoryPath::fromText("dir/victim.txt")}), std::nullopt);
              }),
              RepositorySession::discardOutsideRepositoryMessage);
    EXPECT_TRUE(trash.moved->empty());
    // A move through the link would have taken this file, so its presence and the empty list
    // together show that the path was refused before the trash service moved anything.
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
}

} // namespace recovery_preparation_tests
} // namespace vandrel
