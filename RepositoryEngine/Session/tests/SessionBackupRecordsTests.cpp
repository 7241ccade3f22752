/*
 * Pins the JSON that backupRecordText writes for the two kinds of backup metadata, conflict
 * backups and ignore-file backups. Each test builds a record, turns it into text, parses that text
 * again and compares it with literal JSON, so a renamed key or a changed number format shows up.
 * Both tests share one version fixture with extreme values, and the conflict test also decodes a
 * record back to the value it came from.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/SessionBackupRecords.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace session_backup_records_tests {

GitObjectID objectID(char digit) {
    return GitObjectID{std::string(40, digit)};
}

ConflictFileVersion version() {
    // The values sit at the edges of their types. The inode is the largest unsigned 64-bit number,
    // which neither a signed 64-bit integer nor a double can hold exactly, and the device is
    // negative. Mode 0100644 is octal and appears in the JSON as decimal 33188.
    return ConflictFileVersion{.device = -3,
                               .inode = 18'446'744'073'709'551'615ULL,
                               .mode = 0100644,
                               .modificationSeconds = 1'700'000'000,
                               .modificationNanoseconds = 12,
                               .changeSeconds = 1'700'000'001,
                               .changeNanoseconds = 34,
                               .checksum = std::string(64, 'a')};
}

TEST(SessionBackupRecordsTests, ConflictMetadataKeepsPathBytesEveryEntryAndLeavesOutAMissingVersion) {
    const RepositorySession::Backup missing{
        .path = RepositoryPath::fromBytes("dir/\xFFname"),
        .head = objectID('1'),
        .indexEntries = {{.stage = 1, .mode = "100644", .objectID = objectID('a')},
                         {.stage = 2, .mode = "100755", .objectID = objectID('b')},
                         {.stage = 3, .mode = "120000", .objectID = objectID('c')}},
        .wasMissing = true,
        .version = std::nullopt};
    const std::string text = backupRecordText(missing);
    // The record has to stay on a single line, without pretty-printing.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const JSON json = parseJSONText(text);
    // The path is written as byte numbers: "dir/" is 100,105,114,47 and the 0xFF byte becomes 255.
    EXPECT_EQ(json.at("path").at("bytes"), JSON::parse("[100,105,114,47,255,110,97,109,101]"));
    EXPECT_EQ(json.at("head"), std::string(40, '1'));
    ASSERT_EQ(json.at("indexEntries").size(), 3u);
    // Stage 3 is the last of three entries for one path, so this also shows that the entries keep
    // their order.
    EXPECT_EQ(json.at("indexEntries")[2],
              JSON::parse(R"({"stage":3,"mode":"120000","objectID":")" + std::string(40, 'c') + R"("})"));
    EXPECT_EQ(json.at("wasMissing"), true);
    // A missing version leaves the key out altogether instead of writing null.
    EXPECT_FALSE(json.contains("version"));

    RepositorySession::Backup present = missing;
    present.wasMissing = false;
    present.version = version();
    const JSON written = parseJSONText(backupRecordText(present)).at("version");
    EXPECT_EQ(written, JSON::parse(R"({"device":-3,"inode":18446744073709551615,"mode":33188,)"
                                   R"("modificationSeconds":1700000000,"modificationNanoseconds":12,)"
                                   R"("changeSeconds":1700000001,"changeNanoseconds":34,"checksum":")" +
                                   std::string(64, 'a') + "\"}"));
    // Equality after decoding covers the raw path byte and the full inode as well, so neither
    // direction may round or replace them.
    EXPECT_EQ(decodeJSONText<RepositorySession::Backup>(backupRecordText(present)), present);
}

TEST(SessionBackupRecordsTests, IgnoreMetadataNamesItsDestinationAsAWord) {
    const RepositorySession::Metadata local{
        .destination = IgnoreDestination::local, .wasMissing = true, .version = std::nullopt};
    // Comparing the whole object also proves that there is no "version" key.
    EXPECT_EQ(parseJSONText(backupRecordText(local)),
              JSON::parse(R"({"destination":"local","wasMissing":true})"));
    const RepositorySession::Metadata shared{
        .destination = IgnoreDestination::shared, .wasMissing = false, .version = version()};
    const JSON json = parseJSONText(backupRecordText(shared));
    EXPECT_EQ(json.at("destination"), "shared");
    EXPECT_EQ(json.at("version").at("checksum"), std::string(64, 'a'));
}

} // namespace session_backup_records_tests
} // namespace vandrel
