#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

const std::string artifactText = "0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5";

RecoveryArtifactComponent indexPatch() {
    return RecoveryArtifactComponent{.id = uuid("11111111-2222-4333-8444-555555555555"),
                                     .kind = RecoveryArtifactComponentKind::indexPatch,
                                     .relativePath = "ABC/index.patch",
                                     .checksum = std::string(64, 'a'),
                                     .byteCount = 120};
}

RecoveryArtifactComponent originalFile() {
    return RecoveryArtifactComponent{.id = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA"),
                                     .kind = RecoveryArtifactComponentKind::worktreeFile,
                                     .relativePath = "ABC/original-file",
                                     .checksum = std::nullopt,
                                     .byteCount = -4};
}

RecoveryArtifactManifest sampleManifest() {
    return RecoveryArtifactManifest{.id = uuid(artifactText),
                                    .version = RecoveryArtifactManifest::currentVersion,
                                    .kind = RecoveryArtifactKind::hardReset,
                                    .components = {indexPatch(), originalFile()},
                                    .checksum = "checksum-text",
                                    .byteCount = 124,
                                    .createdAt = Date{760000000},
                                    .expiresAt = Date{760000000 + 30 * 86400},
                                    .availability = RecoveryArtifactAvailability::corrupt};
}

TEST(RecoveryArtifactComponentTests, MakeStoresNegativeByteCountAsZeroAndKeepsAbsentCount) {
    const UUID id = UUID::random();
    EXPECT_EQ(RecoveryArtifactComponent::make(id, RecoveryArtifactComponentKind::trashItem,
                                              "A/trash-receipt.json", std::nullopt, -5)
                  .byteCount,
              0);
    EXPECT_EQ(RecoveryArtifactComponent::make(id, RecoveryArtifactComponentKind::trashItem,
                                              "A/trash-receipt.json", std::nullopt, 17)
                  .byteCount,
              17);
    const auto withoutCount = RecoveryArtifactComponent::make(id, RecoveryArtifactComponentKind::legacyPatch,
                                                              "/tmp/a.patch", std::nullopt, std::nullopt);
    EXPECT_EQ(withoutCount.byteCount, std::nullopt);
    const auto json = JSONEncoder().encode(withoutCount);
    EXPECT_FALSE(json.contains("byteCount"));
    EXPECT_FALSE(json.contains("checksum"));
}

TEST(RecoveryArtifactComponentTests, JSONRoundTripKeepsEveryFieldAndNullReadsAsAbsent) {
    const auto component = indexPatch();
    const std::string text = encodeJSONText(component);
    EXPECT_EQ(text, R"({"byteCount":120,"checksum":")" + std::string(64, 'a') +
                        R"(","id":"11111111-2222-4333-8444-555555555555","kind":"indexPatch",)"
                        R"("relativePath":"ABC/index.patch"})");
    EXPECT_EQ(decodeJSONText<RecoveryArtifactComponent>(text), component);

    auto json = JSONEncoder().encode(component);
    json["checksum"] = nullptr;
    json["byteCount"] = nullptr;
    const auto decoded = JSONDecoder().decode<RecoveryArtifactComponent>(json);
    EXPECT_EQ(decoded.checksum, std::nullopt);
    EXPECT_EQ(decoded.byteCount, std::nullopt);
}

TEST(RecoveryArtifactManifestTests, MakeStoresNegativeByteCountAsZeroButDecodingKeepsIt) {
    const auto made = RecoveryArtifactManifest::make(UUID::random(), 1, RecoveryArtifactKind::deletedBranch,
                                                     {}, std::nullopt, -1, Date{0}, Date{2592000},
                                                     RecoveryArtifactAvailability::available);
    EXPECT_EQ(made.byteCount, 0);

    auto stored = sampleManifest();
    stored.byteCount = -1;
    EXPECT_EQ(decodeJSONText<RecoveryArtifactManifest>(encodeJSONText(stored, JSONDateForm::iso8601),
                                                       JSONDateForm::iso8601)
                  .byteCount,
              -1);
}

TEST(RecoveryArtifactManifestTests, StoredFormHasSortedKeysAndISODates) {
    const auto manifest = sampleManifest();
    const std::string text = encodeJSONText(manifest, JSONDateForm::iso8601);
    EXPECT_EQ(text, R"({"availability":"corrupt","byteCount":124,"checksum":"checksum-text","components":[)" +
                        encodeJSONText(indexPatch()) + "," + encodeJSONText(originalFile()) +
                        R"(],"createdAt":"2025-01-31T07:06:40Z","expiresAt":"2025-03-02T07:06:40Z",)"
                        R"("id":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5","kind":"hardReset","version":1})");
    EXPECT_EQ(decodeJSONText<RecoveryArtifactManifest>(text, JSONDateForm::iso8601), manifest);
}

TEST(RecoveryArtifactManifestTests, AbsentChecksumIsLeftOutAndEmptyComponentsAreAnEmptyArray) {
    auto manifest = sampleManifest();
    manifest.checksum.reset();
    manifest.components.clear();
    const auto json = JSONEncoder(JSONDateForm::iso8601).encode(manifest);
    EXPECT_FALSE(json.contains("checksum"));
    EXPECT_EQ(json.at("components"), JSON::array());

    auto withNull = json;
    withNull["checksum"] = nullptr;
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(withNull), manifest);
}

TEST(RecoveryArtifactManifestTests, DecodingRefusesMissingKeysAndWrongValues) {
    const auto json = JSONEncoder(JSONDateForm::iso8601).encode(sampleManifest());
    for (const auto* key :
         {"id", "version", "kind", "components", "byteCount", "createdAt", "expiresAt", "availability"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(missing),
                     DecodingError)
            << key;
    }
    const std::pair<const char*, JSON> wrongValues[] = {
        {"kind", "HardReset"}, {"kind", "TrackedDiscard"}, {"availability", "Available"},
        {"id", "not-a-uuid"},  {"createdAt", 760000000},   {"expiresAt", "2025-01-31 07:06:40"},
        {"version", 1.5},      {"byteCount", "124"},
    };
    for (const auto& [key, value] : wrongValues) {
        auto wrong = json;
        wrong[key] = value;
        EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(wrong),
                     DecodingError)
            << key << " " << value;
    }
    auto lowerCaseKind = json;
    lowerCaseKind["kind"] = "trackedDiscard";
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(lowerCaseKind).kind,
              RecoveryArtifactKind::trackedDiscard);
}

TEST(RecoveryArtifactManifestTests, ChecksumCoversComponentLinesInOrder) {
    // SHA-256 of zero bytes.
    EXPECT_EQ(RecoveryArtifactManifest::componentsChecksum({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // "legacyPatch:/tmp/a.patch:: 12": no checksum leaves the field empty, and a blank precedes the count.
    const RecoveryArtifactComponent legacy{.id = UUID::random(),
                                           .kind = RecoveryArtifactComponentKind::legacyPatch,
                                           .relativePath = "/tmp/a.patch",
                                           .checksum = std::nullopt,
                                           .byteCount = 12};
    EXPECT_EQ(RecoveryArtifactManifest::componentsChecksum(std::vector{legacy}),
              "aff0dba537e0792fd63c7a27a173daa0791148135897c65798bf2510205b4908");

    const std::vector forward{indexPatch(), originalFile()};
    const std::vector backward{originalFile(), indexPatch()};
    EXPECT_EQ(RecoveryArtifactManifest::componentsChecksum(forward),
              "2477e0a0b25ba1ebf34475acdae7770468bc33007fa61331389f626b91e7a731");
    EXPECT_EQ(RecoveryArtifactManifest::componentsChecksum(backward),
              "c7e5955d10a3cf653e56bf4b665912ecf4af6ee55fd462f60c9facd92debda8b");
    auto reordered = sampleManifest();
    reordered.components = backward;
    EXPECT_NE(reordered, sampleManifest());

    // The identifiers are not part of it: a component rewritten with a new identifier keeps the value.
    auto renewed = legacy;
    renewed.id = UUID::random();
    EXPECT_EQ(RecoveryArtifactManifest::componentsChecksum(std::vector{renewed}),
              RecoveryArtifactManifest::componentsChecksum(std::vector{legacy}));
}

TEST(RecoveryArtifactManifestTests, EnumerationsListTheirCasesAndReadOnlyExactRawValues) {
    {
        using enum RecoveryArtifactKind;
        expectRawValues<RecoveryArtifactKind>({{trackedDiscard, "trackedDiscard"},
                                               {hardReset, "hardReset"},
                                               {untrackedTrash, "untrackedTrash"},
                                               {deletedBranch, "deletedBranch"},
                                               {deletedTag, "deletedTag"},
                                               {movedTag, "movedTag"},
                                               {deletedStash, "deletedStash"},
                                               {stashCreation, "stashCreation"},
                                               {stashApply, "stashApply"},
                                               {retainedObject, "retainedObject"},
                                               {legacyPatch, "legacyPatch"},
                                               {conflictResolution, "conflictResolution"},
                                               {ignoreRules, "ignoreRules"}});
    }
    {
        using enum RecoveryArtifactComponentKind;
        expectRawValues<RecoveryArtifactComponentKind>({{worktreeFile, "worktreeFile"},
                                                        {trackedPatch, "trackedPatch"},
                                                        {indexPatch, "indexPatch"},
                                                        {worktreePatch, "worktreePatch"},
                                                        {trashItem, "trashItem"},
                                                        {retainedReference, "retainedReference"},
                                                        {manifest, "manifest"},
                                                        {legacyPatch, "legacyPatch"}},
                                                       {"trashitem"});
    }
    using enum RecoveryArtifactAvailability;
    expectRawValues<RecoveryArtifactAvailability>({{available, "available"},
                                                   {missing, "missing"},
                                                   {expired, "expired"},
                                                   {corrupt, "corrupt"},
                                                   {consumed, "consumed"}});
}

} // namespace
} // namespace vandrel
