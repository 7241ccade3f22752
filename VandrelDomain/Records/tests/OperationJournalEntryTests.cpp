/*
 * Checks the JSON form of operation journal entries and of the context, result and outcome stored
 * in them, then the reading of a whole legacy journal. Small builders feed fullEntry, which sets
 * all optional fields, while minimalEntry and minimalEntryText are the same sparse entry as a
 * value and as text. Entries are written and read with operationJournalDateForm on both sides; the
 * expected date strings depend on it. An entry decoded alone throws on a bad value, but the legacy
 * reader drops such an element and keeps its neighbours.
 */
#include "VandrelDomain/Records/OperationJournalEntry.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace operation_journal_entry_tests {

using Outcome = OperationJournalOutcome;

// Takes the value without a check, so the path must be one that fromPath accepts; the paths used
// here are absolute.
FileURL fileURL(std::string_view path) {
    return FileURL::fromPath(path).value();
}

// Repeats one hex digit to the 40 characters of a SHA-1 object name. Giving each field its own
// digit makes a mix-up of two fields show as an inequality.
GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}

// Kept in upper case because the tests compare it directly with the encoded text, where IDs are
// written in upper case.
constexpr std::string_view entryID = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

MergeActivityContext sampleMergeContext() {
    return MergeActivityContext{.correlationID = uuid("99999999-8888-4777-8666-555555555555"),
                                .destinationReference = reference("refs/heads/main"),
                                .incomingReference = reference("refs/remotes/origin/feature"),
                                .incomingReferenceObjectID = objectID('b'),
                                .incomingCommitObjectID = objectID('c'),
                                .mode = MergeMode::alwaysCreateCommit,
                                .originalHEAD = objectID('a')};
}

// Sets all the optional fields, so that a field forgotten by the encoder or the decoder breaks the
// round trip instead of passing as absent on both sides.
OperationJournalContext fullContext() {
    return OperationJournalContext{.originalReference = reference("refs/heads/main"),
                                   .originalObjectID = objectID('1'),
                                   .targetReference = reference("refs/remotes/origin/main"),
                                   .targetObjectID = objectID('2'),
                                   .mergeBaseObjectID = objectID('3'),
                                   .replayCount = 4,
                                   .merge = sampleMergeContext()};
}

// Describes the same patch file that fullEntry names in recoveryPatchURL, and reuses the entry's
// ID. The component's relativePath holds an absolute path here, and its 120 bytes are also the
// manifest's total because it is the only component.
RecoveryArtifactManifest sampleManifest() {
    return RecoveryArtifactManifest{
        .id = uuid(entryID),
        .version = 1,
        .kind = RecoveryArtifactKind::legacyPatch,
        .components = {RecoveryArtifactComponent{.id = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA"),
                                                 .kind = RecoveryArtifactComponentKind::legacyPatch,
                                                 .relativePath =
                                                     "/home/ada/.local/share/vandrel/recovery/legacy.patch",
                                                 .checksum = std::nullopt,
                                                 .byteCount = 120}},
        .checksum = std::nullopt,
        .byteCount = 120,
        .createdAt = Date{760000030},
        .expiresAt = Date{762592000},
        .availability = RecoveryArtifactAvailability::available};
}

// Every field holds a value of its own; dates are whole seconds, as the journal file keeps them.
OperationJournalEntry fullEntry() {
    return OperationJournalEntry{
        .id = uuid(entryID),
        .repositoryURL = fileURL("/home/ada/widgets/"),
        .command = RepositoryCommand::rebase(RebaseAction::start("origin/main")),
        .originalHEAD = objectID('5'),
        .recoveryPatchURL = fileURL("/home/ada/.local/share/vandrel/recovery/legacy.patch"),
        .startedAt = Date{760000000},
        .finishedAt = Date{760000060},
        .sanitizedDiagnostics = "Rebase stopped at 2/4.",
        .context = fullContext(),
        .outcome = Outcome::paused,
        .result =
            OperationJournalResult{.replayedCount = 2, .skippedCount = 1, .resultingHEAD = objectID('6')},
        .recoveryArtifact = sampleManifest()};
}

// The command takes no arguments and the eight optional fields are empty, which leaves just the
// four members an entry cannot do without.
OperationJournalEntry minimalEntry() {
    return OperationJournalEntry{.id = uuid(entryID),
                                 .repositoryURL = fileURL("/home/ada/widgets/"),
                                 .command = RepositoryCommand::mergeAbort(),
                                 .originalHEAD = std::nullopt,
                                 .recoveryPatchURL = std::nullopt,
                                 .startedAt = Date{760000000},
                                 .finishedAt = std::nullopt,
                                 .sanitizedDiagnostics = std::nullopt,
                                 .context = std::nullopt,
                                 .outcome = std::nullopt,
                                 .result = std::nullopt,
                                 .recoveryArtifact = std::nullopt};
}

// Compared character by character with encoder output, so the keys stand in alphabetical order
// with no spaces between them. The date is 760000000 seconds after the start of 2001: 8796 days
// and 25600 seconds, hence 07:06:40 on 31 January 2025.
constexpr std::string_view minimalEntryText =
    R"({"command":{"mergeAbort":{}},"id":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9",)"
    R"("repositoryURL":"file:///home/ada/widgets/","startedAt":"2025-01-31T07:06:40Z"})";

// Reads with the date form the journal is written in; under it a plain number such as 760000000 is
// rejected as a date.
OperationJournalEntry decodeEntry(std::string_view text) {
    return decodeJSONText<OperationJournalEntry>(text, operationJournalDateForm);
}

// Lists the keys in the order the object yields them. Comparing the whole list catches an extra
// key as well as a missing one.
std::vector<std::string> keysOf(const JSON& object) {
    std::vector<std::string> keys;
    for (auto member = object.begin(); member != object.end(); ++member) {
        keys.push_back(member.key());
    }
    return keys;
}

// These names are what the journal stores, so changing one would leave entries already written
// with an outcome that no longer reads.
TEST(OperationJournalOutcomeTests, FourCasesWithTheirNamesAsRawValues) {
    expectRawValues<Outcome>({{Outcome::completed, "completed"},
                              {Outcome::paused, "paused"},
                              {Outcome::failed, "failed"},
                              {Outcome::aborted, "aborted"}},
                             {"running"});
}

TEST(OperationJournalContextTests, EmptyObjectIsEveryFieldAbsent) {
    const auto context = decodeJSONText<OperationJournalContext>("{}");
    // Compared once with the default value and once with all fields spelled out as absent, which
    // also proves that the defaults themselves are empty.
    EXPECT_EQ(context, OperationJournalContext{});
    EXPECT_EQ(context, (OperationJournalContext{.originalReference = std::nullopt,
                                                .originalObjectID = std::nullopt,
                                                .targetReference = std::nullopt,
                                                .targetObjectID = std::nullopt,
                                                .mergeBaseObjectID = std::nullopt,
                                                .replayCount = std::nullopt,
                                                .merge = std::nullopt}));
    // Absent fields leave no key behind; they are not written as null.
    EXPECT_EQ(encodeJSONText(OperationJournalContext{}), "{}");
}

TEST(OperationJournalContextTests, RoundTripsEveryField) {
    const auto context = fullContext();
    const auto json = JSONEncoder(operationJournalDateForm).encode(context);
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"merge", "mergeBaseObjectID", "originalObjectID", "originalReference",
                                        "replayCount", "targetObjectID", "targetReference"}));
    EXPECT_EQ(json["replayCount"], 4);
    EXPECT_EQ(json["targetReference"], "refs/remotes/origin/main");
    EXPECT_EQ(decodeJSONText<OperationJournalContext>(json.dump(), operationJournalDateForm), context);
    // A reference that breaks the name rules fails the context.
    EXPECT_THROW((void)decodeJSONText<OperationJournalContext>(R"({"targetReference":"main"})"),
                 DecodingError);
}

TEST(OperationJournalResultTests, ReadsAnyMixOfPresentAndAbsentFields) {
    // One count without the other is valid, so code that uses a result cannot assume that its
    // fields come together.
    EXPECT_EQ(decodeJSONText<OperationJournalResult>(R"({"replayedCount":3})"),
              (OperationJournalResult{
                  .replayedCount = 3, .skippedCount = std::nullopt, .resultingHEAD = std::nullopt}));
    EXPECT_EQ(decodeJSONText<OperationJournalResult>("{}"), OperationJournalResult{});

    const OperationJournalResult full{.replayedCount = 5, .skippedCount = 2, .resultingHEAD = objectID('e')};
    const auto text = encodeJSONText(full);
    // The exact text pins the alphabetical key order: "replayedCount" precedes "resultingHEAD"
    // because p sorts before s.
    EXPECT_EQ(text,
              R"({"replayedCount":5,"resultingHEAD":")" + std::string(40, 'e') + R"(","skippedCount":2})");
    EXPECT_EQ(decodeJSONText<OperationJournalResult>(text), full);
    EXPECT_THROW((void)decodeJSONText<OperationJournalResult>(R"({"skippedCount":"2"})"), DecodingError);
}

TEST(OperationJournalEntryTests, RoundTripsEveryFieldWithSortedKeysAndISODates) {
    const auto entry = fullEntry();
    const auto text = encodeJSONText(entry, operationJournalDateForm);
    const auto json = JSON::parse(text);
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"command", "context", "finishedAt", "id", "originalHEAD", "outcome",
                                        "recoveryArtifact", "recoveryPatchURL", "repositoryURL", "result",
                                        "sanitizedDiagnostics", "startedAt"}));
    // Looks at the raw text as well, since keysOf sees only the parsed object and could not tell
    // how the keys were laid out in the string.
    EXPECT_EQ(text.find(R"({"command":)"), 0u);
    EXPECT_EQ(json["id"], entryID);
    EXPECT_EQ(json["repositoryURL"], "file:///home/ada/widgets/");
    EXPECT_EQ(json["startedAt"], "2025-01-31T07:06:40Z");
    EXPECT_EQ(json["finishedAt"], "2025-01-31T07:07:40Z");
    // The date form must reach values nested inside the entry too. 762592000 is 30 days after the
    // start time, which from 31 January 2025 leads to 2 March.
    EXPECT_EQ(json["recoveryArtifact"]["expiresAt"], "2025-03-02T07:06:40Z");
    EXPECT_EQ(json["outcome"], "paused");
    // Compared as parsed JSON, so only the nesting matters: the outer key names the command, "_0"
    // wraps its action, and "start" holds the arguments.
    EXPECT_EQ(json["command"], JSON::parse(R"({"rebase":{"_0":{"start":{"onto":"origin/main"}}}})"));
    EXPECT_EQ(decodeEntry(text), entry);
    EXPECT_EQ(hashValue(decodeEntry(text)), hashValue(entry));
}

TEST(OperationJournalEntryTests, OnlyTheFourRequiredKeysReadAndWriteBackAlone) {
    const auto entry = decodeEntry(minimalEntryText);
    EXPECT_EQ(entry, minimalEntry());
    EXPECT_FALSE(entry.originalHEAD || entry.recoveryPatchURL || entry.finishedAt ||
                 entry.sanitizedDiagnostics || entry.context || entry.outcome || entry.result ||
                 entry.recoveryArtifact);
    // Writing the entry back must give the very text it was read from, so none of the eight absent
    // fields may appear, not even as null.
    EXPECT_EQ(encodeJSONText(entry, operationJournalDateForm), minimalEntryText);
}

TEST(OperationJournalEntryTests, MissingRequiredKeyOrBadValueFailsTheEntry) {
    const auto minimal = JSON::parse(minimalEntryText);
    for (const char* key : {"id", "repositoryURL", "command", "startedAt"}) {
        // A fresh copy for each round, so that exactly one key is missing when the entry is
        // decoded.
        auto json = minimal;
        json.erase(key);
        // Catches the error by hand instead of using EXPECT_THROW because its kind is checked as
        // well.
        try {
            (void)decodeEntry(json.dump());
            ADD_FAILURE() << "an entry without " << key << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound) << key;
        }
    }
    // Each value replaces or adds one member of an otherwise valid entry. Outcome names are
    // case-sensitive, a file URL needs more than a bare name, a date must be text without
    // fractions of a second, and a command must have exactly one case key. Only the exception type
    // is checked here, not its kind.
    const struct {
        const char* key;
        JSON value;
    } invalid[] = {
        {"outcome", "cancelled"},
        {"outcome", "Completed"},
        {"id", "not-a-uuid"},
        {"repositoryURL", "widgets"},
        {"startedAt", 760000000},
        {"startedAt", "2025-01-31T07:06:40.500Z"},
        {"finishedAt", "31 January 2025"},
        {"command", JSON::parse(R"({"mergeAbort":{},"mergeContinue":{}})")},
        {"sanitizedDiagnostics", 7},
        {"context", JSON::array()},
    };
    for (const auto& testCase : invalid) {
        auto json = minimal;
        json[testCase.key] = testCase.value;
        EXPECT_THROW((void)decodeEntry(json.dump()), DecodingError)
            << testCase.key << " = " << testCase.value;
    }
    // Absent optional members may also be written as null.
    auto withNulls = minimal;
    withNulls["outcome"] = nullptr;
    withNulls["context"] = nullptr;
    EXPECT_EQ(decodeEntry(withNulls.dump()), minimalEntry());
}

TEST(OperationJournalEntryTests, DatesReadBackInWholeSeconds) {
    auto entry = minimalEntry();
    // The fraction .75 tells cutting off from rounding: rounding would give second 41, but the
    // text must say 40.
    entry.startedAt = Date{760000000.75};
    entry.finishedAt = Date{760000060.25};
    const auto text = encodeJSONText(entry, operationJournalDateForm);
    EXPECT_EQ(JSON::parse(text)["startedAt"], "2025-01-31T07:06:40Z");
    const auto readBack = decodeEntry(text);
    // An entry with fractional times therefore does not equal its stored self. Code comparing an
    // entry in memory with one read from the journal has to allow for that.
    EXPECT_NE(readBack, entry);
    EXPECT_EQ(readBack.startedAt, Date{760000000});
    EXPECT_EQ(readBack.finishedAt, Date{760000060});
    // Whole seconds survive unchanged, and so does the whole entry.
    EXPECT_EQ(decodeEntry(encodeJSONText(readBack, operationJournalDateForm)), readBack);
}

TEST(OperationJournalEntryTests, EntriesDifferingInOneFieldAreUnequal) {
    const auto base = fullEntry();
    // Each copy departs from base in a single field, so an equality that skipped that field would
    // be noticed. Clearing a value counts as a difference just as changing it does.
    auto otherDiagnostics = base;
    otherDiagnostics.sanitizedDiagnostics = "Rebase stopped at 3/4.";
    auto withoutDiagnostics = base;
    withoutDiagnostics.sanitizedDiagnostics = std::nullopt;
    auto otherFinish = base;
    otherFinish.finishedAt = Date{760000061};
    auto running = base;
    running.finishedAt = std::nullopt;
    auto otherOutcome = base;
    otherOutcome.outcome = Outcome::failed;
    auto otherContext = base;
    // Reaches through the optional context, which fullEntry always sets, to show that equality
    // goes down into nested values.
    otherContext.context->replayCount = 5;
    for (const auto& other :
         {otherDiagnostics, withoutDiagnostics, otherFinish, running, otherOutcome, otherContext}) {
        EXPECT_NE(other, base);
    }
}

TEST(OperationJournalEntryTests, LegacyJournalSkipsOnlyElementsThatDoNotRead) {
    auto second = minimalEntry();
    second.id = uuid("11111111-2222-4333-8444-555555555555");
    second.command = RepositoryCommand::reset("HEAD~1", ResetMode::hard);
    second.outcome = Outcome::failed;
    second.sanitizedDiagnostics = "The reset failed.";

    // The next three elements start from the valid minimal text and get one change each, so that
    // change alone makes them unreadable: a required key removed, an outcome that does not exist,
    // and a date with milliseconds.
    auto withoutStart = JSON::parse(minimalEntryText);
    withoutStart.erase("startedAt");
    auto unknownOutcome = JSON::parse(minimalEntryText);
    unknownOutcome["outcome"] = "interrupted";
    auto fractionalDate = JSON::parse(minimalEntryText);
    fractionalDate["startedAt"] = "2025-01-31T07:06:40.123Z";

    // Five unreadable elements, two of them not even objects, stand between two good ones. The
    // good entry at the end shows that reading goes on after a skipped element.
    JSON file = JSON::array();
    file.push_back(JSONEncoder(operationJournalDateForm).encode(fullEntry()));
    file.push_back(withoutStart);
    file.push_back(unknownOutcome);
    file.push_back(42);
    file.push_back(nullptr);
    file.push_back(fractionalDate);
    file.push_back(JSONEncoder(operationJournalDateForm).encode(second));

    // Of the seven elements the first and the last remain, in file order, and the skipped ones
    // leave no gap or placeholder.
    EXPECT_EQ(decodeLegacyOperationJournal(file.dump()),
              (std::vector<OperationJournalEntry>{fullEntry(), second}));
    EXPECT_EQ(decodeLegacyOperationJournal(std::string("[") + std::string(minimalEntryText) + "]"),
              std::vector<OperationJournalEntry>{minimalEntry()});
    // An empty array is a valid journal without entries, unlike empty text, which fails in the
    // next test.
    EXPECT_TRUE(decodeLegacyOperationJournal("[]").empty());
}

TEST(OperationJournalEntryTests, LegacyJournalThatIsNoArrayFails) {
    // Leniency stops at the elements; the outer value must be an array. The kinds keep the causes
    // apart: another JSON type is a mismatch, null is a missing value, and text that does not
    // parse, the empty string included, is corrupted data.
    const struct {
        const char* text;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"version":2,"records":[]})", DecodingError::Kind::typeMismatch},
        {"null", DecodingError::Kind::valueNotFound},
        {"[{", DecodingError::Kind::dataCorrupted},
        {"", DecodingError::Kind::dataCorrupted},
    };
    for (const auto& testCase : cases) {
        try {
            (void)decodeLegacyOperationJournal(testCase.text);
            // Reached only if nothing was thrown; without it a reader that quietly returned an
            // empty list would pass.
            ADD_FAILURE() << testCase.text << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, testCase.kind) << testCase.text;
        }
    }
}

} // namespace operation_journal_entry_tests
} // namespace vandrel
