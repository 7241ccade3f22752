/*
 * Checks how a session reads a tag's state on a remote and publishes that tag, using real Git
 * repositories in temporary folders. TagPublicationFixture::make() builds a local repository, a
 * bare remote and a push target resolved up front; a test then alters one of these and calls
 * readRemoteTagState() or pushVerifiedTag(). Refusals arrive as exceptions, which refusalOf()
 * turns into their message. The gated executor counts requests by kind and can hold one of them,
 * so a test can show that no push ran or change the setup in the middle of a read. The journal
 * shows what was recorded.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace tag_publication_tests {

using namespace session_testing;
using testing::TemporaryRepository;

// Unwraps the result directly, so `text` must be a name that make() accepts.
GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}

GitObjectID objectID(std::string text) {
    return GitObjectID{std::move(text)};
}

// A GitCommandFailure without exit status reported against the references read; its message.
std::string refusalOf(const std::function<void()>& call) {
    // Only this failure type is caught. Another exception passes through to the test and fails it
    // there instead of counting as a refusal.
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        // EXPECT is needed here because the ASSERT macros return without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(failure.request, GitRequest::references());
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    // Reached only when the call returned normally. The failure is recorded here, and the empty
    // text lets the caller finish its comparison.
    ADD_FAILURE() << "no refusal";
    return {};
}

// An annotated tag "v1" on "main", the bare remote "origin" holding "main" but no tag, and the tag's
// publication target as the review resolves it.
struct TagPublicationFixture {
    // Declared before the session, which is given a plain pointer to it. Members are destroyed in
    // reverse order, so the coordinator outlives the session.
    std::unique_ptr<RepositoryMutationCoordinator> coordinator;
    // Shared with the session, so that records() sees what the session wrote.
    std::shared_ptr<InMemoryOperationJournal> journal;
    SessionFixture opened;
    TemporaryRepository origin;
    // A snapshot taken by make(). Tests change the repository or the remote behind it, which is
    // how it goes out of date.
    TagPushTarget target;

    static TagPublicationFixture make() {
        auto coordinator = std::make_unique<RepositoryMutationCoordinator>();
        auto journal = std::make_shared<InMemoryOperationJournal>(100);
        // Moving the unique_ptr into the fixture later does not move the coordinator itself, so
        // the pointer passed here stays valid.
        SessionFixture opened = openSession({.journal = journal, .mutationCoordinator = coordinator.get()});
        TemporaryRepository origin = opened.repository.makeBareRemote("origin");
        // Made after the remote, so that setting up the remote cannot carry the tag there.
        opened.repository.createTag("v1", "HEAD", "Release 1\n");
        const TagPushDestination destination =
            opened.session->resolveTagPushEndpoint(GitRemoteName::make("origin").value());
        // For an annotated tag, revParse gives the ID of the tag object and not of the commit it
        // points at. Tests use that commit as the conflicting object.
        TagPushTarget target{.reference = reference("refs/tags/v1"),
                             .objectID = objectID(opened.repository.revParse("refs/tags/v1")),
                             .destination = destination};
        return TagPublicationFixture{.coordinator = std::move(coordinator),
                                     .journal = journal,
                                     .opened = std::move(opened),
                                     .origin = std::move(origin),
                                     .target = std::move(target)};
    }

    TemporaryRepository& repository() { return opened.repository; }
    RepositorySession& session() { return *opened.session; }
    GatedExecutor& executor() { return *opened.executor; }

    // What the remote's "refs/tags/v1" names, or nothing.
    std::optional<std::string> remoteTag() const {
        // Asks the bare repository directly, so the answer does not depend on the session under
        // test. With --verify and --quiet a missing reference simply ends in a failing status.
        const auto result = origin.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/v1"});
        if (!result.succeeded()) {
            return std::nullopt;
        }
        // Git ends the ID with a newline, so "4f2a\n" becomes "4f2a". Without a newline, find()
        // gives npos and the whole text is kept.
        return result.standardOutput.substr(0, result.standardOutput.find('\n'));
    }
    // Makes the remote's "refs/tags/v1" name `revision` of the local repository.
    void setRemoteTag(std::string_view revision) {
        // This push bypasses the session's executor and so does not show up in its run counts. It
        // is forced so that it can also replace a tag that is already there.
        repository().git(
            {"push", "--quiet", "--force", origin.path().string(), std::string(revision) + ":refs/tags/v1"});
    }

    std::vector<RepositoryActivityRecord> records() const {
        return journal->activityPage({}, std::nullopt, 100).records;
    }
};

// Walks one remote through the three states in order. Each step builds on the previous one: no
// tag, a tag with a misleading name, the right tag object, then a commit under the same name.
TEST(RemoteTagStateTests, TellsAbsentMatchingOrDifferentForTheExactReference) {
    TagPublicationFixture fixture = TagPublicationFixture::make();
    const std::string commit = fixture.repository().headObjectID();
    EXPECT_EQ(fixture.session().readRemoteTagState(fixture.target), TagRemoteState::absent());

    // Names that merely end in the tag's reference are not the tag.
    fixture.repository().git(
        {"push", "--quiet", fixture.origin.path().string(), "refs/tags/v1:refs/tags/x/refs/tags/v1"});
    // A pattern given to git ls-remote matches the tail of a reference name, so "refs/tags/v1"
    // would also match "refs/tags/x/refs/tags/v1". The state has to stay absent in spite of that.
    EXPECT_EQ(fixture.session().readRemoteTagState(fixture.target), TagRemoteState::absent());

    fixture.setRemoteTag("refs/tags/v1");
    EXPECT_EQ(fixture.session().readRemoteTagState(fixture.target), TagRemoteState::matching());

    // The commit the tag points at is another object than the tag object itself.
    fixture.setRemoteTag(commit);
    EXPECT_EQ(fixture.session().readRemoteTagState(fixture.target),
              TagRemoteState::different(objectID(commit)));
    // Reading the remote's state is not an activity and leaves the journal empty, whatever the
    // answer was.
    EXPECT_EQ(fixture.records().size(), 0u);
}

// One fixture serves all cases because a refused target changes nothing. Each case spoils one
// field of a valid target and leaves the others intact, so the message can be traced to that
// field.
TEST(RemoteTagStateTests, RefusesAnInexactTargetBeforeReadingAnything) {
    TagPublicationFixture fixture = TagPublicationFixture::make();
    // Taken after the fixture is built, so that Git runs needed for the setup are not held against
    // the reads below.
    const std::size_t runs = fixture.executor().totalRunCount();
    const std::string chooseTag = "Choose an exact local tag reference.";
    struct Case {
        std::string name;
        std::function<void(TagPushTarget&)> change;
        std::string refusal;
    };
    // Git forbids "~" in reference names, so "a~1" has the right prefix but is still no tag name.
    // The shortened ID keeps 12 digits, which Git itself might resolve; the session demands the
    // full one.
    const std::vector<Case> cases = {
        {"branch", [](TagPushTarget& target) { target.reference = reference("refs/heads/main"); }, chooseTag},
        {"invalid tag name", [](TagPushTarget& target) { target.reference = reference("refs/tags/a~1"); },
         chooseTag},
        {"abbreviated object",
         [](TagPushTarget& target) { target.objectID.rawValue = target.objectID.rawValue.substr(0, 12); },
         "An exact tag object ID is required."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A copy, so that one case's change does not leak into the next.
        TagPushTarget target = fixture.target;
        testCase.change(target);
        EXPECT_EQ(refusalOf([&] { (void)fixture.session().readRemoteTagState(target); }), testCase.refusal);
    }
    // An unchanged total shows that the target was rejected before any Git process was started
    // through the executor, local reads included.
    EXPECT_EQ(fixture.executor().totalRunCount(), runs);
}

// The destination is compared both before and after the remote is asked, and each check has its
// own sentence. The first half changes the URL ahead of the call, the second half while the read
// is held.
TEST(RemoteTagStateTests, RefusesADestinationChangedBeforeOrWhileGitAsksTheRemote) {
    TagPublicationFixture fixture = TagPublicationFixture::make();
    const TemporaryRepository other = TemporaryRepository::createBare();

    fixture.repository().git({"remote", "set-url", "origin", other.path().string()});
    EXPECT_EQ(refusalOf([&] { (void)fixture.session().readRemoteTagState(fixture.target); }),
              "The remote push destination changed. Refresh the publication preview.");
    // The remote is not contacted at all once the destination differs from the resolved one.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::tagRemoteObjectID), 0u);

    // Restores the original URL, so that the second read passes the first check and gets as far as
    // the remote request.
    fixture.repository().git({"remote", "set-url", "origin", fixture.origin.path().string()});
    // The hold must be in place before the read starts, or the request could finish before the URL
    // is changed.
    fixture.executor().holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::tagRemoteObjectID;
    });
    auto read =
        std::async(std::launch::async, [&] { return fixture.session().readRemoteTagState(fixture.target); });
    // Once the request is held, the check before it has passed. Changing the URL earlier would
    // only repeat the first half of the test.
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    fixture.repository().git({"remote", "set-url", "origin", other.path().string()});
    fixture.executor().release();
    // get() rethrows the exception of the other thread here, where refusalOf() can catch it.
    EXPECT_EQ(
        refusalOf([&] { (void)read.get(); }),
        "The remote push destination changed while checking its tags. Refresh the publication preview.");
}

TEST(TagPublicationTests, PublishesOnlyTheTagThenFindsItAlreadyPublished) {
    TagPublicationFixture fixture = TagPublicationFixture::make();
    // Neither another tag nor the branch's new commit may travel with the tag.
    fixture.repository().git({"config", "push.followTags", "true"});
    // Noted before the local branch moves on, so it is the commit the remote's "main" must still
    // name after the push.
    const std::string publishedMain = fixture.origin.revParse("refs/heads/main");
    fixture.repository().commitFile("later.txt", "later\n", "Later");
    fixture.repository().createTag("v2", "HEAD", "Release 2\n");

    EXPECT_EQ(fixture.session().pushVerifiedTag(fixture.target), TagPushResult::published());
    EXPECT_EQ(fixture.remoteTag(), fixture.target.objectID.rawValue);
    EXPECT_FALSE(fixture.origin.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/v2"}).succeeded());
    EXPECT_EQ(fixture.origin.revParse("refs/heads/main"), publishedMain);

    // A copy that stays as it is while the second publication runs below.
    std::vector<RepositoryActivityRecord> records = fixture.records();
    ASSERT_EQ(records.size(), 1u);
    const RepositoryActivityRecord& record = records.front();
    EXPECT_EQ(record.kind, RepositoryActivityKind::tag);
    EXPECT_EQ(record.source, RepositoryActivitySource::user);
    EXPECT_EQ(record.subject, ActivitySubject::make("Push Tag", "refs/tags/v1"));
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(record.diagnostics, std::nullopt);
    // Before and after are the same object because publishing does not change the local tag.
    EXPECT_EQ(record.beforeObjectID, fixture.target.objectID);
    EXPECT_EQ(record.afterObjectID, fixture.target.objectID);
    EXPECT_EQ(record.referenceName, fixture.target.reference);
    EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    // A finished workflow leaves no entry behind, not even one with a count of zero.
    EXPECT_TRUE(fixture.session().inspect().reviewedWorkflowTaskCounts.empty());

    // The push runs as a `command` request while the remote is read with a request kind of its
    // own, so this count tells pushes apart from reads.
    const std::size_t pushes = fixture.executor().runCount(GitRequest::Case::command);
    EXPECT_EQ(fixture.session().pushVerifiedTag(fixture.target), TagPushResult::alreadyPublished());
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), pushes);
    // Finding the tag already published adds no second record.
    EXPECT_EQ(fixture.records().size(), 1u);
}

// Each case makes one fact behind the target untrue and expects its own sentence. A refusal at
// this stage must leave no trace: no push, no journal record, no change on the remote and no
// mutation still marked as executing.
TEST(TagPublicationTests, RefusesBeforeWritingAnythingWhenTheReviewNoLongerHolds) {
    struct Case {
        std::string name;
        std::function<void(TagPublicationFixture&)> change;
        std::string refusal;
    };
    // The first case puts the commit itself under the tag's name. The copied remote has the same
    // content as the original, so only its URL can cause the refusal. The proxy leaves the URL as
    // it was and is refused for the setting alone.
    const std::vector<Case> cases = {
        {"different tag on the remote", [](TagPublicationFixture& fixture) { fixture.setRemoteTag("HEAD"); },
         "A different tag object already exists on this remote. Vandrel will not replace it."},
        {"local tag moved",
         [](TagPublicationFixture& fixture) {
             // A new commit comes first, so that the forced tag names an object that did not exist
             // when the target was made.
             fixture.repository().commitEmpty("Next");
             fixture.repository().git({"tag", "--force", "v1", "HEAD"});
         },
         "The local tag changed. Refresh its publication preview."},
        {"remote URL edited",
         [](TagPublicationFixture& fixture) {
             const std::filesystem::path copy = fixture.origin.temporaryFolder() / "copy.git";
             std::filesystem::copy(fixture.origin.path(), copy, std::filesystem::copy_options::recursive);
             fixture.repository().git({"remote", "set-url", "origin", copy.string()});
         },
         "The remote push destination changed. Refresh the publication preview."},
        {"remote gained a proxy",
         [](TagPublicationFixture& fixture) {
             fixture.repository().git({"config", "remote.origin.proxy", "http://proxy.example.com:3128"});
         },
         "This remote uses custom transport settings that exact tag publication cannot preserve."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new fixture for each case, since the changes alter its repositories.
        TagPublicationFixture fixture = TagPublicationFixture::make();
        testCase.change(fixture);
        // Read after the change: a commit ID in the first case and nothing in the others.
        // Comparing with this value covers both.
        const std::optional<std::string> remoteBefore = fixture.remoteTag();
        EXPECT_EQ(refusalOf([&] { (void)fixture.session().pushVerifiedTag(fixture.target); }),
                  testCase.refusal);
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
        EXPECT_EQ(fixture.remoteTag(), remoteBefore);
        EXPECT_TRUE(fixture.records().empty());
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

// The exit status of the push is not trusted on its own: a killed push can have succeeded, and a
// failed one can leave the remote in several states. Matching means published, absent means not
// published, another object means replaced, and an unreadable remote means unconfirmed.
TEST(TagPublicationTests, TheRemoteReadAfterThePushDecidesTheOutcome) {
    const std::string notPublished =
        "The tag was not published. The local tag is retained. Retry Push after resolving the remote error.";
    const std::string replaced =
        "The remote now contains a different tag object. The local tag is retained and Vandrel will not "
        "replace the remote tag.";
    const std::string unconfirmed =
        "Tag publication is unconfirmed. The local tag is retained. Check this remote before retrying.";
    struct Case {
        std::string name;
        std::function<void(TagPublicationFixture&)> setUp;
        RepositoryActivityOutcome outcome;
        // What the failure or the unconfirmed result says; empty for a success.
        std::string sentence;
        bool unconfirmed = false;
    };
    // Git passes the remote's URL to a pre-push hook as its second argument, here the path of the
    // bare repository. "exit 1" makes Git give up the push, so whatever the remote holds
    // afterwards comes from the hook's own commands.
    const std::vector<Case> cases = {
        {"Git killed after the remote took the tag",
         [](TagPublicationFixture& fixture) {
             killPushOnceRemoteReceived(fixture.repository(), fixture.origin);
         },
         RepositoryActivityOutcome::completed, ""},
        {"push rejected",
         [](TagPublicationFixture& fixture) {
             installHook(fixture.repository().gitDirectory(), "pre-push", "exit 1");
         },
         RepositoryActivityOutcome::failed, notPublished},
        {"someone published another object meanwhile",
         [](TagPublicationFixture& fixture) {
             // --no-verify keeps the inner push from running this same hook again without end.
             installHook(fixture.repository().gitDirectory(), "pre-push",
                         "git push --quiet --no-verify \"$2\" HEAD:refs/tags/v1\nexit 1");
         },
         RepositoryActivityOutcome::failed, replaced},
        {"remote gone after the push",
         [](TagPublicationFixture& fixture) {
             // Renaming the remote's folder makes the read after the push fail, so neither success
             // nor failure can be established.
             installHook(fixture.repository().gitDirectory(), "pre-push", "mv \"$2\" \"$2.gone\"\nexit 1");
         },
         RepositoryActivityOutcome::interrupted, unconfirmed, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TagPublicationFixture fixture = TagPublicationFixture::make();
        testCase.setUp(fixture);
        if (testCase.outcome == RepositoryActivityOutcome::completed) {
            EXPECT_EQ(fixture.session().pushVerifiedTag(fixture.target), TagPushResult::published());
        } else if (testCase.unconfirmed) {
            // An unconfirmed outcome is returned as a result and not thrown. The argument is the
            // sentence defined above, not the flag of the same name in the case.
            EXPECT_EQ(fixture.session().pushVerifiedTag(fixture.target),
                      TagPushResult::unconfirmed(unconfirmed));
        } else {
            // The sentence, then what Git said.
            const std::string message =
                refusalOf([&] { (void)fixture.session().pushVerifiedTag(fixture.target); });
            // Compares the sentence and the space after it: for a sentence of 90 characters, the
            // first 91 characters of the message. The next check then requires at least one more
            // character, the part that comes from Git.
            EXPECT_EQ(message.substr(0, testCase.sentence.size() + 1), testCase.sentence + " ");
            EXPECT_GT(message.size(), testCase.sentence.size() + 1);
        }
        const std::vector<RepositoryActivityRecord> records = fixture.records();
        // Unlike a refusal before the push, each of these outcomes is recorded, even when the call
        // throws.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().outcome, testCase.outcome);
        // A tag record keeps its fixed sentence in place of any diagnostics.
        EXPECT_EQ(records.front().diagnostics,
                  testCase.sentence.empty()
                      ? std::nullopt
                      : std::optional<std::string>(RepositoryActivityRecord::tagDiagnostics));
        // Exactly one push ran, so a failure is not retried automatically.
        EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 1u);
        EXPECT_FALSE(fixture.session().inspect().isMutationExecuting);
    }
}

// The first publication is stopped at its read of the remote while the second has already joined.
// Closing the session must end both before either gets to push.
TEST(TagPublicationTests, ClosingTheSessionCancelsAQueuedPublication) {
    TagPublicationFixture fixture = TagPublicationFixture::make();
    fixture.executor().holdWhen([](const GitRequest& request) {
        return request.requestCase() == GitRequest::Case::tagRemoteObjectID;
    });
    auto first =
        std::async(std::launch::async, [&] { return fixture.session().pushVerifiedTag(fixture.target); });
    ASSERT_TRUE(fixture.executor().waitUntilHeld());
    auto second =
        std::async(std::launch::async, [&] { return fixture.session().pushVerifiedTag(fixture.target); });
    // The second call starts on another thread, so its arrival has to be polled for. Closing
    // before the count reaches 2 would not test a waiting publication.
    ASSERT_TRUE(eventually([&] {
        return fixture.session()
                   .inspect()
                   .reviewedWorkflowTaskCounts[RepositorySession::ReviewedWorkflow::tagPush] == 2;
    }));

    fixture.session().close();
    // Both results are collected before release(), so closing alone has to end the calls; they may
    // not depend on the held request finishing first.
    EXPECT_THROW((void)first.get(), CancellationError);
    EXPECT_THROW((void)second.get(), CancellationError);
    fixture.executor().release();
    // Checked after the release, when the held request can no longer block anything: still no
    // push, no record and no tag on the remote.
    EXPECT_EQ(fixture.executor().runCount(GitRequest::Case::command), 0u);
    EXPECT_TRUE(fixture.records().empty());
    EXPECT_EQ(fixture.remoteTag(), std::nullopt);
}

} // namespace tag_publication_tests
} // namespace vandrel
