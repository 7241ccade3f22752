/*
 * Pins how a parsed diff behaves as a value: equality, hashing, text access and its JSON form.
 * Most tests build a hunk or document through the make functions, encode it and decode it again,
 * then compare the result with the original or with literal JSON. sampleDocument() returns a fresh
 * document on each call, so tests can alter their copy and compare it with a newly built one.
 * Malformed input is written by hand as JSON, because it has to enter through the decoder, which
 * reports a kind and a path.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vandrel {
namespace diff_document_tests {

// Builds one document with two contrasting files: a text file whose hunk has a line of each kind,
// and a binary file with no old path and no hunks. Line ids match positions 0 to 4, which the id
// check in the round-trip test depends on.
DiffDocument sampleDocument() {
    using enum DiffLineKind;
    // Ranges exclude their upper bound, while a hunk header gives a start and a count: "-3,2"
    // becomes {3, 5} and "+4,2" becomes {4, 6}. The context line takes old 3 and new 4, the
    // deletion old 4, the addition new 5. The last two lines belong to neither side and have no
    // number.
    const DiffHunk hunk = DiffHunk::make(
        {.id = 0,
         .header = "@@ -3,2 +4,2 @@ int main()",
         .oldRange = LineRange{3, 5},
         .newRange = LineRange{4, 6},
         .lines = {
             {.id = 0, .kind = context, .oldLineNumber = 3, .newLineNumber = 4, .text = " keep"},
             {.id = 1, .kind = deletion, .oldLineNumber = 4, .newLineNumber = std::nullopt, .text = "-old"},
             {.id = 2, .kind = addition, .oldLineNumber = std::nullopt, .newLineNumber = 5, .text = "+"},
             {.id = 3,
              .kind = noNewline,
              .oldLineNumber = std::nullopt,
              .newLineNumber = std::nullopt,
              .text = "\\ No newline at end of file"},
             {.id = 4,
              .kind = metadata,
              .oldLineNumber = std::nullopt,
              .newLineNumber = std::nullopt,
              .text = "~"},
         }});
    FileDiff modified{.oldPath = RepositoryPath::fromText("src/a.c"),
                      .newPath = RepositoryPath::fromText("src/b.c"),
                      .isBinary = false,
                      .headerLines = {"diff --git a/src/a.c b/src/b.c", "--- a/src/a.c", "+++ b/src/b.c"},
                      .hunks = {hunk}};
    FileDiff binary{.oldPath = std::nullopt,
                    .newPath = RepositoryPath::fromText("image.png"),
                    .isBinary = true,
                    .headerLines = {"diff --git a/image.png b/image.png", "new file mode 100644",
                                    "Binary files /dev/null and b/image.png differ"},
                    .hunks = {}};
    // The raw text is handed over beside the files and is only a stub, so it need not agree with
    // them here.
    return DiffDocument::make("diff --git a/src/a.c b/src/b.c\n...", {modified, binary});
}

TEST(DiffDocumentTests, RoundTripsThroughJSONInTheDocumentedForm) {
    const DiffDocument document = sampleDocument();
    const std::string json = encodeJSONText(document);
    // Raw text is part of equality, so this also shows that it survives the trip through JSON.
    EXPECT_EQ(decodeJSONText<DiffDocument>(json), document);

    // Literal checks follow because a round trip alone would still pass if encoder and decoder
    // changed their format together.
    const JSON tree = parseJSONText(json);
    const JSON& hunk = tree["files"][0]["hunks"][0];
    EXPECT_EQ(hunk["oldRange"], JSON::parse("[3,5]"));
    // A deletion has no new line number, and its key is left out instead of being written as null.
    EXPECT_EQ(jsonText(hunk["lines"][1]), R"({"id":1,"kind":"deletion","oldLineNumber":4,"text":"-old"})");
    EXPECT_EQ(jsonText(hunk["lines"][3]),
              R"({"id":3,"kind":"noNewline","text":"\\ No newline at end of file"})");
    EXPECT_EQ(jsonText(tree["files"][1]).find("oldPath"), std::string::npos);
    EXPECT_EQ(tree["files"][1]["isBinary"], true);

    // A line's id is its position, so a hunk whose ids skip one is not a hunk this system wrote.
    JSON skipping = tree;
    // The ids now run 0, 1, 5, 3, 4. The edit is made on a copy of the tree, and the rest of the
    // JSON stays valid, so the gap is the one reason to refuse it.
    skipping["files"][0]["hunks"][0]["lines"][2]["id"] = 5;
    EXPECT_THROW((void)decodeJSONText<DiffDocument>(jsonText(skipping)), DecodingError);
}

TEST(DiffDocumentTests, EqualityAndHashCoverTheRawText) {
    DiffDocument other = sampleDocument();
    // Passing the same files again leaves the added space in the raw text as the sole difference.
    other = DiffDocument::make(other.rawText() + " ", other.files);
    EXPECT_NE(other, sampleDocument());
    EXPECT_EQ(sampleDocument(), sampleDocument());
    EXPECT_EQ(std::hash<DiffDocument>{}(sampleDocument()), std::hash<DiffDocument>{}(sampleDocument()));
    // Unequal values may share a hash in general; this holds for these two fixed documents and
    // shows that the raw text feeds the hash.
    EXPECT_NE(std::hash<DiffDocument>{}(other), std::hash<DiffDocument>{}(sampleDocument()));
}

TEST(DiffDocumentTests, LinesKeepTheirBytesAndRepairOnlyForDisplayAndJSON) {
    // A lone E9 byte is "é" in Latin-1 but an unfinished sequence in UTF-8. The id starts at 7 and
    // the next line has 8: ids must follow one another, but need not start at zero, since this
    // hunk also decodes below.
    const DiffLineContent latin1{.id = 7,
                                 .kind = DiffLineKind::addition,
                                 .oldLineNumber = std::nullopt,
                                 .newLineNumber = 1,
                                 .text = "+caf\xE9"};
    const DiffLineContent plain{.id = 8,
                                .kind = DiffLineKind::context,
                                .oldLineNumber = 2,
                                .newLineNumber = 2,
                                .text = " gr\xC3\xBC\xC3\x9F"};
    // A header without a count means one line, so "-2" gives {2, 3}, while "+1,2" gives {1, 3}.
    const DiffHunk hunk = DiffHunk::make({.id = 0,
                                          .header = "@@ -2 +1,2 @@",
                                          .oldRange = LineRange{2, 3},
                                          .newRange = LineRange{1, 3},
                                          .lines = {latin1, plain}});
    EXPECT_EQ(hunk.text(hunk.lines[0]), "+caf\xE9");
    // The bytes EF BF BD are U+FFFD, the replacement character. text() above still returns the
    // original byte, so repair happens on the way out and not in what the hunk stores.
    EXPECT_EQ(hunk.displayText(hunk.lines[0]), "+caf\xEF\xBF\xBD");
    // Valid UTF-8 passes through unchanged, multi-byte letters included.
    EXPECT_EQ(hunk.displayText(hunk.lines[1]), hunk.text(hunk.lines[1]));
    EXPECT_EQ(hunk.lineID(1), 8);
    EXPECT_EQ(hunk.content().lines, (std::vector<DiffLineContent>{latin1, plain}));
    // The JSON form holds text, so the byte that is no UTF-8 comes back as its replacement.
    const auto decoded = decodeJSONText<DiffHunk>(encodeJSONText(hunk));
    EXPECT_EQ(decoded.text(decoded.lines[0]), "+caf\xEF\xBF\xBD");
    EXPECT_EQ(decoded.lines[1].newLineNumber(), 2);
    EXPECT_EQ(decoded.text(decoded.lines[1]), hunk.text(hunk.lines[1]));
}

TEST(FileDiffTests, PathPrefersTheNewPathThenTheOldPath) {
    const auto oldPath = RepositoryPath::fromText("gone.txt");
    const auto newPath = RepositoryPath::fromText("added.txt");
    const FileDiff added{
        .oldPath = std::nullopt, .newPath = newPath, .isBinary = false, .headerLines = {}, .hunks = {}};
    const FileDiff deleted{
        .oldPath = oldPath, .newPath = std::nullopt, .isBinary = false, .headerLines = {}, .hunks = {}};
    const FileDiff renamed{
        .oldPath = oldPath, .newPath = newPath, .isBinary = false, .headerLines = {}, .hunks = {}};
    EXPECT_EQ(added.path(), newPath);
    EXPECT_EQ(added.id(), newPath);
    EXPECT_EQ(deleted.path(), oldPath);
    EXPECT_EQ(renamed.id(), newPath);
    // With neither path set, path() falls back to an empty RepositoryPath instead of failing.
    EXPECT_EQ(FileDiff().path(), RepositoryPath{});
}

TEST(DiffHunkTests, DecodingChecksRangesKindsAndRequiredKeys) {
    // The range is pasted in as raw JSON so that a row can give it a wrong shape; the kind is put
    // in quotes. The line carries no line numbers, which decoding accepts.
    const auto hunkJSON = [&](std::string_view oldRange, std::string_view kind) {
        return R"({"id":0,"header":"@@ -1 +1 @@","oldRange":)" + std::string(oldRange) +
               R"(,"newRange":[1,2],"lines":[{"id":0,"kind":")" + std::string(kind) + R"(","text":" x"}]})";
    };
    EXPECT_EQ(decodeJSONText<DiffHunk>(hunkJSON("[1,2]", "context")).oldRange, (LineRange{1, 2}));
    // Equal bounds are a valid empty range; only a start above the end is refused, as [3,2] below.
    EXPECT_EQ(decodeJSONText<DiffHunk>(hunkJSON("[4,4]", "context")).oldRange.count(), 0);
    // Each path points at the value that failed, down to the array index. A missing key is
    // reported at the object that lacks it, which is the root here, hence the empty path. In the
    // last row the second id is what the first plus one would wrap to in 64 bits, so a check that
    // let the sum wrap would accept it.
    const struct {
        std::string json;
        DecodingError::Kind kind;
        std::string path;
    } failures[] = {
        {hunkJSON("[3,2]", "context"), DecodingError::Kind::dataCorrupted, "oldRange"},
        {hunkJSON("[3]", "context"), DecodingError::Kind::valueNotFound, "oldRange[1]"},
        {hunkJSON("{}", "context"), DecodingError::Kind::typeMismatch, "oldRange"},
        {hunkJSON("[1,2]", "changed"), DecodingError::Kind::dataCorrupted, "lines[0].kind"},
        {R"({"id":0,"header":"h","oldRange":[1,2],"newRange":[1,2]})", DecodingError::Kind::keyNotFound, ""},
        {R"({"id":0,"kind":"context"})", DecodingError::Kind::keyNotFound, ""},
        // Line ids that would count past the largest id.
        {R"({"id":0,"header":"h","oldRange":[1,3],"newRange":[1,3],"lines":[)"
         R"({"id":9223372036854775807,"kind":"context","text":" x"},)"
         R"({"id":-9223372036854775808,"kind":"context","text":" y"}]})",
         DecodingError::Kind::dataCorrupted, ""},
    };
    for (const auto& failure : failures) {
        try {
            // Only a hunk has a header, so its presence picks the type to decode. The one row
            // without it is a single line lacking its text.
            if (failure.json.find("header") != std::string::npos) {
                (void)decodeJSONText<DiffHunk>(failure.json);
            } else {
                (void)decodeJSONText<DiffLineContent>(failure.json);
            }
            // Reached only if decoding succeeded. It records the failure without leaving the loop,
            // so later rows still run.
            ADD_FAILURE() << failure.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, failure.kind) << failure.json;
            EXPECT_EQ(error.pathText(), failure.path) << failure.json;
        }
    }
}

TEST(DiffLineKindTests, RawValuesInDeclarationOrder) {
    using enum DiffLineKind;
    // The second list holds a text that names no kind, the same one the hunk decoder refuses
    // above.
    expectRawValues<DiffLineKind>({{context, "context"},
                                   {addition, "addition"},
                                   {deletion, "deletion"},
                                   {metadata, "metadata"},
                                   {noNewline, "noNewline"}},
                                  {"changed"});
}

} // namespace diff_document_tests
} // namespace vandrel
