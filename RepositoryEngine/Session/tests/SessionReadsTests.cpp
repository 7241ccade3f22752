/*
 * Checks how a RepositorySession answers diff, overview, preview and file review reads: what it
 * caches, what drops a cached answer and what happens to a read that is overtaken by a refresh, a
 * change or a close. Sessions run real Git on temporary repositories. Most tests go through
 * ReadsFixture, whose GatedExecutor counts the requests that reach Git and can hold one there, so
 * an unchanged count proves a cache hit. The interruption tests follow a fixed order: set the
 * gate, start the read on another thread, wait until it is held, then interrupt it.
 */
#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Session/RepositoryReadInvalidated.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace vandrel {
namespace session_reads_tests {

using namespace session_testing;

// Matches single diffs but not diff overviews, which are a request case of their own. Used as the
// gate's condition, it lets the requests of a refresh pass while the diff is held.
bool isDiffRead(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::diff;
}

// The number of context lines is part of the request, so the same path with another number is a
// different cache entry. The eviction test relies on this to make 25 distinct diffs from one file.
DiffRequest unstagedDiff(std::string_view path, std::int64_t contextLines = 3) {
    return DiffRequest{.comparison = {DiffComparison::WorktreeToIndex{}},
                       .path = RepositoryPath::fromText(path),
                       .context = {DiffContext::Lines{contextLines}}};
}

// Leaving the path empty asks for every file that differs between the two commits.
DiffRequest commitDiff(std::string parent, std::string commit) {
    return DiffRequest{.comparison = {DiffComparison::Commit{.parent = GitObjectID{std::move(parent)},
                                                             .commit = GitObjectID{std::move(commit)}}},
                       .path = std::nullopt,
                       .context = {DiffContext::Lines{3}}};
}

LocalRefreshRequest refreshOf(RepositoryRefreshImpact impact) {
    return {.impact = std::move(impact), .reasons = {}, .automatic = false, .allowsDuringMutation = false};
}

// Keeps the counters of finished cache lookups and drops every other sample, so a test can compare
// the exact sequence of hits and misses. The mutex covers both the writer and the reader, as a
// sample may be recorded on another thread than the one that checks the list.
class RecordingMeasurement final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        std::lock_guard lock(mutex_);
        // A stage reports more than one phase; taking just the ended one gives a single entry for
        // each lookup.
        if (sample.stage == PerformanceStage::cacheLookup && sample.phase == PerformancePhase::ended) {
            ended_.push_back(sample.counters.counts());
        }
    }
    std::vector<PerformanceCounters::Counts> cacheLookups() const {
        // The list is copied while the lock is held, so the caller's copy cannot change under it.
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PerformanceCounters::Counts> ended_;
};

// Stands in for a runner that accepts abbreviated object IDs (the real one refuses them before Git
// runs): a commit diff naming an abbreviation of a known commit is run with the full ID.
class AbbreviationExpandingExecutor final : public GitCommandExecuting {
public:
    AbbreviationExpandingExecutor(std::shared_ptr<GitCommandExecuting> inner,
                                  std::vector<std::string> commits)
        : inner_(std::move(inner)), commits_(std::move(commits)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // Only a diff between commits is rewritten. Everything else, including a diff of the index
        // or the worktree, goes on to the inner executor untouched.
        if (const auto* diff = std::get_if<GitRequest::Diff>(&request.value())) {
            if (const auto* commit = std::get_if<DiffComparison::Commit>(&diff->request.comparison.value)) {
                DiffRequest expanded = diff->request;
                // An absent parent stays absent, so a commit without one is still asked for as
                // such.
                expanded.comparison = {DiffComparison::Commit{
                    .parent = commit->parent ? std::optional(expand(*commit->parent)) : std::nullopt,
                    .commit = expand(commit->commit)}};
                return inner_->execute(GitRequest::diff(expanded), repositoryURL, backend, stop);
            }
        }
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    // Returns the first known commit that starts with the given text. A full ID starts with itself
    // and comes back unchanged, and so does an ID that matches no known commit.
    GitObjectID expand(const GitObjectID& id) const {
        for (const std::string& commit : commits_) {
            if (commit.starts_with(id.text())) {
                return GitObjectID{commit};
            }
        }
        return id;
    }

    std::shared_ptr<GitCommandExecuting> inner_;
    std::vector<std::string> commits_;
};

// The repository of every fixture here: two commits of a.txt, then a.txt and b.txt changed unstaged.
struct ReadsFixture {
    // The commit of b.txt lies between first and second, so the diff from first to second covers
    // two files. The last two writes come after the commits and are not staged. The expanding
    // executor wraps the gated one: the session sees the IDs as the test wrote them, while the
    // gate counts and holds requests that already carry full IDs.
    ReadsFixture() : repository(testing::TemporaryRepository::create()) {
        first = repository.commitFile("a.txt", "one\n", "a");
        repository.commitFile("b.txt", "bee\n", "b");
        second = repository.commitFile("a.txt", "one\ntwo\n", "a again");
        repository.writeFile("a.txt", "one\ntwo\nthree\n");
        repository.writeFile("b.txt", "bee\nsting\n");
        gated = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        sessionPointer = openSessionOn(
            repository, std::make_shared<AbbreviationExpandingExecutor>(gated, std::vector{first, second}));
    }
    RepositorySession& session() { return *sessionPointer; }
    GatedExecutor& executor() { return *gated; }

    // Members are destroyed in reverse order, so the fixture lets go of its session and executor
    // before the repository that they work in.
    testing::TemporaryRepository repository;
    std::string first;
    std::string second;
    std::shared_ptr<GatedExecutor> gated;
    std::shared_ptr<RepositorySession> sessionPointer;
};

TEST(SessionReadsTests, SecondReadOfADiffIsACacheHitMeasuredWithItsCounters) {
    ReadsFixture fixture;
    auto recorder = std::make_shared<RecordingMeasurement>();
    const TaskContext context{.stop = {},
                              .performance = PerformanceBindings{}.withProbe(PerformanceProbe{
                                  .recorder = recorder, .clock = PerformanceProbe::uptimeClock})};

    // The first read finds the cache empty and has to run Git; the same request afterwards must be
    // answered without a second run.
    const DiffDocument first = fixture.session().readDiff(unstagedDiff("a.txt"), context);
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_NE(first.rawText().find("+three"), std::string::npos);
    const DiffDocument second = fixture.session().readDiff(unstagedDiff("a.txt"), context);
    EXPECT_EQ(second, first);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 1u);

    // The cached diff is charged with the size of its raw text, so one entry makes bytes and
    // cacheBytes equal. The lookup that misses reports zeros for everything except the miss
    // itself.
    const auto bytes = static_cast<std::int64_t>(first.rawText().size());
    EXPECT_EQ(
        recorder->cacheLookups(),
        (std::vector<PerformanceCounters::Counts>{
            {.bytes = 0, .items = 0, .cacheEntries = 0, .cacheBytes = 0, .cacheHits = 0, .cacheMisses = 1},
            {.bytes = bytes,
             .items = 1,
             .cacheEntries = 1,
             .cacheBytes = bytes,
             .cacheHits = 1,
             .cacheMisses = 0}}));
}

TEST(SessionReadsTests, TwentyFifthDiffEvictsTheLeastRecentlyReadOne) {
    ReadsFixture fixture;
    RepositorySession& session = fixture.session();
    // Context sizes 0 to 23 make 24 different requests, which fill the cache exactly.
    for (std::int64_t lines = 0; lines < 24; ++lines) {
        (void)session.readDiff(unstagedDiff("a.txt", lines));
    }
    // Reading the first again makes the second the least recently used.
    (void)session.readDiff(unstagedDiff("a.txt", 0));
    (void)session.readDiff(unstagedDiff("a.txt", 24));
    // The 24 first reads and the one with 24 context lines ran Git, while repeating 0 was a hit:
    // 24 + 1 = 25. The entry count stays at 24 because the new diff pushed out the one with 1
    // context line.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 25u);
    EXPECT_EQ(session.inspect().cachedDiffCount, 24u);

    (void)session.readDiff(unstagedDiff("a.txt", 0));
    // The diff with 0 context lines was refreshed by its second read and is still cached.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 25u);
    (void)session.readDiff(unstagedDiff("a.txt", 1));
    // The diff with 1 context line was evicted, so it runs Git again and brings the count to 26.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 26u);
}

TEST(SessionReadsTests, RefreshDropsTheDiffsOfTheChangedPathsAndConfigurationDropsOverviews) {
    ReadsFixture fixture;
    RepositorySession& session = fixture.session();
    const DiffOverviewRequest worktreeOverview{.comparison = {DiffComparison::WorktreeToIndex{}}};
    // Loaded first, so that the refresh below sees HEAD unmoved and drops only what its paths touch.
    (void)session.refreshAll();
    (void)session.readDiff(unstagedDiff("a.txt"));
    (void)session.readDiff(unstagedDiff("b.txt"));
    // Both a.txt and b.txt differ from the index, hence two files.
    EXPECT_EQ(session.readDiffOverview(worktreeOverview).files.size(), 2u);

    // The file is rewritten before the refresh is requested, so that the read after it has new
    // content to find.
    fixture.repository.writeFile("a.txt", "rewritten\n");
    (void)session.requestLocalRefresh(
        refreshOf(RepositoryRefreshImpact::worktreeChange({RepositoryPath::fromText("a.txt")})));
    EXPECT_NE(session.readDiff(unstagedDiff("a.txt")).rawText().find("+rewritten"), std::string::npos);
    (void)session.readDiff(unstagedDiff("b.txt"));
    // Three runs are a.txt, b.txt and a.txt again. The second read of b.txt came from the cache
    // because the refresh named only a.txt.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 3u);

    // Overviews serve reviewed commits: a working-copy one stays until the configuration changes.
    (void)session.readDiffOverview(worktreeOverview);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diffOverview), 1u);
    // The impact starts with no paths and its components are then replaced, leaving configuration
    // as the sole reason for the refresh.
    RepositoryRefreshImpact configuration = RepositoryRefreshImpact::worktreeChange({});
    configuration.components = {RepositoryRefreshComponent::configuration};
    (void)session.requestLocalRefresh(refreshOf(configuration));
    // Unlike a change of one path, a configuration change empties both caches, including the diff
    // of b.txt that no path had touched.
    EXPECT_EQ(session.inspect().cachedDiffCount, 0u);
    EXPECT_EQ(session.inspect().cachedOverviewCount, 0u);
    (void)session.readDiffOverview(worktreeOverview);
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diffOverview), 2u);
}

TEST(SessionReadsTests, DiffOfAnUntrackedFileDeletedAfterItWasListedReportsGitsError) {
    ReadsFixture fixture;
    fixture.repository.writeFile("kept.txt", "kept\n");
    fixture.repository.writeFile("gone.txt", "gone\n");
    RepositorySession& session = fixture.session();
    // The listing is taken while both files exist, and the loop below makes sure that each was
    // seen as untracked. Without that check the test could pass for a file that had never been
    // listed.
    const RepositorySnapshot listed = session.refreshAll();
    for (const char* name : {"kept.txt", "gone.txt"}) {
        EXPECT_TRUE(std::any_of(listed.status.changes.begin(), listed.status.changes.end(),
                                [&](const WorktreeChange& change) {
                                    return change.path == RepositoryPath::fromText(name) &&
                                           change.worktreeStatus == GitDeltaStatus::untracked;
                                }))
            << name;
    }
    // From here the snapshot still names a file that is no longer on disk.
    std::filesystem::remove(fixture.repository.path() / "gone.txt");
    const auto untrackedDiff = [](std::string_view path) {
        return DiffRequest{.comparison = {DiffComparison::UntrackedFile{}},
                           .path = RepositoryPath::fromText(path),
                           .context = {DiffContext::Lines{3}}};
    };

    // The surviving file proves that reading an untracked file works, so the failure below comes
    // from the deletion.
    EXPECT_NE(session.readDiff(untrackedDiff("kept.txt")).rawText().find("+kept"), std::string::npos);
    try {
        const DiffDocument document = session.readDiff(untrackedDiff("gone.txt"));
        ADD_FAILURE() << "read as a diff of " << document.files.size() << " files";
    } catch (const GitCommandFailure& failure) {
        // Git also exits with 1 when it compares two files outside the index and finds a
        // difference. The code alone cannot tell an error from a diff, which is why the message is
        // checked too.
        EXPECT_EQ(failure.exitCode, 1);
        EXPECT_NE(failure.message.find("Could not access"), std::string::npos) << failure.message;
    }
}

// A rename is read with its source path, or Git sees only a new file under the new path; a change of
// mode alone keeps Git's mode lines although it has no lines to show.
TEST(SessionReadsTests, ARenameReadWithItsSourceIsOneRenamedFileAndAModeChangeKeepsItsModes) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    repository.writeFile("tool.sh", "#!/bin/sh\n");
    // The bit is set before staging, so the base commit records tool.sh as 100755.
    std::filesystem::permissions(repository.path() / "tool.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repository.writeFile("a.txt", "one\ntwo\nthree\nfour\n");
    repository.writeFile("b.txt", "alpha\nbeta\ngamma\ndelta\n");
    repository.stageAll();
    const std::string base = repository.commit("base");
    repository.git({"mv", "a.txt", "moved.txt"});
    repository.git({"mv", "b.txt", "edited.txt"});
    // Git pairs a deleted and an added file as a rename when they are similar enough, by default
    // at 50 percent. The old text is 23 bytes and the new one 31, and 23 of 31 is about 74
    // percent, so the edited file still counts as renamed.
    repository.writeFile("edited.txt", "alpha\nbeta\ngamma\ndelta\nepsilon\n");
    repository.stage({"edited.txt"});
    // This happens after staging and touches only the worktree, so the index keeps 100755 and the
    // change shows as unstaged.
    std::filesystem::permissions(repository.path() / "tool.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::remove);
    const std::shared_ptr<RepositorySession> session = openSessionOn(repository, realExecutorFor(repository));
    const auto path = [](std::string_view text) { return RepositoryPath::fromText(text); };
    const auto staged = [&](std::string_view name, std::optional<std::string_view> source) {
        return DiffRequest{.comparison = {DiffComparison::IndexToHEAD{}},
                           .path = path(name),
                           .context = {DiffContext::Lines{3}},
                           .originalPath = source ? std::optional(path(*source)) : std::nullopt};
    };

    struct Case {
        const char* name;
        std::string_view source;
        bool changesLines;
    };
    // moved.txt is a pure rename and has no hunks, while edited.txt also gained a line and has
    // some.
    for (const Case& c : {Case{"moved.txt", "a.txt", false}, Case{"edited.txt", "b.txt", true}}) {
        const DiffDocument document = session->readDiff(staged(c.name, c.source));
        ASSERT_EQ(document.files.size(), 1U) << c.name << "\n" << document.rawText();
        const FileDiff& file = document.files.front();
        // Old path, new path and Git's own "rename from" line must agree, so the source comes from
        // Git's answer as well as from the parsed paths.
        EXPECT_EQ(file.oldPath, path(c.source)) << c.name;
        EXPECT_EQ(file.newPath, path(c.name)) << c.name;
        EXPECT_EQ(file.headerValue("rename from "), c.source) << c.name;
        EXPECT_EQ(file.hunks.empty(), !c.changesLines) << c.name;
        // Without its source the same file reads as a new one.
        const DiffDocument alone = session->readDiff(staged(c.name, std::nullopt));
        ASSERT_EQ(alone.files.size(), 1U) << c.name;
        // Without a source there is no old path. The session has just read the same name with its
        // source, so the source must also count when a cached diff is looked up.
        EXPECT_EQ(alone.files.front().oldPath, std::nullopt) << c.name;
    }
    const std::string renames = repository.commit("renames");
    // The same rename is read once more between two commits, where the source path is needed just
    // as it is for the index.
    const DiffDocument committed = session->readDiff(DiffRequest{
        .comparison = {DiffComparison::Commit{.parent = GitObjectID{base}, .commit = GitObjectID{renames}}},
        .path = path("moved.txt"),
        .context = {DiffContext::Lines{3}},
        .originalPath = path("a.txt")});
    ASSERT_EQ(committed.files.size(), 1U) << committed.rawText();
    EXPECT_EQ(committed.files.front().oldPath, path("a.txt"));

    // An empty hunk list must not make the file vanish: the document still holds one file, whose
    // path and modes come from its header lines.
    const DiffDocument mode = session->readDiff(unstagedDiff("tool.sh"));
    ASSERT_EQ(mode.files.size(), 1U) << mode.rawText();
    EXPECT_EQ(mode.files.front().path(), path("tool.sh"));
    EXPECT_EQ(mode.files.front().headerValue("old mode "), "100755");
    EXPECT_EQ(mode.files.front().headerValue("new mode "), "100644");
    EXPECT_TRUE(mode.files.front().hunks.empty());
}

// What becomes of a diff read that is still in Git when the session's state moves on.
TEST(SessionReadsTests, DiffReadAcrossARefreshOrAChangeKeepsOnlyAnswersThatCannotHaveMoved) {
    enum class Interruption { refresh, change };
    struct Case {
        const char* name;
        bool abbreviated;
        bool unstaged;
        Interruption interruption;
        bool accepted;
    };
    // An answer survives only when both commits are named by full IDs and the interruption is a
    // refresh, because such IDs name fixed content. An abbreviation may stop being unique as
    // objects are added, and an unstaged diff depends on files that may have moved. A change
    // rejects even the diff of full IDs.
    const std::vector<Case> cases = {
        {"commit diff of full IDs across a refresh", false, false, Interruption::refresh, true},
        {"commit diff of abbreviated IDs across a refresh", true, false, Interruption::refresh, false},
        {"commit diff of full IDs across a change", false, false, Interruption::change, false},
        {"unstaged diff across a refresh", false, true, Interruption::refresh, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ReadsFixture fixture;
        RepositorySession& session = fixture.session();
        const DiffRequest request =
            item.unstaged      ? unstagedDiff("a.txt")
            : item.abbreviated ? commitDiff(fixture.first.substr(0, 12), fixture.second.substr(0, 12))
                               : commitDiff(fixture.first, fixture.second);
        // The gate has to be set before the read starts, or the read could pass through Git before
        // anything interrupts it.
        fixture.executor().holdWhen(isDiffRead);
        auto read = std::async(std::launch::async, [&] { return session.readDiff(request); });
        // Waiting here guarantees that the interruption falls while the read is inside Git, not
        // before it began or after it ended.
        ASSERT_TRUE(fixture.executor().waitUntilHeld());
        if (item.interruption == Interruption::refresh) {
            (void)session.refreshAll();
        } else {
            // The change is already over when the read is released. The read is refused because a
            // change took place in the meantime, not because one is still running.
            session.beginMutation();
            session.endMutation();
        }
        fixture.executor().release();

        if (item.accepted) {
            // The diff covers a.txt and b.txt. Reading it again must leave the run count at 1,
            // which shows that the accepted answer was also cached.
            EXPECT_EQ(read.get().files.size(), 2u);
            (void)session.readDiff(request);
            EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 1u);
        } else {
            EXPECT_THROW(read.get(), RepositoryReadInvalidated);
            // A refused answer must not stay in the cache, where a later read would take it for a
            // current one.
            EXPECT_EQ(session.inspect().cachedDiffCount, 0u);
        }
    }
}

// A change whose caller names the diff it reviews next has that diff read beside the refresh after
// it: the read answers for the changed state, and the caller's own read of it runs no Git. A change
// that fails reads nothing more.
TEST(SessionReadsTests, DiffNamedWithAChangeIsReadAfterItBesideItsRefresh) {
    ReadsFixture fixture;
    // Nothing is staged yet, so this diff has content only once the command below has run.
    const DiffRequest staged{.comparison = {DiffComparison::IndexToHEAD{}},
                             .path = RepositoryPath::fromText("a.txt"),
                             .context = {DiffContext::Lines{3}}};
    (void)fixture.session().execute(RepositoryCommand::stage({RepositoryPath{"a.txt"}}), false, std::nullopt,
                                    {}, staged);
    // The diff was already run by the time execute returned, before the test asks for it.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 1u);
    const DiffDocument document = fixture.session().readDiff(staged);
    // "+three" can be in the index only after staging, so the cached diff was read after the
    // change and not before it.
    EXPECT_NE(document.rawText().find("+three"), std::string::npos) << document.rawText();
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 1u);

    const DiffRequest other = unstagedDiff("b.txt");
    // A patch whose lines the file does not hold: Git refuses it.
    const PatchSelection wrong{.patch = "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n"
                                        "@@ -1 +1,2 @@\n absent\n+line\n"};
    // The diff named here has not been read before, so reading it would have raised the count
    // above 1.
    EXPECT_ANY_THROW((void)fixture.session().execute(RepositoryCommand::applyPatch(wrong, true), false,
                                                     std::nullopt, {}, other));
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::diff), 1u);
}

TEST(SessionReadsTests, ClosedSessionRefusesReadsWithCancellation) {
    ReadsFixture fixture;
    fixture.session().close();
    EXPECT_THROW((void)fixture.session().readDiff(unstagedDiff("a.txt")), CancellationError);
    EXPECT_THROW((void)fixture.session().readDiffOverview({.comparison = {DiffComparison::IndexToHEAD{}}}),
                 CancellationError);
    EXPECT_THROW((void)fixture.session().readFilePreview({.comparison = {DiffComparison::WorktreeToIndex{}},
                                                          .path = RepositoryPath::fromText("a.txt")}),
                 CancellationError);
    // The refusals come before any request is made. The zero also shows that opening the session
    // sent nothing through the gate.
    EXPECT_EQ(fixture.executor().totalRunCount(), 0u);
}

TEST(SessionReadsTests, FileReviewReadsBothSidesAndRefusesARequestWithoutAPath) {
    ReadsFixture fixture;
    RepositorySession& session = fixture.session();
    const FileReviewSnapshot review = session.readFileReview(unstagedDiff("a.txt"));
    EXPECT_EQ(review.preview.before.label, "Index");
    // The after side is the file in the worktree, byte for byte, including the line that is not
    // staged.
    EXPECT_EQ(review.preview.after.content,
              (FilePreviewContent{FilePreviewContent::Data{
                  ByteBuffer{{'o', 'n', 'e', '\n', 't', 'w', 'o', '\n', 't', 'h', 'r', 'e', 'e', '\n'}}}}));
    // A preview asked for on its own must equal the one inside the review for the same comparison
    // and path.
    EXPECT_EQ(session.readFilePreview({.comparison = {DiffComparison::WorktreeToIndex{}},
                                       .path = RepositoryPath::fromText("a.txt")}),
              review.preview);
    // A finished review must not leave its task registered with the session.
    EXPECT_EQ(session.inspect().filePreviewTaskCount, 0u);

    // The count is taken before the faulty request, so the check at the end can show that it was
    // refused without running Git.
    const std::size_t runs = fixture.executor().totalRunCount();
    DiffRequest everyFile = unstagedDiff("a.txt");
    // A diff without a path is a valid request for all files, but a review shows the two sides of
    // one file and needs to know which.
    everyFile.path.reset();
    try {
        (void)session.readFileReview(everyFile);
        ADD_FAILURE() << "review without a path succeeded";
    } catch (const FileReadError& error) {
        EXPECT_EQ(error.message, "Choose one file to preview.");
    }
    EXPECT_EQ(fixture.executor().totalRunCount(), runs);
}

TEST(SessionReadsTests, FileReviewDuringAChangeIsCancelledAtItsStartAndWhenItsResultArrives) {
    ReadsFixture fixture;
    RepositorySession& session = fixture.session();
    session.beginMutation();
    // A review that starts while a change is open is cancelled at once, and the zero below shows
    // that it did not get as far as Git.
    EXPECT_THROW((void)session.readFileReview(unstagedDiff("a.txt")), CancellationError);
    EXPECT_EQ(fixture.executor().totalRunCount(), 0u);
    session.endMutation();

    // The second half covers the other moment: the review begins with no change open and is held
    // on its preview request.
    fixture.executor().holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::filePreviewHEAD; });
    auto review =
        std::async(std::launch::async, [&] { return session.readFileReview(unstagedDiff("a.txt")); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    EXPECT_EQ(session.inspect().filePreviewTaskCount, 1u);
    // The change opens while the request is held. Once released, Git's result arrives during the
    // change and must be thrown away.
    session.beginMutation();
    fixture.executor().release();
    EXPECT_THROW((void)review.get(), CancellationError);
    // Checked before the change ends, so the cancelled review has to be unregistered without
    // waiting for endMutation.
    EXPECT_EQ(session.inspect().filePreviewTaskCount, 0u);
    session.endMutation();
}

TEST(SessionReadsTests, CloseCancelsARunningFileReview) {
    ReadsFixture fixture;
    RepositorySession& session = fixture.session();
    fixture.executor().holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::filePreviewHEAD; });
    auto review =
        std::async(std::launch::async, [&] { return session.readFileReview(unstagedDiff("a.txt")); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    session.close();
    // The task is gone as soon as close returns, although its request is still held in the
    // executor.
    EXPECT_EQ(session.inspect().filePreviewTaskCount, 0u);
    // The held request is never released: only the cancellation can end the read.
    EXPECT_THROW((void)review.get(), CancellationError);
}

} // namespace session_reads_tests
} // namespace vandrel
