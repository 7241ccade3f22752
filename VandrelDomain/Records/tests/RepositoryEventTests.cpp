#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace repository_event_tests {

using FailureKind = RepositoryOperationFailureKind;
using Phase = RepositoryOperationPhase;

MergeOperationToken mergeToken() {
    return MergeOperationToken{.destinationReference = reference("refs/heads/main"),
                               .expectedHEADObjectID = GitObjectID{"1111"},
                               .originalHEADObjectID = GitObjectID{"2222"},
                               .incomingCommitObjectID = GitObjectID{"3333"}};
}

RepositoryCommand fetchOrigin() {
    return RepositoryCommand::fetchTarget(FetchTarget::remote(remote("origin")), true,
                                          CredentialInteractionPolicy::silent);
}

RepositoryOperationEvent sampleOperation() {
    return RepositoryOperationEvent{.id = uuid("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"),
                                    .command = fetchOrigin(),
                                    .source = RepositoryOperationSource::automatic,
                                    .remote = remote("origin"),
                                    .phase =
                                        Phase::failed(FailureKind::network, "Could not reach the remote.")};
}

RepositorySnapshot sampleSnapshot() {
    auto snapshot = RepositorySnapshot::starting(FileURL::fromPath("/home/ada/widgets/").value(), Date{800});
    snapshot.generation = 4;
    snapshot.publicationRevision = 9;
    snapshot.historyScope = HistoryScope::head();
    return snapshot;
}

// One event of every case, each with payload values of its own, in declaration order.
std::vector<RepositoryEvent> oneEventOfEveryCase() {
    return {
        RepositoryEvent::snapshot(sampleSnapshot()),
        RepositoryEvent::progress(RepositoryCommand::cherryPickContinue(), "Receiving objects: 40%"),
        RepositoryEvent::operation(sampleOperation()),
        RepositoryEvent::failure("The branch could not be checked out."),
        RepositoryEvent::historyReadFailed(HistoryScope::reference(reference("refs/heads/topic")), 17,
                                           "History could not be read."),
        RepositoryEvent::automaticRefreshFailed(
            RepositoryRefreshFailure{RepositoryRefreshComponent::lfs, "git-lfs is not installed"}),
        RepositoryEvent::credentialsRequired("Password for https://example.com:"),
        RepositoryEvent::closed(),
    };
}

TEST(RepositoryOperationFailureKindTests, FourCasesWithTheirNamesAsRawValues) {
    expectRawValues<FailureKind>({{FailureKind::authenticationRequired, "authenticationRequired"},
                                  {FailureKind::network, "network"},
                                  {FailureKind::rejected, "rejected"},
                                  {FailureKind::unknown, "unknown"}},
                                 {"timeout"});
}

TEST(RepositoryOperationPhaseTests, EveryCaseHasItsJSONFormAndReadsBack) {
    const struct {
        Phase phase;
        std::string_view json;
    } cases[] = {
        {Phase::started(), R"({"started":{}})"},
        {Phase::progress("Counting objects"), R"({"progress":{"_0":"Counting objects"}})"},
        {Phase::paused("Resolve the conflicts, then continue."),
         R"({"paused":{"_0":"Resolve the conflicts, then continue."}})"},
        {Phase::completed(), R"({"completed":{}})"},
        {Phase::failed(FailureKind::authenticationRequired, "Sign in to continue."),
         R"({"failed":{"kind":"authenticationRequired","message":"Sign in to continue."}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.phase), testCase.json);
        EXPECT_EQ(decodeJSONText<Phase>(testCase.json), testCase.phase) << testCase.json;
    }
    // The payload label is required; the bare text is not the form.
    EXPECT_THROW((void)decodeJSONText<Phase>(R"({"progress":{}})"), DecodingError);
    EXPECT_THROW((void)decodeJSONText<Phase>(R"({"progress":"Counting objects"})"), DecodingError);
    EXPECT_THROW((void)decodeJSONText<Phase>(R"({"failed":{"kind":"timeout","message":"m"}})"),
                 DecodingError);
}

TEST(RepositoryOperationPhaseTests, FailuresDifferingOnlyInKindAreUnequal) {
    const auto network = Phase::failed(FailureKind::network, "The push failed.");
    const auto rejected = Phase::failed(FailureKind::rejected, "The push failed.");
    EXPECT_NE(network, rejected);
    EXPECT_EQ(encodeJSONText(network), R"({"failed":{"kind":"network","message":"The push failed."}})");
    EXPECT_EQ(encodeJSONText(rejected), R"({"failed":{"kind":"rejected","message":"The push failed."}})");
    // Progress and paused carry the same text but are different phases.
    EXPECT_NE(Phase::progress("Waiting"), Phase::paused("Waiting"));
    EXPECT_EQ(hashValue(network), hashValue(Phase::failed(FailureKind::network, "The push failed.")));
}

TEST(RepositoryOperationEventTests, RoundTripsEveryFieldAndLeavesOutAnAbsentRemote) {
    const auto event = sampleOperation();
    const auto json = JSONEncoder().encode(event);
    EXPECT_EQ(json["id"], "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");
    EXPECT_EQ(json["source"], "automatic");
    EXPECT_EQ(json["remote"], "origin");
    EXPECT_EQ(json["phase"],
              JSON::parse(R"({"failed":{"kind":"network","message":"Could not reach the remote."}})"));
    EXPECT_EQ(decodeJSONText<RepositoryOperationEvent>(encodeJSONText(event)), event);

    auto withoutRemote = event;
    withoutRemote.remote = std::nullopt;
    const auto text = encodeJSONText(withoutRemote);
    EXPECT_FALSE(JSON::parse(text).contains("remote"));
    EXPECT_EQ(decodeJSONText<RepositoryOperationEvent>(text), withoutRemote);
    EXPECT_NE(withoutRemote, event);

    auto missingPhase = JSON::parse(text);
    missingPhase.erase("phase");
    EXPECT_THROW((void)decodeJSONText<RepositoryOperationEvent>(missingPhase.dump()), DecodingError);
}

TEST(RepositoryOperationEventTests, EventsDifferingInAnyOneFieldAreUnequal) {
    const auto base = sampleOperation();
    auto otherID = base;
    otherID.id = uuid("FFFFFFFF-4E5F-4061-8273-94A5B6C7D8E9");
    auto otherCommand = base;
    otherCommand.command = RepositoryCommand::fetchTarget(FetchTarget::remote(remote("origin")), true,
                                                          CredentialInteractionPolicy::interactive);
    auto otherSource = base;
    otherSource.source = RepositoryOperationSource::user;
    auto otherRemote = base;
    otherRemote.remote = remote("upstream");
    auto otherPhase = base;
    otherPhase.phase = Phase::completed();
    for (const auto& other : {otherID, otherCommand, otherSource, otherRemote, otherPhase}) {
        EXPECT_NE(other, base);
    }
    EXPECT_EQ(hashValue(base), hashValue(sampleOperation()));
}

TEST(RepositoryOperationEventTests, ForCommandTakesTheRemoteFromTheCommand) {
    const auto id = uuid("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");
    const struct {
        const char* name;
        RepositoryCommand command;
        std::optional<GitRemoteName> expectedRemote;
    } cases[] = {
        {"fetch of one remote", fetchOrigin(), remote("origin")},
        {"fetch of all remotes",
         RepositoryCommand::fetchTarget(FetchTarget::all(), false, CredentialInteractionPolicy::interactive),
         std::nullopt},
        {"text fetch naming a remote", RepositoryCommand::fetch("origin", false), std::nullopt},
        {"local command", RepositoryCommand::cherryPickAbort(), std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto event = RepositoryOperationEvent::forCommand(
            id, testCase.command, RepositoryOperationSource::user, Phase::started());
        EXPECT_EQ(event, (RepositoryOperationEvent{.id = id,
                                                   .command = testCase.command,
                                                   .source = RepositoryOperationSource::user,
                                                   .remote = testCase.expectedRemote,
                                                   .phase = Phase::started()}))
            << testCase.name;
    }
}

TEST(RepositoryEventTests, EveryCaseHasItsKeyAndReadsBackEqual) {
    const std::vector<std::string_view> keys = {"snapshot",
                                                "progress",
                                                "operation",
                                                "failure",
                                                "historyReadFailed",
                                                "automaticRefreshFailed",
                                                "credentialsRequired",
                                                "closed"};
    const auto events = oneEventOfEveryCase();
    ASSERT_EQ(events.size(), keys.size());
    for (std::size_t index = 0; index < events.size(); ++index) {
        EXPECT_EQ(events[index].value.index(), index);
        const auto json = JSONEncoder().encode(events[index]);
        ASSERT_EQ(json.size(), 1u);
        EXPECT_TRUE(json.contains(std::string(keys[index]))) << json.dump();
        EXPECT_EQ(decodeJSONText<RepositoryEvent>(json.dump()), events[index]) << keys[index];
    }
    EXPECT_EQ(encodeJSONText(RepositoryEvent::closed()), R"({"closed":{}})");
    EXPECT_EQ(encodeJSONText(events[6]),
              R"({"credentialsRequired":{"prompt":"Password for https://example.com:"}})");
    EXPECT_EQ(JSONEncoder().encode(events[4])["historyReadFailed"],
              JSON::parse(R"({"scope":{"reference":{"_0":"refs/heads/topic"}},"publicationRevision":17,)"
                          R"("message":"History could not be read."})"));
    EXPECT_TRUE(JSONEncoder().encode(events[0])["snapshot"].contains("_0"));
    EXPECT_TRUE(JSONEncoder().encode(events[2])["operation"].contains("_0"));
    EXPECT_TRUE(JSONEncoder().encode(events[5])["automaticRefreshFailed"].contains("_0"));
}

TEST(RepositoryEventTests, DistinctCasesAreUnequalAndEqualEventsHashAlike) {
    const auto events = oneEventOfEveryCase();
    const auto again = oneEventOfEveryCase();
    std::unordered_set<RepositoryEvent> set;
    for (std::size_t index = 0; index < events.size(); ++index) {
        EXPECT_EQ(events[index], again[index]);
        EXPECT_EQ(hashValue(events[index]), hashValue(again[index]));
        for (std::size_t other = 0; other < events.size(); ++other) {
            EXPECT_EQ(events[index] == events[other], index == other);
        }
        set.insert(events[index]);
        set.insert(again[index]);
    }
    EXPECT_EQ(set.size(), events.size());
    // A failure and a credentials request with the same text are still different events.
    EXPECT_NE(RepositoryEvent::failure("x"), RepositoryEvent::credentialsRequired("x"));
}

TEST(RepositoryEventTests, SnapshotEventsCompareWholeSnapshots) {
    auto later = sampleSnapshot();
    later.refreshedAt = Date{801};
    EXPECT_NE(RepositoryEvent::snapshot(sampleSnapshot()), RepositoryEvent::snapshot(later));
    EXPECT_EQ(RepositoryEvent::snapshot(sampleSnapshot()), RepositoryEvent::snapshot(sampleSnapshot()));
}

TEST(RepositoryEventTests, ProgressWithoutCommandLeavesOutTheKey) {
    const auto event = RepositoryEvent::progress(std::nullopt, "Resolving deltas");
    const auto text = encodeJSONText(event);
    EXPECT_EQ(text, R"({"progress":{"message":"Resolving deltas"}})");
    EXPECT_EQ(decodeJSONText<RepositoryEvent>(text), event);
    EXPECT_EQ(
        decodeJSONText<RepositoryEvent>(R"({"progress":{"command":null,"message":"Resolving deltas"}})"),
        event);
    EXPECT_NE(event, RepositoryEvent::progress(RepositoryCommand::cherryPickContinue(), "Resolving deltas"));
}

TEST(RepositoryEventTests, RequiresExactlyOneCaseKey) {
    const char* invalid[] = {
        R"({"failure":{"message":"a"},"closed":{}})",
        R"({})",
        R"({"Closed":{},"unrelated":1})",
    };
    for (const char* text : invalid) {
        try {
            (void)decodeJSONText<RepositoryEvent>(text);
            ADD_FAILURE() << text << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description, invalidNumberOfKeysDescription) << text;
        }
    }
    EXPECT_EQ(decodeJSONText<RepositoryEvent>(R"({"closed":{"extra":true},"unrelated":{"message":"b"}})"),
              RepositoryEvent::closed());
    // A case key holding something other than an object, or lacking a required label, fails.
    EXPECT_THROW((void)decodeJSONText<RepositoryEvent>(R"({"closed":null})"), DecodingError);
    EXPECT_THROW(
        (void)decodeJSONText<RepositoryEvent>(R"({"historyReadFailed":{"scope":{"head":{}},"message":"m"}})"),
        DecodingError);
}

TEST(RepositoryEventTests, PublicationRevisionKeepsTheFullUnsignedRange) {
    const auto largest = std::numeric_limits<std::uint64_t>::max();
    const auto event = RepositoryEvent::historyReadFailed(HistoryScope::allHistory(), largest, "m");
    const auto text = encodeJSONText(event);
    EXPECT_EQ(text, R"({"historyReadFailed":{"message":"m","publicationRevision":18446744073709551615,)"
                    R"("scope":{"allHistory":{}}}})");
    EXPECT_EQ(decodeJSONText<RepositoryEvent>(text), event);
    EXPECT_THROW((void)decodeJSONText<RepositoryEvent>(
                     R"({"historyReadFailed":{"message":"m","publicationRevision":-1,"scope":{"head":{}}}})"),
                 DecodingError);
}

TEST(IsAbortCommandTests, OnlyCommandsThatUndoAStoppedOperation) {
    const MergeTarget target{.destinationReference = reference("refs/heads/main"),
                             .expectedHEADObjectID = GitObjectID{"1111"},
                             .incomingReference = reference("refs/heads/topic"),
                             .incomingReferenceObjectID = GitObjectID{"4444"},
                             .incomingCommitObjectID = GitObjectID{"4444"}};
    const struct {
        const char* name;
        RepositoryCommand command;
        bool expected;
    } cases[] = {
        {"abortMerge", RepositoryCommand::abortMerge(mergeToken()), true},
        {"mergeAbort", RepositoryCommand::mergeAbort(), true},
        {"cherryPickAbort", RepositoryCommand::cherryPickAbort(), true},
        {"revertAbort", RepositoryCommand::revertAbort(), true},
        {"rebase abort", RepositoryCommand::rebase(RebaseAction::abort()), true},
        {"rebase continue", RepositoryCommand::rebase(RebaseAction::continueRebase()), false},
        {"rebase skip", RepositoryCommand::rebase(RebaseAction::skip()), false},
        {"rebase start", RepositoryCommand::rebase(RebaseAction::start("main")), false},
        {"merge", RepositoryCommand::merge("topic", true), false},
        {"startMerge", RepositoryCommand::startMerge(target, MergeMode::alwaysCreateCommit, std::nullopt),
         false},
        {"completeMerge", RepositoryCommand::completeMerge(mergeToken(), "Merge topic"), false},
        {"mergeContinue", RepositoryCommand::mergeContinue(), false},
        {"cherryPickContinue", RepositoryCommand::cherryPickContinue(), false},
        {"revertContinue", RepositoryCommand::revertContinue(), false},
        {"reset", RepositoryCommand::reset("HEAD~1", ResetMode::hard), false},
        {"fetchTarget", fetchOrigin(), false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isAbortCommand(testCase.command), testCase.expected) << testCase.name;
    }
}

} // namespace repository_event_tests
} // namespace vandrel
