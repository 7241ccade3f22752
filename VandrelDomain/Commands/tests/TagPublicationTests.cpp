#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace tag_publication_tests {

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

TagDetails existingTag(std::optional<std::string> annotation) {
    return TagDetails{.reference = reference("refs/tags/v1.0"),
                      .objectID = GitObjectID{tagObjectID},
                      .objectType = annotation ? TagObjectType::tag : TagObjectType::commit,
                      .targetObjectID = GitObjectID{targetID},
                      .targetType = TagObjectType::commit,
                      .annotation = std::move(annotation),
                      .taggerName = std::nullopt,
                      .createdAt = std::nullopt};
}

const std::string signedAnnotation = "Release 1.0\n-----BEGIN PGP SIGNATURE-----\n\n"
                                     "iHUEABYKAB0WIQQ3Xk9lT0p+abc/def=\n=ePLW\n-----END PGP SIGNATURE-----\n";

TEST(TagMoveRequestTests, ASignedTagIsOnlyReplacedByASignedOne) {
    const struct {
        std::optional<std::string> existingAnnotation;
        bool requestedSigning;
        bool effectiveSigning;
    } cases[] = {
        {signedAnnotation, false, true}, {signedAnnotation, true, true}, {"Release 1.0\n", false, false},
        {"Release 1.0\n", true, true},   {std::nullopt, false, false},
    };
    for (const auto& testCase : cases) {
        const TagMoveRequest move{.existing = existingTag(testCase.existingAnnotation),
                                  .replacement = request(testCase.requestedSigning, true, "Moved\n")};
        const TagCreationRequest effective = move.effectiveReplacement();
        EXPECT_EQ(effective.preview.signingRequired, testCase.effectiveSigning)
            << testCase.existingAnnotation.value_or("<lightweight>");
        // Everything else is the replacement's: the old signature is never carried over.
        auto expected = move.replacement;
        expected.preview.signingRequired = testCase.effectiveSigning;
        EXPECT_EQ(effective, expected);
    }

    // Reusing the signed annotation itself still asks Git for a fresh signature.
    const TagMoveRequest reused{.existing = existingTag(signedAnnotation),
                                .replacement = request(false, false, signedAnnotation)};
    EXPECT_TRUE(reused.effectiveReplacement().createsSignedTag());
    EXPECT_FALSE(reused.replacement.createsSignedTag());
}

TEST(TagErrorTests, DescriptionsAndEquality) {
    const TagCreationFailure creation{reference("refs/tags/v1.0"), "The tag could not be confirmed."};
    EXPECT_STREQ(creation.what(), "The tag could not be confirmed.");
    EXPECT_EQ(creation, (TagCreationFailure{reference("refs/tags/v1.0"), "The tag could not be confirmed."}));
    EXPECT_NE(creation, (TagCreationFailure{reference("refs/tags/v1.1"), "The tag could not be confirmed."}));

    const TagAlreadyExists exists{existingTag("Release\n")};
    EXPECT_STREQ(exists.what(), "This local tag already exists. Review it before moving it.");
    EXPECT_EQ(exists, TagAlreadyExists{existingTag("Release\n")});
    EXPECT_NE(exists, TagAlreadyExists{existingTag("Other\n")});

    const TagMoveFailure move{"The move could not be confirmed.", true};
    EXPECT_STREQ(move.what(), "The move could not be confirmed.");
    EXPECT_NE(move, (TagMoveFailure{"The move could not be confirmed.", false}));

    try {
        throw TagAlreadyExists{existingTag(std::nullopt)};
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), TagAlreadyExists::description.data());
    }
    EXPECT_EQ(std::hash<TagMoveFailure>{}(move), std::hash<TagMoveFailure>{}(move));
}

TEST(TagRemoteStateTests, JSONUsesOneCaseKey) {
    const struct {
        TagRemoteState state;
        std::string text;
    } cases[] = {
        {TagRemoteState::absent(), R"({"absent":{}})"},
        {TagRemoteState::matching(), R"({"matching":{}})"},
        {TagRemoteState::different(GitObjectID{targetID}), R"({"different":{"_0":")" + targetID + R"("}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.state), testCase.text);
        EXPECT_EQ(decodeJSONText<TagRemoteState>(testCase.text), testCase.state);
    }
    expectDecodingFails<TagRemoteState>(R"({"absent":{},"matching":{}})", Kind::typeMismatch,
                                        invalidNumberOfKeysDescription);
    expectDecodingFails<TagRemoteState>(R"({})", Kind::typeMismatch, invalidNumberOfKeysDescription);
    const std::unordered_set<TagRemoteState> states{TagRemoteState::absent(), TagRemoteState::matching(),
                                                    TagRemoteState::different(GitObjectID{targetID}),
                                                    TagRemoteState::different(GitObjectID{tagObjectID})};
    EXPECT_EQ(states.size(), 4U);
}

TEST(TagPushResultTests, JSONUsesOneCaseKey) {
    const struct {
        TagPushResult result;
        std::string text;
    } cases[] = {
        {TagPushResult::published(), R"({"published":{}})"},
        {TagPushResult::alreadyPublished(), R"({"alreadyPublished":{}})"},
        {TagPushResult::unconfirmed("Check the remote."),
         R"({"unconfirmed":{"message":"Check the remote."}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.result), testCase.text);
        EXPECT_EQ(decodeJSONText<TagPushResult>(testCase.text), testCase.result);
    }
    expectDecodingFails<TagPushResult>(R"({"published":{},"unconfirmed":{"message":"x"}})",
                                       Kind::typeMismatch, invalidNumberOfKeysDescription);
    EXPECT_THROW((void)decodeJSONText<TagPushResult>(R"({"unconfirmed":{}})"), DecodingError);
    EXPECT_NE(TagPushResult::unconfirmed("a"), TagPushResult::unconfirmed("b"));
}

TEST(TagPushDestinationTests, DisplayURLNeverShowsCredentials) {
    const TagPushDestination withPassword{remote("origin"), "https://ann:hunter2@example.com/app.git?x=1"};
    EXPECT_EQ(withPassword.displayURL(), "https://example.com/app.git");
    const TagPushDestination scpLike{remote("origin"), "git@example.com:team/app.git"};
    EXPECT_EQ(scpLike.displayURL(), "git@example.com:team/app.git");
    const TagPushDestination broken{remote("origin"), "https://example.com/app.git\nX-Injected: 1"};
    EXPECT_EQ(broken.displayURL(), "Remote address hidden");
}

} // namespace tag_publication_tests
} // namespace vandrel
