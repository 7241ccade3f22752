/*
 * Runs CompareReader and the comparison calls of RepositorySession against real Git in temporary
 * repositories, and checks the snapshots, pages and failures that come back as well as which Git
 * reads were made. In the reader tests, ReaderFixture puts an ObservingExecutor between the reader
 * and the real runner; it records each compare read, may act just before it and may change its
 * answer on the way back. The hooks are plain members read by several threads without a lock, so a
 * test sets them only while no comparison runs. Expected commit lists come from Git itself where
 * their order matters. The session tests use SessionFixture instead, whose executor can hold
 * chosen reads to keep a comparison in flight.
 */
#include "RepositoryEngine/Readers/CompareReader.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace compare_reader_tests {

using namespace std::chrono_literals;
using namespace session_testing;
using testing::TemporaryRepository;

// Passes every request on to the real runner and records the compare reads. A test may act before a
// read runs (change the repository mid-comparison) or alter an answer (an inconsistent Git).
class ObservingExecutor final : public GitCommandExecuting {
public:
    explicit ObservingExecutor(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    // Records first, then calls the hook, then runs Git, so a read that blocks or fails is still
    // counted. When the inner runner throws, the exception passes through and alterResponse is not
    // called.
    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        const auto* compare = std::get_if<GitRequest::CompareRead>(&request.value());
        if (compare != nullptr) {
            // The lock covers only the append. Holding it across the hook and the inner run would
            // put the reader's concurrent range reads in single file, and the signal test below
            // needs five of them running at once.
            std::lock_guard lock(mutex_);
            reads_.push_back(compare->read);
        }
        if (compare != nullptr && beforeRead) {
            beforeRead(compare->read);
        }
        // The inner runner gets the request, the backend and the stop token unchanged, so
        // cancellation works as it does without the observer.
        GitResponse response = inner_->execute(request, repositoryURL, backend, stop);
        if (compare != nullptr && alterResponse) {
            alterResponse(compare->read, response);
        }
        return response;
    }
    // Event streams are passed on without being recorded and without either hook; reads() knows
    // only what went through execute.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

    // Returns a copy made under the lock, so a test can index the list without racing a read that
    // is still being recorded.
    std::vector<CompareGitRead> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void forgetReads() {
        std::lock_guard lock(mutex_);
        reads_.clear();
    }

    // Set before a read starts; called from the reads' threads.
    std::function<void(const CompareGitRead&)> beforeRead;
    // Called after Git has answered, without the lock, from the thread of that read. The response
    // is changed in place, and the reader sees only the changed one.
    std::function<void(const CompareGitRead&, GitResponse&)> alterResponse;

private:
    std::shared_ptr<GitCommandExecuting> inner_;
    mutable std::mutex mutex_;
    // In the order the reads arrived. The range reads run side by side, so their order among
    // themselves can differ from run to run; tests index only the reads that come after them.
    std::vector<CompareGitRead> reads_;
};

// Wires a reader to the given repository through the observer. The executor must stay declared
// before the reader: members are initialised in declaration order, and the reader is built from
// the executor member.
struct ReaderFixture {
    explicit ReaderFixture(const TemporaryRepository& repository)
        : executor(std::make_shared<ObservingExecutor>(realExecutorFor(repository))),
          reader(urlOf(repository.path()), systemGitBackend(), executor) {}

    std::shared_ptr<ObservingExecutor> executor;
    CompareReader reader;
};

// Takes the short name and builds the full reference, so "main" becomes "refs/heads/main" and
// cannot be mistaken for a tag of the same name.
CompareEndpoint branch(std::string_view name) {
    return CompareEndpoint::reference(GitReferenceName::make("refs/heads/" + std::string(name)).value());
}

// Passes the text on unchecked, so a test can also hand in an upper-case ID or the ID of a tag
// object.
CompareEndpoint commit(std::string_view objectID) {
    return CompareEndpoint::commit(GitObjectID{std::string(objectID)});
}

GitObjectID id(std::string_view text) {
    return GitObjectID{std::string(text)};
}

// Counts the reads whose variant holds the alternative Read. The type cannot be deduced from the
// argument and has to be named at the call.
template <class Read>
std::size_t countOf(const std::vector<CompareGitRead>& reads) {
    return static_cast<std::size_t>(std::count_if(reads.begin(), reads.end(), [](const CompareGitRead& read) {
        return std::holds_alternative<Read>(read.value);
    }));
}

std::vector<std::string> objectIDsOf(const std::vector<CompareCommit>& commits) {
    std::vector<std::string> ids;
    for (const CompareCommit& compareCommit : commits) {
        ids.push_back(compareCommit.objectID.rawValue.str());
    }
    return ids;
}

// Splits Git output at line feeds and drops them. A final line feed adds no empty entry: "a\nb\n"
// gives two lines, and empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Asserts that `action` fails with the verification failure of `read`.
void expectVerificationFailure(const std::function<void()>& action, const CompareGitRead& read) {
    // Only a GitCommandFailure is caught here. An exception of another type leaves the helper and
    // fails the test by itself.
    try {
        action();
        ADD_FAILURE() << "no failure";
    } catch (const GitCommandFailure& failure) {
        // Compares the whole failure and not just its message, so it must also name exactly the
        // expected read.
        EXPECT_EQ(failure, GitCommandFailure(GitRequest::compareRead(read), std::nullopt,
                                             std::string(CompareReader::verificationFailureMessage)));
    }
}

TEST(CompareReaderTests, ComparingACommitWithItselfFindsNothingUniqueAndReadsTwelveTimes) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string head = repository.commitFile("a.txt", "a\n", "first");
    ReaderFixture fixture(repository);

    // With the same branch on both sides the only merge base is the head itself. The diff
    // therefore runs from that commit to itself, and every list and count below is empty or zero.
    const CompareSnapshot snapshot = fixture.reader.read(
        {.endpointA = branch("main"), .endpointB = branch("main"), .mode = CompareMode::commonAncestor}, {});
    const CompareResolvedEndpoint resolved{
        .selection = branch("main"), .rawObjectID = id(head), .commitObjectID = id(head)};
    EXPECT_EQ(snapshot.endpointA, resolved);
    EXPECT_EQ(snapshot.endpointB, resolved);
    EXPECT_EQ(snapshot.mergeBaseObjectIDs, std::vector{id(head)});
    EXPECT_EQ(snapshot.diffBaseObjectID, id(head));
    EXPECT_EQ(snapshot.diffTargetObjectID, id(head));
    EXPECT_TRUE(snapshot.overview.files.empty());
    EXPECT_EQ(snapshot.unsupportedReason, std::nullopt);
    EXPECT_EQ(snapshot.uniqueToACount, 0);
    EXPECT_EQ(snapshot.uniqueToBCount, 0);
    EXPECT_TRUE(snapshot.commitsUniqueToA.empty());
    EXPECT_TRUE(snapshot.commitsUniqueToB.empty());

    // Two references, supported: resolve and peel each, five range reads, the overview, two confirmations.
    const std::vector<CompareGitRead> reads = fixture.executor->reads();
    ASSERT_EQ(reads.size(), 12u);
    EXPECT_EQ(countOf<CompareGitRead::ResolveEndpoint>(reads), 4u);
    EXPECT_EQ(countOf<CompareGitRead::PeelCommit>(reads), 2u);
    // Counting from zero, the four resolve and peel reads take places 0 to 3 and the five range
    // reads 4 to 8. The overview is therefore at 9 and the confirmations at 10 and 11.
    EXPECT_TRUE(std::holds_alternative<CompareGitRead::Overview>(reads[9].value));
    EXPECT_TRUE(std::holds_alternative<CompareGitRead::ResolveEndpoint>(reads[10].value));
    EXPECT_TRUE(std::holds_alternative<CompareGitRead::ResolveEndpoint>(reads[11].value));
}

TEST(CompareReaderTests, UnrelatedHistoriesHaveNoCommonAncestorButCompareAsEndpoints) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string mainHead = repository.commitFile("a.txt", "a\n", "first");
    // An orphan checkout starts a branch without a parent but keeps the index and the working tree
    // of main. Both must be emptied of a.txt, or the unrelated commit would contain it too and the
    // overview further down would no longer show it as deleted.
    repository.git({"checkout", "-q", "--orphan", "other"});
    repository.git({"rm", "-q", "-r", "--cached", "."});
    repository.removeFile("a.txt");
    const std::string otherHead = repository.commitFile("b.txt", "b\n", "unrelated");
    ReaderFixture fixture(repository);

    const CompareRequest request{
        .endpointA = branch("main"), .endpointB = commit(otherHead), .mode = CompareMode::commonAncestor};
    // A missing common ancestor is an answer and not an exception. The snapshot comes back with a
    // reason and no diff base, while the target, the counts and the commit lists are still filled
    // in.
    const CompareSnapshot unsupported = fixture.reader.read(request, {});
    EXPECT_TRUE(unsupported.mergeBaseObjectIDs.empty());
    EXPECT_EQ(unsupported.unsupportedReason, CompareUnsupportedReason::noCommonAncestor);
    EXPECT_EQ(unsupported.diffBaseObjectID, std::nullopt);
    EXPECT_EQ(unsupported.diffTargetObjectID, id(otherHead));
    EXPECT_TRUE(unsupported.overview.files.empty());
    EXPECT_EQ(unsupported.uniqueToACount, 1);
    EXPECT_EQ(unsupported.uniqueToBCount, 1);
    EXPECT_EQ(objectIDsOf(unsupported.commitsUniqueToB), std::vector{otherHead});
    // No overview, and the commit endpoint needs no confirmation.
    EXPECT_EQ(fixture.executor->reads().size(), 10u);
    // The ten reads are two resolves, two peels, five range reads and one confirmation, that of
    // the branch main.
    EXPECT_EQ(countOf<CompareGitRead::Overview>(fixture.executor->reads()), 0u);

    // The mode is left at its default, which diffs one tip directly against the other and needs no
    // merge base. Going from A to B, a.txt exists only in A and is deleted, and b.txt exists only
    // in B.
    const CompareSnapshot endpoints =
        fixture.reader.read({.endpointA = branch("main"), .endpointB = commit(otherHead)}, {});
    EXPECT_EQ(endpoints.unsupportedReason, std::nullopt);
    EXPECT_EQ(endpoints.diffBaseObjectID, id(mainHead));
    ASSERT_EQ(endpoints.overview.files.size(), 2u);
    EXPECT_EQ(endpoints.overview.files[0].path().bytes, "a.txt");
    EXPECT_EQ(endpoints.overview.files[0].changeKind, DiffFileChangeKind::deleted);
    EXPECT_EQ(endpoints.overview.files[1].path().bytes, "b.txt");
}

// Each branch merges the other's first commit, so both first commits are reachable from both tips
// and neither is an ancestor of the other. That makes two merge bases. Only the merge commit at
// each tip is unique to its side, hence the counts of 1.
TEST(CompareReaderTests, CrissCrossMergeListsBothMergeBasesInEitherMode) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("base.txt", "base\n", "base");
    repository.createBranch("side");
    const std::string mainFirst = repository.commitFile("main.txt", "m\n", "main work");
    repository.checkout("side");
    const std::string sideFirst = repository.commitFile("side.txt", "s\n", "side work");
    repository.git({"merge", "-q", "--no-edit", mainFirst});
    repository.checkout("main");
    // Merges the recorded commit and not the branch side. That branch already contains main's work
    // by now, so merging it would only move main forward and leave no criss-cross.
    repository.git({"merge", "-q", "--no-edit", sideFirst});
    // Git supplies the expected bases in its own order, and the comparison below depends on that
    // order as well.
    const std::vector<std::string> expectedBases =
        linesOf(repository.git({"merge-base", "--all", "main", "side"}));
    ASSERT_EQ(expectedBases.size(), 2u);
    ReaderFixture fixture(repository);

    for (const CompareMode mode : {CompareMode::endpoints, CompareMode::commonAncestor}) {
        const CompareSnapshot snapshot =
            fixture.reader.read({.endpointA = branch("main"), .endpointB = branch("side"), .mode = mode}, {});
        EXPECT_EQ(snapshot.mergeBaseObjectIDs, (std::vector{id(expectedBases[0]), id(expectedBases[1])}));
        EXPECT_EQ(snapshot.uniqueToACount, 1);
        EXPECT_EQ(snapshot.uniqueToBCount, 1);
        // Two merge bases leave no single commit to diff from, so only the common-ancestor mode is
        // unsupported. The endpoint mode lists the same two bases and diffs from main's tip.
        if (mode == CompareMode::commonAncestor) {
            EXPECT_EQ(snapshot.unsupportedReason, CompareUnsupportedReason::multipleCommonAncestors);
            EXPECT_EQ(snapshot.diffBaseObjectID, std::nullopt);
        } else {
            EXPECT_EQ(snapshot.unsupportedReason, std::nullopt);
            EXPECT_EQ(snapshot.diffBaseObjectID, id(repository.revParse("main")));
        }
    }
}

TEST(CompareReaderTests, AnnotatedTagIsATagObjectAsReferenceAndRefusedAsCommit) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string tagged = repository.commitFile("a.txt", "a\n", "tagged");
    repository.createTag("v1", "HEAD", "release one");
    const std::string tagObject = repository.revParse("refs/tags/v1");
    // Guards the setup: the tag must be an object of its own. If its ID were that of the commit,
    // the raw and the peeled ID could not be told apart below.
    ASSERT_NE(tagObject, tagged);
    ReaderFixture fixture(repository);

    const CompareEndpoint tag = CompareEndpoint::reference(GitReferenceName::make("refs/tags/v1").value());
    const CompareSnapshot snapshot = fixture.reader.read({.endpointA = tag, .endpointB = branch("main")}, {});
    EXPECT_EQ(snapshot.endpointA,
              (CompareResolvedEndpoint{
                  .selection = tag, .rawObjectID = id(tagObject), .commitObjectID = id(tagged)}));
    // The final confirmation compares the tag object itself.
    const std::vector<CompareGitRead> reads = fixture.executor->reads();
    // The last two reads are the confirmations, A before B, so the one before the last belongs to
    // the tag.
    EXPECT_EQ(reads[reads.size() - 2], CompareGitRead{CompareGitRead::ResolveEndpoint{tag}});

    // A commit endpoint must name a commit directly. The tag's object ID is not peeled on the
    // caller's behalf, and the failure names the resolve read of that endpoint.
    expectVerificationFailure(
        [&] { (void)fixture.reader.read({.endpointA = commit(tagObject), .endpointB = branch("main")}, {}); },
        CompareGitRead{CompareGitRead::ResolveEndpoint{commit(tagObject)}});
}

TEST(CompareReaderTests, UpperCaseCommitIDIsAcceptedAndResolvedToLowerCase) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string first = repository.commitFile("a.txt", "a\n", "first");
    const std::string second = repository.commitFile("a.txt", "b\n", "second");
    std::string upper = first;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    ReaderFixture fixture(repository);

    const CompareSnapshot snapshot =
        fixture.reader.read({.endpointA = commit(upper), .endpointB = commit(second)}, {});
    // The selection keeps the spelling the caller gave, while the resolved IDs equal Git's
    // lower-case form. Code that compares endpoints has to use the resolved IDs.
    EXPECT_EQ(snapshot.endpointA.selection, commit(upper));
    EXPECT_EQ(snapshot.endpointA.rawObjectID, id(first));
    EXPECT_EQ(snapshot.endpointA.commitObjectID, id(first));
    EXPECT_EQ(snapshot.uniqueToBCount, 1);
    EXPECT_EQ(objectIDsOf(snapshot.commitsUniqueToB), std::vector{second});
    ASSERT_EQ(snapshot.overview.files.size(), 1u);
    // Two commit endpoints, supported: no confirmation reads.
    EXPECT_EQ(fixture.executor->reads().size(), 10u);
}

TEST(CompareReaderTests, PagesFollowTheFirstPageExactlyAndClampTheirBounds) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "base");
    repository.createBranch("old");
    // With 130 commits there is a first page of 20, a full page of 100 and a last page of 10.
    for (int index = 0; index < 130; ++index) {
        (void)repository.commitEmpty("commit " + std::to_string(index));
    }
    // Commits made in quick succession can share a timestamp, so the expected order is asked of
    // Git and not derived from the numbers in the messages.
    const std::vector<std::string> unique =
        linesOf(repository.git({"log", "--date-order", "--format=%H", "refs/heads/old..refs/heads/main"}));
    ASSERT_EQ(unique.size(), 130u);
    ReaderFixture fixture(repository);

    const CompareSnapshot snapshot =
        fixture.reader.read({.endpointA = branch("main"), .endpointB = branch("old")}, {});
    EXPECT_EQ(snapshot.uniqueToACount, 130);
    EXPECT_EQ(objectIDsOf(snapshot.commitsUniqueToA), std::vector(unique.begin(), unique.begin() + 20));
    EXPECT_EQ(snapshot.commitsUniqueToA[0].subject, "commit 129");

    // Continues where the snapshot's own list ends: skip 20 and limit 100 cover positions 20 to
    // 119. The next page starts at 120 and gets the ten that are left, after which there is no
    // next skip.
    const CompareCommitPage second = fixture.reader.readCommitPage(snapshot, CompareSide::a, 20, 100, {});
    EXPECT_EQ(second.totalCount, 130);
    EXPECT_EQ(second.skip, 20);
    EXPECT_EQ(objectIDsOf(second.commits), std::vector(unique.begin() + 20, unique.begin() + 120));
    const CompareCommitPage last = fixture.reader.readCommitPage(snapshot, CompareSide::a, 120, 100, {});
    EXPECT_EQ(objectIDsOf(last.commits), std::vector(unique.begin() + 120, unique.end()));
    EXPECT_EQ(last.nextSkip(), std::nullopt);

    // The references move on; pages stay with the snapshot's commits and its count.
    (void)repository.commitEmpty("later");
    // Main now has 131 commits that old lacks. Skipping 129 of the snapshot's 130 leaves one; a
    // page that followed the branch would return two.
    EXPECT_EQ(fixture.reader.readCommitPage(snapshot, CompareSide::a, 129, 100, {}).commits.size(), 1u);

    struct Bounds {
        std::int64_t skip;
        std::int64_t limit;
        std::int64_t clampedSkip;
        std::size_t expectedCount;
    };
    // A negative skip becomes 0, and the limit is brought into 1 to 100: a limit of 0 still
    // returns one commit, and 500 returns 100.
    for (const Bounds& bounds : {Bounds{-5, 3, 0, 3}, Bounds{10, 0, 10, 1}, Bounds{0, 500, 0, 100}}) {
        const CompareCommitPage page =
            fixture.reader.readCommitPage(snapshot, CompareSide::a, bounds.skip, bounds.limit, {});
        EXPECT_EQ(page.skip, bounds.clampedSkip) << bounds.skip << " " << bounds.limit;
        EXPECT_EQ(objectIDsOf(page.commits),
                  std::vector(unique.begin() + bounds.clampedSkip,
                              unique.begin() + bounds.clampedSkip +
                                  static_cast<std::ptrdiff_t>(bounds.expectedCount)));
    }

    // At or past the total, and on the empty side: nothing is run.
    fixture.executor->forgetReads();
    // Side b has no unique commits, so its skip of -5 is raised to 0, which is already at its
    // total of 0.
    for (const auto& [side, skip] :
         {std::pair{CompareSide::a, std::int64_t{130}}, std::pair{CompareSide::a, std::int64_t{400}},
          std::pair{CompareSide::b, std::int64_t{-5}}}) {
        const CompareCommitPage page = fixture.reader.readCommitPage(snapshot, side, skip, 100, {});
        EXPECT_TRUE(page.commits.empty());
        // The skip is bounded only from below: 400 comes back as 400 although the total is 130,
        // and -5 comes back as 0.
        EXPECT_EQ(page.skip, std::max<std::int64_t>(skip, 0));
        EXPECT_EQ(page.totalCount, side == CompareSide::a ? 130 : 0);
    }
    EXPECT_TRUE(fixture.executor->reads().empty());
}

TEST(CompareReaderTests, InconsistentAnswersAndSnapshotsFailVerification) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "base");
    repository.createBranch("old");
    // There must be more commits than the first page of 20 holds. Dropping one then leaves 19
    // where a count of 25 calls for a full page.
    for (int index = 0; index < 25; ++index) {
        (void)repository.commitEmpty("commit " + std::to_string(index));
    }
    ReaderFixture fixture(repository);
    const CompareRequest request{.endpointA = branch("main"), .endpointB = branch("old")};
    const CompareSnapshot snapshot = fixture.reader.read(request, {});
    ASSERT_EQ(snapshot.uniqueToACount, 25);
    const CompareRangeRequest range{.objectIDA = snapshot.endpointA.commitObjectID,
                                    .objectIDB = snapshot.endpointB.commitObjectID};
    const CompareGitRead rangeFailure{CompareGitRead::MergeBases{range}};
    const auto dropOneCommit = [](const CompareGitRead& read, GitResponse& response) {
        if (std::holds_alternative<CompareGitRead::UniqueCommits>(read.value)) {
            auto commits = std::get<GitResponse::CompareCommits>(response.value()).commits;
            // Side b has no unique commits, and removing the last element of an empty vector is
            // undefined, so an empty answer is left as it is.
            if (commits.empty()) {
                return;
            }
            commits.pop_back();
            response = GitResponse::compareCommits(std::move(commits));
        }
    };

    // Whichever range answer is wrong, the failure names the merge-base read.
    struct Alteration {
        std::string name;
        std::function<void(const CompareGitRead&, GitResponse&)> alter;
    };
    const std::vector<Alteration> alterations{
        {"a short first page", dropOneCommit},
        {"a negative count",
         [](const CompareGitRead& read, GitResponse& response) {
             if (std::holds_alternative<CompareGitRead::UniqueCount>(read.value)) {
                 response = GitResponse::count(-1);
             }
         }},
        {"merge bases of another kind",
         [](const CompareGitRead& read, GitResponse& response) {
             if (std::holds_alternative<CompareGitRead::MergeBases>(read.value)) {
                 response = GitResponse::count(0);
             }
         }},
        {"an abbreviated merge base",
         [](const CompareGitRead& read, GitResponse& response) {
             if (std::holds_alternative<CompareGitRead::MergeBases>(read.value)) {
                 // Seven digits are not a full object ID. The answer has the right kind here, so
                 // only a check of the ID itself can refuse it.
                 response = GitResponse::objectIDs({id("abc1234")});
             }
         }},
    };
    for (const Alteration& alteration : alterations) {
        SCOPED_TRACE(alteration.name);
        fixture.executor->alterResponse = alteration.alter;
        expectVerificationFailure([&] { (void)fixture.reader.read(request, {}); }, rangeFailure);
    }

    // A later page of the wrong length names the page read with its clamped bounds.
    fixture.executor->alterResponse = dropOneCommit;
    // The call below asks for skip -3 and limit 900, and the failure carries the values after
    // clamping, 0 and 100. All 25 commits are due on that page, and dropping one leaves 24.
    const CompareGitRead pageRead{CompareGitRead::UniqueCommits{
        CompareCommitRequest{.range = range, .side = CompareSide::a, .skip = 0, .limit = 100}}};
    expectVerificationFailure(
        [&] { (void)fixture.reader.readCommitPage(snapshot, CompareSide::a, -3, 900, {}); }, pageRead);

    // A snapshot whose endpoints disagree with its request is refused without running Git.
    fixture.executor->alterResponse = nullptr;
    // With the hook cleared and the record emptied, the next failure can only come from the
    // snapshot itself, and the empty record at the end shows that no compare read ran.
    fixture.executor->forgetReads();
    CompareSnapshot incoherent = snapshot;
    // The swapped request has old as A and main as B, while the resolved endpoints still have them
    // the other way round.
    incoherent.request = request.swapped();
    expectVerificationFailure(
        [&] { (void)fixture.reader.readCommitPage(incoherent, CompareSide::a, -3, 900, {}); }, pageRead);
    EXPECT_TRUE(fixture.executor->reads().empty());
}

TEST(CompareReaderTests, BranchAdvancedByACommitWhileLoadingEndsInEndpointMoved) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "base");
    repository.createBranch("old");
    (void)repository.commitFile("a.txt", "b\n", "work");
    ReaderFixture fixture(repository);

    // The commit lands after both endpoints were resolved, while the range reads run.
    std::once_flag once;
    fixture.executor->beforeRead = [&](const CompareGitRead& read) {
        if (std::holds_alternative<CompareGitRead::MergeBases>(read.value)) {
            // The hook is called for each compare read, from their own threads. The flag keeps the
            // branch to one extra commit however often a merge-base read passes here.
            std::call_once(once, [&] { (void)repository.commitFile("a.txt", "c\n", "concurrent"); });
        }
    };
    // The range reads work on the commits resolved at the start and are not disturbed by the new
    // one. The move shows only when main is resolved again at the end and yields another ID.
    EXPECT_THROW((void)fixture.reader.read({.endpointA = branch("main"), .endpointB = branch("old")}, {}),
                 CompareEndpointMoved);

    // A reference that is gone at the end fails with Git's own failure for the second resolve.
    fixture.executor->beforeRead = [&](const CompareGitRead& read) {
        // The overview runs after the range reads and before the confirmations. Deleting the
        // branch here lets everything else succeed and leaves only the second resolve of old to
        // fail.
        if (std::holds_alternative<CompareGitRead::Overview>(read.value)) {
            repository.git({"branch", "-q", "-D", "old"});
        }
    };
    try {
        (void)fixture.reader.read({.endpointA = branch("main"), .endpointB = branch("old")}, {});
        ADD_FAILURE() << "no failure";
    } catch (const GitCommandFailure& failure) {
        EXPECT_NE(failure.message, CompareReader::verificationFailureMessage);
        EXPECT_EQ(failure.request, GitRequest::compareRead({CompareGitRead::ResolveEndpoint{branch("old")}}));
    }
}

// The processes this test process started that are still there (zombies included).
std::vector<std::pair<pid_t, std::string>> childProcesses() {
    std::vector<std::pair<pid_t, std::string>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only entries made up entirely of digits are processes; /proc holds many other names.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process can end between the listing and the reads of its files: it is no child any more.
        const auto readProcFile = [](const std::filesystem::path& file) -> std::optional<std::string> {
            try {
                std::ifstream stream(file);
                // A file that cannot be opened gives empty text here and does not throw. An empty
                // stat then has no closing parenthesis and is skipped below.
                return std::string{std::istreambuf_iterator<char>(stream), {}};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        const std::optional<std::string> statText = readProcFile(entry.path() / "stat");
        if (!statText) {
            continue;
        }
        const std::string& stat = *statText;
        // The stat text starts like "812 (git) S 790", and the name in parentheses may itself
        // contain spaces or parentheses, so the last one is taken as its end. Here that is
        // position 8, and reading from position 10 gives state S and parent 790.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != ::getpid()) {
            continue;
        }
        std::optional<std::string> commandText = readProcFile(entry.path() / "cmdline");
        if (!commandText) {
            continue;
        }
        std::string command = std::move(*commandText);
        // The arguments in cmdline are separated by NUL bytes. Turned into spaces, they can be
        // searched for text such as "rev-list --count" and printed.
        std::replace(command.begin(), command.end(), '\0', ' ');
        children.emplace_back(std::stoi(name), command);
    }
    return children;
}

TEST(CompareReaderTests, RangeReadKilledBySignalFailsTheComparisonAndLeavesNoProcess) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "a\n", "base");
    repository.createBranch("old");
    // The commit sits between old and the tip of main, so walking from main towards old has to
    // read it. A loose object is stored under the first two digits of its ID as directory and the
    // rest as file name.
    const std::string blocking = repository.commitEmpty("between");
    (void)repository.commitEmpty("tip");
    // Every range read walks through `blocking`; with its loose object a FIFO nobody writes to, each Git
    // waits in open() until it is killed. Resolving and peeling the tips never reads it.
    const std::filesystem::path object =
        repository.gitDirectory() / "objects" / blocking.substr(0, 2) / blocking.substr(2);
    std::filesystem::remove(object);
    ASSERT_EQ(::mkfifo(object.c_str(), 0600), 0);
    ReaderFixture fixture(repository);
    // The wait below counts all children of this process, so one left by something else would
    // spoil the count of five.
    ASSERT_TRUE(childProcesses().empty());

    auto comparison = std::async(std::launch::async, [&] {
        return fixture.reader.read({.endpointA = branch("main"), .endpointB = branch("old")}, {});
    });
    // A failed check below leaves the reads blocked on the FIFO, and reads may still start after it;
    // they are killed until the comparison has ended, so a failure ends the test instead of hanging it.
    struct KillLeftovers {
        std::future<CompareSnapshot>& comparison;
        ~KillLeftovers() {
            // After get() the future is no longer valid, so the loop does nothing on the normal
            // path. The guard is declared after the future and is therefore destroyed before it;
            // the destructor of a future from std::async waits for its task and would otherwise
            // hang.
            while (comparison.valid() && comparison.wait_for(50ms) != std::future_status::ready) {
                for (const auto& [pid, command] : childProcesses()) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
    } const killLeftovers{comparison};
    pid_t countRead = 0;
    std::vector<std::pair<pid_t, std::string>> seen;
    const bool allBlocked = eventually([&] {
        seen = childProcesses();
        for (const auto& [pid, command] : seen) {
            // Each side has its own count read, so two processes can match and the last one listed
            // is taken. Either will do, because both must end in a failure that names a
            // UniqueCount read.
            if (command.find("rev-list --count") != std::string::npos) {
                countRead = pid;
            }
        }
        // Five children are the five range reads: the merge bases, and a count and a first page
        // for each side. Waiting for all of them makes sure that four others are still blocked
        // when one is killed.
        return seen.size() == 5 && countRead != 0;
    });
    ASSERT_TRUE(allBlocked) << [&] {
        std::string listing;
        for (const auto& [pid, command] : seen) {
            listing += std::to_string(pid) + ": " + command + "\n";
        }
        return listing;
    }();
    ASSERT_EQ(::kill(countRead, SIGKILL), 0);

    try {
        (void)comparison.get();
        ADD_FAILURE() << "a snapshot";
    } catch (const GitCommandFailure& failure) {
        // A process ended by a signal has no exit code of its own, so the failure must carry none.
        EXPECT_EQ(failure.exitCode, std::nullopt);
        const auto* read = std::get_if<GitRequest::CompareRead>(&failure.request.value());
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(std::holds_alternative<CompareGitRead::UniqueCount>(read->read.value));
    }
    // The other four reads were stopped and waited for before the failure came back.
    EXPECT_TRUE(childProcesses().empty());
    // Two resolves, two peels and five range reads make nine. The overview and the confirmations
    // were never started.
    EXPECT_EQ(fixture.executor->reads().size(), 9u);
    std::filesystem::remove(object);
}

TEST(CompareSessionTests, ClosingTheSessionOrStoppingTheCallerCancelsARunningComparison) {
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "close" : "caller stop");
        SessionFixture fixture = openSession();
        fixture.repository.createBranch("old");
        (void)fixture.repository.commitEmpty("work");
        RepositorySession& session = *fixture.session;
        // Holds both count reads, one for each side, so the comparison is certainly under way when
        // it is cancelled; waitUntilHeld(2) below waits for the pair.
        fixture.executor->holdWhen([](const GitRequest& request) {
            const auto* compare = std::get_if<GitRequest::CompareRead>(&request.value());
            return compare != nullptr &&
                   std::holds_alternative<CompareGitRead::UniqueCount>(compare->read.value);
        });
        std::stop_source caller;
        auto comparison = std::async(std::launch::async, [&] {
            return session.readComparison({.endpointA = branch("main"), .endpointB = branch("old")},
                                          TaskContext{}.withStop(caller.get_token()));
        });
        ASSERT_TRUE(fixture.executor->waitUntilHeld(2));
        EXPECT_EQ(session.inspect().compareTaskCount, 1u);
        if (closes) {
            session.close();
            // The count must be zero as soon as close returns, even before the result is fetched.
            // Stopping the caller only makes a request, so in that case the count is checked after
            // get() has come back.
            EXPECT_EQ(session.inspect().compareTaskCount, 0u);
        } else {
            caller.request_stop();
        }
        // The held reads are never released: only the cancellation can end the comparison.
        EXPECT_THROW((void)comparison.get(), CancellationError);
        EXPECT_EQ(session.inspect().compareTaskCount, 0u);
        fixture.executor->release();
    }
}

TEST(CompareSessionTests, SessionReadsComparisonsAndPagesAndRefusesThemOnceClosed) {
    SessionFixture fixture = openSession();
    fixture.repository.createBranch("old");
    // With 22 commits the snapshot's first page takes 20, and the page from 20 holds the remaining
    // two, ending with the oldest, "commit 0".
    for (int index = 0; index < 22; ++index) {
        (void)fixture.repository.commitEmpty("commit " + std::to_string(index));
    }
    RepositorySession& session = *fixture.session;

    const CompareSnapshot snapshot =
        session.readComparison({.endpointA = branch("main"), .endpointB = branch("old")});
    EXPECT_EQ(snapshot.uniqueToACount, 22);
    const CompareCommitPage page = session.readCompareCommitPage(snapshot, CompareSide::a, 20, 100);
    EXPECT_EQ(page.commits.size(), 2u);
    EXPECT_EQ(page.commits.back().subject, "commit 0");
    const RepositorySession::Inspection inspection = session.inspect();
    EXPECT_EQ(inspection.compareTaskCount, 0u);
    EXPECT_EQ(inspection.compareCommitTaskCount, 0u);

    session.close();
    // Taken after close, so that the equal count at the end proves that neither refused call ran
    // Git. The page call is refused even though its snapshot was read while the session was open.
    const std::size_t runs = fixture.executor->totalRunCount();
    EXPECT_THROW((void)session.readComparison({.endpointA = branch("main"), .endpointB = branch("old")}),
                 CancellationError);
    EXPECT_THROW((void)session.readCompareCommitPage(snapshot, CompareSide::a, 0, 100), CancellationError);
    EXPECT_EQ(fixture.executor->totalRunCount(), runs);
}

} // namespace compare_reader_tests
} // namespace vandrel
