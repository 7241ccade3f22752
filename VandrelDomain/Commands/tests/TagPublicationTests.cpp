#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace {

using Kind = DecodingError::Kind;

const std::string targetID = "3333333333333333333333333333333333333333";
const std::string tagObjectID = "4444444444444444444444444444444444444444";

TagCreationRequest request(bool signingRequired, bool annotationSigningRequired,
                           std::optional<std::string> annotation) {
    return TagCreationRequest{.name = "v1.0",
                              .preview = {.targetObjectID = GitObjectID{targetID},
                                          .signingRequired = signingRequired,
                                          .annotationSigningRequired = annotationSigningRequired},
                              .annotation = std::move(annotation)};
}

TagPushDestination originDestination() {
    return TagPushDestination{GitRemoteName::make("origin").value(), "https://example.com/app.git"};
}

TEST(TagCreationRequestTests, SignsWhenThePolicyAsksForItForThisKindOfTag) {
    const struct {
        bool signingRequired, annotationSigningRequired;
        std::optional<std::string> annotation;
        bool signs;
    } cases[] = {
        {false, false, std::nullopt, false},
        {false, false, "Release", false},
        {false, true, std::nullopt, false},
        {false, true, "Release", true},
        {false, true, "", true},
        // The engine refuses this before Git runs: a signed tag needs a message.
        {true, false, std::nullopt, true},
        {true, false, "Release", true},
        {true, true, std::nullopt, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(request(testCase.signingRequired, testCase.annotationSigningRequired, testCase.annotation)
                      .createsSignedTag(),
                  testCase.signs)
            << testCase.signingRequired << testCase.annotationSigningRequired
            << testCase.annotation.has_value();
    }
}

TEST(TagCreationRequestTests, AnnotationForGitEndsInALineFeedOnlyUnderASigningPolicy) {
    const struct {
        bool signingRequired, annotationSigningRequired;
        std::optional<std::string> annotation;
        std::optional<std::string> forGit;
    } cases[] = {
        {false, false, std::nullopt, std::nullopt},
        {true, true, std::nullopt, std::nullopt},
        {false, false, "Release", "Release"},
        {false, false, "Release\n\n", "Release\n\n"},
        {false, false, "", ""},
        {true, false, "Release", "Release\n"},
        {false, true, "Release", "Release\n"},
        {true, true, "Release\n", "Release\n"},
        {true, false, "", "\n"},
        {false, true, "Notes\r", "Notes\r\n"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(request(testCase.signingRequired, testCase.annotationSigningRequired, testCase.annotation)
                      .annotationForGit(),
                  testCase.forGit)
            << testCase.annotation.value_or("<none>");
    }
}

TEST(TagCreationRequestTests, JSONNestsThePreviewAndLeavesOutAnAbsentAnnotation) {
    const auto annotated = request(true, false, "First release\n");
    const std::string text =
        R"({"annotation":"First release\n","name":"v1.0","preview":)"
        R"({"annotationSigningRequired":false,"signingRequired":true,"targetObjectID":")" +
        targetID + R"("}})";
    EXPECT_EQ(encodeJSONText(annotated), text);
    EXPECT_EQ(decodeJSONText<TagCreationRequest>(text), annotated);

    const auto lightweight = request(false, true, std::nullopt);
    const auto json = JSONEncoder().encode(lightweight);
    EXPECT_FALSE(json.contains("annotation"));
    EXPECT_EQ(JSONDecoder().decode<TagCreationRequest>(json), lightweight);
    auto withNull = json;
    withNull["annotation"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<TagCreationRequest>(withNull), lightweight);

    // The name is plain text here; the engine judges it.
    const TagCreationRequest oddName{"not a tag..", lightweight.preview, std::nullopt};
    EXPECT_EQ(decodeJSONText<TagCreationRequest>(encodeJSONText(oddName)), oddName);

    EXPECT_NE(request(false, false, ""), request(false, false, std::nullopt));
    EXPECT_NE(request(true, false, "x"), request(false, true, "x"));
}

TEST(TagCreationPreviewTests, JSONRoundTripAndStrictFlags) {
    const TagCreationPreview preview{
        .targetObjectID = GitObjectID{targetID}, .signingRequired = false, .annotationSigningRequired = true};
    const std::string text =
        R"({"annotationSigningRequired":true,"signingRequired":false,"targetObjectID":")" + targetID +
        R"("})";
    EXPECT_EQ(encodeJSONText(preview), text);
    EXPECT_EQ(decodeJSONText<TagCreationPreview>(text), preview);

    try {
        (void)decodeJSONText<TagCreationPreview>(
            R"({"annotationSigningRequired":1,"signingRequired":false,"targetObjectID":"a"})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, Kind::typeMismatch);
    }
    try {
        (void)decodeJSONText<TagCreationPreview>(R"({"signingRequired":false,"targetObjectID":"a"})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, Kind::keyNotFound);
    }
}

TEST(TagPushDestinationTests, JSONRoundTripValidatesTheRemoteName) {
    const TagPushDestination destination{GitRemoteName::make("mirror").value(),
                                         "ssh://git@example.com:2222/team/app.git"};
    const std::string text = R"({"remote":"mirror","url":"ssh://git@example.com:2222/team/app.git"})";
    EXPECT_EQ(encodeJSONText(destination), text);
    EXPECT_EQ(decodeJSONText<TagPushDestination>(text), destination);
    EXPECT_NE(destination,
              (TagPushDestination{GitRemoteName::make("mirror").value(), "ssh://example.com/app.git"}));

    try {
        (void)decodeJSONText<TagPushDestination>(R"({"remote":" origin","url":"x"})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, Kind::dataCorrupted);
        EXPECT_EQ(error.pathText(), "remote");
    }
}

TEST(TagPushTargetTests, JSONNestsTheDestination) {
    const TagPushTarget target{GitReferenceName::make("refs/tags/v1.0").value(), GitObjectID{tagObjectID},
                               originDestination()};
    const std::string text = R"({"destination":{"remote":"origin","url":"https://example.com/app.git"},)"
                             R"("objectID":")" +
                             tagObjectID + R"(","reference":"refs/tags/v1.0"})";
    EXPECT_EQ(encodeJSONText(target), text);
    EXPECT_EQ(decodeJSONText<TagPushTarget>(text), target);

    auto otherObject = target;
    otherObject.objectID = GitObjectID{targetID};
    auto otherURL = target;
    otherURL.destination.url = "https://example.com/App.git";
    const std::unordered_set<TagPushTarget> targets{target, target, otherObject, otherURL};
    EXPECT_EQ(targets.size(), 3U);

    EXPECT_THROW((void)decodeJSONText<TagPushTarget>(R"({"destination":{"remote":"origin","url":"x"},)"
                                                     R"("objectID":"a","reference":"v1.0"})"),
                 DecodingError);
    EXPECT_THROW((void)decodeJSONText<TagPushTarget>(R"({"objectID":"a","reference":"refs/tags/v1.0"})"),
                 DecodingError);
}

} // namespace
} // namespace vandrel
