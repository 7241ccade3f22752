/*
 * Pins the before and after view of a file: its attributes, content cases, requests, limits and
 * JSON form. Builders make one value per content case, and snapshot() joins two of them into a
 * full preview that later tests copy and alter in one place. The recurring rule is that absent and
 * empty differ: a side that does not exist is not the same as a file of zero bytes, in equality
 * and in JSON alike. Byte content is written as Base64, while paths are written as lists of byte
 * numbers.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace file_preview_tests {

FilePreviewContent absent() {
    return FilePreviewContent{FilePreviewContent::Absent{}};
}
// An empty vector still gives the data case, meaning content that exists and has no bytes.
FilePreviewContent data(std::vector<std::uint8_t> bytes) {
    return FilePreviewContent{FilePreviewContent::Data{ByteBuffer{std::move(bytes)}}};
}
FilePreviewContent unavailable(std::string reason) {
    return FilePreviewContent{FilePreviewContent::Unavailable{std::move(reason)}};
}

// Builds a preview whose sides use different content cases, bytes before and a reason after, so
// one round trip covers both. All fields that may be absent are set here; their absence is tested
// separately on a single side.
FilePreviewSnapshot snapshot() {
    return FilePreviewSnapshot{.identity = "preview-1",
                               .before = {.label = "HEAD",
                                          .path = RepositoryPath::fromText("logo.png"),
                                          .content = data({137, 80, 78, 71}),
                                          .identity = "blob:abc",
                                          .mode = "100644"},
                               .after = {.label = "Working Tree",
                                         .path = RepositoryPath::fromText("logo-new.png"),
                                         .content = unavailable("This version is stored in Git LFS."),
                                         .identity = "stat:1:2",
                                         .mode = "100755"},
                               .allowsPartialStaging = true};
}

// Expects decoding of a FilePreviewContent to fail with this kind. The description is compared
// only if it is not empty, so callers may leave it out when the kind is all that matters.
void expectDecodingFails(std::string_view text, DecodingError::Kind kind, std::string_view description = {}) {
    try {
        (void)decodeJSONText<FilePreviewContent>(text);
        ADD_FAILURE() << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << text;
        if (!description.empty()) {
            EXPECT_EQ(error.description, description) << text;
        }
    }
}

TEST(FilePreviewAttributeTests, RawValuesAndOrder) {
    using enum FilePreviewAttribute;
    // Five attributes are spelled like their C++ names, but workingTreeEncoding is written with
    // hyphens, as Git spells it. Its C++ spelling is therefore among the refused texts, and so is
    // "diff", a Git attribute that has no case here.
    expectRawValues<FilePreviewAttribute>({{filter, "filter"},
                                           {text, "text"},
                                           {eol, "eol"},
                                           {crlf, "crlf"},
                                           {ident, "ident"},
                                           {workingTreeEncoding, "working-tree-encoding"}},
                                          {"workingTreeEncoding", "diff"});
}

TEST(FilePreviewAttributeTests, ValueJSONRoundTripAndUnknownAttributeFails) {
    const FilePreviewAttributeValue value{FilePreviewAttribute::workingTreeEncoding, "UTF-16", true};
    EXPECT_EQ(encodeJSONText(value),
              R"({"attribute":"working-tree-encoding","isSpecified":true,"value":"UTF-16"})");
    EXPECT_EQ(decodeJSONText<FilePreviewAttributeValue>(encodeJSONText(value)), value);
    // The value and the flag are well formed, which leaves the unknown attribute name as the only
    // cause of the failure.
    try {
        (void)decodeJSONText<FilePreviewAttributeValue>(
            R"({"attribute":"diff","value":"x","isSpecified":false})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
    }
}

TEST(FilePreviewContentTests, CasesEncodeAsOneKeyObjects) {
    // A missing file and an empty file must stay apart, or creating an empty file would look like
    // no change.
    EXPECT_NE(absent(), data({}));
    EXPECT_NE(std::hash<FilePreviewContent>{}(absent()), std::hash<FilePreviewContent>{}(data({})));
    // Base64 turns three bytes into four characters: 0, 255 and 97 are the bits 000000 001111
    // 111101 100001, or 0, 15, 61 and 33, which gives "AP9h". No padding is needed at that length.
    // Empty data becomes an empty string and keeps its "data" key.
    const struct {
        FilePreviewContent content;
        const char* json;
    } cases[] = {
        {absent(), R"({"absent":{}})"},
        {data({}), R"({"data":{"_0":""}})"},
        {data({0, 255, 'a'}), R"({"data":{"_0":"AP9h"}})"},
        {unavailable("Stored in Git LFS."), R"({"unavailable":{"_0":"Stored in Git LFS."}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.content), testCase.json);
        EXPECT_EQ(decodeJSONText<FilePreviewContent>(testCase.json), testCase.content) << testCase.json;
    }
}

TEST(FilePreviewContentTests, DecodingFailures) {
    // Both too many and too few case keys give the same error and wording, even though each of the
    // two keys here would be valid alone.
    expectDecodingFails(R"({"data":{"_0":""},"absent":{}})", DecodingError::Kind::typeMismatch,
                        "Invalid number of keys found, expected one.");
    expectDecodingFails(R"({})", DecodingError::Kind::typeMismatch,
                        "Invalid number of keys found, expected one.");
    // Spaces and the exclamation mark lie outside the Base64 alphabet. The JSON type is right, a
    // string, so this counts as corrupted data and not as a type mismatch.
    expectDecodingFails(R"({"data":{"_0":"not base64!"}})", DecodingError::Kind::dataCorrupted);
    expectDecodingFails(R"({"unavailable":{}})", DecodingError::Kind::keyNotFound);
}

TEST(FilePreviewSnapshotTests, JSONRoundTripAndEquality) {
    const auto preview = snapshot();
    EXPECT_EQ(decodeJSONText<FilePreviewSnapshot>(encodeJSONText(preview)), preview);

    // Starts from a full copy, so exactly one field differs.
    auto changed = preview;
    changed.allowsPartialStaging = false;
    EXPECT_NE(changed, preview);
    // Restoring the copy first undoes the earlier change; otherwise the flag alone would already
    // make the two unequal. The new difference sits inside a side, so equality has to reach into
    // nested values.
    changed = preview;
    changed.after.identity = "stat:1:3";
    EXPECT_NE(changed, preview);
    EXPECT_NE(std::hash<FilePreviewSnapshot>{}(changed), std::hash<FilePreviewSnapshot>{}(preview));
}

TEST(FilePreviewSnapshotTests, SideWithoutPathAndModeLeavesThemOut) {
    const FilePreviewSide side{.label = "Index",
                               .path = std::nullopt,
                               .content = absent(),
                               .identity = "none",
                               .mode = std::nullopt};
    // Absent content is still written out as a case, because content is required; only the path
    // and the mode drop their keys.
    EXPECT_EQ(encodeJSONText(side), R"({"content":{"absent":{}},"identity":"none","label":"Index"})");
    EXPECT_EQ(decodeJSONText<FilePreviewSide>(encodeJSONText(side)), side);
    // Explicit nulls decode to the same side as missing keys, although the encoder writes only the
    // shorter form.
    EXPECT_EQ(decodeJSONText<FilePreviewSide>(R"({"content":{"absent":{}},"identity":"none","label":"Index",)"
                                              R"("path":null,"mode":null})"),
              side);
}

TEST(FilePreviewSnapshotTests, SizeLimitsAreBinaryMebibytes) {
    // The factor is 1024 and not 1000: 20 * 1024 * 1024 = 20,971,520 and 2 * 1024 * 1024 =
    // 2,097,152. These are checked by the compiler, so changing a limit stops the build of this
    // test instead of failing at run time.
    static_assert(FilePreviewSnapshot::maximumImageBytes == 20'971'520);
    static_assert(FilePreviewRawRequest::maximumSideBytes == 2'097'152);
}

TEST(FilePreviewRequestTests, JSONRoundTrip) {
    // The parent comes first in C++ but second in the JSON. Byte FF can never occur in valid
    // UTF-8, so the path only survives because it is written as numbers, where it appears as 255.
    const FilePreviewRequest request{
        DiffComparison{DiffComparison::Commit{GitObjectID{"aaaa"}, GitObjectID{"bbbb"}}},
        RepositoryPath::fromBytes("img/\xFF.svg")};
    EXPECT_EQ(
        encodeJSONText(request),
        R"({"comparison":{"commit":{"commit":"bbbb","parent":"aaaa"}},"path":{"bytes":[105,109,103,47,255,46,115,118,103]}})");
    EXPECT_EQ(decodeJSONText<FilePreviewRequest>(encodeJSONText(request)), request);
}

TEST(FilePreviewRawRequestTests, JSONRoundTripAndAbsentSides) {
    // The after side is present but empty, so the round trip also checks that it does not come
    // back as absent.
    const FilePreviewRawRequest full{.before = ByteBuffer{{'<', 's', 'v', 'g'}},
                                     .after = ByteBuffer{{}},
                                     .oldPath = RepositoryPath::fromText("old.svg"),
                                     .newPath = RepositoryPath::fromText("new.svg"),
                                     .oldMode = "100644",
                                     .newMode = "100755",
                                     .context = DiffContext{DiffContext::Lines{5}},
                                     .whitespace = DiffWhitespacePolicy::ignoreAll};
    EXPECT_EQ(decodeJSONText<FilePreviewRawRequest>(encodeJSONText(full)), full);
    // Four bytes fill one group of three and leave one over, so the Base64 text ends in two
    // padding characters.
    EXPECT_EQ(JSONEncoder().encode(full).at("before"), "PHN2Zw==");

    const FilePreviewRawRequest bare{.before = std::nullopt,
                                     .after = std::nullopt,
                                     .oldPath = std::nullopt,
                                     .newPath = std::nullopt,
                                     .oldMode = std::nullopt,
                                     .newMode = std::nullopt,
                                     .context = DiffContext{DiffContext::WholeFile{}},
                                     .whitespace = DiffWhitespacePolicy::visible};
    // With both sides and their paths and modes absent, only the context and the whitespace policy
    // remain, and that is enough to decode.
    EXPECT_EQ(encodeJSONText(bare), R"({"context":{"wholeFile":{}},"whitespace":"visible"})");
    EXPECT_EQ(decodeJSONText<FilePreviewRawRequest>(encodeJSONText(bare)), bare);
    auto emptyBefore = bare;
    // Sets the buffer to a present value of zero bytes, which must not equal having no buffer.
    emptyBefore.before = ByteBuffer{};
    EXPECT_NE(bare, emptyBefore);
}

TEST(FilePreviewChangeTests, JSONRoundTrip) {
    const FilePreviewChange change{.oldPath = RepositoryPath::fromText("a.png"),
                                   .newPath = RepositoryPath::fromText("b.png"),
                                   .oldObjectID = GitObjectID{"1111"},
                                   .newObjectID = GitObjectID{"2222"},
                                   .oldMode = "100644",
                                   .newMode = "100755"};
    EXPECT_EQ(decodeJSONText<FilePreviewChange>(encodeJSONText(change)), change);

    // An added file has no old path or object id, but its old mode is still set, to the all-zero
    // mode that Git prints for a side that does not exist. That is why the mode appears in the
    // JSON while the other two keys do not.
    const FilePreviewChange added{.oldPath = std::nullopt,
                                  .newPath = RepositoryPath::fromText("new.png"),
                                  .oldObjectID = std::nullopt,
                                  .newObjectID = GitObjectID{"3333"},
                                  .oldMode = "000000",
                                  .newMode = "100644"};
    EXPECT_EQ(
        encodeJSONText(added),
        R"({"newMode":"100644","newObjectID":"3333","newPath":{"bytes":[110,101,119,46,112,110,103]},"oldMode":"000000"})");
    EXPECT_EQ(decodeJSONText<FilePreviewChange>(encodeJSONText(added)), added);
    // The old mode by itself is not enough to describe a change. Only the type of the exception is
    // checked here, not its kind.
    EXPECT_THROW((void)decodeJSONText<FilePreviewChange>(R"({"oldMode":"000000"})"), DecodingError);
}

TEST(FileReviewSnapshotTests, EqualityAndHashCoverDocumentAndPreview) {
    const FileReviewSnapshot review{DiffDocument::make("diff --git a/x b/x\n", {}), snapshot()};
    // The right-hand side is built anew from equal parts, so equality and hash must depend on
    // content and not on shared storage.
    EXPECT_EQ(review, (FileReviewSnapshot{DiffDocument::make("diff --git a/x b/x\n", {}), snapshot()}));
    EXPECT_EQ(std::hash<FileReviewSnapshot>{}(review),
              std::hash<FileReviewSnapshot>{}(
                  FileReviewSnapshot{DiffDocument::make("diff --git a/x b/x\n", {}), snapshot()}));

    auto otherDocument = review;
    // Only the raw text of the document grows by a space; its file list stays empty and the
    // preview is untouched.
    otherDocument.document = DiffDocument::make(otherDocument.document.rawText() + " ", {});
    EXPECT_NE(otherDocument, review);
    EXPECT_NE(std::hash<FileReviewSnapshot>{}(otherDocument), std::hash<FileReviewSnapshot>{}(review));
    // The reverse case: the document stays the same and one field of the preview changes, so each
    // half is shown to count by itself.
    auto otherPreview = review;
    otherPreview.preview.identity = "preview-2";
    EXPECT_NE(otherPreview, review);
    EXPECT_NE(std::hash<FileReviewSnapshot>{}(otherPreview), std::hash<FileReviewSnapshot>{}(review));
}

} // namespace file_preview_tests
} // namespace vandrel
