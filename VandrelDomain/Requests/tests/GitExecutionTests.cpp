/*
 * Checks the JSON form, equality and hashing of execution events and of the failure that a Git
 * command reports. Both types carry a GitRequest, so the tests also cover how a request's JSON and
 * its decoding errors nest inside them. Exact JSON text is compared beside the round trips,
 * because a round trip alone would not notice encoder and decoder changing together.
 */
#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace git_execution_tests {

using Kind = DecodingError::Kind;

TEST(GitExecutionEventTests, EachCaseKeepsItsPayloadThroughTheJSONForm) {
    EXPECT_EQ(encodeJSONText(GitExecutionEvent::progress("Receiving objects: 50%")),
              R"({"progress":{"message":"Receiving objects: 50%"}})");
    EXPECT_EQ(encodeJSONText(GitExecutionEvent::started(GitRequest::status(true))),
              R"({"started":{"request":{"status":{"includeIgnored":true}}}})");
    EXPECT_EQ(encodeJSONText(GitExecutionEvent::completed(GitResponse::count(7))),
              R"({"completed":{"response":{"count":{"_0":7}}}})");

    // Three pairs, each pair sharing a case and differing only in its payload; the progress pair
    // differs in one capital letter.
    const GitExecutionEvent events[] = {
        GitExecutionEvent::started(GitRequest::references()),
        GitExecutionEvent::started(GitRequest::stashes()),
        GitExecutionEvent::progress("Counting objects"),
        GitExecutionEvent::progress("counting objects"),
        GitExecutionEvent::completed(GitResponse::completed()),
        GitExecutionEvent::completed(GitResponse::boolean(false)),
    };
    std::unordered_set<GitExecutionEvent> distinct;
    for (const auto& event : events) {
        const auto decoded = decodeJSONText<GitExecutionEvent>(encodeJSONText(event));
        EXPECT_EQ(decoded, event) << encodeJSONText(event);
        EXPECT_EQ(std::hash<GitExecutionEvent>{}(decoded), std::hash<GitExecutionEvent>{}(event));
        distinct.insert(decoded);
    }
    // All six must survive as separate members, so equality has to look at the payload as well as
    // the case.
    EXPECT_EQ(distinct.size(), std::size(events));
    // The empty object belongs to the nested request, whose own error has to come through the
    // event's decoding.
    expectDecodingFails<GitExecutionEvent>(R"({"started":{"request":{}}})", Kind::typeMismatch,
                                           invalidNumberOfKeysDescription);
    expectDecodingFails<GitExecutionEvent>(R"({"progress":{}})", Kind::keyNotFound);
}

TEST(GitCommandFailureTests, ShowsItsMessageAloneAndTellsAbsentFromZeroExitCode) {
    const CloneRequest clone{.remoteURL = "https://example.com/a.git",
                             .destinationURL = FileURL::fromPath("/tmp/a").value(),
                             .branch = std::nullopt,
                             .recurseSubmodules = false};
    const GitCommandFailure signalled(GitRequest::clone(clone), std::nullopt,
                                      "fatal: the remote end hung up unexpectedly");
    EXPECT_STREQ(signalled.what(), "fatal: the remote end hung up unexpectedly");

    // Request and message are taken over unchanged, so the absent exit code against 0 is the only
    // difference.
    const GitCommandFailure exitedZero(signalled.request, 0, signalled.message);
    EXPECT_NE(signalled, exitedZero);
    EXPECT_EQ(exitedZero, GitCommandFailure(signalled.request, 0, signalled.message));
    EXPECT_NE(exitedZero, GitCommandFailure(signalled.request, 128, signalled.message));
    EXPECT_NE(exitedZero, GitCommandFailure(GitRequest::references(), 0, signalled.message));
    // The repeated failure collapses into one member, which needs hash and equality to agree.
    EXPECT_EQ((std::unordered_set<GitCommandFailure>{signalled, exitedZero, exitedZero}.size()), 2U);

    const std::string withoutExitCode = encodeJSONText(signalled);
    // An absent exit code leaves the key out altogether; it is not written as null.
    EXPECT_EQ(withoutExitCode.find("exitCode"), std::string::npos);
    EXPECT_EQ(decodeJSONText<GitCommandFailure>(withoutExitCode), signalled);
    const std::string failed =
        encodeJSONText(GitCommandFailure(GitRequest::references(), -1, "Git command failed."));
    EXPECT_EQ(failed, R"({"exitCode":-1,"message":"Git command failed.","request":{"references":{}}})");
    EXPECT_EQ(decodeJSONText<GitCommandFailure>(failed).exitCode, -1);

    // 2147483648 is one more than the largest signed 32-bit integer, so it must be rejected and
    // not wrapped to a negative code.
    expectDecodingFails<GitCommandFailure>(
        R"({"exitCode":2147483648,"message":"m","request":{"references":{}}})", Kind::dataCorrupted);
    // A missing exitCode is legal, as the round trip above shows, so the key not found here is the
    // request.
    expectDecodingFails<GitCommandFailure>(R"({"message":"m"})", Kind::keyNotFound);
    expectDecodingFails<GitCommandFailure>(R"(["m"])", Kind::typeMismatch);
}

} // namespace git_execution_tests
} // namespace vandrel
