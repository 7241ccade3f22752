/*
 * Checks how a repository session previews a merge into the checked-out branch, against real Git
 * histories in temporary repositories. A fixture builds the branches, then opens a session whose
 * Git runs pass through a gated executor; the tests use that gate to count runs, record requests
 * or hold one read while something else happens. From there they read whole previews, further
 * pages, the bare merge state or a single resolved reference, and compare the result with what Git
 * itself says. Refusals are expected as failures raised by the session, and overtaken, refreshed
 * or closed reads as cancellations. Tests that hold a read must first wait until it is held, or
 * the event under test could come before the read.
 */
#include "RepositoryEngine/Session/RepositoryFileWatcher.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace merge_read_tests {

using namespace session_testing;

// Takes only well-formed full names such as "refs/heads/side": the result of make is dereferenced
// without a check, so a text it refuses must not be passed.
GitReferenceName reference(std::string_view text) {
    return *GitReferenceName::make(text);
}

bool isMergeBasesRead(const GitRequest& request) {
    return request.requestCase() == GitRequest::Case::mergeBases;
}

// Hands every answer of the real runner to `rewrite`, which may put another answer in its place: Git
// itself never gives the malformed answers the session must refuse.
class RewritingExecutor final : public GitCommandExecuting {
public:
    using Rewrite = std::function<std::optional<GitResponse>(const GitRequest&, const GitResponse&)>;

    // Both arguments are moved in. The inner executor stays shared, so a test can wrap its
    // fixture's executor and still hold or count runs there.
    RewritingExecutor(std::shared_ptr<GitCommandExecuting> inner, Rewrite rewrite)
        : inner_(std::move(inner)), rewrite_(std::move(rewrite)) {}

    // The real command runs first, and `rewrite` sees its answer. A failure thrown by the inner
    // executor therefore passes straight through without `rewrite` being asked.
    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        GitResponse response = inner_->execute(request, repositoryURL, backend, stop);
        // An empty optional means "leave this one alone", so a rewrite that targets one request
        // case lets the session's other reads work normally up to the malformed answer.
        if (std::optional<GitResponse> replaced = rewrite_(request, response)) {
            return std::move(*replaced);
        }
        return response;
    }
    // Event streams are passed on unchanged; `rewrite` has no say over them.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    // Called on whatever thread runs execute, so a rewrite that keeps state of its own would have
    // to guard it.
    Rewrite rewrite_;
};

// main: base, then tip. "behind" stays at base; "ahead" has two commits after tip; "side" one commit
// after base; "other" is a root history of its own. "light" and "noted" tag the head of "ahead", the
// second with an annotation. The remote "origin" holds main, and its HEAD alias follows it.
struct MergeFixture {
    // The session watches with `watcher` when given.
    explicit MergeFixture(std::shared_ptr<const RepositoryWatching> watcher = nullptr)
        : repository(testing::TemporaryRepository::create()) {
        // The order of the steps below makes the graph: a branch starts at the commit that is
        // checked out when it is created, so moving a createBranch call past a commit changes the
        // expected bases and counts.
        base = repository.commitFile("a.txt", "a\n", "base");
        // Created while main is still at base. After the next commit both would start at tip, and
        // "side" would fast-forward instead of diverging.
        repository.createBranch("behind");
        repository.createBranch("side");
        tip = repository.commitFile("b.txt", "b\n", "tip");
        repository.createBranch("ahead");
        repository.checkout("ahead");
        repository.commitFile("c.txt", "c\n", "ahead one");
        aheadTip = repository.commitFile("c.txt", "c\nc\n", "ahead two");
        // Both tags are made while "ahead" is checked out, so they lead to the same commit; only
        // "noted" has a tag object in between.
        repository.createTag("light");
        repository.createTag("noted", "HEAD", "Release notes");
        repository.checkout("side");
        sideTip = repository.commitFile("s.txt", "s\n", "side");
        // An orphan checkout keeps the index and files of "side". The index is emptied and both
        // files are deleted so that the root commit holds o.txt alone; a leftover s.txt would stay
        // behind as untracked on main, and the preview refuses a tree that is not clean.
        repository.git({"checkout", "-q", "--orphan", "other"});
        repository.git({"rm", "-r", "-q", "--cached", "."});
        repository.removeFile("a.txt");
        repository.removeFile("s.txt");
        otherTip = repository.commitFile("o.txt", "o\n", "other root");
        repository.checkout("main");
        // Made only once main is checked out again and complete, so that refs/remotes/origin/main
        // stands at tip.
        remote.emplace(repository.makeBareRemote("origin"));
        // Creates the symbolic refs/remotes/origin/HEAD, which one of the refusal cases offers as
        // a source.
        repository.git({"remote", "set-head", "origin", "main"});
        // Comes after the history is built, so none of the setup's Git commands are counted or
        // held by the gate.
        executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
        RepositorySession::Dependencies dependencies;
        dependencies.watcher = std::move(watcher);
        session = openSessionOn(repository, executor, std::move(dependencies));
    }
    // The gate opens first so that a read still held can end, then the session closes. Some tests
    // have already done one or both, so both calls must bear being repeated.
    ~MergeFixture() {
        executor->release();
        session->close();
    }

    // Each call is a full request of its own: it moves the session's preview generation on and
    // overtakes a preview that is still running.
    MergePreview preview(std::string_view source, std::int64_t limit = 50, std::int64_t skip = 0) {
        return session->readMergePreview(reference(source), limit, skip);
    }

    testing::TemporaryRepository repository;
    // Optional because it can be made only after the repository has its commits. It is kept as a
    // member so that the remote lasts as long as the session may read from it.
    std::optional<testing::TemporaryRepository> remote;
    // Full object IDs of the commits at the heads of the branches, for comparison with what the
    // session reports.
    std::string base, tip, aheadTip, sideTip, otherTip;
    std::shared_ptr<GatedExecutor> executor;
    // Declared last and so destroyed first, before the executor and the repository it works on.
    std::shared_ptr<RepositorySession> session;
};

// Expects `read` to fail by the session's own decision. The missing exit code and the
// operationContext request tell such a refusal from a Git command that ran and failed, which
// carries its own request and an exit code. An exception of another type leaves this helper and
// fails the test.
void expectMergeRefusal(const std::function<void()>& read, std::string_view message) {
    try {
        read();
        ADD_FAILURE() << "expected the refusal \"" << message << "\"";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, message);
        EXPECT_EQ(failure.request, GitRequest::operationContext());
        EXPECT_EQ(failure.exitCode, std::nullopt);
    }
}

// Keeps the order of the texts, so comparing with the result also checks the order of the merge
// bases.
std::vector<GitObjectID> ids(const std::vector<std::string>& texts) {
    std::vector<GitObjectID> result;
    for (const std::string& text : texts) {
        result.push_back(GitObjectID{text});
    }
    return result;
}

// The merge base decides each case. For "behind" and origin/main it is the source itself, so
// nothing comes in. For "ahead" it is main's tip, so main can simply move forward by 2 commits.
// For "side" it is base, which is neither head, so the histories diverge. "other" shares no commit
// with main and has no base at all, yet its 1 commit still counts as incoming.
TEST(MergePreviewTest, DispositionFollowsTheHistoriesOfRealBranches) {
    MergeFixture fixture;
    struct Case {
        std::string source;
        MergeDisposition disposition;
        std::int64_t count;
        std::vector<std::string> bases;
        std::vector<std::string> subjects;
    };
    const std::vector<Case> cases{
        {"refs/heads/behind", MergeDisposition::alreadyIncluded, 0, {fixture.base}, {}},
        {"refs/remotes/origin/main", MergeDisposition::alreadyIncluded, 0, {fixture.tip}, {}},
        {"refs/heads/ahead", MergeDisposition::fastForward, 2, {fixture.tip}, {"ahead two", "ahead one"}},
        {"refs/heads/side", MergeDisposition::diverged, 1, {fixture.base}, {"side"}},
        {"refs/heads/other", MergeDisposition::unrelatedHistories, 1, {}, {"other root"}},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.source);
        const MergePreview preview = fixture.preview(expected.source);
        EXPECT_EQ(preview.disposition, expected.disposition);
        EXPECT_EQ(preview.incomingCommitCount, expected.count);
        EXPECT_EQ(preview.mergeBaseObjectIDs, ids(expected.bases));
        std::vector<std::string> subjects;
        for (const MergeCommit& commit : preview.commits) {
            subjects.push_back(commit.subject);
        }
        // Subjects are compared in order, newest first: "ahead two" stands before "ahead one".
        EXPECT_EQ(subjects, expected.subjects);
        EXPECT_EQ(preview.target.destinationReference, reference("refs/heads/main"));
        EXPECT_EQ(preview.target.expectedHEADObjectID, GitObjectID{fixture.tip});
        EXPECT_EQ(preview.target.incomingReference, reference(expected.source));
        // These sources name a commit directly, so the object behind the reference and the commit
        // are the same. An annotated tag is where the two differ.
        EXPECT_EQ(preview.target.incomingReferenceObjectID, preview.target.incomingCommitObjectID);
        EXPECT_EQ(preview.target.incomingCommitObjectID,
                  GitObjectID{fixture.repository.revParse(expected.source)});
    }
}

// A preview keeps both IDs of an annotated tag: the tag object the reference holds and the commit
// it leads to. The range between the histories has to be asked with the commit ID.
TEST(MergePreviewTest, AnnotatedTagPeelsToItsCommitAndTheRangeReadsUseTheCommit) {
    MergeFixture fixture;
    std::mutex mutex;
    std::vector<MergeRangeRequest> ranges;
    // Used here to listen, not to hold: the predicate records the range and returns false, so each
    // request goes on. The mutex is there because the executor may call it on a thread other than
    // the test's.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        if (const auto* count = std::get_if<GitRequest::MergeIncomingCount>(&request.value())) {
            std::lock_guard lock(mutex);
            ranges.push_back(count->range);
        }
        return false;
    });

    const MergePreview preview = fixture.preview("refs/tags/noted");

    const GitObjectID tagObject{fixture.repository.revParse("refs/tags/noted")};
    EXPECT_NE(tagObject, GitObjectID{fixture.aheadTip});
    EXPECT_EQ(preview.target.incomingReferenceObjectID, tagObject);
    EXPECT_EQ(preview.target.incomingCommitObjectID, GitObjectID{fixture.aheadTip});
    EXPECT_EQ(preview.disposition, MergeDisposition::fastForward);
    std::lock_guard lock(mutex);
    // Comparing the whole vector also proves that the count was read exactly once for this
    // preview.
    EXPECT_EQ(ranges, (std::vector{MergeRangeRequest{.destinationObjectID = GitObjectID{fixture.tip},
                                                     .incomingObjectID = GitObjectID{fixture.aheadTip}}}));
}

// Each case gets a fresh fixture and changes the repository after the session has opened, so a
// refusal shows that the session looks at the present state and not at what it saw on opening.
TEST(MergePreviewTest, RefusesWhenTheRepositoryIsNotReadyOrTheSourceIsNotMergeable) {
    struct Case {
        std::string name;
        std::function<void(testing::TemporaryRepository&)> setUp;
        std::string source;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"untracked file", [](auto& repository) { repository.writeFile("new.txt", "n\n"); },
         "refs/heads/side", RepositorySession::mergeWorkingCopyNotCleanMessage},
        {"staged change",
         [](auto& repository) {
             repository.writeFile("a.txt", "changed\n");
             repository.stage({"a.txt"});
         },
         "refs/heads/side", RepositorySession::mergeWorkingCopyNotCleanMessage},
        {"detached HEAD",
         [](auto& repository) {
             // The tree stays clean here, so only the missing branch can be the cause of the
             // refusal.
             repository.git({"checkout", "-q", "--detach"});
         },
         "refs/heads/side", WorkflowGuardMessages::mergeNeedsLocalBranch},
        {"unborn branch",
         [](auto& repository) {
             // The orphan checkout leaves main's files staged, so this tree is not clean either.
             // Expecting the unborn branch message fixes the order of the checks: the branch is
             // judged before the tree.
             repository.git({"checkout", "-q", "--orphan", "fresh"});
         },
         "refs/heads/side", WorkflowGuardMessages::mergeIntoUnbornBranch},
        {"stopped merge",
         [](auto& repository) {
             // Both branches change the same line of a.txt, so the merge stops on a conflict. That
             // leaves the tree unclean as well, and the expected message shows that an operation
             // in progress is reported ahead of it.
             repository.checkout("side");
             repository.commitFile("a.txt", "side\n", "side edit");
             repository.checkout("main");
             repository.commitFile("a.txt", "main\n", "main edit");
             // Makes sure the merge really stopped; had it succeeded, there would be no operation
             // for the session to find.
             EXPECT_NE(repository.tryGit({"merge", "--no-edit", "side"}).exitCode, 0);
         },
         "refs/heads/behind", RepositorySession::mergeOperationInProgressMessage},
        {"checked-out branch", [](auto&) {}, "refs/heads/main",
         RepositorySession::mergeSourceNotMergeableMessage},
        {"missing branch", [](auto&) {}, "refs/heads/missing",
         RepositorySession::mergeSourceNotMergeableMessage},
        {"remote HEAD alias", [](auto&) {}, "refs/remotes/origin/HEAD",
         RepositorySession::mergeSourceNotMergeableMessage},
    };
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        MergeFixture fixture;
        refusal.setUp(fixture.repository);
        expectMergeRefusal([&] { (void)fixture.preview(refusal.source); }, refusal.message);
    }
}

// On a tree the watcher vouches for as unchanged since the launch read it, the preview takes that
// status; once the watcher saw a change (its refresh held back while the window is hidden), the preview
// reads the status again and finds the tree not clean.
TEST(MergePreviewTest, TakesTheStatusTheWatcherVouchesForAndReadsItAgainAfterAChange) {
    MergeFixture fixture(std::make_shared<RepositoryFileWatcher>());
    ASSERT_TRUE(eventuallyPastLastWrite(fixture.repository.temporaryFolder()));
    // The watch is opened on a second thread while this one refreshes. The thread is joined before
    // the status runs are counted, so reads made on starting up are not charged to the previews
    // below.
    std::thread opening([&] { fixture.session->openWatchForFirstRefresh(); });
    fixture.session->refreshOnceWatching();
    opening.join();
    const std::size_t statusRuns = fixture.executor->runCount(GitRequest::Case::status);

    EXPECT_EQ(fixture.preview("refs/heads/ahead").incomingCommitCount, 2);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), statusRuns);

    // Keeps the coming change pending. A refresh run by itself would read the status anew, and the
    // last count could no longer show that the preview did it.
    fixture.session->setAutomaticRefreshVisible(false);
    fixture.repository.writeFile("new.txt", "n\n");
    // The preview has to wait until the watcher's report has reached the session; asked earlier,
    // it could still take the old status and accept the tree.
    ASSERT_TRUE(eventually([&] { return fixture.session->inspect().pendingLocalRefresh.has_value(); }));
    expectMergeRefusal([&] { (void)fixture.preview("refs/heads/ahead"); },
                       RepositorySession::mergeWorkingCopyNotCleanMessage);
    // Exactly one more run: the preview read the status itself, once.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::status), statusRuns + 1);
}

// Shows the range a page may have: a limit of 0 becomes 1, 500 becomes 100, and a skip of -5
// becomes 0. The clamped skip is also what the preview reports back.
TEST(MergePreviewTest, ClampsThePageAndTheSkipItAsksGitFor) {
    MergeFixture fixture;
    fixture.repository.createBranch("long");
    fixture.repository.checkout("long");
    // With 120 commits, more than the largest page of 100, both a full page and a short last page
    // can be seen. Empty commits leave the files alone, so going back to main gives a clean tree.
    for (int index = 1; index <= 120; ++index) {
        fixture.repository.commitEmpty("long " + std::to_string(index));
    }
    fixture.repository.checkout("main");
    std::mutex mutex;
    std::optional<MergeCommitRequest> asked;
    // Only records the page asked of Git; returning false lets the read go on.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        if (const auto* commits = std::get_if<GitRequest::MergeIncomingCommits>(&request.value())) {
            std::lock_guard lock(mutex);
            asked = commits->request;
        }
        return false;
    });
    struct Case {
        std::int64_t limit, skip;
        std::int64_t askedLimit, askedSkip;
        std::size_t pageSize;
        std::string firstSubject;
    };
    // The list runs from newest to oldest, so a skip of n starts at "long 120-n". Skipping 110
    // therefore starts at "long 10" and leaves 10 commits, though 100 were asked for.
    const std::vector<Case> cases{
        {0, 0, 1, 0, 1, "long 120"},
        {500, -5, 100, 0, 100, "long 120"},
        {100, 110, 100, 110, 10, "long 10"},
    };
    for (const Case& page : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << page.limit << " skip " << page.skip);
        // A refresh drops what the case before read ahead, so that this page is asked of Git.
        (void)fixture.session->refreshAll();
        const MergePreview preview = fixture.preview("refs/heads/long", page.limit, page.skip);
        EXPECT_EQ(preview.incomingCommitCount, 120);
        EXPECT_EQ(preview.commitPageSkip, page.askedSkip);
        ASSERT_EQ(preview.commits.size(), page.pageSize);
        EXPECT_EQ(preview.commits.front().subject, page.firstSubject);
        std::lock_guard lock(mutex);
        ASSERT_TRUE(asked);
        // Git is asked for more than the page holds: a limit of 500 is cut to 100, then
        // mergeCommitsReadAhead is added on top. The extra commits must not show in the preview,
        // which the page size above checks.
        EXPECT_EQ(asked->limit, page.askedLimit + RepositorySession::mergeCommitsReadAhead);
        EXPECT_EQ(asked->skip, page.askedSkip);
    }
}

// main at tip with "long" 120 commits ahead of it, and the first page of its preview.
struct PagedMergeFixture : MergeFixture {
    // Runs after the base fixture has opened its session, so the preview here is the session's
    // first and later generation counts start from 1.
    PagedMergeFixture() {
        repository.createBranch("long");
        repository.checkout("long");
        for (int index = 1; index <= 120; ++index) {
            repository.commitEmpty("long " + std::to_string(index));
        }
        repository.checkout("main");
        first.emplace(preview("refs/heads/long", 20, 0));
    }
    std::optional<MergePreview> first;
};

// Keeps the order of the page, so comparing two results compares the order of their commits too.
std::vector<std::string> subjects(const MergePreview& preview) {
    std::vector<std::string> result;
    for (const MergeCommit& commit : preview.commits) {
        result.push_back(commit.subject);
    }
    return result;
}

// A page of a preview whose destination and source have not moved reuses the merge bases and the
// count of the shown preview. The run counts are taken after the first page so that only the
// page's own reads make a difference.
TEST(MergePreviewPageTest, AnUnmovedTargetGivesItsPageWithTheShownBasesAndCount) {
    PagedMergeFixture fixture;
    const std::size_t bases = fixture.executor->runCount(GitRequest::Case::mergeBases);
    const std::size_t counts = fixture.executor->runCount(GitRequest::Case::mergeIncomingCount);
    const std::size_t statuses = fixture.executor->runCount(GitRequest::Case::status);
    const std::size_t resolutions = fixture.executor->runCount(GitRequest::Case::resolveMergeReference);

    const MergePreview page = fixture.session->readMergePreviewPage(*fixture.first, 100, 20);

    // The state and the source were read again; the bases and the count were not.
    EXPECT_GE(fixture.executor->runCount(GitRequest::Case::status), statuses + 1);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::resolveMergeReference), resolutions + 1);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::mergeBases), bases);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::mergeIncomingCount), counts);
    EXPECT_EQ(page.target, fixture.first->target);
    EXPECT_EQ(page.mergeBaseObjectIDs, fixture.first->mergeBaseObjectIDs);
    EXPECT_EQ(page.disposition, MergeDisposition::fastForward);
    EXPECT_EQ(page.incomingCommitCount, 120);
    EXPECT_EQ(page.commitPageSkip, 20);
    // This full preview comes after the run counts are checked, since reads of its own would
    // disturb them.
    EXPECT_EQ(subjects(page), subjects(fixture.preview("refs/heads/long", 100, 20)));
    ASSERT_EQ(page.commits.size(), 100U);
    // Skipping 20 of the 120 commits passes "long 120" to "long 101", so the page starts at "long
    // 100".
    EXPECT_EQ(page.commits.front().subject, "long 100");
    // Three requests so far: the fixture's first page, the further page and the full preview it
    // was compared with. A page counts as a request like any other.
    EXPECT_EQ(fixture.session->inspect().mergePreviewGeneration, 3U);
}

// The subjects of the commits Git lists from "long" that main lacks, in the preview's order.
std::vector<std::string> listedSubjects(const testing::TemporaryRepository& repository, std::size_t from,
                                        std::size_t count) {
    // Asks Git itself, outside the session's executor, so the listing neither adds to the run
    // counts nor depends on what the session has read ahead.
    std::istringstream lines(repository.git({"log", "--date-order", "--format=%s", "main..long"}));
    std::vector<std::string> result;
    std::size_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        // Takes the positions from `from` up to, but not including, `from + count`. For 110 and 10
        // these are 110 to 119, or "long 10" to "long 1"; a list that ends sooner gives a shorter
        // result.
        if (index >= from && index < from + count) {
            result.push_back(line);
        }
    }
    return result;
}

// The first read showed 20 commits but took more from Git. Both further pages reach to the last of
// the 120 commits without another log, so this holds only while mergeCommitsReadAhead is at least
// 100.
TEST(MergePreviewPageTest, FurtherPagesComeFromWhatAReadTookAheadUntilTheSessionRefreshes) {
    PagedMergeFixture fixture;
    const std::size_t logs = fixture.executor->runCount(GitRequest::Case::mergeIncomingCommits);

    const MergePreview second = fixture.session->readMergePreviewPage(*fixture.first, 100, 20);
    // Asked from the second page, not the first, so a page must carry enough to ask for the next
    // one.
    const MergePreview last = fixture.session->readMergePreviewPage(second, 100, 110);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::mergeIncomingCommits), logs);
    EXPECT_EQ(subjects(second), listedSubjects(fixture.repository, 20, 100));
    EXPECT_EQ(subjects(last), listedSubjects(fixture.repository, 110, 10));
    EXPECT_EQ(last.commitPageSkip, 110);

    // A replacement makes Git list other commits for the same two commits; after a refresh the page
    // is what Git lists now, not what was read ahead.
    const std::vector<std::string> before = listedSubjects(fixture.repository, 20, 100);
    // Since long~n is "long 120-n", this gives "long 60" the parent "long 58" and "long 59" drops
    // out of the list. The IDs of main and long stay as they were, so the target alone cannot
    // reveal the change.
    fixture.repository.git({"replace", "--graft", "long~60", "long~62"});
    // Without a real difference in the listing, the check after the refresh would pass for old
    // commits as well.
    ASSERT_NE(listedSubjects(fixture.repository, 20, 100), before);
    (void)fixture.session->refreshAll();
    const MergePreview replaced = fixture.session->readMergePreviewPage(*fixture.first, 100, 20);
    // One new log: the refresh dropped the commits read ahead, even though the target is the same.
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::mergeIncomingCommits), logs + 1);
    EXPECT_EQ(subjects(replaced), listedSubjects(fixture.repository, 20, 100));
}

// A page asked after the destination or the source moved is the preview of what they are now, as a
// first read would give it, so that the window can tell the target changed; the checks still refuse.
TEST(MergePreviewPageTest, AMovedTargetIsReadAfreshAndTheChecksStillRefuse) {
    // The fixture's first page is taken before each move and the session is not told of it, so the
    // page request has to notice the move by reading the references again.
    struct Moved {
        std::string name;
        std::function<void(testing::TemporaryRepository&)> move;
        std::int64_t count;
    };
    // A commit on main alone is not among those "long" brings in, so the count stays 120 while the
    // destination moves. A commit on "long" raises it to 121 while main stays.
    const std::vector<Moved> moves{
        {"outside commit on main", [](auto& repository) { repository.commitEmpty("outside"); }, 120},
        {"source moved",
         [](auto& repository) {
             repository.checkout("long");
             repository.commitEmpty("long 121");
             repository.checkout("main");
         },
         121},
    };
    for (const Moved& moved : moves) {
        SCOPED_TRACE(moved.name);
        PagedMergeFixture fixture;
        moved.move(fixture.repository);
        const MergePreview page = fixture.session->readMergePreviewPage(*fixture.first, 100, 20);
        const MergePreview fresh = fixture.preview("refs/heads/long", 100, 20);
        EXPECT_NE(page.target, fixture.first->target);
        // Compares the whole preview, so no base, count or commit of the first page may be left
        // over in it.
        EXPECT_EQ(page, fresh);
        EXPECT_EQ(page.incomingCommitCount, moved.count);
    }

    struct Refusal {
        std::string name;
        std::function<void(testing::TemporaryRepository&)> setUp;
        std::string_view message;
    };
    // The tree, the source and the branch can each go bad between two pages, and an earlier good
    // preview does not excuse a page from these checks.
    const std::vector<Refusal> refusals{
        {"untracked file", [](auto& repository) { repository.writeFile("new.txt", "n\n"); },
         RepositorySession::mergeWorkingCopyNotCleanMessage},
        {"source deleted", [](auto& repository) { repository.git({"branch", "-D", "long"}); },
         RepositorySession::mergeSourceNotMergeableMessage},
        {"detached HEAD", [](auto& repository) { repository.git({"checkout", "-q", "--detach"}); },
         WorkflowGuardMessages::mergeNeedsLocalBranch},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        PagedMergeFixture fixture;
        refusal.setUp(fixture.repository);
        expectMergeRefusal([&] { (void)fixture.session->readMergePreviewPage(*fixture.first, 100, 20); },
                           refusal.message);
    }
}

TEST(MergePreviewPageTest, ANewerRequestOvertakesARunningPage) {
    PagedMergeFixture fixture;
    // After a refresh the page is not taken from what the first read took ahead: Git reads it.
    (void)fixture.session->refreshAll();
    std::atomic<int> pageReads = 0;
    // Holds only the first log asked for from here on. The case is tested before the counter goes
    // up, so other requests do not use up the one hold, and the newer preview's log runs through.
    fixture.executor->holdWhen([&](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::mergeIncomingCommits && pageReads++ == 0;
    });
    auto page = std::async(std::launch::async,
                           [&] { return fixture.session->readMergePreviewPage(*fixture.first, 100, 20); });
    // Makes sure the page is under way; otherwise the preview below might be the older request,
    // and would be the one cancelled.
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    const MergePreview other = fixture.preview("refs/heads/side");

    EXPECT_EQ(other.disposition, MergeDisposition::diverged);
    // Lets the held read finish with a good answer. The page must still end cancelled, because a
    // newer request has taken its place.
    fixture.executor->release();
    EXPECT_THROW(page.get(), CancellationError);
}

// Each case spoils one answer and leaves the others real, so the message shows which step refused:
// the state, the reference, or the bases and count.
TEST(MergePreviewTest, RefusesAnswersThatDoNotNameCompleteObjects) {
    const GitObjectID abbreviated{"abc1234"};
    struct Case {
        std::string name;
        RewritingExecutor::Rewrite rewrite;
        std::string_view message;
    };
    // Builds a rewrite for one request case. The inner lambda copies the case and the answer
    // function, since it lives on in the executor after this call has returned.
    const auto onCase = [](GitRequest::Case requestCase,
                           std::function<GitResponse(const GitResponse&)> answer) {
        return [requestCase, answer](const GitRequest& request,
                                     const GitResponse& response) -> std::optional<GitResponse> {
            if (request.requestCase() != requestCase) {
                return std::nullopt;
            }
            return answer(response);
        };
    };
    // Starts from the real resolution and changes a single field, so a refusal can only come from
    // that field. It must be given a response of the merge reference kind, as std::get throws on
    // another.
    const auto resolvedAs = [](const GitResponse& response, auto change) {
        MergeResolvedReference resolved = std::get<GitResponse::MergeReference>(response.value()).reference;
        change(resolved);
        return GitResponse::mergeReference(resolved);
    };
    const std::vector<Case> cases{
        {"abbreviated tag object",
         onCase(GitRequest::Case::resolveMergeReference,
                [&](const GitResponse& response) {
                    // The commit ID stays complete, so this shows that the reference's own object
                    // ID is checked too.
                    return resolvedAs(response,
                                      [&](auto& resolved) { resolved.referenceObjectID = abbreviated; });
                }),
         RepositorySession::mergeReferenceUnresolvedMessage},
        {"another reference",
         onCase(GitRequest::Case::resolveMergeReference,
                [&](const GitResponse& response) {
                    // Both IDs are complete and real; only the name differs from the "side" that
                    // was asked for. An answer about another reference must not be taken for the
                    // right one.
                    return resolvedAs(response, [&](auto& resolved) {
                        resolved.reference = reference("refs/heads/ahead");
                    });
                }),
         RepositorySession::mergeReferenceUnresolvedMessage},
        {"resolution of another kind",
         onCase(GitRequest::Case::resolveMergeReference,
                [&](const GitResponse&) { return GitResponse::objectIDs({}); }),
         RepositorySession::mergeReferenceUnresolvedMessage},
        {"status of another kind",
         onCase(GitRequest::Case::status, [&](const GitResponse&) { return GitResponse::references({}); }),
         RepositorySession::mergeStateUnverifiedMessage},
        {"abbreviated merge base",
         onCase(GitRequest::Case::mergeBases,
                [&](const GitResponse&) { return GitResponse::objectIDs({abbreviated}); }),
         MergePreview::incompleteMetadataMessage},
        {"count of another kind",
         onCase(GitRequest::Case::mergeIncomingCount,
                [&](const GitResponse&) { return GitResponse::objectIDs({}); }),
         MergePreview::incompleteMetadataMessage},
    };
    MergeFixture fixture;
    for (const Case& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        // Each case opens its own session on the one repository, because the rewrite is fixed when
        // the executor is made. Nothing here changes the repository, so the cases do not affect
        // one another.
        const auto session = openSessionOn(
            fixture.repository, std::make_shared<RewritingExecutor>(fixture.executor, malformed.rewrite));
        expectMergeRefusal([&] { (void)session->readMergePreview(reference("refs/heads/side"), 10, 0); },
                           malformed.message);
        session->close();
    }
}

TEST(MergePreviewTest, NewerRequestOvertakesTheRunningOne) {
    MergeFixture fixture;
    std::atomic<int> basesReads = 0;
    // Holds the first merge bases read only, so that the second preview can get its own bases
    // while the first still waits.
    fixture.executor->holdWhen(
        [&](const GitRequest& request) { return isMergeBasesRead(request) && basesReads++ == 0; });
    auto first = std::async(std::launch::async, [&] { return fixture.preview("refs/heads/side"); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    const MergePreview second = fixture.preview("refs/heads/ahead");

    EXPECT_EQ(second.disposition, MergeDisposition::fastForward);
    fixture.executor->release();
    // The first preview has a good answer by now, but a result for "side" arriving after the one
    // for "ahead" would replace the newer choice, so it ends cancelled.
    EXPECT_THROW(first.get(), CancellationError);
    EXPECT_EQ(fixture.session->inspect().mergePreviewGeneration, 2U);
}

TEST(MergePreviewTest, RefreshWhileTheRangeReadsRunEndsThePreviewCancelled) {
    MergeFixture fixture;
    // Holds each merge bases read. The refresh below can still complete, as it does not wait for
    // the held one.
    fixture.executor->holdWhen(isMergeBasesRead);
    auto preview = std::async(std::launch::async, [&] { return fixture.preview("refs/heads/side"); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    const std::uint64_t generation = fixture.session->inspect().generation;

    (void)fixture.session->refreshAll();

    // Proves that the refresh moved the session on; otherwise the cancellation below would have no
    // cause to test.
    ASSERT_NE(fixture.session->inspect().generation, generation);
    fixture.executor->release();
    EXPECT_THROW(preview.get(), CancellationError);
}

// A change under way turns a preview away at once, before it takes a generation number. The
// fixture builds its history outside the executor, so a total of 0 means that the request ran no
// Git command.
TEST(MergePreviewTest, RequestDuringAChangeIsCancelledBeforeAnythingRuns) {
    MergeFixture fixture;
    fixture.session->beginMutation();

    EXPECT_THROW(fixture.preview("refs/heads/side"), CancellationError);

    EXPECT_EQ(fixture.session->inspect().mergePreviewGeneration, 0U);
    EXPECT_EQ(fixture.executor->totalRunCount(), 0U);
    // Ends the change begun above, so the session is not torn down in the middle of it.
    fixture.session->finishMutationExecution();
}

TEST(MergePreviewTest, ClosingTheSessionCancelsARunningPreviewWithoutWaitingForGit) {
    MergeFixture fixture;
    fixture.executor->holdWhen(isMergeBasesRead);
    auto preview = std::async(std::launch::async, [&] { return fixture.preview("refs/heads/side"); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    fixture.session->close();

    // The held read is never released: only the stop that close() sends can end it.
    if (preview.wait_for(10s) != std::future_status::ready) {
        // The future of std::async waits for its task when destroyed, so the read has to be let go
        // before FAIL leaves the test, or the test would hang instead of failing.
        fixture.executor->release();
        FAIL() << "the preview kept waiting for Git after close()";
    }
    EXPECT_THROW(preview.get(), CancellationError);
    // Only one preview was asked for, so the second step comes from close(), which makes the
    // running request an outdated one.
    EXPECT_EQ(fixture.session->inspect().mergePreviewGeneration, 2U);
}

TEST(MergeStateTest, ReadsStatusReferencesAndTheOperationInProgress) {
    MergeFixture fixture;
    // With this rule in place build.log is ignored while .gitignore itself is untracked, so
    // exactly one change is expected and the ignored file must not be listed.
    fixture.repository.writeFile(".gitignore", "*.log\n");
    fixture.repository.writeFile("build.log", "ignored\n");

    const RepositorySession::MergeState clean = fixture.session->readMergeState();

    EXPECT_EQ(clean.operation, std::nullopt);
    EXPECT_EQ(clean.status.branch.objectID, GitObjectID{fixture.tip});
    std::vector<std::string> changed;
    for (const WorktreeChange& change : clean.status.changes) {
        changed.push_back(change.path.text());
    }
    EXPECT_EQ(changed, std::vector<std::string>{".gitignore"});
    EXPECT_TRUE(std::any_of(clean.references.begin(), clean.references.end(),
                            [](const GitReference& listed) { return listed.fullName == "refs/tags/noted"; }));

    // Both files go before the branches are switched. Without .gitignore, build.log would turn up
    // as an untracked file.
    fixture.repository.removeFile(".gitignore");
    fixture.repository.removeFile("build.log");
    fixture.repository.checkout("side");
    fixture.repository.commitFile("a.txt", "side\n", "side edit");
    fixture.repository.checkout("main");
    // Both branches now differ from base on the only line of a.txt, so the merge stops and stays
    // in progress for the second read.
    fixture.repository.commitFile("a.txt", "main\n", "main edit");
    ASSERT_NE(fixture.repository.tryGit({"merge", "--no-edit", "side"}).exitCode, 0);

    const RepositorySession::MergeState stopped = fixture.session->readMergeState();

    ASSERT_TRUE(stopped.operation);
    EXPECT_EQ(stopped.operation->kind, RepositoryOperationKind::merge);
}

TEST(MergeStateTest, FailedStatusReadIsThrownAsGitReportedIt) {
    MergeFixture fixture;
    // With a broken index the status command itself fails. The failure must reach the caller with
    // its own request and exit code, unlike the session's refusals, which have no exit code.
    fixture.repository.writeFile(".git/index", "not an index");

    try {
        (void)fixture.session->readMergeState();
        ADD_FAILURE() << "expected the status read to fail";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::status(false));
        EXPECT_NE(failure.exitCode, std::nullopt);
    }
}

TEST(MergeStateTest, ClosingWhileTheReadsRunEndsCancelledEvenWhenAllSucceed) {
    MergeFixture fixture;
    fixture.executor->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::status; });
    auto state = std::async(std::launch::async, [&] { return fixture.session->readMergeState(); });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());

    // The session is closed before the gate opens, so the status answer can be good and still come
    // too late; a closed session must not hand out a state.
    fixture.session->close();
    fixture.executor->release();

    EXPECT_THROW(state.get(), CancellationError);
}

TEST(MergeReferenceResolutionTest, GivesTheNamedObjectAndTheCommitItPeelsTo) {
    MergeFixture fixture;
    // Three names for one commit. The branch and "light" hold the commit's own ID, while "noted"
    // holds the ID of a tag object, and only peeling it gives the commit.
    for (const std::string_view source : {"refs/heads/ahead", "refs/tags/light", "refs/tags/noted"}) {
        SCOPED_TRACE(source);
        const MergeResolvedReference resolved = fixture.session->resolveMergeReference(reference(source));
        EXPECT_EQ(resolved.reference, reference(source));
        EXPECT_EQ(resolved.referenceObjectID, GitObjectID{fixture.repository.revParse(source)});
        EXPECT_EQ(resolved.commitObjectID, GitObjectID{fixture.aheadTip});
    }
    // Only the type of the failure is checked here, as this call is made directly and not through
    // a preview with its own refusal message.
    EXPECT_THROW((void)fixture.session->resolveMergeReference(reference("refs/heads/missing")),
                 GitCommandFailure);
}

} // namespace merge_read_tests
} // namespace vandrel
