/*
 * Checks the order in which a recovery artifact's files, folders and manifest are synced to disk,
 * so that a manifest made durable does not name a file that could still be lost. The fixture keeps
 * a catalog inside a temporary folder and records syncs through a probe between watch() and
 * stopWatching(). stopWatching() turns the recorded paths into short, stable names, and a test
 * compares the whole list, so an extra, absent or reordered sync fails it. Setup that should not
 * appear in the list has to run before watch().
 */
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "RepositoryEngine/Recovery/tests/DiskSyncProbe.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelPlatform/AtomicFile.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace recovery_artifact_durability_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using ComponentKind = RecoveryArtifactComponentKind;

const Date created{800'000'000};

class RecoveryArtifactDurabilityTest : public ::testing::Test {
protected:
    // Ends recording even when a test leaves early, so the next one does not inherit it. After a
    // test that has already stopped, this is a second stop with its result dropped.
    void TearDown() override { (void)stopWatching(); }

    // One level below the watched temporary folder, so syncs of the catalog's own folder are
    // recorded as well.
    fs::path root() const { return folder.path() / "Recovery"; }

    void watch() { disk_sync_probe::watch(folder.path()); }
    // What was synced since watch(), each named for the artifact it belongs to: "root" for the catalog's
    // folder, "folder" for the artifact's, and a file by the name it has in the end (a temporary file
    // written for a rename by the name it is renamed to).
    std::vector<std::string> stopWatching() {
        std::vector<std::string> named;
        for (const disk_sync_probe::Sync& sync : disk_sync_probe::stopWatching()) {
            const fs::path& path = sync.path;
            // Tested first because such a sync covers more than its path: the path only tells
            // which folder it was issued through. A path other than the root is labelled "folder"
            // without a further check.
            if (sync.wholeFileSystem) {
                named.push_back(std::string("file system of ") + (path == root() ? "root" : "folder"));
            } else if (path == root()) {
                named.emplace_back("root");
            } else if (path.parent_path() == root()) {
                // Decided by position alone, since the artifact's folder has a random identifier
                // for a name. Whatever lies directly in the root gets this label.
                named.emplace_back("folder");
            } else {
                std::string name = path.filename().string();
                const std::size_t temporary = name.find(".tmp-");
                // Both marks are required, so an ordinary dot file keeps its name. In
                // ".manifest.json.tmp-1" the marker is found at index 14, and the 13 characters
                // from index 1 give "manifest.json".
                if (name.starts_with('.') && temporary != std::string::npos) {
                    name = name.substr(1, temporary - 1);
                }
                named.push_back(std::move(name));
            }
        }
        return named;
    }

    // Has to stay above the catalog: members are built in declaration order, and the catalog's
    // initializer calls root(), which reads this folder.
    TemporaryFolder folder{"vandrel-recovery-durability"};
    RecoveryArtifactCatalog catalog{root(), 30};
};

TEST_F(RecoveryArtifactDurabilityTest, ACreatedArtifactsFolderAndFilesReachTheDiskBeforeItsManifest) {
    // The catalog's folder is made before watching starts, so the work of creating it stays out of
    // the expected list.
    catalog.ensureRootDirectory();
    watch();

    (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::untrackedTrash,
                                 std::vector{RecoveryArtifactInput{.kind = ComponentKind::worktreeFile,
                                                                   .fileName = "original-file",
                                                                   .bytes = "kept\n"},
                                             RecoveryArtifactInput{.kind = ComponentKind::manifest,
                                                                   .fileName = "original-path.json",
                                                                   .bytes = R"({"bytes":[97]})"}},
                                 created);

    // "root" makes the new artifact folder's entry durable, then come the contents of its files.
    // The first "folder" fixes their names before the manifest is written, and the last one fixes
    // the manifest's rename into place.
    EXPECT_EQ(stopWatching(), (std::vector<std::string>{"root", "original-file", "original-path.json",
                                                        "folder", "manifest.json", "folder"}));
}

TEST_F(RecoveryArtifactDurabilityTest, EachExtensionsFileReachesTheDiskBeforeTheManifestNamingIt) {
    const FileURL trashURL = FileURL::fromPath("/home/someone/.local/share/Trash/files/a.txt").value();
    struct Case {
        std::string fileName;
        RecoveryArtifactKind kind;
        // Takes the manifest of an artifact made just for this case, which is why the numbered
        // file names start at 0.
        std::function<void(const RecoveryArtifactManifest&)> extend;
    };
    const std::vector<Case> cases{
        {"trash-receipt.json", RecoveryArtifactKind::untrackedTrash,
         [&](const RecoveryArtifactManifest& manifest) {
             (void)catalog.recordTrashReceipt(trashURL, manifest);
         }},
        {"stash-trash-receipt-0.json", RecoveryArtifactKind::stashCreation,
         [&](const RecoveryArtifactManifest& manifest) {
             (void)catalog.recordStashTrashReceipt(RepositoryPath::fromText("a.txt"), trashURL, manifest);
         }},
        {"stash-checkpoint-0.json", RecoveryArtifactKind::stashCreation,
         [&](const RecoveryArtifactManifest& manifest) {
             (void)catalog.appendStashCheckpoint(
                 StashRecoveryCheckpoint::make(
                     GitObjectID{std::string(40, 'a')}, GitObjectID{std::string(40, 'b')},
                     {RepositoryPath::fromText("a.txt")}, StashRecoveryPhase::objectsRetained),
                 manifest);
         }},
    };
    for (const Case& each : cases) {
        const RecoveryArtifactManifest manifest = catalog.createArtifact(
            UUID::random(), each.kind,
            std::vector{RecoveryArtifactInput{
                .kind = ComponentKind::worktreeFile, .fileName = "original-file", .bytes = "kept\n"}},
            created);
        // Watching starts after the artifact exists, so only the extension's syncs are compared
        // and not those of its creation.
        watch();

        each.extend(manifest);

        // The same order as at creation but without "root": the artifact's folder exists already,
        // so its entry in the root does not change.
        EXPECT_EQ(stopWatching(),
                  (std::vector<std::string>{each.fileName, "folder", "manifest.json", "folder"}))
            << each.fileName;
    }
}

// The batch shares one folder sync and one manifest rewrite. Two receipts take five syncs here,
// where two single calls at four syncs apiece would take eight.
TEST_F(RecoveryArtifactDurabilityTest, ABatchOfReceiptsReachesTheDiskBeforeTheManifestNamingThem) {
    const RecoveryArtifactManifest manifest = catalog.createArtifact(
        UUID::random(), RecoveryArtifactKind::stashCreation,
        std::vector{RecoveryArtifactInput{
            .kind = ComponentKind::worktreeFile, .fileName = "original-file", .bytes = "kept\n"}},
        created);
    std::vector<RecoveryArtifactCatalog::Receipt> receipts;
    for (const std::string name : {"a.txt", "b.txt"}) {
        receipts.push_back(
            {.path = RepositoryPath::fromText(name),
             .trashURL = FileURL::fromPath("/home/someone/.local/share/Trash/files/" + name).value()});
    }
    watch();

    (void)catalog.recordStashTrashReceipts(receipts, manifest);

    EXPECT_EQ(stopWatching(),
              (std::vector<std::string>{"stash-trash-receipt-0.json", "stash-trash-receipt-1.json", "folder",
                                        "manifest.json", "folder"}));
}

// Thousands of untracked files make thousands of receipts and saved files: above a few, one sync of the
// file system makes them durable at once, still before the manifest that names them.
TEST_F(RecoveryArtifactDurabilityTest, ManyFilesReachTheDiskInOneSyncBeforeTheManifestNamingThem) {
    // Derived from the catalog's own threshold, so the test stays above it if the constant
    // changes.
    const std::size_t count = filesSyncedTogether + 8;
    std::vector<std::string> bytes;
    std::vector<RecoveryArtifactInput> inputs;
    std::vector<RecoveryArtifactCatalog::Receipt> receipts;
    for (std::size_t index = 0; index < count; ++index) {
        // The contents differ by index, so files saved under each other's names would show up in
        // the comparison at the end.
        bytes.push_back("saved " + std::to_string(index) + "\n");
    }
    for (std::size_t index = 0; index < count; ++index) {
        inputs.push_back({.kind = ComponentKind::worktreeFile,
                          .fileName = "file-" + std::to_string(index),
                          .bytes = bytes[index]});
        receipts.push_back(
            {.path = RepositoryPath::fromText("f" + std::to_string(index)),
             .trashURL = FileURL::fromPath("/home/someone/.local/share/Trash/files/f" + std::to_string(index))
                             .value()});
    }
    catalog.ensureRootDirectory();
    watch();

    const RecoveryArtifactManifest artifact =
        catalog.createArtifact(UUID::random(), RecoveryArtifactKind::stashCreation, inputs, created);
    const RecoveryArtifactManifest extended = catalog.recordStashTrashReceipts(receipts, artifact);

    // The first four entries belong to the creation and the last three to the receipts. One file
    // system sync stands in for the separate file syncs and for the folder sync before the
    // manifest. The manifest is still synced by itself afterwards, followed by its folder.
    EXPECT_EQ(stopWatching(),
              (std::vector<std::string>{"root", "file system of folder", "manifest.json", "folder",
                                        "file system of folder", "manifest.json", "folder"}));
    // The saved files come first, in input order, and the receipts after them, so indexes below
    // count are the files whose contents are known.
    ASSERT_EQ(extended.components.size(), 2 * count);
    for (std::size_t index = 0; index < count; ++index) {
        EXPECT_EQ(catalog.readComponent(extended.components[index]), bytes[index]) << index;
        const fs::path saved = root() / extended.components[index].relativePath;
        // Compared for equality, so any access for group or others fails, as would a missing owner
        // bit. The shared sync must not cost the files their private mode.
        EXPECT_EQ(fs::status(saved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

} // namespace recovery_artifact_durability_tests
} // namespace vandrel
