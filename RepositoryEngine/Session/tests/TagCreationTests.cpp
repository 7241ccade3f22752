/*
 * Runs tag target resolution and tag creation on a session over a temporary Git repository, with
 * the executor standing between the two so that runs can be counted or held. A request carries a
 * preview taken when the target was resolved, and creation checks that preview again, so a test
 * changes the configuration before or after building the request depending on which side it wants
 * to reach. Refusals are told apart from failures by the journal: a refused request leaves no
 * activity, while a creation that got as far as Git leaves one with its outcome. The closing test
 * pins down the signature block check that the signing tests rely on.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Session/WorkflowGuards.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Session/tests/TagTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace tag_creation_tests {

using namespace session_testing;
using namespace tag_testing;

// Members are initialised in the order they are declared, so the journal has to come before the
// session that is opened with it, and the session fixture before the two references into it.
// Reordering them would hand over an empty journal pointer or bind references to something not yet
// built.
struct TagCreationFixture {
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    SessionFixture fixture = openSession({.journal = journal});
    testing::TemporaryRepository& repository = fixture.repository;
    RepositorySession& session = *fixture.session;

    // Resolving happens here, so the preview freezes the target and the signing policy of this
    // moment. It also runs Git, so a test that compares run counts has to take its baseline after
    // building its requests.
    TagCreationRequest request(std::string name, std::optional<std::string> annotation = std::nullopt,
                               std::string_view revision = "HEAD") {
        return TagCreationRequest{.name = std::move(name),
                                  .preview = session.resolveTagTarget(revision),
                                  .annotation = std::move(annotation)};
    }
    std::vector<RepositoryActivityRecord> activities() const { return activityRecords(*journal); }
    // Takes the first record whose reference name matches the full name, such as
    // "refs/tags/release-1", and passes over records without a reference. The result is a copy, so
    // it stays valid when the journal grows.
    std::optional<RepositoryActivityRecord> activityOf(std::string_view reference) const {
        for (const RepositoryActivityRecord& record : activities()) {
            if (record.referenceName && record.referenceName->rawValue() == reference) {
                return record;
            }
        }
        return std::nullopt;
    }
    bool tagExists(std::string_view name) const {
        // The full prefix keeps a branch of the same name from answering for the tag, and a
        // missing tag comes back as an unsuccessful response because tryGit is used in place of
        // git.
        return repository.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/" + std::string(name)})
            .succeeded();
    }
};

// Counts the Git runs still under way, so a test can tell whether a call left one behind.
class InFlightExecutor final : public GitCommandExecuting {
public:
    // Shares ownership of the wrapped executor, so a test can keep its own pointer to it and go on
    // steering it while the session runs through this one.
    explicit InFlightExecutor(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // Counted before the inner call starts, so a run that is blocked inside the inner executor
        // already shows.
        ++running;
        // The destructor takes the run off the count on a normal return and on an exception alike.
        // Without it a cancelled run, which leaves by throwing, would be counted for good.
        struct Done {
            std::atomic<int>& running;
            ~Done() { --running; }
        } done{running};
        return inner_->execute(request, repositoryURL, backend, std::move(stop));
    }
    // Streams and history cursors are passed on without being counted, so the number speaks for
    // execute calls alone.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }
    std::unique_ptr<HistoryCursor> openHistoryCursor(const HistoryScope& scope, std::int64_t skip,
                                                     const std::optional<FileURL>& repositoryURL,
                                                     const GitBackendDescriptor& backend) override {
        return inner_->openHistoryCursor(scope, skip, repositoryURL, backend);
    }

    // Atomic because a test reads it on its own thread while execute may be changing it on
    // another.
    std::atomic<int> running = 0;

private:
    std::shared_ptr<GitCommandExecuting> inner_;
};

// ---- target and signing policy ----

TEST(TagCreationTests, TargetIsTheCommitARevisionNamesAndSigningFollowsTagGpgSign) {
    TagCreationFixture f;
    const std::string head = f.repository.headObjectID();
    // An annotated tag is an object with an ID of its own, different from the commit's. Getting
    // the head commit back for it below shows that the revision is peeled and not just looked up.
    f.repository.createTag("annotated", "HEAD", "Notes");

    const TagCreationPreview plain = f.session.resolveTagTarget("annotated");
    EXPECT_EQ(plain.targetObjectID.text(), head);
    EXPECT_FALSE(plain.signingRequired);
    EXPECT_FALSE(plain.annotationSigningRequired);

    // Changed under an open session: the next call has to read the setting afresh, since an answer
    // remembered from the first call would still say that no signing is needed.
    f.repository.git({"config", "tag.gpgSign", "true"});
    EXPECT_TRUE(f.session.resolveTagTarget(head).signingRequired);
}

TEST(TagCreationTests, RevisionsThatCouldBeReadAsOptionsOrHoldControlCharactersAreRefusedBeforeGit) {
    TagCreationFixture f;
    // The samples cover a short and a long option, and a tab, a newline and DEL as control
    // characters. The ones starting with HEAD would name a commit if the extra character were
    // dropped, so they show that the text is refused and not tidied up.
    for (const std::string revision : {"", "-h", "--output=/tmp/x", "HEAD\tx", "HEAD\n", "HEAD\x7f"}) {
        SCOPED_TRACE(revision);
        EXPECT_EQ(refusalMessage([&] { (void)f.session.resolveTagTarget(revision); }),
                  RepositorySession::invalidTagRevisionMessage);
    }
    // The counter has stood at zero since the session was opened, so the refusals above cannot
    // have come from Git.
    EXPECT_EQ(f.fixture.executor->totalRunCount(), 0u);
}

TEST(TagCreationTests, RevisionNamingNoCommitFailsWithGitsOwnFailure) {
    TagCreationFixture f;
    // The first revision exists but is a tree, which cannot be peeled to a commit, and the second
    // names nothing at all. Both have to end the same way.
    for (const std::string revision : {"HEAD^{tree}", "no-such-revision"}) {
        SCOPED_TRACE(revision);
        try {
            (void)f.session.resolveTagTarget(revision);
            ADD_FAILURE() << "resolved";
        } catch (const GitCommandFailure& failure) {
            // An exit code is present only if a Git process ran and ended, which separates this
            // failure from a refusal made by the session itself.
            EXPECT_TRUE(failure.exitCode.has_value());
            EXPECT_EQ(failure.request.requestCase(), GitRequest::Case::resolveTagCreationTarget);
        }
    }
}

TEST(TagCreationTests, AnnotationSigningTakesTheLastEntryInGitsWordsWithoutTrimming) {
    TagCreationFixture f;
    const std::filesystem::path configuration = f.repository.gitDirectory() / "config";
    // Every case is written on top of this saved text, so entries from one case never pile up in
    // the next.
    const std::string original = readFile(configuration);
    struct Case {
        std::string lines;
        // No value means that the setting cannot be understood and that resolving must be refused,
        // in contrast to a setting that plainly says no.
        std::optional<bool> required;
    };
    // Letter case matters neither in the key nor in the words. As numbers 1 and 0 are accepted,
    // while 2 and -1 are refused. With two entries the later one counts: true followed by false
    // gives false. In the last case the quotes make the leading space part of the value, so "
    // true" is not the word true and is refused.
    const std::vector<Case> cases{
        {"\tforcesignannotated = yes\n", true},
        {"\tForceSignAnnotated = TRUE\n", true},
        {"\tforcesignannotated = On\n", true},
        {"\tforcesignannotated = 1\n", true},
        {"\tforcesignannotated =\n", true},
        {"\tforcesignannotated\n", true},
        {"\tforcesignannotated = OFF\n", false},
        {"\tforcesignannotated = no\n", false},
        {"\tforcesignannotated = 0\n", false},
        {"\tforcesignannotated = true\n\tforcesignannotated = false\n", false},
        {"\tforcesignannotated = 2\n", std::nullopt},
        {"\tforcesignannotated = -1\n", std::nullopt},
        {"\tforcesignannotated = enabled\n", std::nullopt},
        {"\tforcesignannotated = \" true\"\n", std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.lines);
        writeFile(configuration, original + "[tag]\n" + each.lines);
        if (each.required) {
            EXPECT_EQ(f.session.resolveTagTarget("HEAD").annotationSigningRequired, *each.required);
        } else {
            EXPECT_EQ(refusalMessage([&] { (void)f.session.resolveTagTarget("HEAD"); }),
                      RepositorySession::annotationSigningSettingInvalidMessage);
        }
    }

    // The repository's setting is listed after the global one and wins over it.
    writeFile(configuration, original + "[tag]\n\tforcesignannotated = false\n");
    f.repository.git({"config", "--global", "tag.forceSignAnnotated", "yes"});
    EXPECT_FALSE(f.session.resolveTagTarget("HEAD").annotationSigningRequired);
}

// Builds its own chain of executors, because the shared fixture has no place for the counter.
TEST(TagCreationTests, AStoppedCallerEndsWithCancellationAndLeavesNoReadRunning) {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    repository.commitFile("README", "first\n", "First");
    auto gate = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    // The counter wraps the gate and not the other way round, so a run waiting at the gate is
    // counted as under way. In the opposite order it would not yet have reached the counter, and
    // the zero below would prove nothing.
    auto counter = std::make_shared<InFlightExecutor>(gate);
    auto session = openSessionOn(repository, counter);
    gate->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::configuration; });
    std::stop_source caller;
    auto call = std::async(std::launch::async, [&] {
        return session->resolveTagTarget("HEAD", TaskContext{}.withStop(caller.get_token()));
    });
    // Waiting first makes sure that the stop arrives while a read is in progress and not before
    // the call has begun.
    ASSERT_TRUE(gate->waitUntilHeld());
    // The gate is still closed at this point, so the held read can end only through the stop and
    // not because it was let go.
    caller.request_stop();
    EXPECT_THROW((void)call.get(), CancellationError);
    // The call has already thrown, so a count above zero would mean that it returned without
    // waiting for its own read.
    EXPECT_EQ(counter->running, 0);

    // Opened so that nothing is held any more: the next call passes no stop token, and its
    // cancellation has to come from the closed session.
    gate->release();
    session->close();
    EXPECT_THROW((void)session->resolveTagTarget("HEAD"), CancellationError);
}

// ---- creation ----

TEST(TagCreationTests, LightweightAndAnnotatedTagsAreCreatedExactlyAsRequestedAndJournaled) {
    TagCreationFixture f;
    const std::string head = f.repository.headObjectID();
    struct Case {
        std::string name;
        // Whether there is an annotation decides the kind of tag, not whether it says anything:
        // "release-1" has none and refers straight to the commit, while "blank" holds just spaces
        // and a newline and still becomes a tag object.
        std::optional<std::string> annotation;
    };
    const std::vector<Case> cases{
        {"release-1", std::nullopt},
        // Kept verbatim: the comment line and the trailing blank lines are part of the message.
        {"release-2", "Release notes\n# not a comment\n\n\n"},
        {"release-3", "No final newline"},
        {"blank", "  \n"},
        {"empty", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const TagDetails details = f.session.createVerifiedTag(f.request(each.name, each.annotation));
        EXPECT_EQ(details.reference.rawValue(), "refs/tags/" + each.name);
        EXPECT_EQ(details.targetObjectID.text(), head);
        EXPECT_EQ(details.targetType, TagObjectType::commit);
        EXPECT_EQ(details.objectType, each.annotation ? TagObjectType::tag : TagObjectType::commit);
        // Compares the optionals themselves, so a missing annotation and one without text count as
        // different, and a newline added to "No final newline" would be noticed.
        EXPECT_EQ(details.annotation, each.annotation);
        // For a lightweight tag this is the commit's ID, for an annotated one the ID of the tag
        // object, so it can differ from targetObjectID.
        EXPECT_EQ(details.objectID.text(), f.repository.revParse("refs/tags/" + each.name));

        const std::optional<RepositoryActivityRecord> found = f.activityOf(details.reference.rawValue());
        ASSERT_TRUE(found);
        const RepositoryActivityRecord& record = *found;
        EXPECT_EQ(record.kind, RepositoryActivityKind::tag);
        EXPECT_EQ(record.source, RepositoryActivitySource::user);
        EXPECT_EQ(record.subject.title, "Create Tag");
        EXPECT_EQ(record.subject.detail, "refs/tags/" + each.name);
        EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
        EXPECT_EQ(record.referenceName, details.reference);
        EXPECT_EQ(record.afterObjectID, details.objectID);
        EXPECT_FALSE(record.diagnostics);
    }
    // Five creations leave five records, so none of them is journaled twice and no extra activity
    // appears beside them.
    EXPECT_EQ(f.activities().size(), cases.size());
    // The test asks for no refresh, so the snapshot has to show the last tag made without further
    // help.
    const auto snapshot = f.session.currentSnapshot();
    EXPECT_TRUE(
        std::any_of(snapshot.references.begin(), snapshot.references.end(),
                    [](const GitReference& reference) { return reference.fullName == "refs/tags/empty"; }));
    EXPECT_FALSE(f.session.inspect().isMutationExecuting);
}

TEST(TagCreationTests, SignedTagsEndInOneSSHSignatureBlockAfterTheRequestedText) {
    TagCreationFixture f;
    useSSHSigning(f.repository);

    f.repository.git({"config", "tag.gpgSign", "true"});
    // The text has no final newline, yet the stored annotation goes on with one before the
    // signature, because the signature block has to start on a line of its own. An unsigned tag
    // would keep the text as it is.
    const TagDetails required = f.session.createVerifiedTag(f.request("signed", "Signed release"));
    EXPECT_EQ(required.objectType, TagObjectType::tag);
    ASSERT_TRUE(required.annotation);
    ASSERT_TRUE(required.annotation->starts_with("Signed release\n"));
    // Cuts off the 15 characters of the text and its newline. The check accepts nothing before or
    // after the block, so the remainder must be exactly one signature.
    EXPECT_TRUE(containsSignatureArmor("SSH SIGNATURE",
                                       required.annotation->substr(std::string("Signed release\n").size())));
    EXPECT_TRUE(required.hasSignedAnnotation());

    // Signing only annotated tags.
    f.repository.git({"config", "--unset", "tag.gpgSign"});
    // The other setting was removed first, so the signature below can be put down to this one
    // alone.
    f.repository.git({"config", "tag.forceSignAnnotated", "true"});
    // This text already ends in a newline, and the signature follows it directly, so no blank line
    // is put in between.
    const TagDetails annotated = f.session.createVerifiedTag(f.request("annotated", "Notes\n"));
    ASSERT_TRUE(annotated.annotation);
    EXPECT_TRUE(annotated.annotation->starts_with("Notes\n-----BEGIN SSH SIGNATURE-----\n"));
    EXPECT_TRUE(annotated.hasSignedAnnotation());
}

TEST(TagCreationTests, InvalidNamesAndAnnotationsAreRefusedBeforeGitWithoutAJournalRecord) {
    TagCreationFixture f;
    // Resolved once and shared by all the requests, since resolving runs Git and would disturb the
    // count taken below.
    const TagCreationPreview preview = f.session.resolveTagTarget("HEAD");
    std::vector<TagCreationRequest> requests;
    // Each name breaks a rule for reference names or, like "-v1", could be taken for an option.
    // The rules apply to every part of a path, so "a/b.lock/c" and "a/.b" fail on a part in the
    // middle or at the end.
    for (const std::string name :
         {"", "-v1", "a..b", "v1.lock", "a/b.lock/c", "a b", "a~1", "a^", "a:b", "a?", "a*", "a[", "a\\b",
          "a/", "a//b", "a@{1}", ".hidden", "a/.b", "v1."}) {
        requests.push_back({.name = name, .preview = preview, .annotation = std::nullopt});
    }
    // The explicit length keeps the NUL and what follows it: 6 + 1 + 5 = 12 characters. Without it
    // the string would end at "before" and be valid. The name is a good one, so the annotation
    // alone causes the refusal.
    requests.push_back({.name = "nul", .preview = preview, .annotation = std::string("before\0after", 12)});

    const std::size_t runsBefore = f.fixture.executor->totalRunCount();
    for (const TagCreationRequest& request : requests) {
        SCOPED_TRACE(request.name);
        EXPECT_EQ(refusalMessage([&] { (void)f.session.createVerifiedTag(request); }),
                  RepositorySession::invalidTagRequestMessage);
    }
    EXPECT_EQ(f.fixture.executor->totalRunCount(), runsBefore);
    EXPECT_TRUE(f.activities().empty());
}

TEST(TagCreationTests, ASigningPolicyNeedsANonBlankAnnotationButLeavesLightweightTagsAlone) {
    TagCreationFixture f;
    f.repository.git({"config", "tag.gpgSign", "true"});
    // When every tag has to be signed, a lightweight one is not possible, so a missing annotation
    // is refused in the same way as one of whitespace.
    for (const std::optional<std::string>& annotation :
         {std::optional<std::string>(), std::optional<std::string>(" \n\t")}) {
        EXPECT_EQ(refusalMessage([&] { (void)f.session.createVerifiedTag(f.request("signed", annotation)); }),
                  RepositorySession::signedTagNeedsAnnotationMessage);
    }
    f.repository.git({"config", "--unset", "tag.gpgSign"});
    f.repository.git({"config", "tag.forceSignAnnotated", "true"});
    EXPECT_EQ(refusalMessage([&] { (void)f.session.createVerifiedTag(f.request("annotated", "\n\n")); }),
              RepositorySession::signedTagNeedsAnnotationMessage);
    EXPECT_TRUE(f.activities().empty());
    // Resolving the targets did run Git, so it is the repository commands that are counted here
    // and not the total.
    EXPECT_EQ(f.fixture.executor->runCount(GitRequest::Case::command), 0u);

    // The policy now covers annotated tags only, so a request without an annotation goes through
    // and stays a plain reference to the commit.
    const TagDetails light = f.session.createVerifiedTag(f.request("light"));
    EXPECT_EQ(light.objectType, TagObjectType::commit);
}

TEST(TagCreationTests, NamesInTheHierarchyOfAnotherTagAreRefusedButNeighboursAreNot) {
    TagCreationFixture f;
    f.repository.createTag("a");
    f.repository.createTag("c/d");
    // Git treats names as paths: "a/b" would need "a" to be a folder although it is a tag, and "c"
    // would take the place of the folder that holds "c/d".
    for (const std::string name : {"a/b", "c"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusalMessage([&] { (void)f.session.createVerifiedTag(f.request(name)); }),
                  RepositorySession::tagNameConflictMessage);
    }
    EXPECT_TRUE(f.activities().empty());
    // Sharing first letters is not enough for a conflict: "ab" begins with "a" but does not lie
    // under "a/", and "c-d" has no slash.
    for (const std::string name : {"ab", "A", "c-d"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW((void)f.session.createVerifiedTag(f.request(name)));
        EXPECT_TRUE(f.tagExists(name));
    }
}

TEST(TagCreationTests, AnExistingTagIsReturnedForReviewInsteadOfBeingReplaced) {
    TagCreationFixture f;
    f.repository.createTag("v1", "HEAD", "Existing");
    // Read before the attempt, so the comparison below shows that the error carries the tag as it
    // was, message and object ID included.
    const TagDetails existing = f.session.readExactTagDetails(*GitReferenceName::make("refs/tags/v1"));
    // Moves HEAD on, so that the request aims at another commit than the existing tag and
    // replacing it would make a visible difference.
    f.repository.commitFile("README", "second\n", "Second");
    try {
        (void)f.session.createVerifiedTag(f.request("v1", "Replacement"));
        ADD_FAILURE() << "created";
    } catch (const TagAlreadyExists& error) {
        EXPECT_EQ(error.details, existing);
        EXPECT_STREQ(error.what(), "This local tag already exists. Review it before moving it.");
    }
    EXPECT_TRUE(f.activities().empty());
}

TEST(TagCreationTests, SigningTurnedOnAfterThePreviewIsRefusedAndNothingIsWritten) {
    TagCreationFixture f;
    // The preview in this request says that no signing is needed. Once the setting changes, that
    // answer is out of date, and creation must notice it before writing an unsigned tag.
    const TagCreationRequest reviewed = f.request("v1", "Notes");
    f.repository.git({"config", "tag.gpgSign", "true"});
    EXPECT_EQ(refusalMessage([&] { (void)f.session.createVerifiedTag(reviewed); }),
              RepositorySession::tagCreationPolicyChangedMessage);
    EXPECT_FALSE(f.tagExists("v1"));
    EXPECT_TRUE(f.activities().empty());
}

TEST(TagCreationTests, AnUnconfirmedCreationFailsWithItsCauseAndEndsTheActivity) {
    struct Case {
        std::string description;
        // The kind of Git run that the gate stops, which fixes the moment at which the
        // interference takes place.
        GitRequest::Case heldRequest;
        // Runs while the request is held.
        std::function<void(TagCreationFixture&)> meanwhile;
        std::string_view cause;
        RepositoryActivityOutcome outcome;
    };
    const std::vector<Case> cases{
        {"Git refuses a tag made meanwhile", GitRequest::Case::command,
         [](TagCreationFixture& f) { f.repository.createTag("v1", "HEAD~1"); }, "already exists",
         RepositoryActivityOutcome::failed},
        {"tag moved before it was read back", GitRequest::Case::tagDetails,
         [](TagCreationFixture& f) {
             // By now the creating command has run, so the tag exists but names another commit
             // than the one requested. Reading it back is what brings the difference to light.
             f.repository.git({"tag", "-f", "v1", "HEAD~1"});
         },
         RepositorySession::createdTagUnconfirmedMessage, RepositoryActivityOutcome::failed},
        {"session closed while Git was about to run", GitRequest::Case::command,
         [](TagCreationFixture& f) { f.session.close(); }, "", RepositoryActivityOutcome::interrupted},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.description);
        TagCreationFixture f;
        // Gives HEAD a parent, since two of the cases point the tag at HEAD~1.
        f.repository.commitFile("README", "second\n", "Second");
        // Built before the gate is armed, so that resolving the target is not held.
        const TagCreationRequest request = f.request("v1");
        f.fixture.executor->holdWhen(
            [&](const GitRequest& held) { return held.requestCase() == each.heldRequest; });
        auto creation = std::async(std::launch::async, [&] { return f.session.createVerifiedTag(request); });
        ASSERT_TRUE(f.fixture.executor->waitUntilHeld());
        // Runs strictly between the hold and the release, which makes the race come out the same
        // way each time.
        each.meanwhile(f);
        f.fixture.executor->release();
        try {
            (void)creation.get();
            ADD_FAILURE() << "confirmed";
        } catch (const TagCreationFailure& failure) {
            EXPECT_EQ(failure.reference.rawValue(), "refs/tags/v1");
            EXPECT_TRUE(failure.message.starts_with(
                "Tag creation was not confirmed. Inspect v1 before trying to create it again. "))
                << failure.message;
            EXPECT_NE(failure.message.find(each.cause), std::string::npos) << failure.message;
        }
        const std::vector<RepositoryActivityRecord> records = f.activities();
        // One record exists even though the creation was not confirmed, so the user can still find
        // out that it was tried.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().outcome, each.outcome);
        // An activity that did not complete says why, whereas the completed ones above carry no
        // diagnostics.
        EXPECT_TRUE(records.front().diagnostics);
        // The flag has to drop after a failure too, or the session would go on reporting a
        // mutation that has ended.
        EXPECT_FALSE(f.session.inspect().isMutationExecuting);
    }
}

// ---- signature armour ----

TEST(TagCreationTests, SignatureArmorIsOneCompleteBlockOfTheGivenKind) {
    for (const std::string kind : {"PGP SIGNATURE", "PGP MESSAGE", "SIGNED MESSAGE", "SSH SIGNATURE"}) {
        SCOPED_TRACE(kind);
        const std::string opening = "-----BEGIN " + kind + "-----\n";
        const std::string closing = "-----END " + kind + "-----\n";
        EXPECT_TRUE(containsSignatureArmor(kind, opening + "AAAA\n" + closing));
        // The body need not end in a newline: a single "x" directly before the closing line is
        // enough.
        EXPECT_TRUE(containsSignatureArmor(kind, opening + "x" + closing));
        // Opening and closing lines with nothing in between hold no signature.
        EXPECT_FALSE(containsSignatureArmor(kind, opening + closing));
        EXPECT_FALSE(
            containsSignatureArmor(kind, opening + "AAAA\n" + closing.substr(0, closing.size() - 1)));
        // Text in front of the block makes it fail, and so does one more newline after it. Callers
        // must therefore cut off the message before asking.
        EXPECT_FALSE(containsSignatureArmor(kind, "text\n" + opening + "AAAA\n" + closing));
        EXPECT_FALSE(containsSignatureArmor(kind, opening + "AAAA\n" + closing + "\n"));
        // A complete block is still rejected when another kind is asked for: PGP SIGNATURE blocks
        // are tested as SSH, the other three as PGP SIGNATURE.
        EXPECT_FALSE(containsSignatureArmor(kind == "PGP SIGNATURE" ? "SSH SIGNATURE" : "PGP SIGNATURE",
                                            opening + "AAAA\n" + closing));
    }
}

} // namespace tag_creation_tests
} // namespace vandrel
