/*
 * Pins the stored form of recovery artifact manifests and the rules on where their components may
 * lie. The tests move from a single component's JSON through the manifest's JSON and checksum to
 * the path checks and the file writer. Decoding keeps a bad path or a negative count as it stands;
 * isConfined() is a separate step, and writeRecoveryArtifactManifest() refuses a manifest that
 * fails it. The JSON texts and digests written out here depend on the sample builders, so both
 * must change together.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace vandrel {
namespace recovery_artifact_manifest_tests {

// Identifier of the sample manifest and also the name of its folder. The upper case matters,
// because paths are compared as text and a built path spells the identifier in upper case.
const std::string artifactText = "0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5";

// The path starts with ABC/ and not with the sample manifest's identifier, so a manifest holding
// it is not confined. Tests that need a confined component use indexPatchAt() instead.
RecoveryArtifactComponent indexPatch() {
    return RecoveryArtifactComponent{.id = uuid("11111111-2222-4333-8444-555555555555"),
                                     .kind = RecoveryArtifactComponentKind::indexPatch,
                                     .relativePath = "ABC/index.patch",
                                     .checksum = std::string(64, 'a'),
                                     .byteCount = 120};
}

// The folder is joined by plain concatenation and must bring its own trailing slash: "X/" gives
// "X/index.patch".
RecoveryArtifactComponent indexPatchAt(const std::string& folder) {
    auto component = indexPatch();
    component.relativePath = folder + "index.patch";
    return component;
}

// Direct initialization skips the clamping in RecoveryArtifactComponent::make(), so -4 stays. With
// this component the manifest round trip also covers a missing checksum and a negative count.
RecoveryArtifactComponent originalFile() {
    return RecoveryArtifactComponent{.id = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA"),
                                     .kind = RecoveryArtifactComponentKind::worktreeFile,
                                     .relativePath = "ABC/original-file",
                                     .checksum = std::nullopt,
                                     .byteCount = -4};
}

// The expiry is 30 * 86400 = 2592000 seconds, or 30 days, after creation. Both moments are whole
// seconds, since a fraction would be lost in the ISO 8601 form and break the comparison after a
// round trip. The byte count is kept as given and not added up from the components.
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
    // No count is different from a count of zero: make() turns -5 into 0 but leaves an absent
    // count absent, and the encoder then omits the key.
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

    // An absent field is written by leaving its key out, but an explicit null must read the same
    // way.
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

    // Assigning the field bypasses make(), so -1 reaches the encoder. Decoding returns it
    // unchanged, which means that code reading a stored manifest can meet a negative count.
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
    // The component texts come from encoder calls with the default date form, which works because
    // components hold no dates. 760000000 seconds are 8796 days and 25600 seconds; counted from
    // the start of 2001 that is 2025-01-31 at 07:06:40, and 30 days later is 2 March.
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
    // The component list is a required key, so an empty list must still be written, as []; without
    // the key the manifest could not be decoded.
    EXPECT_EQ(json.at("components"), JSON::array());

    auto withNull = json;
    withNull["checksum"] = nullptr;
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(withNull), manifest);
}

TEST(RecoveryArtifactManifestTests, DecodingRefusesMissingKeysAndWrongValues) {
    const auto json = JSONEncoder(JSONDateForm::iso8601).encode(sampleManifest());
    // The checksum is not in this list because a manifest without one is valid. Each key is erased
    // from a fresh copy, so a failure points to that key alone.
    for (const auto* key :
         {"id", "version", "kind", "components", "byteCount", "createdAt", "expiresAt", "availability"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RecoveryArtifactManifest>(missing),
                     DecodingError)
            << key;
    }
    // Raw values must match to the letter, so a capital first letter is refused. Under the ISO
    // 8601 form a date must be text with a T before the time: the bare number 760000000 and the
    // variant with a blank both fail. Values are not converted either, so 1.5 is no version and
    // the text "124" is no count.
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
    // Counterpart to the refused "TrackedDiscard": the first letter alone differs, which shows
    // that its case caused the refusal.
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

    // Kind, path, checksum and count of both samples go into these digests, so changing one of
    // them in indexPatch() or originalFile() calls for new expected values. Swapping the
    // components gives another digest and also an unequal manifest, so code that rewrites a
    // manifest must keep their order.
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

// The first two enumerations sit in blocks of their own because both have a legacyPatch case, and
// their using enum declarations would clash in one scope. Stored manifests contain these raw
// texts, so renaming one would make existing manifests unreadable.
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

// The component's own identifier can be random, because a path is checked against the identifier
// of the artifact.
RecoveryArtifactComponent componentAt(RecoveryArtifactComponentKind kind, std::string relativePath) {
    return RecoveryArtifactComponent{.id = UUID::random(),
                                     .kind = kind,
                                     .relativePath = std::move(relativePath),
                                     .checksum = std::nullopt,
                                     .byteCount = 1};
}

TEST(RecoveryArtifactManifestTests, ConfinedRelativePathIsAPlainNameInsideTheArtifactFolder) {
    const UUID id = uuid(artifactText);
    EXPECT_EQ(RecoveryArtifactComponent::confinedRelativePath(id, "index.patch"),
              artifactText + "/index.patch");
    // The identifier is given in lower case but the folder comes out in upper case, so one
    // artifact maps to one folder however its identifier was typed.
    EXPECT_EQ(
        RecoveryArtifactComponent::confinedRelativePath(uuid("0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5"), "a"),
        artifactText + "/a");
    // A name must be a single plain path element: not empty, not a dot entry, without a slash or a
    // zero byte. The length 3 is needed because the string would otherwise end at the zero byte
    // and become "a", which is accepted above.
    const std::string unsafeNames[] = {"", ".", "..", "a/b", "/etc/passwd", "../x", std::string("a\0b", 3)};
    for (const std::string& name : unsafeNames) {
        EXPECT_EQ(RecoveryArtifactComponent::confinedRelativePath(id, name), std::nullopt) << name;
    }
}

// Two rules are at work. A legacyPatch component in a legacyPatch artifact must have an absolute
// path, and even a path in the artifact's own folder is refused for it. The other pairings tried
// with an absolute path fail.
TEST(RecoveryArtifactManifestTests, OnlyPathsInsideTheOwnArtifactFolderAreConfined) {
    using Component = RecoveryArtifactComponentKind;
    using Artifact = RecoveryArtifactKind;
    const std::string own = artifactText + "/";
    // Inside the own folder the path must be exactly the identifier, one slash and one plain name.
    // So "..hidden" passes as an ordinary name that merely starts with dots, while "./" before a
    // good path fails although it leads to the same file: the text is compared without being
    // normalized. With own alone, the name is empty.
    const struct {
        Component component;
        Artifact artifact;
        std::string relativePath;
        bool confined;
    } cases[] = {
        {Component::indexPatch, Artifact::hardReset, own + "index.patch", true},
        {Component::worktreeFile, Artifact::conflictResolution, own + "original-worktree", true},
        {Component::manifest, Artifact::stashCreation, own + "..hidden", true},
        // Another artifact's folder, or the own identifier in lower case: on Linux another folder.
        {Component::indexPatch, Artifact::hardReset, "11111111-2222-4333-8444-555555555555/index.patch",
         false},
        {Component::indexPatch, Artifact::hardReset, "0f1e2d3c-4b5a-4c7d-8e9f-a0b1c2d3e4f5/index.patch",
         false},
        {Component::indexPatch, Artifact::hardReset, own + "../other/index.patch", false},
        {Component::indexPatch, Artifact::hardReset, own + "..", false},
        {Component::indexPatch, Artifact::hardReset, own + ".", false},
        {Component::indexPatch, Artifact::hardReset, own, false},
        {Component::indexPatch, Artifact::hardReset, artifactText, false},
        {Component::indexPatch, Artifact::hardReset, own + "sub/index.patch", false},
        {Component::indexPatch, Artifact::hardReset, own + std::string("a\0b", 3), false},
        {Component::indexPatch, Artifact::hardReset, "./" + own + "index.patch", false},
        {Component::indexPatch, Artifact::hardReset, "/" + own + "index.patch", false},
        {Component::trackedPatch, Artifact::trackedDiscard, "/home/me/.ssh/id_ed25519", false},
        // An absolute path only for the patch of an older journal entry.
        {Component::legacyPatch, Artifact::legacyPatch, "/home/me/.local/share/vandrel/a.patch", true},
        {Component::legacyPatch, Artifact::hardReset, "/home/me/.local/share/vandrel/a.patch", false},
        {Component::legacyPatch, Artifact::legacyPatch, "a.patch", false},
        {Component::legacyPatch, Artifact::legacyPatch, own + "a.patch", false},
        {Component::legacyPatch, Artifact::legacyPatch, std::string("/tmp/a\0.patch", 14), false},
    };
    for (const auto& testCase : cases) {
        const auto component = componentAt(testCase.component, testCase.relativePath);
        EXPECT_EQ(component.isConfined(uuid(artifactText), testCase.artifact), testCase.confined)
            << rawValue(testCase.component) << " in " << rawValue(testCase.artifact) << ": "
            << testCase.relativePath;
        auto manifest = sampleManifest();
        manifest.kind = testCase.artifact;
        // The first component is confined in its own right, so the manifest's result hangs on the
        // second. One bad component is enough to make the whole manifest unconfined.
        manifest.components = {indexPatchAt(own), component};
        EXPECT_EQ(manifest.isConfined(), testCase.confined) << testCase.relativePath;
    }
    auto empty = sampleManifest();
    empty.components.clear();
    EXPECT_TRUE(empty.isConfined());
}

TEST(RecoveryArtifactManifestTests, StoredManifestKeepsAnEscapingPathButIsNotConfined) {
    auto manifest = sampleManifest();
    manifest.components = {componentAt(RecoveryArtifactComponentKind::worktreeFile, "../../.bashrc")};
    // Reading does not refuse the path, so code that loads a manifest has to call isConfined()
    // before it uses a component's path.
    const auto stored = RecoveryArtifactManifest::fromStoredText(manifest.storedText());
    EXPECT_EQ(stored.components.front().relativePath, "../../.bashrc");
    EXPECT_FALSE(stored.isConfined());
}

// Binary mode and stream buffer iterators return the bytes unchanged, blanks and line ends
// included, as the exact comparison with storedText() needs. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(RecoveryArtifactManifestTests, WriterStoresCompactSortedOwnerOnlyManifestInItsFolder) {
    testing::TemporaryFolder recovery;
    const auto folder = recovery.path() / artifactText;
    std::filesystem::create_directory(folder);
    auto manifest = sampleManifest();
    manifest.components = {indexPatchAt(artifactText + "/")};
    // The .75 shows how stored dates lose their fraction: the text says second 40, cut off and not
    // rounded up to 41, and the manifest read back has 760000000.
    manifest.createdAt = Date{760000000.75};

    writeRecoveryArtifactManifest(folder, manifest);
    const auto path = folder / "manifest.json";
    const std::string text = readFile(path);
    EXPECT_EQ(text, manifest.storedText());
    EXPECT_TRUE(text.starts_with(R"({"availability":"corrupt","byteCount":124,)")) << text;
    EXPECT_NE(text.find(R"("createdAt":"2025-01-31T07:06:40Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("id":")" + artifactText + R"(")"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits next to
    // the permissions. 0600 lets the owner read and write and gives group and others no access.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    auto expected = manifest;
    expected.createdAt = Date{760000000};
    EXPECT_EQ(RecoveryArtifactManifest::fromStoredText(text), expected);
}

TEST(RecoveryArtifactManifestTests, WriterRefusesUnconfinedManifestOrForeignFolderAndWritesNothing) {
    testing::TemporaryFolder recovery;
    const auto folder = recovery.path() / artifactText;
    std::filesystem::create_directory(folder);

    // The path starts with the right folder but climbs out again through "..", so a mere prefix
    // check would let it pass.
    auto escaping = sampleManifest();
    escaping.components = {componentAt(RecoveryArtifactComponentKind::worktreeFile, artifactText + "/../x")};
    EXPECT_THROW(writeRecoveryArtifactManifest(folder, escaping), RecoveryArtifactManifestRefused);

    // The sample's kind is hardReset, so an absolute legacyPatch path does not count as confined
    // in it.
    auto legacy = sampleManifest();
    legacy.components = {componentAt(RecoveryArtifactComponentKind::legacyPatch, "/tmp/a.patch")};
    EXPECT_THROW(writeRecoveryArtifactManifest(folder, legacy), RecoveryArtifactManifestRefused);

    const auto other = recovery.path() / "11111111-2222-4333-8444-555555555555";
    std::filesystem::create_directory(other);
    // This manifest is confined; the refusal comes from the folder, whose name is not the
    // manifest's identifier.
    auto confined = sampleManifest();
    confined.components = {indexPatchAt(artifactText + "/")};
    EXPECT_THROW(writeRecoveryArtifactManifest(other, confined), RecoveryArtifactManifestRefused);
    // A refusal leaves nothing behind, not even a partial file. These checks must run before the
    // successful write that follows.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(std::filesystem::is_empty(other));

    // A trailing "/" still names the folder.
    writeRecoveryArtifactManifest(folder / "", confined);
    // Appending an empty element adds the slash, and filename() of such a path is empty, so
    // comparing that alone with the identifier would refuse a valid folder.
    EXPECT_TRUE(std::filesystem::exists(folder / "manifest.json"));
}

} // namespace recovery_artifact_manifest_tests
} // namespace vandrel
