#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/RepositoryRecoveryService.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
namespace recovery_service_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A repository with one commit, a session that records its work in a journal and keeps artifacts in
// the test's recovery folder, and a recovery service over the same folder, coordinator and executor.
struct RecoveryFixture {
    TemporaryRepository repository = TemporaryRepository::create();
    std::string firstCommit = repository.commitFile("README", "first\n", "First");
    std::unique_ptr<RepositoryMutationCoordinator> coordinator =
        std::make_unique<RepositoryMutationCoordinator>();
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(500);
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    fs::path recoveryRoot = repository.temporaryFolder() / "Recovery";
    std::shared_ptr<RecoveryArtifactCatalog> catalog = std::make_shared<RecoveryArtifactCatalog>(
        recoveryRoot, RecoveryArtifactCatalog::defaultRetentionDays);
    RepositoryRecoveryService service{catalog, *coordinator};
    std::shared_ptr<RepositorySession> session;
    // Repositories a test needs beside this one (a submodule's source).
    std::vector<TemporaryRepository> others;

    // Runs the command through a session, after a refresh (what the user reviewed), and returns the newest
    // activity record that kept an artifact of `kind`.
    RepositoryActivityRecord executeRecorded(const RepositoryCommand& command, RecoveryArtifactKind kind) {
        openSession();
        (void)session->execute(command);
        return newestRecord(kind);
    }

    // Skips or aborts the stopped operation as the user confirms it after its review, and returns the
    // record of what it discarded.
    RepositoryActivityRecord stopOperation(const RepositoryCommand& command) {
        openSession();
        const OperationStopReview review = session->reviewOperationStop();
        (void)session->performReviewedOperationStop(command, review);
        return newestRecord(RecoveryArtifactKind::trackedDiscard);
    }

    // Deletes a local branch through the reviewed deletion, acknowledged, and returns its record.
    RepositoryActivityRecord deleteBranchReviewed(const std::string& name) {
        openSession();
        const BranchDeletionPreview preview = session->previewBranchDeletion(
            {GitReferenceName::make("refs/heads/" + name).value()}, true, false, std::nullopt);
        (void)session->deleteReviewedBranches(preview, true);
        return newestRecord(RecoveryArtifactKind::deletedBranch);
    }

    void openSession() {
        if (!session) {
            session = openSessionOn(repository, executor,
                                    {.journal = journal,
                                     .recoveryFolder = recoveryRoot,
                                     .mutationCoordinator = coordinator.get()});
        }
        (void)session->refreshAll();
    }

    RepositoryActivityRecord newestRecord(RecoveryArtifactKind kind) const {
        for (const RepositoryActivityRecord& record : journal->activityPage({}, std::nullopt, 100).records) {
            if (record.recovery && record.recovery->kind == kind) {
                return record;
            }
        }
        throw std::logic_error("no record kept an artifact of that kind");
    }

    // A record made by hand around a fresh artifact of `kind`.
    RepositoryActivityRecord
    handRecord(RecoveryArtifactKind kind, const std::vector<RecoveryArtifactInput>& inputs,
               std::optional<std::string> before, std::optional<std::string> after = std::nullopt,
               std::optional<std::string> reference = std::nullopt,
               std::optional<Date> createdAt = std::nullopt, UUID id = UUID::random()) {
        RecoveryArtifactManifest manifest =
            catalog->createArtifact(id, kind, inputs, createdAt.value_or(SystemClock::shared().now()));
        const auto objectID = [](const std::optional<std::string>& text) -> std::optional<GitObjectID> {
            return text ? std::optional(GitObjectID{*text}) : std::nullopt;
        };
        return RepositoryActivityRecord::make(
            id, std::nullopt, fromRepositoryURL(urlOf(repository.path())), RepositoryActivityKind::unknown,
            RepositoryActivitySource::user, ActivitySubject::make("Test"),
            RepositoryActivityOutcome::completed, SystemClock::shared().now(), SystemClock::shared().now(),
            std::nullopt, std::move(manifest), objectID(before), objectID(after),
            reference ? GitReferenceName::make(*reference) : std::nullopt, std::nullopt);
    }

    RepositoryRecoveryReceipt restore(const RepositoryActivityRecord& record,
                                      const std::optional<GitBranchName>& branch = std::nullopt,
                                      std::stop_token stop = {}) {
        return service.restore(record, branch, systemGitBackend(), executor, stop);
    }

    RepositoryRecoveryError refusalOf(const RepositoryActivityRecord& record,
                                      const std::optional<GitBranchName>& branch = std::nullopt) {
        return thrownBy<RepositoryRecoveryError>([&] { (void)restore(record, branch); });
    }

    std::size_t commandRuns() const { return executor->runCount(GitRequest::Case::command); }
    std::string revParse(const std::string& revision) const { return repository.revParse(revision); }
    std::string git(const std::vector<std::string>& arguments) const { return repository.git(arguments); }
    // HEAD's reference, empty when detached.
    std::string symbolicHead() const {
        return testing::trimmedLine(repository.tryGit({"symbolic-ref", "-q", "HEAD"}).standardOutput);
    }
    std::string porcelainStatus() const {
        return repository.git({"status", "--porcelain=v1", "-z", "--untracked-files=all"});
    }
};

// Stops a rebase of "Topic side" onto main at its README conflict.
void stopARebase(RecoveryFixture& f) {
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    (void)f.repository.commitFile("README", "topic side\n", "Topic side");
    (void)f.repository.tryGit({"rebase", "main"});
}

RecoveryArtifactInput input(RecoveryArtifactComponentKind kind, std::string fileName, std::string bytes) {
    return RecoveryArtifactInput{.kind = kind, .fileName = std::move(fileName), .bytes = std::move(bytes)};
}

RepositoryPath pathOf(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// ---- restore entry and simple restores ----

TEST(RecoveryService, DiscardedTrackedChangesComeBackIntoTheirFilesAndLeaveTheIndexAlone) {
    for (const bool noPrefix : {false, true}) {
        SCOPED_TRACE(noPrefix ? "diff.noprefix" : "default prefixes");
        RecoveryFixture f;
        f.repository.writeFile("src/app.txt", "one\ntwo\n");
        f.repository.writeFile("app.txt", "top level\n");
        f.repository.writeFile("staged.txt", "old\n");
        f.repository.stageAll();
        f.repository.commit("Files");
        if (noPrefix) {
            f.git({"config", "diff.noprefix", "true"});
        }
        f.repository.writeFile("src/app.txt", "one\ntwo\nthree\n");
        f.repository.writeFile("staged.txt", "new\n");
        f.repository.stage({"staged.txt"});
        const std::string indexBefore = f.git({"ls-files", "-s"});

        const RepositoryActivityRecord record = f.executeRecorded(
            RepositoryCommand::discard({pathOf("src/app.txt")}), RecoveryArtifactKind::trackedDiscard);
        ASSERT_EQ(f.repository.readFile("src/app.txt"), "one\ntwo\n");

        const RepositoryRecoveryReceipt receipt = f.restore(record);

        EXPECT_EQ(f.repository.readFile("src/app.txt"), "one\ntwo\nthree\n");
        EXPECT_EQ(f.repository.readFile("app.txt"), "top level\n");
        EXPECT_EQ(f.git({"ls-files", "-s"}), indexBefore);
        EXPECT_EQ(f.git({"diff", "--cached", "--name-only"}), "staged.txt\n");
        EXPECT_EQ(receipt, (RepositoryRecoveryReceipt{
                               .activityID = record.id,
                               .repositoryURL = urlOf(f.repository.path().string() + "/"),
                               .summary = "Restored tracked working-copy changes.",
                               .appliedComponents = {RecoveryArtifactComponentKind::trackedPatch},
                               .resultingHEAD = std::nullopt}));
    }
}

// Every path of the working tree below the root as it stands: a file's bytes and execute bit, a link's
// target; the Git folder and the artifacts' folder left out.
std::map<std::string, std::string> workingTree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: a link to a link to itself has no canonical path.
        const std::string relative = it->path().lexically_relative(root).string();
        if (relative == ".git" || relative == "Recovery") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink()) {
            entries[relative] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            const bool executable =
                (fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
            entries[relative] = (executable ? "executable " : "file ") + readBytes(it->path());
        }
    }
    return entries;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The index at stage 0 and the paths only intended to be added, less the paths named.
std::string indexWithout(const RecoveryFixture& f, const std::vector<std::string>& left) {
    std::string kept;
    for (const std::string& line : linesOf(f.git({"ls-files", "--stage"}))) {
        bool skip = false;
        for (const std::string& path : left) {
            skip = skip || line.ends_with("\t" + path);
        }
        if (!skip) {
            kept += line + "\n";
        }
    }
    for (const std::string& line : linesOf(f.git({"status", "--porcelain=v2", "--untracked-files=no"}))) {
        if (line.starts_with("1 .A")) {
            kept += "intent to add: " + line.substr(line.rfind(' ') + 1) + "\n";
        }
    }
    return kept;
}

// The user's work around a stopped rebase or pick of "Topic side" onto main: staged edits with other
// working edits, a staged deletion, a move, a path only intended to be added, a file taken out of the
// index and ignored, a CRLF edit under "text=auto", an executable bit, a new link target, and the
// conflicted README resolved.
void stopWithTheUsersWork(RecoveryFixture& f, RepositoryOperationKind kind, bool mixedEdits) {
    f.repository.writeFile(".gitattributes", "*.txt text=auto\n");
    f.repository.writeFile("staged.txt", "staged base\n");
    f.repository.writeFile("mixed.txt", "mixed base\n");
    f.repository.writeFile("removed.txt", "removed base\n");
    f.repository.writeFile("moved.txt", "moved base\n");
    f.repository.writeFile("secret.env", "committed secret\n");
    f.repository.writeFile("lines.txt", "one\ntwo\n");
    f.repository.writeFile("run.sh", "echo run\n");
    fs::create_symlink("staged.txt", f.repository.path() / "link");
    f.repository.stageAll();
    f.repository.commit("Files");
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    const std::string topic = f.repository.commitFile("README", "topic side\n", "Topic side");
    if (kind == RepositoryOperationKind::rebase) {
        (void)f.repository.tryGit({"rebase", "main"});
    } else {
        f.repository.checkout("main");
        (void)f.repository.tryGit({"cherry-pick", topic});
    }
    f.repository.writeFile("README", "resolved\n");
    f.repository.writeFile("staged.txt", "staged only\n");
    f.git({"add", "staged.txt"});
    f.git({"rm", "-q", "removed.txt"});
    f.git({"mv", "moved.txt", "moved-here.txt"});
    f.git({"rm", "-q", "--cached", "secret.env"});
    f.repository.writeFile(".git/info/exclude", "secret.env\n");
    f.repository.writeFile("secret.env", "the user's own secret\n");
    if (mixedEdits) {
        // A pick's abort refuses a file with staged and unstaged edits or only intended to be added, and
        // keeps unstaged edits anyway.
        f.repository.writeFile("new.txt", "intended\n");
        f.git({"add", "-N", "new.txt"});
        f.repository.writeFile("mixed.txt", "mixed staged\n");
        f.git({"add", "mixed.txt"});
        f.repository.writeFile("mixed.txt", "mixed working\n");
        f.repository.writeFile("lines.txt", "one\r\ntwo\r\nthree\r\n");
        fs::permissions(f.repository.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
        fs::remove(f.repository.path() / "link");
        fs::create_symlink("moved-here.txt", f.repository.path() / "link");
    }
}

// One way a stopped operation ends by discarding the user's changes.
struct StopCase {
    std::string name;
    RepositoryOperationKind kind;
    RepositoryCommand command;
};

// A rebase's skip and abort, and a cherry-pick's abort.
std::vector<StopCase> discardingStops() {
    return {
        {"rebase skip", RepositoryOperationKind::rebase,
         RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}})},
        {"rebase abort", RepositoryOperationKind::rebase, RepositoryCommand::rebase(RebaseAction::abort())},
        {"cherry-pick abort", RepositoryOperationKind::cherryPick,
         RepositoryCommand::of(RepositoryCommand::CherryPickAbort{})},
    };
}

// What a skip or abort discards comes back exactly, staged and unstaged, once the operation has ended:
// the index entries as they were staged (edits, a deletion, a move, an intent to add), every working
// file's bytes, mode and link target, and the file the user had taken out of the index, which the
// reset wrote over with the commit's version.
TEST(RecoveryService, WhatTheSkipOrAbortOfAStoppedOperationDiscardsComesBackExactly) {
    for (const StopCase& each : discardingStops()) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        const bool rebases = each.kind == RepositoryOperationKind::rebase;
        stopWithTheUsersWork(f, each.kind, rebases);
        const std::map<std::string, std::string> filesBefore = workingTree(f.repository.path());
        const std::string indexBefore = indexWithout(f, {"README"});
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();

        (void)f.session->performReviewedOperationStop(each.command, review);
        ASSERT_EQ(f.repository.readFile("secret.env"), "committed secret\n");
        const RepositoryActivityRecord record = f.newestRecord(RecoveryArtifactKind::trackedDiscard);

        const RepositoryRecoveryReceipt receipt = f.restore(record);
        EXPECT_EQ(receipt.summary, "Restored tracked working-copy changes.");
        EXPECT_EQ(workingTree(f.repository.path()), filesBefore);
        EXPECT_EQ(indexWithout(f, {"README"}), indexBefore);
        EXPECT_EQ(f.repository.readFile("README"), "resolved\n");
    }
}

// Line endings come back as the user had them, whatever the conversion settings would make of them.
TEST(RecoveryService, ASkipsRestoreKeepsEachFilesLineEndingsWhateverGitConverts) {
    struct Case {
        std::string setting;
        std::string userBytes;
    };
    const std::vector<Case> cases{
        {"input", "one\r\ntwo\r\n"},
        {"true", "one\ntwo\nthree\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.setting);
        RecoveryFixture f;
        f.git({"config", "core.autocrlf", each.setting});
        f.repository.commitFile("lines.txt", "one\n", "Lines");
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.tryGit({"rebase", "main"});
        f.repository.writeFile("lines.txt", each.userBytes);
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();
        (void)f.session->performReviewedOperationStop(
            RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), review);
        (void)f.restore(f.newestRecord(RecoveryArtifactKind::trackedDiscard));
        EXPECT_EQ(f.repository.readFile("lines.txt"), each.userBytes);
    }
}

// A skip whose rebase goes on to a commit that changes an edited file still gives every file back; a
// file changed after the skip is left as it is and named, and nothing else is held back.
TEST(RecoveryService, ASkipsRestoreGivesBackEveryFileThatDidNotChangeSinceAndNamesTheOthers) {
    RecoveryFixture f;
    f.repository.commitFile("NOTES", "notes\n", "Notes");
    f.repository.commitFile("TODO", "todo\n", "Todo");
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    (void)f.repository.commitFile("README", "topic side\n", "Topic side");
    (void)f.repository.commitFile("NOTES", "notes from topic\n", "Topic notes");
    (void)f.repository.tryGit({"rebase", "main"});
    f.repository.writeFile("NOTES", "the user's notes\n");
    f.repository.writeFile("TODO", "the user's todo\n");
    f.repository.writeFile("README", "resolved\n");
    f.openSession();
    const OperationStopReview review = f.session->reviewOperationStop();
    (void)f.session->performReviewedOperationStop(
        RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), review);
    ASSERT_EQ(f.repository.readFile("NOTES"), "notes from topic\n");
    f.repository.writeFile("TODO", "edited after the skip\n");
    const RepositoryActivityRecord record = f.newestRecord(RecoveryArtifactKind::trackedDiscard);

    const RepositoryRecoveryService::RestorePlan plan =
        f.service.restorePlan(record, systemGitBackend(), f.executor);
    EXPECT_EQ(plan.writtenPaths, (std::vector{pathOf("NOTES"), pathOf("README")}));
    EXPECT_EQ(plan.changedPaths, std::vector{pathOf("TODO")});
    const RepositoryRecoveryReceipt receipt = f.restore(record);

    EXPECT_EQ(f.repository.readFile("NOTES"), "the user's notes\n");
    EXPECT_EQ(f.repository.readFile("README"), "resolved\n");
    EXPECT_EQ(f.repository.readFile("TODO"), "edited after the skip\n");
    EXPECT_EQ(receipt.summary, "Restored tracked working-copy changes. These files changed after the changes "
                               "were discarded and were left as they are: TODO.");
}

// An abort goes back to the branch's own commit, which may track a path where the user keeps an ignored
// file: the reset writes over it, and the restore gives the user's bytes back.
TEST(RecoveryService, AnIgnoredFileAnAbortWritesOverComesBackWithItsRestore) {
    RecoveryFixture f;
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    (void)f.repository.commitFile("README", "topic side\n", "Topic side");
    (void)f.repository.commitFile("build.log", "committed log\n", "Log");
    (void)f.repository.tryGit({"rebase", "main"});
    f.repository.writeFile(".git/info/exclude", "build.log\n");
    f.repository.writeFile("build.log", "the user's own log\n");
    f.openSession();
    const OperationStopReview review = f.session->reviewOperationStop();
    EXPECT_EQ(review.discardedPaths(false), std::vector{pathOf("build.log")});
    (void)f.session->performReviewedOperationStop(RepositoryCommand::rebase(RebaseAction::abort()), review);
    ASSERT_EQ(f.repository.readFile("build.log"), "committed log\n");

    (void)f.restore(f.newestRecord(RecoveryArtifactKind::trackedDiscard));
    EXPECT_EQ(f.repository.readFile("build.log"), "the user's own log\n");
}

std::vector<std::string> textsOf(const std::vector<RepositoryPath>& paths) {
    std::vector<std::string> texts;
    for (const RepositoryPath& path : paths) {
        texts.push_back(path.text());
    }
    return texts;
}

// What stands where the reset writes goes with it, though Git says nothing: a folder where it writes a
// file, with every file in it, ignored ones included, and a file or link where it writes a folder. The
// confirmation names those entries as they are, the artifact keeps them, and the restore brings them
// back in place of what Git wrote.
TEST(RecoveryService, EntriesInTheWayOfTheResetAreNamedKeptAndComeBack) {
    using Change = std::function<void(RecoveryFixture&)>;
    struct Case {
        std::string name;
        RepositoryCommand command;
        // Run on the stopped rebase before the review.
        Change change;
        std::vector<std::string> named;
        // The user's entry and its bytes (a link's target, for a link).
        std::string entry;
        std::string bytes;
        bool isLink = false;
    };
    const RepositoryCommand skip = RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}});
    const RepositoryCommand abort = RepositoryCommand::rebase(RebaseAction::abort());
    const Change folderForAFile = [](RecoveryFixture& f) {
        f.repository.removeFile("a.txt");
        f.repository.writeFile("a.txt/notes.txt", "the user's notes\n");
    };
    const Change ignoredFolderWhereTheAbortWritesAFile = [](RecoveryFixture& f) {
        f.repository.writeFile(".git/info/exclude", "conf/\n");
        f.repository.writeFile("conf/local.yml", "password: the user's own\n");
    };
    // Git refuses to write over an untracked file there, but not over an ignored one.
    const Change fileForAFolder = [](RecoveryFixture& f) {
        f.repository.writeFile(".git/info/exclude", "dir\n");
        f.repository.writeFile("dir", "the user's file\n");
    };
    const Change linkForAFolder = [](RecoveryFixture& f) {
        f.repository.writeFile(".git/info/exclude", "dir\n");
        fs::create_symlink("a.txt", f.repository.path() / "dir");
    };
    const std::vector<Case> cases{
        {"a folder where a skip writes a file",
         skip,
         folderForAFile,
         {"a.txt/notes.txt"},
         "a.txt/notes.txt",
         "the user's notes\n"},
        {"a folder where an abort writes a file",
         abort,
         folderForAFile,
         {"a.txt/notes.txt"},
         "a.txt/notes.txt",
         "the user's notes\n"},
        {"an ignored file in a folder where an abort writes a file",
         abort,
         ignoredFolderWhereTheAbortWritesAFile,
         {"conf/local.yml"},
         "conf/local.yml",
         "password: the user's own\n"},
        {"a file where an abort writes a folder", abort, fileForAFolder, {"dir"}, "dir", "the user's file\n"},
        {"a link where an abort writes a folder", abort, linkForAFolder, {"dir"}, "dir", "a.txt", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        f.repository.writeFile("a.txt", "a\n");
        f.repository.writeFile("conf", "committed conf\n");
        f.repository.stageAll();
        f.repository.commit("Files");
        f.repository.createBranch("topic");
        f.repository.writeFile("README", "main side\n");
        f.git({"rm", "-q", "conf"});
        f.repository.stageAll();
        f.repository.commit("Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.commitFile("dir/x.txt", "x\n", "Dir");
        (void)f.repository.tryGit({"rebase", "main"});
        each.change(f);
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();
        const bool skips = std::holds_alternative<RebaseAction::Skip>(
            std::get<RepositoryCommand::Rebase>(each.command.value).action.value);
        EXPECT_EQ(textsOf(review.discardedPaths(skips)), each.named);
        // The review holds the entry's bytes: an edit after it is caught.
        if (!each.isLink) {
            f.repository.writeFile(each.entry, "edited after the review\n");
            EXPECT_FALSE(review.holds(f.session->reviewOperationStop()));
            f.repository.writeFile(each.entry, each.bytes);
            ASSERT_TRUE(review.holds(f.session->reviewOperationStop()));
        }

        (void)f.session->performReviewedOperationStop(each.command, review);
        const fs::path entry = f.repository.path() / each.entry;
        ASSERT_FALSE(fs::is_symlink(entry) || fs::is_regular_file(entry)) << "Git kept the entry";
        const RepositoryActivityRecord record = f.newestRecord(RecoveryArtifactKind::trackedDiscard);
        const RepositoryRecoveryService::RestorePlan plan =
            f.service.restorePlan(record, systemGitBackend(), f.executor);
        EXPECT_EQ(textsOf(plan.writtenPaths), each.named);
        EXPECT_TRUE(plan.changedPaths.empty());

        (void)f.restore(record);
        if (each.isLink) {
            ASSERT_TRUE(fs::is_symlink(entry));
            EXPECT_EQ(fs::read_symlink(entry).string(), each.bytes);
        } else {
            EXPECT_EQ(readBytes(entry), each.bytes);
        }
    }
}

// Git removes a folder where it writes a file, a repository in it with its history included, and says
// nothing: a skip or abort that would do so is refused with the repository's path before Git runs, and
// nothing changes, neither the stopped operation, nor the index, nor a file of either repository.
TEST(RecoveryService, ARepositoryWhereASkipOrAbortWritesAFileRefusesItAndNothingChanges) {
    using Stop = std::function<void(RecoveryFixture&)>;
    struct Case {
        std::string name;
        RepositoryCommand command;
        // Stops the operation and leaves the user's repository where it writes a file.
        Stop stop;
        std::string repository;
    };
    // Stops a rebase of the topic onto main, where main no longer tracks conf.
    const auto stopARebaseOverConf = [](RecoveryFixture& f) {
        f.repository.writeFile("a.txt", "a\n");
        f.repository.writeFile("conf", "committed conf\n");
        f.repository.stageAll();
        f.repository.commit("Files");
        f.repository.createBranch("topic");
        f.repository.writeFile("README", "main side\n");
        f.git({"rm", "-q", "conf"});
        f.repository.stageAll();
        f.repository.commit("Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.tryGit({"rebase", "main"});
    };
    // The user's own repository, with a commit and a file it does not track.
    const auto repositoryAt = [](RecoveryFixture& f, const std::string& folder) {
        f.git({"init", "-q", folder});
        f.repository.writeFile(folder + "/mine.txt", "committed in the user's repository\n");
        f.git({"-C", folder, "add", "mine.txt"});
        f.git({"-C", folder, "commit", "-q", "-m", "The user's commit"});
        f.repository.writeFile(folder + "/notes.txt", "the user's notes\n");
    };
    const Stop aFolderForATrackedFile = [&](RecoveryFixture& f) {
        stopARebaseOverConf(f);
        f.repository.removeFile("a.txt");
        repositoryAt(f, "a.txt");
    };
    // A dependency cloned into an ignored folder, where the abort writes the file conf back.
    const auto cloneIntoIgnoredConf = [&](RecoveryFixture& f) {
        TemporaryRepository& source = f.others.emplace_back(TemporaryRepository::create());
        source.commitFile("dependency.txt", "dependency\n", "Dependency");
        f.repository.writeFile(".git/info/exclude", "conf/\n");
        f.git({"clone", "-q", source.path().string(), "conf"});
        f.repository.writeFile("conf/local.txt", "the user's own\n");
    };
    const Stop anIgnoredCloneBeforeARebase = [&](RecoveryFixture& f) {
        stopARebaseOverConf(f);
        cloneIntoIgnoredConf(f);
    };
    // A pick of two commits, the first of which stops tracking conf, stopped at the second.
    const Stop anIgnoredCloneBeforeAPick = [&](RecoveryFixture& f) {
        f.repository.commitFile("conf", "committed conf\n", "Conf");
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        f.git({"rm", "-q", "conf"});
        const std::string dropped = f.repository.commit("Drop conf");
        const std::string topic = f.repository.commitFile("README", "topic side\n", "Topic side");
        f.repository.checkout("main");
        (void)f.repository.tryGit({"cherry-pick", dropped, topic});
        cloneIntoIgnoredConf(f);
    };
    // A revert of the commit that added conf and of an older README edit, stopped at the second.
    const Stop anIgnoredCloneBeforeARevert = [&](RecoveryFixture& f) {
        const std::string edit = f.repository.commitFile("README", "one\n", "One");
        const std::string added = f.repository.commitFile("conf", "committed conf\n", "Conf");
        f.repository.commitFile("README", "two\n", "Two");
        (void)f.repository.tryGit({"revert", "--no-edit", added, edit});
        cloneIntoIgnoredConf(f);
    };
    const RepositoryCommand skip = RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}});
    const RepositoryCommand abort = RepositoryCommand::rebase(RebaseAction::abort());
    const std::vector<Case> cases{
        {"a skip over a tracked file the user replaced by a repository", skip, aFolderForATrackedFile,
         "a.txt"},
        {"an abort over a tracked file the user replaced by a repository", abort, aFolderForATrackedFile,
         "a.txt"},
        {"a rebase's abort over an ignored clone", abort, anIgnoredCloneBeforeARebase, "conf"},
        {"a cherry-pick's abort over an ignored clone",
         RepositoryCommand::of(RepositoryCommand::CherryPickAbort{}), anIgnoredCloneBeforeAPick, "conf"},
        {"a revert's abort over an ignored clone", RepositoryCommand::of(RepositoryCommand::RevertAbort{}),
         anIgnoredCloneBeforeARevert, "conf"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        each.stop(f);
        const auto gitState = [&] {
            std::string operation;
            for (const char* name : {"rebase-merge", "CHERRY_PICK_HEAD", "REVERT_HEAD", "sequencer"}) {
                operation += fs::exists(f.repository.gitDirectory() / name) ? std::string(name) + "\n" : "";
            }
            return operation +
                   f.git({"status", "--porcelain=v2", "-z", "--ignored", "--untracked-files=all"}) +
                   f.git({"ls-files", "--stage"}) + f.revParse("HEAD") +
                   f.repository.tryGit({"-C", each.repository, "log", "--format=%H %s"}).standardOutput +
                   f.repository
                       .tryGit(
                           {"-C", each.repository, "status", "--porcelain=v1", "-z", "--untracked-files=all"})
                       .standardOutput;
        };
        const std::string stateBefore = gitState();
        std::map<std::string, std::string> filesBefore = workingTree(f.repository.path());
        ASSERT_TRUE(filesBefore.contains(each.repository + "/notes.txt") ||
                    filesBefore.contains(each.repository + "/local.txt"));
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();

        const auto refusal = thrownBy<GitCommandFailure>(
            [&] { (void)f.session->performReviewedOperationStop(each.command, review); });
        EXPECT_EQ(refusal.message,
                  each.repository + std::string(RepositorySession::repositoryInTheWayMessage));
        EXPECT_FALSE(refusal.exitCode);
        EXPECT_EQ(gitState(), stateBefore);
        EXPECT_EQ(workingTree(f.repository.path()), filesBefore);
        for (const RepositoryActivityRecord& record :
             f.journal->activityPage({}, std::nullopt, 100).records) {
            EXPECT_FALSE(record.recovery) << record.subject.title;
        }
        EXPECT_EQ(f.git({"for-each-ref", "refs/vandrel/recovery"}), "");
    }
}

// Stops a rebase of the topic onto main at its README conflict, where the topic goes on (after a second
// README conflict when `conflictsAgain`) to commit config.local, and then to stop tracking it when
// `stopsTracking`; the user keeps an ignored config.local of their own.
void stopARebaseBeforeTheConfig(RecoveryFixture& f, bool conflictsAgain, bool stopsTracking) {
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    (void)f.repository.commitFile("README", "topic side\n", "Topic side");
    if (conflictsAgain) {
        (void)f.repository.commitFile("README", "topic side again\n", "Topic side again");
    }
    (void)f.repository.commitFile("config.local", "committed config\n", "Config");
    if (stopsTracking) {
        f.git({"rm", "-q", "config.local"});
        (void)f.repository.commit("Stop tracking the config");
    }
    (void)f.repository.tryGit({"rebase", "main"});
    f.repository.writeFile(".git/info/exclude", "config.local\n");
    f.repository.writeFile("config.local", "the user's own config\n");
}

// A skip goes on to pick the rest of the rebase, whose commits write over an ignored file and may stop
// tracking it again: the confirmation names the file, and the restore gives the user's bytes back.
TEST(RecoveryService, AnIgnoredFileTheRestOfASkippedRebaseWritesOverIsNamedKeptAndComesBack) {
    for (const bool stopsTracking : {true, false}) {
        SCOPED_TRACE(stopsTracking ? "a later commit stops tracking it" : "still tracked at the end");
        RecoveryFixture f;
        stopARebaseBeforeTheConfig(f, false, stopsTracking);
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();
        EXPECT_EQ(textsOf(review.discardedPaths(true)), std::vector<std::string>{"config.local"});
        f.repository.writeFile("config.local", "edited after the review\n");
        EXPECT_FALSE(review.holds(f.session->reviewOperationStop()));
        f.repository.writeFile("config.local", "the user's own config\n");

        (void)f.session->performReviewedOperationStop(
            RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), review);
        ASSERT_FALSE(fs::exists(f.repository.gitDirectory() / "rebase-merge"));
        const fs::path config = f.repository.path() / "config.local";
        ASSERT_EQ(fs::exists(config) ? readBytes(config) : std::string(),
                  stopsTracking ? std::string() : std::string("committed config\n"));

        (void)f.restore(f.newestRecord(RecoveryArtifactKind::trackedDiscard));
        EXPECT_EQ(readBytes(config), "the user's own config\n");
    }
}

// Git's status reports nothing for an ignored file that is gone, so what the skip left at the file is
// what shows a deletion since: here the rebase stops again before the commit that writes the file, the
// skip leaves the user's file standing, and the user deletes it. The restore names it as changed since
// and leaves it deleted, where a file that Git wrote and removed again comes back (above), and so does
// one the rest of the rebase, continued later, writes over.
TEST(RecoveryService, AnIgnoredFileTheSkipLeftStandingThatTheUserDeletedIsNamedAndStaysDeleted) {
    for (const bool userDeletes : {true, false}) {
        SCOPED_TRACE(userDeletes ? "the user deletes it" : "the rebase is continued over it");
        RecoveryFixture f;
        stopARebaseBeforeTheConfig(f, true, userDeletes);
        const RepositoryActivityRecord record =
            f.stopOperation(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}));
        ASSERT_TRUE(fs::exists(f.repository.gitDirectory() / "rebase-merge"));
        const fs::path config = f.repository.path() / "config.local";
        ASSERT_EQ(readBytes(config), "the user's own config\n");
        if (userDeletes) {
            fs::remove(config);
            (void)f.git({"rebase", "--abort"});
            ASSERT_FALSE(fs::exists(config));
        } else {
            f.repository.writeFile("README", "resolved\n");
            f.git({"add", "README"});
            f.git({"-c", "core.editor=true", "rebase", "--continue"});
            ASSERT_EQ(readBytes(config), "committed config\n");
        }

        const RepositoryRecoveryService::RestorePlan plan =
            f.service.restorePlan(record, systemGitBackend(), f.executor);
        if (!userDeletes) {
            EXPECT_EQ(textsOf(plan.writtenPaths), std::vector<std::string>{"config.local"});
            EXPECT_TRUE(plan.changedPaths.empty());
            (void)f.restore(record);
            EXPECT_EQ(readBytes(config), "the user's own config\n");
            continue;
        }
        EXPECT_TRUE(plan.writtenPaths.empty());
        EXPECT_EQ(textsOf(plan.changedPaths), std::vector<std::string>{"config.local"});
        const RepositoryRecoveryError refusal = f.refusalOf(record);
        EXPECT_EQ(refusal.message(),
                  std::string(RepositoryRecoveryService::nothingRestorableMessage) + "config.local.");
        EXPECT_FALSE(fs::exists(config));
    }
}

// A cherry-pick's abort resets as a merge does, but it writes back a file the pick changed that the
// user had deleted: the deletion is named, kept, and made again by the restore.
TEST(RecoveryService, AFileDeletedBeforeACherryPickAbortWritesItBackIsNamedAndDeletedAgain) {
    RecoveryFixture f;
    f.repository.commitFile("f.txt", "f\n", "F");
    f.repository.createBranch("topic");
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("topic");
    f.repository.writeFile("README", "topic side\n");
    f.repository.writeFile("f.txt", "picked\n");
    f.repository.stageAll();
    const std::string topic = f.repository.commit("Topic side");
    f.repository.checkout("main");
    (void)f.repository.tryGit({"cherry-pick", topic});
    f.repository.removeFile("f.txt");
    f.openSession();
    const OperationStopReview review = f.session->reviewOperationStop();
    EXPECT_EQ(textsOf(review.discardedPaths(false)), std::vector<std::string>{"f.txt"});

    (void)f.session->performReviewedOperationStop(RepositoryCommand::of(RepositoryCommand::CherryPickAbort{}),
                                                  review);
    ASSERT_EQ(f.repository.readFile("f.txt"), "f\n");
    (void)f.restore(f.newestRecord(RecoveryArtifactKind::trackedDiscard));
    EXPECT_FALSE(fs::exists(f.repository.path() / "f.txt"));
}

// Git's own view of the index and the working tree: its status entries, ignored files included, and
// the index's entries that differ from HEAD, less those at the paths named, which the operation's own
// commits change.
std::set<std::string> gitView(const RecoveryFixture& f, const std::vector<std::string>& left) {
    std::set<std::string> view;
    const auto add = [&](const std::string& prefix, const std::string& entry, const std::string& path) {
        if (std::find(left.begin(), left.end(), path) == left.end()) {
            view.insert(prefix + entry);
        }
    };
    const auto entries = [](const std::string& text) {
        std::vector<std::string> split;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\0', start);
            split.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return split;
    };
    for (const std::string& entry :
         entries(f.git({"status", "--porcelain=v1", "-z", "--ignored", "--untracked-files=all"}))) {
        add("status ", entry, entry.substr(3));
    }
    // The index where it differs from HEAD, each entry's mode and object too: ":mode mode object
    // object status", then its path.
    const std::vector<std::string> staged =
        entries(f.git({"diff", "--cached", "--raw", "--no-renames", "--abbrev=40", "-z"}));
    for (std::size_t index = 0; index + 1 < staged.size(); index += 2) {
        add("staged ", staged[index] + " " + staged[index + 1], staged[index + 1]);
    }
    return view;
}

// The working tree less the paths named.
std::map<std::string, std::string> workingTreeWithout(const RecoveryFixture& f,
                                                      const std::vector<std::string>& left) {
    std::map<std::string, std::string> entries = workingTree(f.repository.path());
    for (const std::string& path : left) {
        entries.erase(path);
    }
    return entries;
}

// Shapes where what Git writes or removes stands in the way of what the user had, or where Git's own
// later writes look like the user's: each skip or abort names what it takes, and once the operation has
// ended the restore leaves Git's view of the index and of the working tree as the user had them before
// the action, but at the paths the operation's own commits change.
TEST(RecoveryService, AfterARestoreGitSeesTheIndexAndWorkingTreeTheUserHadWhereGitsWritesStoodInTheWay) {
    using Step = std::function<void(RecoveryFixture&)>;
    struct Case {
        std::string name;
        RepositoryCommand command;
        // Stops the operation and makes the user's changes.
        Step stop;
        std::vector<std::string> named;
        // Run after the action, before the restore.
        Step after;
        // Paths the operation's own commits change, left out of the comparison.
        std::vector<std::string> left;
    };
    const RepositoryCommand skip = RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}});
    const RepositoryCommand abort = RepositoryCommand::rebase(RebaseAction::abort());
    const Step nothing = [](RecoveryFixture&) {};
    // A rebase stopped at its README conflict, whose later commit adds config.local, still tracked at
    // the end; the user keeps an ignored folder there.
    const Step anIgnoredFolderWhereALaterPickWritesAFile = [](RecoveryFixture& f) {
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.commitFile("config.local", "committed config\n", "Config");
        (void)f.repository.tryGit({"rebase", "main"});
        f.repository.writeFile(".git/info/exclude", "config.local/\n");
        f.repository.writeFile("config.local/mine.txt", "the user's own\n");
    };
    // The later commit adds the ignored config.local, another conflict follows, and the commit after it
    // stops tracking the file again.
    const Step anIgnoredFileAPickWritesAndALaterOneRemoves = [](RecoveryFixture& f) {
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.commitFile("config.local", "committed config\n", "Config");
        (void)f.repository.commitFile("README", "topic side again\n", "Topic side again");
        f.git({"rm", "-q", "config.local"});
        (void)f.repository.commit("Stop tracking the config");
        (void)f.repository.tryGit({"rebase", "main"});
        f.repository.writeFile(".git/info/exclude", "config.local\n");
        f.repository.writeFile("config.local", "the user's own config\n");
    };
    const Step resolveAndContinue = [](RecoveryFixture& f) {
        ASSERT_TRUE(fs::exists(f.repository.gitDirectory() / "rebase-merge"));
        f.repository.writeFile("README", "resolved\n");
        f.git({"add", "README"});
        f.git({"-c", "core.editor=true", "rebase", "--continue"});
        ASSERT_FALSE(fs::exists(f.repository.path() / "config.local"));
    };
    // A staged edit of dir/inner.txt, and then the folder replaced by an ignored file.
    const Step aStagedFileWhoseFolderTheUserReplacedByAFile = [](RecoveryFixture& f) {
        f.repository.commitFile("dir/inner.txt", "inner\n", "Inner");
        stopARebase(f);
        f.repository.writeFile("dir/inner.txt", "staged inner\n");
        f.git({"add", "dir/inner.txt"});
        fs::remove_all(f.repository.path() / "dir");
        f.repository.writeFile(".git/info/exclude", "/dir\n");
        f.repository.writeFile("dir", "the user's file\n");
    };
    // A pick of two commits stopped at the second, the first of which changed f.txt; the user deletes it.
    const Step aDeletedFileAnAppliedPickChanged = [](RecoveryFixture& f) {
        f.repository.commitFile("f.txt", "f\n", "F");
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        const std::string picked = f.repository.commitFile("f.txt", "picked\n", "Pick f");
        const std::string topic = f.repository.commitFile("README", "topic side\n", "Topic side");
        f.repository.checkout("main");
        (void)f.repository.tryGit({"cherry-pick", picked, topic});
        f.repository.removeFile("f.txt");
    };
    // A revert of an f.txt edit and of an older README edit, stopped at the second; the user deletes
    // f.txt.
    const Step aDeletedFileAnAppliedRevertChanged = [](RecoveryFixture& f) {
        f.repository.commitFile("f.txt", "f\n", "F");
        const std::string one = f.repository.commitFile("README", "one\n", "One");
        const std::string edit = f.repository.commitFile("f.txt", "edited\n", "Edit f");
        f.repository.commitFile("README", "two\n", "Two");
        (void)f.repository.tryGit({"revert", "--no-edit", edit, one});
        f.repository.removeFile("f.txt");
    };
    // The folder dir/ the user replaced by a link dir -> b.txt, b.txt a link to itself: the skip or
    // abort writes dir/x.txt.
    const Step aFolderReplacedByALinkToALoop = [](RecoveryFixture& f) {
        f.repository.commitFile("dir/x.txt", "x\n", "Dir");
        stopARebase(f);
        fs::remove_all(f.repository.path() / "dir");
        fs::create_symlink("b.txt", f.repository.path() / "b.txt");
        fs::create_symlink("b.txt", f.repository.path() / "dir");
    };
    const std::vector<Case> cases{
        {"an ignored folder where a pick after the skip writes a file",
         skip,
         anIgnoredFolderWhereALaterPickWritesAFile,
         {"config.local/mine.txt"},
         nothing,
         {"README", "config.local"}},
        {"an ignored file a pick writes and a pick after another conflict removes",
         skip,
         anIgnoredFileAPickWritesAndALaterOneRemoves,
         {"config.local"},
         resolveAndContinue,
         {"README"}},
        {"a staged file whose folder a skip writes over the user's file",
         skip,
         aStagedFileWhoseFolderTheUserReplacedByAFile,
         {"dir", "dir/inner.txt"},
         nothing,
         {"README"}},
        {"a staged file whose folder an abort writes over the user's file",
         abort,
         aStagedFileWhoseFolderTheUserReplacedByAFile,
         {"dir", "dir/inner.txt"},
         nothing,
         {"README"}},
        {"a folder replaced by a link to a link to itself, under a skip",
         skip,
         aFolderReplacedByALinkToALoop,
         {"dir"},
         nothing,
         {"README"}},
        {"a folder replaced by a link to a link to itself, under an abort",
         abort,
         aFolderReplacedByALinkToALoop,
         {"dir"},
         nothing,
         {"README"}},
        {"a deleted file a cherry-pick's abort writes back",
         RepositoryCommand::of(RepositoryCommand::CherryPickAbort{}),
         aDeletedFileAnAppliedPickChanged,
         {"f.txt"},
         nothing,
         {"README"}},
        {"a deleted file a revert's abort writes back",
         RepositoryCommand::of(RepositoryCommand::RevertAbort{}),
         aDeletedFileAnAppliedRevertChanged,
         {"f.txt"},
         nothing,
         {"README"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        each.stop(f);
        const std::set<std::string> viewBefore = gitView(f, each.left);
        const std::map<std::string, std::string> filesBefore = workingTreeWithout(f, each.left);
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();
        EXPECT_EQ(textsOf(review.discardedPaths(each.command == skip)), each.named);

        (void)f.session->performReviewedOperationStop(each.command, review);
        ASSERT_NE(workingTreeWithout(f, each.left), filesBefore) << "the action changed nothing";
        each.after(f);
        const RepositoryActivityRecord record = f.newestRecord(RecoveryArtifactKind::trackedDiscard);
        const RepositoryRecoveryService::RestorePlan plan =
            f.service.restorePlan(record, systemGitBackend(), f.executor);
        EXPECT_TRUE(plan.changedPaths.empty()) << ::testing::PrintToString(textsOf(plan.changedPaths));

        // A refusal fails this case alone.
        const auto refusal = [&]() -> std::optional<std::string> {
            try {
                const RepositoryRecoveryReceipt receipt = f.restore(record);
                EXPECT_EQ(receipt.summary, "Restored tracked working-copy changes.");
                return std::nullopt;
            } catch (const RepositoryRecoveryError& error) {
                return error.message();
            }
        }();
        EXPECT_FALSE(refusal) << refusal.value_or("");
        EXPECT_EQ(gitView(f, each.left), viewBefore);
        EXPECT_EQ(workingTreeWithout(f, each.left), filesBefore);
    }
}

// Git refuses a skip whose reset would write over a file taken out of the index but kept on disk: the
// skip fails with Git's message, the rebase stays where it stopped, and its record keeps no artifact
// (nor hidden reference) that would claim something was discarded.
TEST(RecoveryService, ASkipGitRefusesFailsWithGitsMessageAndKeepsNoArtifact) {
    RecoveryFixture f;
    f.repository.commitFile("kept.txt", "kept\n", "Kept");
    stopARebase(f);
    f.git({"rm", "-q", "--cached", "kept.txt"});
    f.repository.writeFile("kept.txt", "the user's kept file\n");
    f.openSession();
    const OperationStopReview review = f.session->reviewOperationStop();

    const auto failure = thrownBy<GitCommandFailure>([&] {
        (void)f.session->performReviewedOperationStop(
            RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}), review);
    });
    EXPECT_NE(failure.message.find("would be overwritten by reset"), std::string::npos) << failure.message;
    EXPECT_TRUE(fs::exists(f.repository.gitDirectory() / "rebase-merge"));
    EXPECT_EQ(f.repository.readFile("kept.txt"), "the user's kept file\n");
    const std::vector<RepositoryActivityRecord> records =
        f.journal->activityPage({}, std::nullopt, 100).records;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().outcome, RepositoryActivityOutcome::failed);
    for (const RepositoryActivityRecord& record : records) {
        EXPECT_FALSE(record.recovery) << record.subject.title;
    }
    EXPECT_EQ(f.git({"for-each-ref", "refs/vandrel/recovery"}), "");
}

// A conflicted file still exactly as Git wrote it is the operation's, not the user's: the restore leaves
// it out, while a conflicted file the user edited comes back.
// Adds and commits the submodule "sub", checked out, whose source is the fixture's first other
// repository.
void addSubmodule(RecoveryFixture& f) {
    TemporaryRepository& source = f.others.emplace_back(TemporaryRepository::create());
    source.commitFile("module.txt", "module\n", "Module");
    f.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.path().string(), "sub"});
    f.git({"commit", "-q", "-m", "Submodule"});
}

// Resets the branch hard to `target` through the session and returns the record it kept.
RepositoryActivityRecord resetHard(RecoveryFixture& f, const std::string& target) {
    return f.executeRecorded(RepositoryCommand::reset(target, ResetMode::hard),
                             RecoveryArtifactKind::hardReset);
}

// The same, after the user staged `bytes` for the committed file NOTES.
void stopARebaseWithStagedNotes(RecoveryFixture& f, std::string_view bytes) {
    f.repository.commitFile("NOTES", "notes\n", "Notes");
    stopARebase(f);
    f.repository.writeFile("NOTES", bytes);
    f.git({"add", "NOTES"});
}

bool isRestoreIndexCommand(const GitRequest& request) {
    const auto* command = std::get_if<GitRequest::Command>(&request.value());
    return command && std::holds_alternative<RepositoryCommand::RestoreRecoveryIndex>(command->command.value);
}

// The restore writes the working files before the staged entries. Another Git holding the index (a
// terminal's commit waiting on its editor) is found before the first write, and nothing is written; one
// that takes the index between the two steps leaves the files written, named, and a second restore
// finishes the work and uses the artifact up.
TEST(RecoveryService, ARestoreMeetingALockedIndexWritesNothingOrNamesWhatItWroteAndFinishesNextTime) {
    RecoveryFixture f;
    stopARebaseWithStagedNotes(f, "staged notes\n");
    f.repository.writeFile("NOTES", "working notes\n");
    const std::string stagedNotes = f.git({"ls-files", "-s", "NOTES"});
    const RepositoryActivityRecord record =
        f.stopOperation(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}));
    ASSERT_EQ(f.repository.readFile("NOTES"), "notes\n");
    const fs::path lock = f.repository.path() / ".git" / "index.lock";

    f.repository.writeFile(".git/index.lock", "");
    const RepositoryRecoveryError locked = f.refusalOf(record);
    EXPECT_EQ(locked.kind(), RepositoryRecoveryError::Kind::preflight);
    EXPECT_EQ(locked.message(), RepositoryRecoveryService::indexLockedMessage);
    EXPECT_EQ(f.repository.readFile("NOTES"), "notes\n");
    fs::remove(lock);

    f.executor->holdWhen(isRestoreIndexCommand);
    auto stopped = std::async(std::launch::async, [&] { return f.refusalOf(record); });
    ASSERT_TRUE(f.executor->waitUntilHeld());
    f.repository.writeFile(".git/index.lock", "");
    f.executor->release();
    const RepositoryRecoveryError halfway = stopped.get();
    EXPECT_EQ(halfway.kind(), RepositoryRecoveryError::Kind::rollbackRequired);
    EXPECT_EQ(halfway.message(),
              std::string(RepositoryRecoveryService::operationResetIncompletePrefix) + "NOTES.");
    EXPECT_EQ(f.repository.readFile("NOTES"), "working notes\n");
    EXPECT_NE(f.git({"ls-files", "-s", "NOTES"}), stagedNotes);
    fs::remove(lock);

    // The working file already equals the kept one and the index is as the action left it: the path is
    // still the restore's to finish, not a change made since.
    const RepositoryRecoveryReceipt receipt = f.restore(record);
    EXPECT_EQ(receipt.summary, "Restored tracked working-copy changes.");
    EXPECT_EQ(f.git({"ls-files", "-s", "NOTES"}), stagedNotes);
    EXPECT_EQ(f.repository.readFile("NOTES"), "working notes\n");
    EXPECT_EQ(f.git({"for-each-ref", "refs/vandrel/"}), "");
}

// Skips a rebase that discards a staged NOTES, and resets hard: two hidden references, the skip's
// keeping the staged blob, whose ID is returned.
std::string keepTwoHiddenReferences(RecoveryFixture& f) {
    stopARebaseWithStagedNotes(f, "password: the user's own\n");
    std::string blob = testing::trimmedLine(f.git({"rev-parse", ":NOTES"}));
    (void)f.stopOperation(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}));
    const std::string target = f.revParse("HEAD");
    f.repository.commitFile("later.txt", "later\n", "Later");
    (void)resetHard(f, target);
    return blob;
}

std::size_t hiddenReferences(const RecoveryFixture& f) {
    return linesOf(f.git({"for-each-ref", "refs/vandrel/"})).size();
}

// Whether `object` is still in the object store after Git collects everything unreachable now.
bool survivesCollection(const RecoveryFixture& f, const std::string& object) {
    f.git({"reflog", "expire", "--expire=now", "--all"});
    f.git({"gc", "--quiet", "--prune=now"});
    return f.repository.tryGit({"cat-file", "-e", object}).succeeded();
}

// The hidden references keep an artifact's objects in the repository, so they last as long as the
// artifact: the first artifact the repository makes after the expiry purges both, and the objects only
// they kept go with Git's next collection.
TEST(RecoveryService, TheHiddenReferencesOfAnExpiredArtifactGoWithItsPurge) {
    RecoveryFixture f;
    const std::string blob = keepTwoHiddenReferences(f);
    ASSERT_EQ(hiddenReferences(f), 2U);
    f.repository.writeFile("README", "edited\n");
    (void)f.executeRecorded(RepositoryCommand::discard({pathOf("README")}),
                            RecoveryArtifactKind::trackedDiscard);
    EXPECT_EQ(hiddenReferences(f), 2U);

    ManualClock later(Date{SystemClock::shared().now().secondsSince2001 + 31 * 24 * 60 * 60});
    const std::shared_ptr<RepositorySession> session =
        openSessionOn(f.repository, f.executor,
                      {.journal = f.journal,
                       .recoveryFolder = f.recoveryRoot,
                       .clock = &later,
                       .mutationCoordinator = f.coordinator.get()});
    (void)session->refreshAll();
    f.repository.writeFile("README", "edited again\n");
    (void)session->refreshAll();
    (void)session->execute(RepositoryCommand::discard({pathOf("README")}));

    EXPECT_EQ(hiddenReferences(f), 0U);
    EXPECT_FALSE(survivesCollection(f, blob));
}

// A session opening on the repository sweeps too: once the artifact has expired, the first refresh of
// a session deletes its hidden references, so Git's next collection takes the objects only they kept,
// though the repository makes no artifact again. A session opened before the expiry keeps them, and one
// that finds the repository held by a change does not wait for it.
TEST(RecoveryService, TheHiddenReferencesOfAnExpiredArtifactGoWhenASessionOpensOnTheRepository) {
    RecoveryFixture f;
    const std::string blob = keepTwoHiddenReferences(f);
    ASSERT_EQ(hiddenReferences(f), 2U);
    const auto openAt = [&](const Clock* clock) {
        const std::shared_ptr<RepositorySession> session =
            openSessionOn(f.repository, f.executor,
                          {.journal = f.journal,
                           .recoveryFolder = f.recoveryRoot,
                           .clock = clock,
                           .mutationCoordinator = f.coordinator.get()});
        (void)session->refreshAll();
    };
    openAt(nullptr);
    EXPECT_EQ(hiddenReferences(f), 2U);

    ManualClock later(Date{SystemClock::shared().now().secondsSince2001 + 31 * 24 * 60 * 60});
    {
        // A change under way in another window holds the repository: the session opens without waiting
        // for it, and sweeps at a refresh once the repository is free.
        const RepositoryMutationCoordinator::Lease held =
            f.coordinator->acquire(RepositoryMutationCoordinator::repositoryKey(urlOf(f.repository.path())),
                                   RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
        openAt(&later);
        EXPECT_EQ(hiddenReferences(f), 2U);
    }
    openAt(&later);
    EXPECT_EQ(hiddenReferences(f), 0U);
    EXPECT_FALSE(survivesCollection(f, blob));
}

// Another catalog over the same repository (another user's, another data folder's) holds none of this
// catalog's artifacts, so its sessions leave their hidden references alone, and Git's collection keeps
// the staged objects they keep. Where something else deletes a reference and Git collects its objects,
// the restore still writes back the working files and names the files whose staged side is lost.
TEST(RecoveryService, HiddenReferencesOfAnotherCatalogsArtifactsOutliveASessionAndGitsCollection) {
    for (const bool deletedByHand : {false, true}) {
        SCOPED_TRACE(deletedByHand ? "the reference deleted by hand" : "a session over another catalog");
        RecoveryFixture f;
        stopARebaseWithStagedNotes(f, "staged notes\n");
        const std::string stagedNotes = f.git({"ls-files", "-s", "NOTES"});
        const std::string blob = testing::trimmedLine(f.git({"rev-parse", ":NOTES"}));
        f.repository.writeFile("NOTES", "working notes\n");
        const RepositoryActivityRecord record =
            f.stopOperation(RepositoryCommand::rebase(RebaseAction{RebaseAction::Skip{}}));
        ASSERT_EQ(f.repository.readFile("NOTES"), "notes\n");
        const std::string references = f.git({"for-each-ref", "--format=%(refname)", "refs/vandrel/"});
        ASSERT_EQ(linesOf(references).size(), 1U);

        if (deletedByHand) {
            f.git({"update-ref", "-d", testing::trimmedLine(references)});
        } else {
            // Its first refresh sweeps, and its change makes an artifact of its own.
            const std::shared_ptr<RepositorySession> other =
                openSessionOn(f.repository, f.executor,
                              {.journal = std::make_shared<InMemoryOperationJournal>(500),
                               .recoveryFolder = f.repository.temporaryFolder() / "Other recovery",
                               .mutationCoordinator = f.coordinator.get()});
            (void)other->refreshAll();
            f.repository.writeFile("README", "edited elsewhere\n");
            (void)other->refreshAll();
            (void)other->execute(RepositoryCommand::discard({pathOf("README")}));
            EXPECT_EQ(f.git({"for-each-ref", "--format=%(refname)", "refs/vandrel/"}), references);
        }
        EXPECT_EQ(survivesCollection(f, blob), !deletedByHand);

        const RepositoryRecoveryReceipt receipt = f.restore(record);
        EXPECT_EQ(f.repository.readFile("NOTES"), "working notes\n");
        if (deletedByHand) {
            EXPECT_EQ(receipt.summary, std::string(RepositoryRecoveryService::trackedChangesRestoredSummary) +
                                           std::string(RepositoryRecoveryService::stagedLostPrefix) +
                                           "NOTES.");
            EXPECT_EQ(f.git({"diff", "--cached", "--name-only"}), "");
        } else {
            EXPECT_EQ(receipt.summary, RepositoryRecoveryService::trackedChangesRestoredSummary);
            EXPECT_EQ(f.git({"ls-files", "-s", "NOTES"}), stagedNotes);
        }
    }
}

// A submodule pointer the user staged goes with the skip or abort, while the submodule's checkout stays
// where the user moved it. The restore judges the submodule by its checkout and the index, not by Git's
// report that it differs, and puts the pointer back; a checkout moved since leaves it out.
TEST(RecoveryService, AStagedSubmodulePointerASkipOrAbortDiscardsComesBack) {
    // Each way, and the abort of a rebase once more with the checkout moved after it.
    std::vector<std::pair<StopCase, bool>> cases;
    for (StopCase& each : discardingStops()) {
        cases.emplace_back(std::move(each), false);
    }
    cases.emplace_back(discardingStops()[1], true);
    for (const auto& [each, movedSince] : cases) {
        SCOPED_TRACE(each.name + (movedSince ? ", checkout moved since" : ""));
        RecoveryFixture f;
        addSubmodule(f);
        const std::string moved = f.others.front().commitFile("module.txt", "moved on\n", "Move on");
        const std::string later = f.others.front().commitFile("module.txt", "later still\n", "Later");
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        const std::string topic = f.repository.commitFile("README", "topic side\n", "Topic side");
        if (each.kind == RepositoryOperationKind::rebase) {
            (void)f.repository.tryGit({"rebase", "main"});
        } else {
            f.repository.checkout("main");
            (void)f.repository.tryGit({"cherry-pick", topic});
        }
        f.git({"-C", "sub", "fetch", "-q", "origin"});
        f.git({"-C", "sub", "checkout", "-q", moved});
        f.git({"add", "sub"});
        const std::string staged = f.git({"ls-files", "-s", "sub"});
        const RepositoryActivityRecord record = f.stopOperation(each.command);
        ASSERT_NE(f.git({"ls-files", "-s", "sub"}), staged);

        if (movedSince) {
            f.git({"-C", "sub", "checkout", "-q", later});
            EXPECT_EQ(f.refusalOf(record).message(),
                      std::string(RepositoryRecoveryService::nothingRestorableMessage) + "sub.");
            continue;
        }
        const RepositoryRecoveryReceipt receipt = f.restore(record);
        EXPECT_EQ(receipt.summary, "Restored tracked working-copy changes.");
        EXPECT_EQ(f.git({"ls-files", "-s", "sub"}), staged);
        EXPECT_EQ(f.git({"status", "--porcelain", "--", "sub"}), "M  sub\n");
    }
}

TEST(RecoveryService, ConflictMarkersGitWroteAreNotKeptButTheUsersEditsOfAConflictedFileAre) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "markers edited" : "markers as Git wrote them");
        RecoveryFixture f;
        f.git({"config", "merge.conflictStyle", "diff3"});
        f.repository.commitFile("NOTES", "notes\n", "Notes");
        f.repository.createBranch("topic");
        f.repository.commitFile("README", "main side\n", "Main side");
        f.repository.checkout("topic");
        (void)f.repository.commitFile("README", "topic side\n", "Topic side");
        (void)f.repository.tryGit({"rebase", "main"});
        ASSERT_NE(f.repository.readFile("README").find("<<<<<<< "), std::string::npos);
        if (edited) {
            f.repository.writeFile("README", f.repository.readFile("README") + "the user's line\n");
        }
        f.repository.writeFile("NOTES", "the user's notes\n");
        const std::string readmeBefore = f.repository.readFile("README");
        f.openSession();
        const OperationStopReview review = f.session->reviewOperationStop();
        (void)f.session->performReviewedOperationStop(RepositoryCommand::rebase(RebaseAction::abort()),
                                                      review);
        const RepositoryActivityRecord record = f.newestRecord(RecoveryArtifactKind::trackedDiscard);

        (void)f.restore(record);
        EXPECT_EQ(f.repository.readFile("NOTES"), "the user's notes\n");
        EXPECT_EQ(f.repository.readFile("README"), edited ? readmeBefore : "topic side\n");
    }
}

TEST(RecoveryService, UnusableArtifactsAndAMissingFolderAreRefusedBeforeAnyGitRun) {
    RecoveryFixture f;
    const auto patchRecord = [&](std::optional<Date> createdAt = std::nullopt) {
        return f.handRecord(
            RecoveryArtifactKind::trackedDiscard,
            {input(RecoveryArtifactComponentKind::trackedPatch, "tracked.patch", "patch bytes\n")},
            std::nullopt, std::nullopt, std::nullopt, createdAt);
    };
    RepositoryActivityRecord withoutArtifact = patchRecord();
    withoutArtifact.recovery.reset();
    const RepositoryActivityRecord expired =
        patchRecord(Date{SystemClock::shared().now().secondsSince2001 - 31 * 24 * 60 * 60});
    const RepositoryActivityRecord tampered = patchRecord();
    std::ofstream(f.catalog->componentURL(tampered.recovery->components[0]), std::ios::app) << "x";
    const RepositoryActivityRecord deleted = patchRecord();
    fs::remove(f.catalog->componentURL(deleted.recovery->components[0]));
    RepositoryActivityRecord consumed = patchRecord();
    consumed.recovery->availability = RecoveryArtifactAvailability::consumed;
    RepositoryActivityRecord elsewhere = patchRecord();
    elsewhere.repository.canonicalPath = (f.repository.temporaryFolder() / "nowhere").string();

    const std::vector<std::pair<const RepositoryActivityRecord*, std::string_view>> cases{
        {&withoutArtifact, "This activity has no recovery artifact."},
        {&expired, "The recovery artifact has expired."},
        {&tampered, "The recovery artifact checksum is invalid."},
        {&deleted, "The recovery artifact is missing."},
        {&elsewhere, "The repository is unavailable. Locate it before restoring."},
    };
    for (const auto& [record, message] : cases) {
        const RepositoryRecoveryError error = f.refusalOf(*record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::unavailable) << message;
        EXPECT_EQ(error.message(), message);
    }
    // The catalog decides afresh: a stored "consumed" that is still intact is restorable on its own
    // merits, so it reaches Git (whose apply of this non-patch then fails).
    EXPECT_THROW((void)f.restore(consumed), GitCommandFailure);
    EXPECT_EQ(f.executor->totalRunCount(), 2U);
}

TEST(RecoveryService, AMovedRepositoryRestoresOnceItsFolderIsLocated) {
    RecoveryFixture f;
    f.repository.commitFile("notes.txt", "kept\n", "Notes");
    f.repository.writeFile("notes.txt", "kept\nand more\n");
    const RepositoryActivityRecord record = f.executeRecorded(
        RepositoryCommand::discard({pathOf("notes.txt")}), RecoveryArtifactKind::trackedDiscard);
    f.session.reset();
    const fs::path moved = f.repository.temporaryFolder() / "moved";
    fs::rename(f.repository.path(), moved);

    EXPECT_EQ(f.refusalOf(record).message(), "The repository is unavailable. Locate it before restoring.");

    RepositoryActivityRecord located = record;
    located.repository.canonicalPath = moved.string();
    const RepositoryRecoveryReceipt receipt = f.restore(located);
    EXPECT_EQ(readBytes(moved / "notes.txt"), "kept\nand more\n");
    EXPECT_EQ(receipt.repositoryURL, urlOf(moved.string() + "/"));
    fs::rename(moved, f.repository.path());
}

TEST(RecoveryService, KindsKeptForInspectionOnlyAreRefusedWithTheirSentenceAndRunNoGit) {
    RecoveryFixture f;
    const std::vector<std::pair<RecoveryArtifactKind, std::string_view>> cases{
        {RecoveryArtifactKind::untrackedTrash, "Restore this item from its exact system Trash receipt."},
        {RecoveryArtifactKind::movedTag, "The previous tag object is retained for inspection and export. No "
                                         "automatic tag replacement is performed."},
        {RecoveryArtifactKind::stashCreation,
         "Stash checkpoints and original files are retained for inspection and export. Review the stash and "
         "working copy; no automatic replay or Apply rollback is performed."},
        {RecoveryArtifactKind::stashApply,
         "Stash checkpoints and original files are retained for inspection and export. Review the stash and "
         "working copy; no automatic replay or Apply rollback is performed."},
        {RecoveryArtifactKind::legacyPatch,
         "Legacy patches are inspect and export only because their staged boundary is ambiguous."},
        {RecoveryArtifactKind::conflictResolution,
         "These original-file backups are inspect and export only. No automatic restore is performed."},
        {RecoveryArtifactKind::ignoreRules,
         "These original-file backups are inspect and export only. No automatic restore is performed."},
    };
    for (const auto& [kind, message] : cases) {
        const RepositoryActivityRecord record = f.handRecord(
            kind, {input(RecoveryArtifactComponentKind::worktreeFile, "original", "bytes")}, f.firstCommit);
        const RepositoryRecoveryError error = f.refusalOf(record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::unavailable);
        EXPECT_EQ(error.message(), message);
    }
    EXPECT_EQ(f.executor->totalRunCount(), 0U);
}

TEST(RecoveryService, TrackedRestoreRefusesAStoppedMergeAndAPatchThatNoLongerApplies) {
    RecoveryFixture f;
    f.repository.commitFile("story.txt", "line one\nline two\n", "Story");
    f.repository.writeFile("story.txt", "line one\nline two\nline three\n");
    const RepositoryActivityRecord record = f.executeRecorded(
        RepositoryCommand::discard({pathOf("story.txt")}), RecoveryArtifactKind::trackedDiscard);
    const std::size_t commandsBefore = f.commandRuns();

    // A stopped merge: refused after the component was read, before any apply.
    f.repository.createBranch("other");
    f.repository.commitFile("clash.txt", "main side\n", "Main side");
    f.repository.checkout("other");
    f.repository.commitFile("clash.txt", "other side\n", "Other side");
    f.repository.checkout("main");
    EXPECT_FALSE(f.repository.tryGit({"merge", "other"}).succeeded());
    const RepositoryRecoveryError error = f.refusalOf(record);
    EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
    EXPECT_EQ(error.message(), "Finish or abort the active Git operation before restoring changes.");
    EXPECT_EQ(f.commandRuns(), commandsBefore);
    f.git({"merge", "--abort"});

    // The file changed since: the check run fails and nothing is written.
    f.repository.commitFile("story.txt", "rewritten\n", "Rewrite");
    EXPECT_THROW((void)f.restore(record), GitCommandFailure);
    EXPECT_EQ(f.repository.readFile("story.txt"), "rewritten\n");
    EXPECT_EQ(f.porcelainStatus(), "");
}

TEST(RecoveryService, ADroppedStashComesBackAsTheNewestStash) {
    RecoveryFixture f;
    f.repository.writeFile("README", "stashed work\n");
    f.git({"stash", "push", "-m", "work in progress"});
    const std::string stash = f.revParse("stash@{0}");
    f.repository.writeFile("README", "later work\n");
    f.git({"stash", "push", "-m", "later"});
    const RepositoryActivityRecord record =
        f.handRecord(RecoveryArtifactKind::deletedStash,
                     {input(RecoveryArtifactComponentKind::retainedReference, "retained-reference.txt",
                            "detached\n" + stash + "\n")},
                     stash);
    f.git({"stash", "drop", "stash@{1}"});

    const RepositoryRecoveryReceipt receipt = f.restore(record);

    EXPECT_EQ(f.revParse("stash@{0}"), stash);
    EXPECT_EQ(f.git({"stash", "list", "--format=%gs"}),
              "Vandrel recovery " + record.id.text() + "\nOn main: later\n");
    EXPECT_EQ(receipt.summary, "Restored the dropped stash as the newest stash.");
    EXPECT_EQ(receipt.appliedComponents, std::vector{RecoveryArtifactComponentKind::retainedReference});

    RepositoryActivityRecord withoutObject = record;
    withoutObject.beforeObjectID.reset();
    EXPECT_EQ(f.refusalOf(withoutObject).message(), "The dropped stash object ID is missing.");
}

TEST(RecoveryService, ARecoveryBranchIsCreatedWithoutCheckoutAndNeverMovesAnExistingBranch) {
    RecoveryFixture f;
    const std::string retained = f.repository.commitFile("lost.txt", "lost\n", "Lost");
    f.git({"reset", "--hard", f.firstCommit});
    f.repository.createBranch("taken");
    const RepositoryActivityRecord record =
        f.handRecord(RecoveryArtifactKind::retainedObject,
                     {input(RecoveryArtifactComponentKind::retainedReference, "retained-reference.txt",
                            "refs/heads/main\n" + retained + "\n")},
                     retained);

    const RepositoryRecoveryReceipt receipt = f.restore(record, GitBranchName::make("rescued"));
    EXPECT_EQ(f.revParse("refs/heads/rescued"), retained);
    EXPECT_EQ(f.symbolicHead(), "refs/heads/main");
    EXPECT_EQ(f.revParse("HEAD"), f.firstCommit);
    EXPECT_EQ(receipt.summary, "Created rescued without checking it out.");
    EXPECT_FALSE(receipt.resultingHEAD);

    EXPECT_THROW((void)f.restore(record, GitBranchName::make("taken")), GitCommandFailure);
    EXPECT_EQ(f.revParse("refs/heads/taken"), f.firstCommit);

    RepositoryActivityRecord withoutObject = record;
    withoutObject.beforeObjectID.reset();
    for (const auto& [each, branch] :
         std::vector<std::pair<RepositoryActivityRecord, std::optional<GitBranchName>>>{
             {record, std::nullopt}, {withoutObject, GitBranchName::make("another")}}) {
        const RepositoryRecoveryError error = f.refusalOf(each, branch);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
        EXPECT_EQ(error.message(), "Choose a valid local recovery branch name.");
    }
    EXPECT_FALSE(f.repository.tryGit({"rev-parse", "--verify", "-q", "refs/heads/another"}).succeeded());
}

TEST(RecoveryService, RestoreWaitsForTheRepositoryLease) {
    RecoveryFixture f;
    const std::string retained = f.repository.commitFile("kept.txt", "kept\n", "Kept");
    const RepositoryActivityRecord record =
        f.handRecord(RecoveryArtifactKind::retainedObject,
                     {input(RecoveryArtifactComponentKind::retainedReference, "r", "r")}, retained);
    std::optional<RepositoryMutationCoordinator::Lease> lease =
        f.coordinator->acquire(RepositoryMutationCoordinator::repositoryKey(urlOf(f.repository.path())),
                               RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
    auto restored =
        std::async(std::launch::async, [&] { return f.restore(record, GitBranchName::make("later")); });
    ASSERT_TRUE(eventually([&] { return f.coordinator->occupancy().queuedRequests == 1; }));
    EXPECT_EQ(f.executor->totalRunCount(), 0U);
    lease.reset();
    EXPECT_EQ(restored.get().summary, "Created later without checking it out.");
}

TEST(RecoveryService, ReceiptJSONLeavesOutAnAbsentResultingHEAD) {
    RepositoryRecoveryReceipt receipt{.activityID = UUID::random(),
                                      .repositoryURL = urlOf("/tmp/repository/"),
                                      .summary = "Restored tracked working-copy changes.",
                                      .appliedComponents = {RecoveryArtifactComponentKind::trackedPatch},
                                      .resultingHEAD = std::nullopt};
    const JSON encoded = JSONEncoder{}.encode(receipt);
    EXPECT_FALSE(encoded.contains("resultingHEAD"));
    EXPECT_EQ(encoded.at("appliedComponents"), JSON::array({"trackedPatch"}));
    EXPECT_EQ(JSONDecoder{}.decode<RepositoryRecoveryReceipt>(encoded), receipt);
    receipt.resultingHEAD = GitObjectID{std::string(40, 'a')};
    EXPECT_EQ(JSONDecoder{}.decode<RepositoryRecoveryReceipt>(JSONEncoder{}.encode(receipt)), receipt);
}

// ---- deleted branches and tags ----

TEST(RecoveryService, ADeletedBranchAndADeletedTagAreRecreatedWithoutCheckout) {
    RecoveryFixture f;
    const std::string feature = f.repository.commitFile("feature.txt", "feature\n", "Feature");
    f.repository.createBranch("feature");
    f.git({"reset", "--hard", f.firstCommit});
    f.repository.createTag("v1", feature, std::string("Release"));
    const std::string tagObject = f.revParse("refs/tags/v1");
    const RepositoryActivityRecord branchRecord = f.deleteBranchReviewed("feature");
    const RepositoryActivityRecord tagRecord =
        f.executeRecorded(RepositoryCommand::deleteTag("v1"), RecoveryArtifactKind::deletedTag);
    ASSERT_FALSE(f.repository.tryGit({"rev-parse", "--verify", "-q", "refs/heads/feature"}).succeeded());

    const RepositoryRecoveryReceipt branchReceipt = f.restore(branchRecord);
    const RepositoryRecoveryReceipt tagReceipt = f.restore(tagRecord);

    EXPECT_EQ(f.revParse("refs/heads/feature"), feature);
    EXPECT_EQ(f.revParse("refs/tags/v1"), tagObject);
    EXPECT_EQ(f.symbolicHead(), "refs/heads/main");
    EXPECT_EQ(f.revParse("HEAD"), f.firstCommit);
    EXPECT_EQ(branchReceipt.summary, "Restored refs/heads/feature without checking it out.");
    EXPECT_EQ(tagReceipt.summary, "Restored refs/tags/v1 without checking it out.");
    EXPECT_EQ(tagReceipt.appliedComponents, std::vector{RecoveryArtifactComponentKind::retainedReference});
}

TEST(RecoveryService, BranchRestoreRefusesBranchesHeldByAWorktreeAndAnyStoppedOperation) {
    struct Case {
        const char* name;
        // Prepares the repository and returns the branch whose restore is asked for.
        std::function<std::string(RecoveryFixture&)> arrange;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"checked out in a linked worktree",
         [](RecoveryFixture& f) {
             (void)f.repository.addWorktree("linked", "feature");
             return std::string("feature");
         },
         RepositoryRecoveryService::branchReservedMessage},
        {"being rebased in a linked worktree",
         [](RecoveryFixture& f) {
             const std::string linked = f.repository.addWorktree("linked", "topic").string();
             f.repository.commitFile("README", "main side\n", "Main side");
             std::ofstream(linked + "/README") << "topic side\n";
             f.git({"-C", linked, "commit", "-am", "Topic side"});
             EXPECT_FALSE(f.repository.tryGit({"-C", linked, "rebase", "main"}).succeeded());
             return std::string("topic");
         },
         RepositoryRecoveryService::branchReservedMessage},
        {"unrelated to a merge stopped in the main worktree",
         [](RecoveryFixture& f) {
             f.repository.createBranch("other");
             f.repository.commitFile("clash.txt", "main side\n", "Main side");
             f.repository.checkout("other");
             f.repository.commitFile("clash.txt", "other side\n", "Other side");
             f.repository.checkout("main");
             (void)f.repository.tryGit({"merge", "other"});
             return std::string("deleted-long-ago");
         },
         RepositoryRecoveryService::branchReservedMessage},
        {"with a linked worktree whose folder is gone",
         [](RecoveryFixture& f) {
             (void)f.repository.addWorktree("held", "feature");
             fs::remove_all(f.repository.addWorktree("vanished", "vanished-branch"));
             return std::string("feature");
         },
         RepositoryRecoveryService::worktreeStateUnreadableMessage},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        const std::string branch = each.arrange(f);
        const RepositoryActivityRecord record = f.handRecord(
            RecoveryArtifactKind::deletedBranch,
            {input(RecoveryArtifactComponentKind::retainedReference, "retained-reference.txt", "r")},
            f.firstCommit, std::nullopt, "refs/heads/" + branch);
        const std::string referencesBefore = f.git({"for-each-ref"});
        const RepositoryRecoveryError error = f.refusalOf(record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
        EXPECT_EQ(error.message(), each.message);
        EXPECT_EQ(f.commandRuns(), 0U);
        EXPECT_EQ(f.git({"for-each-ref"}), referencesBefore);
    }
}

TEST(RecoveryService, ATagRestoreIgnoresAStoppedMergeAndAHandMadeReferenceIsNeverOverwritten) {
    RecoveryFixture f;
    f.repository.createTag("v1");
    f.repository.createBranch("feature");
    const RepositoryActivityRecord tagRecord =
        f.executeRecorded(RepositoryCommand::deleteTag("v1"), RecoveryArtifactKind::deletedTag);
    const RepositoryActivityRecord branchRecord = f.deleteBranchReviewed("feature");
    // Before the branch is made again, the check ahead of the restore finds nothing in the way.
    EXPECT_EQ(f.service.preflight(branchRecord, systemGitBackend(), f.executor), std::nullopt);
    const std::string handMade = f.repository.commitFile("hand.txt", "hand\n", "By hand");
    f.git({"branch", "feature", handMade});

    // The check and the restore both say so in words, and nothing is asked of Git to change.
    const std::string exists =
        "A branch named feature already exists. Recovery does not move an existing branch.";
    EXPECT_EQ(f.service.preflight(branchRecord, systemGitBackend(), f.executor), std::optional(exists));
    const std::size_t runsBefore = f.commandRuns();
    const RepositoryRecoveryError error = f.refusalOf(branchRecord);
    EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
    EXPECT_EQ(error.message(), exists);
    EXPECT_EQ(f.commandRuns(), runsBefore);
    EXPECT_EQ(f.revParse("refs/heads/feature"), handMade);
    f.repository.createTag("v1", handMade);
    EXPECT_EQ(
        f.service.preflight(tagRecord, systemGitBackend(), f.executor),
        std::optional(std::string("A tag named v1 already exists. Recovery does not move an existing tag.")));
    f.git({"tag", "-d", "v1"});

    f.repository.createBranch("other", f.firstCommit);
    f.repository.commitFile("README", "main side\n", "Main side");
    f.repository.checkout("other");
    f.repository.commitFile("README", "other side\n", "Other side");
    f.repository.checkout("main");
    ASSERT_FALSE(f.repository.tryGit({"merge", "other"}).succeeded());
    (void)f.restore(tagRecord);
    EXPECT_EQ(f.revParse("refs/tags/v1"), f.firstCommit);
}

TEST(RecoveryService, ADeletedReferenceOutsideBranchesAndTagsOrWithoutItsObjectIsRefusedBeforeGit) {
    RecoveryFixture f;
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {"refs/remotes/origin/main", f.firstCommit},
        {std::nullopt, f.firstCommit},
        {"refs/heads/feature", std::nullopt},
    };
    for (const auto& [reference, object] : cases) {
        const RepositoryActivityRecord record =
            f.handRecord(RecoveryArtifactKind::deletedBranch,
                         {input(RecoveryArtifactComponentKind::retainedReference, "r", "r")}, object,
                         std::nullopt, reference);
        const RepositoryRecoveryError error = f.refusalOf(record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::unavailable);
        EXPECT_EQ(error.message(), "The deleted reference context is incomplete.");
    }
    EXPECT_EQ(f.executor->totalRunCount(), 0U);
}

// ---- hard reset ----

bool isExecutable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(RecoveryService, AHardResetIsUndoneWithStagedAndUnstagedChangesByteForByte) {
    RecoveryFixture f;
    const std::string binary("\x00\x01\xff\xfe binary\n", 13);
    const std::string latinName = "caf\xe9.txt";
    f.repository.writeFile("data.bin", binary);
    f.repository.writeFile("tool.sh", "#!/bin/sh\necho tool\n");
    f.repository.writeFile("gone staged.txt", "staged deletion\n");
    f.repository.writeFile("gone.txt", "unstaged deletion\n");
    f.repository.writeFile(latinName, "latin-1 name\n");
    f.repository.stageAll();
    const std::string before = f.repository.commit("Before");
    f.repository.writeFile("data.bin", binary + std::string("\x00more", 5));
    fs::permissions(f.repository.path() / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
    f.git({"rm", "-q", "gone staged.txt"});
    f.repository.writeFile("new file.txt", "new and staged\n");
    f.repository.stage({"data.bin", "tool.sh", "new file.txt"});
    f.repository.writeFile("new file.txt", "new and staged\nthen edited\n");
    f.repository.writeFile(latinName, "latin-1 name, edited\n");
    f.repository.removeFile("gone.txt");
    f.repository.writeFile("README", "first\nedited\n");
    const auto state = [&] {
        return f.git({"ls-files", "-s", "-z"}) + "|" +
               f.git({"diff", "--cached", "--binary", "--full-index"}) + "|" +
               f.git({"diff", "--binary", "--full-index"}) + "|" + f.porcelainStatus() + "|" +
               f.repository.readFile("data.bin") + "|" + f.repository.readFile("new file.txt") + "|" +
               f.repository.readFile(latinName) + "|" + f.repository.readFile("README");
    };
    const std::string expected = state();

    const RepositoryActivityRecord record = resetHard(f, f.firstCommit);
    ASSERT_EQ(f.revParse("HEAD"), f.firstCommit);
    ASSERT_EQ(f.porcelainStatus(), "");
    const RepositoryRecoveryReceipt receipt = f.restore(record);

    EXPECT_EQ(state(), expected);
    EXPECT_TRUE(isExecutable(f.repository.path() / "tool.sh"));
    EXPECT_EQ(f.revParse("HEAD"), before);
    EXPECT_EQ(f.symbolicHead(), "refs/heads/main");
    EXPECT_EQ(receipt, (RepositoryRecoveryReceipt{
                           .activityID = record.id,
                           .repositoryURL = urlOf(f.repository.path().string() + "/"),
                           .summary = "Restored the branch, staged changes, and unstaged changes exactly.",
                           .appliedComponents = {RecoveryArtifactComponentKind::retainedReference,
                                                 RecoveryArtifactComponentKind::indexPatch,
                                                 RecoveryArtifactComponentKind::worktreePatch},
                           .resultingHEAD = GitObjectID{before}}));

    // The branch no longer names the post-reset commit, so the same record cannot run twice.
    const RepositoryRecoveryError again = f.refusalOf(record);
    EXPECT_EQ(again.kind(), RepositoryRecoveryError::Kind::preflight);
    EXPECT_EQ(again.message(), RepositoryRecoveryService::hardResetPreflightMessage);
    EXPECT_EQ(state(), expected);
}

TEST(RecoveryService, AHardResetOfACleanWorkingCopyIsUndoneByTheBranchAlone) {
    RecoveryFixture f;
    const std::string before = f.repository.commitFile("later.txt", "later\n", "Later");
    const RepositoryActivityRecord record = resetHard(f, f.firstCommit);
    const std::size_t commandsBefore = f.commandRuns();

    const RepositoryRecoveryReceipt receipt = f.restore(record);

    EXPECT_EQ(f.revParse("refs/heads/main"), before);
    EXPECT_EQ(f.porcelainStatus(), "");
    EXPECT_EQ(f.repository.readFile("later.txt"), "later\n");
    // The branch move, the reset, and the release of the hidden reference the branch no longer needs.
    EXPECT_EQ(f.commandRuns() - commandsBefore, 3U);
    EXPECT_EQ(f.git({"for-each-ref", "refs/vandrel/"}), "");
    EXPECT_EQ(receipt.appliedComponents.size(), 3U);
}

// A submodule that was never checked out (a clone without its submodules) holds nothing a hard reset
// could lose: the reset runs beside it, and its exact restore too.
TEST(RecoveryService, AHardResetBesideAnUninitialisedSubmoduleRunsAndIsRestoredExactly) {
    RecoveryFixture f;
    addSubmodule(f);
    f.git({"submodule", "deinit", "-q", "-f", "sub"});
    const std::string target = f.revParse("HEAD");
    const std::string before = f.repository.commitFile("later.txt", "later\n", "Later");
    f.repository.writeFile("later.txt", "later, edited\n");

    const RepositoryActivityRecord record = resetHard(f, target);
    ASSERT_EQ(f.revParse("HEAD"), target);
    const RepositoryRecoveryReceipt receipt = f.restore(record);

    EXPECT_EQ(receipt.summary, RepositoryRecoveryService::hardResetRestoredSummary);
    EXPECT_EQ(f.revParse("HEAD"), before);
    EXPECT_EQ(f.repository.readFile("later.txt"), "later, edited\n");
    EXPECT_TRUE(fs::is_empty(f.repository.path() / "sub"));
}

TEST(RecoveryService, AHardResetRestoreRefusesAnyChangeSinceTheResetAndChangesNothing) {
    struct Case {
        const char* name;
        // Runs before the commit the reset goes back from; may add to the post-reset commit.
        std::function<void(RecoveryFixture&)> prepare;
        // Runs after the reset.
        std::function<void(RecoveryFixture&)> disturb;
    };
    const auto nothing = [](RecoveryFixture&) {};
    const std::vector<Case> cases{
        {"an untracked file", nothing,
         [](RecoveryFixture& f) { f.repository.writeFile("stray.txt", "stray\n"); }},
        {"a staged change", nothing,
         [](RecoveryFixture& f) {
             f.repository.writeFile("README", "changed\n");
             f.repository.stage({"README"});
         }},
        {"a new commit", nothing,
         [](RecoveryFixture& f) { f.repository.commitFile("next.txt", "next\n", "Next"); }},
        {"a detached HEAD", nothing,
         [](RecoveryFixture& f) {
             f.git({"checkout", "-q", "--detach"});
         }},
        {"sparse checkout", nothing,
         [](RecoveryFixture& f) {
             f.git({"config", "core.sparseCheckout", "true"});
         }},
        {"a submodule checked out at another commit", addSubmodule,
         [](RecoveryFixture& f) {
             f.others.front().commitFile("module.txt", "moved on\n", "Move on");
             f.git({"-C", "sub", "pull", "-q", "origin", "main"});
         }},
        {"a hidden reference naming another commit", nothing,
         [](RecoveryFixture& f) {
             const RepositoryActivityRecord record =
                 f.journal->activityPage({}, std::nullopt, 1).records.at(0);
             f.git({"update-ref", RecoveryReferenceTarget::hiddenReferenceName(record.id, "original"),
                    f.revParse("HEAD")});
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryFixture f;
        each.prepare(f);
        const std::string target = f.revParse("HEAD");
        f.repository.commitFile("later.txt", "later\n", "Later");
        f.repository.writeFile("later.txt", "later, edited\n");
        const RepositoryActivityRecord record = resetHard(f, target);
        each.disturb(f);
        const std::size_t commandsBefore = f.commandRuns();
        const auto state = [&] { return f.git({"for-each-ref"}) + f.porcelainStatus() + f.revParse("HEAD"); };
        const std::string unchanged = state();

        const RepositoryRecoveryError error = f.refusalOf(record);

        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
        EXPECT_EQ(error.message(), RepositoryRecoveryService::hardResetPreflightMessage);
        EXPECT_EQ(f.commandRuns(), commandsBefore);
        EXPECT_EQ(state(), unchanged);
    }
}

TEST(RecoveryService, AHardResetRestoreWithoutItsHiddenReferenceEndsWithGitsFailure) {
    RecoveryFixture f;
    f.repository.commitFile("later.txt", "later\n", "Later");
    const RepositoryActivityRecord record = resetHard(f, f.firstCommit);
    f.git({"update-ref", "-d", RecoveryReferenceTarget::hiddenReferenceName(record.id, "original")});
    const std::size_t commandsBefore = f.commandRuns();

    const GitCommandFailure failure = thrownBy<GitCommandFailure>([&] { (void)f.restore(record); });

    EXPECT_EQ(failure.request.requestCase(), GitRequest::Case::recoveryObjectID);
    EXPECT_EQ(f.commandRuns(), commandsBefore);
    EXPECT_EQ(f.revParse("HEAD"), f.firstCommit);
}

TEST(RecoveryService, AnIgnoredFileWhereTheResetWouldWriteRefusesTheRestoreAndStaysIntact) {
    RecoveryFixture f;
    f.repository.commitFile(".gitignore", "secret.env\nbuild/\n*.log\n", "Ignore");
    const std::string target = f.revParse("HEAD");
    f.repository.writeFile("secret.env", "committed by mistake\n");
    f.repository.writeFile("build/output.o", "object\n");
    f.git({"add", "-f", "secret.env", "build/output.o"});
    const std::string before = f.repository.commit("Oops");
    const RepositoryActivityRecord record = resetHard(f, target);

    for (const char* ignored : {"secret.env", "build/mine.o"}) {
        SCOPED_TRACE(ignored);
        f.repository.writeFile(ignored, "API_KEY=do-not-lose\n");
        const RepositoryRecoveryError error = f.refusalOf(record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::preflight);
        EXPECT_EQ(error.message(), RepositoryRecoveryService::hardResetPreflightMessage);
        EXPECT_EQ(f.repository.readFile(ignored), "API_KEY=do-not-lose\n");
        EXPECT_EQ(f.revParse("HEAD"), target);
        fs::remove_all(f.repository.path() / fs::path(ignored).begin()->string());
    }

    // An ignored file the reset does not touch is no obstacle.
    f.repository.writeFile("debug.log", "log\n");
    (void)f.restore(record);
    EXPECT_EQ(f.revParse("HEAD"), before);
    EXPECT_EQ(f.repository.readFile("debug.log"), "log\n");
    EXPECT_EQ(f.repository.readFile("secret.env"), "committed by mistake\n");
}

// A hard reset recorded by hand, so that its patches can be ones the session would never write.
struct HandMadeHardReset {
    RecoveryFixture f;
    std::string before;
    RepositoryActivityRecord record;

    HandMadeHardReset(const std::string& indexPatch, const std::string& worktreePatch)
        : before(f.repository.commitFile("later.txt", "later\n", "Later")), record([&] {
              const UUID id = UUID::random();
              f.git({"update-ref", RecoveryReferenceTarget::hiddenReferenceName(id, "original"), before});
              f.git({"reset", "-q", "--hard", f.firstCommit});
              return f.handRecord(
                  RecoveryArtifactKind::hardReset,
                  {input(RecoveryArtifactComponentKind::indexPatch, "index.patch", indexPatch),
                   input(RecoveryArtifactComponentKind::worktreePatch, "worktree.patch", worktreePatch)},
                  before, f.firstCommit, "refs/heads/main", std::nullopt, id);
          }()) {}

    // On the post-reset commit, on the branch, with nothing changed.
    void expectPostResetState() const {
        EXPECT_EQ(f.revParse("HEAD"), f.firstCommit);
        EXPECT_EQ(f.symbolicHead(), "refs/heads/main");
        EXPECT_EQ(f.porcelainStatus(), "");
        EXPECT_FALSE(fs::exists(f.repository.path() / "later.txt"));
    }
};

constexpr std::string_view patchOfAMissingFile = "diff --git a/missing.txt b/missing.txt\n"
                                                 "--- a/missing.txt\n"
                                                 "+++ b/missing.txt\n"
                                                 "@@ -1 +1 @@\n"
                                                 "-old\n"
                                                 "+new\n";
// Applies cleanly, but Git describes the result with an index line this patch lacks.
constexpr std::string_view patchWithoutIndexLine = "diff --git a/README b/README\n"
                                                   "--- a/README\n"
                                                   "+++ b/README\n"
                                                   "@@ -1 +1,2 @@\n"
                                                   " first\n"
                                                   "+second\n";

TEST(RecoveryService, AHardResetRestoreThatFailsOnceStartedRollsBackToThePostResetState) {
    {
        SCOPED_TRACE("a staged patch that no longer applies");
        HandMadeHardReset reset{std::string(patchOfAMissingFile), ""};
        const GitCommandFailure failure =
            thrownBy<GitCommandFailure>([&] { (void)reset.f.restore(reset.record); });
        EXPECT_NE(failure.message.find("missing.txt"), std::string::npos) << failure.message;
        reset.expectPostResetState();
    }
    {
        SCOPED_TRACE("content that reads back otherwise than recorded");
        HandMadeHardReset reset{"", std::string(patchWithoutIndexLine)};
        const RepositoryRecoveryError error = reset.f.refusalOf(reset.record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::rollbackRequired);
        EXPECT_EQ(error.message(), "Restored content did not match the recorded component digests.");
        reset.expectPostResetState();
    }
}

TEST(RecoveryService, AGitApplyKilledMidwayRollsBackToThePostResetState) {
    RecoveryFixture f;
    f.repository.commitFile("later.txt", "later\n", "Later");
    f.repository.writeFile("later.txt", "later, edited\n");
    f.repository.writeFile("README", "first, staged\n");
    f.repository.stage({"README"});
    const RepositoryActivityRecord record = resetHard(f, f.firstCommit);
    // A Git that applies the patch and then dies by SIGKILL before it can report anything.
    const fs::path killingGit = f.repository.temporaryFolder() / "killing-git";
    std::ofstream(killingGit)
        << "#!/bin/sh\n"
        << "'" << systemGitBackend().executableURL.path() << "' \"$@\"\n"
        << "case \" $* \" in *\" apply \"*) case \" $* \" in *\" --check \"*) ;; *) kill -KILL $$ ;; "
           "esac ;; esac\n";
    fs::permissions(killingGit, fs::perms::owner_all);
    const GitBackendDescriptor backend =
        GitBackendDescriptor::makeSystem(urlOf(killingGit), {2, 39, 0}, false);

    const GitCommandFailure failure = thrownBy<GitCommandFailure>(
        [&] { (void)f.service.restore(record, std::nullopt, backend, f.executor); });

    EXPECT_FALSE(failure.exitCode);
    EXPECT_EQ(f.revParse("HEAD"), f.firstCommit);
    EXPECT_EQ(f.symbolicHead(), "refs/heads/main");
    EXPECT_EQ(f.porcelainStatus(), "");
}

TEST(RecoveryService, ABranchMovedAfterThePreflightStopsTheRestoreWithoutAHardReset) {
    HandMadeHardReset reset{"", ""};
    RecoveryFixture& f = reset.f;
    const std::string elsewhere = testing::trimmedLine(
        f.git({"commit-tree", "-p", f.firstCommit, "-m", "Elsewhere", f.firstCommit + "^{tree}"}));
    f.executor->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::command; });
    auto restored = std::async(std::launch::async, [&] { return f.refusalOf(reset.record); });
    ASSERT_TRUE(f.executor->waitUntilHeld());
    f.git({"update-ref", "refs/heads/main", elsewhere});
    f.executor->release();

    const RepositoryRecoveryError error = restored.get();

    EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::rollbackRequired);
    EXPECT_EQ(error.message(), RepositoryRecoveryService::rollbackIncompleteMessage);
    // The branch update and the rollback's branch update, and no hard reset.
    EXPECT_EQ(f.commandRuns(), 2U);
    EXPECT_EQ(f.revParse("refs/heads/main"), elsewhere);
}

TEST(RecoveryService, AHardResetRecordWithoutItsContextOrPatchesIsRefusedBeforeGit) {
    RecoveryFixture f;
    const std::string other = f.repository.commitFile("later.txt", "later\n", "Later");
    const std::vector<RecoveryArtifactInput> both{
        input(RecoveryArtifactComponentKind::indexPatch, "index.patch", ""),
        input(RecoveryArtifactComponentKind::worktreePatch, "worktree.patch", "")};
    struct Case {
        std::vector<RecoveryArtifactInput> inputs;
        std::optional<std::string> after;
        std::optional<std::string> reference;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {both, f.firstCommit, "refs/tags/v1", "The exact hard-reset context is incomplete."},
        {both, f.firstCommit, "refs/remotes/origin/main", "The exact hard-reset context is incomplete."},
        {both, std::nullopt, "refs/heads/main", "The exact hard-reset context is incomplete."},
        {{}, f.firstCommit, "refs/heads/main", "The indexPatch recovery component is missing."},
        {{both[1]}, f.firstCommit, "refs/heads/main", "The indexPatch recovery component is missing."},
        {{both[0]}, f.firstCommit, "refs/heads/main", "The worktreePatch recovery component is missing."},
    };
    for (const Case& each : cases) {
        const RepositoryActivityRecord record =
            f.handRecord(RecoveryArtifactKind::hardReset, each.inputs, other, each.after, each.reference);
        const RepositoryRecoveryError error = f.refusalOf(record);
        EXPECT_EQ(error.kind(), RepositoryRecoveryError::Kind::unavailable);
        EXPECT_EQ(error.message(), each.message);
    }
    EXPECT_EQ(f.executor->totalRunCount(), 0U);
}

} // namespace recovery_service_tests
} // namespace vandrel
