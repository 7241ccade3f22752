/*
 * Tests RecoveryArtifactCatalog on real folders: what a creation writes and with which modes, the
 * limits on one component and on the whole store, expiry and clean-up, the byte count after
 * changes made behind the catalog, path checks and stored names. The fixture gives each test its
 * own root, which does not exist until something creates it. Expiry tests pass in dates counted
 * from one fixed moment and set file ages to match, so nothing has to wait. Nearly full stores are
 * imitated with sparse files.
 */
#include "RepositoryEngine/Recovery/RecoveryArtifactCatalog.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace recovery_artifact_catalog_tests {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

constexpr double day = 24 * 60 * 60;
// In seconds: 30 * 86,400 = 2,592,000. It matches the 30 days that makeCatalog() takes by default;
// the two must change together, because expected expiry dates are built from this value.
constexpr double retention = 30 * day;
// A moment in whole seconds, so that the stored dates read back equal.
const Date created{800'000'000};

// Reads the bytes unchanged, NUL included. A file that cannot be opened reads as empty, so a
// comparison with expected content fails instead of throwing.
std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& path) {
    // lstat examines a link itself, not its target. The mask 07777 drops the file type and keeps
    // the set-id and sticky bits, so an exact comparison with 0700 also shows that none of those
    // is set.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A file that takes `size` bytes of the catalog's budget without taking the disk space.
void writeSparseFile(const fs::path& path, std::uintmax_t size) {
    // The parents are made too, so a test can fill a root that no catalog has created yet.
    // resize_file needs an existing file, hence the empty one that is written first and then
    // extended.
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

// Sets access and modification time to whole seconds, on a link itself rather than its target.
// Date counts from 2001, so unixSeconds() supplies the count from 1970 that utimensat takes. A
// failed assertion leaves this helper only, not the calling test.
void setModificationDate(const fs::path& path, Date date) {
    const double seconds = date.unixSeconds();
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A folder as a creation leaves it when it stops before its manifest: the components written so far
// and possibly a temporary file, all last changed at `date`.
fs::path makeInterruptedCreation(const fs::path& root, const std::string& name, Date date,
                                 std::uintmax_t hiddenBytes = 0) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    std::ofstream(folder / "original-file") << "saved bytes";
    if (hiddenBytes > 0) {
        writeSparseFile(folder / ".original-2.tmp-0", hiddenBytes);
        setModificationDate(folder / ".original-2.tmp-0", date);
    }
    setModificationDate(folder / "original-file", date);
    // The folder's date comes last: adding an entry sets the folder's modification time to the
    // present, which would undo an earlier value.
    setModificationDate(folder, date);
    return folder;
}

RecoveryArtifactInput input(RecoveryArtifactComponentKind kind, std::string fileName, std::string bytes) {
    return RecoveryArtifactInput{.kind = kind, .fileName = std::move(fileName), .bytes = std::move(bytes)};
}

class RecoveryArtifactCatalogTest : public ::testing::Test {
protected:
    // Three levels below the temporary folder and not created here, so a test can see whether the
    // catalog made any of them. It is also the default root once XDG_DATA_HOME names the "data"
    // folder, which the test of the default root relies on.
    fs::path root() const { return folder.path() / "data" / "vandrel" / "Recovery"; }
    RecoveryArtifactCatalog makeCatalog(int retentionDays = 30) const {
        return RecoveryArtifactCatalog(root(), retentionDays);
    }

    TemporaryFolder folder{"vandrel-recovery"};
};

TEST_F(RecoveryArtifactCatalogTest, WritesPrivateComponentsAndTheManifestLast) {
    // Modes are set exactly, not narrowed or widened by the process's mask.
    const mode_t previousMask = ::umask(0);
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    // The second name has a space and is expected on disk as "original-file". Its bytes, a NUL and
    // 0xFF, are not valid text, so any conversion or cut at the NUL would show.
    const std::vector inputs{
        input(RecoveryArtifactComponentKind::retainedReference, "retained-reference.txt",
              "refs/heads/x\nabc\n"),
        input(RecoveryArtifactComponentKind::worktreeFile, "original file", std::string("\0\xFF", 2)),
    };
    const RecoveryArtifactManifest manifest =
        catalog.createArtifact(id, RecoveryArtifactKind::deletedBranch, inputs, created);
    ::umask(previousMask);

    const fs::path artifact = root() / id.text();
    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(modeOf(artifact), 0700);
    ASSERT_EQ(manifest.components.size(), 2u);
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        const RecoveryArtifactComponent& component = manifest.components[index];
        const std::string fileName = index == 0 ? "retained-reference.txt" : "original-file";
        EXPECT_EQ(component.kind, inputs[index].kind);
        EXPECT_EQ(component.relativePath, id.text() + "/" + fileName);
        EXPECT_EQ(component.checksum, sha256Hex(inputs[index].bytes));
        EXPECT_EQ(component.byteCount, static_cast<std::int64_t>(inputs[index].bytes.size()));
        EXPECT_EQ(contentOf(artifact / fileName), inputs[index].bytes);
        EXPECT_EQ(modeOf(artifact / fileName), 0600);
        EXPECT_EQ(catalog.componentURL(component), artifact / fileName);
    }
    EXPECT_NE(manifest.components[0].id, manifest.components[1].id);
    EXPECT_EQ(manifest.id, id);
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.kind, RecoveryArtifactKind::deletedBranch);
    // 17 bytes of the reference text and 2 of the file make 19; the manifest's own size is not
    // part of it.
    EXPECT_EQ(manifest.byteCount, 19);
    EXPECT_EQ(manifest.checksum, RecoveryArtifactManifest::componentsChecksum(manifest.components));
    EXPECT_EQ(manifest.createdAt, created);
    EXPECT_EQ(manifest.expiresAt, Date{created.secondsSince2001 + retention});
    EXPECT_EQ(manifest.availability, RecoveryArtifactAvailability::available);

    const std::string stored = contentOf(artifact / "manifest.json");
    EXPECT_EQ(stored, manifest.storedText());
    EXPECT_EQ(RecoveryArtifactManifest::fromStoredText(stored), manifest);
    EXPECT_EQ(modeOf(artifact / "manifest.json"), 0600);
    // Nothing else is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(artifact), fs::directory_iterator()), 3);
}

// A creation written a component at a time reads back as one written whole; one that does not finish,
// or meets a refusal, leaves nothing behind, and a refused component is never written.
TEST_F(RecoveryArtifactCatalogTest, ACreationWrittenAComponentAtATimeFinishesWholeOrLeavesNothing) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    RecoveryArtifactCatalog::Creation creation =
        catalog.beginArtifact(id, RecoveryArtifactKind::trackedDiscard, created);
    creation.add(RecoveryArtifactComponentKind::worktreeFile, "worktree-1", std::string("\0\xFF", 2));
    // A component of kind manifest is an ordinary file of the artifact, separate from the
    // manifest.json that finish() writes.
    creation.add(RecoveryArtifactComponentKind::manifest, "record.json", "{}");
    // The artifact counts as held while it is still being written, so holdsArtifact() does not
    // tell whether a creation has finished; the presence of manifest.json does.
    EXPECT_TRUE(catalog.holdsArtifact(id));
    EXPECT_FALSE(fs::exists(root() / id.text() / "manifest.json"));
    const RecoveryArtifactManifest manifest = creation.finish();
    // 2 bytes of worktree-1 and 2 of "{}".
    EXPECT_EQ(manifest.byteCount, 4);
    EXPECT_EQ(manifest.expiresAt, Date{created.secondsSince2001 + retention});
    ASSERT_EQ(manifest.components.size(), 2u);
    EXPECT_EQ(manifest.components[1].relativePath, id.text() + "/record.json");
    EXPECT_EQ(catalog.readComponent(manifest.components[0]), std::string("\0\xFF", 2));
    EXPECT_EQ(modeOf(root() / id.text() / "worktree-1"), 0600);
    EXPECT_EQ(RecoveryArtifactManifest::fromStoredText(contentOf(root() / id.text() / "manifest.json")),
              manifest);
    EXPECT_EQ(catalog.evaluateAvailability(manifest, created).availability,
              RecoveryArtifactAvailability::available);

    const UUID abandoned = UUID::random();
    // What is stored when a creation begins counts with what it adds.
    writeSparseFile(root() / "kept by hand" / "big",
                    static_cast<std::uintmax_t>(RecoveryArtifactCatalog::maximumStorageBytes - 10 -
                                                catalog.currentByteCount()));
    {
        // The store is now 10 bytes short of its limit. The 5 bytes of "bytes" fit and leave 5, so
        // the 11 bytes further down are refused as catalogFull. Between the two, a component one
        // byte above maximumComponentBytes is refused as well, and the creation stays usable after
        // that refusal.
        RecoveryArtifactCatalog::Creation unfinished =
            catalog.beginArtifact(abandoned, RecoveryArtifactKind::trackedDiscard, created);
        unfinished.add(RecoveryArtifactComponentKind::worktreeFile, "worktree-1", "bytes");
        const std::string tooLarge(
            static_cast<std::size_t>(RecoveryArtifactCatalog::maximumComponentBytes) + 1, 'a');
        EXPECT_THROW(unfinished.add(RecoveryArtifactComponentKind::worktreeFile, "worktree-2", tooLarge),
                     RecoveryArtifactCatalogError);
        EXPECT_FALSE(fs::exists(root() / abandoned.text() / "worktree-2"));
        try {
            unfinished.add(RecoveryArtifactComponentKind::worktreeFile, "worktree-2", std::string(11, 'x'));
            // ADD_FAILURE lets the test go on, unlike FAIL, so the checks on what was left behind
            // still run.
            ADD_FAILURE() << "the catalog grew past its limit";
        } catch (const RecoveryArtifactCatalogError& error) {
            EXPECT_EQ(error, RecoveryArtifactCatalogError::catalogFull());
        }
        EXPECT_FALSE(fs::exists(root() / abandoned.text() / "worktree-2"));
    }
    // The creation was destroyed at the end of the block without finish(), and that must remove
    // its folder together with worktree-1, which had been written. The artifact finished earlier
    // is untouched.
    EXPECT_FALSE(catalog.holdsArtifact(abandoned));
    EXPECT_FALSE(fs::exists(root() / abandoned.text()));
    EXPECT_TRUE(catalog.holdsArtifact(id));
}

TEST_F(RecoveryArtifactCatalogTest, EmptyInputListGivesAManifestOnlyArtifactAtTheClocksMoment) {
    ManualClock clock(created);
    RecoveryArtifactCatalog catalog(root(), 30, clock);
    const UUID id = UUID::random();
    // No date is passed, so the creation time has to come from the clock given to the constructor.
    const RecoveryArtifactManifest manifest = catalog.createArtifact(id, RecoveryArtifactKind::hardReset, {});
    EXPECT_TRUE(manifest.components.empty());
    EXPECT_EQ(manifest.byteCount, 0);
    EXPECT_EQ(manifest.checksum, sha256Hex(""));
    EXPECT_EQ(manifest.createdAt, created);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / id.text()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_regular_file(root() / id.text() / "manifest.json"));
}

TEST_F(RecoveryArtifactCatalogTest, RefusesAComponentAboveItsLimitBeforeTouchingTheDisk) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const std::int64_t tooLarge = RecoveryArtifactCatalog::maximumComponentBytes + 1;
    // The acceptable component comes first on purpose of the check: if sizes were examined one by
    // one while writing, small.patch would be on disk by the time the large one is refused.
    const std::vector inputs{input(RecoveryArtifactComponentKind::trackedPatch, "small.patch", "x"),
                             input(RecoveryArtifactComponentKind::worktreeFile, "large",
                                   std::string(static_cast<std::size_t>(tooLarge), 'a'))};
    try {
        (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, inputs, created);
        FAIL() << "the component was accepted";
    } catch (const RecoveryArtifactCatalogError& error) {
        EXPECT_EQ(error, RecoveryArtifactCatalogError::componentTooLarge(tooLarge));
        // The limit is 128 * 1024 * 1024 = 134,217,728 bytes, and the refused component has one
        // more.
        EXPECT_EQ(error.message(),
                  "The recovery component is too large (134217729 bytes). The Git operation was cancelled.");
    }
    // Looks at the topmost folder, because a refused creation must not even have made the root.
    EXPECT_FALSE(fs::exists(folder.path() / "data"));
}

TEST_F(RecoveryArtifactCatalogTest, AcceptsAComponentOfExactlyTheLimit) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    // Fixes the limit as inclusive: 134,217,728 bytes pass, while the test above has one more
    // refused.
    const std::vector inputs{input(RecoveryArtifactComponentKind::worktreeFile, "large",
                                   std::string(RecoveryArtifactCatalog::maximumComponentBytes, 'a'))};
    const auto manifest =
        catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, inputs, created);
    EXPECT_EQ(fs::file_size(root() / manifest.components.at(0).relativePath),
              static_cast<std::uintmax_t>(RecoveryArtifactCatalog::maximumComponentBytes));
}

TEST_F(RecoveryArtifactCatalogTest, StorageLimitCountsEverythingUnderTheRootInclusively) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    // Foreign content counts as well; it is never removed.
    writeSparseFile(root() / "kept by hand" / "big", RecoveryArtifactCatalog::maximumStorageBytes - 10);
    // The foreign file leaves 10 bytes, so 11 must be refused and the 10 further down accepted.
    const auto eleven =
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", std::string(11, 'x'))};
    try {
        (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, eleven, created);
        FAIL() << "the catalog grew past its limit";
    } catch (const RecoveryArtifactCatalogError& error) {
        EXPECT_EQ(error, RecoveryArtifactCatalogError::catalogFull());
        EXPECT_EQ(error.message(),
                  "Vandrel recovery storage is full. Export or remove older artifacts before retrying.");
    }
    // The one entry is "kept by hand": the refused creation left no folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);

    const auto ten =
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", std::string(10, 'x'))};
    (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, ten, created);
    // The 10 component bytes fill the store exactly and manifest.json comes on top, so the total
    // ends above the limit. An accepted creation can therefore exceed it by the size of its
    // manifest.
    EXPECT_GT(catalog.currentByteCount(), RecoveryArtifactCatalog::maximumStorageBytes);
}

TEST_F(RecoveryArtifactCatalogTest, ExpiredArtifactsAreRemovedBeforeTheSizeCheck) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID old = UUID::random();
    (void)catalog.createArtifact(
        old, RecoveryArtifactKind::deletedTag,
        std::vector{input(RecoveryArtifactComponentKind::retainedReference, "ref", "x\n")}, created);
    // The padding lies inside the old artifact's folder, so it goes when that artifact is removed.
    // Until then fewer than 100 bytes are left and the 200-byte patch cannot fit.
    writeSparseFile(root() / old.text() / "padding", RecoveryArtifactCatalog::maximumStorageBytes - 100);

    const Date expiry{created.secondsSince2001 + retention};
    const auto patch =
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", std::string(200, 'x'))};
    EXPECT_THROW(
        (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, patch, expiry),
        RecoveryArtifactCatalogError);
    EXPECT_TRUE(fs::exists(root() / old.text())) << "an artifact that expires at this very moment is kept";

    // One second later the old artifact has expired. It must be removed before the sizes are added
    // up, or this creation would be refused like the one before.
    const UUID fresh = UUID::random();
    (void)catalog.createArtifact(fresh, RecoveryArtifactKind::trackedDiscard, patch,
                                 Date{expiry.secondsSince2001 + 1});
    EXPECT_FALSE(fs::exists(root() / old.text()));
    EXPECT_TRUE(fs::exists(root() / fresh.text() / "manifest.json"));
}

TEST_F(RecoveryArtifactCatalogTest, DotNamedFilesCountTowardTheLimit) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    const auto manifest = catalog.createArtifact(
        id, RecoveryArtifactKind::ignoreRules,
        std::vector{input(RecoveryArtifactComponentKind::worktreeFile, ".gitignore", "*.o\n")}, created);
    EXPECT_EQ(manifest.components.at(0).relativePath, id.text() + "/.gitignore");
    const auto manifestSize = static_cast<std::int64_t>(fs::file_size(root() / id.text() / "manifest.json"));
    // The 4 bytes are "*.o\n". The stored manifest counts toward the limit here, although the
    // byteCount inside a manifest leaves it out.
    EXPECT_EQ(catalog.currentByteCount(), manifestSize + 4);

    // A hidden folder at the root counts too, and so does a link's target never.
    writeSparseFile(root() / ".cache" / ".left-over", 1000);
    fs::create_symlink(root() / ".cache" / ".left-over", root() / "link");
    // The 1,000 bytes appear once: following the link would add them a second time, and the link's
    // own size is not counted either.
    EXPECT_EQ(catalog.currentByteCount(), manifestSize + 4 + 1000);
}

TEST_F(RecoveryArtifactCatalogTest, InterruptedCreationIsRemovedOnceOlderThanTheRetention) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    fs::create_directories(root());
    // A creation that stopped while writing a large component, and so holds the catalog nearly full.
    const std::string stalledName = UUID::random().text();
    const fs::path stalled = makeInterruptedCreation(root(), stalledName, created,
                                                     RecoveryArtifactCatalog::maximumStorageBytes - 10);
    // What is not an artifact folder of the catalog's naming, or is recent, stays whatever its age.
    const std::string lowerCaseName = [] {
        // A UUID in lower case is not a name the catalog gives, so a folder called that must be
        // treated as foreign.
        std::string text = UUID::random().text();
        for (char& character : text) {
            // std::tolower is undefined for negative values, hence the step through unsigned char.
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        return text;
    }();
    const fs::path foreign = makeInterruptedCreation(root(), "notes", created);
    const fs::path lowerCase = makeInterruptedCreation(root(), lowerCaseName, created);
    const fs::path recent =
        makeInterruptedCreation(root(), UUID::random().text(), Date{created.secondsSince2001 + day});
    const fs::path corrupt = makeInterruptedCreation(root(), UUID::random().text(), created);
    // A manifest that cannot be parsed counts like a missing one: the folder is judged by its age.
    std::ofstream(corrupt / "manifest.json") << "{";
    // Writing the manifest gave both the file and the folder the present time. Both are set back,
    // or the folder would not have the age the test needs.
    setModificationDate(corrupt / "manifest.json", created);
    setModificationDate(corrupt, created);

    // The stalled component alone leaves 10 bytes, so these 20 can be accepted only once its
    // folder is gone.
    const auto patch =
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", std::string(20, 'x'))};
    // Within the retention the folder may still belong to a creation in progress.
    EXPECT_THROW((void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, patch,
                                              Date{created.secondsSince2001 + retention}),
                 RecoveryArtifactCatalogError);
    EXPECT_TRUE(fs::exists(stalled));

    // At this moment the stalled and corrupt folders are 30 days and one second old, just past the
    // retention, while the recent one is 29 days and one second old and stays.
    const Date later{created.secondsSince2001 + retention + 1};
    (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, patch, later);
    EXPECT_FALSE(fs::exists(stalled));
    EXPECT_FALSE(fs::exists(corrupt));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(lowerCase));
    EXPECT_TRUE(fs::exists(recent));
}

TEST_F(RecoveryArtifactCatalogTest, RecentChangeInsideAnInterruptedFolderKeepsIt) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    fs::create_directories(root());
    const fs::path writing = makeInterruptedCreation(root(), UUID::random().text(), created);
    // A component still being written changes its own file, not the folder.
    setModificationDate(writing / "original-file", Date{created.secondsSince2001 + retention});
    // The folder itself is one second past the retention, but original-file was changed one second
    // ago by this clock. The newest change found inside has to decide, not the folder's own date.
    catalog.purgeExpired(Date{created.secondsSince2001 + retention + 1});
    EXPECT_TRUE(fs::exists(writing));
}

TEST_F(RecoveryArtifactCatalogTest, LinkNamedLikeAnArtifactIsNeverFollowedByThePurge) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const fs::path outside = makeInterruptedCreation(folder.path(), "outside", created);
    fs::create_directories(root());
    fs::create_directory_symlink(outside, root() / UUID::random().text());
    // The link bears an artifact's name and its target looks like an old interrupted creation. A
    // purge that followed it would delete original-file outside the root. Whether the link itself
    // stays is left open.
    catalog.purgeExpired(Date{created.secondsSince2001 + 10 * retention});
    EXPECT_TRUE(fs::exists(outside / "original-file"));
}

TEST_F(RecoveryArtifactCatalogTest, WritesNothingThroughALinkInPlaceOfTheArtifactFolder) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    fs::create_directories(folder.path() / "outside");
    // Differs from the 0700 that an artifact folder gets, so the last check also notices a mode
    // changed through the link.
    fs::permissions(folder.path() / "outside", fs::perms(0755), fs::perm_options::replace);
    fs::create_directories(root());
    fs::create_directory_symlink(folder.path() / "outside", root() / id.text());
    EXPECT_THROW((void)catalog.createArtifact(
                     id, RecoveryArtifactKind::trackedDiscard,
                     std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", "diff\n")},
                     created),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(folder.path() / "outside"));
    EXPECT_EQ(modeOf(folder.path() / "outside"), 0755);
}

// Every regular file's size under `root`, as a walk of the whole tree finds it.
std::int64_t walkedByteCount(const fs::path& root) {
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Asks for the entry's own type, so links are left out even when they lead to a regular
        // file. The iterator does not enter linked folders by default either.
        if (entry.symlink_status().type() == fs::file_type::regular) {
            total += static_cast<std::int64_t>(entry.file_size());
        }
    }
    return total;
}

// Gives `folder`, and every folder in it, a last change `seconds` ago and its files an earlier one, as a
// folder has once its writers are done.
void settle(const fs::path& folder, double seconds = 10) {
    // Uses the system's time instead of `created`, because later writes are stamped by the file
    // system with the present and the ages have to be relative to that.
    const Date now = Date::fromUnixSeconds(static_cast<double>(::time(nullptr)));
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) {
            settle(entry.path(), seconds);
        } else {
            // With the default of 10, files end up 20 seconds old and folders 10, so a folder is
            // newer than the files directly in it.
            setModificationDate(entry.path(), Date{now.secondsSince2001 - seconds - 10});
        }
    }
    setModificationDate(folder, Date{now.secondsSince2001 - seconds});
}

TEST_F(RecoveryArtifactCatalogTest, ByteCountFollowsEveryChangeMadeBehindTheCatalog) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& artifact)> change;
    };
    // The changes happen at three levels: in the artifact folder, in a folder inside it, and in
    // the root, from which the whole artifact disappears. A count that watched only one level
    // would miss some of them.
    const std::vector<Case> cases{
        {"a file added", [](const fs::path& artifact) { std::ofstream(artifact / ".added") << "1234567"; }},
        {"a file removed", [](const fs::path& artifact) { fs::remove(artifact / "a.patch"); }},
        {"a file replaced by a larger one",
         [](const fs::path& artifact) {
             // Renaming a new file over the old one keeps the name a.patch but changes the folder,
             // unlike a write into the existing file. The size goes from 5 bytes to 300.
             std::ofstream(artifact / ".next") << std::string(300, 'x');
             fs::rename(artifact / ".next", artifact / "a.patch");
         }},
        {"a file added in a folder inside",
         [](const fs::path& artifact) { std::ofstream(artifact / "inner" / "more") << "12345"; }},
        {"a folder removed", [](const fs::path& artifact) { fs::remove_all(artifact / "inner"); }},
        {"the artifact removed", [](const fs::path& artifact) { fs::remove_all(artifact); }},
    };
    for (const Case& each : cases) {
        // Each case starts from an absent root and a new catalog, so nothing measured in one case
        // carries over to the next.
        fs::remove_all(root());
        RecoveryArtifactCatalog catalog = makeCatalog();
        const UUID id = UUID::random();
        (void)catalog.createArtifact(
            id, RecoveryArtifactKind::trackedDiscard,
            std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", "diff\n")}, created);
        const fs::path artifact = root() / id.text();
        writeSparseFile(artifact / "inner" / "kept", 1000);
        // With old dates everywhere, the change made below is the newest thing in the tree.
        settle(root());
        EXPECT_EQ(catalog.currentByteCount(), walkedByteCount(root())) << each.name;
        // Asked a second time with nothing changed: an answer that rests on the first measurement
        // must equal a full walk too.
        EXPECT_EQ(catalog.currentByteCount(), walkedByteCount(root())) << each.name;

        each.change(artifact);

        EXPECT_EQ(catalog.currentByteCount(), walkedByteCount(root())) << each.name;
    }
}

TEST_F(RecoveryArtifactCatalogTest, StorageLimitHoldsWhenAnotherWriterFilledAMeasuredFolder) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    // The second instance plays another writer on the same root.
    RecoveryArtifactCatalog other = makeCatalog();
    const auto patch =
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", std::string(200, 'x'))};
    const UUID id = UUID::random();
    (void)other.createArtifact(id, RecoveryArtifactKind::trackedDiscard, patch, created);
    // Gives the other writer's folder a settled date before `catalog` looks at it during its next
    // creation. A size remembered from then must not hide the file added afterwards.
    settle(root());
    (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, patch, created);

    // This file alone reaches the limit, so a catalog that notices it has to refuse the 200-byte
    // patch. Its name starts with a dot, like the temporary file of an interrupted creation.
    writeSparseFile(root() / id.text() / ".original-1.tmp-0", RecoveryArtifactCatalog::maximumStorageBytes);
    EXPECT_THROW(
        (void)catalog.createArtifact(UUID::random(), RecoveryArtifactKind::trackedDiscard, patch, created),
        RecoveryArtifactCatalogError);
}

TEST_F(RecoveryArtifactCatalogTest, FileStillBeingWrittenIsMeasuredAgainUntilItsFolderSettles) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    fs::create_directories(root());
    // Another instance's creation: the folder made moments ago, its first component written since.
    const fs::path writing = root() / UUID::random().text();
    fs::create_directory(writing);
    std::ofstream(writing / "original-0") << "first part";
    // The 10 bytes of "first part".
    EXPECT_EQ(catalog.currentByteCount(), 10);

    // Its next writes change the file only.
    fs::resize_file(writing / "original-0", 5000);
    // A write into an existing file leaves the folder's modification date alone, so that date
    // cannot reveal the growth from 10 to 5,000 bytes. The recently made folder has to be measured
    // again.
    EXPECT_EQ(catalog.currentByteCount(), 5000);
}

TEST_F(RecoveryArtifactCatalogTest, ManifestRewrittenBehindTheCatalogDecidesThePurge) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    const RecoveryArtifactManifest manifest = catalog.createArtifact(
        id, RecoveryArtifactKind::deletedTag,
        std::vector{input(RecoveryArtifactComponentKind::retainedReference, "ref", "x\n")}, created);
    // These two purges let the catalog see the manifest while it is valid for 30 days. An expiry
    // remembered from here would wrongly keep the artifact after the rewrite below.
    catalog.purgeExpired(Date{created.secondsSince2001 + 1});
    catalog.purgeExpired(Date{created.secondsSince2001 + 20});
    EXPECT_TRUE(fs::exists(root() / id.text()));

    RecoveryArtifactManifest shorter = manifest;
    // The expiry moves to 10 seconds after the creation, so the moment that kept the artifact
    // above, 20 seconds after it, now removes it.
    shorter.expiresAt = Date{created.secondsSince2001 + 10};
    writeRecoveryArtifactManifest(root() / id.text(), shorter);
    catalog.purgeExpired(Date{created.secondsSince2001 + 20});
    EXPECT_FALSE(fs::exists(root() / id.text()));
}

TEST_F(RecoveryArtifactCatalogTest, ComponentsOfOneNameAreRefusedRatherThanOneReplacingTheOther) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    // Both names are stored as "a-b".
    EXPECT_THROW((void)catalog.createArtifact(
                     id, RecoveryArtifactKind::trackedDiscard,
                     std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a b", "first\n"),
                                 input(RecoveryArtifactComponentKind::trackedPatch, "a/b", "second\n")},
                     created),
                 fs::filesystem_error);
    // The refusal comes at the second component, when the first is already written. Its bytes stay
    // as they were, and without a manifest the folder is no finished artifact; it is left in the
    // state of an interrupted creation.
    EXPECT_FALSE(fs::exists(root() / id.text() / "manifest.json"));
    EXPECT_EQ(contentOf(root() / id.text() / "a-b"), "first\n");
}

TEST_F(RecoveryArtifactCatalogTest, RetentionIsAtLeastOneDay) {
    // 30 * 86,400 = 2,592,000. Anything below one day is raised to one, so 0 and -5 both give
    // 86,400 seconds.
    for (const auto& [days, seconds] :
         std::vector<std::pair<int, double>>{{30, 2'592'000}, {1, day}, {0, day}, {-5, day}}) {
        EXPECT_EQ(makeCatalog(days).retentionInterval(), seconds) << days;
    }
    RecoveryArtifactCatalog oneDay = makeCatalog(0);
    const auto manifest = oneDay.createArtifact(UUID::random(), RecoveryArtifactKind::hardReset, {}, created);
    EXPECT_EQ(manifest.expiresAt, Date{created.secondsSince2001 + day});
}

TEST_F(RecoveryArtifactCatalogTest, RootIsStandardisedAndMadePrivate) {
    fs::create_directories(root());
    fs::permissions(root(), fs::perms(0755), fs::perm_options::replace);
    // The folder "sub" does not exist, yet "sub/../." has to reduce to the root itself.
    RecoveryArtifactCatalog catalog(root() / "sub" / ".." / ".", 30);
    EXPECT_EQ(catalog.rootURL(), root());
    // The root already exists with mode 0755, so this must narrow an existing folder and not
    // merely create a private one.
    catalog.ensureRootDirectory();
    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(catalog.currentByteCount(), 0);
    // An absent root counts as empty instead of raising an error.
    EXPECT_EQ(RecoveryArtifactCatalog(folder.path() / "absent", 30).currentByteCount(), 0);
}

TEST_F(RecoveryArtifactCatalogTest, DefaultRootIsRecoveryInTheDataFolder) {
    // Tells a variable that was unset from one that was set to an empty value.
    std::optional<std::string> previous;
    if (const char* value = std::getenv("XDG_DATA_HOME")) {
        previous = value;
    }
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    const fs::path defaultRoot = RecoveryArtifactCatalog::defaultRootURL();
    // The environment belongs to the whole test process, so the earlier state is put back at once;
    // a variable that was unset is removed again rather than left empty.
    previous ? ::setenv("XDG_DATA_HOME", previous->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(defaultRoot, root());
}

TEST_F(RecoveryArtifactCatalogTest, ComponentOutsideTheRootIsMissing) {
    RecoveryArtifactCatalog catalog = makeCatalog();
    const UUID id = UUID::random();
    const auto manifest = catalog.createArtifact(
        id, RecoveryArtifactKind::trackedDiscard,
        std::vector{input(RecoveryArtifactComponentKind::trackedPatch, "a.patch", "diff\n")}, created);
    fs::create_directories(folder.path() / "elsewhere");
    // The link sits inside the artifact folder but leads out of the root, so a check of the path's
    // text alone would accept "escape/a.patch".
    fs::create_directory_symlink(folder.path() / "elsewhere", root() / id.text() / "escape");

    // Starts from a valid component and changes the path only, so each refusal is due to the path.
    RecoveryArtifactComponent component = manifest.components.at(0);
    // The first three leave the root: by a leading "..", by climbing out of the artifact folder,
    // and through the link. The other two are a path with a NUL byte inside, given its length so
    // that it is not cut there, and an empty one.
    for (const std::string& path : {std::string("../elsewhere/a.patch"), id.text() + "/../../x",
                                    id.text() + "/escape/a.patch", std::string("A\0B", 3), std::string()}) {
        component.relativePath = path;
        try {
            (void)catalog.componentURL(component);
            ADD_FAILURE() << "accepted " << path;
        } catch (const RecoveryArtifactCatalogError& error) {
            EXPECT_EQ(error, RecoveryArtifactCatalogError::componentMissing()) << path;
            EXPECT_EQ(error.message(), "The recovery component is no longer available.");
        }
    }
    // A path that climbs out and back in stays inside.
    component.relativePath = id.text() + "/../" + id.text() + "/a.patch";
    // The result is the normalised path without the detour, not the text as stored.
    EXPECT_EQ(catalog.componentURL(component), root() / id.text() / "a.patch");
}

TEST(RecoveryArtifactCatalogErrorTest, ErrorsCompareByKindAndSizeAndCarryTheirSentences) {
    using Error = RecoveryArtifactCatalogError;
    EXPECT_EQ(Error::componentTooLarge(5), Error::componentTooLarge(5));
    // The size is part of the comparison, so two refusals of the same kind with different sizes
    // are not equal.
    EXPECT_NE(Error::componentTooLarge(5), Error::componentTooLarge(6));
    EXPECT_NE(Error::componentMissing(), Error::checksumMismatch());
    // Equal errors must have equal hashes, or unordered containers could not find them.
    EXPECT_EQ(std::hash<Error>{}(Error::componentTooLarge(5)),
              std::hash<Error>{}(Error::componentTooLarge(5)));
    EXPECT_STREQ(Error::componentTooLarge(0).what(),
                 "The recovery component is too large (0 bytes). The Git operation was cancelled.");
    EXPECT_STREQ(Error::checksumMismatch().what(),
                 "The recovery component checksum does not match its manifest.");
}

TEST(RecoveryArtifactCatalogNamesTest, SanitisedFileNamesKeepLettersMarksNumbersHyphensAndDots) {
    // A character that is not kept becomes one hyphen, not one for each byte: the emoji takes four
    // bytes in UTF-8 and gives a single "-". Letters and digits of other scripts stay, and so does
    // a combining accent after its letter. An empty name, "." and ".." cannot name a file in the
    // folder and become "artifact.bin", while "..." is an ordinary name. In "../x" the slash turns
    // into a hyphen, so "..-x" no longer climbs out.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"retained-reference.txt", "retained-reference.txt"},
        {"a b/c_d\te\x01", "a-b-c-d-e-"},
        {"Fichier été 文件 ٣.txt", "Fichier-été-文件-٣.txt"},
        {"e\u0301", "e\u0301"},
        {"", "artifact.bin"},
        {".", "artifact.bin"},
        {"..", "artifact.bin"},
        {"...", "..."},
        {"../x", "..-x"},
        {".gitignore", ".gitignore"},
        {"\xFF", "-"},
        {"emoji\U0001F600", "emoji-"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(RecoveryArtifactCatalog::sanitizedComponentFileName(name), expected) << name;
    }
}

} // namespace recovery_artifact_catalog_tests
} // namespace vandrel
