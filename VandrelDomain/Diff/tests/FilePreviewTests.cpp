#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace {

FilePreviewContent absent() {
    return FilePreviewContent{FilePreviewContent::Absent{}};
}
FilePreviewContent data(std::vector<std::uint8_t> bytes) {
    return FilePreviewContent{FilePreviewContent::Data{ByteBuffer{std::move(bytes)}}};
}
FilePreviewContent unavailable(std::string reason) {
    return FilePreviewContent{FilePreviewContent::Unavailable{std::move(reason)}};
}

FilePreviewSnapshot snapshot() {
    return FilePreviewSnapshot{"preview-1",
                               FilePreviewSide{"HEAD", RepositoryPath::fromText("logo.png"),
                                               data({137, 80, 78, 71}), "blob:abc", "100644"},
                               FilePreviewSide{"Working Tree", RepositoryPath::fromText("logo-new.png"),
                                               unavailable("This version is stored in Git LFS."), "stat:1:2",
                                               "100755"},
                               true};
}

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
    EXPECT_EQ(enumerationFromRawValue<FilePreviewAttribute>("working-tree-encoding"),
              FilePreviewAttribute::workingTreeEncoding);
    for (const char* text : {"workingTreeEncoding", "Filter", "diff", ""}) {
        EXPECT_EQ(enumerationFromRawValue<FilePreviewAttribute>(text), std::nullopt) << text;
    }
    std::string names;
    for (const auto attribute : allCases<FilePreviewAttribute>()) {
        names += std::string(rawValue(attribute)) + " ";
    }
    EXPECT_EQ(names, "filter text eol crlf ident working-tree-encoding ");
}

TEST(FilePreviewAttributeTests, ValueJSONRoundTripAndUnknownAttributeFails) {
    const FilePreviewAttributeValue value{FilePreviewAttribute::workingTreeEncoding, "UTF-16", true};
    EXPECT_EQ(encodeJSONText(value),
              R"({"attribute":"working-tree-encoding","isSpecified":true,"value":"UTF-16"})");
    EXPECT_EQ(decodeJSONText<FilePreviewAttributeValue>(encodeJSONText(value)), value);
    try {
        (void)decodeJSONText<FilePreviewAttributeValue>(
            R"({"attribute":"diff","value":"x","isSpecified":false})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
    }
}

TEST(FilePreviewContentTests, CasesEncodeAsOneKeyObjects) {
    EXPECT_NE(absent(), data({}));
    EXPECT_NE(std::hash<FilePreviewContent>{}(absent()), std::hash<FilePreviewContent>{}(data({})));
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
    expectDecodingFails(R"({"data":{"_0":""},"absent":{}})", DecodingError::Kind::typeMismatch,
                        "Invalid number of keys found, expected one.");
    expectDecodingFails(R"({})", DecodingError::Kind::typeMismatch,
                        "Invalid number of keys found, expected one.");
    expectDecodingFails(R"({"data":{"_0":"not base64!"}})", DecodingError::Kind::dataCorrupted);
    expectDecodingFails(R"({"unavailable":{}})", DecodingError::Kind::keyNotFound);
}

TEST(FilePreviewSnapshotTests, JSONRoundTripAndEquality) {
    const auto preview = snapshot();
    EXPECT_EQ(decodeJSONText<FilePreviewSnapshot>(encodeJSONText(preview)), preview);

    auto changed = preview;
    changed.allowsPartialStaging = false;
    EXPECT_NE(changed, preview);
    changed = preview;
    changed.after.identity = "stat:1:3";
    EXPECT_NE(changed, preview);
    EXPECT_NE(std::hash<FilePreviewSnapshot>{}(changed), std::hash<FilePreviewSnapshot>{}(preview));
}

TEST(FilePreviewSnapshotTests, SideWithoutPathAndModeLeavesThemOut) {
    const FilePreviewSide side{"Index", std::nullopt, absent(), "none", std::nullopt};
    EXPECT_EQ(encodeJSONText(side), R"({"content":{"absent":{}},"identity":"none","label":"Index"})");
    EXPECT_EQ(decodeJSONText<FilePreviewSide>(encodeJSONText(side)), side);
    EXPECT_EQ(decodeJSONText<FilePreviewSide>(R"({"content":{"absent":{}},"identity":"none","label":"Index",)"
                                              R"("path":null,"mode":null})"),
              side);
}

TEST(FilePreviewSnapshotTests, SizeLimitsAreBinaryMebibytes) {
    static_assert(FilePreviewSnapshot::maximumImageBytes == 20'971'520);
    static_assert(FilePreviewRawRequest::maximumSideBytes == 2'097'152);
}

TEST(FilePreviewRequestTests, JSONRoundTrip) {
    const FilePreviewRequest request{
        DiffComparison{DiffComparison::Commit{GitObjectID{"aaaa"}, GitObjectID{"bbbb"}}},
        RepositoryPath::fromBytes("img/\xFF.svg")};
    EXPECT_EQ(
        encodeJSONText(request),
        R"({"comparison":{"commit":{"commit":"bbbb","parent":"aaaa"}},"path":{"bytes":[105,109,103,47,255,46,115,118,103]}})");
    EXPECT_EQ(decodeJSONText<FilePreviewRequest>(encodeJSONText(request)), request);
}

TEST(FilePreviewRawRequestTests, JSONRoundTripAndAbsentSides) {
    const FilePreviewRawRequest full{ByteBuffer{{'<', 's', 'v', 'g'}},
                                     ByteBuffer{{}},
                                     RepositoryPath::fromText("old.svg"),
                                     RepositoryPath::fromText("new.svg"),
                                     "100644",
                                     "100755",
                                     DiffContext{DiffContext::Lines{5}},
                                     DiffWhitespacePolicy::ignoreAll};
    EXPECT_EQ(decodeJSONText<FilePreviewRawRequest>(encodeJSONText(full)), full);
    EXPECT_EQ(JSONEncoder().encode(full).at("before"), "PHN2Zw==");

    const FilePreviewRawRequest bare{std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     DiffContext{DiffContext::WholeFile{}},
                                     DiffWhitespacePolicy::visible};
    EXPECT_EQ(encodeJSONText(bare), R"({"context":{"wholeFile":{}},"whitespace":"visible"})");
    EXPECT_EQ(decodeJSONText<FilePreviewRawRequest>(encodeJSONText(bare)), bare);
    EXPECT_NE(bare, (FilePreviewRawRequest{ByteBuffer{}, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, DiffContext{DiffContext::WholeFile{}},
                                           DiffWhitespacePolicy::visible}));
}

TEST(FilePreviewChangeTests, JSONRoundTrip) {
    const FilePreviewChange change{RepositoryPath::fromText("a.png"),
                                   RepositoryPath::fromText("b.png"),
                                   GitObjectID{"1111"},
                                   GitObjectID{"2222"},
                                   "100644",
                                   "100755"};
    EXPECT_EQ(decodeJSONText<FilePreviewChange>(encodeJSONText(change)), change);

    const FilePreviewChange added{std::nullopt, RepositoryPath::fromText("new.png"),
                                  std::nullopt, GitObjectID{"3333"},
                                  "000000",     "100644"};
    EXPECT_EQ(
        encodeJSONText(added),
        R"({"newMode":"100644","newObjectID":"3333","newPath":{"bytes":[110,101,119,46,112,110,103]},"oldMode":"000000"})");
    EXPECT_EQ(decodeJSONText<FilePreviewChange>(encodeJSONText(added)), added);
    EXPECT_THROW((void)decodeJSONText<FilePreviewChange>(R"({"oldMode":"000000"})"), DecodingError);
}

TEST(FileReviewSnapshotTests, EqualityAndHashCoverDocumentAndPreview) {
    const FileReviewSnapshot review{DiffDocument{"diff --git a/x b/x\n", {}}, snapshot()};
    EXPECT_EQ(review, (FileReviewSnapshot{DiffDocument{"diff --git a/x b/x\n", {}}, snapshot()}));
    EXPECT_EQ(std::hash<FileReviewSnapshot>{}(review),
              std::hash<FileReviewSnapshot>{}(
                  FileReviewSnapshot{DiffDocument{"diff --git a/x b/x\n", {}}, snapshot()}));

    auto otherDocument = review;
    otherDocument.document.rawText += " ";
    EXPECT_NE(otherDocument, review);
    EXPECT_NE(std::hash<FileReviewSnapshot>{}(otherDocument), std::hash<FileReviewSnapshot>{}(review));
    auto otherPreview = review;
    otherPreview.preview.identity = "preview-2";
    EXPECT_NE(otherPreview, review);
    EXPECT_NE(std::hash<FileReviewSnapshot>{}(otherPreview), std::hash<FileReviewSnapshot>{}(review));
}

} // namespace
} // namespace vandrel
