#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/ForcePushTarget.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace force_push_target_tests {

using Kind = DecodingError::Kind;

const std::string localID = "1111111111111111111111111111111111111111";
const std::string remoteID = "2222222222222222222222222222222222222222";

ForcePushTarget reviewedTarget() {
    return ForcePushTarget{
        .pushTarget = PushTarget{GitReferenceName::make("refs/heads/feature").value(),
                                 RemoteBranchTarget{GitRemoteName::make("origin").value(),
                                                    GitBranchName::make("feature").value()}},
        .localObjectID = GitObjectID{localID},
        .expectedRemoteObjectID = GitObjectID{remoteID},
        .destination =
            TagPushDestination{GitRemoteName::make("origin").value(), "https://example.com/app.git"},
        .canonicalRepositoryPath = "/home/dev/app",
        .configurationToken = "c0ffee"};
}

TEST(ForcePushTargetTests, EncodesEveryFieldInItsOwnForm) {
    EXPECT_EQ(encodeJSONText(reviewedTarget()),
              R"({"canonicalRepositoryPath":"/home/dev/app","configurationToken":"c0ffee",)"
              R"("destination":{"remote":"origin","url":"https://example.com/app.git"},)"
              R"("expectedRemoteObjectID":"2222222222222222222222222222222222222222",)"
              R"("localObjectID":"1111111111111111111111111111111111111111",)"
              R"("pushTarget":{"localReference":"refs/heads/feature",)"
              R"("remoteBranch":{"branch":"feature","remote":"origin"}}})");
}

TEST(ForcePushTargetTests, DecodesBackToAnEqualTarget) {
    const ForcePushTarget target = reviewedTarget();
    const auto decoded = decodeJSONText<ForcePushTarget>(encodeJSONText(target));
    EXPECT_EQ(decoded, target);
    EXPECT_EQ(std::hash<ForcePushTarget>{}(decoded), std::hash<ForcePushTarget>{}(target));
}

TEST(ForcePushTargetTests, AChangeInAnySingleReviewedFieldMakesTargetsUnequal) {
    const std::vector<std::pair<std::string, std::function<void(ForcePushTarget&)>>> changes = {
        {"local reference",
         [](ForcePushTarget& t) {
             t.pushTarget.localReference = GitReferenceName::make("refs/heads/other").value();
         }},
        {"remote branch",
         [](ForcePushTarget& t) { t.pushTarget.remoteBranch.branch = GitBranchName::make("other").value(); }},
        {"local object", [](ForcePushTarget& t) { t.localObjectID = GitObjectID{remoteID}; }},
        {"expected remote object",
         [](ForcePushTarget& t) { t.expectedRemoteObjectID = GitObjectID{localID}; }},
        {"destination remote",
         [](ForcePushTarget& t) { t.destination.remote = GitRemoteName::make("upstream").value(); }},
        {"push address", [](ForcePushTarget& t) { t.destination.url = "ssh://git@example.com/app.git"; }},
        {"repository path", [](ForcePushTarget& t) { t.canonicalRepositoryPath = "/home/dev/app2"; }},
        {"configuration token", [](ForcePushTarget& t) { t.configurationToken = "c0ffef"; }},
    };
    const ForcePushTarget original = reviewedTarget();
    std::unordered_set<ForcePushTarget> distinct{original};
    for (const auto& [name, change] : changes) {
        ForcePushTarget changed = original;
        change(changed);
        EXPECT_NE(changed, original) << name;
        distinct.insert(changed);
    }
    EXPECT_EQ(distinct.size(), changes.size() + 1);
}

TEST(ForcePushTargetTests, EveryKeyIsRequired) {
    const JSON complete = JSONEncoder().encode(reviewedTarget());
    for (const char* key : {"pushTarget", "localObjectID", "expectedRemoteObjectID", "destination",
                            "canonicalRepositoryPath", "configurationToken"}) {
        JSON missing = complete;
        missing.erase(key);
        try {
            (void)JSONDecoder().decode<ForcePushTarget>(missing);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, Kind::keyNotFound) << key;
        }
    }
}

TEST(ForcePushTargetTests, AnInvalidNestedNameFailsTheWholeTarget) {
    JSON json = JSONEncoder().encode(reviewedTarget());
    json["destination"]["remote"] = "-bad remote";
    try {
        (void)JSONDecoder().decode<ForcePushTarget>(json);
        ADD_FAILURE() << "decoded an invalid remote name";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, Kind::dataCorrupted);
        EXPECT_EQ(error.pathText(), "destination.remote");
    }
}

TEST(ForcePushTargetTests, EmptyRepositoryPathAndTokenAreKeptForTheEngineToRefuse) {
    ForcePushTarget target = reviewedTarget();
    target.canonicalRepositoryPath.clear();
    target.configurationToken.clear();
    const std::string text = encodeJSONText(target);
    EXPECT_NE(text.find(R"("canonicalRepositoryPath":"")"), std::string::npos);
    EXPECT_NE(text.find(R"("configurationToken":"")"), std::string::npos);
    EXPECT_EQ(decodeJSONText<ForcePushTarget>(text), target);
}

TEST(ForcePushTargetTests, ResultsAreEqualOnlyForTheSameCaseAndMessage) {
    const ForcePushResult published = ForcePushResult::published();
    const ForcePushResult emptyMessage = ForcePushResult::unconfirmed("");
    const ForcePushResult checkRemote = ForcePushResult::unconfirmed("Check the remote branch.");

    EXPECT_EQ(published, ForcePushResult::published());
    EXPECT_EQ(checkRemote, ForcePushResult::unconfirmed("Check the remote branch."));
    EXPECT_NE(published, emptyMessage);
    EXPECT_NE(emptyMessage, checkRemote);
    EXPECT_NE(checkRemote, ForcePushResult::unconfirmed("Check the remote branch"));

    EXPECT_EQ(published.message(), std::nullopt);
    EXPECT_EQ(emptyMessage.message(), std::string());
    EXPECT_EQ(checkRemote.message(), "Check the remote branch.");

    const std::unordered_set<ForcePushResult> distinct{
        published, emptyMessage, checkRemote, ForcePushResult::unconfirmed("Check the remote branch."),
        ForcePushResult::published()};
    EXPECT_EQ(distinct.size(), 3U);
}

} // namespace force_push_target_tests
} // namespace vandrel
