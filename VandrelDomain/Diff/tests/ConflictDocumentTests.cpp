/*
 * Pins how a conflicted file is judged and carried around: whether a result still holds conflict
 * markers, whether its sides count as text, and which facts a resolution token binds together.
 * Small builders supply one fully populated token, from which tests change or clear single fields.
 * The marker tests need no document and work on plain text or bytes. The JSON tests fix the key
 * names, the absence of empty optionals and the integer widths, so a stored token must read back
 * equal to the one that was written.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {
namespace conflict_document_tests {

// Converting a char to an unsigned byte wraps modulo 256, so "\xFF" becomes 255 even where char is
// signed.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A paused merge with the optional target, commit and step details left empty. A fresh value is
// returned on each call, so two calls can be compared for equality.
RepositoryOperationContext mergeContext() {
    return RepositoryOperationContext{.kind = RepositoryOperationKind::merge,
                                      .phase = RepositoryOperationContextPhase::paused,
                                      .origin = RepositoryOperationOrigin::vandrel,
                                      .branchReference = GitReferenceName::make("refs/heads/main").value(),
                                      .originalHEAD = GitObjectID{"4444444444444444444444444444444444444444"},
                                      .targetReference = std::nullopt,
                                      .targetObjectID = std::nullopt,
                                      .currentCommitObjectID = std::nullopt,
                                      .currentCommitSubject = std::nullopt,
                                      .step = std::nullopt,
                                      .total = std::nullopt,
                                      .merge = std::nullopt};
}

StashConflictCorrelation stashCorrelation() {
    return StashConflictCorrelation{GitObjectID{"5555555555555555555555555555555555555555"},
                                    UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value()};
}

// The inode is the largest unsigned 64-bit number, which a signed or floating-point field could
// not hold exactly. The mode is octal, and the JSON tests meet it again as decimal 33188.
ConflictFileVersion fileVersion() {
    return ConflictFileVersion{.device = 66306,
                               .inode = 18446744073709551615ULL,
                               .mode = 0100644,
                               .modificationSeconds = 1700000000,
                               .modificationNanoseconds = 123456789,
                               .changeSeconds = 1700000001,
                               .changeNanoseconds = 987654321,
                               .checksum = std::string(64, 'a')};
}

// In Git's index, stages 1, 2 and 3 of a conflicted path are the base, ours and theirs. Each stage
// gets its own mode (regular file, executable, symbolic link) and its own object, so a swap or a
// changed mode can be detected.
std::vector<ConflictIndexEntry> indexEntries() {
    return {ConflictIndexEntry{1, "100644", GitObjectID{"1111111111111111111111111111111111111111"}},
            ConflictIndexEntry{2, "100755", GitObjectID{"2222222222222222222222222222222222222222"}},
            ConflictIndexEntry{3, "120000", GitObjectID{"3333333333333333333333333333333333333333"}}};
}

// The operation and the worktree version are set because later tests reach into them without
// checking. The path holds a byte that is not valid UTF-8, so it has to travel as bytes. The
// marker size is not named here and keeps its default.
ConflictResolutionToken fullToken() {
    return ConflictResolutionToken{.canonicalRepositoryPath = "/home/dev/project",
                                   .path = RepositoryPath::fromBytes("src/\xFF.c"),
                                   .expectedHEAD = GitObjectID{"6666666666666666666666666666666666666666"},
                                   .operation = mergeContext(),
                                   .stashCorrelation = std::nullopt,
                                   .indexEntries = indexEntries(),
                                   .worktreeVersion = fileVersion()};
}

// A marker is a run of at least seven "<" or ">" at the start of a line, followed by a space, a
// tab, a line end or the end of the text.
TEST(ConflictMarkerValidationTests, FindsMarkersOnlyAtLineStartsWithAProperEnding) {
    // Ten ">" before "\r\n" still count, but "<<<<<<<a" and a run followed by a form feed or
    // vertical tab do not. Separator lines of "=" or "|" alone are no markers, since ordinary text
    // may contain them. A lone carriage return also ends a line, so "one\rtwo\r<<<<<<< HEAD" is
    // found. In "<<<>>>>>>>>" the run at the line start is just three long, and the longer one
    // after it is not at a line start.
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\n", true},
        {"<<<<<<<", true},
        {">>>>>>>", true},
        {"<<<<<< six\n", false},
        {"text\n>>>>>>>>>>\r\n", true},
        {"=======\n|||||||\n==========\n", false},
        {"<<<<<<<a\n", false},
        {" <<<<<<< HEAD\n", false},
        {"\t>>>>>>> topic\n", false},
        {"text <<<<<<< HEAD\n", false},
        {"<<<<<<<\f\n", false},
        {"<<<<<<<\v\n", false},
        {"<<<<<<<\tx", true},
        {"<<<<<<<\rx", true},
        {"one\r\ntwo\r\n>>>>>>> topic", true},
        {"one\rtwo\r<<<<<<< HEAD", true},
        {"one\n\n\n\r\n<<<<<<< HEAD", true},
        {"<<<>>>>>>>>\n", false},
        {"", false},
        {"\n\n\n", false},
        {"plain text\n", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ConflictMarkerValidation::containsConflictMarkers(testCase.text), testCase.expected)
            << testCase.text;
        // The overload for raw bytes has to agree with the one for text on each row.
        EXPECT_EQ(ConflictMarkerValidation::containsConflictMarkers(bytes(testCase.text)), testCase.expected)
            << testCase.text;
    }
}

TEST(ConflictMarkerValidationTests, MarkersAreAsLongAsTheFilesMarkerSize) {
    // The given size replaces the usual seven as the minimum length: with size 10, runs of seven
    // and nine are ordinary content and ten is a marker, while with size 3 "<<<" is enough. Size 0
    // is accepted too, and a single "<" then counts.
    const struct {
        std::string text;
        std::int64_t markerSize;
        bool expected;
    } cases[] = {
        {"ours\n<<< HEAD\n", 3, true},
        {"ours\n<< HEAD\n", 3, false},
        {">>>\n", 3, true},
        {"kept\n<<<<<<<\nend\n", 10, false},
        {"kept\n>>>>>>>>> nine\n", 10, false},
        {"<<<<<<<<<< HEAD\n", 10, true},
        {"<\n", 0, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ConflictMarkerValidation::containsConflictMarkers(testCase.text, testCase.markerSize),
                  testCase.expected)
            << testCase.text << " size " << testCase.markerSize;
    }
}

TEST(ConflictMarkerValidationTests, ScansNonUTF8TextButSkipsDataWithNUL) {
    // A Latin-1 result ("café") still holding its markers must not be saved as resolved.
    EXPECT_TRUE(ConflictMarkerValidation::containsConflictMarkers(
        std::string_view("caf\xE9\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\n")));
    // These two bytes cannot begin valid UTF-8, and the marker stands on the last line without a
    // line end; neither may hide it.
    EXPECT_TRUE(ConflictMarkerValidation::containsConflictMarkers(std::string_view("\xFF\xFE\n>>>>>>>")));
    // Counterpart to the first check: undecodable bytes alone do not make a marker.
    EXPECT_FALSE(ConflictMarkerValidation::containsConflictMarkers(std::string_view("caf\xE9\n")));

    // The NUL is appended as a character, because a string built from a plain literal would end at
    // an embedded "\0" and lose the second marker line.
    const std::string withNUL = std::string("<<<<<<< HEAD\nours\n") + '\0' + "\n>>>>>>> topic\n";
    // Complete marker lines stand both before and after the NUL, yet one NUL anywhere makes the
    // scan treat the data as binary and report nothing.
    EXPECT_FALSE(ConflictMarkerValidation::containsConflictMarkers(withNUL));
    // The length 8 covers the NUL and the seven "<" after it. Without it the string would be
    // empty, and the check would pass without testing the NUL at all.
    EXPECT_FALSE(ConflictMarkerValidation::containsConflictMarkers(std::string("\0<<<<<<<", 8)));
}

TEST(ConflictDocumentTests, BinaryWhenAnySideHoldsNULOrInvalidUTF8) {
    // Empty sides and an absent working tree count as text, which gives the changes below a
    // neutral starting point.
    ConflictDocument document{.path = RepositoryPath::fromText("a"),
                              .base = {},
                              .ours = {},
                              .theirs = {},
                              .workingTree = std::nullopt,
                              .resolutionToken = std::nullopt};
    EXPECT_FALSE(document.isBinary());

    // Works on a copy, so each change is judged alone and an earlier binary side cannot carry over
    // into the next check.
    const auto binaryWith = [&](auto change) {
        auto copy = document;
        change(copy);
        return copy.isBinary();
    };
    // The three positive cases use different fields and different causes: a NUL inside otherwise
    // valid text, the first byte of a two-byte sequence without its second, and a byte that never
    // occurs in UTF-8.
    EXPECT_TRUE(binaryWith([](ConflictDocument& d) { d.theirs = {'a', 0, 'b'}; }));
    EXPECT_TRUE(binaryWith([](ConflictDocument& d) { d.base = {0xC3}; }));
    EXPECT_TRUE(binaryWith([](ConflictDocument& d) { d.workingTree = std::vector<std::uint8_t>{0xFF}; }));
    // Non-ASCII text is fine as long as it is valid UTF-8: C3 A9 is "é". A working file that
    // exists but is empty is text as well.
    EXPECT_FALSE(binaryWith([](ConflictDocument& d) {
        d.ours = bytes("caf\xC3\xA9\n");
        d.workingTree = std::vector<std::uint8_t>{};
    }));
}

// The three sides can always be shown, if need be with replacement characters, whereas the working
// tree text is either exact or absent.
TEST(ConflictDocumentTests, SideTextsRepairWhileWorkingTreeTextIsStrict) {
    ConflictDocument document{.path = RepositoryPath::fromText("a"),
                              .base = bytes("base\n"),
                              .ours = bytes("o\xFFk"),
                              .theirs = bytes("t\xC3\xA9"),
                              .workingTree = std::nullopt,
                              .resolutionToken = std::nullopt};
    EXPECT_EQ(document.baseText(), "base\n");
    // The invalid byte FF becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD.
    // The repaired text is therefore no longer the file's own bytes.
    EXPECT_EQ(document.oursText(), "o\xEF\xBF\xBDk");
    EXPECT_EQ(document.theirsText(), "t\xC3\xA9");
    EXPECT_EQ(document.workingTreeText(), std::nullopt);
    document.workingTree = bytes("bad\xFF");
    // An undecodable file gives the same empty result as a missing one above, so a caller that
    // needs to tell them apart has to look at workingTree itself.
    EXPECT_EQ(document.workingTreeText(), std::nullopt);
    document.workingTree = bytes("good\xC3\xA9");
    EXPECT_EQ(document.workingTreeText(), "good\xC3\xA9");
}

TEST(ConflictResolutionTokenTests, MakeDropsStashCorrelationWhenAnOperationIsInProgress) {
    // A stash correlation is passed in next to a running merge. The operation wins and the
    // correlation is dropped, while the index entries and the file version are kept.
    const auto withOperation =
        ConflictResolutionToken::make("/repo", RepositoryPath::fromText("a"), GitObjectID{"1"},
                                      mergeContext(), indexEntries(), fileVersion(), stashCorrelation());
    EXPECT_EQ(withOperation.operation, mergeContext());
    EXPECT_EQ(withOperation.stashCorrelation, std::nullopt);
    EXPECT_EQ(withOperation.indexEntries, indexEntries());
    EXPECT_EQ(withOperation.worktreeVersion, fileVersion());

    // The same correlation without an operation is kept, so it was the merge that removed it
    // above.
    const auto withoutOperation =
        ConflictResolutionToken::make("/repo", RepositoryPath::fromText("a"), GitObjectID{"1"}, std::nullopt,
                                      {}, std::nullopt, stashCorrelation());
    EXPECT_EQ(withoutOperation.stashCorrelation, stashCorrelation());
}

// A token stands for one exact state of the repository and the file, so a difference in a single
// field, even one nanosecond in a file time, has to make it a different token.
TEST(ConflictResolutionTokenTests, EveryFieldTakesPartInEqualityAndHash) {
    const auto token = fullToken();
    // Each function makes one change to a full token. Swapping two entries shows that the order of
    // the index entries counts, not just their content. The inode goes down by one because it
    // already holds the largest value. A field added to the token needs its own row here, or
    // leaving it out of the comparison or the hash would go unnoticed.
    const std::function<void(ConflictResolutionToken&)> changes[] = {
        [](auto& t) { t.canonicalRepositoryPath += "/"; },
        [](auto& t) { t.path = RepositoryPath::fromBytes("src/\xFE.c"); },
        [](auto& t) { t.expectedHEAD = GitObjectID{"7777777777777777777777777777777777777777"}; },
        [](auto& t) { t.operation.reset(); },
        [](auto& t) { t.operation->phase = RepositoryOperationContextPhase::active; },
        [](auto& t) { t.stashCorrelation = stashCorrelation(); },
        [](auto& t) { std::swap(t.indexEntries[0], t.indexEntries[1]); },
        [](auto& t) { t.indexEntries.pop_back(); },
        [](auto& t) { t.indexEntries[2].mode = "100644"; },
        [](auto& t) { t.worktreeVersion->checksum.back() = 'b'; },
        [](auto& t) { t.worktreeVersion->modificationNanoseconds += 1; },
        [](auto& t) { t.worktreeVersion->changeNanoseconds += 1; },
        [](auto& t) { t.worktreeVersion->inode -= 1; },
        [](auto& t) { t.worktreeVersion->mode = 0100755; },
        [](auto& t) { t.worktreeVersion.reset(); },
        [](auto& t) { t.conflictMarkerSize = 10; },
    };
    // Each change gets a new copy of the token; changes applied on top of each other would hide a
    // field that is not compared.
    for (std::size_t index = 0; index < std::size(changes); ++index) {
        auto changed = token;
        changes[index](changed);
        EXPECT_NE(changed, token) << index;
        // A hash may collide for unequal values, so this asks for more than the standard does. It
        // shows that the changed field is mixed into the hash.
        EXPECT_NE(std::hash<ConflictResolutionToken>{}(changed), std::hash<ConflictResolutionToken>{}(token))
            << index;
    }
    // The second token is built separately, so the hash has to come from the content and not from
    // the object.
    EXPECT_EQ(std::hash<ConflictResolutionToken>{}(fullToken()), std::hash<ConflictResolutionToken>{}(token));
}

TEST(ConflictResolutionTokenTests, JSONLeavesOutAbsentOptionals) {
    const auto token =
        ConflictResolutionToken::make("/repo", RepositoryPath::fromText("a"), GitObjectID{"abc"},
                                      std::nullopt, {}, std::nullopt, std::nullopt);
    // The usual marker size is the form without it, and that form reads as the usual size.
    constexpr std::string_view fourKeys =
        R"({"canonicalRepositoryPath":"/repo","expectedHEAD":"abc","indexEntries":[],"path":{"bytes":[97]}})";
    // Only the four required keys remain; the operation, the stash correlation, the worktree
    // version and the usual marker size are left out. The path is a list of byte values, where 97
    // is "a".
    EXPECT_EQ(encodeJSONText(token), fourKeys);
    EXPECT_EQ(decodeJSONText<ConflictResolutionToken>(fourKeys), token);
    auto longerMarkers = token;
    longerMarkers.conflictMarkerSize = 10;
    EXPECT_EQ(JSONEncoder().encode(longerMarkers).at("conflictMarkerSize"), 10);
    EXPECT_EQ(decodeJSONText<ConflictResolutionToken>(encodeJSONText(longerMarkers)), longerMarkers);
    // Without "indexEntries" decoding fails. An empty list is thus written as [] and is not the
    // same as a missing key.
    EXPECT_THROW((void)decodeJSONText<ConflictResolutionToken>(
                     R"({"canonicalRepositoryPath":"/repo","expectedHEAD":"abc","path":{"bytes":[97]}})"),
                 DecodingError);
}

TEST(ConflictDocumentTests, JSONRoundTripKeepsEveryField) {
    const ConflictDocument document{.path = RepositoryPath::fromBytes("src/\xFF.c"),
                                    .base = {0, 1, 255},
                                    .ours = bytes("ours\n"),
                                    .theirs = bytes("theirs\n"),
                                    .workingTree = bytes("<<<<<<< HEAD\n"),
                                    .resolutionToken = fullToken()};
    const auto json = JSONEncoder().encode(document);
    // Binary content is written as a list of numbers, so 0 and 255 survive although neither could
    // be kept as plain text throughout.
    EXPECT_EQ(json.at("base"), JSON::parse("[0,1,255]"));
    // The value is above the largest signed 64-bit number and has to stay an unsigned integer; a
    // detour through a double would round it.
    EXPECT_EQ(json.at("resolutionToken").at("worktreeVersion").at("inode"), 18446744073709551615ULL);
    EXPECT_EQ(decodeJSONText<ConflictDocument>(encodeJSONText(document)), document);

    auto withStash = fullToken();
    // The operation is cleared before the correlation is set, giving the state that make()
    // produces for a stash conflict.
    withStash.operation.reset();
    withStash.stashCorrelation = stashCorrelation();
    const auto stashJSON = JSONEncoder().encode(withStash);
    EXPECT_EQ(stashJSON.at("stashCorrelation").at("correlationID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(decodeJSONText<ConflictResolutionToken>(encodeJSONText(withStash)), withStash);

    const ConflictDocument bare{.path = RepositoryPath{},
                                .base = {},
                                .ours = {},
                                .theirs = {},
                                .workingTree = std::nullopt,
                                .resolutionToken = std::nullopt};
    // Empty sides are written as [], while the absent working tree and token have no key at all.
    EXPECT_EQ(encodeJSONText(bare), R"({"base":[],"ours":[],"path":{"bytes":[]},"theirs":[]})");
    EXPECT_EQ(decodeJSONText<ConflictDocument>(encodeJSONText(bare)), bare);
    auto withEmptyWorkingTree = bare;
    withEmptyWorkingTree.workingTree = std::vector<std::uint8_t>{};
    // A working file that is empty and one that does not exist are different states, and equality
    // has to keep them apart.
    EXPECT_NE(bare, withEmptyWorkingTree);
}

TEST(ConflictFileVersionTests, JSONKeysAndWidths) {
    // Mode 33188 is octal 0100644, that is 32768 for a regular file plus 420 for the permissions
    // 0644. The inode is printed in full, without a sign or an exponent.
    EXPECT_EQ(encodeJSONText(fileVersion()),
              R"({"changeNanoseconds":987654321,"changeSeconds":1700000001,"checksum":")" +
                  std::string(64, 'a') +
                  R"(","device":66306,"inode":18446744073709551615,"mode":33188,)"
                  R"("modificationNanoseconds":123456789,"modificationSeconds":1700000000})");
    EXPECT_EQ(decodeJSONText<ConflictFileVersion>(encodeJSONText(fileVersion())), fileVersion());
    auto json = JSONEncoder().encode(fileVersion());
    // One more than a 16-bit field can hold. Decoding has to fail here, since a silent cut to 16
    // bits would turn the mode into 0.
    json["mode"] = 65536;
    EXPECT_THROW((void)JSONDecoder().decode<ConflictFileVersion>(json), DecodingError);
}

} // namespace conflict_document_tests
} // namespace vandrel
