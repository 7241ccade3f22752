/*
 * Drives a diff review store through file, commit and comparison reviews of a temporary Git
 * repository, then checks what it shows, selects, measures and refuses. A fixture commits four
 * text files and leaves unstaged, staged and untracked changes, so that a test can start from a
 * known diff. Its open() makes stores on one shared session, review() asks for a file and waits
 * for the asynchronous read, and changedLines() and lineID() read the result back. After a test
 * edits the repository behind the session, it drops the session's read caches before it asks for
 * the next read. The later tests add a recording probe, the read-only control bar and a whole
 * repository window around the same store.
 */
#include "VandrelPersistence/Preferences.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

// The diff review store against real temporary repositories and a real session.
namespace vandrel {
namespace repository_diff_store_tests {

using namespace store_testing;
using testing::eventually;
using testing::TemporaryRepository;
using Reason = RepositoryDiffStore::Reason;

RepositoryPath path(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// Keeps the samples a probe reports, so that a test can ask how a span ended. The mutex guards the
// list, so samples may be recorded on one thread while the test reads on another.
class RecordingMeasurements final : public PerformanceMeasuring {
public:
    void record(const PerformanceSample& sample) noexcept override {
        const std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    // Returns copies, so the caller walks the result without holding the lock while further
    // samples are recorded.
    std::vector<PerformanceSample> ended() const {
        const std::lock_guard lock(mutex_);
        std::vector<PerformanceSample> found;
        for (const PerformanceSample& sample : samples_) {
            if (sample.phase == PerformancePhase::ended) {
                found.push_back(sample);
            }
        }
        return found;
    }
    // The ended outcome of the span of `stage` in `correlation`, if it ended.
    std::optional<PerformanceOutcome> outcome(const UUID& correlation, PerformanceStage stage) const {
        // Goes through ended() and takes no lock here: the mutex is not recursive, so holding it
        // across that call would deadlock. The first matching sample wins, and an empty result
        // means that the span is still open or never began.
        for (const PerformanceSample& sample : ended()) {
            if (sample.correlationID == correlation && sample.stage == stage) {
                return sample.outcome;
            }
        }
        return std::nullopt;
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<PerformanceSample> samples_;
};

// Every test gets its own repository, and the session and stores are made on demand by open(), so
// a test can change files or add commits before anything is read.
class RepositoryDiffStoreTests : public ::testing::Test {
protected:
    RepositoryDiffStoreTests() : repository_(TemporaryRepository::create()) {
        repository_.writeFile("f.txt", "one\ntwo\nthree\n");
        repository_.writeFile("g.txt", "g\n");
        repository_.writeFile("h.txt", "h\n");
        repository_.writeFile("p.txt", "l1\nl2\nl3\nl4\nl5\nl6\n");
        repository_.stageAll();
        repository_.commit("files");
        repository_.writeFile("f.txt", "one\nTWO\nthree\n");
        repository_.writeFile("g.txt", "g staged\n");
        repository_.stage({"g.txt"});
        repository_.writeFile("h.txt", "h changed\n");
        repository_.writeFile("new.txt", "new line\n");
        repository_.writeFile("p.txt", "l1\nl2\nl3\nA\nB\nC\nl4\nl5\nl6\n");
    }

    // The fixture lets go of its stores before it closes the session they read through. A test
    // that never opened a session has nothing to close.
    ~RepositoryDiffStoreTests() override {
        stores_.clear();
        if (session_) {
            session_->close();
        }
    }

    // The first call makes the session and later calls share it, so several stores in one test see
    // the same caches and the same executor. A session that the test has already set is kept. The
    // session in the given configuration is overwritten; its other fields pass through.
    RepositoryDiffStore& open(RepositoryDiffStore::Configuration configuration = {}) {
        if (!session_) {
            executor_ = std::make_shared<CountingExecutor>(repository_);
            session_ = openSession(repository_, executor_);
        }
        configuration.session = session_;
        // The vector holds shared pointers, so a reference returned earlier stays valid when a
        // later open() makes the vector grow.
        stores_.push_back(std::make_shared<RepositoryDiffStore>(std::move(configuration)));
        return *stores_.back();
    }

    // True once no read runs and no path waits to be shown. A suspended or abandoned read stops
    // loading but leaves its path pending, so this would time out there; the tests of those cases
    // wait on isLoading() alone.
    static bool settles(RepositoryDiffStore& store) {
        return eventually([&] { return !store.isLoading() && !store.pendingPath(); });
    }

    // The assertions return from this helper, not from the test that calls it: after a failure the
    // test is marked as failed but goes on with its next line.
    static void review(RepositoryDiffStore& store, std::string_view file, bool staged = false,
                       bool untracked = false) {
        store.reviewWorkingCopyFile(path(file), staged, untracked, std::nullopt);
        ASSERT_TRUE(settles(store)) << file;
        ASSERT_EQ(store.selectedPath(), path(file));
    }

    // The changed lines of the shown file as Git printed them, marker included.
    static std::vector<std::string> changedLines(const RepositoryDiffStore& store) {
        std::vector<std::string> lines;
        // No document and a document without files both give an empty list, which lets a test
        // check that a side of a file has no change left. For a commit, only the first file of the
        // document counts.
        if (!store.document() || store.document()->files.empty()) {
            return lines;
        }
        for (const DiffHunk& hunk : store.document()->files.front().hunks) {
            for (const DiffLine& line : hunk.lines) {
                if (line.kind() == DiffLineKind::addition || line.kind() == DiffLineKind::deletion) {
                    lines.emplace_back(hunk.text(line));
                }
            }
        }
        return lines;
    }

    // Finds a line by its full text with the marker, so "+C" matches an added C and not an
    // unchanged one. The first match wins. The store must show a document with at least one file;
    // a text that is not there fails the test and gives -1.
    static std::int64_t lineID(const RepositoryDiffStore& store, std::string_view text) {
        for (const DiffHunk& hunk : store.document()->files.front().hunks) {
            for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
                if (hunk.text(hunk.lines[index]) == text) {
                    return hunk.lineID(index);
                }
            }
        }
        ADD_FAILURE() << "no line " << text;
        return -1;
    }

    // Builds the little of a commit summary that a review needs here: its ID and its first parent.
    // HEAD must have a parent, or HEAD^ names nothing.
    CommitSummary headCommit() const {
        const auto revision = [&](const char* name) {
            std::string text = repository_.git({"rev-parse", name});
            // Git ends its output with a newline. With a 40-character ID the last other character
            // is at index 39, so erasing from 40 leaves the bare ID.
            text.erase(text.find_last_not_of('\n') + 1);
            return GitObjectID{text};
        };
        CommitSummary commit;
        commit.objectID = revision("HEAD");
        commit.parentIDs = {revision("HEAD^")};
        return commit;
    }

    // Declared first, so destroyed last: the repository's files outlive the executor, session and
    // stores below.
    TemporaryRepository repository_;
    std::shared_ptr<CountingExecutor> executor_;
    std::shared_ptr<RepositorySession> session_;
    std::vector<std::shared_ptr<RepositoryDiffStore>> stores_;
};

TEST_F(RepositoryDiffStoreTests, WorkingCopyReviewsShowTheirHunksUnderTheirScopeTitles) {
    RepositoryDiffStore& store = open();
    EXPECT_EQ(store.reviewContext(), DiffContext{DiffContext::Lines{3}});
    EXPECT_EQ(store.presentationMode(), DiffPresentationMode::unified);
    EXPECT_FALSE(store.lineWrappingEnabled());
    EXPECT_EQ(store.whitespacePolicy(), DiffWhitespacePolicy::visible);
    EXPECT_EQ(store.viewportWidth(), 1000);

    struct Case {
        std::string_view file;
        bool staged;
        bool untracked;
        std::string_view title;
        std::vector<std::string> lines;
    };
    // Each title goes with the side that is compared: f.txt against the index, g.txt in the index
    // against HEAD, and new.txt against nothing, which is why it has no deleted line.
    const Case cases[] = {
        {"f.txt", false, false, RepositoryDiffStore::unstagedScope, {"-two", "+TWO"}},
        {"g.txt", true, false, RepositoryDiffStore::stagedScope, {"-g", "+g staged"}},
        {"new.txt", false, true, RepositoryDiffStore::untrackedScope, {"+new line"}},
        // Untracked wins over staged.
        {"new.txt", true, true, RepositoryDiffStore::untrackedScope, {"+new line"}},
    };
    // One store serves the cases in turn, so each review also has to replace the title and lines
    // of the one before.
    for (const Case& c : cases) {
        review(store, c.file, c.staged, c.untracked);
        EXPECT_EQ(store.scopeTitle(), c.title) << c.file;
        EXPECT_EQ(changedLines(store), c.lines) << c.file;
        EXPECT_EQ(store.errorMessage(), std::nullopt);
    }
}

TEST_F(RepositoryDiffStoreTests, ACommitReviewShowsItsFilesBeforeItsFirstFileAndMovesBetweenThem) {
    // Staging takes in f.txt, g.txt, h.txt, p.txt and new.txt, which makes the five files counted
    // below.
    repository_.stageAll();
    repository_.commit("four files");
    const CommitSummary commit = headCommit();
    RepositoryDiffStore& store = open();
    bool overviewShownAlone = false;
    // Receives the calls below and dies with the locals they write, taking any call still queued along.
    QObject receiver;
    // Watches each change signal and latches the result. The state with an overview but no
    // selected file may be over before the waiting loop looks, so polling could miss it.
    QObject::connect(&store, &RepositoryDiffStore::changed, &receiver, [&] {
        overviewShownAlone = overviewShownAlone || (!store.overview().files.empty() && !store.selectedPath());
    });

    store.reviewCommit(commit);
    // Asks for a selected path as well as for the end of loading, because the overview arrives
    // before a file is chosen.
    ASSERT_TRUE(eventually([&] { return !store.isLoading() && store.selectedPath(); }));
    EXPECT_TRUE(overviewShownAlone);
    ASSERT_EQ(store.overview().files.size(), 5U);
    EXPECT_EQ(store.selectedPath(), store.overview().files.front().path());
    EXPECT_EQ(store.document()->files.front().path(), store.overview().files.front().path());
    const std::string head = repository_.git({"rev-parse", "HEAD"});
    // The title carries the first eight characters of the commit ID.
    EXPECT_EQ(store.scopeTitle(), "COMMIT " + head.substr(0, 8) + " \u00B7 READ ONLY");
    EXPECT_EQ(store.partialCapability().unavailableReason, std::string(Reason::commit));

    // p.txt is not the first file, so choosing it needs a read. The path is pending as soon as the
    // call returns and becomes the selected one when the read lands.
    store.selectPath(path("p.txt"));
    EXPECT_EQ(store.pendingPath(), path("p.txt"));
    ASSERT_TRUE(settles(store));
    EXPECT_EQ(store.selectedPath(), path("p.txt"));
    EXPECT_EQ(changedLines(store), (std::vector<std::string>{"+A", "+B", "+C"}));
    // The file shown is not read again.
    const int reads = store.loadCount();
    store.selectPath(path("p.txt"));
    EXPECT_EQ(store.loadCount(), reads);
}

TEST_F(RepositoryDiffStoreTests, OnlyTheLastOfTwoQuickLoadsShowsAndNothingArrivesAfterSuspendingOrClosing) {
    RepositoryDiffStore& store = open();
    // Not awaited on purpose: the second request has to come while the first may still be running,
    // and the result of the first must not replace it.
    store.reviewWorkingCopyFile(path("f.txt"), false, false, std::nullopt);
    store.reviewWorkingCopyFile(path("g.txt"), true, false, std::nullopt);
    ASSERT_TRUE(settles(store));
    EXPECT_EQ(store.selectedPath(), path("g.txt"));
    EXPECT_EQ(changedLines(store), (std::vector<std::string>{"-g", "+g staged"}));

    const auto isDiff = [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::diff; };
    // Holding the diff request in the executor keeps the read in flight, so the suspension below
    // surely meets a running read and not a finished one.
    executor_->hold(isDiff);
    store.reviewWorkingCopyFile(path("h.txt"), false, false, std::nullopt);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    // Suspending stops the loading state at once but remembers the file: h.txt stays pending and
    // the store notes that a read is owed.
    store.suspendLoading();
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(store.hasSuspendedRead());
    EXPECT_EQ(store.pendingPath(), path("h.txt"));
    executor_->release();
    // A wait that is expected to run out. It gives the released result time to arrive, so that a
    // late one would be seen; an immediate check would pass before it came.
    EXPECT_FALSE(eventually([&] { return store.selectedPath().has_value(); }, 300));
    // The next reload reads the suspended file again.
    store.reload();
    EXPECT_FALSE(store.hasSuspendedRead());
    ASSERT_TRUE(settles(store));
    EXPECT_EQ(store.selectedPath(), path("h.txt"));

    executor_->hold(isDiff);
    store.reviewWorkingCopyFile(path("new.txt"), false, true, std::nullopt);
    ASSERT_TRUE(eventually([&] { return executor_->isHolding(); }));
    // Closes with a read held in flight. Unlike suspending, this is final: the review requested
    // afterwards neither becomes pending nor starts loading.
    store.close();
    executor_->release();
    EXPECT_FALSE(eventually([&] { return store.selectedPath().has_value(); }, 300));
    store.reviewWorkingCopyFile(path("f.txt"), false, false, std::nullopt);
    EXPECT_EQ(store.pendingPath(), std::nullopt);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.partialCapability().unavailableReason, std::string(Reason::closed));
}

TEST_F(RepositoryDiffStoreTests, AReloadAfterAnOutsideChangeFollowsTheRefreshImpact) {
    RepositoryDiffStore& store = open();
    // One refresh and whether it should cause a read. The cases run in order on one store and
    // depend on each other, so moving one changes which file and side the next starts from.
    struct Case {
        // Reviewed anew before the refresh; otherwise the review goes on from the case before.
        std::optional<std::string_view> file;
        bool staged;
        bool untracked;
        // Without a value there is no refresh metadata, and the store decides from the kind of
        // file alone.
        std::optional<RepositoryRefreshImpact> impact;
        // Whether the load count should rise by one.
        bool reads;
    };
    // An empty path set option means that the changed files are not known. It counts as touching
    // the reviewed file, as the untracked new.txt case below shows by reading again.
    const auto impact = [](std::optional<std::unordered_set<RepositoryPath>> paths, bool index, bool head) {
        return std::optional(RepositoryRefreshImpact{
            .components = {}, .worktreePaths = std::move(paths), .indexChanged = index, .headChanged = head});
    };
    const std::unordered_set<RepositoryPath> onlyH{path("h.txt")};
    const std::unordered_set<RepositoryPath> onlyF{path("f.txt")};
    review(store, "f.txt");
    ASSERT_EQ(changedLines(store), (std::vector<std::string>{"-two", "+TWO"}));
    // Staged outside the window: the unstaged side of f.txt has nothing left.
    repository_.stage({"f.txt"});
    // A side is read again when something it compares has changed. Unstaged f.txt ignores a change
    // to h.txt but follows the index; staged f.txt ignores its own working tree file but follows
    // HEAD; untracked new.txt ignores both index and HEAD and follows working tree paths alone.
    const Case cases[] = {
        {std::nullopt, false, false, impact(onlyH, false, false), false},
        {std::nullopt, false, false, std::nullopt, false},
        {std::nullopt, false, false, impact(onlyH, true, false), true},
        {"f.txt", true, false, impact(onlyF, false, false), false},
        {std::nullopt, true, false, impact(onlyH, false, true), true},
        {"new.txt", false, true, impact(onlyF, true, true), false},
        {std::nullopt, false, true, impact(std::nullopt, false, false), true},
        // An image under review is read again even without refresh metadata.
        {"picture.png", false, true, std::nullopt, true},
    };
    // The file has to exist before its case comes up. Its bytes are plain text, so the case holds
    // for a file that is a picture by name only.
    repository_.writeFile("picture.png", "not really a picture\n");
    for (const Case& c : cases) {
        if (c.file) {
            review(store, *c.file, c.staged, c.untracked);
        }
        // Counted after the optional review, so that its own read is not taken for one caused by
        // the refresh.
        const int reads = store.loadCount();
        // As the session's own refresh would, before the window hands the impact on.
        session_->invalidateReadCaches(c.impact.value_or(RepositoryRefreshImpact::full()));
        store.reloadIfAffected(c.impact);
        ASSERT_TRUE(settles(store));
        EXPECT_EQ(store.loadCount() - reads, c.reads ? 1 : 0) << c.file.value_or("") << " " << c.staged;
        // Compares addresses to find the second case, which works because the loop binds
        // references to the array's elements. Git has no unstaged change of f.txt by then, so the
        // two old lines still showing prove that nothing was read.
        if (&c == &cases[1]) {
            EXPECT_EQ(changedLines(store).size(), 2U) << "an unread file keeps what it showed";
        }
    }
    // A fresh review does read, and now finds the unstaged side empty because the change was
    // staged above.
    review(store, "f.txt");
    EXPECT_TRUE(changedLines(store).empty());
    EXPECT_EQ(store.partialCapability().unavailableReason, std::string(Reason::noDocument));
}

TEST_F(RepositoryDiffStoreTests, AReloadKeepsTheChosenLineWhereItStillStandsAndChoosesNoOther) {
    RepositoryDiffStore& store = open();
    review(store, "p.txt");
    const std::int64_t c = lineID(store, "+C");
    store.selectLines({c}, store.document()->files.front().hunks.front().id);
    ASSERT_EQ(store.anchor(), (DiffAnchor{.path = path("p.txt"), .oldLineNumber = std::nullopt, .newLineNumber = 6}));
    const auto document = store.document();
    const std::int64_t revision = store.anchorRevision();
    const std::unordered_set<RepositoryPath> touched{path("p.txt")};
    // Names p.txt as changed in the working tree, so each reload below does read the file.
    const RepositoryRefreshImpact impact{.components = {}, .worktreePaths = touched};

    const int reads = store.loadCount();
    session_->invalidateReadCaches(impact);
    store.reloadIfAffected(impact);
    ASSERT_TRUE(settles(store));
    // The read took place, but its bytes were the same, so the document, the chosen line and the
    // anchor revision stay as they were. A view that follows the revision has no reason to scroll.
    EXPECT_EQ(store.loadCount(), reads + 1);
    EXPECT_EQ(store.document(), document);
    EXPECT_EQ(store.selectedLineIDs(), (std::unordered_set<std::int64_t>{c}));
    EXPECT_EQ(store.anchorRevision(), revision);

    // A line added above moves C down one: C stays chosen, and the anchor follows it.
    repository_.writeFile("p.txt", "l0\nl1\nl2\nl3\nA\nB\nC\nl4\nl5\nl6\n");
    session_->invalidateReadCaches(impact);
    store.reloadIfAffected(impact);
    ASSERT_TRUE(settles(store));
    EXPECT_NE(store.document(), document);
    // The line ID is looked up anew because the document is a new one. The added l0 is three
    // unchanged lines away from A, so with three lines of context both changes share one hunk and
    // the first hunk is still the one that holds C.
    EXPECT_EQ(store.selectedLineIDs(), (std::unordered_set<std::int64_t>{lineID(store, "+C")}));
    EXPECT_EQ(store.selectionHunkID(), store.document()->files.front().hunks.front().id);
    EXPECT_EQ(store.anchor(), (DiffAnchor{.path = path("p.txt"), .oldLineNumber = std::nullopt, .newLineNumber = 7}));
    EXPECT_EQ(store.anchorRevision(), revision + 1);

    // C goes: neither B nor the new D, each one line from where C stood, is chosen in its place.
    repository_.writeFile("p.txt", "l1\nl2\nl3\nA\nB\nl4\nD\nl5\nl6\n");
    session_->invalidateReadCaches(impact);
    store.reloadIfAffected(impact);
    ASSERT_TRUE(settles(store));
    EXPECT_TRUE(store.selectedLineIDs().empty());
    EXPECT_EQ(store.selectionHunkID(), std::nullopt);
    // The anchor is updated even though the selection is dropped, so the revision rises once more.
    EXPECT_EQ(store.anchorRevision(), revision + 2);
}

// Back at a file after another, the line chosen in the earlier visit is chosen again only while the file's
// diff holds the very bytes it was chosen in; once the file changed, nothing is chosen, and no later visit
// chooses the line the anchor was only moved near.
TEST_F(RepositoryDiffStoreTests, ComingBackToAFileChoosesItsLineAgainOnlyInTheSameBytes) {
    RepositoryDiffStore& store = open();
    review(store, "p.txt");
    const std::int64_t b = lineID(store, "+B");
    store.selectLines({b}, store.document()->files.front().hunks.front().id);
    review(store, "h.txt");
    EXPECT_TRUE(store.selectedLineIDs().empty());
    review(store, "p.txt");
    EXPECT_EQ(store.selectedLineIDs(), (std::unordered_set<std::int64_t>{b}));

    // Leaves p.txt before it changes, so the remembered choice belongs to the old bytes when the
    // file is opened again.
    review(store, "h.txt");
    repository_.writeFile("p.txt", "l1\nl2\nl3\nA\nC\nl4\nl5\nl6\n");
    // The edit happens outside the session, so its caches have to be dropped or the next review
    // could be answered with the old diff.
    session_->invalidateReadCaches(RepositoryRefreshImpact::full());
    review(store, "p.txt");
    ASSERT_EQ(changedLines(store), (std::vector<std::string>{"+A", "+C"}));
    EXPECT_TRUE(store.selectedLineIDs().empty());
    EXPECT_EQ(store.selectionHunkID(), std::nullopt);
    // The file has the same bytes on this visit as on the last one, so a choice wrongly recorded
    // then would come back here.
    review(store, "h.txt");
    review(store, "p.txt");
    EXPECT_TRUE(store.selectedLineIDs().empty());
}

TEST_F(RepositoryDiffStoreTests, PartialCapabilityGivesTheFirstReasonThatHoldsOnRealFiles) {
    namespace fs = std::filesystem;
    // The lengths are given because the second part starts with NUL bytes; without a length the
    // string would end at the first one and be empty.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
    repository_.writeFile("picture.png", png + "one");
    // The two SVG files have the same content and get the same edit later. The attribute line for
    // converted.svg is their one difference, so it alone accounts for their different answers.
    repository_.writeFile("plain.svg", "<svg>\n<rect/>\n</svg>\n");
    repository_.writeFile("converted.svg", "<svg>\n<rect/>\n</svg>\n");
    repository_.writeFile(".gitattributes", "converted.svg text eol=lf\n");
    // The NUL byte makes Git treat the file as binary; the length keeps it in the string.
    repository_.writeFile("data.bin", std::string("a\0b", 3));
    fs::create_symlink("f.txt", repository_.path() / "link");
    repository_.stageAll();
    repository_.commit("more kinds");
    // The first 40 characters are the object ID without the newline after it.
    const std::string head = repository_.git({"rev-parse", "HEAD"}).substr(0, 40);
    const std::string parent = repository_.git({"rev-parse", "HEAD^"}).substr(0, 40);
    // Mode 160000 writes a submodule entry straight into the index, so no nested repository is
    // needed. It is committed pointing at the parent commit and then moved to the later one, which
    // leaves a staged submodule change to review.
    repository_.git({"update-index", "--add", "--cacheinfo", "160000," + parent + ",module"});
    repository_.git({"commit", "-q", "-m", "module"});
    repository_.git({"update-index", "--cacheinfo", "160000," + head + ",module"});
    repository_.writeFile("picture.png", png + "two");
    repository_.writeFile("plain.svg", "<svg>\n<circle/>\n</svg>\n");
    repository_.writeFile("converted.svg", "<svg>\n<circle/>\n</svg>\n");
    repository_.writeFile("data.bin", std::string("a\0c", 3));
    // A link cannot be created over an existing one, so it is removed and made again with another
    // target.
    fs::remove(repository_.path() / "link");
    fs::create_symlink("g.txt", repository_.path() / "link");
    // The commit above already holds TWO, so the two spaces after "one" are the whole change. With
    // whitespace ignored no changed line is left, yet the reason given must be the whitespace
    // setting and not a missing document.
    repository_.writeFile("f.txt", "one  \nTWO\nthree\n");

    // How to bring a fresh store into a state, and the reason it must then give; no reason means
    // that partial changes are offered.
    struct Case {
        std::string name;
        std::function<void(RepositoryDiffStore&)> prepare;
        std::optional<std::string_view> reason;
    };
    // Makes the preparation for the cases that need nothing but a review. The file name is
    // captured as a view, which holds because the callers pass string literals.
    const auto reviewing = [](std::string_view file, bool staged = false, bool untracked = false) {
        return [file, staged, untracked](RepositoryDiffStore& store) { review(store, file, staged, untracked); };
    };
    // Several cases meet more than one reason at once and so fix their order. The picture holds
    // NUL bytes, yet in raw form it is refused as a raster image and not as binary.
    const std::vector<Case> cases{
        {"closed", [](RepositoryDiffStore& store) { store.close(); }, Reason::closed},
        {"commit",
         [&](RepositoryDiffStore& store) {
             store.reviewCommit(headCommit());
             ASSERT_TRUE(eventually([&] { return !store.isLoading() && store.selectedPath(); }));
         },
         Reason::commit},
        {"image preview", reviewing("picture.png"), Reason::imagePreview},
        {"image raw",
         [&](RepositoryDiffStore& store) {
             review(store, "picture.png");
             store.setFilePresentation(FileReviewPresentation::raw);
         },
         Reason::rasterImage},
        {"converted svg raw",
         [&](RepositoryDiffStore& store) {
             review(store, "converted.svg");
             store.setFilePresentation(FileReviewPresentation::raw);
         },
         Reason::contentConversion},
        {"plain svg raw",
         [&](RepositoryDiffStore& store) {
             review(store, "plain.svg");
             store.setFilePresentation(FileReviewPresentation::raw);
         },
         std::nullopt},
        {"untracked, whitespace ignored",
         [&](RepositoryDiffStore& store) {
             // Set before the review, so one read is enough. Both the whitespace setting and the
             // untracked state would refuse here, and untracked has to win.
             store.setWhitespacePolicy(DiffWhitespacePolicy::ignoreAll);
             review(store, "new.txt", false, true);
         },
         Reason::untracked},
        {"whitespace ignored",
         [&](RepositoryDiffStore& store) {
             review(store, "f.txt");
             // Changing the policy on an open file starts another read, so this case has to wait
             // again before the reason is checked.
             store.setWhitespacePolicy(DiffWhitespacePolicy::ignoreAll);
             ASSERT_TRUE(settles(store));
         },
         Reason::whitespaceIgnored},
        {"nothing read", [](RepositoryDiffStore&) {}, Reason::noDocument},
        {"binary", reviewing("data.bin"), Reason::binary},
        {"submodule", reviewing("module", true), Reason::submodule},
        {"symbolic link", reviewing("link"), Reason::symbolicLink},
        {"text", reviewing("f.txt"), std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each case, so a closed store, a raw presentation or an ignoring policy
        // does not carry over. They share the session, which therefore has to go on working after
        // the first case closes its store.
        RepositoryDiffStore& store = open();
        c.prepare(store);
        EXPECT_EQ(store.partialCapability().unavailableReason,
                  c.reason ? std::optional(std::string(*c.reason)) : std::nullopt)
            << c.name;
    }
}

TEST_F(RepositoryDiffStoreTests, KeptSelectionsComeBackOnlyForTheSameChangeAndDocument) {
    RepositoryDiffStore& store = open();
    review(store, "p.txt");
    const std::int64_t b = lineID(store, "+B");
    const std::int64_t hunk = store.document()->files.front().hunks.front().id;
    store.selectLines({b}, hunk);
    // Belongs to one path and one side: asked for p.txt it has a value, while f.txt, which is not
    // under review, gives none.
    const std::optional<WorkingCopyDiffSelection> kept = store.workingCopySelection(path("p.txt"), false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(store.workingCopySelection(path("f.txt"), false).has_value());

    // Moves to another file first, so the selection has to come back through a load and cannot
    // simply still be there.
    review(store, "f.txt");
    store.restoreSelection(path("p.txt"), false, false, std::nullopt, kept);
    ASSERT_TRUE(settles(store));
    EXPECT_EQ(store.selectedLineIDs(), (std::unordered_set<std::int64_t>{b}));
    EXPECT_EQ(store.selectionHunkID(), hunk);
    EXPECT_EQ(store.anchor(), kept->anchor);

    // Kept for the unstaged side, asked for the staged one: neither lines nor anchor come back.
    store.restoreSelection(path("p.txt"), true, false, std::nullopt, kept);
    ASSERT_TRUE(settles(store));
    EXPECT_TRUE(store.selectedLineIDs().empty());
    EXPECT_EQ(store.anchor(), std::nullopt);
}

TEST_F(RepositoryDiffStoreTests, PresentationChangesReachTheOwnerOnceAndOnlyOfferedContextsAreKept) {
    const testing::TemporaryFolder folder;
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::atFile(folder.path() / "settings.json");
    // One entry for each call to the owner, as split, wraps, ignores.
    std::vector<std::tuple<bool, bool, bool>> kept;
    RepositoryWindowState state{};
    // Wrapping starts switched on, so the first report must carry it along although only the mode
    // was changed.
    state.diffWrapsLines = true;
    RepositoryDiffStore& store = open(RepositoryDiffStore::Configuration{
        .preferences = std::make_shared<DiffPreferences>(defaults),
        .windowState = state,
        .persistPresentation = [&](bool split, bool wraps, bool ignores) { kept.emplace_back(split, wraps, ignores); }});
    EXPECT_TRUE(store.lineWrappingEnabled());
    review(store, "f.txt");

    store.setPresentationMode(DiffPresentationMode::split);
    store.setPresentationMode(DiffPresentationMode::split);
    // The second call sets the value already in force and adds no entry.
    EXPECT_EQ(kept, (std::vector<std::tuple<bool, bool, bool>>{{true, true, false}}));

    int reads = store.loadCount();
    // Another context needs another read, counted before the call returns. Six lines are also
    // written to the preferences.
    store.setReviewContext(DiffContext{DiffContext::Lines{6}});
    EXPECT_EQ(store.loadCount(), reads + 1);
    EXPECT_EQ(defaults->string(DiffPreferences::contextKey), std::optional<std::string>("6"));
    ASSERT_TRUE(settles(store));
    reads = store.loadCount();
    // Five lines are used for this review and read, but the preference stays at six. Neither
    // context change is reported to the owner, so its list keeps one entry.
    store.setReviewContext(DiffContext{DiffContext::Lines{5}});
    EXPECT_EQ(store.loadCount(), reads + 1);
    EXPECT_EQ(defaults->string(DiffPreferences::contextKey), std::optional<std::string>("6"));
    EXPECT_EQ(kept.size(), 1U);
    ASSERT_TRUE(settles(store));

    store.setWhitespacePolicy(DiffWhitespacePolicy::ignoreAll);
    EXPECT_EQ(kept.back(), std::make_tuple(true, true, true));
    ASSERT_TRUE(settles(store));
    EXPECT_EQ(store.partialCapability().unavailableReason, std::string(Reason::whitespaceIgnored));

    // The split threshold decides what is shown, never what was chosen.
    for (const auto& [width, shown] : {std::pair{619.0, DiffPresentationMode::unified},
                                       std::pair{620.0, DiffPresentationMode::split}}) {
        store.setViewportWidth(width);
        EXPECT_EQ(store.effectivePresentationMode(), shown) << width;
        EXPECT_EQ(store.presentationMode(), DiffPresentationMode::split);
    }
    // The next review of the user starts from the kept context.
    EXPECT_EQ(open(RepositoryDiffStore::Configuration{.preferences = std::make_shared<DiffPreferences>(defaults)})
                  .reviewContext(),
              DiffContext{DiffContext::Lines{6}});
}

TEST_F(RepositoryDiffStoreTests, ARecordingProbeFollowsEachLoadUntilItsDrawUnderOneCorrelation) {
    const auto measurements = std::make_shared<RecordingMeasurements>();
    RepositoryDiffStore& store = open(RepositoryDiffStore::Configuration{
        .probe = PerformanceProbe{.recorder = measurements, .clock = &PerformanceProbe::uptimeClock}});
    // Dereferences without a check, so it may be called only while a draw is awaited.
    const auto correlation = [&] { return *store.visibleDrawCorrelationID(); };

    review(store, "f.txt");
    ASSERT_TRUE(store.visibleDrawRevision().has_value());
    const UUID first = correlation();
    EXPECT_EQ(store.visibleDrawOperation(), PerformanceOperation::fileSelection);
    EXPECT_EQ(measurements->outcome(first, PerformanceStage::inputToDocument), PerformanceOutcome::succeeded);
    // The document has arrived but nothing has been drawn, so this span is still open. Both spans
    // share the correlation, which is how one load is followed through its stages.
    EXPECT_EQ(measurements->outcome(first, PerformanceStage::inputToVisibleDraw), std::nullopt);
    // A report of another draw changes nothing; the awaited one ends the draw.
    store.noteVisibleDraw(QUuid::createUuid());
    EXPECT_TRUE(store.visibleDrawRevision().has_value());
    // Passes the revision the store is waiting for. That ends the span and clears the revision, so
    // the draw is not reported twice.
    store.noteVisibleDraw(*store.visibleDrawRevision());
    EXPECT_EQ(measurements->outcome(first, PerformanceStage::inputToVisibleDraw), PerformanceOutcome::succeeded);
    EXPECT_FALSE(store.visibleDrawRevision().has_value());

    // Another file before the draw supersedes it; a surface that goes hides the next one.
    review(store, "h.txt");
    const UUID second = correlation();
    // Starts while the draw of h.txt is still awaited. The document span of that load had already
    // succeeded and keeps its outcome; just the draw span ends as superseded.
    review(store, "f.txt");
    const UUID third = correlation();
    EXPECT_EQ(measurements->outcome(second, PerformanceStage::inputToDocument), PerformanceOutcome::succeeded);
    EXPECT_EQ(measurements->outcome(second, PerformanceStage::inputToVisibleDraw), PerformanceOutcome::superseded);
    // Hiding the surface ends the awaited draw at once, since no draw report will come to end it.
    store.setPerformanceSurfaceVisible(false);
    EXPECT_EQ(measurements->outcome(third, PerformanceStage::inputToVisibleDraw), PerformanceOutcome::hidden);
    EXPECT_FALSE(store.visibleDrawRevision().has_value());
    EXPECT_NE(first, second);

    // With measurement off nothing waits for a draw.
    RepositoryDiffStore& unmeasured = open(RepositoryDiffStore::Configuration{.probe = PerformanceProbe::disabled()});
    review(unmeasured, "f.txt");
    EXPECT_FALSE(unmeasured.visibleDrawRevision().has_value());
}

TEST_F(RepositoryDiffStoreTests, FailedAndAbandonedReadsAreToldApart) {
    RepositoryDiffStore& store = open();
    review(store, "f.txt");
    // A comparison Git cannot read shows Git's own failure and keeps the previous document.
    const auto document = store.document();
    // The ID is well formed but names no object in the repository, so the request reaches Git and
    // fails there.
    store.reviewComparisonPath(path("f.txt"), DiffComparison{DiffComparison::Commit{
                                                  .parent = std::nullopt, .commit = GitObjectID{std::string(40, 'e')}}});
    ASSERT_TRUE(eventually([&] { return !store.isLoading(); }));
    ASSERT_TRUE(store.errorMessage().has_value());
    // A failure reported by Git must not be shown as an interrupted read, for which the store has
    // a message of its own.
    EXPECT_NE(*store.errorMessage(), RepositoryDiffStore::interruptedMessage);
    EXPECT_EQ(store.document(), document);

    // A session that closed under the review abandons the read.
    review(store, "h.txt");
    // The session is closed while the store stays open, so the reload finds nothing to read
    // through.
    session_->close();
    store.reload();
    ASSERT_TRUE(eventually([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.errorMessage(), std::string(RepositoryDiffStore::interruptedMessage));
    // The path stays pending after an abandoned read, which is why the wait above looks at
    // isLoading() alone.
    EXPECT_EQ(store.pendingPath(), path("h.txt"));
}

// A committed picture reviewed between two commits decodes through the application's decoder, and the
// read-only bar offers the picture's zoom and background only while the picture shows.
TEST_F(RepositoryDiffStoreTests, ACommittedPictureDecodesBothVersionsAndTheBarOffersItsOptionsWhileItShows) {
    // Encodes a plain picture of the given width in memory, so no image file has to be kept with
    // the tests.
    const auto png = [](QColor colour, int width) {
        QImage image(width, 20, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    // The widths of 30 and 40 tell the two versions apart, so swapped sides would show in the
    // checks below.
    const std::string first = repository_.commitFile("art/logo.png", png(Qt::red, 30), "Logo");
    const std::string second = repository_.commitFile("art/logo.png", png(Qt::blue, 40), "Wider logo");
    RepositoryDiffStore& store = open();
    ReadOnlyDiffControls controls(store);
    store.reviewComparisonPath(path("art/logo.png"),
                               DiffComparison{DiffComparison::Commit{.parent = GitObjectID{first}, .commit = GitObjectID{second}}});
    ASSERT_TRUE(settles(store));
    // Each side is decoded on its own after the diff has settled, so each gets its own wait.
    ASSERT_TRUE(eventually([&] { return store.imagePreview().after().readyPreview() != nullptr; }));
    ASSERT_TRUE(eventually([&] { return store.imagePreview().before().readyPreview() != nullptr; }));
    EXPECT_EQ(store.imagePreview().before().readyPreview()->originalWidth, 30);
    EXPECT_EQ(store.imagePreview().after().readyPreview()->originalWidth, 40);
    store.setFilePresentation(FileReviewPresentation::preview);
    controls.update();
    ASSERT_TRUE(store.showsImagePreview());
    // The bar itself is never shown here, so isVisible() would be false in either case.
    // isVisibleTo() tells whether the options would show if the bar did.
    EXPECT_TRUE(controls.imageOptions()->isVisibleTo(&controls));
    EXPECT_TRUE(controls.imageOptions()->actualSizeAction()->isEnabled());
    store.setFilePresentation(FileReviewPresentation::raw);
    controls.update();
    EXPECT_FALSE(controls.imageOptions()->isVisibleTo(&controls));
}

// The window's own action applies one selected line: exactly that line reaches the index, and the review
// read again chooses no other line in its place, though A and C stand as near to it.
TEST_F(RepositoryDiffStoreTests, ApplyingOneLineThroughTheWindowStagesExactlyItAndChoosesNoOther) {
    executor_ = std::make_shared<CountingExecutor>(repository_);
    session_ = openSession(repository_, executor_);
    RepositoryDiffStore& review = open();
    // The window shares ownership of the store, so it takes the pointer that open() keeps and not
    // the reference.
    const std::shared_ptr<RepositoryDiffStore> held = stores_.back();
    RepositoryStoreConfiguration configuration{.session = session_};
    configuration.scheduler = std::make_shared<ManualScheduler>();
    configuration.subStores.diffReview = held;
    const std::shared_ptr<RepositoryStore> window = RepositoryStore::make(std::move(configuration));
    window->start();
    ASSERT_TRUE(eventually([&] { return window->didReceiveInitialSnapshot() && !window->isLoading(); }));
    const ChangeSelection p{.path = path("p.txt"), .staged = false};
    // The window must know the change before it can be selected, so the wait comes first.
    ASSERT_TRUE(eventually([&] { return window->workingCopyFiles().available.contains(p); }));
    window->selectChange(p);
    ASSERT_TRUE(eventually([&] { return !review.isLoading() && review.selectedPath() == p.path; }));
    const std::int64_t revision = review.anchorRevision();

    // A copy, because the reread after the apply replaces the document that the file and its hunk
    // belong to.
    const FileDiff file = review.document()->files.front();
    // The read made again after the apply, which the session makes beside the refresh after it.
    EXPECT_EQ(review.partialApplyReread(DiffPartialApplyTarget{.path = p.path, .hunkID = 0, .lineIDs = {}}),
              DiffRequest::make(p.path, false, std::nullopt, std::nullopt, 3));
    // A target in a file that is not under review asks for no second read.
    EXPECT_EQ(
        review.partialApplyReread(DiffPartialApplyTarget{.path = path("q.txt"), .hunkID = 0, .lineIDs = {}}),
        std::nullopt);
    window->applyDiffLine(file, file.hunks.front(), lineID(review, "+B"));
    // Checked right after the call, so the state must be set before the asynchronous work begins.
    EXPECT_TRUE(review.isApplyingPartialChange());
    // Waits for the expected lines as well as for idleness, so that a quiet moment between the
    // apply and the reread does not count as the end. B leaves the unstaged diff because the index
    // now holds it.
    ASSERT_TRUE(
        eventually([&] {
            return review.partialApplyState().isIdle() && !review.isLoading() && !review.pendingPath() &&
                   changedLines(review) == std::vector<std::string>{"+A", "+C"};
        }));
    // Without context lines the staged diff holds nothing but changes. Cutting at the first "@@"
    // drops the file header, and cutting after the next newline drops the hunk header, which
    // leaves "+B".
    std::string staged = repository_.git({"diff", "--cached", "-U0", "--", "p.txt"});
    staged = staged.substr(staged.find("@@"));
    EXPECT_EQ(staged.substr(staged.find('\n') + 1), "+B\n");
    // The diff goes back to where B stood (new line 5).
    EXPECT_EQ(review.anchor(), (DiffAnchor{.path = p.path, .oldLineNumber = std::nullopt, .newLineNumber = 5}));
    EXPECT_TRUE(review.selectedLineIDs().empty());
    EXPECT_EQ(review.anchorRevision(), revision + 2);
    // Closed while the session and the shared store still exist; the fixture releases those
    // afterwards.
    window->close();
}

} // namespace repository_diff_store_tests
} // namespace vandrel
