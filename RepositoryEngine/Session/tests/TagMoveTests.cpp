/*
 * Moves existing tags through a session and follows what happens to the original at each stage. A
 * request pairs the tag as reviewed with a resolved replacement, and a move checks both, keeps the
 * original under a hidden reference and in a recovery artifact, and then has Git update the tag.
 * The tests interfere before, between and after these steps, holding the executor where the timing
 * matters. What is left behind depends on the stage reached: nothing after an early refusal, but a
 * journal entry and the hidden reference once retention has succeeded.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "RepositoryEngine/Session/tests/TagTestSupport.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace tag_move_tests {

using namespace session_testing;
using namespace tag_testing;

// The name has to form a valid reference, because the result is used without being checked.
GitReferenceName tagReference(std::string_view name) {
    return *GitReferenceName::make("refs/tags/" + std::string(name));
}

// Picks Git's runs of one kind of repository command.
template <class Case>
bool runsCommand(const GitRequest& request) {
    // Yields null for a request that is no repository command, so the alternative inside is looked
    // at only when there is one. That lets the test hold one kind of command while others run on.
    const auto* command = std::get_if<GitRequest::Command>(&request.value());
    return command && std::holds_alternative<Case>(command->command.value);
}

// A repository with a commit `first`, tagged by the test, and a later commit `second` at HEAD.
struct TagMoveFixture {
    // The order of the members does the work here: the journal exists before withJournal reads it,
    // and the first commit's ID is taken before the second commit moves HEAD. Declaring `second`
    // ahead of `first` would give both the same ID.
    explicit TagMoveFixture(RepositorySession::Dependencies dependencies = {})
        : fixture(openSession(withJournal(std::move(dependencies)))),
          first(fixture.repository.headObjectID()),
          second(fixture.repository.commitFile("README", "second\n", "Second")) {}

    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    SessionFixture fixture;
    std::string first;
    std::string second;

    // Replaces whatever journal was passed in and leaves the other dependencies alone, so a test
    // can set a recovery folder and still find its entries in the fixture's journal.
    RepositorySession::Dependencies withJournal(RepositorySession::Dependencies dependencies) const {
        dependencies.journal = journal;
        return dependencies;
    }
    testing::TemporaryRepository& repository() { return fixture.repository; }
    RepositorySession& session() { return *fixture.session; }

    TagDetails details(std::string_view name) { return session().readExactTagDetails(tagReference(name)); }
    // Reads the tag and resolves the target now, so anything a test changes afterwards counts as a
    // change after the review. Without a revision the target is the second commit.
    TagMoveRequest request(std::string_view name, std::optional<std::string> annotation,
                           std::optional<std::string> revision = std::nullopt) {
        return TagMoveRequest{
            .existing = details(name),
            .replacement = {.name = std::string(name),
                            .preview = session().resolveTagTarget(revision.value_or(second)),
                            .annotation = std::move(annotation)}};
    }
    // Lists everything under the hidden prefix, not just the entry of one activity, so an empty
    // result means that nothing was kept at all.
    std::string hiddenReferences() {
        return repository().git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/vandrel/"});
    }
    // The activity's ID is part of the hidden name, which is how a journal entry leads back to the
    // object it retained.
    std::string hiddenOriginal(const UUID& activity) {
        return repository().revParse(RecoveryReferenceTarget::hiddenReferenceName(activity, "original"));
    }
    std::optional<RepositoryActivityRecord> activity(const UUID& id) {
        for (const RepositoryActivityRecord& record : activityRecords(*journal)) {
            if (record.id == id) {
                return record;
            }
        }
        return std::nullopt;
    }
    // Finds a file of the artifact by its name alone, ignoring the folder. The session must have a
    // recovery root. If no component matches, the test is marked as failed and an empty text is
    // returned, so the caller carries on.
    std::string component(const RecoveryArtifactManifest& manifest, std::string_view fileName) {
        const RecoveryArtifactCatalog catalog(*session().recoveryRoot(),
                                              RecoveryArtifactCatalog::defaultRetentionDays);
        for (const RecoveryArtifactComponent& each : manifest.components) {
            const std::filesystem::path path = catalog.componentURL(each);
            if (path.filename() == fileName) {
                return readFile(path);
            }
        }
        ADD_FAILURE() << "no component " << fileName;
        return {};
    }
};

TEST(TagMoveTests, AnAnnotatedTagIsReplacedAndItsOriginalKeptUnderTheHiddenReferenceAndArtifact) {
    TagMoveFixture f;
    f.repository().createTag("v1", f.first, "Original\n");
    const TagMoveRequest request = f.request("v1", "Moved\n");
    // The ID of the tag object and not of the commit it names. The object holds the message, so
    // keeping the commit alone would lose it.
    const std::string original = request.existing.objectID.text();

    const TagDetails moved = f.session().moveVerifiedTag(request);
    EXPECT_EQ(moved.reference.rawValue(), "refs/tags/v1");
    EXPECT_EQ(moved.objectType, TagObjectType::tag);
    EXPECT_EQ(moved.targetObjectID.text(), f.second);
    EXPECT_EQ(moved.annotation, "Moved\n");
    EXPECT_EQ(moved.objectID.text(), f.repository().revParse("refs/tags/v1"));
    EXPECT_NE(moved.objectID.text(), original);

    const std::vector<OperationJournalEntry> entries = f.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    const OperationJournalEntry& entry = entries.front();
    // The command records both the old and the new object ID, so the entry says exactly what was
    // replaced by what.
    EXPECT_EQ(entry.command,
              RepositoryCommand::moveVerifiedTag(tagReference("v1"), GitObjectID{original}, moved.objectID));
    ASSERT_TRUE(entry.context);
    EXPECT_EQ(entry.context->originalReference, tagReference("v1"));
    EXPECT_EQ(entry.context->originalObjectID, GitObjectID{original});
    EXPECT_FALSE(entry.context->targetReference || entry.context->targetObjectID);
    EXPECT_FALSE(entry.originalHEAD);
    ASSERT_TRUE(entry.recoveryArtifact);
    EXPECT_EQ(entry.recoveryArtifact->kind, RecoveryArtifactKind::movedTag);
    // One ID ties together the journal entry, the artifact, the hidden reference and the activity
    // record, and the checks below use it to look each of them up.
    EXPECT_EQ(entry.recoveryArtifact->id, entry.id);
    // The file has two lines, the full reference name and the original object ID, which is enough
    // to point the tag back.
    EXPECT_EQ(f.component(*entry.recoveryArtifact, "retained-reference.txt"),
              "refs/tags/v1\n" + original + "\n");
    // Once the tag has moved, no visible reference leads to the old object. The hidden one keeps
    // it reachable, so Git's garbage collection does not remove it.
    EXPECT_EQ(f.hiddenOriginal(entry.id), original);

    const std::optional<RepositoryActivityRecord> record = f.activity(entry.id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(record->afterObjectID, moved.objectID);
    EXPECT_FALSE(f.session().inspect().isMutationExecuting);
}

TEST(TagMoveTests, ALightweightTagStaysLightweightUnlessGivenAnAnnotation) {
    struct Case {
        // With no annotation the moved tag refers straight to the commit. With one, the same
        // lightweight tag becomes a tag object.
        std::optional<std::string> annotation;
        TagObjectType objectType;
    };
    for (const Case& each :
         {Case{std::nullopt, TagObjectType::commit}, Case{"Now annotated", TagObjectType::tag}}) {
        SCOPED_TRACE(each.annotation.value_or("(none)"));
        TagMoveFixture f;
        f.repository().createTag("light", f.first);
        const TagDetails moved = f.session().moveVerifiedTag(f.request("light", each.annotation));
        EXPECT_EQ(moved.objectType, each.objectType);
        EXPECT_EQ(moved.annotation, each.annotation);
        EXPECT_EQ(moved.targetObjectID.text(), f.second);
        // The suffix peels a tag object and leaves a commit as it is, so one check serves both
        // cases.
        EXPECT_EQ(f.repository().revParse("refs/tags/light^{commit}"), f.second);
    }
}

TEST(TagMoveTests, ASignedTagIsSignedAgainWhenSigningIsOtherwiseOff) {
    TagMoveFixture f;
    useSSHSigning(f.repository());
    // Signed by an explicit option and not by configuration, so the repository's policy stays off.
    f.repository().git({"tag", "-s", "-m", "Signed", "v1", f.first});
    ASSERT_TRUE(f.details("v1").hasSignedAnnotation());

    const TagMoveRequest request = f.request("v1", "Moved");
    // Makes sure that the configuration does not ask for a signature. The one found below can then
    // only be there because the original was signed.
    ASSERT_FALSE(request.replacement.preview.signingRequired);
    const TagDetails moved = f.session().moveVerifiedTag(request);
    ASSERT_TRUE(moved.annotation);
    EXPECT_TRUE(moved.annotation->starts_with("Moved\n-----BEGIN SSH SIGNATURE-----\n")) << *moved.annotation;
    EXPECT_TRUE(moved.hasSignedAnnotation());
}

TEST(TagMoveTests, RefusalsBeforeRetentionLeaveTheTagTheJournalAndTheHiddenReferencesAlone) {
    struct Case {
        // Each function returns the request as the caller would have it, even when the repository
        // has moved on since.
        std::string description;
        // Tags the repository and returns the request to make, changing the repository afterwards as
        // another program would.
        std::function<TagMoveRequest(TagMoveFixture&)> prepare;
        std::string_view message;
    };
    const std::string_view nothingToMove = RepositorySession::tagMoveNothingToMoveMessage;
    const std::string_view annotationRequired = RepositorySession::replacementAnnotationRequiredMessage;
    const std::string_view reviewChanged = RepositorySession::tagMoveReviewChangedMessage;
    const auto annotated = [](TagMoveFixture& f) { f.repository().createTag("v1", f.first, "Original\n"); };
    const std::vector<Case> cases{
        {"already at the commit",
         [&](TagMoveFixture& f) {
             annotated(f);
             // The third argument aims the replacement at the first commit, where the tag already
             // is. A new message alone does not count as a move.
             return f.request("v1", "Again\n", f.first);
         },
         nothingToMove},
        {"renamed in letter case",
         [&](TagMoveFixture& f) {
             annotated(f);
             TagMoveRequest request = f.request("v1", "Moved\n");
             // The target commit does differ here, so it is the name that is refused: "V1" and
             // "v1" are not taken as one tag, and a move does not rename.
             request.replacement.name = "V1";
             return request;
         },
         nothingToMove},
        {"annotated tag without annotation",
         [&](TagMoveFixture& f) {
             annotated(f);
             // Without an annotation the replacement would be a lightweight tag, and the move
             // would silently drop the original's message.
             return f.request("v1", std::nullopt);
         },
         annotationRequired},
        {"annotated tag with a blank annotation",
         [&](TagMoveFixture& f) {
             annotated(f);
             return f.request("v1", " \n\t\n");
         },
         annotationRequired},
        {"annotation holding NUL",
         [&](TagMoveFixture& f) {
             f.repository().createTag("v1", f.first);
             // The length of 3 keeps the NUL inside the string. The tag is lightweight, for which
             // no annotation is needed, so the NUL itself must be the reason.
             return f.request("v1", std::string("a\0b", 3));
         },
         annotationRequired},
        {"a branch instead of a tag",
         [&](TagMoveFixture& f) {
             annotated(f);
             TagMoveRequest request = f.request("v1", "Moved\n");
             // Changed after the details were read, so the object IDs still fit and the kind of
             // reference is all that is wrong.
             request.existing.reference = *GitReferenceName::make("refs/heads/main");
             return request;
         },
         RepositorySession::chooseExactTagMessage},
        {"tag re-made after the review",
         [&](TagMoveFixture& f) {
             annotated(f);
             TagMoveRequest request = f.request("v1", "Moved\n");
             // A tag object's ID covers its tagger time. With the same name, message, target and
             // time, the re-made tag would be the identical object and there would be no change to
             // detect.
             f.repository().advanceClock(60);
             f.repository().git({"tag", "-f", "-a", "-m", "Original\n", "v1", f.first});
             return request;
         },
         reviewChanged},
        {"signing turned on after the review",
         [&](TagMoveFixture& f) {
             annotated(f);
             TagMoveRequest request = f.request("v1", "Moved\n");
             f.repository().git({"config", "tag.gpgSign", "true"});
             return request;
         },
         reviewChanged},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.description);
        TagMoveFixture f;
        const TagMoveRequest request = each.prepare(f);
        // Taken after the preparation, which itself creates and re-makes tags. The listing
        // includes object IDs, so a tag replaced under the same name would show as well.
        const std::string before = f.repository().git({"for-each-ref", "refs/tags/"});
        EXPECT_EQ(refusalMessage([&] { (void)f.session().moveVerifiedTag(request); }), each.message);
        EXPECT_EQ(f.repository().git({"for-each-ref", "refs/tags/"}), before);
        EXPECT_EQ(f.hiddenReferences(), "");
        EXPECT_TRUE(f.journal->legacyEntries().empty());
        // No activity either: a request that fails these checks is turned down before the move is
        // recorded.
        EXPECT_TRUE(activityRecords(*f.journal).empty());
        EXPECT_FALSE(f.session().inspect().isMutationExecuting);
    }
}

// Git would read seven digits as a revision (a branch of that name first), so the move never asks it.
TEST(TagMoveTests, AShortTargetIsRefusedBeforeAnyGitRuns) {
    TagMoveFixture f;
    f.repository().createTag("v1", f.first);
    TagMoveRequest request = f.request("v1", std::nullopt);
    // The branch points at the first commit, while the digits are meant for the second. If Git
    // were asked, the name could lead to the wrong commit without any error.
    f.repository().createBranch(f.second.substr(0, 7), f.first);
    request.replacement.preview.targetObjectID = GitObjectID{f.second.substr(0, 7)};
    const std::size_t runs = f.fixture.executor->totalRunCount();
    EXPECT_EQ(refusalMessage([&] { (void)f.session().moveVerifiedTag(request); }),
              RepositorySession::exactTagTargetRequiredMessage);
    // Creating a tag from the same replacement follows the same rule, so neither path accepts a
    // shortened ID.
    EXPECT_EQ(refusalMessage([&] { (void)f.session().createVerifiedTag(request.replacement); }),
              RepositorySession::exactTagTargetRequiredMessage);
    EXPECT_EQ(f.fixture.executor->totalRunCount(), runs);
    // Comes after the run count has been compared, since reading the details runs Git.
    EXPECT_EQ(f.details("v1").targetObjectID.rawValue, f.first);
}

TEST(TagMoveTests, WithoutRecoveryStorageTheJustCreatedHiddenReferenceIsRemovedAgain) {
    // A relative folder cannot serve as recovery storage here, so the move fails while keeping the
    // original, after the hidden reference has been written.
    TagMoveFixture f({.recoveryFolder = std::filesystem::path("relative")});
    f.repository().createTag("v1", f.first, "Original\n");
    const TagMoveRequest request = f.request("v1", "Moved\n");

    const std::optional<GitCommandFailure> failure =
        failureOf([&] { (void)f.session().moveVerifiedTag(request); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, RepositorySession::recoveryStorageUnavailableMessage);
    // The failure names the move as its request, although the command that would update the tag
    // was not run. The caller thus learns which operation failed, with the object ID it expected.
    const auto* command = std::get_if<GitRequest::Command>(&failure->request.value());
    ASSERT_TRUE(command);
    const auto* move = std::get_if<RepositoryCommand::MoveVerifiedTag>(&command->command.value);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->expectedObjectID, request.existing.objectID);
    // One command writes the hidden reference and the other removes it. A third would mean that
    // the move had gone on without a complete backup.
    EXPECT_EQ(f.fixture.executor->runCount(GitRequest::Case::command), 2u);
    EXPECT_EQ(f.hiddenReferences(), "");
    EXPECT_EQ(f.details("v1"), request.existing);
    EXPECT_TRUE(f.journal->legacyEntries().empty());
}

TEST(TagMoveTests, ATagChangedWhileTheReplacementWasPreparedStopsBeforeTheUpdate) {
    TagMoveFixture f;
    f.repository().createTag("v1", f.first, "Original\n");
    const TagMoveRequest request = f.request("v1", "Moved\n");
    // Held at the write of the hidden reference, so the review checks have passed but the tag
    // itself has not been touched.
    f.fixture.executor->holdWhen(runsCommand<RepositoryCommand::UpdateRecoveryReference>);
    auto move = std::async(std::launch::async, [&] { return f.session().moveVerifiedTag(request); });
    ASSERT_TRUE(f.fixture.executor->waitUntilHeld());
    // Same commit and another message, so the tag differs in its object ID alone, and that has to
    // be enough to stop the move.
    f.repository().git({"tag", "-f", "-a", "-m", "Other\n", "v1", f.first});
    const std::string other = f.repository().revParse("refs/tags/v1");
    f.fixture.executor->release();

    EXPECT_EQ(refusalMessage([&] { (void)move.get(); }),
              RepositorySession::tagChangedDuringMovePreparationMessage);
    // The other program's tag is still in place, so the move did not write over it.
    EXPECT_EQ(f.repository().revParse("refs/tags/v1"), other);
    const std::vector<OperationJournalEntry> entries = f.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The reviewed original stays retained even though the move was given up, and the journal
    // entry still leads to it.
    EXPECT_EQ(f.hiddenOriginal(entries.front().id), request.existing.objectID.text());
    const std::optional<RepositoryActivityRecord> record = f.activity(entries.front().id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, RepositoryActivityOutcome::failed);
    // The single command is the write of the hidden reference. The outcome is therefore known to
    // be a failure, as no update of the tag was tried.
    EXPECT_EQ(f.fixture.executor->runCount(GitRequest::Case::command), 1u);
}

TEST(TagMoveTests, ATagUpdatedByAnotherProgramAfterTheLastCheckMakesGitRefuseAndTheOutcomeUncertain) {
    TagMoveFixture f;
    f.repository().createTag("v1", f.first, "Original\n");
    const TagMoveRequest request = f.request("v1", "Moved\n");
    // Held at the update itself, after the session's last look at the tag. From here on, the
    // object ID that Git is told to expect is the one remaining protection.
    f.fixture.executor->holdWhen(runsCommand<RepositoryCommand::MoveVerifiedTag>);
    auto move = std::async(std::launch::async, [&] { return f.session().moveVerifiedTag(request); });
    ASSERT_TRUE(f.fixture.executor->waitUntilHeld());
    // Puts the tag directly on the second commit. That is the commit the move aims for too, but
    // the object is not the expected one, so Git must still refuse.
    f.repository().git({"update-ref", "refs/tags/v1", f.second});
    f.fixture.executor->release();

    try {
        (void)move.get();
        ADD_FAILURE() << "moved";
    } catch (const TagMoveFailure& failure) {
        EXPECT_EQ(failure.message, RepositorySession::tagMoveUnconfirmedMessage);
        // The update was handed to Git, so the session cannot say for certain whether the tag
        // changed. The activity therefore ends as interrupted and not as failed, as it does when
        // the change is found beforehand.
        EXPECT_TRUE(failure.outcomeUncertain);
    }
    EXPECT_EQ(f.repository().revParse("refs/tags/v1"), f.second);
    const std::vector<OperationJournalEntry> entries = f.journal->legacyEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The original is kept here as well, so it can be recovered whichever way the update went.
    EXPECT_EQ(f.hiddenOriginal(entries.front().id), request.existing.objectID.text());
    const std::optional<RepositoryActivityRecord> record = f.activity(entries.front().id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, RepositoryActivityOutcome::interrupted);
    EXPECT_FALSE(f.session().inspect().isMutationExecuting);
}

} // namespace tag_move_tests
} // namespace vandrel
