/*
 * Checks how a RepositorySession reads merge and stash conflicts and saves their resolutions,
 * using real temporary repositories and an in-memory journal. A test builds a conflict with plain
 * Git, then loads a ConflictDocument whose token pins HEAD, the index stages and the working file,
 * and hands that document back to a save. The save keeps the original in a recovery artifact,
 * journals the work, writes, stages and refreshes, so the tests compare file, index, artifact,
 * journal and snapshot afterwards. Races are made repeatable by the gated executor: a chosen Git
 * request is held on another thread, the repository is changed, and the request is released.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/ScopedUmask.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace vandrel {
namespace conflict_resolution_tests {

using testing::ScopedUmask;
using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

// The braces pick the iterator-pair constructor, since iterators do not convert to a byte: "x\n"
// becomes the two bytes 120 and 10, with no terminator.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The GitCommandFailure `action` throws; fails the test for anything else.
std::optional<GitCommandFailure> failureOf(const std::function<void()>& action) {
    // Handlers are tried in order, so the specific one stands before std::exception. ADD_FAILURE
    // does not stop the test, which is why callers that dereference the result check it with
    // ASSERT_TRUE first.
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no failure";
    return std::nullopt;
}

// An empty string means that no GitCommandFailure came. failureOf has already failed the test by
// then, so the empty text only adds a second mismatch in the caller's comparison.
std::string failureMessage(const std::function<void()>& action) {
    const std::optional<GitCommandFailure> failure = failureOf(action);
    return failure ? failure->message : std::string();
}

// Serves as the predicate for the executor's holds, which pick a request by its kind whatever path
// or arguments it carries.
bool holdsCase(GitRequest::Case requestCase, const GitRequest& request) {
    return request.requestCase() == requestCase;
}

// Every path gets "base\n", then "ours\n" on main and "theirs\n" on "theirs"; merging "theirs" into main
// stops on all of them.
void makeConflicts(TemporaryRepository& repository, const std::vector<std::string>& paths) {
    // All paths go into one commit per call, so on main the parent of "Ours" is "Base" however
    // many paths there are. The test with two merge heads relies on this when it resolves main~1.
    const auto commitAll = [&](std::string_view content, std::string_view message) {
        for (const std::string& path : paths) {
            repository.writeFile(path, content);
        }
        repository.stageAll();
        repository.commit(message);
    };
    commitAll("base\n", "Base");
    // The branch has to be made between the two commits: it then starts at "Base", and both sides
    // change the same line of each path from one common ancestor.
    repository.createBranch("theirs");
    commitAll("ours\n", "Ours");
    repository.checkout("theirs");
    commitAll("theirs\n", "Theirs");
    repository.checkout("main");
    // A fatal assertion in a helper returns from the helper only. If the merge were to succeed,
    // the test would be marked as failed but would still run on without a conflict.
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
}

// "a.txt" and "b.txt" changed in a stash and in a later commit; applying the stash stops on both
// without any operation in progress.
void makeStashConflicts(TemporaryRepository& repository) {
    repository.commitFile("a.txt", "base\n", "Base a");
    repository.commitFile("b.txt", "base\n", "Base b");
    repository.writeFile("a.txt", "stashed\n");
    repository.writeFile("b.txt", "stashed\n");
    // Pushing puts both files back to "base\n". The stash and the "Ours" commit therefore change
    // the same line from the same base, and applying the stash leaves stages 1, 2 and 3 for each
    // path.
    repository.git({"stash", "push", "-q"});
    repository.writeFile("a.txt", "ours\n");
    repository.writeFile("b.txt", "ours\n");
    repository.stageAll();
    repository.commit("Ours");
    ASSERT_FALSE(repository.tryGit({"stash", "apply", "-q"}).succeeded());
}

void setExecutable(const TemporaryRepository& repository, std::string_view path) {
    // perm_options::add keeps the bits already set and is not filtered by the umask: 0644 becomes
    // 0755 and 0600 becomes 0711. Git records both results as 100755, because it looks at the
    // owner's execute bit alone.
    fs::permissions(repository.path() / path,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

// The permission bits of the file at `path`.
mode_t permissionsOf(const fs::path& path) {
    // The `struct` keyword is needed because a function has the same name. Zeroing the value makes
    // a failed stat return 0 after the failure is recorded; the mask below strips the file type,
    // so 0100644 gives 0644.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// A file that cannot be opened reads as an empty string, because the stream iterator is at its end
// from the start. Binary mode keeps line endings as they are on disk.
std::string readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Needs a session that has a recovery root, since the optional is dereferenced unchecked. A root
// that does not exist yet counts as holding nothing, and `exists` is asked first because is_empty
// throws for a missing path.
bool hasAnyArtifact(const RepositorySession& session) {
    const fs::path& root = *session.recoveryRoot();
    return fs::exists(root) && !fs::is_empty(root);
}

// The files of the one artifact the journal entry names, by file name.
std::map<std::string, std::string> artifactFiles(const RepositorySession& session,
                                                 const OperationJournalEntry& entry) {
    // The map is keyed by the last part of each component's path, so tests can look up
    // "original-worktree" without knowing the folder that the artifact lives in.
    std::map<std::string, std::string> files;
    if (!entry.recoveryArtifact) {
        ADD_FAILURE() << "the entry names no artifact";
        return files;
    }
    EXPECT_EQ(entry.recoveryArtifact->kind, RecoveryArtifactKind::conflictResolution);
    for (const RecoveryArtifactComponent& component : entry.recoveryArtifact->components) {
        // Component paths are relative to the session's recovery root, so the session passed in
        // must have the same root as the one that wrote the entry.
        const fs::path file = *session.recoveryRoot() / component.relativePath;
        files[file.filename().string()] = readBytes(file);
    }
    return files;
}

// Owns a repository, its session, the executor and the journal for one test. Members are
// initialized in the order they are declared, and that order matters: `session` is opened with
// `journal`, and the two references after it are bound to what `session` holds.
struct ConflictFixture {
    // Shared with the session, so a test can read the entries that a save leaves behind, including
    // after the save has thrown.
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(500);
    SessionFixture session = openSession({.journal = journal});
    TemporaryRepository& repository = session.repository;
    GatedExecutor& executor = *session.executor;

    // Takes the path as raw bytes, which lets the same helper load names that are not valid UTF-8.
    // The document it returns carries the token that `save` later needs.
    ConflictDocument load(std::string_view path) {
        return session.session->readConflictDocument(RepositoryPath::fromBytes(path), std::nullopt);
    }
    // The document is passed back unchanged, so its token still describes the moment of loading;
    // anything altered in between is for the session to notice.
    RepositorySnapshot save(const ConflictDocument& document, std::string_view result) {
        return session.session->saveConflictResolution(document, bytesOf(result));
    }
    // Covers the whole repository, not one path: the result is empty only when no path has an
    // entry at stage 1, 2 or 3. With -z, unusual file names come out unquoted.
    std::string unmergedEntries() const { return repository.git({"ls-files", "-u", "-z"}); }
};

// ---- conflict resolution state ----

TEST(ConflictResolutionStateTests, PinsStagesAndModesOfModifyDeleteAndModeConflicts) {
    // "tool.sh" is deleted on main and edited on "theirs", so its conflict has no stage 2.
    // "mixed.txt" is edited on both sides but made executable on main alone, which gives its stage
    // 2 another mode than stages 1 and 3.
    ConflictFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    repository.writeFile("tool.sh", "echo base\n");
    repository.writeFile("mixed.txt", "base\n");
    setExecutable(repository, "tool.sh");
    repository.stageAll();
    repository.commit("Base");
    repository.createBranch("theirs");
    repository.git({"rm", "-q", "tool.sh"});
    repository.writeFile("mixed.txt", "ours\n");
    setExecutable(repository, "mixed.txt");
    repository.stageAll();
    repository.commit("Ours");
    repository.checkout("theirs");
    repository.writeFile("tool.sh", "echo theirs\n");
    repository.writeFile("mixed.txt", "theirs\n");
    repository.stageAll();
    repository.commit("Theirs");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());

    // Stage 1 is the common base, 2 the side being merged into and 3 the side being merged. The
    // pairs are compared as a list, so the expectations below also fix their order as ascending by
    // stage.
    const auto stagesAndModes = [](const ConflictResolutionToken& token) {
        std::vector<std::pair<std::int64_t, std::string>> found;
        for (const ConflictIndexEntry& entry : token.indexEntries) {
            found.emplace_back(entry.stage, entry.mode);
        }
        return found;
    };
    const auto tool = fixture.session.session->readConflictResolutionState(RepositoryPath{"tool.sh"});
    EXPECT_EQ(stagesAndModes(tool.token),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "100755"}, {3, "100755"}}));
    // In a conflict between an edit and a deletion Git leaves the edited version in the working
    // tree as it is, without markers, so the bytes are exactly those of "theirs".
    EXPECT_EQ(tool.workingFile.bytes, bytesOf("echo theirs\n"));
    EXPECT_EQ(tool.token.expectedHEAD.rawValue, repository.headObjectID());
    ASSERT_TRUE(tool.token.operation);
    EXPECT_EQ(tool.token.operation->kind, RepositoryOperationKind::merge);
    // No stash observation was recorded in this session, so the token has nothing to name besides
    // the merge.
    EXPECT_FALSE(tool.token.stashCorrelation);
    // fs::canonical resolves symbolic links, so the comparison also holds on systems where the
    // temporary directory is itself reached through one.
    EXPECT_EQ(tool.token.canonicalRepositoryPath, fs::canonical(repository.path()).string());

    const auto mixed = fixture.session.session->readConflictResolutionState(RepositoryPath{"mixed.txt"});
    EXPECT_EQ(stagesAndModes(mixed.token), (std::vector<std::pair<std::int64_t, std::string>>{
                                               {1, "100644"}, {2, "100755"}, {3, "100644"}}));
}

TEST(ConflictResolutionStateTests, RefusesABisectAndAMergeWithTwoMergeHeads) {
    {
        SCOPED_TRACE("bisect");
        ConflictFixture fixture;
        makeStashConflicts(fixture.repository);
        // The same path reads without an error before the bisect starts, which shows that the
        // bisect, and not the stash conflict, causes the refusal below.
        EXPECT_NO_THROW((void)fixture.session.session->readConflictResolutionState(RepositoryPath{"a.txt"}));
        fixture.repository.git({"bisect", "start"});
        const std::optional<GitCommandFailure> failure = failureOf(
            [&] { (void)fixture.session.session->readConflictResolutionState(RepositoryPath{"a.txt"}); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, RepositorySession::unsupportedConflictMessage);
        // The refusal has the form of a Git failure: it names the index read for the path as its
        // request, but it has no exit code.
        EXPECT_EQ(failure->request, GitRequest::conflictIndex(RepositoryPath{"a.txt"}));
        EXPECT_FALSE(failure->exitCode);
    }
    {
        SCOPED_TRACE("two merge heads");
        ConflictFixture fixture;
        makeConflicts(fixture.repository, {"a.txt"});
        const fs::path mergeHead = fixture.repository.gitDirectory() / "MERGE_HEAD";
        // Git keeps one object ID per line in MERGE_HEAD, so an appended line looks like a merge
        // of several branches. The ID is the real "Base" commit, and the temporary stream is
        // closed at the end of the statement, before the session reads the file.
        std::ofstream(mergeHead, std::ios::app) << fixture.repository.revParse("main~1") << "\n";
        EXPECT_EQ(failureMessage([&] {
                      (void)fixture.session.session->readConflictResolutionState(RepositoryPath{"a.txt"});
                  }),
                  RepositorySession::unsupportedMergeMetadataMessage);
    }
}

// ---- stash conflict observation ----

TEST(StashConflictObservationTests, TokensNameTheApplicationUntilItsConflictsAreStagedOrHeadMoves) {
    ConflictFixture fixture;
    makeStashConflicts(fixture.repository);
    RepositorySession& session = *fixture.session.session;
    const GitObjectID head{fixture.repository.headObjectID()};
    // The source is the stash commit itself, while the random ID tells this application apart from
    // another one of the same stash. Tokens are compared with the whole pair.
    const StashConflictCorrelation correlation{
        .sourceOID = GitObjectID{fixture.repository.revParse("stash@{0}")}, .correlationID = UUID::random()};

    const auto entries = session.readConflictIndexEntries(head);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(entries->at(RepositoryPath{"a.txt"}).size(), 3u);
    // The stash was applied by plain Git, outside the session, so the test records the observation
    // itself. It consists of the HEAD, the correlation and the index entries that must still match
    // later.
    session.recordStashConflictObservation(RepositorySession::StashConflictObservation{
        .head = head, .correlation = correlation, .entries = *entries});

    EXPECT_EQ(session.readConflictResolutionState(RepositoryPath{"a.txt"}).token.stashCorrelation,
              correlation);

    // Staging "b.txt" leaves only "a.txt" recorded once a refresh has read the status.
    fixture.repository.writeFile("b.txt", "resolved\n");
    // The path has to be staged for the refresh to drop it: writing the file alone would leave its
    // three index entries in place, and it would still be a conflict.
    fixture.repository.stage({"b.txt"});
    (void)session.refreshAll();
    ASSERT_TRUE(session.stashConflictObservation());
    EXPECT_EQ(session.stashConflictObservation()->entries.size(), 1u);
    EXPECT_TRUE(session.stashConflictObservation()->entries.contains(RepositoryPath{"a.txt"}));
    EXPECT_EQ(session.readConflictResolutionState(RepositoryPath{"a.txt"}).token.stashCorrelation,
              correlation);

    // HEAD moved: the observation is gone and tokens no longer name the application.
    fixture.repository.git({"update-ref", "HEAD", fixture.repository.revParse("HEAD~1")});
    (void)session.refreshAll();
    // update-ref moves HEAD without touching the index or the files, so "a.txt" is still in
    // conflict here. Its state can still be read, and the move of HEAD is the one thing that can
    // have ended the observation.
    EXPECT_FALSE(session.stashConflictObservation());
    EXPECT_FALSE(session.readConflictResolutionState(RepositoryPath{"a.txt"}).token.stashCorrelation);
}

TEST(StashConflictObservationTests, AStateReadDropsAPathWhoseIndexEntriesNoLongerMatch) {
    ConflictFixture fixture;
    makeStashConflicts(fixture.repository);
    RepositorySession& session = *fixture.session.session;
    const GitObjectID head{fixture.repository.headObjectID()};
    auto entries = *session.readConflictIndexEntries(head);
    // The recorded list for "a.txt" now has two entries while the index has three. This stands for
    // a path whose conflict is no longer the one that was observed; "b.txt" keeps its full list.
    entries.at(RepositoryPath{"a.txt"}).pop_back();
    const StashConflictCorrelation correlation{.sourceOID = head, .correlationID = UUID::random()};
    session.recordStashConflictObservation(RepositorySession::StashConflictObservation{
        .head = head, .correlation = correlation, .entries = entries});

    // This read is also what changes the observation, so it must come before the checks on it. It
    // removes "a.txt" alone: "b.txt" still matches, and its token still names the application.
    EXPECT_FALSE(session.readConflictResolutionState(RepositoryPath{"a.txt"}).token.stashCorrelation);
    ASSERT_TRUE(session.stashConflictObservation());
    EXPECT_FALSE(session.stashConflictObservation()->entries.contains(RepositoryPath{"a.txt"}));
    EXPECT_EQ(session.readConflictResolutionState(RepositoryPath{"b.txt"}).token.stashCorrelation,
              correlation);

    // Dropping the last recorded path drops the observation.
    entries.erase(RepositoryPath{"a.txt"});
    // The local copy still had the full list for "b.txt". One entry short and recorded as the only
    // path, it leaves the observation empty as soon as the next read drops it.
    entries.at(RepositoryPath{"b.txt"}).pop_back();
    session.recordStashConflictObservation(RepositorySession::StashConflictObservation{
        .head = head, .correlation = correlation, .entries = entries});
    (void)session.readConflictResolutionState(RepositoryPath{"b.txt"});
    EXPECT_FALSE(session.stashConflictObservation());
}

TEST(StashConflictObservationTests, ConflictIndexEntriesAreNoneUnlessTheStateHoldsAcrossTheReads) {
    ConflictFixture fixture;
    makeStashConflicts(fixture.repository);
    RepositorySession& session = *fixture.session.session;
    const GitObjectID head{fixture.repository.headObjectID()};

    // The caller's HEAD has to be the current one. An older commit gives an empty optional, not an
    // exception and not the entries of the present index.
    EXPECT_FALSE(session.readConflictIndexEntries(GitObjectID{fixture.repository.revParse("HEAD~1")}))
        << "another HEAD";

    // A path resolved, or HEAD moved, while the entries were read.
    const std::vector<std::pair<std::string, std::function<void()>>> moves{
        {"path resolved", [&] { fixture.repository.stage({"b.txt"}); }},
        {"HEAD moved",
         [&] {
             fixture.repository.git({"update-ref", "HEAD", fixture.repository.revParse("HEAD~1")});
         }},
    };
    // The order of the rows matters, as both run on one repository. Staging "b.txt" leaves HEAD
    // alone and "a.txt" in conflict, so the second row still starts from a valid state; after the
    // HEAD row, `head` is no longer current.
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        // The hold stops the session at its index read, so the change is certain to fall inside
        // the call, without relying on timing.
        fixture.executor.holdWhen(
            [](const GitRequest& request) { return holdsCase(GitRequest::Case::conflictIndex, request); });
        // The read blocks while it is held, so it needs a thread of its own; this thread has to
        // stay free to make the change and release it.
        auto read = std::async(std::launch::async, [&] { return session.readConflictIndexEntries(head); });
        ASSERT_TRUE(fixture.executor.waitUntilHeld());
        move();
        fixture.executor.release();
        EXPECT_FALSE(read.get());
    }

    session.close();
    EXPECT_FALSE(session.readConflictIndexEntries(head)) << "closed";

    ConflictFixture merge;
    makeConflicts(merge.repository, {"a.txt"});
    // HEAD matches and "a.txt" is unmerged, so the merge in progress is what leaves the result
    // empty. Conflicts are reported this way only when no operation is under way, as after
    // applying a stash.
    EXPECT_FALSE(
        merge.session.session->readConflictIndexEntries(GitObjectID{merge.repository.headObjectID()}))
        << "an operation in progress";
}

// ---- conflict resolution save ----

TEST(ConflictResolutionSaveTests, WritesStagesRefreshesAndKeepsTheOriginalFile) {
    ConflictFixture fixture;
    makeConflicts(fixture.repository, {"a.txt"});
    RepositorySession& session = *fixture.session.session;
    // This is the text Git wrote with its conflict markers. It has to be read before the save,
    // which overwrites it, to be compared with the copy in the artifact.
    const std::string original = fixture.repository.readFile("a.txt");
    const ConflictDocument document = fixture.load("a.txt");
    // Read after loading and before saving, so the later comparison shows that the save itself
    // moved the generation on.
    const std::uint64_t generation = session.inspect().generation;

    const RepositorySnapshot snapshot = fixture.save(document, "resolved\n");
    EXPECT_EQ(fixture.repository.readFile("a.txt"), "resolved\n");
    EXPECT_EQ(fixture.unmergedEntries(), "");
    EXPECT_TRUE(snapshot.status.conflicts().empty());
    // The save returns the very state it published, so a caller can use the result without asking
    // the session for its snapshot again.
    EXPECT_EQ(snapshot, session.currentSnapshot());
    EXPECT_GT(session.inspect().generation, generation);
    EXPECT_FALSE(session.inspect().isMutationExecuting);
    EXPECT_EQ(session.inspect().conflictResolutionTaskCount, 0u);

    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    const OperationJournalEntry& entry = entries.front();
    // A save is journaled as the staging of its path, with no command kind of its own. Its
    // recovery artifact shares the entry's ID, which ties the two together.
    EXPECT_EQ(entry.command, RepositoryCommand::stage({RepositoryPath{"a.txt"}}));
    EXPECT_EQ(entry.outcome, OperationJournalOutcome::completed);
    EXPECT_EQ(entry.originalHEAD, document.resolutionToken->expectedHEAD);
    ASSERT_TRUE(entry.result);
    EXPECT_EQ(entry.result->resultingHEAD, snapshot.status.branch.objectID);
    EXPECT_EQ(entry.recoveryArtifact->id, entry.id);

    const std::map<std::string, std::string> files = artifactFiles(session, entry);
    ASSERT_TRUE(files.contains("original-worktree"));
    EXPECT_EQ(files.at("original-worktree"), original);
    const JSON metadata = parseJSONText(files.at("conflict-metadata.json"));
    // The path is stored as byte values, so a name that is not valid UTF-8 can be kept in JSON as
    // well: 97, 46, 116, 120, 116 spell "a.txt".
    EXPECT_EQ(metadata.at("path"), JSON::parse("{\"bytes\":[97,46,116,120,116]}"));
    EXPECT_EQ(metadata.at("head"), document.resolutionToken->expectedHEAD.rawValue);
    EXPECT_EQ(metadata.at("indexEntries").size(), 3u);
    EXPECT_EQ(metadata.at("wasMissing"), false);
    EXPECT_EQ(metadata.at("version").at("checksum"), document.resolutionToken->worktreeVersion->checksum);
}

// Something else stages other content for the path between the save's staging and its check: the
// save fails, and the working file it replaced is kept.
TEST(ConflictResolutionSaveTests, AWholeVersionStagedAsAnotherObjectFailsWithTheOriginalKept) {
    ConflictFixture fixture;
    TemporaryRepository& repository = fixture.repository;
    makeConflicts(repository, {"a.txt"});
    const std::string original = repository.readFile("a.txt");
    const ConflictDocument document = fixture.load("a.txt");
    // The -w option stores the blob, so the object that the index is pointed at below really
    // exists. Git prints the ID with a line end, which must go before the ID is joined into the
    // --cacheinfo argument.
    const std::string other =
        testing::trimmedLine(repository.git({"hash-object", "-w", "--stdin"}, "other\n"));
    // This index read comes after the save has staged the file and is the one its check relies on.
    // Holding it opens the gap in which the other content can be staged.
    fixture.executor.holdWhen(
        [](const GitRequest& request) { return holdsCase(GitRequest::Case::workingCopyIndex, request); });
    auto save = std::async(std::launch::async,
                           [&] { return fixture.session.session->saveConflictWholeVersion(document, 2); });
    ASSERT_TRUE(fixture.executor.waitUntilHeld());
    // Replaces the resolved entry of "a.txt" with the other blob under the same mode. The path is
    // still free of conflicts, so only a comparison of object IDs can reveal the change.
    repository.git({"update-index", "--cacheinfo", "100644," + other + ",a.txt"});
    fixture.executor.release();

    EXPECT_EQ(failureMessage([&] { (void)save.get(); }), RepositorySession::wholeVersionNotStagedMessage);
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The file was already replaced when the check failed, so the entry stays in the journal as
    // failed and its artifact holds the text from before the save.
    EXPECT_EQ(entries.front().outcome, OperationJournalOutcome::failed);
    EXPECT_EQ(artifactFiles(*fixture.session.session, entries.front()).at("original-worktree"), original);
}

// A whole version of a conflict whose sides differ in mode is written and staged with its own
// stage's mode, as Git's own checkout of that side writes it, whatever mode the merged file had.
TEST(ConflictResolutionSaveTests, AWholeVersionTakesTheModeOfItsStage) {
    const std::vector<std::tuple<std::int64_t, std::string, mode_t>> cases{
        {2, "100755", 0755},
        {3, "100644", 0644},
    };
    for (const auto& [stage, indexMode, fileMode] : cases) {
        SCOPED_TRACE(stage);
        // Set before the fixture, so files made by the setup and by the save are subject to the
        // same umask: 0777 less 022 gives 0755, and 0666 less 022 gives 0644.
        const ScopedUmask mask(022);
        ConflictFixture fixture;
        TemporaryRepository& repository = fixture.repository;
        repository.commitFile("mixed.txt", "base\n", "Base");
        repository.createBranch("theirs");
        repository.writeFile("mixed.txt", "ours\n");
        setExecutable(repository, "mixed.txt");
        repository.stageAll();
        repository.commit("Ours");
        repository.checkout("theirs");
        repository.commitFile("mixed.txt", "theirs\n", "Theirs");
        repository.checkout("main");
        ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
        // The merged file is left with the mode of the other side, so each row changes it.
        fs::permissions(repository.path() / "mixed.txt", stage == 2 ? fs::perms(0644) : fs::perms(0755));
        const ConflictDocument document = fixture.load("mixed.txt");
        // Both sides edited the file, so stages 2 and 3 are sure to exist and the search result
        // can be dereferenced directly. `stage` is a structured binding, so the lambda takes it as
        // a capture of its own.
        const ConflictIndexEntry chosen = *std::find_if(
            document.resolutionToken->indexEntries.begin(), document.resolutionToken->indexEntries.end(),
            [&, stage = stage](const ConflictIndexEntry& entry) { return entry.stage == stage; });
        ASSERT_EQ(chosen.mode, indexMode);

        (void)fixture.session.session->saveConflictWholeVersion(document, stage);
        // Git prints mode, object ID, stage and path. Stage 0 means resolved, and the ID must be
        // that of the chosen side's own blob, so the version is staged without any change to its
        // content.
        EXPECT_EQ(repository.git({"ls-files", "-s", "--", "mixed.txt"}),
                  indexMode + " " + chosen.objectID.rawValue + " 0\tmixed.txt\n");
        struct stat status {};
        ASSERT_EQ(::stat((repository.path() / "mixed.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, fileMode);
        // An empty diff means that file and index agree in content and in the executable bit,
        // which catches a save that staged one mode and wrote another.
        EXPECT_EQ(repository.git({"diff", "--name-only", "--", "mixed.txt"}), "")
            << "the working file differs from what was staged";
    }
}

// "f" gets "base\n", then "ours\n" on main and "theirs\n" on "theirs", executable there when asked;
// merging "theirs" into main stops on it, and the conflicted file is then left private (0600) or removed.
void makePrivateConflict(TemporaryRepository& repository, bool theirsExecutable, bool removeFile) {
    repository.commitFile("f", "base\n", "Base");
    repository.createBranch("theirs");
    repository.commitFile("f", "ours\n", "Ours");
    repository.checkout("theirs");
    repository.writeFile("f", "theirs\n");
    if (theirsExecutable) {
        setExecutable(repository, "f");
    }
    repository.stageAll();
    repository.commit("Theirs");
    repository.checkout("main");
    ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
    if (removeFile) {
        repository.removeFile("f");
    } else {
        // Set by hand, so the starting mode is the same in each case, whatever mode the merge gave
        // the file when the incoming side is executable.
        fs::permissions(repository.path() / "f", fs::perms(0600));
    }
}

// Under umask 077 Git leaves a conflicted file 0600, and its own checkout of either side keeps it that
// private; a whole version of a side opens the file no wider than Git's own take of that side on an
// identical repository, whether it replaces the file, makes it executable or creates it.
TEST(ConflictResolutionSaveTests, AWholeVersionOpensTheFileNoWiderThanGitsOwnTakeOfItsSide) {
    struct Case {
        std::string name;
        std::int64_t stage;
        bool theirsExecutable;
        bool removeFile;
        // The permission bits expected after the save under umask 077: 0666 less 077 gives 0600
        // for a plain file, and 0777 less 077 gives 0700 for an executable one.
        mode_t expectedMode;
    };
    const std::vector<Case> cases{
        {"current over a private file", 2, false, false, 0600},
        {"incoming over a private file", 3, false, false, 0600},
        {"executable incoming over a private file", 3, true, false, 0700},
        {"current over a private file whose incoming side is executable", 2, true, false, 0600},
        {"incoming in place of a removed file", 3, false, true, 0600},
        {"executable incoming in place of a removed file", 3, true, true, 0700},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Must be in force before either repository is built, because it shapes the files Git
        // writes during the setup as well as those of the save.
        const ScopedUmask mask(077);
        ConflictFixture fixture;
        TemporaryRepository& repository = fixture.repository;
        makePrivateConflict(repository, testCase.theirsExecutable, testCase.removeFile);
        // The same conflict is built a second time, so Git's own checkout can be observed without
        // touching the repository under test. --ours takes stage 2 and --theirs takes stage 3,
        // matching the stage given to the save.
        TemporaryRepository reference = TemporaryRepository::create();
        reference.commitFile("README", "first\n", "First");
        makePrivateConflict(reference, testCase.theirsExecutable, testCase.removeFile);
        reference.git({"checkout", testCase.stage == 2 ? "--ours" : "--theirs", "--", "f"});
        const mode_t gitMode = permissionsOf(reference.path() / "f");

        (void)fixture.session.session->saveConflictWholeVersion(fixture.load("f"), testCase.stage);
        EXPECT_EQ(repository.readFile("f"), reference.readFile("f"));
        EXPECT_EQ(permissionsOf(repository.path() / "f"), gitMode);
        // The save is compared with Git, and Git with the table. If Git's behavior ever differed
        // from the table, this line would show it, rather than letting both sides drift together.
        EXPECT_EQ(gitMode, testCase.expectedMode);
        EXPECT_EQ(fixture.unmergedEntries(), "");
        EXPECT_EQ(repository.git({"diff", "--name-only", "--", "f"}), "")
            << "the working file differs from what was staged";
    }
}

TEST(ConflictResolutionSaveTests, RefusesMarkersAndAnEditAfterLoadingWithoutAnyTrace) {
    const std::vector<
        std::tuple<std::string, std::string, std::function<void(TemporaryRepository&)>, std::string_view>>
        cases{
            {"markers left", "<<<<<<< ours\nresolved\n", [](TemporaryRepository&) {},
             RepositorySession::conflictMarkersRemainMessage},
            {"edited in another editor", "resolved\n",
             [](TemporaryRepository& repository) { repository.writeFile("a.txt", "edited elsewhere\n"); },
             RepositorySession::conflictChangedSinceLoadingMessage},
        };
    for (const auto& [name, result, edit, message] : cases) {
        SCOPED_TRACE(name);
        ConflictFixture fixture;
        makeConflicts(fixture.repository, {"a.txt"});
        const ConflictDocument document = fixture.load("a.txt");
        edit(fixture.repository);
        // Read after the edit, so in the second row it is the other editor's text that has to
        // survive the refusal. That edit leaves the index stages as they were loaded, and only the
        // working file gives it away.
        const std::string before = fixture.repository.readFile("a.txt");
        // Counted after loading, so any difference comes from the save. With markers in the result
        // the count must not move at all: the text is rejected before the repository is looked at.
        const std::size_t runsBefore = fixture.executor.totalRunCount();

        const std::optional<GitCommandFailure> failure =
            failureOf([&, &result = result] { (void)fixture.save(document, result); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, message);
        EXPECT_EQ(failure->request, GitRequest::conflictIndex(RepositoryPath{"a.txt"}));
        EXPECT_EQ(fixture.repository.readFile("a.txt"), before);
        // Both refusals come before the recovery step, so there is neither an artifact nor a
        // journal entry to clean up, and the session is free for the next change.
        EXPECT_FALSE(hasAnyArtifact(*fixture.session.session));
        EXPECT_TRUE(fixture.journal->legacyEntries().empty());
        EXPECT_FALSE(fixture.session.session->inspect().isMutationExecuting);
        if (message == RepositorySession::conflictMarkersRemainMessage) {
            EXPECT_EQ(fixture.executor.totalRunCount(), runsBefore) << "no Git for a result with markers";
        }
    }
}

TEST(ConflictResolutionSaveTests, RefusesAConflictThatChangesAfterItsArtifactWasMade) {
    // The first state read (holding its index read) or the second: either way the working file was
    // read before the edit, so the next read is the first to see it.
    const std::vector<std::tuple<int, std::string_view, bool>> cases{
        {1, RepositorySession::conflictChangedDuringRecoveryMessage, false},
        {2, RepositorySession::conflictChangedBeforeWritingMessage, true},
    };
    for (const auto& [heldIndexRead, message, journaled] : cases) {
        SCOPED_TRACE(heldIndexRead);
        ConflictFixture fixture;
        makeConflicts(fixture.repository, {"a.txt"});
        const std::string original = fixture.repository.readFile("a.txt");
        const ConflictDocument document = fixture.load("a.txt");
        // The count lives on the heap and is owned by the predicate too, so it remains valid for
        // as long as the executor keeps the predicate.
        auto indexReads = std::make_shared<int>(0);
        // The && increments the count for index reads only. With 2 as the held number, the first
        // index read passes and the second stops. The hold is set after loading, so reads made by
        // `load` are not counted.
        fixture.executor.holdWhen([indexReads, held = heldIndexRead](const GitRequest& request) {
            return holdsCase(GitRequest::Case::conflictIndex, request) && ++*indexReads == held;
        });
        auto save = std::async(std::launch::async, [&] { return fixture.save(document, "resolved\n"); });
        ASSERT_TRUE(fixture.executor.waitUntilHeld());
        fixture.repository.writeFile("a.txt", "edited elsewhere\n");
        fixture.executor.release();

        EXPECT_EQ(failureMessage([&] { (void)save.get(); }), message);
        EXPECT_EQ(fixture.repository.readFile("a.txt"), "edited elsewhere\n");
        // The artifact exists in both rows, but the journal entry begins between the two checks. A
        // change seen by the first check leaves no entry, while one seen by the second leaves a
        // failed entry.
        EXPECT_TRUE(hasAnyArtifact(*fixture.session.session));
        const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
        if (!journaled) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().outcome, OperationJournalOutcome::failed);
        EXPECT_EQ(entries.front().sanitizedDiagnostics,
                  std::string(RepositorySession::conflictResolutionIncompleteDiagnostics));
        // The artifact was made before the edit, so it holds the text from loading, while the
        // working file keeps what the other editor wrote.
        EXPECT_EQ(artifactFiles(*fixture.session.session, entries.front()).at("original-worktree"), original);
    }
}

// Main deletes the file and "theirs" edits it, so the index holds stages 1 and 3. Without a file
// on disk the mode comes from those entries and the umask: an executable gets 0777 less 077, which
// is 0700. A file that exists keeps its own mode.
TEST(ConflictResolutionSaveTests, CreatesAMissingFileWithTheModeOfItsIndexEntriesAndKeepsAnExistingMode) {
    struct Case {
        std::string name;
        bool executableInIndex;
        bool removeFile;
        mode_t umask;
        mode_t expectedMode;
    };
    const std::vector<Case> cases{
        {"missing executable", true, true, 022, 0755},
        {"missing plain file", false, true, 022, 0644},
        {"missing executable under a private umask", true, true, 077, 0700},
        {"missing plain file under a private umask", false, true, 077, 0600},
        {"existing file made executable", false, false, 022, 0755},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const ScopedUmask mask(testCase.umask);
        ConflictFixture fixture;
        TemporaryRepository& repository = fixture.repository;
        repository.writeFile("file", "base\n");
        if (testCase.executableInIndex) {
            setExecutable(repository, "file");
        }
        repository.stageAll();
        repository.commit("Base");
        repository.createBranch("theirs");
        repository.git({"rm", "-q", "file"});
        repository.commit("Delete ours");
        repository.checkout("theirs");
        repository.writeFile("file", "theirs\n");
        repository.stageAll();
        repository.commit("Theirs");
        repository.checkout("main");
        ASSERT_FALSE(repository.tryGit({"merge", "theirs"}).succeeded());
        if (testCase.removeFile) {
            repository.removeFile("file");
        } else {
            // Here the index says 100644 while the file on disk becomes 0755. The expected 0755
            // therefore shows that the existing file's mode wins over that of the index.
            setExecutable(repository, "file");
        }

        const ConflictDocument document = fixture.load("file");
        // A missing file is loaded as an empty optional, not as empty bytes, so it can be told
        // apart from a file of length zero.
        EXPECT_EQ(document.workingTree.has_value(), !testCase.removeFile);
        (void)fixture.save(document, "resolved\n");

        struct stat status {};
        ASSERT_EQ(::stat((repository.path() / "file").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, testCase.expectedMode);
        EXPECT_EQ(repository.readFile("file"), "resolved\n");
        EXPECT_EQ(fixture.unmergedEntries(), "");

        const std::map<std::string, std::string> files =
            artifactFiles(*fixture.session.session, fixture.journal->legacyEntries().front());
        // With no file on disk there is nothing to copy. The artifact then holds the metadata,
        // which says that the file was missing and gives no version.
        EXPECT_EQ(files.contains("original-worktree"), !testCase.removeFile);
        const JSON metadata = parseJSONText(files.at("conflict-metadata.json"));
        EXPECT_EQ(metadata.at("wasMissing"), testCase.removeFile);
        EXPECT_EQ(metadata.contains("version"), !testCase.removeFile);
    }
}

TEST(ConflictResolutionSaveTests, SavesPathsWithSpacesNewlinesAndBytesThatAreNotUTF8) {
    // The byte E9 followed by a dot is not valid UTF-8. The dot also ends the escape in the
    // source, since a hexadecimal escape runs on for as long as hexadecimal digits follow.
    const std::vector<std::string> paths{"with space.txt", "line\nbreak.txt", "caf\xE9.txt"};
    ConflictFixture fixture;
    makeConflicts(fixture.repository, paths);
    // The paths are saved one after another from a single merge, so each save has to work while
    // others are still in conflict. The inner loop checks only that the path just saved is gone;
    // the index is checked as a whole at the end.
    for (const std::string& path : paths) {
        SCOPED_TRACE(RepositoryPath::fromBytes(path).text());
        const ConflictDocument document = fixture.load(path);
        EXPECT_EQ(document.ours, bytesOf("ours\n"));
        const RepositorySnapshot snapshot = fixture.save(document, "resolved " + path);
        EXPECT_EQ(fixture.repository.readFile(path), "resolved " + path);
        for (const WorktreeChange& change : snapshot.status.conflicts()) {
            EXPECT_NE(change.path.bytes, path);
        }
    }
    EXPECT_EQ(fixture.unmergedEntries(), "");
}

TEST(ConflictResolutionSaveTests, AResultOverTheSizeLimitIsAWriteErrorAfterTheJournalEntryBegan) {
    ConflictFixture fixture;
    makeConflicts(fixture.repository, {"a.txt"});
    const ConflictDocument document = fixture.load("a.txt");
    // One byte over the limit, the smallest size that must be refused. The content has no markers,
    // so it gets past that check and reaches the write.
    const std::vector<std::uint8_t> tooLarge(RepositorySession::maximumResolutionBytes + 1, 'x');
    // The error is a FileAccessError, which failureOf would report as unexpected, so it is caught
    // here. Reaching the line after the call means that the save went through.
    try {
        (void)fixture.session.session->saveConflictResolution(document, tooLarge);
        ADD_FAILURE() << "saved";
    } catch (const FileAccessError& error) {
        EXPECT_EQ(error.kind, FileAccessError::Kind::write);
        EXPECT_EQ(error.message, RepositorySession::resolutionTooLargeMessage);
    }
    // Compared with the bytes from loading: the size is refused before the working file is
    // touched, although the artifact and the journal entry already exist.
    EXPECT_EQ(fixture.repository.readFile("a.txt"),
              std::string(document.workingTree->begin(), document.workingTree->end()));
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().outcome, OperationJournalOutcome::failed);
    EXPECT_TRUE(hasAnyArtifact(*fixture.session.session));
}

TEST(ConflictResolutionSaveTests,
     AStagingGitKilledMidRunLeavesAFailedEntryTheFileTheArtifactAndAFreshSnapshot) {
    ConflictFixture fixture;
    makeConflicts(fixture.repository, {"a.txt"});
    RepositorySession& session = *fixture.session.session;
    const std::string original = fixture.repository.readFile("a.txt");
    const ConflictDocument document = fixture.load("a.txt");
    // Staging hashes the file through its clean filter, which kills the Git that started it.
    fixture.repository.git({"config", "filter.killer.clean", "kill -KILL $PPID"});
    // The filter is switched on after loading, so it cannot disturb the setup. $PPID in the
    // filter's shell is the Git process that started it. Attributes kept in the Git directory add
    // no file to the working tree.
    std::ofstream(fixture.repository.gitDirectory() / "info" / "attributes") << "a.txt filter=killer\n";
    EventStream<RepositoryEvent> events = session.events();
    // Takes the first snapshot out of the stream, so that the next one found further down must
    // have been published after the save began.
    ASSERT_TRUE(nextEventOf<RepositoryEvent::Snapshot>(events));
    const std::optional<std::uint64_t> revision = session.currentSnapshot().publicationRevision;

    EXPECT_THROW((void)fixture.save(document, "resolved\n"), GitCommandFailure);
    // The file is written before it is staged and is not put back when staging fails. The user's
    // resolution stays on disk, and the earlier text is in the artifact.
    EXPECT_EQ(fixture.repository.readFile("a.txt"), "resolved\n");
    const std::vector<OperationJournalEntry> entries = fixture.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().outcome, OperationJournalOutcome::failed);
    EXPECT_EQ(entries.front().sanitizedDiagnostics,
              std::string(RepositorySession::conflictResolutionIncompleteDiagnostics));
    EXPECT_EQ(artifactFiles(session, entries.front()).at("original-worktree"), original);
    const std::optional<RepositoryEvent::Snapshot> published = nextEventOf<RepositoryEvent::Snapshot>(events);
    ASSERT_TRUE(published);
    // A save that throws still refreshes: the published snapshot has a higher revision and shows
    // "a.txt" in conflict, so observers do not stay on the state from before the write.
    EXPECT_GT(published->snapshot.publicationRevision, revision);
    EXPECT_FALSE(published->snapshot.status.conflicts().empty()) << "Git never staged the file";
    EXPECT_FALSE(session.inspect().isMutationExecuting);
    EXPECT_EQ(session.inspect().conflictResolutionTaskCount, 0u);
}

TEST(ConflictResolutionSaveTests, SessionWithoutRecoveryStorageNeverWrites) {
    ConflictFixture fixture;
    makeConflicts(fixture.repository, {"a.txt"});
    const ConflictDocument document = fixture.load("a.txt");
    // A second session on the same repository, executor and journal. Its recovery folder is a
    // relative path, which leaves it without a recovery root, and a save with nowhere to keep the
    // original must stop before writing.
    auto session = openSessionOn(fixture.repository, fixture.session.executor,
                                 {.journal = fixture.journal, .recoveryFolder = fs::path("relative")});
    ASSERT_FALSE(session->recoveryRoot());
    const std::optional<GitCommandFailure> failure =
        failureOf([&] { (void)session->saveConflictResolution(document, bytesOf("resolved\n")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, RepositorySession::recoveryStorageUnavailableMessage);
    // This refusal names the staging command as its request, unlike the marker and change
    // refusals, which name the index read.
    EXPECT_EQ(failure->request, GitRequest::command(RepositoryCommand::stage({RepositoryPath{"a.txt"}})));
    EXPECT_NE(fixture.repository.readFile("a.txt"), "resolved\n");
}

// ---- queued entry points ----

TEST(ConflictResolutionEntryTests, RefusesASaveWithoutAnExactPreviewEvenOnAClosedSession) {
    ConflictFixture fixture;
    makeConflicts(fixture.repository, {"a.txt"});
    RepositorySession& session = *fixture.session.session;
    const ConflictDocument document = fixture.load("a.txt");
    ConflictDocument withoutToken = document;
    // Three ways to lack an exact preview: a document without a token, a token made for another
    // path than the document's, and a save requested by path alone.
    withoutToken.resolutionToken.reset();
    ConflictDocument otherPath = document;
    otherPath.path = RepositoryPath{"b.txt"};

    // The open state has to come first, because the session is shared by both rounds and stays
    // closed afterwards. The refusals must read the same in each.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        if (closed) {
            session.close();
        }
        const std::vector<std::pair<RepositoryPath, std::function<void()>>> refusals{
            {document.path, [&] { (void)session.saveConflictResolution(withoutToken, bytesOf("x\n")); }},
            {otherPath.path, [&] { (void)session.saveConflictResolution(otherPath, bytesOf("x\n")); }},
            {RepositoryPath{"c.txt"},
             [&] { session.saveConflictResolutionWithoutPreview(RepositoryPath{"c.txt"}); }},
        };
        for (const auto& [path, refusal] : refusals) {
            const std::optional<GitCommandFailure> failure = failureOf(refusal);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message, RepositorySession::resolutionPreviewRequiredMessage);
            EXPECT_EQ(failure->request, GitRequest::conflictIndex(path));
            EXPECT_FALSE(failure->exitCode);
        }
    }
    // With a complete document the closed session answers with a cancellation. Together with the
    // loop above this shows that the preview is checked before the session's state.
    EXPECT_THROW((void)session.saveConflictResolution(document, bytesOf("resolved\n")), CancellationError);
    EXPECT_EQ(fixture.executor.runCount(GitRequest::Case::command), 0u);
}

TEST(ConflictResolutionEntryTests,
     ASaveQueuedBehindAChangeEndsCancelledWhenItsCallerStopsOrTheSessionCloses) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "session closed" : "caller stopped");
        ConflictFixture fixture;
        makeConflicts(fixture.repository, {"a.txt"});
        RepositorySession& session = *fixture.session.session;
        const std::string original = fixture.repository.readFile("a.txt");
        const ConflictDocument document = fixture.load("a.txt");
        fixture.repository.writeFile("other.txt", "other\n");

        // Holds the staging of "other.txt" in the middle of its run, which keeps the session busy,
        // so the save has to wait in the queue.
        fixture.executor.holdStreamsWhen(
            [](const GitRequest& request) { return holdsCase(GitRequest::Case::command, request); });
        // Closing the session may end this command with an error. Its outcome is of no interest
        // here, so exceptions are swallowed, or `earlier.get()` would rethrow them and fail the
        // test.
        auto earlier = std::async(std::launch::async, [&] {
            try {
                (void)session.execute(RepositoryCommand::stage({RepositoryPath{"other.txt"}}));
            } catch (const std::exception&) {
            }
        });
        ASSERT_TRUE(fixture.executor.waitUntilHeld());
        std::stop_source caller;
        auto save = std::async(std::launch::async, [&] {
            return session.saveConflictResolution(document, bytesOf("resolved\n"), std::nullopt,
                                                  TaskContext{.stop = caller.get_token(), .performance = {}});
        });
        // Waits until the session counts the save. Stopping earlier could cancel it before it was
        // queued, and the test would then not cover a waiting save.
        ASSERT_TRUE(eventually([&] { return session.inspect().conflictResolutionTaskCount == 1; }));
        if (closes) {
            session.close();
        } else {
            caller.request_stop();
        }
        // Released only after the stop or the close, so the save cannot get its turn before it is
        // cancelled.
        fixture.executor.release();
        earlier.get();

        EXPECT_THROW((void)save.get(), CancellationError);
        EXPECT_EQ(session.inspect().conflictResolutionTaskCount, 0u);
        EXPECT_EQ(fixture.repository.readFile("a.txt"), original);
        // The cancelled save never reached its recovery step: there is no artifact, the file is
        // unchanged and the path still has its conflict entries.
        EXPECT_FALSE(hasAnyArtifact(session));
        EXPECT_NE(fixture.unmergedEntries(), "");
    }
}

} // namespace conflict_resolution_tests
} // namespace vandrel
