/*
 * Checks how a catalog judges, reads and extends an artifact that exists already. A manifest is a
 * plain value here: a recording call takes one, writes a new file and a new manifest.json, and
 * returns the longer manifest, which the next call has to be given. An outdated manifest leads to
 * a file name already in use and the write fails. Refusals are tested together with the folder's
 * names or files, to show that nothing was written. Small helpers read files, build inputs and
 * turn a thrown catalog error into a value that can be compared.
 */
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace recovery_artifact_extension_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using Availability = RecoveryArtifactAvailability;
using ComponentKind = RecoveryArtifactComponentKind;

// A fixed moment instead of the clock's, so that expiry can be tested to the second.
const Date created{800'000'000};

// A file that cannot be opened gives an empty string and no error, so its absence shows only in
// the comparison the caller makes.
std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask drops the
// file type and keeps the permission bits along with the set-ID and sticky bits. If the call
// fails, the failure is recorded and the zeroed structure gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A set, because directory order is unspecified. Names starting with a dot are included, so
// comparing two of these sets also reveals a temporary file left behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

RecoveryArtifactInput input(ComponentKind kind, std::string fileName, std::string bytes) {
    return RecoveryArtifactInput{.kind = kind, .fileName = std::move(fileName), .bytes = std::move(bytes)};
}

// Recomputes the digest, so that only the changed field decides.
RecoveryArtifactManifest resealed(RecoveryArtifactManifest manifest) {
    // The digest covers the component list, so this has to run after the last change to it.
    manifest.checksum = RecoveryArtifactManifest::componentsChecksum(manifest.components);
    return manifest;
}

// Pairs an ID of 40 digits with one of 64 in capitals, so that both full lengths and upper case
// are exercised wherever a checkpoint is accepted. Passing a shorter source gives an ID that is
// refused.
StashRecoveryCheckpoint checkpoint(StashRecoveryPhase phase, std::string source = std::string(40, 'a')) {
    return StashRecoveryCheckpoint::make(GitObjectID{source}, GitObjectID{std::string(64, 'B')},
                                         {RepositoryPath::fromText("a.txt")}, phase);
}

FileURL trashURLOf(const std::string& name) {
    return FileURL::fromPath("/home/someone/.local/share/Trash/files/" + name).value();
}

// Only a catalog error is caught. Another exception, such as a filesystem_error, passes through
// and fails the test, and a call that throws nothing gives nullopt, which equals no expected
// error.
template <class Call>
std::optional<RecoveryArtifactCatalogError> catalogErrorOf(Call&& call) {
    try {
        call();
    } catch (const RecoveryArtifactCatalogError& error) {
        return error;
    }
    return std::nullopt;
}

class RecoveryArtifactExtensionTest : public ::testing::Test {
protected:
    fs::path root() const { return folder.path() / "Recovery"; }
    // An artifact's files lie in a folder named by its identifier, and component paths are
    // relative to the root, so they begin with that same identifier.
    fs::path folderOf(const RecoveryArtifactManifest& manifest) const { return root() / manifest.id.text(); }

    // A working-copy file saved before it is moved: its content and its path.
    RecoveryArtifactManifest trashArtifact() {
        // The order matters to the tests: component 0 is the saved file, five bytes long, and
        // component 1 is the record of its path.
        return catalog.createArtifact(
            UUID::random(), RecoveryArtifactKind::untrackedTrash,
            std::vector{
                input(ComponentKind::worktreeFile, "original-file", "kept\n"),
                input(ComponentKind::manifest, "original-path.json", R"({"bytes":[97,46,116,120,116]})")},
            created);
    }

    // Declared before the catalog, whose initializer already needs its path through root().
    TemporaryFolder folder{"vandrel-recovery-extension"};
    RecoveryArtifactCatalog catalog{root(), 30};
};

TEST_F(RecoveryArtifactExtensionTest, AvailabilityIsDecidedFromTheCallersManifestAndTheFiles) {
    const RecoveryArtifactManifest intact = trashArtifact();
    const Date expiry = intact.expiresAt;
    // One second past the limit. Together with the case at the exact moment of expiry, this shows
    // that the limit itself still counts as available.
    const Date later{expiry.secondsSince2001 + 1};
    const fs::path original = folderOf(intact) / "original-file";

    // The manifest is a function because some cases also change files on disk, which must not
    // happen until their turn comes. What they change is undone by restore, so that the following
    // cases find the artifact intact.
    struct Case {
        std::string name;
        std::function<RecoveryArtifactManifest()> manifest;
        Date moment;
        Availability expected;
        std::function<void()> restore = [] {};
    };
    const std::vector<Case> cases{
        {"intact", [&] { return intact; }, created, Availability::available},
        {"expiring exactly now", [&] { return intact; }, expiry, Availability::available},
        {"expired a second ago", [&] { return intact; }, later, Availability::expired},
        {"stored as consumed",
         [&] {
             RecoveryArtifactManifest m = intact;
             // The stored availability is no input to the decision: it is replaced by what the
             // files show.
             m.availability = Availability::consumed;
             return m;
         },
         created, Availability::available},
        {"without a digest",
         [&] {
             RecoveryArtifactManifest m = intact;
             // A manifest may lack its overall digest and still be available, while a component
             // that lacks its own is corrupt, as a later case shows.
             m.checksum.reset();
             return m;
         },
         created, Availability::available},
        {"digest not covering the components",
         [&] {
             RecoveryArtifactManifest m = intact;
             // The file has five bytes, and the digest is left as it was, so it no longer covers
             // the changed list.
             m.components[0].byteCount = 4;
             return m;
         },
         created, Availability::corrupt},
        {"component without a digest",
         [&] {
             RecoveryArtifactManifest m = intact;
             // Resealed below, so the overall digest is right and the component's absent digest is
             // the only thing left to object to.
             m.components[1].checksum.reset();
             return resealed(m);
         },
         created, Availability::corrupt},
        {"component without a size",
         [&] {
             RecoveryArtifactManifest m = intact;
             m.components[1].byteCount.reset();
             return resealed(m);
         },
         created, Availability::corrupt},
        {"component outside the root",
         [&] {
             RecoveryArtifactManifest m = intact;
             // A path that leaves the root is treated as a file that is not there, so the answer
             // is missing and not corrupt.
             m.components[0].relativePath = "../elsewhere/original-file";
             return resealed(m);
         },
         created, Availability::missing},
        {"no components",
         [&] {
             RecoveryArtifactManifest m = intact;
             // With an empty list there is nothing to be missing or damaged. The same manifest is
             // refused when a Trash receipt is to be recorded with it.
             m.components.clear();
             return resealed(m);
         },
         created, Availability::available},
        {"file deleted",
         [&] {
             // Moved aside instead of removed, so that restore can put the very same file back.
             fs::rename(original, original.string() + ".aside");
             return intact;
         },
         created, Availability::missing, [&] { fs::rename(original.string() + ".aside", original); }},
        {"file one byte longer",
         [&] {
             // Six bytes against the recorded five: the size alone gives it away.
             std::ofstream(original, std::ios::app) << "x";
             return intact;
         },
         created, Availability::corrupt, [&] { std::ofstream(original, std::ios::trunc) << "kept\n"; }},
        {"file of the same size with other bytes",
         [&] {
             // Also five bytes, so the size agrees and only the digest can tell the contents
             // apart.
             std::ofstream(original, std::ios::trunc) << "lost\n";
             return intact;
         },
         created, Availability::corrupt, [&] { std::ofstream(original, std::ios::trunc) << "kept\n"; }},
        {"manifest on disk edited",
         [&] {
             // The decision rests on the manifest passed in, so the one on disk may be damaged. It
             // is not put back, as this is the last case.
             std::ofstream(folderOf(intact) / "manifest.json", std::ios::trunc) << "{}";
             return intact;
         },
         created, Availability::available},
    };
    for (const Case& test : cases) {
        // The order is fixed: build the manifest and disturb the files, evaluate, and only then
        // restore.
        const RecoveryArtifactManifest manifest = test.manifest();
        const RecoveryArtifactManifest evaluated = catalog.evaluateAvailability(manifest, test.moment);
        EXPECT_EQ(evaluated.availability, test.expected) << test.name;
        // Evaluation may change the availability and nothing else. Putting that one field back has
        // to give the caller's manifest again.
        RecoveryArtifactManifest unchanged = evaluated;
        unchanged.availability = manifest.availability;
        EXPECT_EQ(unchanged, manifest) << test.name;
        test.restore();
    }
}

TEST_F(RecoveryArtifactExtensionTest, ReadsComponentsOnlyWithTheirRecordedSizeAndDigest) {
    const RecoveryArtifactManifest manifest = trashArtifact();
    // A reference into the manifest, whose recorded size and digest remain as they were while the
    // file on disk is changed below.
    const RecoveryArtifactComponent& original = manifest.components[0];
    EXPECT_EQ(catalog.readComponent(original), "kept\n");
    EXPECT_EQ(catalog.requireFile(original), folderOf(manifest) / "original-file");
    EXPECT_TRUE(RecoveryArtifactCatalog::componentMatches("kept\n", original));

    // Without a digest the size alone is checked; without a size nothing is accepted.
    RecoveryArtifactComponent undigested = original;
    undigested.checksum.reset();
    EXPECT_EQ(catalog.readComponent(undigested), "kept\n");
    // The stricter of the two checks: a component without a digest can be read, but it does not
    // count as a match.
    EXPECT_FALSE(RecoveryArtifactCatalog::componentMatches("kept\n", undigested));
    RecoveryArtifactComponent unsized = original;
    unsized.byteCount.reset();
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.readComponent(unsized); }),
              RecoveryArtifactCatalogError::checksumMismatch());
    EXPECT_FALSE(RecoveryArtifactCatalog::componentMatches("kept\n", unsized));
    EXPECT_FALSE(RecoveryArtifactCatalog::componentMatches("lost\n", original));

    // The same length as before, so the refusal below has to come from the digest.
    std::ofstream(folderOf(manifest) / "original-file", std::ios::trunc) << "lost\n";
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.readComponent(original); }),
              RecoveryArtifactCatalogError::checksumMismatch());

    RecoveryArtifactComponent outside = original;
    // Reading this gives the catalog's own error, unlike an absent file inside the root further
    // down, which lets the file system's error through.
    outside.relativePath = "../outside";
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.readComponent(outside); }),
              RecoveryArtifactCatalogError::componentMissing());
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.requireFile(outside); }),
              RecoveryArtifactCatalogError::componentMissing());

    // An absent file is the read's own error for a read, and missing for a lookup.
    fs::remove(folderOf(manifest) / "original-file");
    EXPECT_THROW((void)catalog.readComponent(original), fs::filesystem_error);
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.requireFile(original); }),
              RecoveryArtifactCatalogError::componentMissing());
}

TEST_F(RecoveryArtifactExtensionTest, TrashReceiptIsWrittenOnceAndTheManifestKeepsItsDates) {
    // The mask belongs to the whole process, so the previous one is kept and put back once the
    // files are written.
    const mode_t previousMask = ::umask(0077);
    const RecoveryArtifactManifest prepared = trashArtifact();
    const FileURL trashURL = trashURLOf("a.txt");
    const RecoveryArtifactManifest recorded = catalog.recordTrashReceipt(trashURL, prepared);
    ::umask(previousMask);

    const fs::path receipt = folderOf(prepared) / "trash-receipt.json";
    const std::string bytes = contentOf(receipt);
    // The receipt is a bare JSON string: the URL in quotes, with its slashes unescaped and no
    // newline at the end.
    EXPECT_EQ(bytes, "\"file:///home/someone/.local/share/Trash/files/a.txt\"");
    EXPECT_EQ(modeOf(receipt), 0600);
    ASSERT_EQ(recorded.components.size(), 3u);
    const RecoveryArtifactComponent& added = recorded.components[2];
    EXPECT_EQ(added.kind, ComponentKind::trashItem);
    EXPECT_EQ(added.relativePath, prepared.id.text() + "/trash-receipt.json");
    // Computed from the bytes read back from disk, so the manifest has to describe what was really
    // stored.
    EXPECT_EQ(added.checksum, sha256Hex(bytes));
    EXPECT_EQ(added.byteCount, static_cast<std::int64_t>(bytes.size()));
    // The total grows by the receipt alone. The manifest's own growth is not part of it.
    EXPECT_EQ(recorded.byteCount, prepared.byteCount + static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(recorded.checksum, RecoveryArtifactManifest::componentsChecksum(recorded.components));
    // Recording a receipt does not prolong the artifact's life: both dates are carried over.
    EXPECT_EQ(recorded.createdAt, prepared.createdAt);
    EXPECT_EQ(recorded.expiresAt, prepared.expiresAt);
    EXPECT_EQ(recorded.kind, RecoveryArtifactKind::untrackedTrash);
    EXPECT_EQ(recorded.availability, Availability::available);
    // The returned value and the file have to agree byte for byte, since callers go on working
    // with the returned one.
    EXPECT_EQ(contentOf(folderOf(prepared) / "manifest.json"), recorded.storedText());
    EXPECT_EQ(modeOf(folderOf(prepared) / "manifest.json"), 0600);
    EXPECT_EQ(catalog.evaluateAvailability(recorded, created).availability, Availability::available);

    // A second receipt, with the new manifest or the old one, is refused and changes nothing.
    const std::set<std::string> before = namesIn(folderOf(prepared));
    // The two refusals arise differently. The new manifest already lists a Trash item and is
    // turned down by the catalog. The old one knows of no receipt, so the attempt gets as far as
    // the file, which exists already.
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.recordTrashReceipt(trashURLOf("b.txt"), recorded); }),
              RecoveryArtifactCatalogError::checksumMismatch());
    EXPECT_THROW((void)catalog.recordTrashReceipt(trashURLOf("b.txt"), prepared), fs::filesystem_error);
    EXPECT_EQ(namesIn(folderOf(prepared)), before);
    EXPECT_EQ(contentOf(receipt), bytes);
    EXPECT_EQ(contentOf(folderOf(prepared) / "manifest.json"), recorded.storedText());
}

TEST_F(RecoveryArtifactExtensionTest, TrashReceiptRefusesAManifestThatIsNotTheCatalogsOwnBeforeWriting) {
    const RecoveryArtifactManifest prepared = trashArtifact();
    const std::set<std::string> before = namesIn(folderOf(prepared));
    struct Case {
        std::string name;
        std::function<void(RecoveryArtifactManifest&)> change;
    };
    // In the cases that reseal, the digest is right again, which leaves the changed field as the
    // reason for refusal.
    const std::vector<Case> cases{
        {"another kind", [](auto& m) { m.kind = RecoveryArtifactKind::stashCreation; }},
        {"no components",
         [](auto& m) {
             m.components.clear();
             m = resealed(m);
         }},
        {"no digest", [](auto& m) { m.checksum.reset(); }},
        {"a stale digest", [](auto& m) { m.components[0].byteCount = 1; }},
        {"a component in another folder",
         [](auto& m) {
             // The other component stays in the original folder, so the two no longer share one.
             // An artifact's components have to lie in the same folder.
             m.components[1].relativePath = UUID::random().text() + "/original-path.json";
             m = resealed(m);
         }},
        {"a folder that is not an identifier",
         [](auto& m) {
             // Changes all components alike, so they still agree with one another. What fails is
             // the first path element, which is now "Recovery" instead of an identifier.
             for (RecoveryArtifactComponent& component : m.components) {
                 component.relativePath = "Recovery/" + component.relativePath;
             }
             m = resealed(m);
         }},
        {"a receipt already recorded",
         [](auto& m) {
             // The kind marks a receipt, whatever the file is called: this one is still named
             // original-path.json.
             m.components[1].kind = ComponentKind::trashItem;
             m = resealed(m);
         }},
    };
    for (const Case& test : cases) {
        // A fresh copy for each case, so that changes do not add up.
        RecoveryArtifactManifest manifest = prepared;
        test.change(manifest);
        EXPECT_EQ(catalogErrorOf([&] { (void)catalog.recordTrashReceipt(trashURLOf("a.txt"), manifest); }),
                  RecoveryArtifactCatalogError::checksumMismatch())
            << test.name;
    }
    EXPECT_EQ(namesIn(folderOf(prepared)), before);

    // A receipt above its limit is refused as a full catalog; one exactly at it is kept.
    const std::string prefix = "/t/";
    // Builds a URL whose receipt has exactly the given size. For 65'536 the path prefix takes 3
    // bytes and the quotes with the scheme take 9, which leaves 65'524 filler characters.
    const auto withReceiptSize = [&](std::size_t size) {
        return FileURL::fromPath(prefix +
                                 std::string(size - prefix.size() - std::string("\"file://\"").size(), 'n'))
            .value();
    };
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.recordTrashReceipt(withReceiptSize(65'537), prepared); }),
              RecoveryArtifactCatalogError::catalogFull());
    EXPECT_EQ(namesIn(folderOf(prepared)), before);
    // Succeeds with the same manifest that was just refused, because the refusal wrote no receipt
    // that would stand in the way.
    const RecoveryArtifactManifest recorded = catalog.recordTrashReceipt(withReceiptSize(65'536), prepared);
    EXPECT_EQ(recorded.components.back().byteCount, 65'536);
}

TEST_F(RecoveryArtifactExtensionTest, ExtensionIsRefusedWhenTheStorageWouldOverflow) {
    const RecoveryArtifactManifest prepared = trashArtifact();
    // Measured before the filler exists, so it counts the artifact alone.
    const std::int64_t stored = catalog.currentByteCount();
    // The text the receipt will consist of, 53 bytes here, built by hand because its size is
    // needed before it is written.
    const std::string receipt = "\"" + trashURLOf("a.txt").text() + "\"";
    // Filler that leaves one byte too few for the receipt.
    const fs::path filler = root() / "filler";
    std::ofstream(filler).close();
    // The filler belongs to no artifact but still counts as storage. It leaves 52 bytes for a
    // receipt of 53. Resizing sets the length without writing that much data.
    fs::resize_file(filler,
                    static_cast<std::uintmax_t>(RecoveryArtifactCatalog::maximumStorageBytes - stored -
                                                static_cast<std::int64_t>(receipt.size()) + 1));

    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.recordTrashReceipt(trashURLOf("a.txt"), prepared); }),
              RecoveryArtifactCatalogError::catalogFull());
    EXPECT_FALSE(fs::exists(folderOf(prepared) / "trash-receipt.json"));

    // Now exactly 53 bytes are free and the receipt fits. The limit is inclusive, and the longer
    // manifest is not held against it.
    fs::resize_file(filler, fs::file_size(filler) - 1);
    EXPECT_NO_THROW((void)catalog.recordTrashReceipt(trashURLOf("a.txt"), prepared));
}

TEST_F(RecoveryArtifactExtensionTest, StashCheckpointsAreNumberedFromTheManifestAndNeverReplaced) {
    // Starts with a file already named as checkpoint 0. Its content is no real checkpoint, which
    // shows that numbering goes by what the manifest lists and does not depend on reading the
    // file.
    const RecoveryArtifactManifest created0 = catalog.createArtifact(
        UUID::random(), RecoveryArtifactKind::stashCreation,
        std::vector{input(ComponentKind::manifest, "stash-checkpoint-0.json", "{}")}, created);
    const RecoveryArtifactManifest first =
        catalog.appendStashCheckpoint(checkpoint(StashRecoveryPhase::published), created0);
    EXPECT_EQ(first.components.back().relativePath, created0.id.text() + "/stash-checkpoint-1.json");
    EXPECT_EQ(first.components.back().kind, ComponentKind::manifest);
    EXPECT_EQ(first.kind, RecoveryArtifactKind::stashCreation);
    EXPECT_EQ(modeOf(folderOf(created0) / "stash-checkpoint-1.json"), 0600);
    const std::string stored = contentOf(folderOf(created0) / "stash-checkpoint-1.json");
    EXPECT_NE(stored.find("\"phase\":\"published\""), std::string::npos) << stored;
    EXPECT_EQ(catalog.evaluateAvailability(first, created).availability, Availability::available);

    // An outdated manifest aims at the file written already: the write fails and nothing changes.
    const std::string manifestBefore = contentOf(folderOf(created0) / "manifest.json");
    // This manifest still lists one checkpoint, so number 1 is chosen again, and that file exists.
    // An existing checkpoint makes the write fail instead of being overwritten.
    EXPECT_THROW((void)catalog.appendStashCheckpoint(checkpoint(StashRecoveryPhase::cleaned), created0),
                 fs::filesystem_error);
    EXPECT_EQ(contentOf(folderOf(created0) / "stash-checkpoint-1.json"), stored);
    EXPECT_EQ(contentOf(folderOf(created0) / "manifest.json"), manifestBefore);

    // An application's artifact starts at 0 and takes checkpoints but no Trash receipts.
    const RecoveryArtifactManifest applying =
        catalog.createArtifact(UUID::random(), RecoveryArtifactKind::stashApply, {}, created);
    // This artifact was created without components, and a checkpoint is still accepted as its
    // first one.
    const RecoveryArtifactManifest applied =
        catalog.appendStashCheckpoint(checkpoint(StashRecoveryPhase::applyPrepared), applying);
    EXPECT_EQ(applied.components.back().relativePath, applying.id.text() + "/stash-checkpoint-0.json");
    EXPECT_EQ(applied.kind, RecoveryArtifactKind::stashApply);
    // Refused for the kind of artifact: the same call succeeds for a stash creation.
    EXPECT_EQ(catalogErrorOf([&] {
                  (void)catalog.recordStashTrashReceipt(RepositoryPath::fromText("a.txt"),
                                                        trashURLOf("a.txt"), applied);
              }),
              RecoveryArtifactCatalogError::checksumMismatch());

    // Abbreviated object IDs and other kinds of artifact are refused.
    EXPECT_EQ(catalogErrorOf([&] {
                  (void)catalog.appendStashCheckpoint(checkpoint(StashRecoveryPhase::applied, "abc1234"),
                                                      applied);
              }),
              RecoveryArtifactCatalogError::checksumMismatch());
    // A newly made artifact in good order, so its kind is the only ground for refusal.
    EXPECT_EQ(catalogErrorOf([&] {
                  (void)catalog.appendStashCheckpoint(checkpoint(StashRecoveryPhase::applied),
                                                      trashArtifact());
              }),
              RecoveryArtifactCatalogError::checksumMismatch());
}

TEST_F(RecoveryArtifactExtensionTest, StashTrashReceiptsAreNumberedByTheReceiptsAlreadyListed) {
    RecoveryArtifactManifest manifest = catalog.createArtifact(
        UUID::random(), RecoveryArtifactKind::stashCreation,
        std::vector{input(ComponentKind::manifest, "stash-checkpoint-0.json", "{}")}, created);
    // The last byte is not valid UTF-8 on its own. A path therefore has to be stored as byte
    // numbers, where 0xe9 appears as 233, and not as text that could alter it.
    const RepositoryPath path = RepositoryPath::fromBytes("dir/caf\xe9");
    for (int number = 0; number < 3; ++number) {
        // The returned manifest replaces the old one on each turn, which moves the number on from
        // 0 to 1 to 2. The checkpoint listed at the start is not counted, as it is no Trash item.
        // Repeating the same path is allowed.
        manifest = catalog.recordStashTrashReceipt(path, trashURLOf("f" + std::to_string(number)), manifest);
        const std::string name = "stash-trash-receipt-" + std::to_string(number) + ".json";
        EXPECT_EQ(manifest.components.back().relativePath, manifest.id.text() + "/" + name);
        EXPECT_EQ(manifest.components.back().kind, ComponentKind::trashItem);
        const std::string stored = contentOf(folderOf(manifest) / name);
        EXPECT_NE(stored.find(R"("path":{"bytes":[100,105,114,47,99,97,102,233]})"), std::string::npos)
            << stored;
        EXPECT_NE(stored.find("\"trashURL\":\"" + trashURLOf("f" + std::to_string(number)).text() + "\""),
                  std::string::npos)
            << stored;
    }
    // One checkpoint and three receipts.
    EXPECT_EQ(manifest.components.size(), 4u);
    EXPECT_EQ(manifest.createdAt, created);
    EXPECT_EQ(catalog.evaluateAvailability(manifest, created).availability, Availability::available);
}

TEST_F(RecoveryArtifactExtensionTest, ABatchOfStashTrashReceiptsContinuesTheNumberingAndIsRecordedWhole) {
    RecoveryArtifactManifest manifest = catalog.createArtifact(
        UUID::random(), RecoveryArtifactKind::stashCreation,
        std::vector{input(ComponentKind::manifest, "stash-checkpoint-0.json", "{}")}, created);
    // Takes number 0, so the batch below has to carry on from 1.
    manifest =
        catalog.recordStashTrashReceipt(RepositoryPath::fromText("first"), trashURLOf("first"), manifest);
    std::vector<RecoveryArtifactCatalog::Receipt> batch;
    for (const std::string name : {"a", "dir/b", "c"}) {
        batch.push_back({.path = RepositoryPath::fromText(name), .trashURL = trashURLOf(name)});
    }

    const RecoveryArtifactManifest recorded = catalog.recordStashTrashReceipts(batch, manifest);
    ASSERT_EQ(recorded.components.size(), 5u);
    for (std::size_t index = 0; index < batch.size(); ++index) {
        // Component 0 is the checkpoint and component 1 the single receipt, so the batch begins at
        // 2. Its numbers begin at 1: component 4, the last, is stash-trash-receipt-3.json.
        const RecoveryArtifactComponent& component = recorded.components[2 + index];
        const std::string name = "stash-trash-receipt-" + std::to_string(index + 1) + ".json";
        EXPECT_EQ(component.relativePath, manifest.id.text() + "/" + name);
        EXPECT_EQ(component.kind, ComponentKind::trashItem);
        EXPECT_EQ(modeOf(folderOf(manifest) / name), 0600);
        // Decoded and compared with the entry of the same index, so both the content and the order
        // of the batch have to be preserved.
        EXPECT_EQ(decodeJSONText<RecoveryArtifactCatalog::Receipt>(contentOf(folderOf(manifest) / name)),
                  batch[index]);
    }
    EXPECT_EQ(contentOf(folderOf(manifest) / "manifest.json"), recorded.storedText());
    EXPECT_EQ(catalog.evaluateAvailability(recorded, created).availability, Availability::available);

    // One receipt too large refuses the whole batch before anything is written.
    const std::set<std::string> before = namesIn(folderOf(manifest));
    // The oversized receipt sits in the middle, after one that would fit. Finding no new file
    // afterwards shows that the sizes are checked for the whole batch before the first write.
    batch[1].trashURL = trashURLOf(std::string(70'000, 'x'));
    EXPECT_EQ(catalogErrorOf([&] { (void)catalog.recordStashTrashReceipts(batch, recorded); }),
              RecoveryArtifactCatalogError::catalogFull());
    EXPECT_EQ(namesIn(folderOf(manifest)), before);
    EXPECT_EQ(contentOf(folderOf(manifest) / "manifest.json"), recorded.storedText());
}

} // namespace recovery_artifact_extension_tests
} // namespace vandrel
