/*
 * Applies stashes through a repository session on real temporary Git repositories and checks what
 * is left behind: outcome, working copy, activity record, recovery artifact and hidden reference.
 * A test first takes a review, which it then hands to applyStash. Git requests pass from the
 * session through an executor that can count or fail them, then through a gate that can hold them,
 * to the real runner. Journal records pass through a wrapper with a hook. Tests use the gate and
 * the hooks to change the world at a chosen moment, so these are set after the test's own review
 * and before the apply starts.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace stash_apply_tests {

using namespace session_testing;
using testing::TemporaryRepository;
using Phase = StashRecoveryPhase;

// The one path that the default fixture's stash touches; snapshots, checkpoints and conflict
// entries are compared with it.
const RepositoryPath readme = RepositoryPath::fromBytes("README");
// What the journal keeps of any diagnostics of a stash activity.
const std::string stashDiagnostics(RepositoryActivityRecord::stashDiagnostics);

// The step argument serves only for its type, and the values inside it are ignored. Passing
// Parents{} therefore matches the parents read of any object.
bool isStashStep(const GitRequest& request, auto step) {
    const auto* stash = std::get_if<GitRequest::StashOperation>(&request.value());
    // Requests that are not stash operations give a null pointer, so the null test has to come
    // before the variant is read.
    return stash != nullptr && std::holds_alternative<decltype(step)>(stash->operation.value);
}

// Serves both to count applies in the executor and to tell the gate which request to hold.
bool isApply(const GitRequest& request) {
    return isStashStep(request, StashGitOperation::Apply{});
}

// Forwards every request to the gated runner, but fails the ones `fails` picks as a failed Git run would.
class FailingExecutor final : public GitCommandExecuting {
public:
    // The fixture keeps its own pointer to the same gate, so a test can hold and release requests
    // while the session uses this executor.
    explicit FailingExecutor(std::shared_ptr<GatedExecutor> inner) : inner_(std::move(inner)) {}

    // Order matters: an apply is counted before the failure check and before the gate, so the
    // count covers attempts and not successes. A request picked to fail does not reach the inner
    // runner.
    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        if (isApply(request)) {
            ++applies;
        }
        // An empty function would throw when called, so it is tested first; without a hook nothing
        // fails.
        if (fails && fails(request)) {
            // 128 is the exit code Git uses for fatal errors. The failure carries the request that
            // was running, which lets a test tell it from a refusal by the session, whose request
            // is stashes().
            throw GitCommandFailure(request, 128, "fatal: the object store is unavailable");
        }
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    // Streamed requests are neither counted nor failed here.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

    // May also be used for its side effects: one case asks for a stop inside it and returns false,
    // so the request still runs. It is a plain member without a lock, so set it before the apply
    // starts.
    std::function<bool(const GitRequest&)> fails;
    // Atomic because several tests run the apply on another thread.
    std::atomic<int> applies = 0;

private:
    std::shared_ptr<GatedExecutor> inner_;
};

// The in-memory journal, with a hook run after each stored record (numbered from 1).
class ObservedJournal final : public OperationJournaling {
public:
    using OperationJournaling::beginEntry;
    using OperationJournaling::finishEntry;

    ActivityPage activityPage(const ActivityQuery& query, const std::optional<ActivityCursor>& cursor,
                              std::int64_t limit) override {
        return inner_.activityPage(query, cursor, limit);
    }
    EventStream<ActivityChange> activityChanges() override { return inner_.activityChanges(); }
    // The record is stored before the hook runs, and the hook runs inside this call. Whatever it
    // changes is thus in place before the session takes its next step.
    void upsertActivity(const RepositoryActivityRecord& record) override {
        inner_.upsertActivity(record);
        if (afterUpsert) {
            // The count moves only while a hook is set, so a hook installed late still sees its
            // first record as number 1.
            afterUpsert(++upserts_, record);
        }
    }
    // Finishing an activity runs no hook and does not advance the record count.
    void finishActivity(const UUID& id, RepositoryActivityOutcome outcome,
                        std::optional<std::string> diagnostics,
                        std::optional<GitObjectID> afterObjectID) override {
        inner_.finishActivity(id, outcome, std::move(diagnostics), std::move(afterObjectID));
    }
    void beginEntry(const OperationJournalEntry& entry, RepositoryActivitySource source,
                    JournalDurability durability) override {
        inner_.beginEntry(entry, source, durability);
    }
    void finishEntry(const UUID& id, std::optional<std::string> diagnostics,
                     std::optional<OperationJournalOutcome> outcome,
                     std::optional<OperationJournalResult> result, JournalDurability durability) override {
        inner_.finishEntry(id, std::move(diagnostics), outcome, result, durability);
    }

    std::function<void(int, const RepositoryActivityRecord&)> afterUpsert;

private:
    InMemoryOperationJournal inner_{100};
    std::atomic<int> upserts_ = 0;
};

// A session with a journal and recovery storage on a repository whose stash changed "README"; the
// working copy is clean.
struct ApplyFixture {
    // Member order matters. The gate is built from the repository and the executor from the gate,
    // and destruction runs backwards, so the fixture lets go of the session before the executor,
    // the journal and the folders.
    testing::TemporaryFolder folder{"vandrel-stash-apply"};
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<ObservedJournal> journal = std::make_shared<ObservedJournal>();
    std::shared_ptr<GatedExecutor> gated = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<FailingExecutor> executor = std::make_shared<FailingExecutor>(gated);
    std::shared_ptr<RepositorySession> session;
    // The stash commit's ID rather than its position: stash@{0} can come to mean another entry or
    // none, while the ID keeps naming the same object.
    GitObjectID stash;

    // `prepare` runs on the committed repository, before the stash is made with `stashArguments`.
    explicit ApplyFixture(const std::function<void(TemporaryRepository&)>& prepare = {},
                          std::vector<std::string> stashArguments = {"stash", "--quiet"}) {
        // The working copy must differ from this commit before stashing. With nothing to save Git
        // makes no entry, and stash@{0} below would not resolve. A prepare function replaces the
        // default edit, so it has to make a change itself.
        repository.commitFile("README", "first\n", "First");
        if (prepare) {
            prepare(repository);
        } else {
            repository.writeFile("README", "stashed\n");
        }
        // Stashing puts README back to "first\n", which is why the tests expect that text in the
        // backup although the stash holds "stashed\n".
        repository.git(stashArguments);
        stash = GitObjectID{repository.revParse("stash@{0}")};
        RepositorySession::Dependencies dependencies;
        dependencies.journal = journal;
        // Lies in a separate temporary folder, so recovery files do not appear as untracked files
        // in the repository under test.
        dependencies.recoveryFolder = recoveryFolder();
        session = openSessionOn(repository, executor, dependencies);
    }

    std::filesystem::path recoveryFolder() const { return folder.path() / "Recovery"; }
    // A review describes the repository at the moment of the call. Tests that change the
    // repository first must take the review afterwards, or the apply refuses it.
    StashApplyPreview review(bool restoreIndex = false) const {
        return session->previewStashApply(stash, restoreIndex);
    }
    std::vector<RepositoryActivityRecord> activities() const {
        return journal->activityPage(ActivityQuery{}, std::nullopt, 100).records;
    }
    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, so a comparison with expected content fails without an exception.
    std::string readComponent(const RecoveryArtifactComponent& component) const {
        std::ifstream stream(recoveryFolder() / component.relativePath, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }
    // Drops the leading folders, because the artifact's folder is named after the activity's ID
    // and differs on each run.
    static std::string fileName(const RecoveryArtifactComponent& component) {
        return std::filesystem::path(component.relativePath).filename().string();
    }
    // Keeps the manifest's order and does not sort, so comparing the whole list also checks the
    // order of the components.
    static std::vector<std::string> componentNames(const RecoveryArtifactManifest& manifest) {
        std::vector<std::string> names;
        for (const auto& component : manifest.components) {
            names.push_back(fileName(component));
        }
        return names;
    }
    // A missing component marks the test as failed but does not stop it; the caller goes on with
    // an empty string.
    std::string component(const RecoveryArtifactManifest& manifest, std::string_view name) const {
        for (const auto& found : manifest.components) {
            if (fileName(found) == name) {
                return readComponent(found);
            }
        }
        ADD_FAILURE() << "no component " << name;
        return {};
    }
    // Checkpoints come in manifest order. The name prefix leaves out path-0.json and its like,
    // which are JSON too but hold another type.
    std::vector<StashRecoveryCheckpoint> checkpoints(const RecoveryArtifactManifest& manifest) const {
        std::vector<StashRecoveryCheckpoint> found;
        for (const auto& candidate : manifest.components) {
            if (fileName(candidate).starts_with("stash-checkpoint-")) {
                found.push_back(decodeJSONText<StashRecoveryCheckpoint>(readComponent(candidate)));
            }
        }
        return found;
    }
    std::vector<Phase> phases(const RecoveryArtifactManifest& manifest) const {
        std::vector<Phase> found;
        for (const auto& checkpoint : checkpoints(manifest)) {
            found.push_back(checkpoint.phase);
        }
        return found;
    }
    // Looks for the full commit ID, so it answers whether this stash is still listed, not whether
    // any stash is. A dropped stash gives false even though its object may still exist.
    bool stashListed() const {
        return repository.git({"stash", "list", "--format=%H"}).find(stash.text().str()) != std::string::npos;
    }
    // One object ID per line, each with a line end, so callers trim it before comparing; the text
    // is empty when there are no such references.
    std::string hiddenReferences() const {
        return repository.git({"for-each-ref", "--format=%(objectname)", "refs/vandrel/recovery"});
    }
    bool recoveryFolderIsEmpty() const {
        // A missing folder counts as empty, and it has to be tested first because is_empty throws
        // for a path that does not exist.
        return !std::filesystem::exists(recoveryFolder()) || std::filesystem::is_empty(recoveryFolder());
    }
};

// Accepts only a refusal by the session itself, recognised by the stashes() request and the absent
// exit code. A failed Git run breaks these expectations, and other exception types escape and fail
// the test. If nothing is thrown, the test is marked failed and the result is empty.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::stashes());
        EXPECT_FALSE(failure.exitCode);
        return failure.message;
    }
    ADD_FAILURE() << "no failure";
    return {};
}

TEST(StashApplyTests, CleanApplyKeepsTheStashAndRecordsThreeCheckpoints) {
    ApplyFixture fixture;
    const StashApplyPreview preview = fixture.review();
    // The reason is read only when the check fails, which is when the optional holds a value.
    ASSERT_FALSE(preview.blockingReason) << *preview.blockingReason;

    const StashApplyOutcome outcome = fixture.session->applyStash(preview);
    EXPECT_EQ(outcome.disposition, StashApplyDisposition::applied);
    EXPECT_EQ(outcome.message, "Stash applied. The source stash is retained.");
    EXPECT_EQ(outcome.sourceOID, fixture.stash);
    EXPECT_EQ(fixture.repository.readFile("README"), "stashed\n");
    EXPECT_TRUE(fixture.stashListed());
    // The outcome carries the repository as refreshed after the apply.
    ASSERT_EQ(outcome.snapshot.status.changes.size(), 1u);
    EXPECT_EQ(outcome.snapshot.status.changes[0].path, readme);

    const auto activities = fixture.activities();
    ASSERT_EQ(activities.size(), 1u);
    const RepositoryActivityRecord& record = activities[0];
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(record.subject.title, "Apply Stash");
    EXPECT_FALSE(record.diagnostics);
    EXPECT_EQ(record.beforeObjectID, preview.receivingHEAD);
    // Applying a stash changes files and makes no commit, so HEAD is the same before and after.
    EXPECT_EQ(record.afterObjectID, preview.receivingHEAD);
    ASSERT_TRUE(record.recovery);
    const RecoveryArtifactManifest& manifest = *record.recovery;
    EXPECT_EQ(manifest.kind, RecoveryArtifactKind::stashApply);
    EXPECT_EQ(manifest.id, record.id);
    // The order shows the stages: the retained reference and the prepared checkpoint, then the
    // backup and the path's token, then one checkpoint for the attempt and one for the result.
    EXPECT_EQ(
        ApplyFixture::componentNames(manifest),
        (std::vector<std::string>{"retained-reference.txt", "stash-checkpoint-0.json", "original-0",
                                  "path-0.json", "stash-checkpoint-1.json", "stash-checkpoint-2.json"}));
    EXPECT_EQ(fixture.component(manifest, "retained-reference.txt"),
              "detached\n" + fixture.stash.text().str() + "\n");
    // The backup holds the file as it was before the apply, not the stashed text.
    EXPECT_EQ(fixture.component(manifest, "original-0"), "first\n");
    EXPECT_EQ(decodeJSONText<StashPathToken>(fixture.component(manifest, "path-0.json")),
              preview.token.paths[0]);
    EXPECT_EQ(fixture.phases(manifest),
              (std::vector{Phase::applyPrepared, Phase::applyAttempted, Phase::applied}));
    for (const StashRecoveryCheckpoint& checkpoint : fixture.checkpoints(manifest)) {
        EXPECT_EQ(checkpoint.sourceObjectID, fixture.stash);
        EXPECT_EQ(checkpoint.receivingHEAD, *preview.receivingHEAD);
        EXPECT_EQ(checkpoint.paths, std::vector{readme});
        // Stays empty in all three checkpoints, also in the last one, where the apply has
        // succeeded.
        EXPECT_TRUE(checkpoint.completedPaths.empty());
    }
    // The stash object stays reachable under the activity's hidden reference.
    EXPECT_EQ(testing::trimmedLine(fixture.hiddenReferences()), fixture.stash.text().str());
    EXPECT_FALSE(fixture.session->inspect().isMutationExecuting);
    // The session must give up its claim on stash writing when the apply ends; the tests with
    // refusals and other endings check the same.
    EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0);
}

TEST(StashApplyTests, AStashOfNewFilesOnlyKeepsNoFileCopyAndRestoresTheIndexWhenAsked) {
    ApplyFixture fixture(
        [](TemporaryRepository& repository) {
            repository.writeFile("new.txt", "new\n");
            repository.writeFile("staged.txt", "staged\n");
            repository.stage({"staged.txt"});
        },
        {"stash", "--quiet", "-u"});
    // True asks for the index to be restored as well: staged.txt has to come back staged, while
    // new.txt comes back untracked.
    const StashApplyPreview preview = fixture.review(true);
    ASSERT_FALSE(preview.blockingReason) << *preview.blockingReason;

    const StashApplyOutcome outcome = fixture.session->applyStash(preview);
    EXPECT_EQ(outcome.disposition, StashApplyDisposition::applied) << outcome.message;
    EXPECT_EQ(fixture.repository.readFile("new.txt"), "new\n");
    EXPECT_EQ(fixture.repository.git({"status", "--porcelain"}), "A  staged.txt\n?? new.txt\n");
    const auto activities = fixture.activities();
    ASSERT_EQ(activities.size(), 1u);
    ASSERT_TRUE(activities[0].recovery);
    // Neither file exists in the working copy before the apply, so there is no original-0 or
    // original-1. Both paths still get a token, path-0 and path-1.
    EXPECT_EQ(
        ApplyFixture::componentNames(*activities[0].recovery),
        (std::vector<std::string>{"retained-reference.txt", "stash-checkpoint-0.json", "path-0.json",
                                  "path-1.json", "stash-checkpoint-1.json", "stash-checkpoint-2.json"}));
}

TEST(StashApplyTests, RefusesAPreviewThatNoLongerHoldsBeforeWritingAnything) {
    ApplyFixture fixture;
    const StashApplyPreview preview = fixture.review();
    // Each altered preview is a copy that differs from the good one in a single field, so a
    // refusal can be traced to that field.
    StashApplyPreview blocked = preview;
    blocked.blockingReason = "Applying stashes with sparse checkout is not supported.";
    StashApplyPreview elsewhere = preview;
    elsewhere.token.canonicalRepositoryPath += "-moved";
    StashApplyPreview withoutHEAD = preview;
    withoutHEAD.receivingHEAD.reset();
    struct Case {
        std::string name;
        StashApplyPreview preview;
        std::string message;
    };
    const std::string changed(RepositorySession::stashApplyReviewChangedMessage);
    const std::vector<Case> cases{
        {"its own blocking reason", blocked, "Applying stashes with sparse checkout is not supported."},
        {"no receiving HEAD", withoutHEAD, changed},
        {"another repository folder", elsewhere, changed},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(messageOf([&] { (void)fixture.session->applyStash(testCase.preview); }), testCase.message)
            << testCase.name;
    }
    // The same content written again is a new version of the file: the fresh review differs.
    fixture.repository.writeFile("README", "first\n");
    // Earlier refusals changed nothing in the repository, so the rewrite just above is the only
    // reason left for this one.
    EXPECT_EQ(messageOf([&] { (void)fixture.session->applyStash(preview); }), changed);
    // Another program drops the stash: its object still previews the same, but it is no stash any more.
    const StashApplyPreview fresh = fixture.review();
    // The fresh review was taken after the rewrite; with the old one, the next refusal could come
    // from the file and would say nothing about the drop.
    fixture.repository.git({"stash", "drop", "-q"});
    ASSERT_FALSE(fixture.stashListed());
    EXPECT_EQ(messageOf([&] { (void)fixture.session->applyStash(fresh); }), changed);

    EXPECT_TRUE(fixture.activities().empty());
    EXPECT_TRUE(fixture.recoveryFolderIsEmpty());
    EXPECT_TRUE(fixture.hiddenReferences().empty());
    EXPECT_EQ(fixture.repository.readFile("README"), "first\n");
    // The hidden reference is written through a command request, so a count of zero shows that no
    // refusal got as far as writing it.
    EXPECT_EQ(fixture.gated->runCount(GitRequest::Case::command), 0u);
    EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0);
}

TEST(StashApplyTests, AFileEditedAfterTheReCheckStopsBeforeItsBackupWithTheStashObjectKept) {
    ApplyFixture fixture;
    const StashApplyPreview preview = fixture.review();
    // The hidden reference is written right after the re-check; the file changes while it is.
    fixture.gated->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::command; });
    // The apply blocks at the gate, so it needs its own thread while this one edits the file. The
    // future is declared after the fixture and waits when destroyed, which keeps the captured
    // references valid.
    auto apply = std::async(std::launch::async, [&] { return fixture.session->applyStash(preview); });
    ASSERT_TRUE(fixture.gated->waitUntilHeld());
    // The edit must land before the release: the re-check has already passed, and the backup has
    // not yet been made.
    fixture.repository.writeFile("README", "edited by another program\n");
    fixture.gated->release();

    // An exception thrown on the other thread comes out of get(), so messageOf can examine it
    // here.
    EXPECT_EQ(messageOf([&] { (void)apply.get(); }),
              "A receiving file changed before backup. Apply did not start.");
    EXPECT_EQ(fixture.repository.readFile("README"), "edited by another program\n");
    EXPECT_TRUE(fixture.activities().empty());
    EXPECT_TRUE(fixture.recoveryFolderIsEmpty());
    // The reference was written before the changed file was noticed, and it remains although no
    // activity was recorded.
    EXPECT_EQ(testing::trimmedLine(fixture.hiddenReferences()), fixture.stash.text().str());
    EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0);
}

TEST(StashApplyTests, ConflictingApplyRecordsTheObservationThatConflictTokensCarryUntilACommit) {
    ApplyFixture fixture;
    // HEAD now has a README that differs from both the stash's base and the stashed text, so the
    // merge must conflict. The review follows this commit, so receivingHEAD is the new commit.
    fixture.repository.commitFile("README", "committed meanwhile\n", "Other");
    const StashApplyPreview preview = fixture.review();
    ASSERT_FALSE(preview.blockingReason) << *preview.blockingReason;

    const StashApplyOutcome outcome = fixture.session->applyStash(preview);
    EXPECT_EQ(outcome.disposition, StashApplyDisposition::conflicts);
    EXPECT_EQ(
        outcome.message,
        "Stash applied with conflicts. Resolve the actual unmerged files; the source stash is retained.");
    EXPECT_TRUE(fixture.stashListed());
    const auto activities = fixture.activities();
    ASSERT_EQ(activities.size(), 1u);
    // Conflicts leave work for the user, so the activity is paused and not completed.
    EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::paused);
    EXPECT_EQ(activities[0].diagnostics, stashDiagnostics);
    EXPECT_EQ(activities[0].afterObjectID, preview.receivingHEAD);
    EXPECT_EQ(fixture.phases(*activities[0].recovery),
              (std::vector{Phase::applyPrepared, Phase::applyAttempted, Phase::conflicts}));

    const auto observation = fixture.session->stashConflictObservation();
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->head, *preview.receivingHEAD);
    EXPECT_EQ(observation->correlation.sourceOID, fixture.stash);
    EXPECT_EQ(observation->correlation.correlationID, activities[0].id);
    ASSERT_EQ(observation->entries.size(), 1u);
    EXPECT_EQ(observation->entries.begin()->first, readme);
    // Git keeps three index stages for a file changed on both sides: the base "first\n", the
    // current "committed meanwhile\n" and the stashed "stashed\n".
    EXPECT_EQ(observation->entries.begin()->second.size(), 3u);

    const auto correlation = fixture.session->readConflictResolutionState(readme).token.stashCorrelation;
    ASSERT_TRUE(correlation);
    // The activity's ID links the conflict token to the apply that caused the conflict.
    EXPECT_EQ(correlation->correlationID, activities[0].id);

    // Once the conflict is committed, nothing carries the correlation any more.
    fixture.repository.writeFile("README", "resolved\n");
    fixture.repository.stage({"README"});
    fixture.repository.commit("Resolved");
    (void)fixture.session->refreshAll();
    // The commit was made outside the session, so the refresh has to come before this check.
    EXPECT_FALSE(fixture.session->stashConflictObservation());
}

// The `git stash apply` of this stash, once it runs.
std::optional<pid_t> runningStashApply(const GitObjectID& objectID) {
    using namespace std::string_view_literals;
    // The arguments are matched with NUL bytes between them, and a string_view literal keeps these
    // where a plain C string would end at the first. The object ID limits the match to this
    // fixture's stash, not another test's Git run.
    return testing::processWhoseCommandLineHolds({"stash\0apply\0"sv, objectID.text().str()});
}

TEST(StashApplyTests, GitKilledDuringTheApplyGivesFailedWithTheStashAndBackupsKept) {
    ApplyFixture fixture([](TemporaryRepository& repository) {
        // A smudge filter that takes its time, so that Git can be killed while it writes the file.
        repository.commitFile(".gitattributes", "README filter=slow\n", "Attributes");
        // The two seconds give the polling below time to find the process before README is
        // written. The clean filter passes content through unchanged, so the stashed text stays as
        // written.
        repository.git({"config", "filter.slow.smudge", "sleep 2; cat"});
        repository.git({"config", "filter.slow.clean", "cat"});
        repository.writeFile("README", "stashed\n");
    });
    const StashApplyPreview preview = fixture.review();
    ASSERT_FALSE(preview.blockingReason) << *preview.blockingReason;

    auto apply = std::async(std::launch::async, [&] { return fixture.session->applyStash(preview); });
    std::optional<pid_t> git;
    // The assignment inside the condition keeps the process ID for the kill. Polling is needed
    // because the apply first reviews and makes its backups before Git starts.
    ASSERT_TRUE(eventually([&] { return (git = runningStashApply(fixture.stash)).has_value(); }, 20s));
    // SIGKILL cannot be caught, so Git has no chance to tidy up or report. If the process had
    // already ended, kill would fail and the test would stop here.
    ASSERT_EQ(::kill(*git, SIGKILL), 0);
    const StashApplyOutcome outcome = apply.get();
    EXPECT_EQ(outcome.disposition, StashApplyDisposition::failed) << outcome.message;
    EXPECT_EQ(outcome.message,
              "Apply did not finish. Inspect Working Copy before retrying; the source stash and "
              "original-file backups are retained.");
    EXPECT_TRUE(fixture.stashListed());
    const auto activities = fixture.activities();
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::failed);
    ASSERT_TRUE(activities[0].recovery);
    EXPECT_EQ(fixture.component(*activities[0].recovery, "original-0"), "first\n");
    // The last checkpoint says unknown although the outcome is failed: the two are separate values
    // and must not be assumed to match.
    EXPECT_EQ(fixture.phases(*activities[0].recovery),
              (std::vector{Phase::applyPrepared, Phase::applyAttempted, Phase::unknown}));
}

TEST(StashApplyTests, EndingsThatCannotBeConfirmedGiveUnknownAndInterruptTheActivity) {
    struct Case {
        std::string name;
        // Runs while Git's apply is held.
        std::function<void(ApplyFixture&)> meanwhile;
        // The phases expected in the recovery artifact, in order. They differ by case, since
        // closing the session adds a second unknown.
        std::vector<Phase> phases;
    };
    const std::vector<Case> cases{
        {"HEAD moved while Git ran",
         [](ApplyFixture& fixture) { fixture.repository.commitFile("other.txt", "other\n", "Other"); },
         {Phase::applyPrepared, Phase::applyAttempted, Phase::unknown}},
        // The apply's stop ends the held request as a stopped Git run would end; a last checkpoint
        // follows the result's.
        {"the session closed",
         [](ApplyFixture& fixture) { fixture.session->close(); },
         {Phase::applyPrepared, Phase::applyAttempted, Phase::unknown, Phase::unknown}},
    };
    for (const Case& testCase : cases) {
        ApplyFixture fixture;
        const StashApplyPreview preview = fixture.review();
        // Set after the review, so the first request to stop at the gate is the apply's own, with
        // both earlier checkpoints already stored.
        fixture.gated->holdWhen(isApply);
        auto apply = std::async(std::launch::async, [&] { return fixture.session->applyStash(preview); });
        ASSERT_TRUE(fixture.gated->waitUntilHeld()) << testCase.name;
        // Must happen between the hold and the release; otherwise the apply could finish before
        // HEAD moves or the session closes.
        testCase.meanwhile(fixture);
        fixture.gated->release();

        const StashApplyOutcome outcome = apply.get();
        EXPECT_EQ(outcome.disposition, StashApplyDisposition::unknown) << testCase.name;
        EXPECT_EQ(outcome.message,
                  "Apply is unconfirmed. Inspect Working Copy before retrying; the source stash "
                  "and original-file backups are retained.")
            << testCase.name;
        EXPECT_TRUE(fixture.stashListed()) << testCase.name;
        const auto activities = fixture.activities();
        ASSERT_EQ(activities.size(), 1u) << testCase.name;
        EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::interrupted) << testCase.name;
        EXPECT_EQ(activities[0].diagnostics, stashDiagnostics) << testCase.name;
        // Holds for the moved HEAD as well: the record keeps the reviewed HEAD and not the commit
        // made in the meantime.
        EXPECT_EQ(activities[0].afterObjectID, preview.receivingHEAD) << testCase.name;
        ASSERT_TRUE(activities[0].recovery) << testCase.name;
        EXPECT_EQ(fixture.phases(*activities[0].recovery), testCase.phases) << testCase.name;
        EXPECT_FALSE(fixture.session->stashConflictObservation()) << testCase.name;
        EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0) << testCase.name;
    }
}

TEST(StashApplyTests, AStopBeforeGitRunsFinishesTheActivityInsteadOfLeavingItRunning) {
    // Each review reads the parents of the stash and of its index commit. After the test's own review,
    // the re-check makes the first two of those reads and the third review starts with the third.
    struct Case {
        std::string name;
        std::function<void(ApplyFixture&, std::stop_source&)> arrange;
        RepositoryActivityOutcome outcome;
        bool cancelled;
        // The refusal's sentence, when the apply refuses by itself.
        std::optional<std::string> message;
        // What README must hold afterwards. Only the first case changes it, and that edit has to
        // survive.
        std::string readme = "first\n";
    };
    // Makes a hook that fails exactly one parents read. With number 3, reads 1 and 2 belong to the
    // re-check and pass, and read 3 throws. The counter is shared through a pointer because a
    // std::function can be copied, and the copies must count together.
    const auto failParentRead = [](int number) {
        return [reads = std::make_shared<std::atomic<int>>(0), number](const GitRequest& request) {
            // The count goes up only for parents reads, since the right side is skipped for other
            // requests.
            return isStashStep(request, StashGitOperation::Parents{}) && ++*reads == number;
        };
    };
    const std::vector<Case> cases{
        {"the working copy changed before the third review",
         [](ApplyFixture& fixture, std::stop_source&) {
             // The first record is stored before the third review starts, so that review sees the
             // edited file. The capture refers to the fixture itself and stays valid after arrange
             // returns.
             fixture.journal->afterUpsert = [&fixture](int number, const RepositoryActivityRecord&) {
                 if (number == 1) {
                     fixture.repository.writeFile("README", "edited\n");
                 }
             };
         },
         RepositoryActivityOutcome::aborted, false,
         "The receiving checkout changed before Apply. Nothing was applied.", "edited\n"},
        {"the third review fails",
         [&](ApplyFixture& fixture, std::stop_source&) { fixture.executor->fails = failParentRead(3); },
         RepositoryActivityOutcome::failed, false, std::nullopt},
        {"the attempt's checkpoint cannot be stored",
         [](ApplyFixture& fixture, std::stop_source&) {
             // The artifact's folder exists once the first record is stored, so one
             // create_directory call is enough. Writing a file over a directory then fails, before
             // Git is started.
             fixture.journal->afterUpsert = [&fixture](int number, const RepositoryActivityRecord& record) {
                 if (number == 1) {
                     // Takes the checkpoint's place in the artifact's folder.
                     std::filesystem::create_directory(fixture.recoveryFolder() / record.id.text() /
                                                       "stash-checkpoint-1.json");
                 }
             };
         },
         RepositoryActivityOutcome::failed, false, std::nullopt},
        {"the caller stops during the third review",
         [](ApplyFixture& fixture, std::stop_source& caller) {
             // Returning false lets the read go on to the real runner, so the apply ends because
             // of the stop request and not because of an injected failure.
             fixture.executor->fails = [reads = std::make_shared<std::atomic<int>>(0),
                                        &caller](const GitRequest& request) {
                 if (isStashStep(request, StashGitOperation::Parents{}) && ++*reads == 3) {
                     caller.request_stop();
                 }
                 return false;
             };
         },
         RepositoryActivityOutcome::interrupted, true, std::nullopt},
        {"the caller stops right before Git runs",
         [](ApplyFixture& fixture, std::stop_source& caller) {
             fixture.journal->afterUpsert = [&caller](int number, const RepositoryActivityRecord&) {
                 // The second record belongs to the attempt's checkpoint, so this is the last
                 // moment before Git's apply would start.
                 if (number == 2) {
                     caller.request_stop();
                 }
             };
         },
         RepositoryActivityOutcome::interrupted, true, std::nullopt},
    };
    for (const Case& testCase : cases) {
        ApplyFixture fixture;
        const StashApplyPreview preview = fixture.review();
        std::stop_source caller;
        testCase.arrange(fixture, caller);
        bool cancelled = false;
        bool failed = false;
        std::optional<std::string> message;
        try {
            (void)fixture.session->applyStash(preview, TaskContext{}.withStop(caller.get_token()));
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const GitCommandFailure& failure) {
            failed = true;
            // Only the session's own refusals have their text compared. An injected failure
            // carries the parents request, so its message stays unset, as the case expects.
            if (failure.request == GitRequest::stashes()) {
                message = failure.message;
            }
        } catch (const std::exception&) {
            // Takes errors that are not Git failures, such as a checkpoint that cannot be written.
            // It must stay last, or it would catch the more specific types first.
            failed = true;
        }
        EXPECT_EQ(cancelled, testCase.cancelled) << testCase.name;
        // Together with the check above, this also catches an apply that returns normally: both
        // flags would be false, and one of the two expectations would fail.
        EXPECT_EQ(failed, !testCase.cancelled) << testCase.name;
        EXPECT_EQ(message, testCase.message) << testCase.name;
        const auto activities = fixture.activities();
        ASSERT_EQ(activities.size(), 1u) << testCase.name;
        EXPECT_EQ(activities[0].outcome, testCase.outcome) << testCase.name;
        EXPECT_EQ(activities[0].diagnostics, stashDiagnostics) << testCase.name;
        EXPECT_TRUE(activities[0].finishedAt) << testCase.name;
        ASSERT_TRUE(activities[0].recovery) << testCase.name;
        // Only the first phase is compared, because the cases stop at different points and leave
        // different checkpoints after it.
        EXPECT_EQ(fixture.phases(*activities[0].recovery).front(), Phase::applyPrepared) << testCase.name;
        // The count goes up before any hook or gate, so zero means that Git's apply was not even
        // requested.
        EXPECT_EQ(fixture.executor->applies, 0) << testCase.name;
        EXPECT_EQ(fixture.repository.readFile("README"), testCase.readme) << testCase.name;
        EXPECT_TRUE(fixture.stashListed()) << testCase.name;
        EXPECT_EQ(fixture.session->inspect().stashWriteOwners, 0) << testCase.name;
    }
}

} // namespace stash_apply_tests
} // namespace vandrel
