/*
 * Reads single tags through a session and compares the result with what Git itself reports for the
 * repository. The tests cover which references are turned away before Git runs, how many runs a
 * plain and a nested tag take, and how a change in the middle of a read is noticed. Setup commands
 * go straight to the repository and not through the session's executor, so they do not show in the
 * run counts.
 */
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace vandrel {
namespace tag_details_tests {

using namespace session_testing;

// Throws when the text cannot be made into a reference name. The odd names used below, such as
// "refs/tags/a b", have to get past this point, so that it is the session that refuses them.
GitReferenceName reference(std::string_view text) {
    std::optional<GitReferenceName> name = GitReferenceName::make(text);
    if (!name) {
        throw std::invalid_argument("not a reference name: " + std::string(text));
    }
    return std::move(*name);
}

// Removes the newlines at the end of Git's output, which would otherwise make every comparison
// with an object ID fail.
std::string revParse(const testing::TemporaryRepository& repository, const std::string& revision) {
    std::string text = repository.git({"rev-parse", revision});
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Also checks that the failure is the session's own, recognised by a missing exit code and by the
// references request it carries. Other exceptions, a cancellation for example, pass through, and a
// read that succeeds returns a text that matches no expected message.
std::string refusalMessage(const std::function<void()>& read) {
    try {
        read();
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.request, GitRequest::references());
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    }
    return "(no refusal)";
}

TEST(TagDetailsTests, ReferencesThatAreNoExactLocalTagAreRefusedWithoutRunningGit) {
    SessionFixture fixture = openSession();
    // The first two are well-formed names outside refs/tags/. The rest lie inside it but are no
    // valid tag names.
    for (const std::string_view text : {"refs/heads/main", "refs/remotes/origin/v1", "refs/tags/-v1",
                                        "refs/tags/x.lock", "refs/tags/a b", "refs/tags/a*"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(refusalMessage([&] { (void)fixture.session->readExactTagDetails(reference(text)); }),
                  RepositorySession::chooseExactTagMessage);
    }
    EXPECT_EQ(fixture.executor->totalRunCount(), 0u);
}

TEST(TagDetailsTests, TagsOfACommitAreReadOnceAndReturnedAsGitGivesThem) {
    SessionFixture fixture = openSession();
    const std::string head = revParse(fixture.repository, "HEAD");
    fixture.repository.git({"tag", "light"});
    fixture.repository.git({"tag", "-a", "-m", "Release one", "annotated"});
    const std::string tagObject = revParse(fixture.repository, "refs/tags/annotated");

    const TagDetails light = fixture.session->readExactTagDetails(reference("refs/tags/light"));
    // A lightweight tag has no object of its own, so the tag and its target share one ID.
    EXPECT_EQ(light.objectID.text(), head);
    EXPECT_EQ(light.targetObjectID.text(), head);
    EXPECT_FALSE(light.isAnnotated());

    const TagDetails annotated = fixture.session->readExactTagDetails(reference("refs/tags/annotated"));
    EXPECT_EQ(annotated.reference.rawValue(), "refs/tags/annotated");
    EXPECT_EQ(annotated.objectID.text(), tagObject);
    EXPECT_EQ(annotated.objectType, TagObjectType::tag);
    EXPECT_EQ(annotated.targetObjectID.text(), head);
    EXPECT_EQ(annotated.targetType, TagObjectType::commit);
    // Two reads and two runs: a tag that refers directly to a commit, or whose object does, needs
    // no further question.
    EXPECT_EQ(fixture.executor->totalRunCount(), 2u);
}

TEST(TagDetailsTests, NestedTagPeelsToItsCommitAndKeepsTheOuterTagsFields) {
    SessionFixture fixture = openSession();
    const std::string head = revParse(fixture.repository, "HEAD");
    fixture.repository.git({"tag", "-a", "-m", "inner", "inner"});
    // Tags the inner tag and not its commit, so the chain is outer, inner, commit and takes two
    // steps to peel.
    fixture.repository.git({"tag", "-a", "-m", "Outer notes", "outer", "refs/tags/inner"});
    const std::string outerObject = revParse(fixture.repository, "refs/tags/outer");

    const TagDetails details = fixture.session->readExactTagDetails(reference("refs/tags/outer"));
    EXPECT_EQ(details.reference.rawValue(), "refs/tags/outer");
    EXPECT_EQ(details.objectID.text(), outerObject);
    EXPECT_EQ(details.objectType, TagObjectType::tag);
    EXPECT_EQ(details.targetObjectID.text(), head);
    EXPECT_EQ(details.targetType, TagObjectType::commit);
    ASSERT_TRUE(details.annotation.has_value());
    EXPECT_NE(details.annotation->find("Outer notes"), std::string::npos);
    EXPECT_TRUE(details.taggerName.has_value());
    // A nested tag costs four runs, two of them for tag details, against one for a tag placed on a
    // commit. An extra or missing step in the peeling would change these numbers.
    EXPECT_EQ(fixture.executor->totalRunCount(), 4u);
    EXPECT_EQ(fixture.executor->runCount(GitRequest::Case::tagDetails), 2u);
}

TEST(TagDetailsTests, NestedTagMovedWhileItsTargetIsResolvedIsRefused) {
    SessionFixture fixture = openSession();
    fixture.repository.git({"tag", "-a", "-m", "inner", "inner"});
    fixture.repository.git({"tag", "-a", "-m", "outer", "outer", "refs/tags/inner"});
    // By the time this request comes up the outer tag has been read once, so there is something to
    // compare a later state with.
    fixture.executor->holdWhen(
        [](const GitRequest& request) { return request.requestCase() == GitRequest::Case::tagObjectType; });

    auto read = std::async(std::launch::async, [&] {
        return refusalMessage(
            [&] { (void)fixture.session->readExactTagDetails(reference("refs/tags/outer")); });
    });
    ASSERT_TRUE(fixture.executor->waitUntilHeld());
    // The target stays the same and the message differs, so the tag gets a new object ID while
    // still leading to the same commit. Comparing the final commits would not reveal the change.
    fixture.repository.git({"tag", "-f", "-a", "-m", "moved", "outer", "refs/tags/inner"});
    fixture.executor->release();
    EXPECT_EQ(read.get(), RepositorySession::tagChangedWhileLoadingMessage);
}

TEST(TagDetailsTests, MissingTagPassesGitsFailureThroughAndClosedSessionCancels) {
    SessionFixture fixture = openSession();
    EXPECT_THROW((void)fixture.session->readExactTagDetails(reference("refs/tags/none")), GitCommandFailure);
    // This tag exists, so the exception after closing cannot be due to a missing one.
    fixture.repository.git({"tag", "v1"});
    fixture.session->close();
    EXPECT_THROW((void)fixture.session->readExactTagDetails(reference("refs/tags/v1")), CancellationError);
}

} // namespace tag_details_tests
} // namespace vandrel
